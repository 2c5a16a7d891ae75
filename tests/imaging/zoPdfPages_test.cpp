/*
 * Tests for TzoImaging's PDF page functions: IsImagePDF, DeleteEmptyPDFPages, MergePDFs,
 * CreateJBIG2 and AddPDFBackground, and how each of them and GetPageCount treat damaged files.
 * Most inputs are written from raw content-stream strings by WritePdfWithContents, and others come
 * from real producers through qpdf and Ghostscript. Results are checked with qpdf --check, page
 * counts, page texts and rotations, rendered pages and the Producer field. After each failure the
 * tests compare the source bytes and the folder listing, showing that nothing was changed or left
 * behind.
 */
#include "imaging/zoPdfPages.h"

#include <filesystem>
#include <sstream>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::Sources;
using test::ThrownBy;
using test::U;

// Page contents: a scan image covering 600 x 767 of 612 x 792 points (95 %), one covering half the
// page, one drawn through a form scaled to the whole page, and text.
const std::string kScan = "q 600 0 0 767 0 0 cm /Im1 Do Q";
// 612 x 396 points is exactly half of the 612 x 792 page. IsImagePDF accepts kScan's 95 % image
// but not this one.
const std::string kHalfImage = "q 612 0 0 396 0 0 cm /Im1 Do Q";
// Fm1 is drawn over the whole page, so IsImagePDF must look inside the form to find the image.
const std::string kFormScan = "q 612 0 0 792 0 0 cm /Fm1 Do Q";
// shown goes between the parentheses unescaped, so it must not contain parentheses or backslashes.
std::string Text(const std::string& shown) { return "BT /F1 12 Tf 50 700 Td (" + shown + ") Tj ET"; }

// Each case writes its pages and compares IsImagePDF, with or without the text check, to the
// expected answer. Ten characters do not count as text, but twenty letters do. Twenty of the marks
// the cases call unreadable count as text only when the check is off. The fourth page is never
// looked at, and a file with no pages counts as an image PDF.
TEST(TzoImaging, IsImagePdfLooksAtTheFirstThreePages) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> pages;
    bool check;
    bool expected;
    const char* note;
  };
  // Both strings have twenty characters, the count at which the cases start treating shown text as
  // text.
  const std::string letters = "ABCDEFGHIJKLMNOPQRST";
  const std::string marks = "..................!!";
  const Case cases[] = {
      {{kScan, kScan}, false, true, "two scans without text"},
      {{kFormScan}, false, true, "the image drawn through a form counts"},
      {{kScan + " " + Text("0123456789")}, false, true, "10 characters are no text"},
      {{kScan + " " + Text(letters), kScan}, false, false, "20 letters on a scan"},
      {{kScan + " " + Text(letters), kScan}, true, false, "20 readable letters, checked"},
      {{kScan + " " + Text(marks), kScan}, true, true, "20 unreadable characters, checked"},
      {{kScan + " " + Text(marks)}, false, false, "20 unreadable characters, not checked"},
      {{kHalfImage}, false, false, "an image over half the page is no scan"},
      {{Text(marks)}, true, true, "unreadable text on a page without image, checked"},
      {{kScan, kScan, kScan, Text(letters)}, false, true, "a typed fourth page is not examined"},
      {{}, false, true, "no pages"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Every case rewrites the same path, so each call sees only that case's pages.
    const std::string pdf = dir.Folder() + "scan.pdf";
    test::WritePdfWithContents(pdf, c.pages);
    EXPECT_EQ(TzoImaging::IsImagePDF(U(pdf), c.check), c.expected);
  }
  // A missing file answers false rather than throwing, while a file that only has a PDF header
  // throws.
  EXPECT_FALSE(TzoImaging::IsImagePDF(U(dir.Folder() + "missing.pdf"), true));
  const std::string bad = dir.Folder() + "bad.pdf";
  test::WriteFileBytes(bad, "%PDF-1.4 broken");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::IsImagePDF(U(bad), false); }), "pdf invalid content exception");
}

