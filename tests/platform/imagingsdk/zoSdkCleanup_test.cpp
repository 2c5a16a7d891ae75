/*
 * Runs the imaging SDK's cleanup, crop and OMR calls on small synthetic pages. Each test writes a
 * page description as a TIFF, loads it into a RasterImage and runs the call. It then checks the
 * returned status, or saves the result and counts dark pixels in chosen rectangles. Load and
 * Counts share the test's temporary folder, so every call overwrites page.tif, out.tif and
 * plain.tif.
 */
#include "platform/imagingsdk/zoSdkCleanup.h"

#include <cmath>

#include "platform/imagingsdk/zoSdkOmr.h"
#include "tests/imaging/zoScanTestImages.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using nlohmann::json;

// Wraps the single page description in an array because the writer takes a list of pages; a failed
// load is reported but the image is still returned.
RasterImage Load(const test::TempDir& dir, const json& page) {
  const std::string file = dir.Folder() + "page.tif";
  test::WriteScanImage(file, json::array({page}));
  RasterImage image;
  EXPECT_EQ(image.LoadFromFile(file), sdk_status::kOk);
  return image;
}

// Saves the current image as LZW TIFF and reads it back through an uncompressed copy, returning
// the first page's report with the dark count of each region, the total dark count and the
// resolution.
json Counts(const test::TempDir& dir, const RasterImage& image, const json& regions) {
  const std::string out = dir.Folder() + "out.tif";
  EXPECT_EQ(image.SaveAsTiff(out, TiffCompression::Lzw), sdk_status::kOk);
  return test::ReadScanImage(out, dir.Folder() + "plain.tif", regions).at(0);
}

TEST(SdkCleanup, DespeckleRemovesSpecksBelowTheStrength) {
  test::TempDir dir;
  RasterImage image = Load(dir, {{"w", 60},
                                 {"h", 40},
                                 {"mode", "1"},
                                 {"dpi", {300, 300}},
                                 {"rects", {{5, 5, 4, 4, 0}, {20, 5, 5, 2, 0}, {40, 20, 1, 1, 0}}}});
  // Strength 5 with first argument 0: the 4 x 4 square and the 1 x 1 dot go, and the 5 x 2 bar
  // stays, since the total of 10 dark pixels is exactly that bar.
  ASSERT_EQ(FxBitonalDespeckleAdvanced(image, 0, 5), sdk_status::kOk);
  const json page = Counts(dir, image, {{5, 5, 4, 4}, {20, 5, 5, 2}});
  EXPECT_EQ(page["regions"][0], 0) << "4 x 4 goes";
  EXPECT_EQ(page["regions"][1], 10) << "5 pixels wide stays";
  EXPECT_EQ(page["dark"], 10);
  EXPECT_EQ(page["xres"], 300);
}

TEST(SdkCleanup, StatusesForEmptyImagesWrongDepthsAndBadArguments) {
  test::TempDir dir;
  RasterImage empty;
  EXPECT_EQ(empty.ConvertTo1Bpp(), sdk_status::kWrongState);
  EXPECT_EQ(AutoDeskew(empty), sdk_status::kWrongState);
  EXPECT_EQ(Crop(empty, 0, 0, 1, 1), sdk_status::kWrongState);
  EXPECT_FALSE(IsNegative(empty));

  RasterImage grey = Load(dir, {{"w", 30}, {"h", 20}, {"mode", "L"}});
  EXPECT_EQ(FxBitonalDespeckleAdvanced(grey, 0, 5), sdk_status::kUnsupportedPixelFormat);
  EXPECT_EQ(RemoveLines(grey, LineOrientation::Horizontal), sdk_status::kUnsupportedPixelFormat);
  EXPECT_EQ(FxBitonalDilate4(grey), sdk_status::kUnsupportedPixelFormat);
  EXPECT_EQ(CropBlackBordersEx(grey), sdk_status::kUnsupportedPixelFormat);
  // The page is 30 wide, so x = 30 starts just past its last column.
  EXPECT_EQ(Crop(grey, 30, 0, 5, 5), sdk_status::kInvalidParameter) << "wholly outside the page";
  EXPECT_EQ(Crop(grey, 0, 0, 0, 5), sdk_status::kInvalidParameter);
  EXPECT_EQ(Resize(grey, 0, 5, Interpolation::NearestNeighbor), sdk_status::kInvalidParameter);
  EXPECT_EQ(SetResolution(grey, 0, 300), sdk_status::kInvalidParameter);
  EXPECT_EQ(FxSoften(grey, 101), sdk_status::kInvalidParameter);
  EXPECT_EQ(grey.GetWidth(), 30) << "refused calls leave the page";

  // The request is clipped to the page: 30 - 20 leaves 10 columns and 20 - 10 leaves 10 rows.
  ASSERT_EQ(Crop(grey, 20, 10, 50, 50), sdk_status::kOk);
  EXPECT_EQ(grey.GetWidth(), 10) << "cut to the page";
  EXPECT_EQ(grey.GetHeight(), 10);
  ASSERT_EQ(FxEdgeEnhance(grey), sdk_status::kOk);
  ASSERT_EQ(grey.ConvertTo1Bpp(), sdk_status::kOk);
  // Edge enhance accepted the grey page but refuses it once it is 1 bit per pixel.
  EXPECT_EQ(FxEdgeEnhance(grey), sdk_status::kUnsupportedPixelFormat);
}

TEST(SdkCleanup, MarksNeedTheirInnerPartDarkAndEmptyAreasAnswerNothing) {
  test::TempDir dir;
  // A box outline alone, then a box half filled inside.
  RasterImage image = Load(dir, {{"w", 200},
                                 {"h", 60},
                                 {"mode", "L"},
                                 {"rects",
                                  {{10, 10, 40, 2, 0},
                                   {10, 48, 40, 2, 0},
                                   {10, 10, 2, 40, 0},
                                   {48, 10, 2, 40, 0},
                                   {110, 10, 40, 40, 0},
                                   {110, 10, 40, 20, 255}}}});
  // The areas are the outline box, the half-filled box, one wholly past the 200 pixel width and
  // one of zero width; the last two still get a mark each, with confidence 0.
  const std::vector<OmrArea> areas{{10, 10, 40, 40}, {110, 10, 40, 40}, {300, 0, 10, 10}, {0, 0, 0, 10}};
  std::vector<OmrMark> marks;
  ASSERT_EQ(OMRDetectMarks(image, areas, 50, marks, false), sdk_status::kOk);
  ASSERT_EQ(marks.size(), 4U);
  EXPECT_FALSE(marks[0].marked);
  EXPECT_EQ(marks[0].confidence, 100);
  EXPECT_TRUE(marks[1].marked);
  EXPECT_FALSE(marks[2].marked) << "off the page";
  EXPECT_EQ(marks[2].confidence, 0);
  EXPECT_EQ(marks[3].confidence, 0);
  ASSERT_EQ(OMRDetectMarks(image, areas, 0, marks, false), sdk_status::kOk);
  EXPECT_FALSE(marks[1].marked) << "sensitivity 0 asks for more than half";
  EXPECT_EQ(OMRDetectOvalMarks(image, areas, std::nan(""), marks, false), sdk_status::kInvalidParameter);
  RasterImage empty;
  EXPECT_EQ(OMRDetectMarks(empty, areas, 50, marks, false), sdk_status::kWrongState);
}

}  // namespace
}  // namespace zo::platform
