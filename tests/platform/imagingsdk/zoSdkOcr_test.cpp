#include "platform/imagingsdk/zoSdkOcr.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "platform/imagingsdk/zoSdkPdfText.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoRealPageFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(OcrEngine, RefusesMisuseAndUnknownLanguages) {
  test::TempDir dir;
  OcrEngine ocr;
  std::string id;
  EXPECT_EQ(ocr.SetOCRMode(0), sdk_status::kOk);
  EXPECT_EQ(ocr.SetOCRMode(1), sdk_status::kInvalidParameter);
  EXPECT_EQ(ocr.SetImage(RasterImage()), sdk_status::kWrongState);
  EXPECT_EQ(ocr.RunOCR("eng", id), sdk_status::kWrongState);
  const std::string tif = dir.Folder() + "blank.tif";
  test::WriteTiffPage(tif, 1, 200, 100);
  RasterImage page;
  ASSERT_EQ(page.LoadFromFile(tif), sdk_status::kOk);
  ASSERT_EQ(ocr.SetImage(page), sdk_status::kOk);
  ocr.SetResourceFolder(dir.Folder());  // no language data there: the system's is used
  EXPECT_EQ(ocr.RunOCR("zzz", id), sdk_status::kOcrDictionaryNotFound);
  ASSERT_EQ(ocr.RunOCR("eng", id), sdk_status::kOk);
  EXPECT_EQ(ocr.GetOCRResultText(id), "");  // a blank page
  std::string second;
  ASSERT_EQ(ocr.RunOCR("", second), sdk_status::kOk);
  EXPECT_NE(second, id);
  ocr.ReleaseOCRResults();
  EXPECT_EQ(ocr.GetOCRResultText("no such id"), "");
}

// zlib's paper on CRC calculation (zlib1g-dev), gzip-compressed.
constexpr const char* kCrcDocPdfGz = "/usr/share/doc/zlib1g-dev/crc-doc.1.0.pdf.gz";

int32_t OrientationOf(OcrEngine& ocr, const std::string& file) {
  RasterImage page;
  EXPECT_EQ(page.LoadFromFile(file), sdk_status::kOk) << file;
  EXPECT_EQ(ocr.SetImage(page), sdk_status::kOk);
  int32_t degrees = -1;
  EXPECT_EQ(ocr.GetOrientation(degrees), sdk_status::kOk);
  return degrees;
}

// One engine judges every page: real pages of manuals and a Cyrillic form, grey, 1 bit, blurred, JPEG and
// noisy. The 1-bit and blurred pages are ones the detection alone misreads or barely tells: the upright
// ones it would answer 180 at confidences above 2; the others it answers 0 with its second best right,
// or a quarter turn the wrong way.
TEST(OcrEngine, OrientationOfRealPagesInEveryTurn) {
  struct Case {
    const char* pdf;
    int page;
    int dpi;
    bool mono;
    std::vector<std::string> options;
    const char* ext;
    std::vector<int> turns;
  };
  const std::vector<int> all{0, 90, 180, 270};
  const std::vector<std::string> bilevel{"-threshold", "50%", "-type", "bilevel", "-compress", "Group4"};
  const std::vector<std::string> blur{"-blur", "0x1.5"};
  test::TempDir dir;
  const std::string crcDoc = dir.Folder() + "crc-doc.pdf";
  test::WriteFileBytes(crcDoc, test::RunProgram({"gzip", "-dc", kCrcDocPdfGz}).out);
  const Case cases[] = {
      {test::kMimeSpecPdf, 3, 200, false, {}, "png", all},
      {test::kTasn1Pdf, 10, 300, true, {"-compress", "Group4"}, "tif", all},
      {test::kRussianFormPdf, 1, 150, false, {"-quality", "40"}, "jpg", all},
      {test::kMimeSpecPdf, 5, 200, false, test::kSaltAndPepper, "png", {90, 180}},
      {crcDoc.c_str(), 8, 200, false, bilevel, "tif", {0}},
      {crcDoc.c_str(), 8, 150, false, bilevel, "tif", {180}},
      {test::kMimeSpecPdf, 5, 200, false, blur, "png", {0, 180, 270}},
  };
  OcrEngine ocr;
  for (const Case& c : cases) {
    const std::string drawn = test::DrawRealPage(c.pdf, c.page, c.dpi, dir.Folder() + "drawn", c.mono);
    for (const int turn : c.turns) {
      const std::string file = dir.Folder() + "page-" + std::to_string(turn) + "." + c.ext;
      SCOPED_TRACE(std::string(c.pdf) + " page " + std::to_string(c.page) + " at " + std::to_string(c.dpi) +
                   " dpi as " + c.ext + " turned " + std::to_string(turn));
      test::WriteTurned(drawn, file, turn, c.options);
      EXPECT_EQ(OrientationOf(ocr, file), turn);
    }
  }
  // A page longer than the detection takes whole is judged shrunk.
  const std::string large = dir.Folder() + "large.tif";
  test::WriteBilevelPageTurnedInPdf(test::kTasn1Pdf, 12, 600, large, 270);
  EXPECT_EQ(OrientationOf(ocr, large), 270);
}

