// zoSdkOrientation.cpp: orientation detection and the recognition that judges its unsure answers.
#include "platform/imagingsdk/zoSdkOrientation.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/osdetect.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>
#include <span>
#include <utility>
#include <vector>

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

// The check reads a square band of this share of the page's shorter side first, around the middle of its
// strokes: a dozen lines of a page of text, enough to judge it at a fraction of the page's recognition
// time. Where the band holds too little (a slide, a form, a chart), it reads the whole page.
constexpr double kBandShare = 0.3;
// The band holds enough to judge when one of its turns reads at least this many sure characters.
constexpr int kBandHoldsEnough = 40;
// Recognition counts the letters and digits of the words of at least two such characters that it is at
// least this sure of: a lone letter or digit reads surely in most turns.
constexpr float kSureWord = 80.0F;
constexpr int kMinWordCharacters = 2;
// A turn is taken when it reads at least one sure word and clearly more than every other turn: this many
// times as much as the opposite turn, whose text stands on its head (letters and digits that look alike
// upside down read surely), and this many times as much as either quarter turn off, which reads only
// the lines that run across the page's own (a chart's axis title).
constexpr int kMinSure = 6;
constexpr double kClearlyBetterThanOpposite = 2.0;
constexpr double kClearlyBetterThanAcross = 1.5;
// Recognition of one turn stops after this many lines, which bounds the time a page of dense text costs
// when the band did not settle it (the recognizer reads a line at a time).
constexpr int kMaxLinesRead = 20;
constexpr std::array<int32_t, 4> kTurns{0, 90, 180, 270};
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

// True for a region of light strokes on a dark ground, which recognition reads once inverted.
bool LightOnDark(PIX* region) {
  l_int32 dark = 0;
  const l_int32 area = pixGetWidth(region) * pixGetHeight(region);
  if (pixGetDepth(region) == 1) {
    (void)pixCountPixels(region, &dark, nullptr);
  } else {
    const PixPtr marked(pixThresholdToBinary(region, 128));
    if (!marked) return false;
    (void)pixCountPixels(marked.get(), &dark, nullptr);
  }
  return dark * 2 > area;
}

// The region as recognition reads it: dark strokes on a light ground. Takes region over; an inverted
// region is a copy, so pixels region shares stay as they were.
PixPtr DarkOnLight(PixPtr region) {
  if (region && LightOnDark(region.get())) return PixPtr(pixInvert(nullptr, region.get()));
  return region;
}

// Cuts recognition short once it has read kMaxLinesRead lines: Tesseract asks whether to cancel before
// each unit it reads, and the units read so far keep their results.
class LineBudget final {
 public:
  LineBudget() {
    monitor_.cancel = &LineBudget::Spent;
    monitor_.cancel_this = this;
  }
  LineBudget(const LineBudget&) = delete;
  LineBudget& operator=(const LineBudget&) = delete;
  tesseract::ETEXT_DESC* Monitor() noexcept { return &monitor_; }

 private:
  static bool Spent(void* budget, int /*words*/) {
    return ++static_cast<LineBudget*>(budget)->asked_ > kMaxLinesRead;
  }
  tesseract::ETEXT_DESC monitor_;
  int asked_ = 0;
};

// The letters and digits of the words of region that recognition reads surely.
int SureCharacters(tesseract::TessBaseAPI& reader, PIX* region, int resolution) {
  reader.SetImage(region);
  reader.SetSourceResolution(resolution);
  LineBudget budget;
  // A recognition the budget cuts short fails, with the lines it read.
  (void)reader.Recognize(budget.Monitor());
  int count = 0;
  const std::unique_ptr<tesseract::ResultIterator> it(reader.GetIterator());
  if (it) {
    do {
      if (it->Confidence(tesseract::RIL_WORD) < kSureWord) continue;
      const TextPtr word(it->GetUTF8Text(tesseract::RIL_WORD));
      if (!word) continue;
      int characters = 0;
      for (const char* p = word.get(); *p != '\0'; ++p) {
        // A byte of a multi-byte character counts once, by its first byte.
        const auto c = static_cast<unsigned char>(*p);
        if (std::isalnum(c) != 0 || c >= 0xC0) ++characters;
      }
      if (characters >= kMinWordCharacters) count += characters;
    } while (it->Next(tesseract::RIL_WORD));
  }
  reader.Clear();
  return count;
}

// The sure characters read in each turn a region was turned back by, by quarter turns; -1 where it
// was not read.
class TurnReadings final {
 public:
  TurnReadings(tesseract::TessBaseAPI& reader, PIX* region, int resolution)
      : reader_(reader), region_(region), resolution_(resolution) {}

