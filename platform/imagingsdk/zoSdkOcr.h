// zoSdkOcr.h: text recognition of raster pages (platform/imagingsdk).
// An OcrEngine is move-only and not synchronised; it holds a Tesseract engine for recognition, started on
// the first recognition or the first unsure orientation, one for page orientation, started on the first
// orientation asked, and the texts of its results until ReleaseOCRResults or its end. Keep one engine for
// all pages of a job: starting one costs more than reading a page.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// Below this margin of the best turn over the second best, Tesseract's orientation detection is not
// taken on its word: recognition judges between its answer and the page as it stands.
inline constexpr float kReliableOrientationConfidence = 10.0F;

// Tesseract's reading of a page's orientation: the clockwise turn of its text and the margin of that turn
// over the second best; found is false for a page with too few characters to judge.
struct OrientationGuess {
  bool found = false;
  int32_t degrees = 0;
  float confidence = 0;
};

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
  // The clockwise turn (0, 90, 180 or 270 degrees) by which the text of the page set stands from
  // upright. Tesseract's orientation detection answers; where it is unsure, the page is recognised turned
  // back by its answer (or, for an unsure 0, by its second best), by the opposite of a quarter turn and
  // as it stands (a band of it, or the whole page where the band holds too little text), and a turn is
  // taken only when it reads clearly better than every other. 0 when the page holds too little text to
  // tell, when no turn reads clearly better and when recognition data ("eng") is missing for that check.
  // kWrongState without a page, kOcrDictionaryNotFound without orientation data ("osd.traineddata", in
  // the resource folder or the system's); degrees is then 0. A page too small for a line of text is
  // answered 0 without starting an engine.
  SdkStatus GetOrientation(int32_t& degrees);
  // Tesseract's guess for the page set, whatever its confidence; statuses as GetOrientation (guess is
  // then not found).
  SdkStatus GuessOrientation(OrientationGuess& guess);
  // Forgets every result. Never throws.
  void ReleaseOCRResults() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
