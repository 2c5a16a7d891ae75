/*
 * Tests TzoImaging::RemoveColor, called as (source, target, DeleteSource, R, G, B, tolerance). It
 * whitens pixels near the given colour and writes the result to the target. PNG and JPEG sources
 * can be replaced in place with no leftover file. A TIFF source always gives an LZW multipage
 * TIFF, whatever the target name, and DeleteSource removes the source. A bitonal TIFF, a missing
 * file or a PDF gives false, and a non-TIFF source with a .tif target throws and keeps the source.
 */
#include "imaging/zoColourRemoval.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// A 40x20 PNG: a 10x5 block of 250,10,5 on the background.
std::string RedBlockPng(const test::TempDir& dir, const std::string& name,
                        const std::string& bg = "0,0,255") {
  // 40x20 is 800 pixels, and the block from (5,5) to (15,10) is 10x5 = 50 of them.
  const std::string png = dir.Folder() + name;
  test::WritePng(png, 40, 20, bg, "250,10,5", 5, 5, 15, 10);
  return png;
}

TEST(TzoImaging, RemoveColorInPlaceReplacesTheSourceThroughAFileBesideIt) {
  test::TempDir dir;
  const std::string png = RedBlockPng(dir, "Scan.png");
  // 250,10,5 counts as near 255,0,0 at tolerance 10, so exactly the 50 block pixels turn white and
  // the other 750 stay blue.
  ASSERT_TRUE(TzoImaging::RemoveColor(U(png), U(png), false, 255, 0, 0, 10.0));
  EXPECT_EQ(test::PngQuery(png, "count 255 255 255"), "50");
  EXPECT_EQ(test::PngQuery(png, "count 0 0 255"), "750") << "other colours stay";
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"Scan.png"});

  // A JPEG in place (decoded by the imaging library's own reader, there being no other here).
  const std::string jpg = dir.Folder() + "Photo.JPG";
  platform::RasterImage image;
  const std::string src = dir.Folder() + "src.png";
  // The block from (16,8) to (48,24) is 32x16 = 512 pixels, which is why at least 500 dark pixels
  // are expected before removal.
  test::WritePng(src, 64, 32, "255,255,255", "250,10,5", 16, 8, 48, 24);
  ASSERT_EQ(image.LoadFromFile(src), platform::sdk_status::kOk);
  ASSERT_EQ(image.SaveAsJPEG(jpg, 95), platform::sdk_status::kOk);
  const auto darkPixels = [&] {
    platform::RasterImage decoded;
    EXPECT_EQ(decoded.LoadFromFile(jpg), platform::sdk_status::kOk);
    const std::string check = dir.Folder() + "check.png";
    EXPECT_EQ(decoded.SaveAsPNG(check), platform::sdk_status::kOk);
    return std::stoi(test::PngQuery(check, "dark"));
  };
  const int before = darkPixels();
  ASSERT_GE(before, 500);
  // The wider tolerance of 40 allows for the colour drift that JPEG compression brings.
  ASSERT_TRUE(TzoImaging::RemoveColor(U(jpg), U(jpg), false, 250, 10, 5, 40.0));
  EXPECT_LT(darkPixels(), before / 4) << "the red block is whitened but for a few blurred edge pixels";
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"Photo.JPG", "Scan.png", "check.png", "src.png"}));
}

TEST(TzoImaging, RemoveColorOfATiffAlwaysWritesAMultipageTiff) {
  test::TempDir dir;
  platform::RasterImage image;
  ASSERT_EQ(image.LoadFromFile(RedBlockPng(dir, "a.png", "255,255,255")), platform::sdk_status::kOk);
  ASSERT_EQ(image.SaveAsTiffCompressed(dir.Folder() + "p1.tif", 1), platform::sdk_status::kOk);
  const std::string tif = dir.Folder() + "two.tif";
  ASSERT_EQ(test::RunProgram({"tiffcp", dir.Folder() + "p1.tif", dir.Folder() + "p1.tif", tif}).exitCode, 0);
  // Each page starts with its 50 dark block pixels.
  ASSERT_EQ(test::DarkPixelsPerPage(tif, dir.Folder() + "s1.tif"), "50\n50\n");

  const std::string target = dir.Folder() + "out.png";
  ASSERT_TRUE(TzoImaging::RemoveColor(U(tif), U(target), true, 255, 0, 0, 10.0));
  EXPECT_EQ(test::TiffPages(target), 2) << "a TIFF whatever the target's extension";
  EXPECT_EQ(test::TiffField(target, "Compression Scheme"), "LZW");
  EXPECT_EQ(test::DarkPixelsPerPage(target, dir.Folder() + "s2.tif"), "0\n0\n");
  // The source is gone only because DeleteSource was true and the call succeeded.
  EXPECT_FALSE(fs::exists(tif)) << "DeleteSource";
}

TEST(TzoImaging, RemoveColorRefusals) {
  test::TempDir dir;
  // A bitonal TIFF: false, nothing written.
  const std::string bitonal = dir.Folder() + "bw.tif";
  test::WriteTiffPage(bitonal, 1, 16, 8);
  const std::string before = test::ReadFileBytes(bitonal);
  // A bitonal page gives false before any writing, even with DeleteSource set, so the file stays
  // as it was.
  EXPECT_FALSE(TzoImaging::RemoveColor(U(bitonal), U(bitonal), true, 0, 0, 0, 10.0));
  EXPECT_EQ(test::ReadFileBytes(bitonal), before);

  EXPECT_FALSE(
      TzoImaging::RemoveColor(U(dir.Folder() + "none.png"), U(dir.Folder() + "x.png"), false, 0, 0, 0, 1));
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 1);
  EXPECT_FALSE(TzoImaging::RemoveColor(U(pdf), U(dir.Folder() + "x.png"), false, 0, 0, 0, 1));

  // A non-TIFF image with a ".tif" target.
  const std::string png = RedBlockPng(dir, "c.png");
  const String target = U(dir.Folder() + "c.tif");
  try {
    TzoImaging::RemoveColor(U(png), target, true, 255, 0, 0, 10.0);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8ToString(e.what()), u"unsupported target file type (" + target + u")");
  }
  EXPECT_TRUE(fs::exists(png)) << "the source is not deleted after a failure";
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"bw.tif", "c.png", "doc.pdf"}));
}

}  // namespace
}  // namespace zo