TEST(TzoImaging, IsImagePdfReadsTextOfEmbeddedFonts) {
  // A scan made here with an invisible text layer stamped on: the stamp's font is an embedded subset
  // whose codes only its ToUnicode map explains.
  test::TempDir dir;
  const std::string png = dir.Folder() + "scan.png";
  test::WritePng(png, 100, 100, 72);
  const std::string pdf = dir.Folder() + "scan.pdf";
  // CreatePDF turns the PNG into an image PDF that has no text, so the text check passes before
  // the stamp.
  ASSERT_TRUE(TzoImaging::CreatePDF(U(png), U(pdf), TzoFileMetaData{}, false, false, 75, 1));
  EXPECT_TRUE(TzoImaging::IsImagePDF(U(pdf), true));
  ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"Readable words here", 100, 720, 0, u"DejaVu Sans", 6, 0, 0, 0, 255));
  // After Stamp writes its words, the text check reads them through the embedded font, and the
  // file no longer counts as image only.
  EXPECT_FALSE(TzoImaging::IsImagePDF(U(pdf), true));
}

// The empty content and "q Q" are blank pages and are removed. The filled rectangle with text and
// the half-page image are kept, so five pages become three: first, last and the image page.
TEST(TzoImaging, DeleteEmptyPdfPagesKeepsTheOthersInOrder) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Doc.pdf";
  test::WritePdfWithContents(pdf, {Text("first"), "", "q Q", "0 0 100 100 re f " + Text("last"), kHalfImage});
  ASSERT_TRUE(TzoImaging::DeleteEmptyPDFPages(U(pdf)));
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
  ASSERT_EQ(test::PdfPageCount(pdf), 3);
  EXPECT_NE(test::PdfPageText(pdf, 1).find("first"), std::string::npos);
  EXPECT_NE(test::PdfPageText(pdf, 2).find("last"), std::string::npos);
  // The rewritten file gets the imaging SDK's Producer value.
  EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"Doc.pdf"}) << "the replacement was renamed over it";

  // A shape alone keeps a page; nothing to delete leaves the file as it was.
  const std::string full = dir.Folder() + "full.pdf";
  test::WritePdfWithContents(full, {"0 0 m 100 100 l S", Text("x")});
  const std::string before = test::ReadFileBytes(full);
  ASSERT_TRUE(TzoImaging::DeleteEmptyPDFPages(U(full)));
  // No blank page means no rewrite: the bytes are identical, Producer included.
  EXPECT_EQ(test::ReadFileBytes(full), before);

  // A page without contents is blank; one whose content cannot be read is kept.
  const std::string odd = dir.Folder() + "odd.pdf";
  test::WritePdfWithContents(odd, {Text("kept"), "BT /F1 12 Tf <<1 2>> Tj ET", "BT (x) Tj ET"});
  std::string bytes = test::ReadFileBytes(odd);
  const size_t contents = bytes.find("/Contents 11 0 R");
  ASSERT_NE(contents, std::string::npos);
  // The reference is overwritten with 16 spaces, its exact length, so later byte offsets and the
  // cross-reference table stay valid. The page is left without contents.
  bytes.replace(contents, 16, "                ");
  test::WriteFileBytes(odd, bytes);
  ASSERT_TRUE(TzoImaging::DeleteEmptyPDFPages(U(odd)));
  EXPECT_EQ(test::PdfPageCount(odd), 2);

  // Only blank pages: the file goes.
  const std::string blank = dir.Folder() + "blank.pdf";
  // This content only saves state, shifts the coordinate system and restores, and draws nothing,
  // so both pages are blank.
  test::WritePdfWithContents(blank, {"", "q 1 0 0 1 5 5 cm Q"});
  ASSERT_TRUE(TzoImaging::DeleteEmptyPDFPages(U(blank)));
  // When every page is blank the file is deleted and the call still returns true. A second call on
  // the now missing file returns false.
  EXPECT_FALSE(fs::exists(blank));
  EXPECT_FALSE(TzoImaging::DeleteEmptyPDFPages(U(blank)));
}

