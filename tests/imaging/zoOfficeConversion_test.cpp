/*
 * Exercises TzoImaging's conversions of office documents, mails and plain text to PDF and TIFF, on
 * sources written by python, by hand or by LibreOffice itself. Each test runs in
 * OfficeConversionTest, which points TMPDIR and the registry at a fresh folder, so
 * ExpectNothingLeft can show that a conversion leaves no temp file or process behind. Results are
 * read back with external tools: document-information fields, pdftotext, qpdf --check, tiffinfo
 * and PIL. Several conversions run in parallel threads to show they do not disturb one another.
 * Unreadable or missing sources answer true with no target and a log note, while PDF sources
 * answer false.
 */
#include "imaging/zoOfficeConversion.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "platform/process/zoProcess.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Every converted PDF must carry this Producer byte for byte, non-ASCII bytes included.
constexpr const char* kProducer = "NORVO\xC2\xAE KELVAN\xE2\x84\xA2 (Imaging SDK Version 7.2.0)";

using test::U;

// With "-" as its output, pdftotext writes the text to standard output, which RunProgram captures.
std::string PdfText(const std::string& pdf) { return test::RunProgram({"pdftotext", pdf, "-"}).out; }

// One office document to convert and what its PDF must show.
struct OfficeCase {
  // A path relative to Folder(); the PDF is written beside it as <source>.pdf.
  std::string source;
  // Each must appear somewhere in the text pdftotext extracts.
  std::vector<std::string> words;
  // The page count the PDF's information must report.
  int pages;
};

// Runs with a private temp folder (TMPDIR, with a blank and a "%" in its name, as file URLs must
// escape them) and an empty registry, so whatever a conversion leaves there can be seen.
class OfficeConversionTest : public ::testing::Test {
 protected:
  // The folders must exist before TMPDIR names one of them. Set returns the object, so the two
  // variables chain.
  OfficeConversionTest() {
    fs::create_directory(Temp());
    fs::create_directory(Made());
    fs::create_directory(dir_.Path() / "registry");
    env_.Set("TMPDIR", Temp().c_str()).Set("NORVO_REGISTRY", (dir_.Path() / "registry").c_str());
  }
  [[nodiscard]] std::string Folder() const { return dir_.Folder(); }
  // No trailing slash here, unlike Made(): ExpectNothingLeft and the process search use this exact
  // path.
  [[nodiscard]] std::string Temp() const { return dir_.Folder() + "tmp 100%"; }
  // Where the sources LibreOffice rewrites are put.
  [[nodiscard]] std::string Made() const { return dir_.Folder() + "made/"; }

  // Has LibreOffice write each Made() source (file name, format) into Folder(), all at once, each
  // with a profile of its own: documents as a real program writes them.
  void MakeWithOffice(const std::vector<std::pair<std::string, std::string>>& writes) const {
    // Every writer is started before any is waited for, so they run side by side. Index i gives
    // each its own profile folder.
    std::vector<platform::ChildProcess> writers;
    for (size_t i = 0; i < writes.size(); ++i) {
      platform::ProcessOptions quiet;
      quiet.output = platform::OutputMode::kDiscard;
      writers.push_back(
          platform::StartProcess(test::OfficeWrites(Made() + writes[i].first, writes[i].second, Folder(),
                                                    Folder() + "profiles/" + std::to_string(i)),
                                 quiet));
    }
    // ASSERT inside this void helper only returns from the helper on a timeout; the calling test
    // then goes on and fails on the missing files.
    for (platform::ChildProcess& writer : writers) ASSERT_TRUE(writer.Wait(std::chrono::minutes(5)));
  }

