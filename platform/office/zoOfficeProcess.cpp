// zoOfficeProcess.cpp: soffice.bin --convert-to pdf on a copy of the source, with a profile copied from the
// template, TMPDIR and output folder all in one throw-away folder.
#include "platform/office/zoOfficeProcess.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoOfficeLaunch.h"
#include "platform/office/zoOfficeProfile.h"
#include "platform/office/zoPrivateFolder.h"

namespace zo::platform {
namespace {

constexpr const char* kTool = "LibreOffice";
// What LibreOffice ends with when it asks to be started again, as its first start with a new profile
// does once it has laid the profile out; its launcher would start it again.
constexpr int kRestartAsked = 81;
constexpr const char* kProfileName = "profile";
constexpr mode_t kPdfMode = 0600;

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

// Not done, saying why, when LibreOffice ran without the library of zoOfficeLaunch.h (it left no record in
// the job folder) or the library recorded a helper program it could not start.
ConversionOutcome CheckLaunches(const PrivateFolder& job, ConversionOutcome outcome) {
  if (!outcome.done) return outcome;
  try {
    const LaunchRecord record = ReadLaunchRecord(job.Descriptor());
    if (!record.loaded)
      return {false, std::string(kTool) + " ran without " + std::string(kOfficeLaunchLibrary) +
                         " (it left no record: the library could not be loaded), which the programs a " +
                         "document's figures need are started through"};
    if (record.failed)
      return {false, std::string(kTool) + " could not start a program the document needs (" + *record.failed + ")"};
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  return outcome;
}

// Runs LibreOffice in the job folder with the user profile in its folder "profile": document (a name in the
// job folder) is converted with convertTo into the job's out/, LibreOffice's temporary files going to its
// tmp/, with the library of zoOfficeLaunch.h preloaded from the job folder, where the converter reaches it
// whatever it sees of the host.
ConversionOutcome RunOffice(PrivateFolder& job, const std::string& document, const std::string& convertTo,
                            const ConverterSettings& settings, ConversionClock::time_point deadline) {
  const std::optional<std::string> launcher = OfficeLaunchLibrary();
  if (!launcher)
    return {false, std::string("cannot start ") + kTool + ": " + std::string(kOfficeLaunchLibrary) +
                       " is neither beside the program nor where the build put it"};
  std::error_code error;
  std::filesystem::create_directory(job.Path() + "/out", error);
  std::filesystem::create_directory(job.Path() + "/tmp", error);
  try {
    if (!std::filesystem::exists(job.Path() + "/" + std::string(kLaunchLibraryInJob), error))
      (void)CopyIntoJob(*launcher, job, std::filesystem::path(kLaunchLibraryInJob).parent_path().string());
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  const std::string view = JobView(job.Path(), settings.sandbox);
  std::vector<std::string> argv{settings.program,
                                "-env:UserInstallation=" + FileUrl(view + "/" + kProfileName)};
  for (const char* option :
       {"--headless", "--invisible", "--nologo", "--nodefault", "--nolockcheck", "--norestore"})
    argv.emplace_back(option);
  argv.insert(argv.end(), {"--convert-to", convertTo, "--outdir", view + "/out", view + "/" + document});
  // LibreOffice's temporary files stay in the folder too, so a killed run leaves none behind. Its thread
  // pool follows MAX_CONCURRENCY rather than the machine's cores, and glibc keeps two heaps rather than up
  // to eight per core: a machine with many cores then needs neither more threads of the converter's bound
  // nor more memory for the same document.
  const std::vector<std::pair<std::string, std::string>> environment{
      {"TMPDIR", view + "/tmp"},
      {"MAX_CONCURRENCY", "4"},
      {"MALLOC_ARENA_MAX", "2"},
      {"LD_PRELOAD", view + "/" + std::string(kLaunchLibraryInJob)},
      {std::string(kLaunchRecordVariable), view + "/" + std::string(kLaunchRecordName)}};
  ConversionOutcome outcome = RunConverter(argv, job, environment, settings, kTool, deadline);
  if (outcome.exitCode == kRestartAsked) outcome = RunConverter(argv, job, environment, settings, kTool, deadline);
  return CheckLaunches(job, std::move(outcome));
}

// The template profile's first run: a line of text made into a PDF, which is all a first start writes.
bool PrepareProfile(PrivateFolder& job, const ConverterSettings& settings,
                    ConversionClock::time_point deadline) {
  std::ofstream(job.Path() + "/profile.txt") << "profile\n";
  return RunOffice(job, "profile.txt", "pdf", settings, deadline).done;
}

// The PDF LibreOffice wrote into the job's out/, put at pdfPath.
ConversionOutcome TakePdf(const PrivateFolder& job, const std::string& pdfPath,
                          const ConverterSettings& settings, const std::string& said) {
  try {
    const std::optional<std::string> name = OutputNamed(job.Descriptor(), "out", ".pdf");
    const std::optional<ConverterOutput> pdf =
        name ? TakeOutput(job.Descriptor(), "out/" + *name, settings.bounds.outputBytes, kTool)
             : std::nullopt;
    if (!pdf) return {false, std::string(kTool) + " wrote no PDF" + (said.empty() ? "" : ": " + said)};
    PlaceOutput(*pdf, pdfPath, kPdfMode, settings.bounds.minFreeBytes);
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  return {true, {}};
}

}  // namespace

ConverterSettings OfficeConverterDefaults() {
  return {
      std::string(kOfficeProgram), kOfficeTimeLimit, {}, DefaultSandboxProgram(), CurrentConverterBounds()};
}

ConversionOutcome ConvertOfficeDocumentToPdf(const std::string& source, const std::string& pdfPath,
                                             OfficeDocumentKind kind, const PdfExportSettings& exportSettings,
                                             const ConverterSettings& settings) {
  // Everything the conversion starts counts: a first conversion prepares the profile template within it.
  const ConversionClock::time_point deadline = ConversionDeadline(settings);
  std::optional<PrivateFolder> folder;
  std::string document;
  try {
    folder.emplace(settings.tempParent, kOfficeJobFolderPrefix);
    // The set-up's template, made once with the same program and sandbox.
    const bool written = WriteOfficeProfile(
        folder->Path() + "/" + kProfileName, settings.program + '\n' + settings.sandbox, settings.tempParent,
        [&settings, deadline](PrivateFolder& job) { return PrepareProfile(job, settings, deadline); },
        deadline);
    if (!written) return {false, TimeLimitPassed(kTool, settings)};
    document = CopyIntoJob(source, *folder);
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  const ConversionOutcome run =
      RunOffice(*folder, document, ConvertTo(kind, exportSettings), settings, deadline);
  const ConversionOutcome outcome = run.done ? TakePdf(*folder, pdfPath, settings, run.reason) : run;
  (void)folder->RemoveBy(deadline);  // within the time limit; the rest goes on in the background
  return outcome;
}

}  // namespace zo::platform
