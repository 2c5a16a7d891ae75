#include "imaging/zoBinarisation.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

String U(const std::string& s) { return Utf8ToString(s); }

std::vector<std::string> Files(const test::TempDir& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir.Path()))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A white page with lines of text in its upper half, turned clockwise by 90 x code degrees (0: upright).
platform::RasterImage TextPage(const test::TempDir& dir, int code) {
  const std::string blank = dir.Folder() + "blank.tif";
  test::WriteTiffPage(blank, 8, 1200, 1600);
  platform::RasterImage image;
  EXPECT_EQ(image.LoadFromFile(blank), platform::sdk_status::kOk);
  fs::remove(blank);
  for (int line = 0; line < 12; ++line) {
    EXPECT_EQ(
        image.DrawRotatedText(0, "The quick brown fox jumps over the lazy dog, quietly.", 50, 100 + line * 60,
                              34, false, platform::ARGBI(255, 0, 0, 0), "DejaVu Serif", true),
        platform::sdk_status::kOk);
  }
  if (code != 0) {
    EXPECT_EQ(image.Rotate(code), platform::sdk_status::kOk);
  }
  return image;
}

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
    TzoImaging::BinarizeImage(image, static_cast<TzoBinarizationMode>(7));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "invalid binarization mode");
  }
  platform::RasterImage empty;
  EXPECT_THROW(TzoImaging::BinarizeImage(empty, zoBM_Otsu), Exception) << "wrong state";
}

TEST(TzoImaging, GetImageOrientationOfTurnedPages) {
  test::TempDir dir;
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(dir.Folder() + "none.png")), 0);
  for (const int code : {0, 1, 2, 3}) {
    SCOPED_TRACE(code);
    const std::string png = dir.Folder() + "page.png";
    ASSERT_EQ(TextPage(dir, code).SaveAsPNG(png), platform::sdk_status::kOk);
    EXPECT_EQ(TzoImaging::GetImageOrientation(U(png)), 90 * code);
  }
}

TEST(TzoImaging, AutoRotateImageReplacesTurnedJpegsAndKeepsOtherTypes) {
  test::TempDir dir;
  const std::string jpg = dir.Folder() + "Scan.JPG";
  ASSERT_EQ(TextPage(dir, 2).SaveAsJPEG(jpg, 90), platform::sdk_status::kOk);
  ASSERT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 180);
  ASSERT_TRUE(TzoImaging::AutoRotateImage(U(jpg), false));
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 0);
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("1200x1600"), std::string::npos);

  // A quarter turn brings a landscape page back to portrait.
  ASSERT_EQ(TextPage(dir, 1).SaveAsJPEG(jpg, 90), platform::sdk_status::kOk);
  ASSERT_TRUE(TzoImaging::AutoRotateImage(U(jpg), true));
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("1200x1600"), std::string::npos);
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(jpg)), 0);

  // A PNG is turned in memory only.
  const std::string png = dir.Folder() + "page.png";
  ASSERT_EQ(TextPage(dir, 2).SaveAsPNG(png), platform::sdk_status::kOk);
  const std::string before = test::ReadFileBytes(png);
  EXPECT_TRUE(TzoImaging::AutoRotateImage(U(png), false));
  EXPECT_EQ(test::ReadFileBytes(png), before);

  EXPECT_FALSE(TzoImaging::AutoRotateImage(U(dir.Folder() + "none.jpg"), false));
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 1);
  EXPECT_FALSE(TzoImaging::AutoRotateImage(U(pdf), false));
  EXPECT_EQ(Files(dir), (std::vector<std::string>{"Scan.JPG", "doc.pdf", "page.png"}));
}

TEST(TzoImaging, AutoRotateImageTurnsTiffPagesAndLeavesUprightOnes) {
  test::TempDir dir;
  const std::string upright = dir.Folder() + "up.tif";
  ASSERT_EQ(TextPage(dir, 0).SaveAsTiff(upright, platform::TiffCompression::Lzw), platform::sdk_status::kOk);
  const std::string before = test::ReadFileBytes(upright);
  EXPECT_TRUE(TzoImaging::AutoRotateImage(U(upright), true));
  EXPECT_EQ(test::ReadFileBytes(upright), before) << "upright pages are not rewritten, also with Deskew";

  // Two 1-bit pages, the first upside down: both come back upright, still Group 4.
  platform::RasterImage turned = TextPage(dir, 2);
  ASSERT_TRUE(TzoImaging::BinarizeImage(turned, zoBM_Default));
  ASSERT_EQ(turned.SaveAsTiff(dir.Folder() + "p1.tif", platform::TiffCompression::CcittGroup4),
            platform::sdk_status::kOk);
  platform::RasterImage straight = TextPage(dir, 0);
  ASSERT_TRUE(TzoImaging::BinarizeImage(straight, zoBM_Default));
  ASSERT_EQ(straight.SaveAsTiff(dir.Folder() + "p2.tif", platform::TiffCompression::CcittGroup4),
            platform::sdk_status::kOk);
  const std::string tif = dir.Folder() + "two.tif";
  ASSERT_EQ(test::RunProgram({"tiffcp", dir.Folder() + "p1.tif", dir.Folder() + "p2.tif", tif}).exitCode, 0);
  ASSERT_EQ(TzoImaging::GetImageOrientation(U(tif)), 180);
  EXPECT_TRUE(TzoImaging::AutoRotateImage(U(tif), false));
  EXPECT_EQ(test::TiffPages(tif), 2);
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "CCITT Group 4");
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(tif)), 0);
  platform::RasterImage pages;
  ASSERT_EQ(pages.LoadMultiPageTiff(tif), platform::sdk_status::kOk);
  ASSERT_EQ(pages.SelectPage(2), platform::sdk_status::kOk);
  int32_t degrees = -1;
  ASSERT_EQ(pages.GetOrientation(degrees), platform::sdk_status::kOk);
  EXPECT_EQ(degrees, 0) << "the upright page stays upright";
}

}  // namespace
}  // namespace zo
