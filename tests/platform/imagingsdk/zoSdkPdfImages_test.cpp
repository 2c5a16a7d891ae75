#include "platform/imagingsdk/zoSdkPdfImages.h"

#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoPdfTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(PdfPageImages, OneBitImagesAndTheirCorners) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "bit.pdf";
  test::WriteShapesPdf(pdf, R"([{"w": 300, "h": 200, "images": [{"kind": "bit", "pw": 16, "ph": 8, "x": 100, "y": 10, "sw": 32, "sh": 16}]}])");
  PdfPageImages images;
  ASSERT_EQ(images.LoadFromFile(pdf), sdk_status::kOk);
  EXPECT_EQ(images.GetPageWidth(), 300);
  ASSERT_EQ(images.GetPageImageCount(), 1);
  PageImageCorners c;
  ASSERT_EQ(images.GetPageImageCoordinates(1, c), sdk_status::kOk);
  EXPECT_EQ(c.x0, 100);
  EXPECT_EQ(c.y0, 26);
  EXPECT_EQ(c.x2, 132);
  EXPECT_EQ(c.y2, 10);
  RasterImage image;
  ASSERT_EQ(images.ExtractPageImage(1, image), sdk_status::kOk);
  EXPECT_EQ(image.GetBitDepth(), 1);
  EXPECT_EQ(image.GetWidth(), 16);
  EXPECT_EQ(image.SaveAsTiff(dir.Folder() + "b.tif", TiffCompression::CcittGroup4), sdk_status::kOk);
  EXPECT_EQ(images.ExtractPageImage(2, image), sdk_status::kInvalidParameter);
}

}  // namespace
}  // namespace zo::platform
