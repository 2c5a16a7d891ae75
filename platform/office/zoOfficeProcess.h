// zoOfficeProcess.h: office documents made into PDF by LibreOffice running headless (platform/office).
// Every conversion runs its own LibreOffice, in the converter sandbox while it is on, on a copy of the
// source and with a user profile of its own copied from a template made once (zoOfficeProfile.h), so
// conversions on distinct threads do not meet.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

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

// LibreOffice's own program, started without its launcher (which starts it as a second process through
// a socket pair, something no converter may make).
inline constexpr std::string_view kOfficeProgram = "/usr/lib/libreoffice/program/soffice.bin";

// The name of a conversion's private folder before its six random characters.
inline constexpr std::string_view kOfficeJobFolderPrefix = "zo-office-";

// kOfficeProgram, kOfficeTimeLimit, the system's temp folder, the sandbox while it is on.
[[nodiscard]] ConverterSettings OfficeConverterDefaults();

// Writes the PDF of source (any document LibreOffice reads) to pdfPath, replacing a file there. The
// copy of the source, the user profile, LibreOffice's temporary files and its output live in a private
// folder that is removed afterwards; in the sandbox LibreOffice sees nothing else, so content that a
// document links to (files, web addresses) stays out of the PDF. Not done, with the reason, when the
// source cannot be copied, the sandbox cannot be set up, LibreOffice cannot start, fails, passes the
// time limit or writes no PDF (a document it cannot read); nothing is written to pdfPath then. Never
// throws.
[[nodiscard]] ConversionOutcome ConvertOfficeDocumentToPdf(
    const std::string& source, const std::string& pdfPath, OfficeDocumentKind kind,
    const PdfExportSettings& exportSettings, const ConverterSettings& settings = OfficeConverterDefaults());

}  // namespace zo::platform
