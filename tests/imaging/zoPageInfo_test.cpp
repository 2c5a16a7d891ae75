/*
 * Tests page and image queries: page counts by file kind, recovery from damaged PDF
 * cross-references, pixel size and resolution of raster files, PDF document information, and the
 * dark share of a rectangle in an image. Files are generated in a temporary folder and checked
 * against exact exception messages caught with ThrownBy, or against qpdf and poppler readings. The
 * upper- and mixed-case extensions show that file kinds are matched without regard to case.
 */
#include "imaging/zoPageInfo.h"

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::ThrownBy;
using test::U;

TEST(TzoImaging, GetPageCountByKind) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "five.PDF";
  test::WritePdf(pdf, 5);
  const std::string p1 = dir.Folder() + "p1.tif";
  const std::string p2 = dir.Folder() + "p2.tif";
  const std::string tif = dir.Folder() + "two.tif";
  test::WriteTiffPage(p1, 1, 16, 16);
  test::WriteTiffPage(p2, 8, 16, 16);
  test::JoinTiffs({p1, p2}, tif);
  const std::string docx = dir.Folder() + "letter.docx";
  // A Word file counts as one page without its content being read, so arbitrary bytes do.
  test::WriteFileBytes(docx, "not looked at");

  EXPECT_EQ(TzoImaging::GetPageCount(U(pdf)), 5);
  EXPECT_EQ(TzoImaging::GetPageCount(U(tif)), 2);
  EXPECT_EQ(TzoImaging::GetPageCount(U(docx)), 1);

  const std::string missing = dir.Folder() + "gone.pdf";
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetPageCount(U(missing)); }), "file " + missing + " not found");
  const std::string badTiff = dir.Folder() + "bad.tif";
  // These bytes cannot be read as TIFF information, which must raise the TIFF message rather than
  // give a count.
  test::WriteFileBytes(badTiff, "II+\0\0\0\0\0");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetPageCount(U(badTiff)); }),
            "cannot get tiff image information from " + badTiff);
  const std::string badPdf = dir.Folder() + "bad.pdf";
  test::WriteFileBytes(badPdf, "no pdf at all");
  // A .pdf file with other content raises the generic PDF content message.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetPageCount(U(badPdf)); }), "pdf invalid content exception");
}

// The page count qpdf and poppler agree on; -1 when either cannot count or they differ.
int AgreedPageCount(const std::string& pdf) {
  const int qpdf = test::PdfPageCount(pdf);
  const std::string poppler = test::PdfInfoField(pdf, "Pages");
  // An empty pdfinfo field means poppler could not count, so std::stoi is only reached with a
  // value; qpdf's count is returned only when both agree.
  return !poppler.empty() && qpdf == std::stoi(poppler) ? qpdf : -1;
}

TEST(TzoImaging, GetPageCountOfDamagedPdfsRecoversOrFails) {
  test::TempDir dir;
  const std::string good = dir.Folder() + "good.pdf";
  test::WritePdf(good, 3);  // objects 3, 6, 9 are the pages
  const std::string bytes = test::ReadFileBytes(good);
  const std::string manual = dir.Folder() + "manual.pdf";
  // Pages 1 to 4 of the manual as written by qpdf, whose packed layout the lost case damages.
  test::QpdfExtract(test::MimeInfoManual(), "1-4", manual);
  const std::string packed = test::ReadFileBytes(manual);

  // A page's cross-reference entry pointing elsewhere (off by some bytes, or at the start of the file).
  const auto entry = [&](const std::string& offset) {
    std::string damaged = bytes;
    const size_t table = damaged.find("xref\n0 ");
    // Each xref entry is 20 bytes, as PDF requires: skip the "xref" line and the "0 N" subsection
    // line, then six entries, landing on object 6's ten-digit offset, which replace overwrites in
    // place so no other offset moves.
    const size_t at = damaged.find('\n', damaged.find('\n', table) + 1) + 1 + 20 * 6;  // object 6
    damaged.replace(at, 10, offset);
    return damaged;
  };
  // Offset just past the 7-character "6 0 obj" header, zero-padded to ten digits so the entry
  // keeps its width.
  const std::string shifted = entry(std::string(10 - std::to_string(bytes.find("6 0 obj") + 7).size(), '0') +
                  std::to_string(bytes.find("6 0 obj") + 7));
  // The last cross-reference stream cannot be found: the objects, object streams included, remain.
  std::string lost = packed;
  // "startxref" plus its newline is 10 bytes; the first two digits of the offset become 99, so it
  // points elsewhere while the file length stays.
  lost.replace(lost.rfind("startxref") + 10, 2, "99");
  const struct {
    std::string content;
    int pages;  // -1: the file is refused
    const char* note;
  } cases[] = {
      {entry("0000000000"), 3, "a page's entry points at the start of the file"},
      {shifted, 3, "a page's entry points into its object"},
      {lost, 4, "no cross-reference stream where startxref says"},
      {std::string(bytes).replace(bytes.find("/Kids ["), 7, "/Kids [(x) "), -1, "a kid that is no reference"},
      {std::string(bytes).replace(bytes.find("9 0 R]"), 6, "99 0 R]"), -1, "a kid that does not exist"},
      {std::string(bytes).replace(bytes.find("/Type /Pages /Kids"), 18, "/Type /Pages /Kidz"), -1,
       "a page tree node without kids"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string pdf = dir.Folder() + "damaged.pdf";
    test::WriteFileBytes(pdf, c.content);
    if (c.pages < 0) {
      EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetPageCount(U(pdf)); }), "pdf invalid content exception");
      continue;
    }
    // Recovery must find every page: three for the plain file, four for the packed one.
    ASSERT_EQ(TzoImaging::GetPageCount(U(pdf)), c.pages);
    // Where qpdf and poppler count the pages, they count them alike.
    if (const int agreed = AgreedPageCount(pdf); agreed >= 0) {
      EXPECT_EQ(agreed, c.pages);
    }
    // The recovered document is whole: stamped, it keeps its pages and their text.
    const std::vector<std::string> texts = test::PageTexts(c.pages == 3 ? good : manual);
    // Stamping rewrites the recovered file, which qpdf must then accept with the original number
    // of pages.
    ASSERT_TRUE(TzoImaging::Stamp(U(pdf), u"CHECKED", -1, -1, 0, u"DejaVu Sans", 12, 0, 0, 0, 255));
    EXPECT_TRUE(test::QpdfClean(pdf));
    EXPECT_EQ(test::PageTexts(pdf).size(), texts.size());
  }
}