  // Converts every source to <source>.pdf at once, each conversion in a LibreOffice of its own, and
  // checks the PDFs: none may disturb another. Answers what the log received meanwhile.
  std::string ConvertAllAtOnce(const std::vector<OfficeCase>& cases,
                               const std::vector<std::string>& unreadable = {}) {
    std::vector<std::string> sources;
    for (const OfficeCase& c : cases) sources.push_back(Folder() + c.source);
    // Unreadable sources are converted in the same batch, but only their success flag is checked.
    for (const std::string& name : unreadable) sources.push_back(Folder() + name);
    // One capture spans all threads, so every log line written during the batch lands in the
    // result.
    testing::internal::CaptureStderr();
    // -1 marks a thread that stored no result. Each thread writes only its own slot, so no lock is
    // needed.
    std::vector<int> results(sources.size(), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < sources.size(); ++i) {
      // i must be captured by value because the loop variable changes before the thread runs.
      threads.emplace_back([&results, i, source = sources[i]] {
        results[i] = TzoImaging::ConvertOfficeToPDF(U(source), U(source + ".pdf")) ? 1 : 0;
      });
    }
    for (std::thread& t : threads) t.join();
    // The capture is read only after every join, so late log lines are not lost.
    const std::string log = testing::internal::GetCapturedStderr();
    // Every source, unreadable ones included, must answer true.
    EXPECT_EQ(results, std::vector<int>(sources.size(), 1));
    for (const OfficeCase& c : cases) {
      SCOPED_TRACE(c.source);
      const std::string pdf = Folder() + c.source + ".pdf";
      // The Title is the file stem: "Old letter.doc" must give "Old letter".
      EXPECT_EQ(test::PdfInfoField(pdf, "Title"), fs::path(c.source).stem().string());
      EXPECT_EQ(test::PdfInfoField(pdf, "Author"), "Stowgate");
      EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), kProducer);
      EXPECT_EQ(test::PdfInfoField(pdf, "Pages"), std::to_string(c.pages));
      // qpdf --check exits with 0 only when the PDF's structure reads without error.
      EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
      const std::string text = PdfText(pdf);
      for (const std::string& word : c.words) EXPECT_NE(text.find(word), std::string::npos) << text;
    }
    // Cleanup is checked only after every thread has finished.
    ExpectNothingLeft();
    return log;
  }

  // Nothing of a conversion is left: no file in the temp folder and no process naming it.
  void ExpectNothingLeft() const {
    EXPECT_TRUE(fs::is_empty(Temp()));
    // The process check goes through test::Eventually, while the folder check is made only once.
    EXPECT_TRUE(test::Eventually([this] { return test::ProcessesNaming(Temp()) == 0; }));
  }

 private:
  test::TempDir dir_;
  test::ScopedEnv env_;
};

TEST_F(OfficeConversionTest, WordProcessorDocumentsBecomePdfsWithTheDocumentInformation) {
  // A minimal .docx from python's zipfile, LibreOffice's own .doc, the ODT form Debian ships with
  // cups-filters, a hand-written RTF, and a .docx LibreOffice cannot read.
  test::WriteDocx(Folder() + "Letter to Ann.docx", {test::DocxParagraph("Docx words alpha")});
  // Written into Made(), then rewritten by LibreOffice to Folder() as "Old letter.doc".
  test::WriteDocx(Made() + "Old letter.docx", {test::DocxParagraph("Doc words beta")});
  MakeWithOffice({{"Old letter.docx", "doc"}});
  // The test needs this system file installed.
  fs::copy_file("/usr/share/cups/data/form_english_in.odt", Folder() + "Form.odt");
  test::WriteFileBytes(
      Folder() + "Memo.rtf",
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 Rtf words gamma\\par}");
  // A zip signature with no archive behind it.
  test::WriteFileBytes(Folder() + "broken.docx", "PK\x03\x04 no document in here");

  const std::string log = ConvertAllAtOnce({{"Letter to Ann.docx", {"Docx words alpha"}, 1},
                                            {"Old letter.doc", {"Doc words beta"}, 1},
                                            {"Form.odt", {"TASK INFORMATION", "Printer manufacturer:"}, 1},
                                            {"Memo.rtf", {"Rtf words gamma"}, 1}},
                                           {"broken.docx"});
  // A document LibreOffice cannot read: true, no target, and the log says why.
  EXPECT_FALSE(fs::exists(Folder() + "broken.docx.pdf"));
  // The log line has the form "office conversion: <source> gave no target: <reason>".
  EXPECT_NE(
      log.find(
          "office conversion: " + Folder() +
          "broken.docx gave no target: LibreOffice wrote no PDF: Error: source file could not be loaded"),
      std::string::npos)
      << log;
}

// One CSV becomes both formats with the same stem. Renaming the .xls gives its PDF a distinct
// Title in the same batch.
TEST_F(OfficeConversionTest, SpreadsheetsBecomePdfs) {
  test::WriteFileBytes(Made() + "Quarterly figures.csv", "Region,Amount\nNorth,1200\nSouth,3400\n");
  MakeWithOffice({{"Quarterly figures.csv", "xlsx"}, {"Quarterly figures.csv", "xls"}});
  fs::rename(Folder() + "Quarterly figures.xls", Folder() + "Old figures.xls");
  (void)ConvertAllAtOnce(
      {{"Quarterly figures.xlsx", {"North", "3400"}, 1}, {"Old figures.xls", {"South", "1200"}, 1}});
}

