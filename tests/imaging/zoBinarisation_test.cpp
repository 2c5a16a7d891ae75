/*
 * Tests the TzoImaging routines for binarisation, orientation detection and auto-rotation of image
 * files and PDFs. Each input is written into a TempDir by test helpers and checked with outside
 * tools such as file, tiffcp, pdfimages, qpdf and pdftotext. For images, turned JPEGs and TIFFs
 * are rewritten upright, while PNGs and upright files stay byte-identical, and a failure leaves
 * the source as it was. For PDFs, scans (IsImagePDF true) are rebuilt as one image per page, and
 * text pages are turned through their /Rotate entry. PdfImageRows, TextJpeg and ScanPage build the
 * PDF inputs and read back the outputs.
 */
#include "imaging/zoBinarisation.h"

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "platform/imagingsdk/zoSdkOcr.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/imaging/zoRealPageFiles.h"
#include "tests/imaging/zoRotatedPdfFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// A dark block on a light grey 80x40 PNG is binarised once per mode. The image is reloaded each
// pass because BinarizeImage changes it in place.
TEST(TzoImaging, BinarizeImageByEveryModeAndRefusesOthers) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 80, 40, "240,240,240", "10,10,10", 20, 10, 30, 20);
  for (const TzoBinarizationMode mode : {zoBM_Default, zoBM_Fast, zoBM_Bradley, zoBM_Sauvola, zoBM_Otsu}) {
    SCOPED_TRACE(static_cast<int>(mode));
    platform::RasterImage image;
    ASSERT_EQ(image.LoadFromFile(png), platform::sdk_status::kOk);
    EXPECT_TRUE(TzoImaging::BinarizeImage(image, mode));
    EXPECT_EQ(image.GetPixelFormat(), platform::kPixelFormat1bppIndexed);
  }
  platform::RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), platform::sdk_status::kOk);
  try {
    // 7 is outside the enum, so the mode switch must reject it by message rather than fall
    // through.
    TzoImaging::BinarizeImage(image, static_cast<TzoBinarizationMode>(7));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "invalid binarization mode");
  }
  platform::RasterImage empty;
  // An image with nothing loaded must throw, not return false.
  EXPECT_THROW(TzoImaging::BinarizeImage(empty, zoBM_Otsu), Exception) << "wrong state";
}

// A missing file and a blank page both report 0 instead of throwing.
TEST(TzoImaging, GetImageOrientationOfTurnedPages) {
  test::TempDir dir;
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(dir.Folder() + "none.png")), 0);
  test::WriteTiffPage(dir.Folder() + "blank.tif", 1, 1700, 2200);
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(dir.Folder() + "blank.tif")), 0);
  // A page of a manual as a scanner might deliver it: grey JPEG at 200 dpi, turned by ImageMagick.
  for (const int turn : {0, 90, 180, 270}) {
    SCOPED_TRACE(turn);
    const std::string jpg = dir.Folder() + "page.jpg";
    // The real manual page is saved as lossy JPEG at quality 60, so detection must cope with
    // compression noise.
    test::WriteRealPage(test::kMimeSpecPdf, 4, 200, jpg, turn, {"-quality", "60"});
    EXPECT_EQ(TzoImaging::GetImageOrientation(U(jpg)), turn);
  }
}

