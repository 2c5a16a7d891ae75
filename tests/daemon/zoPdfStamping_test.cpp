/*
 * Tests StampPdfBlobs and RemovePdfStamps against the daemon state of DaemonFixture. Each test
 * writes PDFs into the state's temp folder, sets State().StampOptions or StampRemoveDefs, and
 * calls the function under test. It then checks the result in several ways: the PDF component's
 * object list (Stamps), pdftotext word boxes (Boxes), page text, a qpdf check, raw file bytes and
 * counted daemon log lines. StampPdfBlobs answers std::nullopt on success and otherwise the error
 * text that its log line names.
 */
#include "daemon/zoPdfStamping.h"

#include <filesystem>
#include <optional>
#include <sstream>

#include "imaging/zoImaging.h"
#include "platform/pdfcontrol/zoPdfControl.h"
#include "tests/daemon/zoDaemonFixture.h"
#include "tests/daemon/zoHostilePdfs.h"
#include "tests/platform/pdfcontrol/zoPdfTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace pdf = zo::test::pdf;

// Client address passed to every call; tests count log lines holding it to show the client is
// named when stamping is logged.
constexpr std::u16string_view kClient = u"10.1.2.3";

// Tests vary Active and Extension to show which blobs the stamping takes up: an inactive blob and
// a ".TXT" blob are left as they were.
TzoDocumentBlob Blob(const std::string& file, StringView extension, bool active = true) {
  TzoDocumentBlob blob;
  blob.Active = active;
  blob.FileName = Utf8ToString(file);
  blob.Extension = String(extension);
  return blob;
}

// "type:name:text" of each stamp object, page by page, as the PDF component lists them.
std::vector<std::vector<std::string>> Stamps(const std::string& file, const std::string& attribute = "Text") {
  platform::PdfControl control;
  control.OpenEx(file, "");
  std::vector<std::vector<std::string>> pages;
  // Pages are numbered from 1, and every page gets an inner vector even when it has no objects, so
  // a stripped two-page file lists as {{}, {}}.
  for (int32_t n = 1; n <= control.PageCount(); ++n) {
    std::vector<std::string> entries;
    for (const auto& o : control.ObjectAttribute("Pages[" + std::to_string(n) + "]", "Objects")) {
      // With attribute "TextFont", for example, a stamp on page 2 reads
      // "7:ZOSTAMP2:Arial,170,100,0,0".
      entries.push_back(o.AttributeText("ObjectType") + ":" + o.AttributeText("Name") + ":" + o.AttributeText(attribute));
    }
    pages.push_back(entries);
  }
  return pages;
}

// The words of a PDF with their boxes, as pdftotext sees them; only the <word> lines, so the documents'
// own dates (which differ when two files are written in different seconds) play no part.
std::string Boxes(const std::string& file) {
  // "-bbox" writes each word with its box, and "-" sends the output to stdout, which RunProgram
  // returns as .out.
  std::istringstream all(zo::test::RunProgram({"pdftotext", "-bbox", file, "-"}).out);
  std::string words;
  for (std::string line; std::getline(all, line);) {
    if (line.find("<word ") != std::string::npos) words += line + "\n";
  }
  return words;
}

class PdfStamping : public ::testing::Test, public test::DaemonFixture {
 protected:
  // Plain concatenation relies on TempPath ending in a separator, as the OBJ(PDF) entry built in
  // the removal test does too.
  std::string TempFile(const std::string& name) { return StringToUtf8(State().TempPath) + name; }
};

