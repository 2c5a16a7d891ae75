// zoSdkTiffWriter.cpp: pages written through libtiff, one directory per page, rows converted from
// Leptonica's word layout.
#include "platform/imagingsdk/zoSdkTiffWriter.h"

#include <leptonica/allheaders.h>
#include <tiffio.h>
#include <unistd.h>

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Deleter for TiffPtr: resetting or destroying the pointer calls TIFFClose, which Abandon and
// Close rely on to close the file before it is unlinked or left in place.
struct TiffCloser {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;
using OpenOptions =
    std::unique_ptr<TIFFOpenOptions, decltype([](TIFFOpenOptions* o) { TIFFOpenOptionsFree(o); })>;

// libtiff reports through stderr by default; the writer reports through its statuses instead.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The integer value of TiffCompression::Auto, so it can serve as a case label next to the numeric
// codes 1, 4, 5 and 7.
constexpr int32_t kAuto = static_cast<int32_t>(TiffCompression::Auto);

// Accepts exactly the codes 1, 4, 5, 7 and kAuto; any other code makes StartMultiPage and
// WritePage return kInvalidParameter before anything is written.
bool ValidCompression(int32_t code) {
  return code == 1 || code == 4 || code == 5 || code == 7 || code == kAuto;
}

// The quality matters to JPEG pages only.
bool ValidSettings(int32_t compression, int32_t jpegQuality) {
  // The quality is range-checked only for code 7, so quality 0 with code 5 passes while quality 0
  // with code 7 is rejected.
  return ValidCompression(compression) && (compression != 7 || (jpegQuality >= 1 && jpegQuality <= 100));
}

// The page in a layout TIFF can hold: 1-bit without a colour table, 8-bit grey, or 32-bit colour.
PixPtr Normalised(PIX* page) {
  // Three layouts are kept as they are: 1-bit without a colour table, 1-bit with one (converted to
  // plain binary) and 8-bit grey without one. Every other page, including 2-, 4- and 16-bit and
  // colour-mapped 8-bit, becomes 32-bit colour. A null result makes WritePage return
  // kUnsupportedPixelFormat.
  const l_int32 depth = pixGetDepth(page);
  PIXCMAP* cmap = pixGetColormap(page);
  if (depth == 1 && cmap == nullptr) return PixPtr(pixClone(page));
  if (depth == 1) return PixPtr(pixRemoveColormap(page, REMOVE_CMAP_TO_BINARY));
  if (depth == 8 && cmap == nullptr) return PixPtr(pixClone(page));
  return PixPtr(pixConvertTo32(page));
}

// Maps the caller's code and the normalised depth to a libtiff compression. For example, code 7 on
// a 1-bit page gives LZW because JPEG cannot hold bilevel data, and code 4 on an 8-bit page gives
// LZW because Group 4 is bilevel only. Code 5 reaches the default.
uint16_t LibTiffCompression(int32_t code, l_int32 depth) {
  const bool bilevel = depth == 1;
  switch (code) {
    case 1:
      return COMPRESSION_NONE;
    case 4:
    case kAuto:
      return bilevel ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW;
    case 7:
      return bilevel ? COMPRESSION_LZW : COMPRESSION_JPEG;
    default:
      return COMPRESSION_LZW;
  }
}

void SetTags(TIFF* tif, PIX* pix, uint16_t compression, int32_t jpegQuality) {
  const l_int32 depth = pixGetDepth(pix);
  // 32-bit pages are written as three samples because PackRow drops the fourth byte of each word.
  const uint16_t spp = depth == 32 ? 3 : 1;
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(pixGetWidth(pix)));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(pixGetHeight(pix)));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, static_cast<uint16_t>(depth == 1 ? 1 : 8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Leptonica's 1 is black.
  const uint16_t photometric = depth == 1   ? PHOTOMETRIC_MINISWHITE
                               : depth == 8 ? PHOTOMETRIC_MINISBLACK
                                            : PHOTOMETRIC_RGB;
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (compression == COMPRESSION_JPEG) TIFFSetField(tif, TIFFTAG_JPEGQUALITY, jpegQuality);
  // TIFFDefaultStripSize derives rows per strip from the scanline size, so it must come after the
  // width, bits per sample and samples per pixel set above.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  const l_int32 xres = pixGetXRes(pix);
  const l_int32 yres = pixGetYRes(pix);
  // Resolution tags are written only when both resolutions are known, so an unknown (0) resolution
  // leaves them out.
  if (xres > 0 && yres > 0) {
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, static_cast<float>(xres));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, static_cast<float>(yres));
  }
}

