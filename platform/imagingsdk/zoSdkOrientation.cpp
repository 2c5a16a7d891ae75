// zoSdkOrientation.cpp: orientation detection and the recognition that judges its unsure answers.
#include "platform/imagingsdk/zoSdkOrientation.h"

#include <tesseract/baseapi.h>
#include <tesseract/osdetect.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <span>
#include <utility>

#ifdef _OPENMP
#include <omp.h>
#endif

namespace zo::platform {
namespace {

// Below this a page's resolution is taken as unknown (96 is the images' default).
constexpr l_int32 kMinTrustedResolution = 100;
constexpr int kAssumedResolution = 300;
// Orientation detection counts positions in 16 bits: a page longer than this is halved until it is
// not, which also bounds the time per page (in grey, so thin strokes survive).
constexpr l_int32 kMaxOrientSide = 5000;
constexpr l_int32 kMinOrientSide = 32;

// The band recognised: a square of this share of the page's shorter side, around the middle of its
// strokes. A dozen lines or so: enough to tell readable text from text turned away, at a fraction of
// the page's recognition time.
constexpr double kBandShare = 0.3;
// Recognition counts the letters and digits of the words it is at least this sure of.
constexpr float kSureWord = 80.0F;
// A turn is taken when its band reads at least this many such characters and this many times as many
// as the page as it stands.
constexpr int kMinReadable = 20;
constexpr int kClearlyBetter = 2;
// Edges stronger than this mark strokes when the band is placed (Sobel magnitude on 8-bit grey).
constexpr l_int32 kStrokeEdge = 48;

using TextPtr = std::unique_ptr<char[]>;

// The page in 8-bit grey without a colour table, or 1 bit as it is; shares the page's pixels where
// nothing changes.
PixPtr GreyOrBilevel(PIX* page) {
  const l_int32 depth = pixGetDepth(page);
  if (depth == 1 || (depth == 8 && pixGetColormap(page) == nullptr)) return PixPtr(pixClone(page));
  return PixPtr(pixConvertTo8(page, 0));
}

// Half the size, in grey: a 1-bit page's strokes become grey rather than broken.
PixPtr Halved(PIX* page) {
  return PixPtr(pixGetDepth(page) == 1 ? pixScaleToGray2(page) : pixScaleAreaMap2(page));
}

// The clockwise quarter turns that bring text standing at degrees back upright.
l_int32 QuartersBack(int32_t degrees) { return (4 - degrees / 90 % 4) % 4; }

// The centre of the page's stroke edges, which neither shadows nor a dark ground move; the page's
// centre when it has none.
std::pair<float, float> StrokeCentre(PIX* page) {
  const float w = static_cast<float>(pixGetWidth(page));
  const PixPtr small(pixGetDepth(page) == 1 ? pixScaleToGray4(page) : pixScaleAreaMap2(page));
  const PixPtr edges(small ? pixSobelEdgeFilter(small.get(), L_ALL_EDGES) : nullptr);
  const PixPtr strokes(edges ? pixThresholdToBinary(edges.get(), kStrokeEdge) : nullptr);
  l_int32 empty = 1;
  float x = 0;
  float y = 0;
  if (strokes) {
    pixInvert(strokes.get(), strokes.get());  // the threshold marks the weak edges
    (void)pixZero(strokes.get(), &empty);
  }
  if (empty || pixCentroid(strokes.get(), nullptr, nullptr, &x, &y) != 0) {
    return {w / 2, static_cast<float>(pixGetHeight(page)) / 2};
  }
  const float scale = w / static_cast<float>(pixGetWidth(strokes.get()));
  return {x * scale, y * scale};
}

// The square band of the page that recognition reads, around the centre of its strokes.
PixPtr TextBand(PIX* page) {
  const l_int32 w = pixGetWidth(page);
  const l_int32 h = pixGetHeight(page);
  const auto side = static_cast<l_int32>(std::lround(kBandShare * static_cast<double>(std::min(w, h))));
  const l_int32 bw = std::min(std::max(side, kMinOrientSide), w);
  const l_int32 bh = std::min(std::max(side, kMinOrientSide), h);
  const auto [cx, cy] = StrokeCentre(page);
  const l_int32 left = std::clamp(static_cast<l_int32>(cx) - bw / 2, 0, w - bw);
  const l_int32 top = std::clamp(static_cast<l_int32>(cy) - bh / 2, 0, h - bh);
  const BoxPtr box(boxCreate(left, top, bw, bh));
  return PixPtr(box ? pixClipRectangle(page, box.get(), nullptr) : nullptr);
}

// True for a band of light strokes on a dark ground, which recognition reads once inverted.
bool LightOnDark(PIX* band) {
  l_int32 dark = 0;
  const l_int32 area = pixGetWidth(band) * pixGetHeight(band);
  if (pixGetDepth(band) == 1) {
    (void)pixCountPixels(band, &dark, nullptr);
  } else {
    const PixPtr marked(pixThresholdToBinary(band, 128));
    if (!marked) return false;
    (void)pixCountPixels(marked.get(), &dark, nullptr);
  }
  return dark * 2 > area;
}

// The letters and digits of the words recognition reads surely in band.
int ReadableCharacters(tesseract::TessBaseAPI& reader, PIX* band, int resolution) {
  reader.SetImage(band);
  reader.SetSourceResolution(resolution);
  int count = 0;
  if (reader.Recognize(nullptr) == 0) {
    const std::unique_ptr<tesseract::ResultIterator> it(reader.GetIterator());
    if (it) {
      do {
        if (it->Confidence(tesseract::RIL_WORD) < kSureWord) continue;
        const TextPtr word(it->GetUTF8Text(tesseract::RIL_WORD));
        if (!word) continue;
        for (const char* p = word.get(); *p != '\0'; ++p) {
          // A byte of a multi-byte character counts once, by its first byte.
          const auto c = static_cast<unsigned char>(*p);
          if (std::isalnum(c) != 0 || c >= 0xC0) ++count;
        }
      } while (it->Next(tesseract::RIL_WORD));
    }
  }
  reader.Clear();
  return count;
}

// Sizes this thread's OpenMP teams by the cores the system's load leaves free while it lives: a full
// team on a busy machine waits on its descheduled members at every step of every line, minutes for one
// band. Does nothing without an OpenMP runtime.
class TeamsByFreeCores final {
 public:
  TeamsByFreeCores() {
#ifdef _OPENMP
    omp_set_dynamic(1);
#endif
  }
  ~TeamsByFreeCores() {
#ifdef _OPENMP
    omp_set_dynamic(dynamic_);
#endif
  }
  TeamsByFreeCores(const TeamsByFreeCores&) = delete;
  TeamsByFreeCores& operator=(const TeamsByFreeCores&) = delete;