TEST_F(PdfStamping, ImagingEngineStampsOnlyActivePdfBlobsWithTheDefaults) {
  const std::string stamped = TempFile("Scan.pdf");
  const std::string inactive = TempFile("inactive.pdf");
  const std::string other = TempFile("other.pdf");
  for (const auto& file : {stamped, inactive, other}) pdf::MakePdf(file, 1);
  // Saved so the inactive blob can later be shown to be byte-identical.
  const std::string before = zo::test::ReadFileBytes(inactive);
  // Twins of the source stamped directly with the angle 450 that 45 degrees become, and with 45.
  const std::string twin450 = TempFile("twin450.pdf");
  const std::string twin45 = TempFile("twin45.pdf");
  std::filesystem::copy_file(stamped, twin450);
  std::filesystem::copy_file(stamped, twin45);
  // Both twins get the same text, position, font, size and colour arguments and differ only in the
  // angle, so comparing boxes isolates the angle the engine passes on.
  ASSERT_TRUE(TzoImaging::Stamp(Utf8ToString(twin450), u"COPY", 3000, 9000, 450, u"Arial", 170, 0, 0, 255, 100));
  ASSERT_TRUE(TzoImaging::Stamp(Utf8ToString(twin45), u"COPY", 3000, 9000, 45, u"Arial", 170, 0, 0, 255, 100));

  TzoDocumentBlobs blobs{Blob(stamped, u".PDF"), Blob(inactive, u".PDF", false), Blob(other, u".TXT")};
  // Pins the fixture's default engine, so this test covers the defaults without setting any
  // option.
  ASSERT_EQ(State().StampOptions.Engine, zoSE_GdPicture);
  EXPECT_EQ(StampPdfBlobs(State(), kClient, u"", blobs), std::nullopt);

  // At 170 points, turned upright from 450 points below the top edge, the "Y" lies above the page.
  EXPECT_NE(pdf::PageText(stamped, 1).find("COP"), std::string::npos) << Boxes(stamped);
  // Equal boxes with the 450 twin and different boxes from the 45 twin prove that the configured
  // 45 degrees reach the engine as 450.
  EXPECT_EQ(Boxes(stamped), Boxes(twin450));
  EXPECT_NE(Boxes(stamped), Boxes(twin45));
  EXPECT_TRUE(pdf::QpdfCheck(stamped));
  EXPECT_EQ(zo::test::ReadFileBytes(inactive), before);
  EXPECT_EQ(pdf::PageText(other, 1).find("COPY"), std::string::npos);
  // Exactly one "stamping" line overall, naming the bare file name and the client, shows the
  // inactive and ".TXT" blobs were never stamped or logged.
  EXPECT_EQ(LogLinesWith(u"stamping Scan.pdf with text COPY"), 1U);
  EXPECT_EQ(LogLinesWith(String(kClient)), 1U);
  EXPECT_EQ(LogLinesWith(u"stamping"), 1U);
}

TEST_F(PdfStamping, RequestTextReplacesStampText) {
  // A size of 40 keeps the whole word on the page, so the full text can be found; at the default
  // size the word runs off the page.
  State().StampOptions.Text = u"KOPIE";
  State().StampOptions.Size = 40;
  const struct {
    std::u16string_view text;
    const char* expected;
  } cases[] = {{u"", "KOPIE"}, {u"VERTRAULICH", "VERTRAULICH"}};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // Each case gets its own file (t0.pdf, t1.pdf), so the second stamp never lands on the first.
    const std::string file = TempFile("t" + std::to_string(i++) + ".pdf");
    pdf::MakePdf(file, 1);
    TzoDocumentBlobs blobs{Blob(file, u".PDF")};
    EXPECT_EQ(StampPdfBlobs(State(), kClient, c.text, blobs), std::nullopt);
    EXPECT_NE(pdf::PageText(file, 1).find(c.expected), std::string::npos);
    EXPECT_EQ(LogLinesWith(u" with text " + Utf8ToString(c.expected)), 1U);
  }
}

TEST_F(PdfStamping, ComponentEnginePlacesOneNamedStampPerPageAndReplacesIt) {
  // This engine writes one text object per page, named ZOSTAMP followed by the page number.
  State().StampOptions.Engine = zoSE_Amyuni;
  const std::string file = TempFile("three.pdf");
  pdf::MakePdf(file, 3);
  TzoDocumentBlobs blobs{Blob(file, u".PDF")};
  ASSERT_EQ(StampPdfBlobs(State(), kClient, u"FIRST", blobs), std::nullopt);
  EXPECT_EQ(Stamps(file, "TextFont"),
            (std::vector<std::vector<std::string>>{
                {"7:ZOSTAMP1:Arial,170,100,0,0"}, {"7:ZOSTAMP2:Arial,170,100,0,0"}, {"7:ZOSTAMP3:Arial,170,100,0,0"}}));
  for (const char* attribute : {"TextAngle", "Left", "Top", "TextColor", "TextRenderingMode"}) {
    SCOPED_TRACE(attribute);
    // Index [1][0] is the only object on page 2; every attribute is read from that same stamp.
    const std::string value = Stamps(file, attribute)[1][0];
    const std::string expected = std::string(attribute) == "TextAngle"           ? "450"
                                 : std::string(attribute) == "Left"              ? "3000"
                                 : std::string(attribute) == "Top"               ? "9000"
                                 : std::string(attribute) == "TextColor"         ? "AAAAAA"
                                                                                 : "1";
    EXPECT_EQ(value, "7:ZOSTAMP2:" + expected);
  }

  State().StampOptions.Size = 40;  // small enough to stay on the page whole
  // A second run on the same file must replace each page's named stamp rather than add a second
  // one.
  ASSERT_EQ(StampPdfBlobs(State(), kClient, u"SECOND", blobs), std::nullopt);
  EXPECT_EQ(Stamps(file), (std::vector<std::vector<std::string>>{
                              {"7:ZOSTAMP1:SECOND"}, {"7:ZOSTAMP2:SECOND"}, {"7:ZOSTAMP3:SECOND"}}));
  EXPECT_TRUE(pdf::QpdfCheck(file));
  for (int n = 1; n <= 3; ++n) {
    const std::string text = pdf::PageText(file, n);
    EXPECT_NE(text.find("SECOND"), std::string::npos) << text;
    EXPECT_EQ(text.find("FIRST"), std::string::npos) << text;
    // The page's own text "Page<n>" survives the replacement.
    EXPECT_NE(text.find("Page" + std::to_string(n)), std::string::npos) << text;
  }
}

