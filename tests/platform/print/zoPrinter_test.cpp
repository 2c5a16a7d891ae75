/*
 * Tests PrintPdfFile against a CUPS scheduler each test starts for itself. Refused requests (no
 * default printer, an unknown queue, an unreadable file, input that is not a PDF) return job id 0
 * and a reason, and the scheduler takes no job for them. A real PDF sent to a file queue gets a
 * positive job id, its IPP attributes match the PrintJobSettings, and the printed file holds the
 * form's text. A second test points libcups at a socket where nothing listens.
 */
#include "platform/print/zoPrinter.h"

#include <filesystem>
#include <string>

#include "tests/platform/print/zoPrivateCupsd.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A PDF Debian ships with cups-filters.
constexpr const char* kForm = "/usr/share/cups/data/form_english.pdf";

TEST(PrintPdfFile, JobsCarryTheirSettingsAndOnlyRealDestinationsGetOne) {
  test::TempDir dir;
  const test::PrivateCupsd cupsd(dir);
  ASSERT_TRUE(cupsd.Ready());
  PrintJobSettings settings;
  settings.documentName = "Form 1.pdf";
  settings.fitToPage = false;
  settings.colour = false;

  // No queue exists yet, and PrivateCupsd clears PRINTER and LPDEST, so a nullopt destination
  // finds no default.
  const PrintOutcome noDefault = PrintPdfFile(std::nullopt, kForm, settings);
  EXPECT_EQ(noDefault.jobId, 0);
  EXPECT_EQ(noDefault.reason, "no default printer");
  // AddFileQueue without isDefault makes "office" an ordinary queue, not the default one.
  ASSERT_TRUE(cupsd.AddFileQueue("office"));
  const PrintOutcome unknown = PrintPdfFile("No Such Printer", kForm, settings);
  EXPECT_EQ(unknown.jobId, 0);
  EXPECT_EQ(unknown.reason, "no printer named No Such Printer");
  const PrintOutcome unreadable = PrintPdfFile("office", dir.Folder() + "none.pdf", settings);
  EXPECT_EQ(unreadable.jobId, 0);
  EXPECT_EQ(unreadable.reason, "cannot read " + dir.Folder() + "none.pdf");
  // What is no PDF never gets a job: it would stop in the filter chain and never print.
  const std::string tiff = dir.Folder() + "scan.pdf";
  // convert writes TIFF content under a .pdf name, so the refusal must be decided by the file's
  // content, not its extension.
  ASSERT_EQ(test::RunProgram({"convert", "-size", "40x20", "xc:white", "tiff:" + tiff}).exitCode, 0);
  const std::string docx = dir.Folder() + "letter.docx";
  ASSERT_EQ(test::RunProgram({"python3", "-c",
                              "import sys, zipfile\n"
                              "with zipfile.ZipFile(sys.argv[1], 'w') as z:\n"
                              "  z.writestr('[Content_Types].xml', '<Types/>')\n"
                              "  z.writestr('word/document.xml', '<w:document/>')",
                              docx})
                .exitCode,
            0);
  const std::string empty = dir.Folder() + "empty.pdf";
  test::WriteFileBytes(empty, "");
  // The folder itself is in the list as well: a directory gets the "is not a PDF" reason rather
  // than "cannot read".
  for (const std::string& file : {tiff, docx, empty, dir.Folder()}) {
    const PrintOutcome refused = PrintPdfFile("office", file, settings);
    EXPECT_EQ(refused.jobId, 0) << file;
    EXPECT_EQ(refused.reason, file + " is not a PDF");
  }
  // JobCount counts every job the scheduler ever took, so 0 shows that none of the refusals
  // reached it.
  EXPECT_EQ(cupsd.JobCount(), 0);

  const PrintOutcome printed = PrintPdfFile("office", kForm, settings);
  ASSERT_GT(printed.jobId, 0) << printed.reason;
  EXPECT_EQ(printed.reason, "");
  const std::string attributes = cupsd.JobAttributes(printed.jobId);
  // colour = false must arrive as monochrome, and documentName as job-name.
  for (const char* line : {"job-name (nameWithoutLanguage) = Form 1.pdf", "fit-to-page (boolean) = false",
                           "print-color-mode (keyword) = monochrome", "print-quality (enum) = normal",
                           "document-format-supplied (mimeMediaType) = application/pdf"}) {
    EXPECT_NE(attributes.find(line), std::string::npos) << line << "\n" << attributes;
  }
  // No page-ranges attribute means every page is printed.
  EXPECT_EQ(attributes.find("page-ranges"), std::string::npos) << "every page";
  // The output file is complete only after the job has left the filter chain.
  ASSERT_TRUE(cupsd.WaitForIdle());
  EXPECT_NE(test::RunProgram({"pdftotext", cupsd.Output("office"), "-"}).out.find("TASK INFORMATION"),
            std::string::npos);
}

TEST(PrintPdfFile, NoSchedulerNoJob) {
  test::TempDir dir;
  // CUPS_SERVER points to a socket path inside the new temp folder, where nothing listens.
  test::ScopedEnv env("CUPS_SERVER", dir.Folder() + "no-cupsd.sock");
  const PrintOutcome outcome = PrintPdfFile("office", kForm, {});
  EXPECT_EQ(outcome.jobId, 0);
  EXPECT_EQ(outcome.reason, "cannot reach the print scheduler at " + dir.Folder() + "no-cupsd.sock");
}

}  // namespace
}  // namespace zo::platform
