// zoSdkOcr.cpp: Tesseract reading Leptonica pages.
#include "platform/imagingsdk/zoSdkOcr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/imagingsdk/zoSdkOrientation.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using TextPtr = std::unique_ptr<char[]>;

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

// Below this margin the detection's second best turn is as likely as its best: recognition reads both.
constexpr float kBarelyOrientationConfidence = 5.0F;
// Orientation detection judges a page on at least half this many characters.
constexpr int kMinCharactersToTry = 50;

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

  // Tesseract's orientation detection on the page set, and the page as the detection took it.
  SdkStatus Detect(OrientationPage& prepared, OrientationReading& reading) {
    if (!page) return kWrongState;
    // A page too small to hold a line of text is answered before an engine starts (a start costs far
    // more than the answer).
    if (IsTooSmallForOrientation(page.get())) return kOk;
    if (const SdkStatus status = StartOrientation(); status != kOk) return status;
    prepared = PrepareOrientationPage(page.get());
    if (!prepared.pix) return kOutOfMemory;
    reading = DetectOrientation(*osd, prepared);
    return kOk;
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
  api.SetSourceResolution(TesseractResolution(impl_->page.get()));
  const TextPtr text(api.GetUTF8Text());
  api.Clear();
  if (!text) return kGenericError;
  resultId = std::to_string(impl_->nextId++);
  impl_->results.emplace(resultId, text.get());
  return kOk;
}

SdkStatus OcrEngine::GuessOrientation(OrientationGuess& guess) {
  guess = OrientationGuess{};
  OrientationPage prepared;
  OrientationReading reading;
  if (const SdkStatus status = impl_->Detect(prepared, reading); status != kOk) return status;
  if (reading.found) guess = OrientationGuess{true, reading.degrees, reading.confidence};
  return kOk;
}

SdkStatus OcrEngine::GetOrientation(int32_t& degrees) {
  degrees = 0;
  OrientationPage prepared;
  OrientationReading reading;
  if (const SdkStatus status = impl_->Detect(prepared, reading); status != kOk) return status;
  if (!reading.found) return kOk;
  if (reading.confidence >= kReliableOrientationConfidence) {
    degrees = reading.degrees;
    return kOk;
  }
  // Recognition decides between the page as it stands and the detection's answer, or its second best
  // where the answer is 0 (a page that stands on its head is often read as upright, and the other way
  // round); on a page the detection barely tells apart, between it and both. Without recognition data
  // the page stays as it is.
  std::vector<int32_t> candidates{reading.degrees != 0 ? reading.degrees : reading.runnerUp};
  if (reading.confidence < kBarelyOrientationConfidence && reading.degrees != 0 && reading.runnerUp != 0) {
    candidates.push_back(reading.runnerUp);
  }
  if (impl_->Start("eng") != kOk) return kOk;
  degrees = JudgeByRecognition(*impl_->api, prepared, candidates);
  return kOk;
}

std::string OcrEngine::GetOCRResultText(std::string_view resultId) const {
  const auto found = impl_->results.find(resultId);
  return found == impl_->results.end() ? std::string() : found->second;
}

void OcrEngine::ReleaseOCRResults() noexcept { impl_->results.clear(); }

}  // namespace zo::platform
