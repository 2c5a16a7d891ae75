// zoSdkRasterPages.h: the raster library's pages of a RasterImage, for the stand-in's own units
// (platform/imagingsdk). Only platform/imagingsdk sources include this; it is no interface.
#pragma once

#include <leptonica/allheaders.h>

#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

class RasterPages final {
 public:
  RasterPages() = delete;

  // The selected page (owned by the image), or nullptr when the image is empty.
  [[nodiscard]] static PIX* Selected(const RasterImage& image) noexcept;
  // Takes page over and puts it in the selected page's place (a null page changes nothing).
  static void ReplaceSelected(RasterImage& image, PIX* page);
  // Takes page over as a new last page (a null page changes nothing).
  static void Append(RasterImage& image, PIX* page);
  static void Clear(RasterImage& image) noexcept;
};

}  // namespace zo::platform
