#include "platform/imagingsdk/zoSdkOcr.h"

#include "platform/imagingsdk/zoSdkPdfText.h"
#include "tests/imaging/zoImagingTestFiles.h"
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
