// zoOfficeProcess.h: office documents made into PDF by LibreOffice running headless (platform/office).
// Stateless. Every conversion runs its own LibreOffice with a user profile of its own, so conversions
// on distinct threads do not meet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/office/zoConverterRun.h"

namespace zo::platform {

// The kind of document, which picks LibreOffice's PDF export filter.
enum class OfficeDocumentKind { Text, Spreadsheet, Presentation };

// How the images of an exported PDF are stored.
struct PdfExportSettings {
  int32_t jpegQuality = 90;  // 1..100, for images stored as JPEG
  bool lossless = false;     // without loss instead of as JPEG
};

inline constexpr std::chrono::milliseconds kOfficeTimeLimit = std::chrono::minutes(5);

// soffice from PATH, kOfficeTimeLimit, the system's temp folder.
[[nodiscard]] ConverterSettings OfficeConverterDefaults();

// Writes the PDF of source (any document LibreOffice reads) to pdfPath, replacing a file there. The
// user profile, LibreOffice's temporary files and its output live in a private folder that is removed
// afterwards. Not done, with the reason, when LibreOffice cannot start, fails, passes the time limit
// or writes no PDF (a document it cannot read); nothing is written to pdfPath then. Never throws.
[[nodiscard]] ConversionOutcome ConvertOfficeDocumentToPdf(
    const std::string& source, const std::string& pdfPath, OfficeDocumentKind kind,
    const PdfExportSettings& exportSettings, const ConverterSettings& settings = OfficeConverterDefaults());

}  // namespace zo::platform