// TextPage(dir, code) turns the text page by 90 × code degrees, so code 2 gives the 180 the next
// assert expects.
TEST(TzoImaging, AutoRotateImageReplacesTurnedJpegsAndKeepsOtherTypes) {
  test::TempDir dir;
  const std::string jpg = dir.Folder() + "Scan.JPG";
  ASSERT_EQ(test::TextPage(dir, 2).SaveAsJPEG(jpg, 90), platform::sdk_status::kOk);
  ASSERT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 180);
  ASSERT_TRUE(TzoImaging::AutoRotateImage(U(jpg), false));
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 0);
  // file must still report 1200x1600, so the half turn keeps the portrait size.
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("1200x1600"), std::string::npos);

  // A quarter turn brings a landscape page back to portrait.
  ASSERT_EQ(test::TextPage(dir, 1).SaveAsJPEG(jpg, 90), platform::sdk_status::kOk);
  // Code 1 is a quarter turn, giving a landscape JPEG. It is rotated back to 1200x1600 with the
  // Deskew flag on.
  ASSERT_TRUE(TzoImaging::AutoRotateImage(U(jpg), true));
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("1200x1600"), std::string::npos);
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 0);

  // A PNG is turned in memory only.
  const std::string png = dir.Folder() + "page.png";
  ASSERT_EQ(test::TextPage(dir, 2).SaveAsPNG(png), platform::sdk_status::kOk);
  const std::string before = test::ReadFileBytes(png);
  // A turned PNG still gives true, but its bytes on disk stay the same.
  EXPECT_TRUE(TzoImaging::AutoRotateImage(U(png), false));
  EXPECT_EQ(test::ReadFileBytes(png), before);

  // Missing files and PDFs give false. The name listing then proves that no working file is left
  // behind.
  EXPECT_FALSE(TzoImaging::AutoRotateImage(U(dir.Folder() + "none.jpg"), false));
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 1);
  EXPECT_FALSE(TzoImaging::AutoRotateImage(U(pdf), false));
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"Scan.JPG", "doc.pdf", "page.png"}));
}

TEST(TzoImaging, AutoRotateImageTurnsTiffPagesAndLeavesUprightOnes) {
  test::TempDir dir;
  const std::string upright = dir.Folder() + "up.tif";
  ASSERT_EQ(test::TextPage(dir, 0).SaveAsTiff(upright, platform::TiffCompression::Lzw), platform::sdk_status::kOk);
  const std::string before = test::ReadFileBytes(upright);
  // An upright page is left byte-identical even with Deskew set.
  EXPECT_TRUE(TzoImaging::AutoRotateImage(U(upright), true));
  EXPECT_EQ(test::ReadFileBytes(upright), before) << "upright pages are not rewritten, also with Deskew";

  // Two 1-bit pages, the first upside down: both come back upright, still Group 4.
  platform::RasterImage turned = test::TextPage(dir, 2);
  ASSERT_TRUE(TzoImaging::BinarizeImage(turned, zoBM_Default));
  ASSERT_EQ(turned.SaveAsTiff(dir.Folder() + "p1.tif", platform::TiffCompression::CcittGroup4),
            platform::sdk_status::kOk);
  platform::RasterImage straight = test::TextPage(dir, 0);
  ASSERT_TRUE(TzoImaging::BinarizeImage(straight, zoBM_Default));
  ASSERT_EQ(straight.SaveAsTiff(dir.Folder() + "p2.tif", platform::TiffCompression::CcittGroup4),
            platform::sdk_status::kOk);
  const std::string tif = dir.Folder() + "two.tif";
  ASSERT_EQ(test::RunProgram({"tiffcp", dir.Folder() + "p1.tif", dir.Folder() + "p2.tif", tif}).exitCode, 0);
  // The two-page file is reported at 180, the turn of its first page.
  ASSERT_EQ(TzoImaging::GetImageOrientation(U(tif)), 180);
  EXPECT_TRUE(TzoImaging::AutoRotateImage(U(tif), false));
  // Rotation must keep both pages and the Group 4 compression, not re-encode to another scheme.
  EXPECT_EQ(test::TiffPages(tif), 2);
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "CCITT Group 4");
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(tif)), 0);
  platform::RasterImage pages;
  ASSERT_EQ(pages.LoadMultiPageTiff(tif), platform::sdk_status::kOk);
  // The second page, the one saved upright, is checked separately through the OCR engine.
  ASSERT_EQ(pages.SelectPage(2), platform::sdk_status::kOk);
  platform::OcrEngine ocr;
  ASSERT_EQ(ocr.SetImage(pages), platform::sdk_status::kOk);
  int32_t degrees = -1;
  ASSERT_EQ(ocr.GetOrientation(degrees), platform::sdk_status::kOk);
  EXPECT_EQ(degrees, 0) << "the upright page stays upright";
}

