/*
 * Checks MixedTiffWriter, which builds one multi-page TIFF from images of different depths.
 * StartMultiPage opens the output with a first page, AddPage appends pages that each carry their
 * own compression and quality, and Close finishes the file. The result is checked from outside
 * with the tiffinfo program and per-page dark pixel counts, and from inside by reading it back
 * with RasterImage. The second test checks that calls out of order or with bad arguments are
 * refused, and that a writer destroyed without Close leaves no file.
 */
#include "platform/imagingsdk/zoSdkTiffWriter.h"

#include <filesystem>

#include "tests/imaging/zoImagingRasterFiles.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/platform/imagingsdk/zoSdkTestImages.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using test::LoadOrFail;

// Each page keeps its depth, resolution and pixels, in the compression its depth allows.
TEST(MixedTiffWriter, WritesEachPageInItsOwnCompression) {
  test::TempDir dir;
  const std::string bw = dir.Folder() + "bw.tif";
  const std::string grey = dir.Folder() + "grey.png";
  const std::string colour = dir.Folder() + "colour.png";
  test::WriteTiffPage(bw, 1, 64, 32);
  test::WritePng(grey, 40, 20, "255,255,255", "0,0,0", 0, 0, 10, 20, 150, true);
  test::WritePng(colour, 40, 20, "255,255,255", "0,0,0", 0, 0, 20, 20, 300);
  const std::string out = dir.Folder() + "out.tif";
  MixedTiffWriter writer;
  // The first page comes in through StartMultiPage, so the three AddPage calls below bring the
  // count to 4.
  ASSERT_EQ(writer.StartMultiPage(out, LoadOrFail(bw), 4, 0), sdk_status::kOk);
  ASSERT_EQ(writer.AddPage(LoadOrFail(grey), static_cast<int32_t>(TiffCompression::Auto), 0),
            sdk_status::kOk);
  ASSERT_EQ(writer.AddPage(LoadOrFail(colour), 7, 90), sdk_status::kOk);
  ASSERT_EQ(writer.AddPage(LoadOrFail(bw), 7, 90), sdk_status::kOk);
  EXPECT_EQ(writer.GetPageCount(), 4);
  ASSERT_EQ(writer.Close(), sdk_status::kOk);

  const std::string report = test::RunProgram({"tiffinfo", out}).out;
  EXPECT_EQ(test::TiffPages(out), 4);
  for (const char* expected : {"CCITT Group 4", "LZW", "JPEG"})
    EXPECT_NE(report.find(expected), std::string::npos) << expected;
  // The 150 and 300 passed to the two WritePng calls come back as the resolutions of those pages.
  EXPECT_NE(report.find("Resolution: 150, 150 pixels/inch"), std::string::npos);
  EXPECT_NE(report.find("Resolution: 300, 300 pixels/inch"), std::string::npos);
  // There is one count per page, in order. The black-and-white pages have none, and 200 and 400
  // equal 10 by 20 and 20 by 20 from the WritePng arguments.
  EXPECT_EQ(test::DarkPixelsPerPage(out, dir.Folder() + "plain.tif"), "0\n200\n400\n0\n");

  // The stand-in reads every page back in its depth.
  RasterImage back;
  ASSERT_EQ(back.LoadMultiPageTiff(out), sdk_status::kOk);
  ASSERT_EQ(back.GetPageCount(), 4);
  for (const auto& [page, depth] : {std::pair{1, 1}, {2, 8}, {3, 32}, {4, 1}}) {
    ASSERT_EQ(back.SelectPage(page), sdk_status::kOk);
    EXPECT_EQ(back.GetBitDepth(), depth) << page;
  }
}

TEST(MixedTiffWriter, RefusesWrongUseAndRemovesAnUnfinishedFile) {
  test::TempDir dir;
  const std::string bw = dir.Folder() + "bw.tif";
  test::WriteTiffPage(bw, 1, 8, 8);
  const std::string out = dir.Folder() + "out.tif";
  {
    MixedTiffWriter writer;
    EXPECT_EQ(writer.AddPage(LoadOrFail(bw), 4, 0), sdk_status::kWrongState);
    EXPECT_EQ(writer.Close(), sdk_status::kWrongState);
    EXPECT_EQ(writer.StartMultiPage(out, RasterImage(), 4, 0), sdk_status::kWrongState);
    EXPECT_EQ(writer.StartMultiPage(out, LoadOrFail(bw), 6, 0), sdk_status::kInvalidParameter);
    // Quality 101 is out of range, while 90 and 0 are accepted in the test above.
    EXPECT_EQ(writer.StartMultiPage(out, LoadOrFail(bw), 7, 101), sdk_status::kInvalidParameter);
    EXPECT_EQ(writer.StartMultiPage(dir.Folder() + "no/such/out.tif", LoadOrFail(bw), 4, 0),
              sdk_status::kCannotCreateFile);
    // None of the refusals above left the writer started, so this start still succeeds.
    ASSERT_EQ(writer.StartMultiPage(out, LoadOrFail(bw), 4, 0), sdk_status::kOk);
    EXPECT_EQ(writer.StartMultiPage(out, LoadOrFail(bw), 4, 0), sdk_status::kWrongState);
    EXPECT_TRUE(std::filesystem::exists(out));
  }
  // Leaving the scope destroys the writer without Close, which deletes the half-written file.
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
}  // namespace zo::platform
