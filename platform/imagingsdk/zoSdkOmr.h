// zoSdkOmr.h: detection of filled marks in page areas (platform/imagingsdk).
// Detection reads the selected page of an image and changes nothing; calls share no state.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// One area to read, in pixels of the page.
struct OmrArea {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// The answer for one area: whether it holds a mark, and how sure the detection is (50..100; 0 for an
// area with no pixel on the page).
struct OmrMark {
  bool marked = false;
  int32_t confidence = 0;
};

// Detects marks in areas of the selected page: rectangular boxes (OMRDetectMarks) or oval marks
// (OMRDetectOvalMarks). A box's printed outline is left out by reading only its inner part (the middle
// 60 % across and down; for ovals the ellipse of 70 % of the area's half axes). An area is marked when
// more of that part is dark (grey level below 128) than (100 - sensitivity) / 200 of it, so sensitivity
// 50 asks for a quarter; sensitivity is held to 0..100. hasCharacter is accepted for printed letters
// inside boxes and changes nothing. marks receives one answer per area, in order. kWrongState for an
// empty image, kInvalidParameter for a sensitivity that is no number.
SdkStatus OMRDetectMarks(const RasterImage& image, const std::vector<OmrArea>& areas, double sensitivity,
                         std::vector<OmrMark>& marks, bool hasCharacter);
SdkStatus OMRDetectOvalMarks(const RasterImage& image, const std::vector<OmrArea>& areas, double sensitivity,
                             std::vector<OmrMark>& marks, bool hasCharacter);

}  // namespace zo::platform
