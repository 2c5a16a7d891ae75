// zoSdkCodecs.h: the images Leptonica does not recognise, chosen by content and name
// (platform/imagingsdk). Stateless.
#pragma once

#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// Loads the first image of bytes into image: JBIG2 when bytes start with the JBIG2 file header, or
// when name ends in .jbg, .jb2, .jbig or .jbig2 (then read as an embedded stream without one); TGA
// when name ends in .tga, or when name is empty and bytes start with a plausible TGA header; a
// portable anymap (PBM, PGM, PPM, PAM) too short for Leptonica's sniffing of 12 bytes.
// Extensions compare without regard to ASCII case. kUnknownImageFormat for anything else, and for
// data the chosen reader refuses; the image is then empty.
SdkStatus LoadCodecImage(RasterImage& image, std::string_view bytes, std::string_view name);

}  // namespace zo::platform
