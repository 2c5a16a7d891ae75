// zoSdkOmr.cpp: marks told by the dark share of each area's inner part, on a grey copy of the page.
#include "platform/imagingsdk/zoSdkOmr.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Selects how CountInner bounds the inner part: Box keeps pixels inside a centred rectangle and
// Oval keeps pixels inside a centred ellipse.
enum class Shape { Box, Oval };

// Grey levels run 0..255 on the copy made by pixConvertTo8, and a pixel counts as dark only when
// it is strictly below this level.
constexpr l_int32 kDarkBelow = 128;
constexpr double kBoxInner = 0.6;
constexpr double kOvalInner = 0.7;

struct Share {
  int64_t dark = 0;
  int64_t total = 0;
};

// Counts dark pixels of the inner part of area on grey.
Share CountInner(PIX* grey, const OmrArea& area, Shape shape) {
  // Worked example: an area with left 10 and width 20 gives cx 20; a box gives rx = 20 × 0.6 / 2 =
  // 6, so columns 14 up to 26 are scanned.
  const double cx = area.left + area.width / 2.0;
  const double cy = area.top + area.height / 2.0;
  const double inner = shape == Shape::Box ? kBoxInner : kOvalInner;
  const double rx = area.width * inner / 2.0;
  const double ry = area.height * inner / 2.0;
  const l_int32 w = pixGetWidth(grey);
  const l_int32 h = pixGetHeight(grey);
  // The scan bounds are clamped to the page, so an area partly off the page reads only its visible
  // pixels. An area wholly off the page scans nothing, leaves total 0 and gets the empty answer
  // from Judge.
  const auto x0 = static_cast<l_int32>(std::max(0.0, std::floor(cx - rx)));
  const auto x1 = static_cast<l_int32>(std::min<double>(w, std::ceil(cx + rx)));
  const auto y0 = static_cast<l_int32>(std::max(0.0, std::floor(cy - ry)));
  const auto y1 = static_cast<l_int32>(std::min<double>(h, std::ceil(cy + ry)));
  const l_int32 wpl = pixGetWpl(grey);
  Share share;
  for (l_int32 y = y0; y < y1; ++y) {
    const l_uint32* line = pixGetData(grey) + static_cast<size_t>(y) * wpl;
    // Each pixel is tested at its centre (+0.5), scaled so that the edge of the inner part falls
    // at ±1. The floor and ceil bounds can take in edge pixels whose centres lie outside, and the
    // tests below drop them.
    const double dy = (y + 0.5 - cy) / ry;
    for (l_int32 x = x0; x < x1; ++x) {
      const double dx = (x + 0.5 - cx) / rx;
      if (shape == Shape::Oval && dx * dx + dy * dy > 1.0) continue;
      if (shape == Shape::Box && (std::abs(dx) > 1.0 || std::abs(dy) > 1.0)) continue;
      ++share.total;
      // GET_DATA_BYTE picks the 8-bit sample x out of the line's 32-bit words.
      if (GET_DATA_BYTE(line, x) < kDarkBelow) ++share.dark;
    }
  }
  return share;
}

// Marked above the needed share; the confidence grows from 50 at the limit to 100 at an empty or full
// inner part.
OmrMark Judge(const Share& share, double needed) {
  // No pixel was read, so the answer is unmarked with confidence 0, which is the only way
  // confidence falls below 50.
  if (share.total == 0) return OmrMark{};
  const double ratio = static_cast<double>(share.dark) / static_cast<double>(share.total);
  const bool marked = ratio > needed;
  // Confidence scales by how far the ratio lies from the limit, within the room on its side. With
  // needed 0.25 and ratio 0.625 the area is marked, room is 0.75, distance is 0.5 and confidence
  // is 75. A ratio of exactly 0.25 is not marked (the test is strict) and gets confidence 50.
  const double room = marked ? 1.0 - needed : needed;
  // Room is 0 only when needed is 0 (sensitivity 100) and nothing is dark; that case is answered
  // with distance 1, so confidence 100.
  const double distance = room > 0 ? std::abs(ratio - needed) / room : 1.0;
  return OmrMark{marked, static_cast<int32_t>(std::lround(50.0 + 50.0 * std::min(1.0, distance)))};
}

SdkStatus Detect(const RasterImage& image, const std::vector<OmrArea>& areas, double sensitivity,
                 std::vector<OmrMark>& marks, Shape shape) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  if (!std::isfinite(sensitivity)) return kInvalidParameter;
  const PixPtr grey(pixConvertTo8(page, 0));
  if (!grey) return kUnsupportedPixelFormat;
  // Sensitivity 0 gives needed 0.5, 50 gives 0.25 and 100 gives 0, so any dark pixel marks the
  // area.
  const double needed = (100.0 - std::clamp(sensitivity, 0.0, 100.0)) / 200.0;
  std::vector<OmrMark> answers;
  answers.reserve(areas.size());
  for (const OmrArea& area : areas) {
    // Areas with no width or height are answered empty without counting.
    const bool empty = area.width < 1 || area.height < 1;
    answers.push_back(empty ? OmrMark{} : Judge(CountInner(grey.get(), area, shape), needed));
  }
  // Every error returns before this line, so a failing call leaves marks as the caller had it.
  marks = std::move(answers);
  return kOk;
}

}  // namespace

SdkStatus OMRDetectMarks(const RasterImage& image, const std::vector<OmrArea>& areas, double sensitivity,
                         std::vector<OmrMark>& marks, bool /*hasCharacter*/) {
  // hasCharacter is ignored; boxes and ovals differ only in the shape of the inner part that is
  // read.
  return Detect(image, areas, sensitivity, marks, Shape::Box);
}

SdkStatus OMRDetectOvalMarks(const RasterImage& image, const std::vector<OmrArea>& areas, double sensitivity,
                             std::vector<OmrMark>& marks, bool /*hasCharacter*/) {
  return Detect(image, areas, sensitivity, marks, Shape::Oval);
}

}  // namespace zo::platform