// A flat ODF presentation of two slides, each page with one text frame, so each converted file
// must report 2 pages.
TEST_F(OfficeConversionTest, PresentationsBecomePdfs) {
  test::WriteFileBytes(Made() + "Slides.fodp", R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation">
<office:body><office:presentation>
<draw:page draw:name="one"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
<draw:text-box><text:p>Slide one words</text:p></draw:text-box></draw:frame></draw:page>
<draw:page draw:name="two"><draw:frame svg:x="2cm" svg:y="2cm" svg:width="20cm" svg:height="3cm">
<draw:text-box><text:p>Slide two words</text:p></draw:text-box></draw:frame></draw:page>
</office:presentation></office:body></office:document>
)");
  MakeWithOffice({{"Slides.fodp", "pptx"}, {"Slides.fodp", "ppt"}});
  // Renamed so its PDF's Title differs from that of Slides.pptx.
  fs::rename(Folder() + "Slides.ppt", Folder() + "Old slides.ppt");
  (void)ConvertAllAtOnce({{"Slides.pptx", {"Slide one words", "Slide two words"}, 2},
                          {"Old slides.ppt", {"Slide two words"}, 2}});
}

// 1654 x 2339 pixels at 200 dpi is A4: 210 / 25.4 x 200 = 1653.5 rounds to 1654, and 297 / 25.4 x
// 200 = 2338.6 rounds to 2339.
TEST_F(OfficeConversionTest, ConvertOfficeToTIFFRendersEveryPageInColour) {
  const std::string docx = Folder() + "Two pages.docx";
  test::WriteDocx(
      docx, {test::DocxParagraph("First page"), test::DocxPageBreak(), test::DocxParagraph("Second page")});
  const std::string tif = Folder() + "out.tif";
  ASSERT_TRUE(TzoImaging::ConvertOfficeToTIFF(U(docx), U(tif)));
  EXPECT_EQ(test::TiffPages(tif), 2);
  // tiffinfo prints width and length on one line, and TiffField takes the text up to the line end,
  // so the length is part of the value.
  EXPECT_EQ(test::TiffField(tif, "Image Width"), "1654 Image Length: 2339");
  EXPECT_EQ(test::TiffField(tif, "Resolution"), "200, 200 pixels/inch");
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "LZW");
  EXPECT_EQ(test::TiffField(tif, "Photometric Interpretation"), "RGB color");
  // PIL (Debian's, beside any other python3 in PATH), reading each page, finds the text's dark pixels.
  const test::ProgramResult dark = test::RunProgram({"/usr/bin/python3", "-c", R"PY(
import sys
from PIL import Image, ImageSequence
for page in ImageSequence.Iterator(Image.open(sys.argv[1])):
    print(page.convert('L').getextrema()[0] < 100)
)PY",
                                                     tif});
  // A darkest grey value below 100 on each page shows text was drawn on both pages.
  EXPECT_EQ(dark.out, "True\nTrue\n");
  ExpectNothingLeft();
}

// Outlook messages and plain mails are laid out as text; the .msg goes through msgconvert, as the
// log note in the last test shows.
TEST_F(OfficeConversionTest, MailsAndOutlookMessagesAreLaidOutAsText) {
  const std::string msg = Folder() + "Report mail.msg";
  test::WriteOutlookMessage(msg, "Quarterly report", "Dear Bob, the numbers are attached.");
  const std::string pdf = Folder() + "mail.pdf";
  ASSERT_TRUE(TzoImaging::ConvertOfficeToPDF(U(msg), U(pdf)));
  EXPECT_EQ(test::PdfInfoField(pdf, "Title"), "Report mail");
  const std::string text = PdfText(pdf);
  for (const char* line : {"Subject: Quarterly report", "From: Ann Sender <ann@example.org>",
                           "Dear Bob, the numbers are attached."}) {
    EXPECT_NE(text.find(line), std::string::npos) << text;
  }

  const std::string eml = Folder() + "m.eml";
  test::WriteFileBytes(eml, "From: a@example.org\r\nSubject: Hello\r\n\r\nBody text\r\n");
  const std::string tif = Folder() + "m.tif";
  // A stale target must be replaced: one page comes back, not the old bytes.
  test::WriteFileBytes(tif, "old");
  ASSERT_TRUE(TzoImaging::ConvertOfficeToTIFF(U(eml), U(tif)));
  EXPECT_EQ(test::TiffPages(tif), 1);
  EXPECT_EQ(test::TiffField(tif, "Bits/Sample"), "8");
  // The exact listing shows no intermediate file beside the sources and targets.
  EXPECT_EQ(test::FileNamesIn(Folder()),
            (std::vector<std::string>{"Report mail.msg", "m.eml", "m.tif", "made", "mail.pdf", "registry",
                                      "tmp 100%"}));
  ExpectNothingLeft();
}