TEST(TzoImaging, AutoRotateTiffOfProducersTurnsItsPageAndKeepsTheOthersOrFailsUntouched) {
  test::TempDir dir;
  const std::string upright = dir.Folder() + "upright.tif";
  ASSERT_EQ(test::TextPage(dir, 0).SaveAsTiff(upright, platform::TiffCompression::Lzw), platform::sdk_status::kOk);
  ASSERT_EQ(test::TextPage(dir, 2).SaveAsTiff(dir.Folder() + "down.tif", platform::TiffCompression::Lzw),
            platform::sdk_status::kOk);
  test::WriteProducerTiff(dir.Folder() + "producers.tif");
  const std::string tif = dir.Folder() + "scan.tif";
  test::Tool({"tiffcp", dir.Folder() + "down.tif", dir.Folder() + "producers.tif", tif});
  const std::string original = dir.Folder() + "original.tif";
  fs::copy_file(tif, original);

  ASSERT_TRUE(TzoImaging::AutoRotateImage(U(tif), false));
  std::string expected = "1200x1600 same-top unchanged\n";
  // ComparedPages gives one line per page. Here that is one text page and six 400x300 producer
  // pages.
  for (int i = 0; i < 6; ++i) expected += "400x300 same-top unchanged\n";
  // The first page now matches the upright page; the others are as they were.
  const std::string first = test::ComparedPages(upright, tif);
  // Only the first line is compared against the upright source. The remaining lines are compared
  // against the unrotated copy.
  EXPECT_EQ(first.substr(0, first.find('\n') + 1), expected.substr(0, expected.find('\n') + 1));
  const std::string rest = test::ComparedPages(original, tif);
  EXPECT_EQ(rest.substr(rest.find('\n') + 1), expected.substr(expected.find('\n') + 1));

  // Both kinds of unreadable page must throw before anything is written, leaving the bytes as they
  // were. mixed.tif is removed so the next pass starts fresh.
  for (const bool floatingPoint : {true, false}) {
    SCOPED_TRACE(floatingPoint ? "floating-point page" : "unknown compression");
    const std::string mixed = dir.Folder() + "mixed.tif";
    test::WithUnreadablePage(original, mixed, floatingPoint);
    const std::string before = test::ReadFileBytes(mixed);
    EXPECT_THROW(TzoImaging::AutoRotateImage(U(mixed), false), Exception);
    EXPECT_EQ(test::ReadFileBytes(mixed), before);
    fs::remove(mixed);
  }
}

// ---- PDFs ----

using nlohmann::json;

// The rows of `pdfimages -list` as fields: page num type width height color comp bpc enc interp object
// ID x-ppi y-ppi size ratio.
std::vector<std::vector<std::string>> PdfImageRows(const std::string& pdf) {
  // The first two lines of the listing are header text and are skipped.
  std::istringstream lines(test::RunProgram({"pdfimages", "-list", pdf}).out);
  std::vector<std::vector<std::string>> rows;
  std::string line;
  for (int skip = 0; skip < 2 && std::getline(lines, line); ++skip) {
  }
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::vector<std::string> row;
    for (std::string f; fields >> f;) row.push_back(f);
    // Lines with fewer than 14 fields lack the x-ppi and y-ppi columns (indices 12 and 13), so
    // they are dropped.
    if (row.size() >= 14) rows.push_back(row);
  }
  return rows;
}

using test::PdfInfoField;

// An RGB JPEG of the text page turned by 90 x code degrees.
std::string TextJpeg(const test::TempDir& dir, int code, const std::string& name) {
  platform::RasterImage image = test::TextPage(dir, code);
  // EXPECT rather than ASSERT, because the helper returns a value. A failure is recorded, but the
  // path is still returned.
  EXPECT_EQ(image.ConvertTo24BppRGB(), platform::sdk_status::kOk);
  const std::string jpg = dir.Folder() + name;
  EXPECT_EQ(image.SaveAsJPEG(jpg, 90), platform::sdk_status::kOk);
  return jpg;
}

