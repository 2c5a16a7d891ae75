// zoSdkImages.cpp: Leptonica behind the page-wise raster services of the imaging stand-in.
#include "platform/imagingsdk/zoSdkImages.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/imagingsdk/zoSdkCodecs.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using Pix = PixPtr;
using CompData = std::unique_ptr<L_COMP_DATA, decltype([](L_COMP_DATA* c) { l_CIDataDestroy(&c); })>;

// The page in a form PDF image objects take: no colour map, 1 bit or 8 bits per component.
Pix PdfReady(PIX* page) {
  // A colour-mapped page is expanded to the depth its map implies; any other page is shared
  // through pixClone rather than copied.
  Pix pix(pixGetColormap(page) != nullptr ? pixRemoveColormap(page, REMOVE_CMAP_BASED_ON_SRC) : pixClone(page));
  if (!pix) return pix;
  const l_int32 depth = pixGetDepth(pix.get());
  // 2, 4 and 16-bit pages become 8 bits per pixel and 24-bit pages become 32-bit RGB, so only 1, 8
  // and 32-bit pages reach the encoder.
  if (depth == 2 || depth == 4 || depth == 16) pix.reset(pixConvertTo8(pix.get(), 0));
  else if (depth == 24) pix.reset(pixConvertTo32(pix.get()));
  return pix;
}

// A file whose format cannot be read counts as not embeddable, so the caller falls back to
// encoding the page in memory.
bool IsDirectlyEmbeddable(const std::string& file) {
  l_int32 format = IFF_UNKNOWN;
  return findFileFormat(file.c_str(), &format) == 0 && (format == IFF_JFIF_JPEG || format == IFF_JP2);
}

// Any Leptonica compression type other than JPEG, JPEG 2000 or Group 4 is taken as Flate.
void TakeOver(const L_COMP_DATA& cid, EncodedImage& encoded) {
  switch (cid.type) {
    case L_JPEG_ENCODE: encoded.filter = EncodedImage::Filter::Dct; break;
    case L_JP2K_ENCODE: encoded.filter = EncodedImage::Filter::Jpx; break;
    case L_G4_ENCODE: encoded.filter = EncodedImage::Filter::CcittG4; break;
    default: encoded.filter = EncodedImage::Filter::Flate; break;
  }
  // The compressed bytes are copied because the CompData that owns them frees them when
  // EncodeSelectedPage returns.
  encoded.data.assign(reinterpret_cast<const char*>(cid.datacomp), cid.nbytescomp);
  encoded.width = cid.w;
  encoded.height = cid.h;
  encoded.bitsPerComponent = cid.bps;
  encoded.components = cid.spp;
  // The predictor's column count is the image width, and only when Leptonica flagged PNG
  // predictors; 0 means plain Flate.
  encoded.pngPredictorColumns = cid.predictor ? cid.w : 0;
}

}  // namespace

SdkStatus GetPixelArray(const RasterImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                        std::vector<uint8_t>& bytes) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // The sums are taken in 64 bits so a large left plus width cannot wrap past the int32 range and
  // slip under the page bounds.
  const int64_t right = int64_t{left} + width;
  const int64_t bottom = int64_t{top} + height;
  if (left < 0 || top < 0 || width <= 0 || height <= 0 || right > pixGetWidth(page) || bottom > pixGetHeight(page)) {
    return kInvalidParameter;
  }
  // The whole page is converted to 32-bit RGB, whatever the zone's size; a failed conversion is
  // reported as an unsupported pixel format.
  Pix rgb(pixConvertTo32(page));
  if (!rgb) return kUnsupportedPixelFormat;
  bytes.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 3, 0);
  const l_uint32* data = pixGetData(rgb.get());
  const l_int32 wpl = pixGetWpl(rgb.get());
  for (int32_t j = 0; j < height; ++j) {
    const l_uint32* line = data + static_cast<size_t>(top + j) * static_cast<size_t>(wpl);
    for (int32_t i = 0; i < width; ++i) {
      l_int32 r = 0;
      l_int32 g = 0;
      l_int32 b = 0;
      extractRGBValues(line[left + i], &r, &g, &b);
      // Column-major order: with height 3, the pixel in column 1 and row 0 starts at (1 x 3 + 0) x
      // 3 = 9.
      const size_t at = (static_cast<size_t>(i) * static_cast<size_t>(height) + static_cast<size_t>(j)) * 3;
      bytes[at] = static_cast<uint8_t>(r);
      bytes[at + 1] = static_cast<uint8_t>(g);
      bytes[at + 2] = static_cast<uint8_t>(b);
    }
  }
  return kOk;
}

