// zoOfficeProcess.cpp: soffice --convert-to pdf on a copy of the source, with a profile copied from the
// template, TMPDIR and output folder all in one throw-away folder.
#include "platform/office/zoOfficeProcess.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoOfficeProfile.h"
#include "platform/office/zoPrivateFolder.h"

namespace zo::platform {
namespace {

constexpr const char* kTool = "LibreOffice";

std::string FileUrl(const std::string& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file://";
  for (const unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '/' || c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      url += static_cast<char>(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

const char* ExportFilter(OfficeDocumentKind kind) {
  switch (kind) {
    case OfficeDocumentKind::Spreadsheet:
      return "calc_pdf_Export";
    case OfficeDocumentKind::Presentation:
      return "impress_pdf_Export";
    case OfficeDocumentKind::Text:
      break;
  }
  return "writer_pdf_Export";
}

// The --convert-to value: the PDF filter of the kind with its image settings as filter options.
std::string ConvertTo(OfficeDocumentKind kind, const PdfExportSettings& s) {
  return std::string("pdf:") + ExportFilter(kind) + ":{\"Quality\":{\"type\":\"long\",\"value\":\"" +
         std::to_string(s.jpegQuality) + "\"},\"UseLosslessCompression\":{\"type\":\"boolean\",\"value\":\"" +
         (s.lossless ? "true" : "false") + "\"}}";
}

// The one PDF in folder; empty when LibreOffice wrote none.
std::string WrittenPdf(const std::string& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.is_regular_file(error) && entry.path().extension() == ".pdf") return entry.path().string();
  }
  return {};
}

// Runs LibreOffice in the job folder work with the user profile in profile (inside work): document (also
// inside) is converted with convertTo into work/out, LibreOffice's temporary files going to work/tmp.
ConversionOutcome RunOffice(const std::string& work, const std::string& profile, const std::string& document,
                            const std::string& convertTo, const ConverterSettings& settings) {
  std::error_code error;
  std::filesystem::create_directory(work + "/out", error);
  std::filesystem::create_directory(work + "/tmp", error);
  std::vector<std::string> argv{settings.program, "-env:UserInstallation=" + FileUrl(profile)};
  for (const char* option :
       {"--headless", "--invisible", "--nologo", "--nodefault", "--nolockcheck", "--norestore"})
    argv.emplace_back(option);
  argv.insert(argv.end(), {"--convert-to", convertTo, "--outdir", work + "/out", document});
  // LibreOffice's temporary files stay in the folder too, so a killed run leaves none behind.
  return RunConverter(argv, work, {{"TMPDIR", work + "/tmp"}}, settings, kTool);
}

// The template profile's first run: a line of text made into a PDF, which is all a first start writes.
bool PrepareProfile(const std::string& work, const std::string& profile, const ConverterSettings& settings) {
  const std::string text = work + "/profile.txt";
  std::ofstream(text) << "profile\n";
  return RunOffice(work, profile, text, "pdf", settings).done;
}

}  // namespace

ConverterSettings OfficeConverterDefaults() {
  return {"soffice", kOfficeTimeLimit, {}, DefaultSandboxProgram()};
}

ConversionOutcome ConvertOfficeDocumentToPdf(const std::string& source, const std::string& pdfPath,
                                             OfficeDocumentKind kind, const PdfExportSettings& exportSettings,
                                             const ConverterSettings& settings) {
  std::optional<PrivateFolder> folder;
  std::string document;
  try {
    folder.emplace(settings.tempParent, "zo-office-");
    // The set-up's template, made once with the same program and sandbox.
    WriteOfficeProfile(folder->Path() + "/profile", settings.program + '\n' + settings.sandbox,
                       settings.tempParent, [&settings](const std::string& work, const std::string& profile) {
                         return PrepareProfile(work, profile, settings);
                       });
    document = CopyIntoJob(source, folder->Path());
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  const std::string& work = folder->Path();
  const ConversionOutcome run =
      RunOffice(work, work + "/profile", document, ConvertTo(kind, exportSettings), settings);
  if (!run.done) return run;
  const std::string pdf = WrittenPdf(work + "/out");
  if (pdf.empty())
    return {false, std::string(kTool) + " wrote no PDF" + (run.reason.empty() ? "" : ": " + run.reason)};
  return PlaceOutput(pdf, pdfPath);
}

}  // namespace zo::platform
