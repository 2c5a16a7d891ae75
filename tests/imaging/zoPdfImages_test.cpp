/*
 * Tests for the imaging layer's PDF image functions. ExtractPDFImages writes each image of a PDF
 * to its own file. RenderPDFImageOnly draws only a PDF's images onto white page rasters in a TIFF.
 * PrintPDF sends a PDF to a CUPS queue. Fixture PDFs are described as JSON through Page and Image
 * and written by WriteShapesPdf. Results are checked with pdfimages, tiffinfo and pdftotext and
 * with dark-pixel counts, all inside the fixture's temporary folder.
 */
#include "imaging/zoPdfImages.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkJpeg.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoPdfTestFiles.h"
#include "tests/imaging/zoProducerFiles.h"
#include "tests/platform/print/zoPrivateCupsd.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

using test::ThrownBy;

// A JSON page of w x h points with the images given (JSON objects, comma-separated).
std::string Page(int w, int h, const std::string& images = "", int rotate = 0) {
  // images is pasted verbatim between the brackets. An empty string gives a page without images,
  // and the caller must join several Image strings with commas.
  return "{\"w\": " + std::to_string(w) + ", \"h\": " + std::to_string(h) + ", \"rotate\": " + std::to_string(rotate) +
         ", \"images\": [" + images + "]}";
}

// One image entry, pw x ph pixels drawn into the sw x sh point box whose bottom left is (x, y).
// extra is spliced in before the colour field, so it must begin with a comma, as the dct entry's
// file field does. The colour is always black, which is why dark-pixel counts in these tests equal
// covered areas.
std::string Image(const std::string& kind, int pw, int ph, double x, double y, double sw, double sh,
                  const std::string& extra = "") {
  return "{\"kind\": \"" + kind + "\", \"pw\": " + std::to_string(pw) + ", \"ph\": " + std::to_string(ph) +
         ", \"x\": " + std::to_string(x) + ", \"y\": " + std::to_string(y) + ", \"sw\": " + std::to_string(sw) +
         ", \"sh\": " + std::to_string(sh) + extra + ", \"colour\": [0, 0, 0]}";
}

// gtest builds a new fixture for each test. F only concatenates dir_.Folder() and name, so a name
// with a leading folder such as "out/" puts the file in a subfolder.
class PdfImagesTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  std::string F(const std::string& name) const { return dir_.Folder() + name; }

  // A 12-page PDF (or pages pages) whose page 3 draws a colour image, a 1-bit image and a JPEG.
  std::string ReportPdf(int pages) {
    // A 40 x 20 bitmap saved as a JPEG, so page 3 can embed it with DCTDecode. Its size matches
    // the 40 x 20 pixels the dct entry declares, which the first test reads back from the
    // extracted file.
    platform::Bitmap red(40, 20, 0x0000FF);
    platform::JpegImage jpeg;
    // These are EXPECT rather than ASSERT checks because gtest's ASSERT macros need a void
    // function and ReportPdf returns a string. A failure is recorded, but the PDF is still
    // written.
    EXPECT_EQ(jpeg.Assign(red), platform::sdk_status::kOk);
    EXPECT_EQ(jpeg.SaveToFile(F("red.jpg")), platform::sdk_status::kOk);
    std::string json = "[";
    for (int p = 1; p <= pages; ++p) {
      std::string images;
      // Only page 3 has images: a 30 x 20 colour image in a 60 x 40 box, a 16 x 8 one-bit image in
      // a 32 x 16 box, and the 40 x 20 JPEG at one point per pixel. Every other page is an empty
      // 200 x 200 point page.
      if (p == 3) {
        images = Image("rgb", 30, 20, 10, 10, 60, 40) + "," + Image("bit", 16, 8, 100, 10, 32, 16) + "," +
                 Image("dct", 40, 20, 10, 100, 40, 20, ", \"file\": \"" + F("red.jpg") + "\"");
      }
      // The comma is added only from the second page on, which keeps the JSON list well formed.
      json += (p > 1 ? "," : "") + Page(200, 200, images);
    }
    const std::string pdf = F("Report.pdf");
    // The name is always Report.pdf, whose stem begins every extracted file name.
    test::WriteShapesPdf(pdf, json + "]");
    return pdf;
  }
};

