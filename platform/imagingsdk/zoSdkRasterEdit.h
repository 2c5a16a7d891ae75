// zoSdkRasterEdit.h: new pages, thumbnails, pages drawn into pages and turns (platform/imagingsdk).
// Stateless functions over RasterImage objects; nothing is synchronised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// The SDK's turn codes: clockwise by 90, 180 and 270 degrees.
enum class RotateCode : int32_t { Rotate90 = 1, Rotate180 = 2, Rotate270 = 3 };

// thumbnail = the selected page of source smoothly scaled to width x height (grey and colour pages
// keep their kind, 1-bit and palette pages become grey or colour). kWrongState for an empty source,
// kInvalidParameter for a size below 1 or above 65535.
SdkStatus CreateThumbnailHQ(const RasterImage& source, int32_t width, int32_t height, RasterImage& thumbnail);
// The same page fitted inside width x height with its proportions kept, centred on a 32-bit page of
// background (alpha ignored: the page is opaque).
SdkStatus CreateThumbnailHQ(const RasterImage& source, int32_t width, int32_t height, ArgbColor background,
                            RasterImage& thumbnail);
// image = one 32-bit page of width x height filled with colour (alpha ignored).
SdkStatus CreateNewImage(int32_t width, int32_t height, ArgbColor colour, RasterImage& image);
// Draws the selected page of source scaled to width x height with its top left corner at (left, top)
// on the selected page of target, which becomes 32-bit colour; parts outside target are cut off.
SdkStatus DrawImage(RasterImage& target, const RasterImage& source, int32_t left, int32_t top, int32_t width,
                    int32_t height);
// Turns the selected page clockwise (kInvalidParameter for another code).
SdkStatus Rotate(RasterImage& image, int32_t code);

}  // namespace zo::platform
