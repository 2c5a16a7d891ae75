// zoSdkPdf.h: a PDF document loaded for stamping and saving (platform/imagingsdk).
// A PdfDocument is move-only and not synchronised. Pages are numbered from 1; page-wise calls work on
// the selected page. Positions and sizes are in the measurement unit set, from the origin set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

// The SDK's codes for what the stamp uses: unit 1 = millimetre (the default is the point), origin
// 1 = top left of the page's visible box (the default is bottom left), text mode 0 = fill.
enum class PdfMeasurementUnit : int32_t { Point = 0, Millimetre = 1 };
enum class PdfOrigin : int32_t { BottomLeft = 0, TopLeft = 1 };
enum class PdfTextMode : int32_t { Fill = 0, Stroke = 1, FillStroke = 2, Invisible = 3 };

class PdfDocument final {
 public:
  PdfDocument();
  ~PdfDocument();
  PdfDocument(PdfDocument&&) noexcept;
  PdfDocument& operator=(PdfDocument&&) noexcept;
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  // Reads the whole file into memory and parses it. kPdfCannotOpenFile when it cannot be read,
  // kPdfInvalidContent when it is no readable PDF, kPdfPasswordNeeded / kPdfMustBeUnencrypted for
  // encrypted files (which this stand-in does not change). Page 1 is selected.
  SdkStatus LoadFromFile(std::string_view path);
  // Forgets the document; further calls answer kWrongState.
  SdkStatus CloseDocument() noexcept;

  [[nodiscard]] int32_t GetPageCount() const noexcept;
  SdkStatus SelectPage(int32_t page);

  // Registers the family's TrueType face (resolved and checked as zoSdkFonts.h says) to be embedded,
  // as a subset with subset. Returns the font's resource name, or "" when the face is not found (its
  // status is then in LastFontStatus()).
  std::string AddTrueTypeFont(std::string_view familyUtf8, bool bold, bool italic, bool subset);
  [[nodiscard]] SdkStatus LastFontStatus() const noexcept;

  SdkStatus SetTextMode(PdfTextMode mode);
  SdkStatus SetFillAlpha(uint8_t alpha);
  SdkStatus SetFillColor(uint8_t red, uint8_t green, uint8_t blue);
  SdkStatus SetOrigin(PdfOrigin origin);
  SdkStatus SetMeasurementUnit(PdfMeasurementUnit unit);
  // The text size in points.
  SdkStatus SetTextSize(float size);

  // Size of the selected page's visible box in the measurement unit (0 without a document).
  [[nodiscard]] float GetPageWidth() const;
  [[nodiscard]] float GetPageHeight() const;
  // Width of textUtf8 in the registered font at fontSize points, in the measurement unit; 0 for an
  // unknown font.
  [[nodiscard]] float GetTextWidth(std::string_view fontResource, std::string_view textUtf8, float fontSize) const;
  // Draws textUtf8 on the selected page with the fill colour, alpha, text mode and size set: its
  // baseline starts at (x, y) and turns by angle degrees counter-clockwise around that point. The page's
  // own content is wrapped in a saved graphics state first, so its leftover state cannot move the text.
  SdkStatus DrawRotatedText(std::string_view fontResource, float x, float y, std::string_view textUtf8, float angle);

  SdkStatus SetProducer(std::string_view producerUtf8);

  // Writes the document to path (not the loaded file itself; replace it by renaming): the loaded bytes
  // unchanged followed by an incremental update. A file whose last cross-reference section is a stream
  // is written whole instead. kCannotCreateFile / kPdfGenericError on failure.
  SdkStatus SaveToFileInc(std::string_view path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
