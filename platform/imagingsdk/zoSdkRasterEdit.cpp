// zoSdkRasterEdit.cpp: Leptonica scaling, blitting and turning behind the raster edits.
#include "platform/imagingsdk/zoSdkRasterEdit.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Largest width or height that ValidSize accepts for a new, thumbnail or drawn page.
constexpr int32_t kMaxSide = 65535;

// Both sides must lie in 1..kMaxSide, so 0 x 10 and 70000 x 10 both fail and the callers report
// kInvalidParameter.
bool ValidSize(int32_t width, int32_t height) { return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide; }

// Packs red, green and blue into the top three bytes of a Leptonica 32-bit pixel and leaves the
// low byte zero, dropping alpha; red 255, green 128, blue 0 gives 0xFF800000.
l_uint32 Word(ArgbColor c) {
  return static_cast<l_uint32>(c.red) << 24 | static_cast<l_uint32>(c.green) << 16 | static_cast<l_uint32>(c.blue) << 8;
}

// The page in a depth that scales smoothly: 8-bit grey or 32-bit colour.
PixPtr Smoothable(PIX* page) {
  // A palette page is expanded first, to grey or colour as its palette needs, whatever its depth.
  if (pixGetColormap(page) != nullptr) return PixPtr(pixRemoveColormap(page, REMOVE_CMAP_BASED_ON_SRC));
  const l_int32 depth = pixGetDepth(page);
  if (depth == 32 || depth == 8) return PixPtr(pixClone(page));
  if (depth == 24) return PixPtr(pixConvertTo32(page));
  // Any remaining depth, such as 1, 2, 4 or 16 bits, becomes 8-bit grey.
  return PixPtr(pixConvertTo8(page, 0));
}

// The page scaled to exactly width x height: area mapping when reducing, interpolation when enlarging.
PixPtr ScaleTo(PIX* page, int32_t width, int32_t height) {
  PixPtr smooth = Smoothable(page);
  if (!smooth) return nullptr;
  // Only 8 and 32-bit pages reach the scaler; a failed conversion or another depth gives null,
  // which the callers report as kUnsupportedPixelFormat.
  if (pixGetDepth(smooth.get()) < 8) return nullptr;
  PixPtr scaled(pixScaleToSize(smooth.get(), width, height));
  if (scaled) pixCopyResolution(scaled.get(), page);
  return scaled;
}

}  // namespace

SdkStatus CreateThumbnailHQ(const RasterImage& source, int32_t width, int32_t height, RasterImage& thumbnail) {
  PIX* page = RasterPages::Current(source);
  if (page == nullptr) return kWrongState;
  if (!ValidSize(width, height)) return kInvalidParameter;
  PixPtr scaled = ScaleTo(page, width, height);
  if (!scaled) return kUnsupportedPixelFormat;
  RasterPages::Assign(thumbnail, std::move(scaled));
  return kOk;
}

SdkStatus CreateThumbnailHQ(const RasterImage& source, int32_t width, int32_t height, ArgbColor background,
                            RasterImage& thumbnail) {
  PIX* page = RasterPages::Current(source);
  if (page == nullptr) return kWrongState;
  if (!ValidSize(width, height)) return kInvalidParameter;
  // The smaller ratio makes both sides fit: a 400 x 200 page in 100 x 100 gives min(0.25, 0.5) =
  // 0.25, so w = 100 and h = 50.
  const double scale = std::min(static_cast<double>(width) / pixGetWidth(page), static_cast<double>(height) / pixGetHeight(page));
  // Clamping keeps each side between 1 and the box; a 1000 x 1 page in 100 x 100 gives lround(0.1)
  // = 0 for h, raised to 1.
  const int32_t w = std::clamp(static_cast<int32_t>(std::lround(pixGetWidth(page) * scale)), 1, width);
  const int32_t h = std::clamp(static_cast<int32_t>(std::lround(pixGetHeight(page) * scale)), 1, height);
  PixPtr scaled = ScaleTo(page, w, h);
  if (!scaled) return kUnsupportedPixelFormat;
  // The scaled page may be 8-bit grey; it is widened to 32 bits so the blit onto the colour sheet
  // copies whole pixels.
  PixPtr colour(pixConvertTo32(scaled.get()));
  PixPtr sheet(pixCreate(width, height, 32));
  if (!colour || !sheet) return kOutOfMemory;
  pixSetAllArbitrary(sheet.get(), Word(background));
  // Centres the picture: in the 400 x 200 example the offsets are 0 and (100 - 50) / 2 = 25, so
  // rows 25 to 74 hold it.
  pixRasterop(sheet.get(), (width - w) / 2, (height - h) / 2, w, h, PIX_SRC, colour.get(), 0, 0);
  pixCopyResolution(sheet.get(), page);
  RasterPages::Assign(thumbnail, std::move(sheet));
  return kOk;
}

SdkStatus CreateNewImage(int32_t width, int32_t height, ArgbColor colour, RasterImage& image) {
  if (!ValidSize(width, height)) return kInvalidParameter;
  PixPtr page(pixCreate(width, height, 32));
  if (!page) return kOutOfMemory;
  pixSetAllArbitrary(page.get(), Word(colour));
  RasterPages::Assign(image, std::move(page));
  return kOk;
}

SdkStatus DrawImage(RasterImage& target, const RasterImage& source, int32_t left, int32_t top, int32_t width,
                    int32_t height) {
  PIX* page = RasterPages::Current(target);
  PIX* picture = RasterPages::Current(source);
  if (page == nullptr || picture == nullptr) return kWrongState;
  if (!ValidSize(width, height)) return kInvalidParameter;
  PixPtr scaled = ScaleTo(picture, width, height);
  if (!scaled) return kUnsupportedPixelFormat;
  PixPtr colour(pixConvertTo32(scaled.get()));
  // The target is drawn on a copy, converted when it is not plain 32-bit, so any failure leaves
  // target untouched.
  PixPtr canvas(pixGetDepth(page) == 32 && pixGetColormap(page) == nullptr ? pixCopy(nullptr, page) : pixConvertTo32(page));
  if (!colour || !canvas) return kOutOfMemory;
  pixCopyResolution(canvas.get(), page);
  // pixRasterop clips to the canvas, so a negative left or top, or a picture running past the
  // edge, keeps only the part inside.
  pixRasterop(canvas.get(), left, top, width, height, PIX_SRC, colour.get(), 0, 0);
  RasterPages::ReplaceCurrent(target, std::move(canvas));
  return kOk;
}

SdkStatus Rotate(RasterImage& image, int32_t code) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // Codes 1 to 3 pass straight to pixRotateOrth as that many clockwise quarter turns.
  if (code < static_cast<int32_t>(RotateCode::Rotate90) || code > static_cast<int32_t>(RotateCode::Rotate270)) {
    return kInvalidParameter;
  }
  PixPtr turned(pixRotateOrth(page, code));
  if (!turned) return kOutOfMemory;
  RasterPages::ReplaceCurrent(image, std::move(turned));
  return kOk;
}

}  // namespace zo::platform