  // Reads the region turned back by degrees, once.
  int Read(int32_t degrees) {
    int& sure = sure_[Quarter(degrees)];
    if (sure < 0) {
      const PixPtr turnedBack(pixRotateOrth(region_, QuartersBack(degrees)));
      sure = turnedBack ? SureCharacters(reader_, turnedBack.get(), resolution_) : 0;
    }
    return sure;
  }
  // The most any turn read so far.
  [[nodiscard]] int Most() const noexcept {
    return std::max(0, *std::max_element(sure_.begin(), sure_.end()));
  }
  // The contender that reads best when it reads at least one sure word and clearly better than every
  // other turn read, else 0 (the page stays as it stands).
  [[nodiscard]] int32_t Verdict(std::span<const int32_t> contenders) const {
    int32_t best = 0;
    for (const int32_t c : contenders) {
      if (best == 0 || sure_[Quarter(c)] > sure_[Quarter(best)]) best = c;
    }
    if (best == 0) return 0;
    const int read = sure_[Quarter(best)];
    for (size_t q = 0; q < sure_.size(); ++q) {
      if (q == Quarter(best)) continue;
      const double margin =
          (q + 2) % 4 == Quarter(best) ? kClearlyBetterThanOpposite : kClearlyBetterThanAcross;
      if (read < margin * sure_[q]) return 0;
    }
    return read >= kMinSure ? best : 0;
  }

 private:
  static size_t Quarter(int32_t degrees) noexcept { return static_cast<size_t>(degrees / 90 % 4); }
  tesseract::TessBaseAPI& reader_;
  PIX* const region_;
  const int resolution_;
  std::array<int, 4> sure_{-1, -1, -1, -1};
};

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

// Reading settings for the check, put back as they were when it ends: no second reading of unsure lines
// inverted (a region is inverted beforehand where it needs it; a second reading doubles the time spent
// on text turned away, which is all unsure), OpenMP teams by the free cores, and the way a region is
// laid out in lines (ReadAs).
class CheckSettings final {
 public:
  explicit CheckSettings(tesseract::TessBaseAPI& reader) : reader_(reader), mode_(reader.GetPageSegMode()) {
    (void)reader_.GetBoolVariable(kInvert, &invert_);
    (void)reader_.SetVariable(kInvert, "0");
  }
  ~CheckSettings() {
    reader_.SetPageSegMode(mode_);
    (void)reader_.SetVariable(kInvert, invert_ ? "1" : "0");
  }
  CheckSettings(const CheckSettings&) = delete;
  CheckSettings& operator=(const CheckSettings&) = delete;

  void ReadAs(tesseract::PageSegMode mode) { reader_.SetPageSegMode(mode); }

 private:
  static constexpr const char* kInvert = "tessedit_do_invert";
  tesseract::TessBaseAPI& reader_;
  const tesseract::PageSegMode mode_;
  bool invert_ = true;
  const TeamsByFreeCores teams_;
};

// The turns recognition compares: the candidates and, for a quarter turn, the opposite quarter (the
// detection's wrong answers are flips); the page as it stands is read beside them.
std::vector<int32_t> Contenders(std::span<const int32_t> candidates) {
  std::vector<int32_t> contenders;
  const auto add = [&contenders](int32_t degrees) {
    if (degrees % 360 != 0 &&
        std::find(contenders.begin(), contenders.end(), degrees % 360) == contenders.end()) {
      contenders.push_back(degrees % 360);
    }
  };
  for (const int32_t c : candidates) add(c);
  for (const int32_t c : candidates) {
    if (c % 180 != 0) add(c + 180);
  }
  return contenders;
}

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
  const std::vector<int32_t> contenders = Contenders(candidates);
  if (contenders.empty()) return 0;
  CheckSettings settings(reader);
  // Every turn is read, the page as it stands among them: a contender is taken only when it reads
  // clearly better than all three others.
  // The band, as one block of lines: the layout analysis would turn upright lines it takes for vertical
  // ones back to the side, so that a page turned a quarter read as well as an upright one.
  const PixPtr band = DarkOnLight(TextBand(page.pix.get()));
  if (!band) return 0;
  settings.ReadAs(tesseract::PSM_SINGLE_BLOCK);
  TurnReadings inBand(reader, band.get(), page.resolution);
  for (const int32_t turn : kTurns) (void)inBand.Read(turn);
  if (inBand.Most() >= kBandHoldsEnough) return inBand.Verdict(contenders);

  // The band holds too little: the whole page, its text found wherever it stands on the page.
  const PixPtr whole = DarkOnLight(PixPtr(pixClone(page.pix.get())));
  if (!whole) return 0;
  settings.ReadAs(tesseract::PSM_SPARSE_TEXT);
  TurnReadings onPage(reader, whole.get(), page.resolution);
  for (const int32_t c : contenders) (void)onPage.Read(c);
  // Where no contender reads a sure word, the other turns need not be read.
  if (onPage.Most() < kMinSure) return 0;
  for (const int32_t turn : kTurns) (void)onPage.Read(turn);
  return onPage.Verdict(contenders);
}

}  // namespace zo::platform
