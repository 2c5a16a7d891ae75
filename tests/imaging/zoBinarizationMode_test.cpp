/*
 * Tests BinarizePage, which turns a RasterImage into a 1-bit image in place for each
 * TzoBinarizationMode. The first test draws dark blocks on a grey gradient. It checks that each
 * mode keeps the blocks fully black, leaves the top band mostly white and keeps the 200 dpi
 * resolution. The second test checks that an unknown mode throws and leaves the 8-bit image as it
 * was, and that an empty image throws.
 */
#include "imaging/zoBinarizationMode.h"

#include "foundation/text/zoException.h"
#include "tests/imaging/zoScanTestImages.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using nlohmann::json;

TEST(TzoBinarizationMode, EveryModeKeepsTextOnAnUnevenBackground) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "page.tif";
  // Background darkening from white to light grey across the page; dark "text" blocks on it.
  json rects = json::array();
  // There are 20 strips 10 px wide with rects given as {x, y, w, h, grey}. Grey falls from 255 at
  // x=0 to 255 − 190/4 = 208 at x=190.
  for (int x = 0; x < 200; x += 10) rects.push_back({x, 0, 10, 120, 255 - x / 4});
  rects.push_back({30, 30, 30, 10, 40});
  rects.push_back({140, 70, 30, 10, 60});
  test::WriteScanImage(
      src, json::array({json{{"w", 200}, {"h", 120}, {"mode", "L"}, {"dpi", {200, 200}}, {"rects", rects}}}));
  const json regions = {{30, 30, 30, 10}, {140, 70, 30, 10}, {0, 0, 200, 20}};
  for (const TzoBinarizationMode mode : {zoBM_Default, zoBM_Fast, zoBM_Bradley, zoBM_Sauvola, zoBM_Otsu}) {
    SCOPED_TRACE(static_cast<int>(mode));
    platform::RasterImage image;
    ASSERT_EQ(image.LoadFromFile(src), platform::sdk_status::kOk);
    BinarizePage(image, mode);
    EXPECT_EQ(image.GetBitDepth(), 1);
    EXPECT_EQ(image.GetHorizontalResolution(), 200.0F);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_EQ(image.SaveAsTiff(out, platform::TiffCompression::CcittGroup4), platform::sdk_status::kOk);
    const json page = test::ReadScanImage(out, dir.Folder() + "plain.tif", regions).at(0);
    // Each block is 30x10 = 300 pixels, so every pixel must come out dark.
    EXPECT_EQ(page["regions"][0], 300);
    EXPECT_EQ(page["regions"][1], 300);
    // The top band is 200x20 = 4000 pixels, and fewer than 200 of them may turn dark.
    EXPECT_LT(page["regions"][2].get<int>(), 200) << "the background stays white";
  }
}

TEST(TzoBinarizationMode, RefusesOtherValuesAndEmptyImages) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "page.png";
  test::WriteScanImage(src, json::array({json{{"w", 20}, {"h", 20}, {"mode", "L"}}}));
  platform::RasterImage image;
  ASSERT_EQ(image.LoadFromFile(src), platform::sdk_status::kOk);
  try {
    BinarizePage(image, static_cast<TzoBinarizationMode>(5));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "invalid binarization mode");
  }
  // The refusal comes before any change, so the bit depth is still 8.
  EXPECT_EQ(image.GetBitDepth(), 8);
  platform::RasterImage empty;
  EXPECT_THROW(BinarizePage(empty, zoBM_Default), Exception);
}

}  // namespace
}  // namespace zo