// Names are stem_page_index plus an extension chosen by image kind. The colour image and the JPEG
// come out as JPEG files, and the one-bit image as a CCITT Group 4 TIFF.
TEST_F(PdfImagesTest, ExtractedImagesAreNamedByPageAndNumber) {
  const std::string pdf = ReportPdf(12);
  // pdfimages sees the same three images on page 3.
  const std::string list = test::RunProgram({"pdfimages", "-list", pdf}).out;
  // pdfimages -list prints two header lines and then one line per image, so 2 + 3 newlines confirm
  // that the fixture holds exactly three images.
  EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 2 + 3);

  // The stale entry must be gone afterwards, so the call clears the list before filling it rather
  // than appending.
  TStringList files;
  files.Add(u"stale");
  // Only the folder of the target path is used; the file part ignored.name is dropped. The out
  // folder does not exist yet and is created by the call.
  ASSERT_TRUE(TzoImaging::ExtractPDFImages(U(pdf), U(F("out/ignored.name")), &files));
  ASSERT_EQ(files.Count(), 3);
  EXPECT_EQ(StringToUtf8(files.Get(0)), F("out/Report_03_1.jpg"));
  EXPECT_EQ(StringToUtf8(files.Get(1)), F("out/Report_03_2.tif"));
  EXPECT_EQ(StringToUtf8(files.Get(2)), F("out/Report_03_3.jpg"));
  EXPECT_EQ(test::FileDimensions(F("out/Report_03_1.jpg")), "30x20");
  EXPECT_EQ(test::FileDimensions(F("out/Report_03_3.jpg")), "40x20");
  const std::string info = test::RunProgram({"tiffinfo", F("out/Report_03_2.tif")}).out;
  EXPECT_NE(info.find("Image Width: 16 Image Length: 8"), std::string::npos) << info;
  EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
  // The left half of the 1-bit image is black: 8 x 8 dark pixels.
  EXPECT_EQ(test::DarkPixelsPerPage(F("out/Report_03_2.tif"), F("plain.tif")), "64\n");

  // Again into the same folder: free names (the free-name walk's first number is 2); without a list.
  ASSERT_TRUE(TzoImaging::ExtractPDFImages(U(pdf), U(F("out/")), nullptr));
  EXPECT_TRUE(fs::exists(F("out/Report_03_1-2.jpg")));
  EXPECT_TRUE(fs::exists(F("out/Report_03_2-2.tif")));
}

// With nine pages the page number takes a single digit (Report_3_2), while twelve pages gave 03.
// The digit count follows the page count.
TEST_F(PdfImagesTest, NinePagesGiveOneDigitAndBadInputsAreRefused) {
  const std::string pdf = ReportPdf(9);
  TStringList files;
  ASSERT_TRUE(TzoImaging::ExtractPDFImages(U(pdf), U(F("nine/")), &files));
  ASSERT_EQ(files.Count(), 3);
  EXPECT_EQ(StringToUtf8(files.Get(1)), F("nine/Report_3_2.tif"));

  EXPECT_FALSE(TzoImaging::ExtractPDFImages(U(F("none.pdf")), U(F("x/")), &files));
  // The list still holds the three names from the previous call, so a missing source is rejected
  // before the list is cleared.
  EXPECT_EQ(files.Count(), 3);
  EXPECT_FALSE(fs::exists(F("x")));
  test::WriteFileBytes(F("a.txt"), "text");
  EXPECT_EQ(ThrownBy([&] { TzoImaging::ExtractPDFImages(U(F("a.txt")), U(F("y/")), nullptr); }),
            "invalid file type (" + F("a.txt") + ")");
  test::WriteFileBytes(F("broken.pdf"), "%PDF-1.4 nothing else");
  EXPECT_EQ(ThrownBy([&] { TzoImaging::ExtractPDFImages(U(F("broken.pdf")), U(F("y/")), nullptr); }),
            "pdf invalid content exception");
}

