/*
 * Tests PdfRenderer on PDFs made by test::WritePdf. A loaded document with a selected page is
 * rendered two ways: one page into a RasterImage, or every page into a multi-page TIFF that
 * tiffinfo reads back. Render calls are expected to answer kWrongState in three cases: before any
 * successful load, after a failed load, and after CloseDocument. So the order the renderer needs
 * is load, then select, then render.
 */
#include "platform/imagingsdk/zoSdkPdfRender.h"

#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(PdfRenderer, RendersTheSelectedPageAtTheAskedResolution) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "a.pdf";
  test::WritePdf(pdf, 2);
  PdfRenderer renderer;
  ASSERT_EQ(renderer.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_EQ(renderer.GetPageCount(), 2);
  EXPECT_EQ(renderer.SelectPage(3), sdk_status::kInvalidParameter);
  ASSERT_EQ(renderer.SelectPage(2), sdk_status::kOk);
  RasterImage page;
  ASSERT_EQ(renderer.RenderPage(72, page), sdk_status::kOk);
  EXPECT_EQ(page.GetPageCount(), 1);
  // At 72 dpi one pixel is one point, so the page measures 612 by 792 points.
  EXPECT_EQ(page.GetWidth(), 612);
  EXPECT_EQ(page.GetHeight(), 792);
  EXPECT_EQ(page.GetBitDepth(), 32);
  EXPECT_EQ(page.GetVerticalResolution(), 72.0F);
  EXPECT_EQ(renderer.RenderPage(0, page), sdk_status::kInvalidParameter);

  const std::string tif = dir.Folder() + "a.tif";
  // Half of 72 dpi halves each side, so 612 by 792 becomes 306 by 396, which the loop below counts
  // once per page.
  ASSERT_EQ(renderer.RenderToTiff(36, 0, tif), sdk_status::kOk);
  const std::string info = test::RunProgram({"tiffinfo", tif}).out;
  EXPECT_EQ(test::RunProgram({"tiffinfo", tif}).exitCode, 0);
  size_t pages = 0;
  // Each TIFF directory that tiffinfo reports at the halved size is one match. Two matches show
  // that both pages went into the file, not just the selected page 2.
  for (size_t at = info.find("Image Width: 306 Image Length: 396"); at != std::string::npos;
       at = info.find("Image Width: 306 Image Length: 396", at + 1)) {
    ++pages;
  }
  EXPECT_EQ(pages, 2U) << info;
  // DarkPixelsPerPage prints one count per page, so "0\n0\n" would mean both pages came out blank.
  EXPECT_NE(test::DarkPixelsPerPage(tif, dir.Folder() + "plain.tif"), "0\n0\n") << "the text is drawn";
}

TEST(PdfRenderer, MissingJunkAndClosedDocuments) {
  test::TempDir dir;
  PdfRenderer renderer;
  RasterImage page;
  EXPECT_EQ(renderer.LoadFromFile(dir.Folder() + "none.pdf"), sdk_status::kFileNotFound);
  const std::string junk = dir.Folder() + "junk.pdf";
  test::WriteFileBytes(junk, "%PDF-1.4 nothing else");
  EXPECT_EQ(renderer.LoadFromFile(junk), sdk_status::kPdfInvalidContent);
  EXPECT_EQ(renderer.GetPageCount(), 0);
  // The failed load left no document, so both kinds of rendering are refused.
  EXPECT_EQ(renderer.RenderPage(72, page), sdk_status::kWrongState);
  EXPECT_EQ(renderer.RenderToTiff(72, 0, dir.Folder() + "x.tif"), sdk_status::kWrongState);
  const std::string pdf = dir.Folder() + "a.pdf";
  test::WritePdf(pdf, 1);
  ASSERT_EQ(renderer.LoadFromFile(pdf), sdk_status::kOk);
  // The folder in the path does not exist, so creating the TIFF fails after a good load.
  EXPECT_EQ(renderer.RenderToTiff(72, 0, dir.Folder() + "no/such/x.tif"), sdk_status::kCannotCreateFile);
  renderer.CloseDocument();
  EXPECT_EQ(renderer.RenderPage(72, page), sdk_status::kWrongState);
}

}  // namespace
}  // namespace zo::platform
