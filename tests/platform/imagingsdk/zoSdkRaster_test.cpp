#include "platform/imagingsdk/zoSdkRaster.h"

#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(RasterImage, DrawingKeepsOneBitAndGreyPagesInTheirDepth) {
  for (const int bits : {1, 8, 24}) {
    SCOPED_TRACE(bits);
    test::TempDir dir;
    const std::string tif = dir.Folder() + "p.tif";
    test::WriteTiffPage(tif, bits, 120, 60);
    RasterImage image;
    ASSERT_EQ(image.LoadFromFile(tif), sdk_status::kOk);
    EXPECT_EQ(image.GetHorizontalResolution(), 200.0F);
    const int32_t depth = image.GetBitDepth();
    double width = 0;
    ASSERT_EQ(image.GetTextWidth("COPY", "DejaVu Sans", 40, true, width), sdk_status::kOk);
    EXPECT_GT(width, 40);
    ASSERT_EQ(image.DrawRotatedText(0, "COPY", 2, 40, 40, true, ARGBI(255, 0, 0, 0), "DejaVu Sans", true),
              sdk_status::kOk);
    EXPECT_EQ(image.GetBitDepth(), bits == 24 ? 32 : depth);
    EXPECT_EQ(image.DrawRotatedText(0, "COPY", 2, 40, 0, true, ARGBI(255, 0, 0, 0), "DejaVu Sans", true),
              sdk_status::kInvalidParameter);
    EXPECT_EQ(image.DrawRotatedText(0, "COPY", 2, 40, 10, true, ARGBI(255, 0, 0, 0), "NoSuchFontXYZ", true),
              sdk_status::kFontFamilyNotFound);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_EQ(image.SaveAsTiff(out, TiffCompression::CcittGroup4), sdk_status::kOk);
    EXPECT_NE(test::DarkPixelsPerPage(out, dir.Folder() + "plain.tif"), "0\n");
  }
}

TEST(RasterImage, MissingUnknownAndUnwritable) {
  test::TempDir dir;
  RasterImage image;
  EXPECT_EQ(image.LoadFromFile(dir.Folder() + "none.png"), sdk_status::kFileNotFound);
  const std::string junk = dir.Folder() + "junk.png";
  test::WriteFileBytes(junk, "no image here");
  EXPECT_EQ(image.LoadFromFile(junk), sdk_status::kUnknownImageFormat);
  EXPECT_EQ(image.GetPageCount(), 0);
  EXPECT_EQ(image.SelectPage(1), sdk_status::kInvalidParameter);
  const std::string tif = dir.Folder() + "p.tif";
  test::WriteTiffPage(tif, 8, 10, 10);
  ASSERT_EQ(image.LoadMultiPageTiff(tif), sdk_status::kOk);
  EXPECT_EQ(image.SaveAsTGA(dir.Folder() + "no/such/folder/x.tga"), sdk_status::kCannotCreateFile);
  EXPECT_EQ(image.SaveAsPNG(dir.Folder() + "no/such/folder/x.png"), sdk_status::kCannotCreateFile);
}

}  // namespace
}  // namespace zo::platform
