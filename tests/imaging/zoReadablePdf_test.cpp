/*
 * Tests that TzoImaging::CreateReadablePDF turns scanned PNG pages and their recognised words into
 * a PDF. The words in that PDF can be extracted as text but are not painted, and the PDF can carry
 * bookmarks and document info. A Scans fixture writes two PNGs into a temp folder and builds one
 * TzoTextObjectsPage per file. Each test calls CreateReadablePDF and inspects the output only with
 * external tools (qpdf, pdftotext, pdftoppm, pdfinfo, python3). The last test checks the
 * exceptions raised for a non-image input and for fewer recognition pages than files.
 */
#include "imaging/zoReadablePdf.h"

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::U;

// Every word gets the same font size of 10, so the glyph heights behind the yMin checks in the
// first test are the same for all words.
TzoTextObjectW Word(const char16_t* text, int32_t left, int32_t bottom) {
  TzoTextObjectW word;
  word.Text = text;
  word.Left = left;
  word.Bottom = bottom;
  word.FontSize = 10;
  return word;
}

// Two 200 x 100 pixel pages at 100 DPI (144 x 72 points) with their words.
struct Scans {
  test::TempDir dir;
  TStringList files;
  TzoTextObjectsPages pages;
  Scans() {
    for (const char* name : {"p1.png", "p2.png"}) {
      // Both files get identical content; the later count of exactly 100 dark pixels on the
      // rendered page rests on the square drawn here.
      test::WritePng(dir.Folder() + name, 200, 100, "255,255,255", "0,0,0", 10, 10, 20, 20, 100);
      files.Add(U(dir.Folder() + name));
    }
    // Pages pair with files by index, so both lists must have the same length and order; a shorter
    // list raises "missing recognition results".
    pages.resize(2);
    for (TzoTextObjectsPage& page : pages) {
      page.Width = 200;
      page.Height = 100;
    }
    pages[0].Zones = {Word(u"Hello", 0, 100), Word(u"World", 100, 50)};
    pages[1].Zones = {Word(u"Second", 20, 80)};
  }
};

// The bookmarks as qpdf reads them: one line per bookmark, "depth title -> page".
std::string Outline(const std::string& pdf) {
  // The script asks qpdf for the outlines as JSON and walks them depth first. It prints the depth,
  // the repr of the title and the 1-based destination page, so a bookmark without a destination
  // prints None.
  static const char* kScript = R"PY(
import json, subprocess, sys
j = json.loads(subprocess.run(["qpdf", "--json", "--json-key=outlines", sys.argv[1]], capture_output=True, check=True).stdout)
def walk(items, depth):
    for o in items:
        print(depth, repr(o["title"]), "->", o.get("destpageposfrom1"))
        walk(o.get("kids", []), depth + 1)
walk(j["outlines"], 0)
)PY";
  return test::RunProgram({"python3", "-c", kScript, pdf}).out;
}

