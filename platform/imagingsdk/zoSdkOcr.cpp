// zoSdkOcr.cpp: Tesseract reading Leptonica pages.
#include "platform/imagingsdk/zoSdkOcr.h"

#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>

#include <map>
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

}  // namespace

struct OcrEngine::Impl {
  std::string folder;
  std::unique_ptr<tesseract::TessBaseAPI> api;
  std::string apiLanguage;
  PixPtr page;
  std::map<std::string, std::string, std::less<>> results;
  uint64_t nextId = 1;

  SdkStatus Start(const std::string& language) {
    if (api && apiLanguage == language) return kOk;
    api.reset();
    auto engine = std::make_unique<tesseract::TessBaseAPI>();
    // Tesseract's notes go to its debug file rather than to stderr.
    std::vector<std::string> names{"debug_file"};
    std::vector<std::string> values{"/dev/null"};
    const char* data = HasLanguageData(folder, language) ? folder.c_str() : nullptr;
    if (engine->Init(data, language.c_str(), tesseract::OEM_DEFAULT, nullptr, 0, &names, &values, false) != 0)
      return kOcrDictionaryNotFound;
    api = std::move(engine);
    apiLanguage = language;
    return kOk;
  }
};

OcrEngine::OcrEngine() : impl_(std::make_unique<Impl>()) {}
OcrEngine::~OcrEngine() {
  if (impl_ && impl_->api) impl_->api->End();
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
  const l_int32 resolution = pixGetXRes(impl_->page.get());
  api.SetSourceResolution(resolution >= kMinTrustedResolution ? resolution : kAssumedResolution);
  const TextPtr text(api.GetUTF8Text());
  api.Clear();
  if (!text) return kGenericError;
  resultId = std::to_string(impl_->nextId++);
  impl_->results.emplace(resultId, text.get());
  return kOk;
}

std::string OcrEngine::GetOCRResultText(std::string_view resultId) const {
  const auto found = impl_->results.find(resultId);
  return found == impl_->results.end() ? std::string() : found->second;
}

void OcrEngine::ReleaseOCRResults() noexcept { impl_->results.clear(); }

}  // namespace zo::platform