TEST_F(PdfImagesTest, PrintPDFPrintsEveryPageThroughCups) {
  const test::PrivateCupsd cupsd(dir_);
  ASSERT_TRUE(cupsd.Ready());
  const std::string pdf = F("Report 1.pdf");
  test::WritePdf(pdf, 3);
  ASSERT_TRUE(cupsd.AddFileQueue("office"));
  ASSERT_TRUE(cupsd.AddFileQueue("frontdesk", true));
  // SelectPrinter stands for a print dialog that nobody can confirm here: not even the default
  // destination gets a job, whatever the name says.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(TzoImaging::PrintPDF(U(pdf), u"office", true));
  EXPECT_FALSE(TzoImaging::PrintPDF(U(pdf), u"No Such Printer", false));
  EXPECT_FALSE(TzoImaging::PrintPDF(U(pdf), u"", false));
  const std::string log = testing::internal::GetCapturedStderr();
  for (const std::string& reason :
       {std::string(kMsgNoPrintDialog), std::string("no printer named No Such Printer"),
        std::string("no printer name")})
    EXPECT_NE(log.find("PrintPDF: " + pdf + " not printed: " + reason + "\n"), std::string::npos) << log;
  // Waiting for the server to go idle before counting means a job still being queued cannot pass
  // the zero check by timing.
  ASSERT_TRUE(cupsd.WaitForIdle());
  EXPECT_EQ(cupsd.JobCount(), 0);

  EXPECT_TRUE(TzoImaging::PrintPDF(U(pdf), u"office", false));
  ASSERT_TRUE(cupsd.WaitForIdle());
  EXPECT_EQ(cupsd.JobCount(), 1);
  const std::string printed = cupsd.Output("office");
  // The file queue's output is the printed PDF itself, so its page count and text show that all
  // three source pages went through.
  EXPECT_EQ(test::PdfInfoField(printed, "Pages"), "3");
  const std::string text = test::RunProgram({"pdftotext", printed, "-"}).out;
  for (const char* page : {"Page 1", "Page 2", "Page 3"})
    EXPECT_NE(text.find(page), std::string::npos) << text;
  // Job 1 is the only job, as the count above showed. Its name is the file's base name with its
  // space kept, not the full path.
  const std::string attributes = cupsd.JobAttributes(1);
  for (const char* line : {"job-name (nameWithoutLanguage) = Report 1.pdf", "fit-to-page (boolean) = true",
                           "print-color-mode (keyword) = color"}) {
    EXPECT_NE(attributes.find(line), std::string::npos) << line << "\n" << attributes;
  }
}

// Source checks come before any printer lookup. With an empty printer name, which alone would log
// "no printer name", a missing file still returns false, and a wrong type or broken PDF throws
// instead.
TEST_F(PdfImagesTest, PrintPDFChecksItsSourceFirst) {
  EXPECT_FALSE(TzoImaging::PrintPDF(U(F("none.pdf")), u"", false));
  test::WriteFileBytes(F("a.png"), "x");
  EXPECT_EQ(ThrownBy([&] { TzoImaging::PrintPDF(U(F("a.png")), u"", false); }),
            "invalid source file type (" + F("a.png") + ")");
  test::WriteFileBytes(F("broken.pdf"), "junk");
  EXPECT_EQ(ThrownBy([&] { TzoImaging::PrintPDF(U(F("broken.pdf")), u"", false); }),
            "pdf invalid content exception");
}

TEST_F(PdfImagesTest, ImageOnlyPagesCarryTheImagesAtTheirPlaces) {
  // 200 x 100 points at 72 dpi: a 100 x 50 point black image at (50, 25) covers 101 x 51 pixels. On the
  // second page the 10 x 10 image in the bottom left corner grows by one pixel beyond the page's edge.
  const std::string pdf = F("one.pdf");
  test::WriteShapesPdf(pdf, "[" + Page(200, 100, Image("rgb", 10, 5, 50, 25, 100, 50)) + "," +
                                Page(200, 100, Image("rgb", 10, 5, 0, 0, 10, 10) + "," + Image("rgb", 4, 4, 150, 50, 20, 20), 90) +
                                "]");
  // count starts at -1, so each check on it proves that the call wrote it.
  int32_t count = -1;
  // The fourth argument limits how many leading pages are rendered. 0 renders all pages, 1 renders
  // only the first, and 2 on a five-page file gives two rasters. At 72 dpi one pixel stands for
  // one point.
  ASSERT_TRUE(TzoImaging::RenderPDFImageOnly(U(pdf), U(F("only.tif")), count, 0, 72));
  EXPECT_EQ(count, 3);
  EXPECT_EQ(test::DarkPixelsPerPage(F("only.tif"), F("plain.tif")), std::to_string(101 * 51) + "\n" +
                                                                          std::to_string(11 * 10 + 21 * 21) + "\n");
  const std::string info = test::RunProgram({"tiffinfo", F("only.tif")}).out;
  EXPECT_NE(info.find("Image Width: 200 Image Length: 100"), std::string::npos) << info;
  EXPECT_NE(info.find("Image Width: 100 Image Length: 200"), std::string::npos) << info;  // the turned page
  EXPECT_NE(info.find("Resolution: 72, 72"), std::string::npos) << info;
  EXPECT_NE(info.find("LZW"), std::string::npos) << info;

  // The first page at 144 dpi: twice the size.
  ASSERT_TRUE(TzoImaging::RenderPDFImageOnly(U(pdf), U(F("big.tif")), count, 1, 144));
  EXPECT_EQ(count, 1);
  EXPECT_EQ(test::DarkPixelsPerPage(F("big.tif"), F("plain.tif")), std::to_string(201 * 101) + "\n");
}

