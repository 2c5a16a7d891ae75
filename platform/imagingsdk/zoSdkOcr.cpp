// zoSdkOcr.cpp: Tesseract reading Leptonica pages.
#include "platform/imagingsdk/zoSdkOcr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using TextPtr = std::unique_ptr<char[]>;
// Below this a page's resolution is taken as unknown (96 is the images' default).
constexpr l_int32 kMinTrustedResolution = 100;
constexpr int kAssumedResolution = 300;

bool HasLanguageData(const std::string& folder, const std::string& language) {
  return IsRegularFile(folder + (folder.ends_with('/') ? "" : "/") + language + ".traineddata");
}

// Tesseract's notes go to its debug file rather than to stderr. That setting is one for the whole
// process, so it is made once: engines start on several threads at once, and each start that named it
// would write it again while others read it.
void SendNotesNowhere() {
  static std::once_flag once;
  std::call_once(once, [] { (void)tesseract::TessBaseAPI().SetVariable("debug_file", "/dev/null"); });
}

// An engine for language with the settings given (names and values), from the resource folder when it
// holds the language's data, else from the system's; nullptr when neither has it.
std::unique_ptr<tesseract::TessBaseAPI> StartEngine(const std::string& folder, const std::string& language,
                                                    tesseract::OcrEngineMode mode,
                                                    std::vector<std::string> names,
                                                    std::vector<std::string> values) {
  SendNotesNowhere();
  auto engine = std::make_unique<tesseract::TessBaseAPI>();
  const char* data = HasLanguageData(folder, language) ? folder.c_str() : nullptr;
  if (engine->Init(data, language.c_str(), mode, nullptr, 0, &names, &values, false) != 0) return nullptr;
  return engine;
}

// The resolution Tesseract is told: the page's own when it is credible, else a scan's usual one.
int SourceResolution(PIX* page) {
  const l_int32 resolution = pixGetXRes(page);
  return resolution >= kMinTrustedResolution ? resolution : kAssumedResolution;
}

// Orientation detection counts positions in 16 bits: a page longer than kMaxOrientSide is shrunk (in
// grey, so thin strokes survive), which also bounds the time per page; Tesseract then thresholds the
// page itself. Smaller pages are handed over as they are (8-bit grey without a colour table, or 1 bit):
// enlarging or thickening pages of low resolution made more wrong answers on real pages, not fewer.
constexpr l_int32 kMaxOrientSide = 5000;
constexpr l_int32 kMinOrientSide = 32;
// Orientation detection judges a page on at least half this many characters.
constexpr int kMinCharactersToTry = 50;

PixPtr OrientationPage(PIX* page, int& resolution) {
  resolution = SourceResolution(page);
  const l_int32 longer = std::max(pixGetWidth(page), pixGetHeight(page));
  if (pixGetDepth(page) == 1 && longer <= kMaxOrientSide) return PixPtr(pixClone(page));
  PixPtr grey(pixConvertTo8(page, 0));
  if (!grey || longer <= kMaxOrientSide) return grey;
  const float scale = static_cast<float>(kMaxOrientSide) / static_cast<float>(longer);
  resolution = static_cast<int>(std::lround(static_cast<float>(resolution) * scale));
  return PixPtr(pixScale(grey.get(), scale, scale));
}

}  // namespace

struct OcrEngine::Impl {
  std::string folder;
  std::unique_ptr<tesseract::TessBaseAPI> api;
  std::string apiLanguage;
  // Orientation runs Tesseract's legacy classifier on its "osd" data: an engine of its own.
  std::unique_ptr<tesseract::TessBaseAPI> osd;
  PixPtr page;
  std::map<std::string, std::string, std::less<>> results;
  uint64_t nextId = 1;

  SdkStatus Start(const std::string& language) {
    if (api && apiLanguage == language) return kOk;
    api.reset();
    api = StartEngine(folder, language, tesseract::OEM_DEFAULT, {}, {});
    if (!api) return kOcrDictionaryNotFound;
    apiLanguage = language;
    return kOk;
  }

