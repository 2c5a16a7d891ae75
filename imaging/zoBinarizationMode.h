// zoBinarizationMode.h: the methods of turning an image into 1 bit per pixel (imaging).
#pragma once

#include <cstdint>

namespace zo {

enum TzoBinarizationMode : uint8_t { zoBM_Default, zoBM_Fast, zoBM_Bradley, zoBM_Sauvola, zoBM_Otsu };

}  // namespace zo