TEST_F(PdfStamping, UnsupportedEngineFailsOnlyWhenAPdfBlobIsThere) {
  // With an engine the daemon does not support, a run with no PDF blob still succeeds and logs
  // nothing, so the engine is only checked once a PDF blob is found.
  State().StampOptions.Engine = zoSE_AdultPDF;
  const std::string file = TempFile("a.pdf");
  pdf::MakePdf(file, 1);
  const std::string before = zo::test::ReadFileBytes(file);
  TzoDocumentBlobs none{Blob(file, u".TIF")};
  EXPECT_EQ(StampPdfBlobs(State(), kClient, u"X", none), std::nullopt);
  EXPECT_EQ(LogLinesWith(u"pdf stamping"), 0U);

  TzoDocumentBlobs blobs{Blob(file, u".PDF")};
  EXPECT_NE(StampPdfBlobs(State(), kClient, u"X", blobs), std::nullopt);
  EXPECT_EQ(LogLinesWith(u"error during pdf stamping (Unsupported Engine!)"), 1U);
  // The refused run leaves the file byte-identical.
  EXPECT_EQ(zo::test::ReadFileBytes(file), before);
}

TEST_F(PdfStamping, AFailingBlobStopsTheRunAndKeepsTheEarlierStamps) {
  State().StampOptions.Engine = zoSE_Amyuni;
  const std::string first = TempFile("first.pdf");
  const std::string broken = TempFile("broken.pdf");
  const std::string last = TempFile("last.pdf");
  pdf::MakePdf(first, 1);
  pdf::MakePdf(last, 1);
  // A PDF cut off inside its first object, which the component reports as "invalid pdf file".
  zo::test::WriteFileBytes(broken, "%PDF-1.4\n1 0 obj << /Kids [");
  const std::string lastBefore = zo::test::ReadFileBytes(last);
  TzoDocumentBlobs blobs{Blob(first, u".PDF"), Blob(broken, u".PDF"), Blob(last, u".PDF")};
  // The cause the log line names goes to the request's answer.
  EXPECT_EQ(StampPdfBlobs(State(), kClient, u"X", blobs), std::optional<String>(u"invalid pdf file"));
  EXPECT_EQ(LogLinesWith(u"error during pdf stamping (invalid pdf file)"), 1U);
  // Blobs are handled in order: the first keeps its stamp, and after the failure the run stops, so
  // the last file stays unstamped.
  EXPECT_EQ(Stamps(first), (std::vector<std::vector<std::string>>{{"7:ZOSTAMP1:X"}}));
  EXPECT_EQ(zo::test::ReadFileBytes(broken), "%PDF-1.4\n1 0 obj << /Kids [");
  EXPECT_EQ(zo::test::ReadFileBytes(last), lastBefore);
}

TEST_F(PdfStamping, AHelperThatCrashesFailsTheStampingAndIsLoggedWithTheClient) {
  // Both engines must report a helper killed by SIGSEGV on the file from HostilePdf as a failure
  // naming the client, while the earlier blob stays stamped.
  for (const TStampEngine engine : {zoSE_GdPicture, zoSE_Amyuni}) {
    SCOPED_TRACE(engine);
    State().StampOptions.Engine = engine;
    const std::string first = TempFile("first.pdf");
    const std::string hostile = test::HostilePdf("aes256-without-oe", TempFile("hostile.pdf"));
    const std::string last = TempFile("last.pdf");
    pdf::MakePdf(first, 1);
    pdf::MakePdf(last, 1);
    const std::string hostileBefore = zo::test::ReadFileBytes(hostile);
    const std::string lastBefore = zo::test::ReadFileBytes(last);
    TzoDocumentBlobs blobs{Blob(first, u".PDF"), Blob(hostile, u".PDF"), Blob(last, u".PDF")};
    EXPECT_NE(StampPdfBlobs(State(), kClient, u"X", blobs), std::nullopt);
    const auto lines = Tools().IntLog();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const String& line) {
                return line.find(kClient) != String::npos &&
                       line.find(u"error during pdf stamping (stamp helper ended by signal (SIGSEGV))") != String::npos;
              }),
              1);
    EXPECT_NE(pdf::PageText(first, 1).find("X"), std::string::npos);
    EXPECT_EQ(zo::test::ReadFileBytes(hostile), hostileBefore);
    EXPECT_EQ(zo::test::ReadFileBytes(last), lastBefore);
    // Clearing the log between engines keeps each engine's count at exactly one.
    Tools().ClearIntLog();
  }
  // Nothing of the jobs stays in the temp folder.
  EXPECT_EQ(zo::test::FileNamesIn(StringToUtf8(State().TempPath)),
            (std::vector<std::string>{"first.pdf", "hostile.pdf", "last.pdf"}));
}

