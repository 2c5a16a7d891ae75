// zoSdkTga.h: TGA images read and written through stb_image (platform/imagingsdk).
// Stateless functions over RasterImage.
#pragma once

#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// True when bytes start with a header the TGA reader takes (uncompressed or run-length coded
// colour-mapped, true-colour or grey images). TGA has no signature: this is a plausibility test.
[[nodiscard]] bool LooksLikeTga(std::string_view bytes) noexcept;

// Replaces the pages of image with the one image of a TGA file held in memory: 8-bit grey, or 32-bit
// colour (with alpha when the file has it). kUnknownImageFormat for data the reader refuses, a file
// cut short of its pixels, or an image above 100 million pixels; the image is then empty.
SdkStatus LoadTgaFromMemory(RasterImage& image, std::string_view bytes);

// Writes the selected page as a run-length coded TGA file (replacing one at path): one- and 8-bit grey
// pages as grey, others as colour, with alpha when the page has it. kWrongState for an empty image,
// kCannotCreateFile when the file cannot be written.
SdkStatus SaveSelectedPageAsTga(const RasterImage& image, std::string_view path);

}  // namespace zo::platform