// One row of pix in TIFF's byte layout.
void PackRow(PIX* pix, l_int32 y, std::vector<uint8_t>& row) {
  const l_int32 w = pixGetWidth(pix);
  const l_int32 depth = pixGetDepth(pix);
  // Leptonica stores each row as wpl 32-bit words, with pixels packed from the most significant
  // bit. GET_DATA_BYTE reads the bytes in that order on any host; for a 1-bit row of width 10 it
  // copies (10+7)/8 = 2 bytes.
  const l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * pixGetWpl(pix);
  if (depth == 1) {
    for (l_int32 i = 0; i < (w + 7) / 8; ++i)
      row[static_cast<size_t>(i)] = static_cast<uint8_t>(GET_DATA_BYTE(line, i));
  } else if (depth == 8) {
    for (l_int32 x = 0; x < w; ++x)
      row[static_cast<size_t>(x)] = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
  } else {
    for (l_int32 x = 0; x < w; ++x) {
      // A 32-bit pixel holds red, green and blue in its top three bytes; the low byte is not
      // written.
      const l_uint32 word = line[x];
      row[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(word >> 24);
      row[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(word >> 16);
      row[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(word >> 8);
    }
  }
}

}  // namespace

// tif is non-null exactly while a file is open. path is kept so Abandon can unlink the file, and
// pages counts completed directories.
struct MixedTiffWriter::Impl {
  TiffPtr tif;
  std::string path;
  int32_t pages = 0;

  // Drops an unfinished file.
  void Abandon() noexcept {
    // Does nothing when no file is open, so the destructor after a successful Close leaves the
    // finished file alone. reset() closes the handle before the name is unlinked.
    if (!tif) return;
    tif.reset();
    ::unlink(path.c_str());
  }

  // The page and settings are checked before any tag is set, so a rejected page leaves the open
  // file unchanged. A write error leaves the file open; it is removed when the writer ends unless
  // Close succeeds.
  SdkStatus WritePage(const RasterImage& image, int32_t compression, int32_t jpegQuality) {
    PIX* page = RasterPages::Current(image);
    if (page == nullptr) return kWrongState;
    if (!ValidSettings(compression, jpegQuality)) return kInvalidParameter;
    const PixPtr pix = Normalised(page);
    if (!pix) return kUnsupportedPixelFormat;
    const l_int32 depth = pixGetDepth(pix.get());
    SetTags(tif.get(), pix.get(), LibTiffCompression(compression, depth), jpegQuality);
    const l_int32 w = pixGetWidth(pix.get());
    // Bytes per row: for width 100, a 1-bit row takes 13, an 8-bit row 100 and a 32-bit row 300.
    std::vector<uint8_t> row(depth == 1 ? (static_cast<size_t>(w) + 7) / 8
                                        : static_cast<size_t>(w) * (depth == 8 ? 1 : 3));
    for (l_int32 y = 0; y < pixGetHeight(pix.get()); ++y) {
      PackRow(pix.get(), y, row);
      if (TIFFWriteScanline(tif.get(), row.data(), static_cast<uint32_t>(y), 0) != 1)
        return kCannotCreateFile;
    }
    // TIFFWriteDirectory completes this page and begins a new directory for the next one; the page
    // counts only once this succeeds.
    if (TIFFWriteDirectory(tif.get()) != 1) return kCannotCreateFile;
    ++pages;
    return kOk;
  }
};

MixedTiffWriter::MixedTiffWriter() : impl_(std::make_unique<Impl>()) {}
MixedTiffWriter::~MixedTiffWriter() {
  // A moved-from writer holds a null impl_, hence the check.
  if (impl_) impl_->Abandon();
}
MixedTiffWriter::MixedTiffWriter(MixedTiffWriter&&) noexcept = default;
MixedTiffWriter& MixedTiffWriter::operator=(MixedTiffWriter&& other) noexcept {
  if (this != &other) {
    // Assigning over an unfinished writer abandons its file first.
    if (impl_) impl_->Abandon();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

SdkStatus MixedTiffWriter::StartMultiPage(std::string_view path, const RasterImage& image,
                                          int32_t compression, int32_t jpegQuality) {
  // The image is checked before opening, so an empty image creates no file.
  if (impl_->tif || RasterPages::Current(image) == nullptr) return kWrongState;
  if (!ValidSettings(compression, jpegQuality)) return kInvalidParameter;
  impl_->path = std::string(path);
  impl_->pages = 0;
  OpenOptions options(TIFFOpenOptionsAlloc());
  if (!options) return kOutOfMemory;
  // Silent handlers keep libtiff off stderr; its failures surface only through the return values
  // checked below.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silent, nullptr);
  // Mode "w" creates the file or truncates an existing one.
  impl_->tif.reset(TIFFOpenExt(impl_->path.c_str(), "w", options.get()));
  if (!impl_->tif) return kCannotCreateFile;
  const SdkStatus status = impl_->WritePage(image, compression, jpegQuality);
  // A failed first page removes the file that was just created.
  if (status != kOk) impl_->Abandon();
  return status;
}

SdkStatus MixedTiffWriter::AddPage(const RasterImage& image, int32_t compression, int32_t jpegQuality) {
  if (!impl_->tif) return kWrongState;
  return impl_->WritePage(image, compression, jpegQuality);
}

SdkStatus MixedTiffWriter::Close() {
  if (!impl_->tif) return kWrongState;
  // On a flush failure the incomplete file is removed; on success reset() closes it through
  // TIFFClose.
  if (TIFFFlush(impl_->tif.get()) != 1) {
    impl_->Abandon();
    return kCannotCreateFile;
  }
  impl_->tif.reset();
  return kOk;
}

// pages is reset only by StartMultiPage, so the count survives Close.
int32_t MixedTiffWriter::GetPageCount() const noexcept { return impl_->pages; }

}  // namespace zo::platform