TEST(TzoImaging, CreateReadablePDFLaysInvisibleWordsOverTheScans) {
  Scans scans;
  const std::string pdf = scans.dir.Folder() + "out/readable.pdf";
  // Passing u"Scan" here yields the parent bookmarks "Scan 1" and "Scan 2" seen in the outline,
  // each with a child titled from the page's words. "Title" and "Scanner" are checked later
  // through pdfinfo.
  ASSERT_TRUE(TzoImaging::CreateReadablePDF(scans.files, U(pdf), scans.pages, u"Title", u"Author", u"", u"",
                                            u"Scanner", false, 5, u"Scan", false, 80, -1));
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
  // pdftotext writes each word followed by a blank line and ends the page with a form feed, so
  // this pins both the words and their zone order.
  EXPECT_EQ(test::PdfPageText(pdf, 1), "Hello\n\nWorld\n\n\f");
  EXPECT_EQ(test::PdfPageText(pdf, 2), "Second\n\n\f");
  // A word at Left 0 and Bottom = Height stands on the page's origin (bottom left); one at the middle
  // of the image stands at the middle of the page.
  const std::string box = test::RunProgram({"pdftotext", "-bbox", "-f", "1", "-l", "1", pdf, "-"}).out;
  // 200 x 100 pixels at 100 DPI is 2 x 1 inches, which is 144 x 72 points.
  EXPECT_NE(box.find("page width=\"144.000000\" height=\"72.000000\""), std::string::npos) << box;
  // pdftotext measures y from the top. Hello's baseline sits at the bottom (72 pt) and yields yMin
  // about 62.9. World has Left 100 px = 72 pt and Bottom 50 px = 36 pt from the top, so its yMin
  // is about 36 - 9.1 = 26.9.
  EXPECT_NE(box.find("xMin=\"0.000000\" yMin=\"62.9"), std::string::npos) << box;
  EXPECT_NE(box.find("xMin=\"72.000000\" yMin=\"26.9"), std::string::npos) << box;
  // With 5 here the child holds only " Hello", while the next test's 100 yields " Hello World", so
  // that argument bounds how much page text goes into a title.
  EXPECT_EQ(Outline(pdf), "0 'Scan 1' -> None\n1 ' Hello' -> 1\n0 'Scan 2' -> None\n1 ' Second' -> 2\n");
  // The words are not drawn: the rendered page shows the scan alone (its 10 x 10 black square).
  const std::string pgm = scans.dir.Folder() + "page";
  ASSERT_EQ(
      test::RunProgram({"pdftoppm", "-gray", "-r", "100", "-f", "1", "-l", "1", "-singlefile", pdf, pgm})
          .exitCode,
      0);
  // The script splits the PGM header into magic, width, height and maxval, then counts raster
  // bytes below 128; any painted glyph would push the count above the square's 100.
  static const char* kDark = R"PY(
import sys
b = open(sys.argv[1], "rb").read()
parts = b.split(maxsplit=4)
print(sum(1 for v in parts[4] if v < 128))
)PY";
  EXPECT_EQ(test::RunProgram({"python3", "-c", kDark, pgm + ".pgm"}).out, "100\n");
  const std::string info = test::RunProgram({"pdfinfo", pdf}).out;
  EXPECT_NE(info.find("Title:           Title"), std::string::npos) << info;
  EXPECT_NE(info.find("Creator:         Scanner"), std::string::npos) << info;
}

TEST(TzoImaging, CreateReadablePDFBookmarksAreOptional) {
  Scans scans;
  scans.pages[1].Zones.clear();
  const std::string flat = scans.dir.Folder() + "flat.pdf";
  // With bookmarks off, 0 and an empty prefix, no outline is written, yet the text layer is still
  // there.
  ASSERT_TRUE(TzoImaging::CreateReadablePDF(scans.files, U(flat), scans.pages, TzoFileMetaData{}, false, 0,
                                            u"", false, 80, -1));
  EXPECT_EQ(Outline(flat), "");
  EXPECT_EQ(test::PdfPageText(flat, 1), "Hello\n\nWorld\n\n\f");
  // Top-level bookmarks without a nested name; a page without words gets an empty title.
  const std::string top = scans.dir.Folder() + "top.pdf";
  // true places one bookmark per page at the top level. The blank prefix "  " gives no parent
  // bookmarks, and page 2, whose words were cleared, gets an empty title.
  ASSERT_TRUE(TzoImaging::CreateReadablePDF(scans.files, U(top), scans.pages, TzoFileMetaData{}, true, 100,
                                            u"  ", false, 80, -1));
  EXPECT_EQ(Outline(top), "0 ' Hello World' -> 1\n0 '' -> 2\n");
}

TEST(TzoImaging, CreateReadablePDFRefusesWhatItCannotPlace) {
  Scans scans;
  const std::string pdf = scans.dir.Folder() + "x.pdf";
  TStringList withText;
  // A PNG followed by a text file; the exception names the path of the file that cannot be placed.
  withText.Add(scans.files.Get(0));
  withText.Add(U(scans.dir.Folder() + "notes.txt"));
  try {
    TzoImaging::CreateReadablePDF(withText, U(pdf), scans.pages, TzoFileMetaData{}, false, 0, u"", false, 80,
                                  -1);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8ToString(e.what()), u"invalid file type (" + U(scans.dir.Folder() + "notes.txt") + u")");
  }
  // Two files but results for only one page: the second file's path appears in the message.
  scans.pages.resize(1);
  try {
    TzoImaging::CreateReadablePDF(scans.files, U(pdf), scans.pages, TzoFileMetaData{}, false, 0, u"", false,
                                  80, -1);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8ToString(e.what()), u"missing recognition results (" + scans.files.Get(1) + u")");
  }
}

}  // namespace
}  // namespace zo
