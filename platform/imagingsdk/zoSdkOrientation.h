// zoSdkOrientation.h: the turn of a page's text, from Tesseract's orientation detection with unsure
// answers judged by recognition (platform/imagingsdk). Internal to platform/imagingsdk: OcrEngine holds
// the engines and calls it. Stateless; the engines passed in are the caller's and not synchronised.
#pragma once

#include <leptonica/allheaders.h>

#include <cstdint>
#include <span>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace tesseract {
class TessBaseAPI;
}

namespace zo::platform {

// A page as the detection takes it and the resolution to tell Tesseract.
struct OrientationPage {
  PixPtr pix;
  int resolution = 0;
};

// The detection's reading of a page: the clockwise turn of its text, the margin of that turn over the
// second best and the second best turn; found is false for a page with too few characters to judge.
struct OrientationReading {
  bool found = false;
  int32_t degrees = 0;
  float confidence = 0;
  int32_t runnerUp = 0;
};

// The resolution Tesseract is told of a page: its own when credible, else a scan's usual 300 dpi.
[[nodiscard]] int TesseractResolution(PIX* page) noexcept;

// True for a page too small to hold a line of text; such a page needs no engine.
[[nodiscard]] bool IsTooSmallForOrientation(PIX* page) noexcept;

// The page prepared for detection: 8-bit grey or 1 bit, a very large page shrunk. pix is null when
// memory runs out.
[[nodiscard]] OrientationPage PrepareOrientationPage(PIX* page);

// Tesseract's detection on a prepared page, on an engine started on its "osd" data.
[[nodiscard]] OrientationReading DetectOrientation(tesseract::TessBaseAPI& osd, const OrientationPage& page);

// Judges candidate turns of the page by recognition, on an engine started for recognition (its settings
// are left as they were): the page is read turned back by each candidate, by the opposite of a quarter
// turn, and as it stands, first in a band around the middle of its strokes and, where the band holds too
// little text, whole. Returns the candidate or opposite that reads clearly better than every other turn
// read, else 0 (the page stays as it stands).
[[nodiscard]] int32_t JudgeByRecognition(tesseract::TessBaseAPI& reader, const OrientationPage& page,
                                         std::span<const int32_t> candidates);

}  // namespace zo::platform
