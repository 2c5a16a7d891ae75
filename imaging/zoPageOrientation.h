// zoPageOrientation.h: the turn of page images from the OCR engine's orientation detection (imaging).
// A PageOrientation holds one engine for all pages of a job (starting it costs more than judging a
// page); it is move-only and not synchronised.
#pragma once

#include <cstdint>

#include "platform/imagingsdk/zoSdkOcr.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

class PageOrientation final {
 public:
  // The clockwise turn (0, 90, 180 or 270) by which the text of image's selected page stands from
  // upright, judged by an engine on Tesseract's OCR resource folder (started on the first page). 0 for
  // an empty image, a page with too little text, an unsure answer that recognition does not confirm,
  // and missing orientation data.
  [[nodiscard]] int32_t Of(const platform::RasterImage& image);

  // Turns the selected page upright by the turn Of finds and returns that turn. The turn's status is
  // not tested: a page that cannot be turned stays as it is.
  int32_t TurnUpright(platform::RasterImage& image);

 private:
  platform::OcrEngine ocr_;
  bool folderSet_ = false;
};

}  // namespace zo
