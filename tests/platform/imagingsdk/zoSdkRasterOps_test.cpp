/*
 * Tests RasterImage operations on synthetic PNGs written by test::WritePng. The operations cover
 * colour swapping with a threshold, five binarisations, quarter turns and resizes, TIFF, JPEG and
 * PNG save options, area cloning, depth conversions and filters. Each operation changes the image
 * in place and returns a status. Results are read through the Get accessors, or by saving a PNG
 * and querying it with test::PngQuery. Bad arguments answer kInvalidParameter, and an image with
 * no page answers kWrongState.
 */
#include <filesystem>

#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(RasterImage, SwapColorWhitensTheColourWithinTheThreshold) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  // A reddish 10x5 block on blue.
  test::WritePng(png, 40, 20, "0,0,255", "250,10,5", 5, 5, 15, 10);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  const std::string near = dir.Folder() + "near.png";
  // The block differs from pure red by 5, 10 and 5 in its channels.
  ASSERT_EQ(image.SwapColor(ARGBI(255, 255, 0, 0), ARGBI(255, 255, 255, 255), 4.0F), sdk_status::kOk);
  ASSERT_EQ(image.SaveAsPNG(near), sdk_status::kOk);
  EXPECT_EQ(test::PngQuery(near, "count 255 255 255"), "0") << "10 is outside a threshold of 4";
  // At a threshold of 10 the block matches, so all 50 of its pixels (10 by 5) turn white. The
  // other 750 of the 800 stay blue.
  ASSERT_EQ(image.SwapColor(ARGBI(255, 255, 0, 0), ARGBI(255, 255, 255, 255), 10.0F), sdk_status::kOk);
  ASSERT_EQ(image.SaveAsPNG(near), sdk_status::kOk);
  EXPECT_EQ(test::PngQuery(near, "count 255 255 255"), "50");
  EXPECT_EQ(test::PngQuery(near, "count 0 0 255"), "750");
  // A negative threshold is refused.
  EXPECT_EQ(image.SwapColor(ARGBI(255, 0, 0, 0), ARGBI(255, 0, 0, 0), -1.0F), sdk_status::kInvalidParameter);

  // A grey page stays grey.
  const std::string grey = dir.Folder() + "grey.png";
  test::WritePng(grey, 20, 10, "200,200,200", "90,90,90", 0, 0, 5, 10, 200, true);
  ASSERT_EQ(image.LoadFromFile(grey), sdk_status::kOk);
  // 92 lies within 2 of the 90 block, so its 50 pixels (5 by 10) turn white.
  ASSERT_EQ(image.SwapColor(ARGBI(255, 92, 92, 92), ARGBI(255, 255, 255, 255), 2.0F), sdk_status::kOk);
  ASSERT_EQ(image.SaveAsPNG(grey), sdk_status::kOk);
  // Depth 8 and PNG colour type 0 show the page stayed greyscale after the white replacement.
  EXPECT_EQ(test::PngQuery(grey, "size"), "20 10 8 0 200");
  EXPECT_EQ(test::PngQuery(grey, "count 255 255 255"), "50");
}