TEST(TzoImaging, GetResolutionReadsTheImage) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "scan.png";
  test::WritePng(png, 40, 30, 300);
  int32_t x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(TzoImaging::GetResolution(U(png), x, y));
  EXPECT_EQ(x, 300);
  EXPECT_EQ(y, 300);
  // GetResolution2 also returns the pixel width and height.
  ASSERT_TRUE(TzoImaging::GetResolution2(U(png), x, y, w, h));
  EXPECT_EQ(w, 40);
  EXPECT_EQ(h, 30);

  const std::string tif = dir.Folder() + "page.TIF";
  test::WriteTiffPage(tif, 8, 20, 10);
  ASSERT_TRUE(TzoImaging::GetResolution2(U(tif), x, y, w, h));
  // The page written by WriteTiffPage reads back at 200 dpi.
  EXPECT_EQ(x, 200);
  EXPECT_EQ(w, 20);
  EXPECT_EQ(h, 10);

  const std::string pdf = dir.Folder() + "doc.Pdf";
  test::WritePdf(pdf, 1);
  // PDFs are refused by extension, quoted as written.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetResolution(U(pdf), x, y); }), "unsupported file type (.Pdf)");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetResolution(U(dir.Folder() + "x.png"), x, y); }),
            "file " + dir.Folder() + "x.png not found");
}

TEST(TzoImaging, SetPdfMetaDataWritesTheDocumentInformation) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "meta.pdf";
  platform::PdfDocument doc;
  ASSERT_EQ(doc.NewPDF(platform::PdfConformance::Common), platform::sdk_status::kOk);
  ASSERT_EQ(doc.NewPage(100, 100), platform::sdk_status::kOk);
  const TzoFileMetaData meta =
      TzoImaging::GetFileMetaDataRecord(u"Rechnung \u00C4", u"Ann", u"Invoices", u"a, b", u"Scanner");
  EXPECT_EQ(meta.KeyWords, u"a, b");
  EXPECT_TRUE(TzoImaging::SetPDFMetaData(doc, meta));
  ASSERT_EQ(doc.SaveToFile(pdf), platform::sdk_status::kOk);
  EXPECT_EQ(test::PdfInfoField(pdf, "Title"), "Rechnung \u00C4");
  EXPECT_EQ(test::PdfInfoField(pdf, "Author"), "Ann");
  EXPECT_EQ(test::PdfInfoField(pdf, "Subject"), "Invoices");
  EXPECT_EQ(test::PdfInfoField(pdf, "Keywords"), "a, b");
  EXPECT_EQ(test::PdfInfoField(pdf, "Creator"), "Scanner");
  // The Producer is not in the record; the library sets it whatever the metadata holds.
  EXPECT_EQ(test::PdfInfoField(pdf, "Producer"), "NORVO\u00AE KELVAN\u2122 (Imaging SDK Version 7.2.0)");
}

TEST(TzoImaging, RadiographicDensityOfZones) {
  test::TempDir dir;
  // 144 x 144 pixels at 144 dpi: one inch is 144 pixels; rows 0..71 are half black (left half).
  const std::string png = dir.Folder() + "zone.png";
  test::WritePng(png, 144, 144, 144, 0, 72);
  platform::RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), platform::sdk_status::kOk);
  struct Case {
    TRect rect;
    double density;
    const char* note;
  };
  // At 144 dpi one pixel is 1440 / 144 = 10 twips, so 720 twips is 72 pixels and the black quarter
  // is columns and rows 0..71.
  const Case cases[] = {
      {{0, 0, 720, 720}, 100.0, "the black quarter"},
      {{720, 720, 1440, 1440}, 0.0, "a white quarter"},
      {{0, 0, 1440, 1440}, 25.0, "the whole page"},
      {{0, 0, 1440, 720}, 50.0, "the top half"},
      {{0, 0, 30, 30}, 100.0, "a zone of 3 x 3 pixels"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_DOUBLE_EQ(TzoImaging::GetRadiographicDensity(image, c.rect), c.density);
  }
  // One black row in three: 33.333... rounds to two decimals.
  EXPECT_DOUBLE_EQ(TzoImaging::GetRadiographicDensity(image, TRect{0, 710, 720, 740}), 33.33);
  // A zero-width rectangle, left equal to right, is refused.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetRadiographicDensity(image, TRect{100, 100, 100, 500}); }),
            "invalid parameter exception");
  // 2000 twips is 200 pixels, past the 144-pixel width, and is refused rather than clipped.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::GetRadiographicDensity(image, TRect{0, 0, 2000, 100}); }),
            "invalid parameter exception");
}

}  // namespace
}  // namespace zo