// One scanned page of 612 x 816 points: the 1200 x 1600 text page image covering it.
json ScanPage(const std::string& jpg) {
  // 612 points is 8.5 inches, so 1200 pixels across gives about 141.2 ppi. 1600 over 816 points
  // gives the same, so the image is not stretched.
  return {{"w", 612}, {"h", 816},
          {"images", {{{"kind", "dct"}, {"file", jpg}, {"pw", 1200}, {"ph", 1600}, {"x", 0}, {"y", 0}, {"sw", 612}, {"sh", 816}}}}};
}

TEST(TzoImaging, AutoRotatePDFRebuildsTurnedScansAndLeavesUprightOnes) {
  test::TempDir dir;
  const std::string scan = dir.Folder() + "Scan.PDF";
  // The source is marked PDF/A-1B so the test can check that the level survives the rebuild.
  test::WriteRotatedPdf(scan, {{"pdfa", "1B"}, {"pages", {ScanPage(TextJpeg(dir, 2, "down.jpg"))}}});
  ASSERT_TRUE(TzoImaging::IsImagePDF(U(scan), false));
  const json before = test::PageInk(scan, dir.Folder() + "before");
  // PageInk renders the page and measures ink in its top and bottom parts. Much more ink at the
  // bottom means the text is upside down.
  ASSERT_GT(before["bottom"].get<int>(), 3 * before["top"].get<int>()) << "the text stands on its head";

  // The arguments after the file are the scan test and Deskew, as the later call without the scan
  // test shows.
  ASSERT_TRUE(TzoImaging::AutoRotatePDF(U(scan), true, false));
  const json after = test::PageInk(scan, dir.Folder() + "after");
  EXPECT_GT(after["top"].get<int>(), 3 * after["bottom"].get<int>()) << "the text reads upright";
  // The page keeps its size, up to the whole-number resolution its image is given.
  double width = 0;
  double height = 0;
  ASSERT_EQ(std::sscanf(PdfInfoField(scan, "Page size").c_str(), "%lf x %lf", &width, &height), 2);
  // At a whole 141 ppi, 1200 px spans 1200/141 × 72 ≈ 612.8 pt and 1600 px spans ≈ 817.0 pt, both
  // within the 1.5 allowed.
  EXPECT_NEAR(width, 612, 1.5);
  EXPECT_NEAR(height, 816, 1.5);
  // A scan is redrawn upright instead of being given a /Rotate entry.
  EXPECT_EQ(PdfInfoField(scan, "Page rot"), "0");
  EXPECT_EQ(PdfInfoField(scan, "Producer"), "NORVO\xC2\xAE KELVAN\xE2\x84\xA2 (Imaging SDK Version 7.2.0)");
  const std::vector<std::vector<std::string>> rows = PdfImageRows(scan);
  ASSERT_EQ(rows.size(), 1U) << "the page is its one image, as stored";
  EXPECT_EQ(rows[0][3] + "x" + rows[0][4], "1200x1600");
  // A zero exit code from qpdf --check shows that the rewritten file is structurally sound.
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", scan}).exitCode, 0);
  EXPECT_NE(test::ReadFileBytes(scan).find("<pdfaid:part>1</pdfaid:part><pdfaid:conformance>B"), std::string::npos)
      << "the PDF/A level of the source is kept";

  // Upright scans are not rewritten; with Deskew they are.
  const std::string upright = dir.Folder() + "up.pdf";
  test::WriteRotatedPdf(upright, {{"pages", {ScanPage(TextJpeg(dir, 0, "up.jpg"))}}});
  const std::string bytes = test::ReadFileBytes(upright);
  EXPECT_TRUE(TzoImaging::AutoRotatePDF(U(upright), true, false));
  EXPECT_EQ(test::ReadFileBytes(upright), bytes);
  EXPECT_TRUE(TzoImaging::AutoRotatePDF(U(upright), true, true));
  EXPECT_NE(test::ReadFileBytes(upright), bytes);
  EXPECT_EQ(PdfInfoField(upright, "Producer"), "NORVO\xC2\xAE KELVAN\xE2\x84\xA2 (Imaging SDK Version 7.2.0)");
  const json straight = test::PageInk(upright, dir.Folder() + "straight");
  EXPECT_GT(straight["top"].get<int>(), 3 * straight["bottom"].get<int>());
  // Only the inputs and PageInk's .pgm renders remain.
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"Scan.PDF", "after.pgm", "before.pgm", "down.jpg", "straight.pgm",
                                                  "up.jpg", "up.pdf"}))
      << "no replacement file is left behind";
}