 private:
#ifdef _OPENMP
  const int dynamic_ = omp_get_dynamic();
#endif
};

// Reading settings for the check, put back as they were when it ends: one block of lines across (the
// layout analysis would turn upright lines it takes for vertical ones back to the side); no second
// reading of unsure lines inverted (the band is inverted beforehand where it needs it; a second reading
// doubles the time spent on text turned away, which is all unsure); and OpenMP teams by the free cores.
class CheckSettings final {
 public:
  explicit CheckSettings(tesseract::TessBaseAPI& reader) : reader_(reader), mode_(reader.GetPageSegMode()) {
    (void)reader_.GetBoolVariable(kInvert, &invert_);
    reader_.SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    (void)reader_.SetVariable(kInvert, "0");
  }
  ~CheckSettings() {
    reader_.SetPageSegMode(mode_);
    (void)reader_.SetVariable(kInvert, invert_ ? "1" : "0");
  }
  CheckSettings(const CheckSettings&) = delete;
  CheckSettings& operator=(const CheckSettings&) = delete;

 private:
  static constexpr const char* kInvert = "tessedit_do_invert";
  tesseract::TessBaseAPI& reader_;
  const tesseract::PageSegMode mode_;
  bool invert_ = true;
  const TeamsByFreeCores teams_;
};

}  // namespace

int TesseractResolution(PIX* page) noexcept {
  const l_int32 resolution = pixGetXRes(page);
  return resolution >= kMinTrustedResolution ? resolution : kAssumedResolution;
}

bool IsTooSmallForOrientation(PIX* page) noexcept {
  return std::min(pixGetWidth(page), pixGetHeight(page)) < kMinOrientSide;
}

OrientationPage PrepareOrientationPage(PIX* page) {
  OrientationPage prepared{GreyOrBilevel(page), TesseractResolution(page)};
  while (prepared.pix &&
         std::max(pixGetWidth(prepared.pix.get()), pixGetHeight(prepared.pix.get())) > kMaxOrientSide) {
    prepared.pix = Halved(prepared.pix.get());
    prepared.resolution /= 2;
  }
  return prepared;
}

OrientationReading DetectOrientation(tesseract::TessBaseAPI& osd, const OrientationPage& page) {
  osd.SetImage(page.pix.get());
  osd.SetSourceResolution(page.resolution);
  tesseract::OSResults results;
  // False for a page with too few characters to judge.
  const bool found = osd.DetectOS(&results);
  osd.Clear();
  OrientationReading reading;
  const int best = results.best_result.orientation_id;
  if (!found || best < 0 || best > 3 || !std::isfinite(results.best_result.oconfidence)) return reading;
  // Orientation ids count clockwise quarter turns of the text.
  int second = best == 0 ? 1 : 0;
  for (int id = 0; id < 4; ++id) {
    if (id != best && results.orientations[id] > results.orientations[second]) second = id;
  }
  reading.found = true;
  reading.degrees = best * 90;
  reading.confidence = results.best_result.oconfidence;
  reading.runnerUp = second * 90;
  return reading;
}

int32_t JudgeByRecognition(tesseract::TessBaseAPI& reader, const OrientationPage& page,
                           std::span<const int32_t> candidates) {
  PixPtr band = TextBand(page.pix.get());
  if (!band) return 0;
  if (LightOnDark(band.get())) pixInvert(band.get(), band.get());
  const CheckSettings settings(reader);
  int32_t best = 0;
  int bestRead = 0;
  for (const int32_t candidate : candidates) {
    if (candidate == 0) continue;
    const PixPtr turnedBack(pixRotateOrth(band.get(), QuartersBack(candidate)));
    if (!turnedBack) continue;
    const int read = ReadableCharacters(reader, turnedBack.get(), page.resolution);
    if (read > bestRead) {
      best = candidate;
      bestRead = read;
    }
  }
  // A turn that reads too little cannot win: the page as it stands need not be read.
  if (bestRead < kMinReadable) return 0;
  const int asItStands = ReadableCharacters(reader, band.get(), page.resolution);
  return bestRead >= kClearlyBetter * asItStands ? best : 0;
}

}  // namespace zo::platform