// The replacement is first saved under a free name beside the source, Doc-2.pdf. A 200-byte file
// size limit makes that save fail. The error names that file, the source keeps its bytes, and no
// partial Doc-2.pdf remains.
TEST(TzoImaging, DeleteEmptyPdfPagesSaveFailureKeepsTheSource) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Doc.pdf";
  test::WritePdfWithContents(pdf, {Text("first"), ""});
  const std::string before = test::ReadFileBytes(pdf);
  {
    // The limit holds only inside this block, so the reads after it are not restricted.
    test::FileSizeLimit limit(200);
    EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::DeleteEmptyPDFPages(U(pdf)); }),
              "save pdf to " + dir.Folder() + "Doc-2.pdf exception!");
  }
  EXPECT_EQ(test::ReadFileBytes(pdf), before);
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"Doc.pdf"});
}

TEST(TzoImaging, MergePdfsKeepsTheListOrder) {
  test::TempDir dir;
  const std::string a = dir.Folder() + "a.pdf";
  const std::string b = dir.Folder() + "b.pdf";
  const std::string c = dir.Folder() + "c.pdf";
  test::WritePdfWithContents(a, {Text("alpha")});
  test::WritePdfWithContents(b, {Text("bravo1"), Text("bravo2")});
  test::WritePdf(c, 1);  // "Page 1"
  const std::string merged = dir.Folder() + "merged.pdf";
  // Pages follow the list order rather than the file names: c, a, b gives Page 1, alpha, bravo1,
  // bravo2.
  ASSERT_TRUE(TzoImaging::MergePDFs(Sources({c, a, b}), U(merged)));
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", merged}).exitCode, 0);
  ASSERT_EQ(test::PdfPageCount(merged), 4);
  const char* expected[] = {"Page 1", "alpha", "bravo1", "bravo2"};
  for (int page = 1; page <= 4; ++page) {
    EXPECT_NE(test::PdfPageText(merged, page).find(expected[page - 1]), std::string::npos) << page;
  }
  EXPECT_EQ(test::PdfInfoField(merged, "Producer"), "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)");

  // One file is copied as it is, never over an existing target.
  const std::string copy = dir.Folder() + "copy.pdf";
  // A single source is copied byte for byte. A second copy onto the existing copy.pdf returns
  // false and leaves it as it was, and an empty list returns false.
  ASSERT_TRUE(TzoImaging::MergePDFs(Sources({b}), U(copy)));
  EXPECT_EQ(test::ReadFileBytes(copy), test::ReadFileBytes(b));
  EXPECT_FALSE(TzoImaging::MergePDFs(Sources({a}), U(copy)));
  EXPECT_EQ(test::ReadFileBytes(copy), test::ReadFileBytes(b));
  EXPECT_FALSE(TzoImaging::MergePDFs(TStringList{}, U(copy)));

  const std::string bad = dir.Folder() + "bad.pdf";
  test::WriteFileBytes(bad, "not a pdf");
  const std::string none = dir.Folder() + "none.pdf";
  // One bad source makes the whole merge throw, and no target file is left.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::MergePDFs(Sources({a, bad}), U(none)); }),
            "pdf invalid content exception");
  EXPECT_FALSE(fs::exists(none));
}

// The concatenation of the lists.
template <typename T>
std::vector<T> Joined(const std::vector<std::vector<T>>& lists) {
  std::vector<T> all;
  for (const auto& list : lists) all.insert(all.end(), list.begin(), list.end());
  return all;
}

