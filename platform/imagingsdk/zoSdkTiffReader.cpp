// zoSdkTiffReader.cpp: libtiff lists the page directories; Leptonica reads each page at its directory's
// offset, and libtiff's RGBA interface reads what Leptonica refuses.
#include "platform/imagingsdk/zoSdkTiffReader.h"

#include <tiffio.h>

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <vector>

namespace zo::platform {
namespace {

using namespace sdk_status;

// More pages than this, or pages larger than this, are taken for damage.
constexpr size_t kMaxPages = 65535;
constexpr uint64_t kMaxPixels = 200'000'000;

struct TiffCloser {
  void operator()(TIFF* tif) const noexcept { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;
using OpenOptions = std::unique_ptr<TIFFOpenOptions, decltype([](TIFFOpenOptions* o) { TIFFOpenOptionsFree(o); })>;
using Raster = std::unique_ptr<uint32_t, decltype([](uint32_t* p) { _TIFFfree(p); })>;

// libtiff reports through stderr by default; the reader reports through its statuses instead.
int Silent(TIFF*, void*, const char*, const char*, va_list) { return 1; }

TiffPtr OpenSilently(const std::string& path) {
  OpenOptions options(TIFFOpenOptionsAlloc());
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), Silent, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), Silent, nullptr);
  return TiffPtr(TIFFOpenExt(path.c_str(), "r", options.get()));
}

// Leptonica's name for how a page was stored, so that a rewrite can keep it.
l_int32 InputFormatOf(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_CCITTRLE: return IFF_TIFF_RLE;
    case COMPRESSION_CCITTFAX3: return IFF_TIFF_G3;
    case COMPRESSION_CCITTFAX4: return IFF_TIFF_G4;
    case COMPRESSION_LZW: return IFF_TIFF_LZW;
    case COMPRESSION_JPEG: return IFF_TIFF_JPEG;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return IFF_TIFF_ZIP;
    case COMPRESSION_PACKBITS: return IFF_TIFF_PACKBITS;
    default: return IFF_TIFF;
  }
}

// The page of the current directory through libtiff's RGBA interface, as 32-bit colour with the
// page's resolution; null when libtiff cannot decode it either.
PixPtr ReadRgba(TIFF* tif) {
  uint32_t width = 0;
  uint32_t height = 0;
  char message[1024] = {};
  if (TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) != 1 || TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height) != 1 ||
      width == 0 || height == 0 || uint64_t{width} * height > kMaxPixels || width > INT32_MAX / 4 ||
      TIFFRGBAImageOK(tif, message) != 1) {
    return nullptr;
  }
  Raster raster(static_cast<uint32_t*>(_TIFFmalloc(static_cast<tmsize_t>(uint64_t{width} * height * 4))));
  if (!raster || TIFFReadRGBAImageOriented(tif, width, height, raster.get(), ORIENTATION_TOPLEFT, 0) != 1) {
    return nullptr;
  }
  PixPtr pix(pixCreate(static_cast<l_int32>(width), static_cast<l_int32>(height), 32));
  if (!pix) return nullptr;
  for (uint32_t y = 0; y < height; ++y) {
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(y) * pixGetWpl(pix.get());
    const uint32_t* row = raster.get() + static_cast<size_t>(y) * width;
    for (uint32_t x = 0; x < width; ++x) {
      line[x] = TIFFGetR(row[x]) << 24 | TIFFGetG(row[x]) << 16 | TIFFGetB(row[x]) << 8;
    }
  }
  float xres = 0;
  float yres = 0;
  uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) == 1 && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) == 1 &&
      xres > 0 && yres > 0 && xres < 1e6F && yres < 1e6F) {
    const float perInch = unit == RESUNIT_CENTIMETER ? 2.54F : 1.0F;
    pixSetResolution(pix.get(), static_cast<l_int32>(xres * perInch + 0.5F), static_cast<l_int32>(yres * perInch + 0.5F));
  }
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  pixSetInputFormat(pix.get(), InputFormatOf(compression));
  return pix;
}

// True when libtiff decodes every strip or tile of the current directory without an error. Leptonica
// gives a blank page for data it cannot decode (an unknown compression, a damaged strip), so the data
// is tried first.
bool DataDecodes(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  if (TIFFIsCODECConfigured(compression) != 1) return false;
  const bool tiled = TIFFIsTiled(tif) != 0;
  const tmsize_t size = tiled ? TIFFTileSize(tif) : TIFFStripSize(tif);
  if (size <= 0 || static_cast<uint64_t>(size) > kMaxPixels * 16) return false;
  std::vector<char> buffer(static_cast<size_t>(size));
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  for (uint32_t piece = 0; piece < pieces; ++piece) {
    const tmsize_t read = tiled ? TIFFReadEncodedTile(tif, piece, buffer.data(), size)
                                : TIFFReadEncodedStrip(tif, piece, buffer.data(), size);
    if (read < 0) return false;
  }
  return pieces > 0;
}

}  // namespace

SdkStatus ReadTiffPages(const std::string& path, std::vector<PixPtr>& pages, size_t maxPages) {
  pages.clear();
  RasterPages::QuietLibraries();
  const TiffPtr tif = OpenSilently(path);
  if (!tif) return kUnknownImageFormat;
  // The directories' offsets; libtiff ends the walk at a directory met before.
  std::vector<toff_t> directories;
  do {
    directories.push_back(TIFFCurrentDirOffset(tif.get()));
  } while (directories.size() < kMaxPages && (maxPages == 0 || directories.size() < maxPages) &&
           TIFFReadDirectory(tif.get()) == 1);
  for (const toff_t directory : directories) {
    size_t offset = static_cast<size_t>(directory);
    PixPtr pix;
    if (TIFFSetSubDirectory(tif.get(), directory) == 1 && DataDecodes(tif.get())) {
      pix.reset(pixReadFromMultipageTiff(path.c_str(), &offset));
      if (!pix && TIFFSetSubDirectory(tif.get(), directory) == 1) pix = ReadRgba(tif.get());
    }
    if (!pix) {
      pages.clear();
      return kUnsupportedImageFormat;
    }
    pages.push_back(std::move(pix));
  }
  return pages.empty() ? kUnknownImageFormat : kOk;
}

}  // namespace zo::platform
