// zoSdkTiffReader.h: the pages of a TIFF file decoded, every one or none (platform/imagingsdk).
// Internal to platform/imagingsdk; stateless.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {

// The first maxPages pages of the TIFF file (every page when maxPages is 0), in order. Leptonica
// decodes the pages it knows; any other page goes through libtiff's RGBA interface as 32-bit colour.
// kUnsupportedImageFormat when a page can be decoded by neither (a compression or sample format no
// decoder here knows, 32-bit floating-point samples), kUnknownImageFormat when the file is no readable
// TIFF; pages is then empty, so a page is never dropped without an error.
SdkStatus ReadTiffPages(const std::string& path, std::vector<PixPtr>& pages, size_t maxPages = 0);

}  // namespace zo::platform