// Merges real-world PDFs: two manuals, then a rotated qpdf extract around a Ghostscript rewrite.
// qpdf must find the merge clean, its page texts and rotations must equal the sources' lists
// joined in order, and the first and last page of each source must render the same.
TEST(TzoImaging, MergePdfsOfRealProducersKeepsEveryPageTextAndRotation) {
  test::TempDir dir;
  const std::string rotated = dir.Folder() + "rotated.pdf";
  test::QpdfExtract(test::kPdfTexManual, "1-4", rotated, 90);
  const std::string rewritten = dir.Folder() + "rewritten.pdf";
  test::GhostscriptRewrite(test::MimeInfoManual(), rewritten);
  const struct {
    std::vector<std::string> sources;
    const char* note;
  } cases[] = {
      {{test::kPdfTexManual, test::MimeInfoManual()}, "two pdfTeX manuals (object streams)"},
      {{rotated, rewritten, rotated}, "qpdf object streams with /Rotate, Ghostscript pdfwrite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string merged = dir.Folder() + "merged.pdf";
    // The target is removed first, so no case starts with the previous case's merged file in
    // place.
    fs::remove(merged);
    ASSERT_TRUE(TzoImaging::MergePDFs(Sources(c.sources), U(merged)));
    EXPECT_TRUE(test::QpdfClean(merged));
    std::vector<std::vector<std::string>> texts;
    std::vector<std::vector<int>> rotations;
    for (const std::string& source : c.sources) {
      texts.push_back(test::PageTexts(source));
      rotations.push_back(test::PageRotations(source));
    }
    const std::vector<std::string> expected = Joined(texts);
    ASSERT_EQ(test::PageTexts(merged), expected);
    EXPECT_EQ(test::PageRotations(merged), Joined(rotations));
    // The first and the last page of each source look as they did.
    for (size_t i = 0, first = 1; i < c.sources.size(); first += texts[i].size(), ++i) {
      // The source's first and last pages. For a one-page source both are page 1 and it is checked
      // twice.
      for (const size_t page : {size_t{1}, texts[i].size()}) {
        const std::string shown = test::RenderedPage(merged, static_cast<int>(first + page - 1), dir.Folder() + "m");
        // An empty rendering would let two failed renders compare equal.
        EXPECT_FALSE(shown.empty());
        EXPECT_EQ(shown, test::RenderedPage(c.sources[i], static_cast<int>(page), dir.Folder() + "s")) << page;
      }
    }
  }
}

// Sources are checked by type first: the .pdf path fails on its name even though it does not
// exist. Bytes that are no image throw the format error. Neither case leaves a target, and an
// empty list returns false.
TEST(TzoImaging, CreateJbig2RefusesWhatItCannotRead) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "a.png";
  test::WritePng(png, 10, 10);
  const std::string target = dir.Folder() + "out/all.jb2";
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::CreateJBIG2(Sources({png, dir.Folder() + "x.pdf"}), U(target)); }),
            "invalid file type (" + dir.Folder() + "x.pdf)");
  const std::string junk = dir.Folder() + "junk.png";
  test::WriteFileBytes(junk, "not an image");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::CreateJBIG2(Sources({png, junk}), U(target)); }), "unknown image format");
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(TzoImaging::CreateJBIG2(TStringList{}, U(target)));
}

TEST(TzoImaging, AddPdfBackgroundLaysTheFormUnderEveryPage) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "Letter.PDF";
  test::WritePdf(pdf, 2);
  const std::string form = dir.Folder() + "form.png";
  test::WritePng(form, 60, 80, 72, 0, 40);  // the top half's left half black: a quarter of the page

  // With the third argument empty, the background is read from the file named by the second.
  ASSERT_TRUE(TzoImaging::AddPDFBackground(U(pdf), U(form), ""));
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
  ASSERT_EQ(test::PdfPageCount(pdf), 2);
  for (int page = 1; page <= 2; ++page) {
    EXPECT_NE(test::PdfPageText(pdf, page).find("Page " + std::to_string(page)), std::string::npos) << page;
  }
  // Each page is rendered to an r-N.pgm file for the dark-share check, and those files are the
  // only new ones besides the input.
  EXPECT_EQ(test::DarkShareOfPages(pdf, dir.Folder() + "r"), "0.3\n0.3\n");
  EXPECT_EQ(test::PdfInfoField(pdf, "Page size"), "612 x 792 pts (letter)");
  EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"Letter.PDF", "form.png", "r-1.pgm", "r-2.pgm"}));

  // The image's bytes take the file's place.
  const std::string second = dir.Folder() + "second.pdf";
  test::WritePdf(second, 1);
  // ignored.png does not exist, so success shows that the given bytes are used and the path is not
  // read.
  ASSERT_TRUE(TzoImaging::AddPDFBackground(U(second), u"ignored.png", test::ReadFileBytes(form)));
  EXPECT_EQ(test::DarkShareOfPages(second, dir.Folder() + "s"), "0.3\n");
}