TEST(RasterImage, EveryBinarisationGivesOneBitWithTheDarkMarks) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  // The dark block spans 50..60 by 40..50, which is 10 by 10, or 100 pixels.
  test::WritePng(png, 200, 100, "230,225,220", "20,30,40", 50, 40, 60, 50);
  struct Case {
    const char* note;
    SdkStatus (*convert)(RasterImage&);
  };
  const Case cases[] = {
      {"standard", [](RasterImage& i) { return i.ConvertTo1Bpp(); }},
      {"fast", [](RasterImage& i) { return i.ConvertTo1BppFast(); }},
      {"bradley", [](RasterImage& i) { return i.ConvertTo1BppBradley(38); }},
      {"sauvola", [](RasterImage& i) { return i.ConvertTo1BppSauvola(0.35F); }},
      {"otsu", [](RasterImage& i) { return i.ConvertTo1BppAT(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Every method starts from a freshly loaded image, so the cases cannot affect one another.
    RasterImage image;
    ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
    EXPECT_EQ(image.GetPixelFormat(), kPixelFormat24bppRGB);
    ASSERT_EQ(c.convert(image), sdk_status::kOk);
    EXPECT_EQ(image.GetPixelFormat(), kPixelFormat1bppIndexed);
    const std::string out = dir.Folder() + "out.png";
    ASSERT_EQ(image.SaveAsPNG(out), sdk_status::kOk);
    // One bit per pixel with PNG colour type 0.
    EXPECT_EQ(test::PngQuery(out, "size"), "200 100 1 0 200");
    // Exactly the block's 100 pixels must be dark. Marking any background dark, or losing any part
    // of the block, changes this count.
    EXPECT_EQ(test::PngQuery(out, "dark"), "100");
  }
  RasterImage empty;
  // An image that was never loaded has no page to convert.
  EXPECT_EQ(empty.ConvertTo1BppAT(), sdk_status::kWrongState);
}

TEST(RasterImage, QuarterTurnsSwapTheResolutionAndResizesKeepIt) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 170, 220, "255,255,255", "0,0,0", 0, 0, 10, 10);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  // The image loads at 200 dpi both ways, as the swap below shows. Setting only the vertical value
  // to 100 makes the two differ, so the swap can be seen.
  ASSERT_EQ(image.SetVerticalResolution(100), sdk_status::kOk);
  // A quarter turn makes 170 by 220 into 220 by 170 and swaps the resolutions to 100 and 200.
  ASSERT_EQ(image.Rotate(1), sdk_status::kOk);
  EXPECT_EQ(image.GetWidth(), 220);
  EXPECT_EQ(image.GetHorizontalResolution(), 100.0F);
  EXPECT_EQ(image.GetVerticalResolution(), 200.0F);
  // Three more quarter turns complete the full turn, back to 170 by 220 with 200 dpi across.
  ASSERT_EQ(image.Rotate(3), sdk_status::kOk);
  // 4 is refused, while 1 and 3 were accepted.
  EXPECT_EQ(image.Rotate(4), sdk_status::kInvalidParameter);
  // Width 170 to 255 is a factor of 1.5, so the height goes from 220 to 330, and the resolution
  // stays at 200.
  ASSERT_EQ(image.ResizeWidthRatio(255, 7), sdk_status::kOk);
  EXPECT_EQ(image.GetWidth(), 255);
  EXPECT_EQ(image.GetHeight(), 330);
  EXPECT_EQ(image.GetHorizontalResolution(), 200.0F);
  // Height 330 to 100 scales the width: 255 times 100 divided by 330 is 77.27, which gives 77.
  ASSERT_EQ(image.ResizeHeightRatio(100, 6), sdk_status::kOk);
  EXPECT_EQ(image.GetWidth(), 77);
  ASSERT_EQ(image.Resize(1000, 7, 0), sdk_status::kOk);
  EXPECT_EQ(image.GetHeight(), 7);
  // A zero width is refused.
  EXPECT_EQ(image.Resize(0, 7, 0), sdk_status::kInvalidParameter);
  ASSERT_EQ(image.ConvertTo1Bpp(), sdk_status::kOk);
  ASSERT_EQ(image.ResizeWidthRatio(333, 5), sdk_status::kOk);
  // After ConvertTo1Bpp, resizing must not widen the image back to grey or colour.
  EXPECT_EQ(image.GetBitDepth(), 1) << "sampling keeps one bit";
}

TEST(RasterImage, TiffCodesJpegAndPngOptions) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 64, 32, "255,255,255", "0,0,0", 0, 0, 10, 10);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);
  const std::string tif = dir.Folder() + "out.tif";
  // Each case maps a TIFF compression code to the scheme tiffinfo names. Code 4 yields LZW on a
  // colour page but CCITT Group 4 on a one-bit page, since the CCITT schemes need bilevel images.
  const struct {
    int32_t code;
    bool oneBit;
    const char* scheme;
  } cases[] = {{1, false, "None"},         {4, false, "LZW"},          {5, false, "LZW"},
               {32773, false, "PackBits"}, {8, false, "AdobeDeflate"}, {4, true, "CCITT Group 4"},
               {3, true, "CCITT Group 3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    RasterImage page;
    ASSERT_EQ(page.LoadFromFile(png), sdk_status::kOk);
    if (c.oneBit) {
      ASSERT_EQ(page.ConvertTo1Bpp(), sdk_status::kOk);
    }
    ASSERT_EQ(page.SaveAsTiffCompressed(tif, c.code), sdk_status::kOk);
    EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), c.scheme);
    EXPECT_EQ(test::TiffPages(tif), 1);
  }
  // 99 is no compression code the method accepts.
  EXPECT_EQ(image.SaveAsTiffCompressed(tif, 99), sdk_status::kInvalidParameter);

  const std::string jpg = dir.Folder() + "out.jpg";
  // The flag selects progressive or baseline coding, and the file utility names which one was
  // written.
  ASSERT_EQ(image.SaveAsJPEG(jpg, 60, true), sdk_status::kOk);
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("progressive"), std::string::npos);
  ASSERT_EQ(image.SaveAsJPEG(jpg, 60, false), sdk_status::kOk);
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("baseline"), std::string::npos);
  // A quality of 0 is refused.
  EXPECT_EQ(image.SaveAsJPEG(jpg, 0, false), sdk_status::kInvalidParameter);

  const std::string stored = dir.Folder() + "stored.png";
  const std::string packed = dir.Folder() + "packed.png";
  // Level 0 stores the data and level 9 packs it hardest. The stored file must be the larger one,
  // yet pixel 5,5 in the black corner block stays black, so the level changes size only.
  ASSERT_EQ(image.SaveAsPNG(stored, 0), sdk_status::kOk);
  ASSERT_EQ(image.SaveAsPNG(packed, 9), sdk_status::kOk);
  EXPECT_GT(std::filesystem::file_size(stored), std::filesystem::file_size(packed));
  EXPECT_EQ(test::PngQuery(stored, "pixel 5 5"), "0 0 0");
  // 10 is past the levels 0 to 9.
  EXPECT_EQ(image.SaveAsPNG(stored, 10), sdk_status::kInvalidParameter);
}