  SdkStatus StartOrientation() {
    if (osd) return kOk;
    // The detection's floor of characters stays at Tesseract's default, set here so that no other
    // setting can lower it: at 1 a blank page goes on to a division by its zero characters (SIGFPE).
    osd = StartEngine(folder, "osd", tesseract::OEM_TESSERACT_ONLY, {"min_characters_to_try"},
                      {std::to_string(kMinCharactersToTry)});
    return osd ? kOk : kOcrDictionaryNotFound;
  }
};

OcrEngine::OcrEngine() : impl_(std::make_unique<Impl>()) {}
OcrEngine::~OcrEngine() {
  if (!impl_) return;
  if (impl_->api) impl_->api->End();
  if (impl_->osd) impl_->osd->End();
}
OcrEngine::OcrEngine(OcrEngine&&) noexcept = default;
OcrEngine& OcrEngine::operator=(OcrEngine&&) noexcept = default;

void OcrEngine::SetResourceFolder(std::string_view folder) { impl_->folder = std::string(folder); }

SdkStatus OcrEngine::SetOCRMode(int32_t mode) { return mode == 0 ? kOk : kInvalidParameter; }

SdkStatus OcrEngine::SetImage(const RasterImage& image) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  PixPtr copy(pixCopy(nullptr, page));
  if (!copy) return kOutOfMemory;
  impl_->page = std::move(copy);
  return kOk;
}

SdkStatus OcrEngine::RunOCR(std::string_view language, std::string& resultId) {
  if (!impl_->page) return kWrongState;
  const std::string lang = language.empty() ? std::string("eng") : std::string(language);
  if (const SdkStatus status = impl_->Start(lang); status != kOk) return status;
  tesseract::TessBaseAPI& api = *impl_->api;
  api.SetImage(impl_->page.get());
  api.SetSourceResolution(SourceResolution(impl_->page.get()));
  const TextPtr text(api.GetUTF8Text());
  api.Clear();
  if (!text) return kGenericError;
  resultId = std::to_string(impl_->nextId++);
  impl_->results.emplace(resultId, text.get());
  return kOk;
}

SdkStatus OcrEngine::GuessOrientation(OrientationGuess& guess) {
  guess = OrientationGuess{};
  if (!impl_->page) return kWrongState;
  if (const SdkStatus status = impl_->StartOrientation(); status != kOk) return status;
  PIX* page = impl_->page.get();
  if (std::min(pixGetWidth(page), pixGetHeight(page)) < kMinOrientSide) return kOk;
  int resolution = 0;
  const PixPtr work = OrientationPage(page, resolution);
  if (!work) return kOutOfMemory;
  tesseract::TessBaseAPI& osd = *impl_->osd;
  osd.SetImage(work.get());
  osd.SetSourceResolution(resolution);
  int turn = 0;
  float confidence = 0;
  const char* script = nullptr;
  float scriptConfidence = 0;
  // False for a page with too few characters to judge.
  const bool found = osd.DetectOrientationScript(&turn, &confidence, &script, &scriptConfidence);
  osd.Clear();
  if (found && turn >= 0 && turn < 360 && turn % 90 == 0 && std::isfinite(confidence)) {
    guess = OrientationGuess{true, turn, confidence};
  }
  return kOk;
}

SdkStatus OcrEngine::GetOrientation(int32_t& degrees) {
  OrientationGuess guess;
  const SdkStatus status = GuessOrientation(guess);
  degrees = guess.found && guess.confidence >= kMinOrientationConfidence ? guess.degrees : 0;
  return status;
}

std::string OcrEngine::GetOCRResultText(std::string_view resultId) const {
  const auto found = impl_->results.find(resultId);
  return found == impl_->results.end() ? std::string() : found->second;
}

void OcrEngine::ReleaseOCRResults() noexcept { impl_->results.clear(); }

}  // namespace zo::platform