// The grey level (0..255) of the top left pixel of every page, rendered by pdftoppm at 4 dpi.
std::vector<int> CornerGreys(const std::string& pdf, const std::string& scratchPrefix) {
  // A failed render gives an empty list, which the caller's size check then rejects.
  if (test::RunProgram({"pdftoppm", "-q", "-r", "4", "-gray", pdf, scratchPrefix}).exitCode != 0) return {};
  // The script sorts the glob so the pages come in name order. bytes.split can swallow leading
  // pixel bytes that look like whitespace, so the top left pixel is found by counting w*h bytes
  // back from the end of the data.
  static const char* kScript = R"PY(
import glob, sys
for name in sorted(glob.glob(sys.argv[1] + "*.pgm")):
    b = open(name, "rb").read()
    parts = b.split(maxsplit=4)
    w, h = int(parts[1]), int(parts[2])
    print(parts[4][-w * h])
)PY";
  std::istringstream in(test::RunProgram({"python3", "-c", kScript, scratchPrefix}).out);
  std::vector<int> greys;
  // Reads integers until the output ends or something that is not a number appears.
  for (int grey = 0; in >> grey;) greys.push_back(grey);
  return greys;
}

TEST(TzoImaging, AddPdfBackgroundOfRealProducersKeepsTheTextUnderEveryPage) {
  test::TempDir dir;
  const std::string tint = dir.Folder() + "tint.png";
  // An 85 x 110 image of grey 200, the value the corners must show afterwards.
  test::Tool({"convert", "-size", "85x110", "xc:rgb(200,200,200)", tint});
  const std::string manual = dir.Folder() + "manual.pdf";
  fs::copy_file(test::kPdfTexManual, manual);
  const std::string rotated = dir.Folder() + "rotated.pdf";
  test::QpdfExtract(test::MimeInfoManual(), "1-5", rotated, 270);
  for (const std::string& pdf : {manual, rotated}) {
    SCOPED_TRACE(pdf);
    const std::vector<std::string> texts = test::PageTexts(pdf);
    const std::vector<int> rotations = test::PageRotations(pdf);
    // The size before the background bounds the result at three times that size.
    const size_t size = fs::file_size(pdf);

    ASSERT_TRUE(TzoImaging::AddPDFBackground(U(pdf), U(tint), ""));
    EXPECT_TRUE(test::QpdfClean(pdf));
    EXPECT_EQ(test::PageTexts(pdf), texts);
    EXPECT_EQ(test::PageRotations(pdf), rotations);
    EXPECT_LE(fs::file_size(pdf), 3 * size);
    // The margins show the background (grey 200, not white) on every page.
    const std::vector<int> corners = CornerGreys(pdf, dir.Folder() + "c");
    ASSERT_EQ(corners.size(), texts.size());
    for (const int grey : corners) EXPECT_NEAR(grey, 200, 4);
    // The renderings of this PDF are deleted so that the next PDF's glob on the same prefix counts
    // only its own pages, and the folder listing at the end stays clean.
    for (const auto& entry : fs::directory_iterator(dir.Path())) {
      if (entry.path().extension() == ".pgm") fs::remove(entry.path());
    }
  }
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"manual.pdf", "rotated.pdf", "tint.png"}));
}