TEST_F(PdfStamping, RemovePdfStampsDeletesWhatADefinitionMatches) {
  State().StampOptions.Engine = zoSE_Amyuni;
  // Each definition below holds a text part, an upper-cased font name and an inclusive size range
  // that the size of 20 must fall inside.
  State().StampOptions.Size = 20;  // the component is given "Arial,20,100,0,0"
  const struct {
    TStampRemoveDef def;
    bool removed;
    const char* note;
  } cases[] = {
      {{u"OP", u"ARIAL", 15, 99}, true, "text part, font and size match"},
      {{u"OP", u"ARIAL", 20, 20}, true, "bounds are inclusive"},
      {{u"OP", u"ARIAL", 21, 99}, false, "size below the range"},
      {{u"OP", u"Arial", 15, 99}, false, "definitions hold the font upper-cased"},
      {{u"OP", u"HELVETICA", 15, 99}, false, "other font"},
      {{u"", u"ARIAL", 15, 99}, false, "an empty text part matches nothing"},
      {{u"op", u"ARIAL", 15, 99}, false, "the text part is compared exactly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string file = TempFile("remove.pdf");
    pdf::MakePdf(file, 2);
    TzoDocumentBlobs blobs{Blob(file, u".PDF")};
    ASSERT_EQ(StampPdfBlobs(State(), kClient, u"COPY", blobs), std::nullopt);
    const std::string stamped = zo::test::ReadFileBytes(file);
    // The "NOTHING" definition never matches "COPY", so removal in the true cases rests on the
    // case's own definition alone.
    State().StampRemoveDefs = {{u"NOTHING", u"ARIAL", 1, 999}, c.def};
    // The entry list names the file bare or with the temp folder; other lines are passed over.
    const std::vector<String> entries{u"IDX(Title)=x.pdf", u"OBJ(TXT)=notes.txt",
                                      u"OBJ(PDF)=" + State().TempPath + u"remove.pdf", u"obj(pdf)=remove.pdf"};
    // The call answers true whether or not any stamp matched.
    EXPECT_TRUE(RemovePdfStamps(State(), kClient, entries));
    if (c.removed) {
      // A match removes the stamp object from both pages while keeping each page's own content.
      EXPECT_EQ(Stamps(file), (std::vector<std::vector<std::string>>{{}, {}}));
      EXPECT_EQ(pdf::PageText(file, 1).find("COPY"), std::string::npos);
      EXPECT_NE(pdf::PageText(file, 2).find("Page2"), std::string::npos);
      EXPECT_TRUE(pdf::QpdfCheck(file));
    } else {
      // When no definition matches, the file is not rewritten at all.
      EXPECT_EQ(zo::test::ReadFileBytes(file), stamped);  // not saved
    }
  }
}

TEST_F(PdfStamping, RemovePdfStampsRefusesFilesOutsideTheTempFolder) {
  // Dir().Folder() lies outside State().TempPath, so every case below points at a real file the
  // daemon must not touch.
  const std::string outside = Dir().Folder() + "outside.pdf";
  pdf::MakePdf(outside, 1);
  const struct {
    std::u16string value;
  } cases[] = {{u"../outside.pdf"}, {Utf8ToString(outside)}, {u"sub/../../outside.pdf"}, {u"x\u0001.pdf"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.value));
    EXPECT_FALSE(RemovePdfStamps(State(), kClient, {u"OBJ(PDF)=" + c.value}));
    // Each refusal is logged with the offending value.
    EXPECT_EQ(LogLinesWith(u"error removing pdf stamp (invalid blob file name (" + c.value + u"))"), 1U);
  }
}

}  // namespace
}  // namespace zo::daemon
