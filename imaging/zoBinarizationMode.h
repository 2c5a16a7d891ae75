// zoBinarizationMode.h: the methods of turning a page into 1 bit per pixel (imaging).
// BinarizePage is stateless and reentrant.
#pragma once

#include <string_view>

#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

enum TzoBinarizationMode { zoBM_Default, zoBM_Fast, zoBM_Bradley, zoBM_Sauvola, zoBM_Otsu };

inline constexpr std::string_view kMsgInvalidBinarizationMode = "invalid binarization mode";

// Converts the selected page of image to 1 bit by Mode: the standard or fast conversion, Bradley's
// threshold 38, Sauvola's factor 0.35 or the automatic (Otsu) threshold. Throws
// kMsgInvalidBinarizationMode for another value, the SDK status message when the conversion fails.
void BinarizePage(platform::RasterImage& image, TzoBinarizationMode Mode);

}  // namespace zo
