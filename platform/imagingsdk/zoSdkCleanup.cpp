// zoSdkCleanup.cpp: the page filters on Leptonica; each builds a new page and puts it in place of the
// selected one, so a failed filter leaves the page as it was.
#include "platform/imagingsdk/zoSdkCleanup.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using Numa = std::unique_ptr<NUMA, decltype([](NUMA* n) { numaDestroy(&n); })>;
using Boxa = std::unique_ptr<BOXA, decltype([](BOXA* b) { boxaDestroy(&b); })>;
using Pixa = std::unique_ptr<PIXA, decltype([](PIXA* p) { pixaDestroy(&p); })>;


// Puts result in place of the page it was made from, keeping the page's resolution.
SdkStatus Replace(RasterImage& image, PIX* page, PIX* result) {
  // result is owned from the first line, so a page made by a filter is freed even when it is not
  // used. A null result, meaning the filter failed, leaves the image unchanged.
  PixPtr owned(result);
  if (!owned) return kUnsupportedPixelFormat;
  // The resolution comes from the page being replaced. Filters that build new pages do not all
  // carry it over, and RemoveLines and LooksLikeHole read it later.
  pixCopyResolution(owned.get(), page);
  RasterPages::ReplaceCurrent(image, std::move(owned));
  return kOk;
}

SdkStatus RequireOneBit(PIX* page) {
  // A missing page is kWrongState before the depth is looked at, so the callers can test one
  // status for both cases.
  if (page == nullptr) return kWrongState;
  return pixGetDepth(page) == 1 ? kOk : kUnsupportedPixelFormat;
}

// Rows (or columns) at the start and end of counts that hold at least limit black pixels.
void BorderRun(NUMA* counts, l_int32 limit, l_int32& first, l_int32& last) {
  // first counts leading entries at or above limit, and last moves back over trailing ones. When
  // every entry qualifies, first reaches n and last stays at n-1, so first > last tells the caller
  // the page is border throughout. A failed read ends a run.
  const l_int32 n = numaGetCount(counts);
  first = 0;
  last = n - 1;
  l_int32 value = 0;
  while (first < n && numaGetIValue(counts, first, &value) == 0 && value >= limit) ++first;
  while (last >= first && numaGetIValue(counts, last, &value) == 0 && value >= limit) --last;
}

// Moves each 8-bit sample value percent towards its blurred counterpart.
void Blend(PIX* target, PIX* blurred, l_int32 value) {
  // The byte count covers every byte of each row. On 32-bit pages this includes the fourth byte of
  // each pixel word.
  const l_int32 bytesPerRow = pixGetWidth(target) * pixGetDepth(target) / 8;
  const l_int32 wpl = pixGetWpl(target);
  for (l_int32 y = 0; y < pixGetHeight(target); ++y) {
    l_uint32* line = pixGetData(target) + static_cast<size_t>(y) * wpl;
    const l_uint32* lineb = pixGetData(blurred) + static_cast<size_t>(y) * wpl;
    for (l_int32 i = 0; i < bytesPerRow; ++i) {
      const l_int32 a = GET_DATA_BYTE(line, i);
      const l_int32 b = GET_DATA_BYTE(lineb, i);
      // Rounded percent mix: a=200, b=100, value 30 gives (14000+3000+50)/100 = 170.
      SET_DATA_BYTE(line, i, (a * (100 - value) + b * value + 50) / 100);
    }
  }
}

// A component that looks like a punched hole: about as wide as high, between the hole sizes, filled
// like a disc (a disc covers pi/4 of its box), its centre near an edge.
bool LooksLikeHole(PIX* component, l_int32 x, l_int32 y, l_int32 w, l_int32 h, PIX* page) {
  // A page without a resolution is measured as 96 dpi.
  const double res = pixGetXRes(page) > 0 ? pixGetXRes(page) : 96;
  // At 300 dpi the width must be 45 to 120 pixels, and the height within 15 percent of the width.
  if (w < 0.15 * res || w > 0.4 * res || h < 0.85 * w || h > 1.15 * w) return false;
  l_int32 black = 0;
  if (pixCountPixels(component, &black, nullptr) != 0) return false;
  const double fill = static_cast<double>(black) / (static_cast<double>(w) * h);
  // A disc fills about 0.785 of its box, and this window is set around that. Rings, strokes and
  // solid squares fall outside it.
  if (fill < 0.7 || fill > 0.86) return false;
  const double cx = x + w / 2.0;
  const double cy = y + h / 2.0;
  // This is the distance from the centre to the nearest page edge; the centre must lie within one
  // inch (res pixels) of it.
  const double edge = std::min({cx, cy, pixGetWidth(page) - cx, pixGetHeight(page) - cy});
  return edge <= res;
}

}  // namespace