// Each kind of failure must leave the source alone: a missing source returns false, while a wrong
// source type, image bytes that are no image, a missing image file, a damaged PDF and a failed
// save each throw their own message.
TEST(TzoImaging, AddPdfBackgroundFailuresKeepTheSource) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "a.pdf";
  test::WritePdf(pdf, 1);
  const std::string before = test::ReadFileBytes(pdf);
  EXPECT_FALSE(TzoImaging::AddPDFBackground(U(dir.Folder() + "gone.pdf"), u"", "x"));
  const std::string png = dir.Folder() + "a.png";
  test::WritePng(png, 10, 10);
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::AddPDFBackground(U(png), U(png), ""); }),
            "invalid source file type (" + png + ")");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::AddPDFBackground(U(pdf), u"", "no image"); }),
            "unknown image format");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::AddPDFBackground(U(pdf), U(dir.Folder() + "none.png"), ""); }),
            "file not found exception");
  const std::string bad = dir.Folder() + "bad.pdf";
  test::WriteFileBytes(bad, "damaged");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::AddPDFBackground(U(bad), U(png), ""); }), "pdf invalid content exception");
  EXPECT_EQ(test::ReadFileBytes(pdf), before);
  EXPECT_EQ(test::ReadFileBytes(bad), "damaged");
  {
    // The limit allows only the source size plus 100 bytes, so writing the file with the
    // background fails part way.
    test::FileSizeLimit limit(before.size() + 100);
    EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::AddPDFBackground(U(pdf), U(png), ""); }),
              "add background to pdf file " + pdf + " exception!");
  }
  EXPECT_EQ(test::ReadFileBytes(pdf), before);
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"a.pdf", "a.png", "bad.pdf"}));
}

// Four damaged versions of one PDF are each passed to five calls. A call may throw or answer, but
// if it throws, the file must still hold its damaged bytes.
TEST(TzoImaging, DamagedPdfsRaiseOrAnswerAndKeepTheirBytes) {
  test::TempDir dir;
  const std::string good = dir.Folder() + "good.pdf";
  test::WritePdfWithContents(good, {kScan + " " + Text("words"), ""});
  const std::string bytes = test::ReadFileBytes(good);
  const std::string png = dir.Folder() + "form.png";
  test::WritePng(png, 10, 10);
  struct Case {
    std::string content;
    const char* note;
  };
  std::string badXref = bytes;
  // Both replacements keep the text's length, so only the targeted structure is damaged and no
  // offset shifts.
  badXref.replace(badXref.find("xref"), 4, "xxxx");
  std::string badContent = bytes;
  badContent.replace(badContent.find("BT /F1"), 6, "BT [<<");
  const Case cases[] = {
      {bytes.substr(0, bytes.size() / 2), "cut in half"},
      {badXref, "no cross-reference table"},
      {badContent, "unbalanced content"},
      {"%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 1 0 R >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF", "pages are the catalog"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string pdf = dir.Folder() + "damaged.pdf";
    const std::vector<std::function<void()>> calls = {
        [&] { (void)TzoImaging::GetPageCount(U(pdf)); },
        [&] { (void)TzoImaging::IsImagePDF(U(pdf), true); },
        [&] { (void)TzoImaging::DeleteEmptyPDFPages(U(pdf)); },
        [&] { (void)TzoImaging::AddPDFBackground(U(pdf), U(png), ""); },
        [&] { (void)TzoImaging::MergePDFs(Sources({pdf, good}), U(dir.Folder() + "merged.pdf")); },
    };
    for (size_t i = 0; i < calls.size(); ++i) {
      SCOPED_TRACE(i);
      // The damaged bytes are rewritten before every call, because an earlier call may have
      // rewritten or deleted the file.
      test::WriteFileBytes(pdf, c.content);
      // The merge target is removed each time, so each merge call starts without an existing
      // merged.pdf.
      fs::remove(dir.Folder() + "merged.pdf");
      // "(nothing thrown)" is ThrownBy's answer when the call returned normally, and such an
      // answer needs no byte check.
      if (ThrownBy(calls[i]) != "(nothing thrown)") {
        EXPECT_EQ(test::ReadFileBytes(pdf), c.content) << "a failure leaves the file as it was";
      }
    }
  }
}

}  // namespace
}  // namespace zo