// Text is never drawn, so the pages of a text-only PDF come out white and no images are counted. A
// PDF with no pages returns false and writes no TIFF, a missing file returns false, and a non-PDF
// throws.
TEST_F(PdfImagesTest, ImageOnlyTextPagesAreWhite) {
  test::WritePdf(F("text.pdf"), 5);
  int32_t count = -1;
  ASSERT_TRUE(TzoImaging::RenderPDFImageOnly(U(F("text.pdf")), U(F("white.tif")), count, 2, 20));
  EXPECT_EQ(count, 0);
  EXPECT_EQ(test::DarkPixelsPerPage(F("white.tif"), F("plain.tif")), "0\n0\n");

  test::WriteShapesPdf(F("empty.pdf"), "[]");
  EXPECT_FALSE(TzoImaging::RenderPDFImageOnly(U(F("empty.pdf")), U(F("e.tif")), count, 0, 72));
  EXPECT_FALSE(fs::exists(F("e.tif")));
  EXPECT_FALSE(TzoImaging::RenderPDFImageOnly(U(F("none.pdf")), U(F("e.tif")), count, 0, 72));
  test::WriteFileBytes(F("x.tif"), "x");
  EXPECT_EQ(ThrownBy([&] { TzoImaging::RenderPDFImageOnly(U(F("x.tif")), U(F("e.tif")), count, 0, 72); }),
            "invalid file type (" + F("x.tif") + ")");
}

TEST_F(PdfImagesTest, ScansAreReadWhateverFormTheirFiltersTake) {
  test::WriteScanTiff(F("scan.tif"));
  const std::string dark = test::DarkPixelsPerPage(F("scan.tif"), F("plain.tif"));
  // The scan must have dark pixels; otherwise every equality below would hold even for blank
  // output.
  ASSERT_NE(dark, "0\n");
  // The scan becomes gs.pdf. WithFilterArrays then rewrites it twice, into arrays.pdf and, with
  // the true flag, into chained.pdf. Extraction and rendering must read all three forms alike.
  test::ScanToPdf(F("scan.tif"), F("gs.pdf"));
  test::WithFilterArrays(F("gs.pdf"), F("arrays.pdf"), false);
  test::WithFilterArrays(F("gs.pdf"), F("chained.pdf"), true);
  for (const char* pdf : {"gs.pdf", "arrays.pdf", "chained.pdf"}) {
    SCOPED_TRACE(pdf);
    TStringList names;
    ASSERT_TRUE(TzoImaging::ExtractPDFImages(U(F(pdf)), U(F("out/")), &names));
    ASSERT_EQ(names.Count(), 1);
    EXPECT_EQ(test::DarkPixelsPerPage(StringToUtf8(names.Strings(0)), F("plain.tif")), dark) << "every pixel as scanned";
    // out is removed after each form, so the next form's single image keeps its plain name instead
    // of getting a free "-2" name.
    fs::remove_all(F("out"));

    int32_t count = -1;
    ASSERT_TRUE(TzoImaging::RenderPDFImageOnly(U(F(pdf)), U(F("only.tif")), count, 0, 100));
    EXPECT_EQ(count, 1);
    // Drawn a pixel larger than it is, as the page image draws every image.
    EXPECT_NEAR(std::stod(test::DarkPixelsPerPage(F("only.tif"), F("plain.tif"))), std::stod(dark), std::stod(dark) / 100);
  }
}

// Both functions must throw the content exception on an image that cannot be decoded, rather than
// skipping it.
TEST_F(PdfImagesTest, ImagesThatCannotBeDecodedFailTheJob) {
  // A 1-bit image whose fax data is not what its parameters say: nothing can be read from it.
  test::WriteScanTiff(F("scan.tif"));
  test::ScanToPdf(F("scan.tif"), F("gs.pdf"));
  test::WithFilterArrays(F("gs.pdf"), F("arrays.pdf"), false);
  std::string bytes = test::ReadFileBytes(F("arrays.pdf"));
  // Each replacement has exactly the length of the text it replaces (5 and 12 bytes). Byte offsets
  // and the cross-reference table stay valid, so only decoding the image fails.
  bytes.replace(bytes.find("/K -1"), 5, "/K 99");
  bytes.replace(bytes.find("/Columns 850"), 12, "/Columns 851");
  test::WriteFileBytes(F("bad.pdf"), bytes);
  int32_t count = -1;
  EXPECT_EQ(ThrownBy([&] { TzoImaging::RenderPDFImageOnly(U(F("bad.pdf")), U(F("only.tif")), count, 0, 72); }),
            "pdf invalid content exception");
  // A failed render leaves no partial TIFF behind.
  EXPECT_FALSE(fs::exists(F("only.tif")));
  EXPECT_EQ(ThrownBy([&] { TzoImaging::ExtractPDFImages(U(F("bad.pdf")), U(F("out/")), nullptr); }),
            "pdf invalid content exception");
}

}  // namespace
}  // namespace zo