SdkStatus FxBitonalDespeckleAdvanced(RasterImage& image, int32_t mode, int32_t strength) {
  PIX* page = RasterPages::Current(image);
  if (const SdkStatus status = RequireOneBit(page); status != kOk) return status;
  if (mode != 0 || strength < 1) return kInvalidParameter;
  l_int32 changed = 0;
  // Keeps components whose width or height is at least strength and drops the rest. With strength
  // 3, a 2x2 speck is removed and a 1x5 stroke stays.
  return Replace(image, page,
                 pixSelectBySize(page, strength, strength, 8, L_SELECT_IF_EITHER, L_SELECT_IF_GTE, &changed));
}

SdkStatus Resize(RasterImage& image, int32_t width, int32_t height, Interpolation interpolation) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (width < 1 || height < 1) return kInvalidParameter;
  if (interpolation == Interpolation::NearestNeighbor) {
    // Nearest neighbour samples pixels; the smooth codes both use the same scaling call.
    return Replace(image, page, pixScaleBySamplingToSize(page, width, height));
  }
  return Replace(image, page, pixScaleToSize(page, width, height));
}

SdkStatus ResizeHeightRatio(RasterImage& image, int32_t height, Interpolation interpolation) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (height < 1) return kInvalidParameter;
  // The width keeps the aspect ratio, rounded: a 1000x500 page scaled to height 250 becomes 500
  // wide. A 1x1000 page scaled to height 100 rounds to 0, which the max raises to 1.
  const double width = std::round(static_cast<double>(pixGetWidth(page)) * height / pixGetHeight(page));
  return Resize(image, std::max(1, static_cast<int32_t>(width)), height, interpolation);
}

SdkStatus Crop(RasterImage& image, int32_t left, int32_t top, int32_t width, int32_t height) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (width < 1 || height < 1) return kInvalidParameter;
  const BoxPtr box(boxCreate(left, top, width, height));
  if (!box) return kInvalidParameter;
  // The box is cut to the page; no overlap yields null, reported as kInvalidParameter.
  PIX* clipped = pixClipRectangle(page, box.get(), nullptr);
  if (clipped == nullptr) return kInvalidParameter;
  return Replace(image, page, clipped);
}

SdkStatus FxEdgeEnhance(RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) == 1) return kUnsupportedPixelFormat;
  // Unsharp masking with a half-width of 1 (a 3x3 blur) and half of the detail added back.
  return Replace(image, page, pixUnsharpMasking(page, 1, 0.5F));
}

bool IsNegative(const RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr || pixGetDepth(page) != 1) return false;
  l_int32 black = 0;
  if (pixCountPixels(page, &black, nullptr) != 0) return false;
  // Needs strictly more than half: a 100x100 page needs over 5000 black pixels. The products are
  // 64-bit so large pages cannot overflow.
  return static_cast<int64_t>(black) * 2 > static_cast<int64_t>(pixGetWidth(page)) * pixGetHeight(page);
}

SdkStatus FxNegative(RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // Inverting a colour map's indices would not invert its colours.
  PixPtr plain(pixRemoveColormap(page, REMOVE_CMAP_BASED_ON_SRC));
  if (!plain) return kUnsupportedPixelFormat;
  return Replace(image, page, pixInvert(nullptr, plain.get()));
}

SdkStatus AutoDeskew(RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  // The 0 leaves the search reduction to Leptonica's default.
  return Replace(image, page, pixDeskew(page, 0));
}

SdkStatus FxBitonalDilate4(RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (const SdkStatus status = RequireOneBit(page); status != kOk) return status;
  // The OR of a 3x1 and a 1x3 dilation is a plus-shaped dilation, which grows black only towards
  // the four side neighbours. Both results are made before either is checked.
  PixPtr across(pixDilateBrick(nullptr, page, 3, 1));
  const PixPtr down(pixDilateBrick(nullptr, page, 1, 3));
  if (!across || !down) return kOutOfMemory;
  return Replace(image, page, pixOr(nullptr, across.get(), down.get()));
}

SdkStatus FxBitonalDilate(RasterImage& image, int32_t kernelSize) {
  PIX* page = RasterPages::Current(image);
  if (const SdkStatus status = RequireOneBit(page); status != kOk) return status;
  if (kernelSize < 1 || kernelSize > 1000) return kInvalidParameter;
  // Brick sides are 2k+1: kernelSize 1 gives a 3x3 brick, one pixel in all eight directions, and
  // the 1000 limit keeps the side at 2001.
  return Replace(image, page, pixDilateBrick(nullptr, page, 2 * kernelSize + 1, 2 * kernelSize + 1));
}