TEST(RasterImage, AreasFiltersAndDepths) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 60, 40, "0,0,255", "250,200,10", 10, 10, 20, 20);
  RasterImage image;
  ASSERT_EQ(image.LoadFromFile(png), sdk_status::kOk);

  // The cloned area is a separate image that keeps the source's 200 dpi.
  RasterImage area = image.CreateClonedArea(5, 5, 20, 10);
  ASSERT_EQ(area.GetPageCount(), 1);
  EXPECT_EQ(area.GetWidth(), 20);
  EXPECT_EQ(area.GetHorizontalResolution(), 200.0F);
  // From x 50 only 10 of the 60 columns remain, so the asked width of 100 is cut to 10.
  EXPECT_EQ(image.CreateClonedArea(50, 30, 100, 100).GetWidth(), 10) << "clipped to the page";
  // An origin off the page, or a zero width, gives an image with no page.
  EXPECT_EQ(image.CreateClonedArea(100, 100, 5, 5).GetPageCount(), 0);
  EXPECT_EQ(image.CreateClonedArea(0, 0, 0, 5).GetPageCount(), 0);

  const std::string out = dir.Folder() + "out.png";
  RasterImage q;
  ASSERT_EQ(q.LoadFromFile(png), sdk_status::kOk);
  ASSERT_EQ(q.ConvertTo8BppQ(), sdk_status::kOk);
  ASSERT_EQ(q.SaveAsPNG(out), sdk_status::kOk);
  // Depth 8 with PNG colour type 3 means a palette image.
  EXPECT_EQ(test::PngQuery(out, "size").substr(0, 9), "60 40 8 3") << "a colour table";

  RasterImage rgb555;
  ASSERT_EQ(rgb555.LoadFromFile(png), sdk_status::kOk);
  ASSERT_EQ(rgb555.ConvertTo16BppRGB555(), sdk_status::kOk);
  ASSERT_EQ(rgb555.SaveAsPNG(out), sdk_status::kOk);
  // Pixel 15,15 lies in the 250,200,10 block. Five bits keep 31, 25 and 1, which widen back to
  // 255, 206 and 8.
  EXPECT_EQ(test::PngQuery(out, "pixel 15 15"), "255 206 8") << "five bits per channel";

  RasterImage grey;
  ASSERT_EQ(grey.LoadFromFile(png), sdk_status::kOk);
  // Greyscale gives 8 bits, and the three filters after it keep the page size.
  ASSERT_EQ(grey.FxGrayscale(), sdk_status::kOk);
  EXPECT_EQ(grey.GetBitDepth(), 8);
  ASSERT_EQ(grey.FxSmooth(), sdk_status::kOk);
  ASSERT_EQ(grey.FxSharpen(), sdk_status::kOk);
  ASSERT_EQ(grey.FxEdgeEnhance(), sdk_status::kOk);
  EXPECT_EQ(grey.GetWidth(), 60);

  RasterImage soft;
  ASSERT_EQ(soft.LoadFromFile(png), sdk_status::kOk);
  ASSERT_EQ(soft.ConvertTo1Bpp(), sdk_status::kOk);
  // Softening a one-bit image widens it to 8 bits, so pixel 10,15 on the block's left edge becomes
  // a grey between black and white.
  ASSERT_EQ(soft.FxSoften(95), sdk_status::kOk);
  EXPECT_EQ(soft.GetBitDepth(), 8);
  ASSERT_EQ(soft.SaveAsPNG(out), sdk_status::kOk);
  EXPECT_NE(test::PngQuery(out, "pixel 10 15"), "0 0 0") << "edges turn grey";
  EXPECT_NE(test::PngQuery(out, "pixel 10 15"), "255 255 255");
  // 101 is refused, while 95 was accepted.
  EXPECT_EQ(soft.FxSoften(101), sdk_status::kInvalidParameter);
}

}  // namespace
}  // namespace zo::platform