// Pages with nothing or next to nothing to read answer 0 and leave the engine fit for the next page; an
// image too small for a line of text is answered before any engine starts.
TEST(OcrEngine, OrientationOfBlankAndNearBlankPagesIsZero) {
  test::TempDir dir;
  int32_t degrees = -1;
  {
    OcrEngine unused;
    EXPECT_EQ(unused.GetOrientation(degrees), sdk_status::kWrongState);
    EXPECT_EQ(degrees, 0);
  }

  const std::string tiny = dir.Folder() + "tiny.tif";
  test::WriteTiffPage(tiny, 8, 1, 1);
  RasterImage tinyPage;
  ASSERT_EQ(tinyPage.LoadFromFile(tiny), sdk_status::kOk);
  const auto started = std::chrono::steady_clock::now();
  {
    OcrEngine fresh;
    ASSERT_EQ(fresh.SetImage(tinyPage), sdk_status::kOk);
    degrees = -1;
    EXPECT_EQ(fresh.GetOrientation(degrees), sdk_status::kOk);
  }
  EXPECT_EQ(degrees, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(100));

  const std::string white = dir.Folder() + "white.tif";
  const std::string bilevel = dir.Folder() + "bilevel.tif";
  test::WriteTiffPage(white, 8, 1700, 2200);
  test::WriteTiffPage(bilevel, 1, 2480, 3508);
  // A heading alone on a page turned a quarter, speckles alone, and ImageMagick's photograph of a rose.
  const std::string title = dir.Folder() + "title.png";
  ASSERT_EQ(
      test::RunProgram({"convert", "-size", "1700x2200", "xc:white", "-font", "DejaVu-Sans", "-pointsize",
                        "40", "-annotate", "+200+300", "Contents", "-rotate", "90", title})
          .exitCode,
      0);
  const std::string specks = dir.Folder() + "specks.png";
  ASSERT_EQ(test::RunProgram({"convert", "-size", "1700x2200", "xc:white", "-attenuate", "0.5", "+noise",
                              "Impulse", "-colorspace", "gray", specks})
                .exitCode,
            0);
  const std::string photo = dir.Folder() + "photo.jpg";
  ASSERT_EQ(test::RunProgram({"convert", "rose:", "-resize", "1400x920", photo}).exitCode, 0);
  OcrEngine ocr;
  for (const std::string& file : {white, bilevel, tiny, title, specks, photo}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(OrientationOf(ocr, file), 0);
  }
  const std::string page = dir.Folder() + "page.png";
  test::WriteRealPage(test::kMimeSpecPdf, 3, 200, page, 270);
  EXPECT_EQ(OrientationOf(ocr, page), 270);
}

// Orientation data comes from the resource folder when it holds it, else from the system's; without
// either the engine says so and answers 0.
TEST(OcrEngine, OrientationDataFromTheResourceFolderOrTheSystem) {
  test::TempDir dir;
  const std::string page = dir.Folder() + "page.png";
  test::WriteRealPage(test::kMimeSpecPdf, 3, 200, page, 90);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(page), sdk_status::kOk);
  const std::filesystem::path system = "/usr/share/tesseract-ocr/5/tessdata/osd.traineddata";
  ASSERT_TRUE(std::filesystem::exists(system)) << "tesseract-ocr-osd is not installed";
  const std::string data = dir.Folder() + "data/";
  std::filesystem::create_directories(data);
  std::filesystem::copy_file(system, data + "osd.traineddata");

  // The system's data is out of reach for the length of this test.
  const char* saved = std::getenv("TESSDATA_PREFIX");
  const std::optional<std::string> before = saved ? std::optional<std::string>(saved) : std::nullopt;
  ASSERT_EQ(setenv("TESSDATA_PREFIX", (dir.Folder() + "empty/").c_str(), 1), 0);
  int32_t withoutData = -1;
  int32_t withFolder = -1;
  {
    OcrEngine ocr;
    ocr.SetResourceFolder(dir.Folder());
    ASSERT_EQ(ocr.SetImage(image), sdk_status::kOk);
    EXPECT_EQ(ocr.GetOrientation(withoutData), sdk_status::kOcrDictionaryNotFound);
    OcrEngine inFolder;
    inFolder.SetResourceFolder(data);
    ASSERT_EQ(inFolder.SetImage(image), sdk_status::kOk);
    EXPECT_EQ(inFolder.GetOrientation(withFolder), sdk_status::kOk);
  }
  if (before) {
    setenv("TESSDATA_PREFIX", before->c_str(), 1);
  } else {
    unsetenv("TESSDATA_PREFIX");
  }
  EXPECT_EQ(withoutData, 0);
  EXPECT_EQ(withFolder, 90);
}

TEST(PdfTextReader, ReadsPageTextAndRefusesWhatItCannotOpen) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 2);
  PdfTextReader reader;
  EXPECT_EQ(reader.GetPageText(), "");
  ASSERT_EQ(reader.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_EQ(reader.GetPageCount(), 2);
  EXPECT_EQ(reader.GetPageText(), "Page 1");
  ASSERT_EQ(reader.SelectPage(2), sdk_status::kOk);
  EXPECT_EQ(reader.GetPageText(), "Page 2");
  EXPECT_EQ(reader.SelectPage(3), sdk_status::kInvalidParameter);

  EXPECT_EQ(reader.LoadFromFile(dir.Folder() + "none.pdf"), sdk_status::kPdfCannotOpenFile);
  EXPECT_EQ(reader.GetPageCount(), 0);
  const std::string junk = dir.Folder() + "junk.pdf";
  test::WriteFileBytes(junk, "not a pdf");
  EXPECT_EQ(reader.LoadFromFile(junk), sdk_status::kPdfInvalidContent);
}

}  // namespace
}  // namespace zo::platform