// Each page is square, 144 points or 2 inches wide, and is flattened into one image.
TEST(TzoImaging, AutoRotatePDFDrawsScanPagesOfSeveralImagesAtTheirResolution) {
  test::TempDir dir;
  struct Case {
    json images;
    int page;  // points, square
    std::string ppi;
    std::string encoding;
    const char* note;
  };
  auto rgb = [](int pw, int ph, int x, int y, int sw, int sh) {
    return json{{"kind", "rgb"}, {"colour", {200, 200, 200}}, {"pw", pw}, {"ph", ph}, {"x", x}, {"y", y}, {"sw", sw}, {"sh", sh}};
  };
  auto bit = [](int pw, int ph, int x, int y, int sw, int sh) {
    return json{{"kind", "bit"}, {"pw", pw}, {"ph", ph}, {"x", x}, {"y", y}, {"sw", sw}, {"sh", sh}};
  };
  // The background images run at 144/2 = 72, 1200/2 = 600 and 300/2 = 150 ppi. The output is
  // raised to 200 in the first case and lowered to 400 in the second. With a 1-bit image mixed in,
  // it is kept at 150 and written as JPEG.
  const Case cases[] = {
      {{rgb(144, 144, 0, 0, 144, 144), rgb(20, 20, 10, 10, 20, 20)}, 144, "200", "image", "72 DPI: drawn at 200"},
      {{rgb(1200, 1200, 0, 0, 144, 144), rgb(100, 100, 10, 10, 12, 12)}, 144, "400", "image", "600 DPI: at most 400"},
      {{rgb(300, 300, 0, 0, 144, 144), bit(40, 40, 10, 10, 20, 20)}, 144, "150", "jpeg", "mixed depths: compact"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string pdf = dir.Folder() + "scan.pdf";
    test::WriteRotatedPdf(pdf, {{"pages", {{{"w", c.page}, {"h", c.page}, {"images", c.images}}}}});
    ASSERT_TRUE(TzoImaging::IsImagePDF(U(pdf), false));
    ASSERT_TRUE(TzoImaging::AutoRotatePDF(U(pdf), true, true));
    const std::vector<std::vector<std::string>> rows = PdfImageRows(pdf);
    ASSERT_EQ(rows.size(), 1U);
    // Columns 8, 12 and 13 of the pdfimages row are the encoding, x-ppi and y-ppi.
    EXPECT_EQ(rows[0][8], c.encoding);
    EXPECT_EQ(rows[0][12], c.ppi);
    EXPECT_EQ(rows[0][13], c.ppi);
    // The page size stays 144 x 144 points whatever resolution is chosen.
    EXPECT_EQ(PdfInfoField(pdf, "Page size"), "144 x 144 pts");
  }
}

TEST(TzoImaging, AutoRotatePDFTurnsTextPagesThroughTheirRotation) {
  test::TempDir dir;
  struct Case {
    int turn;
    int rotate;
    std::string expected;  // the page's rotation afterwards; "" when the file stays as it was
  };
  // turn is how the content is drawn and rotate is the starting /Rotate. The result is the /Rotate
  // that makes the page read upright: content turned 180 under /Rotate 270 ends at 180, and
  // upright content under /Rotate 90 ends at 0.
  const Case cases[] = {{0, 0, ""}, {180, 0, "180"}, {0, 90, "0"}, {180, 270, "180"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.turn) + " in /Rotate " + std::to_string(c.rotate));
    const std::string pdf = dir.Folder() + "text.pdf";
    test::WriteRotatedPdf(pdf, {{"pages", {{{"w", 612}, {"h", 792}, {"lines", 24}, {"turn", c.turn}, {"rotate", c.rotate}}}}});
    // These pages are text, not scans, so they take the /Rotate path.
    ASSERT_FALSE(TzoImaging::IsImagePDF(U(pdf), false));
    const std::string bytes = test::ReadFileBytes(pdf);
    ASSERT_TRUE(TzoImaging::AutoRotatePDF(U(pdf), true, true));
    if (c.expected.empty()) {
      EXPECT_EQ(test::ReadFileBytes(pdf), bytes);
      continue;
    }
    EXPECT_EQ(PdfInfoField(pdf, "Page rot"), c.expected);
    EXPECT_EQ(test::RunProgram({"qpdf", "--check", pdf}).exitCode, 0);
    // The text must still be extractable, which shows that the content stream is not redrawn.
    EXPECT_NE(test::RunProgram({"pdftotext", pdf, "-"}).out.find("quick brown fox"), std::string::npos)
        << "the content stays as it was";
    const json ink = test::PageInk(pdf, dir.Folder() + "ink");
    // The rendered page must be portrait and read upright.
    EXPECT_LT(ink["w"].get<int>(), ink["h"].get<int>());
    EXPECT_GT(ink["top"].get<int>(), 3 * ink["bottom"].get<int>()) << "the text reads upright";
  }

  // Without the scan test a scan is turned the same way, its image kept as it is.
  const std::string scan = dir.Folder() + "scan.pdf";
  test::WriteRotatedPdf(scan, {{"pages", {ScanPage(TextJpeg(dir, 2, "down.jpg"))}}});
  // With the scan test off, the scan gets /Rotate 180 like a text page, and its image keeps its
  // JPEG encoding.
  ASSERT_TRUE(TzoImaging::AutoRotatePDF(U(scan), false, false));
  EXPECT_EQ(PdfInfoField(scan, "Page rot"), "180");
  EXPECT_EQ(PdfImageRows(scan).at(0)[8], "jpeg");
}