// Windows line ends and bytes beyond ASCII in the source.
TEST_F(OfficeConversionTest, ConvertOfficeToPDFLaysOutTextWithTheDocumentInformation) {
  const std::string source = Folder() + "Notes 1.txt";
  test::WriteFileBytes(source,
                       "Minutes of the meeting\r\nGr\xFC\xDF"
                       "e\r\n");
  const std::string pdf = Folder() + "out.pdf";
  ASSERT_TRUE(TzoImaging::ConvertOfficeToPDF(U(source), U(pdf)));
  EXPECT_EQ(test::PdfInfoField(pdf, "Title"), "Notes 1");
  EXPECT_EQ(test::PdfInfoField(pdf, "Author"), "Stowgate");
  EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), kProducer);
  // In the expected text the non-ASCII bytes come back re-encoded as UTF-8, and pdftotext ends
  // each page with a form feed.
  EXPECT_EQ(PdfText(pdf),
            "Minutes of the meeting\nGr\xC3\xBC\xC3\x9F"
            "e\n\n\f");

  // Replacing an existing PDF leaves nothing beside it.
  const std::string html = Folder() + "Page.HTM";
  test::WriteFileBytes(html, "<html><body><h1>Title</h1><p>one &amp; two</p></body></html>");
  // The same target again: the existing PDF is overwritten.
  ASSERT_TRUE(TzoImaging::ConvertOfficeToPDF(U(html), U(pdf)));
  EXPECT_EQ(PdfText(pdf), "Title\none & two\n\n\f");
  EXPECT_EQ(test::FileNamesIn(Folder()),
            (std::vector<std::string>{"Notes 1.txt", "Page.HTM", "made", "out.pdf", "registry", "tmp 100%"}));
}

// A PDF source is refused with false, and neither target is created.
TEST_F(OfficeConversionTest, OfficeConversionAnswersByTheSourcesType) {
  const std::string pdfSource = Folder() + "in.pdf";
  test::WritePdf(pdfSource, 1);
  EXPECT_FALSE(TzoImaging::ConvertOfficeToPDF(U(pdfSource), U(Folder() + "a.pdf")));
  EXPECT_FALSE(TzoImaging::ConvertOfficeToTIFF(U(pdfSource), U(Folder() + "a.tif")));
  EXPECT_FALSE(fs::exists(Folder() + "a.pdf"));
  EXPECT_FALSE(fs::exists(Folder() + "a.tif"));

  // Read as text, the PDF's bytes become pages.
  const std::string asText = Folder() + "text.tif";
  // ConvertAnyFileAsTextToTIFF reads any bytes as text, so it accepts the PDF that the office
  // conversions refuse.
  ASSERT_TRUE(TzoImaging::ConvertAnyFileAsTextToTIFF(U(pdfSource), U(asText)));
  EXPECT_GE(test::TiffPages(asText), 1);
  EXPECT_EQ(test::TiffField(asText, "Resolution"), "200, 200 pixels/inch");

  // Sources that cannot be read give true, no file, and a note in the log.
  test::WriteFileBytes(Folder() + "mail.msg", "not an Outlook message");
  // Each note is the reason the log gives after "gave no target: ".
  const struct {
    std::string source;
    std::string note;
  } cases[] = {
      {"mail.msg", "msgconvert failed with exit code"},
      {"missing.docx", "file not found"},
      {"missing.txt", "file not found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    testing::internal::CaptureStderr();
    // Both conversions answer true though nothing is written; only the log tells the failure.
    EXPECT_TRUE(TzoImaging::ConvertOfficeToPDF(U(Folder() + c.source), U(Folder() + "x.pdf")));
    EXPECT_TRUE(TzoImaging::ConvertOfficeToTIFF(U(Folder() + c.source), U(Folder() + "x.tif")));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(Folder() + c.source + " gave no target: " + c.note), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(Folder() + "x.pdf"));
    EXPECT_FALSE(fs::exists(Folder() + "x.tif"));
  }
  // A missing source also answers true here and leaves no target.
  EXPECT_TRUE(TzoImaging::ConvertAnyFileAsTextToTIFF(U(Folder() + "missing.bin"), U(Folder() + "x.tif")));
  EXPECT_FALSE(fs::exists(Folder() + "x.tif"));
  // The failed conversions must clean up as well.
  ExpectNothingLeft();
}

}  // namespace
}  // namespace zo
