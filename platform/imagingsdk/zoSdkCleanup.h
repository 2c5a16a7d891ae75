// zoSdkCleanup.h: page filters for scan clean-up and bit-depth changes (platform/imagingsdk).
// Each call works on the selected page of the image it is given, replacing that page with the
// filtered one (resolution kept unless the call says otherwise). Calls share no state; an image must
// not be used by two threads at once. Pixel conventions: on 1-bit pages a set bit is black.
#pragma once

#include <cstdint>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// The SDK's interpolation codes used here: 0 nearest neighbour, 6 and 7 smooth (area averaging when
// shrinking, linear interpolation when enlarging; 1-bit pages are always sampled).
enum class Interpolation : int32_t { NearestNeighbor = 0, HighQualityBilinear = 6, HighQualityBicubic = 7 };
// The SDK's line orientation codes.
enum class LineOrientation : int32_t { Horizontal = 1, Vertical = 2 };

// Every call below answers kWrongState for an empty image and kOk when done.

// Removes black specks: 8-connected black components narrower and lower than strength pixels.
// Mode 0 is the one mode; kInvalidParameter for others or strength < 1, kUnsupportedPixelFormat for a
// page that is not 1 bit.
SdkStatus FxBitonalDespeckleAdvanced(RasterImage& image, int32_t mode, int32_t strength);
// Scales the page to width x height pixels (kInvalidParameter unless both are positive).
SdkStatus Resize(RasterImage& image, int32_t width, int32_t height, Interpolation interpolation);
// Scales the page to height pixels, the width in proportion (at least 1 pixel).
SdkStatus ResizeHeightRatio(RasterImage& image, int32_t height, Interpolation interpolation);

// Keeps the part of the page from (left, top), width x height pixels, cut to the page;
// kInvalidParameter when nothing of the page remains.
SdkStatus Crop(RasterImage& image, int32_t left, int32_t top, int32_t width, int32_t height);
// Sharpens edges (unsharp masking); kUnsupportedPixelFormat for a 1-bit page.
SdkStatus FxEdgeEnhance(RasterImage& image);
// True when most pixels of a 1-bit page are black; false for deeper or empty pages.
[[nodiscard]] bool IsNegative(const RasterImage& image);
// Inverts the page's colours.
SdkStatus FxNegative(RasterImage& image);
// Straightens a skewed page by the angle its text lines show; a page without a clear angle stays.
SdkStatus AutoDeskew(RasterImage& image);
// Thickens black by one pixel towards the four neighbours (kUnsupportedPixelFormat unless 1 bit).
SdkStatus FxBitonalDilate4(RasterImage& image);
// Thickens black by kernelSize pixels in all eight directions (kUnsupportedPixelFormat unless 1 bit,
// kInvalidParameter for kernelSize < 1).
SdkStatus FxBitonalDilate(RasterImage& image, int32_t kernelSize);
// Removes straight black lines of the orientation at least half an inch long (kUnsupportedPixelFormat
// unless 1 bit).
SdkStatus RemoveLines(RasterImage& image, LineOrientation orientation);
// Whitens punched holes: round, filled black spots 0.15 to 0.4 inch across whose centre lies within an
// inch of an edge (kUnsupportedPixelFormat unless 1 bit). Text and rules are not round and filled
// enough to be taken for holes.
SdkStatus RemoveHolePunch(RasterImage& image);
// Cuts away rows and columns at the edges that are at least half black (kUnsupportedPixelFormat unless
// 1 bit); a page that is black throughout stays.
SdkStatus CropBlackBordersEx(RasterImage& image);
// Softens the page: each pixel moves value percent of the way to the mean of its 3 x 3 neighbourhood
// (value 0..100). A 1-bit page becomes 8-bit grey; colour-mapped pages become grey or colour.
SdkStatus FxSoften(RasterImage& image, int32_t value);

}  // namespace zo::platform
