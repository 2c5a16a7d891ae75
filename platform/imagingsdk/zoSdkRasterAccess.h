// zoSdkRasterAccess.h: direct page access to a RasterImage for the stand-in's own units
// (platform/imagingsdk). Included only by platform/imagingsdk sources; never by callers of the stand-in.
#pragma once

#include <leptonica/allheaders.h>

#include <memory>

#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// A named deleter (not a lambda) so PixPtr is one type in every unit that includes this header.
struct PixDeleter {
  void operator()(PIX* p) const noexcept { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

class RasterAccess {
 public:
  // The selected page, owned by image; nullptr when the image is empty.
  [[nodiscard]] static PIX* Selected(const RasterImage& image) noexcept;
  // Makes image hold page alone (taking it over); nullptr leaves the image empty.
  static void Reset(RasterImage& image, PIX* page) noexcept;
  // Puts page (taken over) in place of the selected page, or as the only page of an empty image.
  static void ReplaceSelected(RasterImage& image, PIX* page) noexcept;
  // Keeps Leptonica from reporting on stderr (the stand-in reports through its statuses); once per
  // process, safe from any thread.
  static void QuietLibraries() noexcept;
};

}  // namespace zo::platform
