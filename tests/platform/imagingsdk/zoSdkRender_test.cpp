/*
 * Tests PdfRenderer as declared in zoSdkRender.h. A selected page rendered into a RasterImage must
 * match the size pdftoppm gives at the same resolution, and must show dark text pixels. A page
 * number past the count, and a resolution of 0, are refused. After CloseDocument the page count is
 * 0 and rendering answers kWrongState. A missing file answers kPdfCannotOpenFile, and a damaged
 * one answers kPdfInvalidContent.
 */
#include "platform/imagingsdk/zoSdkRender.h"

#include "platform/imagingsdk/zoSdkRaster.h"

#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(PdfRenderer, RendersPagesAtTheResolutionAsked) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 2);
  PdfRenderer renderer;
  ASSERT_EQ(renderer.LoadFromFile(pdf), sdk_status::kOk);
  ASSERT_EQ(renderer.GetPageCount(), 2);
  ASSERT_EQ(renderer.SelectPage(2), sdk_status::kOk);
  RasterImage image;
  ASSERT_EQ(renderer.RenderPageToImage(150, true, image), sdk_status::kOk);
  const std::string ours = dir.Folder() + "ours.png";
  ASSERT_EQ(image.SaveAsPNG(ours), sdk_status::kOk);
  // pdftoppm (Poppler's own tool) draws the same page at the same size.
  ASSERT_EQ(test::RunProgram({"pdftoppm", "-r", "150", "-f", "2", "-l", "2", "-singlefile", "-png", pdf,
                              dir.Folder() + "theirs"})
                .exitCode,
            0);
  const std::string theirs = dir.Folder() + "theirs.png";
  // Only the leading part of "size", where the width and height stand, is compared, so depth and
  // colour type may differ from pdftoppm's.
  EXPECT_EQ(test::PngQuery(ours, "size").substr(0, 9), test::PngQuery(theirs, "size").substr(0, 9));
  // A page 612 points wide at 150 dpi gives 612 times 150 divided by 72, which is 1275 pixels.
  EXPECT_EQ(image.GetWidth(), 1275);
  EXPECT_EQ(image.GetHorizontalResolution(), 150.0F);
  EXPECT_NE(test::PngQuery(ours, "dark"), "0") << "the page's text is drawn";

  EXPECT_EQ(renderer.SelectPage(3), sdk_status::kInvalidParameter);
  // A resolution of 0 is refused.
  EXPECT_EQ(renderer.RenderPageToImage(0, true, image), sdk_status::kInvalidParameter);
  renderer.CloseDocument();
  EXPECT_EQ(renderer.GetPageCount(), 0);
  // After closing, the document is gone, so rendering is refused.
  EXPECT_EQ(renderer.RenderPageToImage(72, true, image), sdk_status::kWrongState);
}

TEST(PdfRenderer, MissingAndDamagedFiles) {
  test::TempDir dir;
  PdfRenderer renderer;
  EXPECT_EQ(renderer.LoadFromFile(dir.Folder() + "none.pdf"), sdk_status::kPdfCannotOpenFile);
  const std::string junk = dir.Folder() + "junk.pdf";
  test::WriteFileBytes(junk, "%PDF-1.4 not really");
  EXPECT_EQ(renderer.LoadFromFile(junk), sdk_status::kPdfInvalidContent);
  EXPECT_EQ(renderer.GetPageCount(), 0);
}

}  // namespace
}  // namespace zo::platform