TEST(TzoImaging, AutoRotateDispatchesByFileType) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "text.pdf";
  test::WriteRotatedPdf(pdf, {{"pages", {{{"w", 612}, {"h", 792}, {"lines", 24}, {"turn", 180}}}}});
  // AutoRotate sends a .pdf to the PDF path, seen by /Rotate becoming 180.
  ASSERT_TRUE(TzoImaging::AutoRotate(U(pdf), true, false));
  EXPECT_EQ(PdfInfoField(pdf, "Page rot"), "180");

  const std::string jpg = TextJpeg(dir, 2, "page.jpg");
  // A .jpg goes to the image path and is rewritten upright.
  ASSERT_TRUE(TzoImaging::AutoRotate(U(jpg), true, false));
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 0);

  // Missing files, PDFs by another name and names of no image give False and change nothing.
  const std::string notes = dir.Folder() + "notes.txt";
  test::WriteFileBytes(notes, "text");
  test::WriteFileBytes(dir.Folder() + "pdf.dat", test::ReadFileBytes(pdf));
  EXPECT_FALSE(TzoImaging::AutoRotate(U(dir.Folder() + "none.pdf"), true, false));
  EXPECT_FALSE(TzoImaging::AutoRotatePDF(U(dir.Folder() + "none.pdf"), true, false));
  EXPECT_FALSE(TzoImaging::AutoRotate(U(notes), true, false));
  EXPECT_FALSE(TzoImaging::AutoRotatePDF(U(jpg), true, false));
  EXPECT_FALSE(TzoImaging::AutoRotatePDF(U(dir.Folder() + "pdf.dat"), true, false));

  // A damaged PDF raises and stays as it was.
  const std::string damaged = dir.Folder() + "damaged.pdf";
  test::WriteFileBytes(damaged, "%PDF-1.4\nno objects here\n");
  // The file has a PDF header but no objects. It raises instead of returning false, and the name
  // listing shows that no working file is left behind.
  EXPECT_THROW(TzoImaging::AutoRotatePDF(U(damaged), false, false), Exception);
  EXPECT_EQ(test::ReadFileBytes(damaged), "%PDF-1.4\nno objects here\n");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"damaged.pdf", "notes.txt", "page.jpg", "pdf.dat", "text.pdf"}));
}

}  // namespace
}  // namespace zo
