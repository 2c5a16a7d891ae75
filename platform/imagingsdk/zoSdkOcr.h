// zoSdkOcr.h: text recognition of raster pages (platform/imagingsdk).
// An OcrEngine is move-only and not synchronised; it holds one Tesseract engine, started on the first
// recognition, and the texts of its results until ReleaseOCRResults or its end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

class OcrEngine final {
 public:
  OcrEngine();
  ~OcrEngine();
  OcrEngine(OcrEngine&&) noexcept;
  OcrEngine& operator=(OcrEngine&&) noexcept;
  OcrEngine(const OcrEngine&) = delete;
  OcrEngine& operator=(const OcrEngine&) = delete;

  // The folder of the language data ("<language>.traineddata"). A folder without the data of the
  // language asked for leaves the system's Tesseract data in use.
  void SetResourceFolder(std::string_view folder);
  // The recognition mode: 0 the engine's default (the only mode here); kInvalidParameter else.
  SdkStatus SetOCRMode(int32_t mode);
  // The page to read next: a copy of the selected page of image. kWrongState for an empty image.
  SdkStatus SetImage(const RasterImage& image);
  // Reads the page set in language (Tesseract's code, "eng" when empty) and gives the id of the
  // result. kWrongState without a page, kOcrDictionaryNotFound without data for the language.
  SdkStatus RunOCR(std::string_view language, std::string& resultId);
  // The text of a result (UTF-8, lines ended by "\n"); "" for an unknown id.
  [[nodiscard]] std::string GetOCRResultText(std::string_view resultId) const;
  // Forgets every result. Never throws.
  void ReleaseOCRResults() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