SdkStatus RemoveLines(RasterImage& image, LineOrientation orientation) {
  PIX* page = RasterPages::Current(image);
  if (const SdkStatus status = RequireOneBit(page); status != kOk) return status;
  const bool horizontal = orientation == LineOrientation::Horizontal;
  const l_int32 res = horizontal ? pixGetXRes(page) : pixGetYRes(page);
  // Half an inch, at least 20 pixels: 150 at 300 dpi, or 48 when the page has no resolution.
  // Horizontal lines are measured with the x resolution, vertical ones with the y resolution.
  const l_int32 length = std::max(20, (res > 0 ? res : 96) / 2);
  const PixPtr lines(horizontal ? pixOpenBrick(nullptr, page, length, 1)
                                  : pixOpenBrick(nullptr, page, 1, length));
  if (!lines) return kOutOfMemory;
  return Replace(image, page, pixSubtract(nullptr, page, lines.get()));
}

SdkStatus RemoveHolePunch(RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (const SdkStatus status = RequireOneBit(page); status != kOk) return status;
  PIXA* rawComponents = nullptr;
  // Components are 8-connected. The PIXA comes back through the out parameter and is owned by
  // components.
  const Boxa boxes(pixConnComp(page, &rawComponents, 8));
  const Pixa components(rawComponents);
  if (!boxes || !components) return kOutOfMemory;
  PixPtr result(pixCopy(nullptr, page));
  if (!result) return kOutOfMemory;
  for (l_int32 i = 0; i < pixaGetCount(components.get()); ++i) {
    l_int32 x = 0;
    l_int32 y = 0;
    l_int32 w = 0;
    l_int32 h = 0;
    if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) != 0) continue;
    const PixPtr component(pixaGetPix(components.get(), i, L_CLONE));
    if (!component || !LooksLikeHole(component.get(), x, y, w, h, page)) continue;
    // Clears only the component's own pixels inside its box, so parts of other components that
    // share the box stay black.
    pixRasterop(result.get(), x, y, w, h, PIX_NOT(PIX_SRC) & PIX_DST, component.get(), 0, 0);
  }
  // Ownership of result passes to Replace.
  return Replace(image, page, result.release());
}

SdkStatus CropBlackBordersEx(RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (const SdkStatus status = RequireOneBit(page); status != kOk) return status;
  const l_int32 w = pixGetWidth(page);
  const l_int32 h = pixGetHeight(page);
  const Numa rows(pixCountPixelsByRow(page, nullptr));
  const Numa columns(pixCountPixelsByColumn(page));
  if (!rows || !columns) return kOutOfMemory;
  l_int32 top = 0;
  l_int32 bottom = 0;
  l_int32 left = 0;
  l_int32 right = 0;
  // A row counts as border when at least half the width, rounded up, is black: 51 pixels on a
  // 101-pixel-wide page.
  BorderRun(rows.get(), (w + 1) / 2, top, bottom);
  BorderRun(columns.get(), (h + 1) / 2, left, right);
  if (top > bottom || left > right) return kOk;
  // No border on any side means there is nothing to crop; the page stays and the call reports kOk.
  if (top == 0 && left == 0 && bottom == h - 1 && right == w - 1) return kOk;
  // The bounds are inclusive, hence the +1: border rows 0-9 on a 100-row page leave top 10, bottom
  // 99, height 90.
  return Crop(image, left, top, right - left + 1, bottom - top + 1);
}

SdkStatus FxSoften(RasterImage& image, int32_t value) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (value < 0 || value > 100) return kInvalidParameter;
  // One-bit pages become 8-bit grey with clear bits white (255) and set bits black (0). Other
  // pages lose their colour map.
  PixPtr plain(pixGetDepth(page) == 1 ? pixConvert1To8(nullptr, page, 255, 0)
                                        : pixRemoveColormap(page, REMOVE_CMAP_BASED_ON_SRC));
  if (!plain) return kUnsupportedPixelFormat;
  // Only 8-bit grey and 32-bit colour can be blended; for example, 16-bit grey is refused.
  if (pixGetDepth(plain.get()) != 8 && pixGetDepth(plain.get()) != 32) return kUnsupportedPixelFormat;
  // Pages under 3 pixels on a side are not blurred, but they are still replaced with the converted
  // page.
  if (pixGetWidth(plain.get()) < 3 || pixGetHeight(plain.get()) < 3)
    return Replace(image, page, plain.release());
  // Block convolution with half-width 1 is the mean of the 3x3 neighbourhood; value 0 keeps each
  // pixel and 100 takes the mean.
  const PixPtr blurred(pixBlockconv(plain.get(), 1, 1));
  if (!blurred) return kOutOfMemory;
  Blend(plain.get(), blurred.get(), value);
  return Replace(image, page, plain.release());
}

}  // namespace zo::platform