SdkStatus LoadImageFromMemory(RasterImage& image, std::string_view bytes) {
  // Clearing first leaves the image empty whenever a load below fails.
  RasterPages::Clear(image);
  l_int32 format = IFF_UNKNOWN;
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  // Leptonica's sniffing reads 12 bytes whatever the buffer holds.
  if (bytes.size() < 12 || findFileFormatBuffer(data, &format) != 0 || format == IFF_UNKNOWN) {
    // Buffers too short to sniff or of a format Leptonica does not know are handed to
    // LoadCodecImage.
    return LoadCodecImage(image, bytes, {});
  }
  Pix pix(pixReadMem(data, bytes.size()));
  if (!pix) return kUnknownImageFormat;
  RasterPages::Append(image, std::move(pix));
  return kOk;
}

SdkStatus ResizeHeight(RasterImage& image, int32_t height) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (height < 1) return kInvalidParameter;
  // The width keeps the page's proportion, computed in double: 400 x 300 scaled to height 150
  // gives 400 x 150 / 300 = 200.
  const double width = std::round(static_cast<double>(pixGetWidth(page)) * height / pixGetHeight(page));
  if (width > std::numeric_limits<int32_t>::max()) return kValueOverflow;
  // A very narrow page can round to 0 columns (1 x 1000 to height 10 gives 0.01), so at least 1 is
  // kept.
  Pix scaled(pixScaleToSize(page, std::max(1, static_cast<int32_t>(width)), height));
  if (!scaled) return kOutOfMemory;
  // Scaling would otherwise drop the page's resolution and input format.
  pixCopyResolution(scaled.get(), page);
  pixCopyInputFormat(scaled.get(), page);
  RasterPages::ReplaceCurrent(image, std::move(scaled));
  return kOk;
}

SdkStatus SetResolution(RasterImage& image, float horizontal, float vertical) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // The negated comparisons also reject NaN; the range 0.5 to 1e6 keeps the rounded values between
  // 1 and 1e6.
  if (!(horizontal >= 0.5F) || !(vertical >= 0.5F) || horizontal > 1e6F || vertical > 1e6F) return kInvalidParameter;
  pixSetResolution(page, static_cast<l_int32>(std::lround(horizontal)), static_cast<l_int32>(std::lround(vertical)));
  return kOk;
}

SdkStatus EncodeSelectedPage(const RasterImage& image, PdfImageEncoding encoding, int32_t jpegQuality,
                             std::string_view sourceFile, EncodedImage& encoded) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // The quality is checked for every encoding, including those that do not use it.
  if (jpegQuality < 1 || jpegQuality > 100) return kInvalidParameter;
  L_COMP_DATA* raw = nullptr;
  const std::string file(sourceFile);
  // Only Auto with a named JPEG or JPEG 2000 file reads the file itself again; the page in memory
  // is then not used.
  if (encoding == PdfImageEncoding::Auto && !file.empty() && IsDirectlyEmbeddable(file)) {
    l_generateCIDataForPdf(file.c_str(), nullptr, jpegQuality, &raw);
  } else {
    Pix pix = PdfReady(page);
    if (!pix) return kUnsupportedPixelFormat;
    const bool bilevel = pixGetDepth(pix.get()) == 1;
    // A 1-bit page is Group 4 whatever the encoding; otherwise Mrc picks JPEG and Auto picks
    // Flate.
    const l_int32 type = bilevel ? L_G4_ENCODE : (encoding == PdfImageEncoding::Mrc ? L_JPEG_ENCODE : L_FLATE_ENCODE);
    pixGenerateCIData(pix.get(), type, jpegQuality, 0, &raw);
  }
  // CompData frees raw on every return; a failed generation leaves raw null and so gives
  // kUnsupportedPixelFormat.
  const CompData cid(raw);
  if (!cid || cid->datacomp == nullptr || cid->nbytescomp == 0) return kUnsupportedPixelFormat;
  TakeOver(*cid, encoded);
  return kOk;
}

}  // namespace zo::platform
