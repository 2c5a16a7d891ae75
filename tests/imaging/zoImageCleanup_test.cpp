/*
 * Tests image cleanup and OCR preparation by TzoImaging. Switches gathers OptimizeImage's many
 * flags under names, so each case sets only the ones it needs. Optimize passes them on in order,
 * and Page builds the JSON page description that WriteScanImage turns into a test image.
 * ReadScanImage reports each output page's size, bits, compression, resolution and dark-pixel
 * counts, both overall and per region, and the tests compare these with counts worked out from the
 * drawn shapes. The PrepareForOCR tests check that PDFs are rendered to TIFF pages, that no
 * intermediate file remains, and that an existing file is never overwritten.
 */
#include "imaging/zoImageCleanup.h"

#include <algorithm>
#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoScanTestImages.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::U;

struct Switches {
  TRect zone{};
  bool deleteSource = false;
  bool edgeEnhance = false;
  bool autoDeskew = false;
  bool removeLines = false;
  bool removeHolePunches = false;
  bool cropBlackBorders = false;
  bool despeckle = false;
  bool correctNegative = false;
  bool convertTo1Bpp = false;
  bool dilate = false;
  bool autoRotate = false;
  int32_t pageLimit = 0;
  int32_t minDpi = 0;
};

bool Optimize(const std::string& source, const std::string& target, const Switches& s) {
  // The argument order must match OptimizeImage's parameters. The binarisation method is always
  // zoBM_Default in these tests.
  return TzoImaging::OptimizeImage(U(source), U(target), s.zone, s.deleteSource, s.edgeEnhance, s.autoDeskew,
                                   s.removeLines, s.removeHolePunches, s.cropBlackBorders, s.despeckle,
                                   s.correctNegative, s.convertTo1Bpp, s.dilate, s.autoRotate, s.pageLimit,
                                   zoBM_Default, s.minDpi);
}

json Page(int w, int h, const std::string& mode, int dpi, const json& rects,
          const json& extra = json::object()) {
  // Each rect is x, y, width, height and a fill, given as a grey value or a colour triple. extra
  // is merged last, so keys such as bg, ellipses or lines can be added and defaults replaced.
  json page{{"w", w}, {"h", h}, {"mode", mode}, {"dpi", {dpi, dpi}}, {"rects", rects}};
  page.update(extra);
  return page;
}

TEST(TzoImaging, OptimizeImageBinarisesAColourPageAndThenDespecklesIt) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "scan.tif";
  test::WriteScanImage(
      src, json::array({Page(300, 200, "RGB", 300,
                             {{50, 50, 60, 30, {20, 20, 120}}, {150, 150, 2, 2, 0}, {200, 40, 4, 4, 0}})}));
  // Dark pixels are counted per region: 60 x 30 = 1800 for the block, and 4 and 16 for the 2 x 2
  // and 4 x 4 specks.
  const json regions = {{50, 50, 60, 30}, {150, 150, 2, 2}, {200, 40, 4, 4}};
  const struct {
    bool despeckle;
    std::vector<int> dark;
  } cases[] = {{false, {1800, 4, 16}}, {true, {1800, 0, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.despeckle);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_TRUE(Optimize(src, out, Switches{.despeckle = c.despeckle, .convertTo1Bpp = true}));
    const json pages = test::ReadScanImage(out, dir.Folder() + "plain.tif", regions);
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0]["bits"], 1);
    // Compression 4 is CCITT Group 4, used here for the 1-bit page.
    EXPECT_EQ(pages[0]["compression"], 4);
    EXPECT_EQ(pages[0]["xres"], 300);
    EXPECT_EQ(pages[0]["regions"].get<std::vector<int>>(), c.dark);
  }
}

TEST(TzoImaging, OptimizeImageRaisesLowResolutionBeforeCuttingTheZone) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "low.tif";
  test::WriteScanImage(src, json::array({Page(200, 300, "1", 150, {{20, 20, 40, 40, 0}})}));
  const struct {
    TRect zone;
    int w;
    int h;
    int dark;
  } cases[] = {{TRect{}, 400, 600, 80 * 80},
               {TRect{0, 0, 1440, 1440}, 300, 300, 80 * 80},
               {TRect{384, 0, 1824, 2160}, 300, 450, 40 * 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone.Right);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_TRUE(Optimize(src, out, Switches{.zone = c.zone, .minDpi = 300}));
    const json pages = test::ReadScanImage(out, dir.Folder() + "plain.tif");
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0]["w"], c.w);
    EXPECT_EQ(pages[0]["h"], c.h);
    EXPECT_EQ(pages[0]["xres"], 300);
    EXPECT_EQ(pages[0]["yres"], 300);
    // The square doubles to 80 x 80 before the zone is cut; sampling may move it by one column.
    EXPECT_NEAR(pages[0]["dark"].get<int>(), c.dark, 80);
  }
}

TEST(TzoImaging, OptimizeImageRemovesLinesOnlyWithoutAZoneOrInALargeOne) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "lines.tif";
  // A horizontal rule at row 40, a vertical one at column 300 and a 20 x 20 block of "text".
  test::WriteScanImage(
      src, json::array({Page(600, 600, "1", 300,
                             {{50, 40, 500, 3, 0}, {300, 100, 3, 490, 0}, {100, 10, 20, 20, 0}})}));
  const struct {
    TRect zone;
    int dark;
    const char* note;
  } cases[] = {{TRect{}, 400, "no zone: both rules go"},
               {TRect{0, 0, 2880, 2880}, 400, "a large zone: both go"},
               {TRect{0, 0, 2880, 300}, 400 + 1500, "a zone 300 twips high keeps the rule"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_TRUE(Optimize(src, out, Switches{.zone = c.zone, .removeLines = true}));
    const json pages = test::ReadScanImage(out, dir.Folder() + "plain.tif");
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0]["dark"], c.dark);
  }
}

TEST(TzoImaging, OptimizeImageCorrectsNegativesCropsBordersAndDilates) {
  test::TempDir dir;
  const std::string negative = dir.Folder() + "neg.tif";
  test::WriteScanImage(negative,
                       json::array({Page(100, 100, "1", 200, {{20, 20, 10, 10, 255}}, {{"bg", 0}})}));
  const std::string framed = dir.Folder() + "frame.tif";
  test::WriteScanImage(framed, json::array({Page(200, 150, "1", 200,
                                                 {{0, 0, 200, 10, 0},
                                                  {0, 140, 200, 10, 0},
                                                  {0, 0, 10, 150, 0},
                                                  {190, 0, 10, 150, 0},
                                                  {50, 50, 10, 10, 0}})}));
  const struct {
    std::string source;
    Switches switches;
    int w;
    int h;
    int dark;
    const char* note;
  } cases[] = {
      {negative, Switches{}, 100, 100, 9900, "left as it is"},
      {negative, Switches{.correctNegative = true}, 100, 100, 100, "inverted"},
      {framed, Switches{.cropBlackBorders = true}, 180, 130, 100, "the frame is cut away"},
      {framed, Switches{.dilate = true}, 200, 150, 0, "four-neighbour dilation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string out = dir.Folder() + "out.tif";
    ASSERT_TRUE(Optimize(c.source, out, c.switches));
    // Region 0 is the block itself. Region 1 is a 30 x 30 box around it that also catches the
    // pixels dilation adds.
    const json regions = {{50, 50, 10, 10}, {40, 40, 30, 30}};
    const json pages = test::ReadScanImage(out, dir.Folder() + "plain.tif", regions);
    ASSERT_EQ(pages.size(), 1U);
    EXPECT_EQ(pages[0]["w"], c.w);
    EXPECT_EQ(pages[0]["h"], c.h);
    if (c.switches.dilate) {
      // The block grows by one pixel up, down, left and right, not into its corners.
      EXPECT_EQ(pages[0]["regions"][1], 10 * 10 + 4 * 10);
    } else {
      EXPECT_EQ(pages[0]["dark"], c.dark);
    }
  }
}

TEST(TzoImaging, OptimizeImageRemovesPunchedHolesNearTheEdgesOnly) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "holes.tif";
  // Quarter-inch discs at 300 dpi: two in the margins, one in the middle of the page; a square block in
  // the margin.
  test::WriteScanImage(
      src, json::array(
               {Page(1200, 900, "1", 300, {{10, 100, 75, 75, 0}},
                     {{"ellipses",
                       {{45, 450, 37.5, 37.5, 0}, {600, 860, 37.5, 37.5, 0}, {600, 450, 37.5, 37.5, 0}}}})}));
  // Region 0 is the square, and regions 1 and 2 are boxes around the discs near the left and
  // bottom edges. Region 3 boxes the central disc.
  const json regions = {{10, 100, 75, 75}, {0, 400, 100, 100}, {550, 810, 100, 90}, {550, 400, 100, 100}};
  const json before = test::ReadScanImage(src, dir.Folder() + "plain.tif", regions).at(0);
  const std::string out = dir.Folder() + "out.tif";
  ASSERT_TRUE(Optimize(src, out, Switches{.removeHolePunches = true}));
  const json after = test::ReadScanImage(out, dir.Folder() + "plain.tif", regions).at(0);
  EXPECT_EQ(after["regions"][0], 75 * 75) << "a square is no hole";
  EXPECT_EQ(after["regions"][1], 0);
  EXPECT_EQ(after["regions"][2], 0);
  EXPECT_EQ(after["regions"][3], before["regions"][3]) << "far from the edges";
  // The left disc held more than 4000 dark pixels before, so its 0 afterwards means it was
  // removed.
  EXPECT_GT(before["regions"][1].get<int>(), 4000);
}

TEST(TzoImaging, OptimizeImageSkipsDilationAfterEdgeEnhancement) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "page.tif";
  test::WriteScanImage(src, json::array({Page(120, 80, "L", 200, {{30, 30, 40, 20, 40}})}));
  auto dark = [&](const Switches& s) {
    const std::string out = dir.Folder() + "out.tif";
    EXPECT_TRUE(Optimize(src, out, s));
    return test::ReadScanImage(out, dir.Folder() + "plain.tif")[0]["dark"].get<int>();
  };
  // Dilation adds dark pixels after plain binarisation. With edge enhancement on, the count is the
  // same whether dilation is asked for or not.
  EXPECT_GT(dark({.convertTo1Bpp = true, .dilate = true}), dark({.convertTo1Bpp = true}));
  EXPECT_EQ(dark({.edgeEnhance = true, .convertTo1Bpp = true, .dilate = true}),
            dark({.edgeEnhance = true, .convertTo1Bpp = true}));
}

TEST(TzoImaging, OptimizeImageStraightensASkewedPage) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "skew.tif";
  json lines = json::array();
  // Each of the eight lines, 3 pixels wide, runs from (60, y) to (540, y + 25). So each inks about
  // 25 rows more than a level line would.
  for (int k = 0; k < 8; ++k) lines.push_back({60, 40 + 40 * k, 540, 40 + 40 * k + 25, 3, 0});
  test::WriteScanImage(src, json::array({Page(600, 400, "1", 300, json::array(), {{"lines", lines}})}));
  json rows = json::array();
  // There is one region per pixel row, and inkedRows counts the rows holding any dark pixel.
  for (int y = 0; y < 400; ++y) rows.push_back({0, y, 600, 1});
  auto inkedRows = [&](const std::string& file) {
    const json pages = test::ReadScanImage(file, dir.Folder() + "plain.tif", rows);
    const auto counts = pages.at(0)["regions"].get<std::vector<int>>();
    return std::count_if(counts.begin(), counts.end(), [](int n) { return n > 0; });
  };
  const std::string out = dir.Folder() + "out.tif";
  ASSERT_TRUE(Optimize(src, out, Switches{.autoDeskew = true}));
  const auto before = inkedRows(src);
  const auto after = inkedRows(out);
  // Deskewing must more than halve the number of inked rows.
  EXPECT_LT(after * 2, before) << before << " rows inked before, " << after << " after";
}

TEST(TzoImaging, OptimizeImageTurnsAPageStandingOnItsHeadOnlyWhenAsked) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "turned.png";
  ASSERT_EQ(test::TextPage(dir, 2).SaveAsPNG(src), platform::sdk_status::kOk);
  const std::string kept = dir.Folder() + "kept.png";
  const std::string upright = dir.Folder() + "upright.png";
  ASSERT_TRUE(Optimize(src, kept, Switches{}));
  ASSERT_TRUE(Optimize(src, upright, Switches{.autoRotate = true}));
  // Without autoRotate the output keeps the 180 that GetImageOrientation finds. With autoRotate it
  // comes out upright.
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(kept)), 180);
  EXPECT_EQ(TzoImaging::GetImageOrientation(U(upright)), 0);
}

TEST(TzoImaging, OptimizeImageStopsAtThePageLimitAndWritesEveryPage) {
  test::TempDir dir;
  const std::string src = dir.Folder() + "four.tif";
  json pages = json::array();
  // Each page's block is one column wider than the one before, 30 + i by 20, so the output pages
  // can be told apart.
  for (int i = 0; i < 4; ++i) pages.push_back(Page(100, 80, "L", 200, {{10, 10, 30 + i, 20, 0}}));
  test::WriteScanImage(src, pages);
  const std::string out = dir.Folder() + "out.tif";
  ASSERT_TRUE(Optimize(src, out, Switches{.convertTo1Bpp = true, .pageLimit = 2}));
  const json written = test::ReadScanImage(out, dir.Folder() + "plain.tif");
  ASSERT_EQ(written.size(), 4U);
  // Only the first pageLimit pages become 1-bit Group 4. The others keep 8 bits and compression 5
  // (LZW), and the dark counts show that every page is still written, in order.
  const int bits[] = {1, 1, 8, 8};
  const int compression[] = {4, 4, 5, 5};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(written[i]["bits"], bits[i]);
    EXPECT_EQ(written[i]["compression"], compression[i]);
    EXPECT_EQ(written[i]["dark"], (30 + i) * 20);
  }
}

TEST(TzoImaging, OptimizeImageReplacesTheSourceInPlaceAndDeletesOnRequest) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "Scan.PNG";
  test::WriteScanImage(png, json::array({Page(60, 40, "L", 200, {{10, 10, 20, 10, 30}})}));
  // Here the target is the source itself. After conversion to 1 bit, the 20 x 10 grey block counts
  // 200 dark pixels.
  ASSERT_TRUE(Optimize(png, png, Switches{.convertTo1Bpp = true}));
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"Scan.PNG"}) << "no ~~~ file stays";
  const json page = test::ReadScanImage(png, "");
  ASSERT_EQ(page.size(), 1U);
  EXPECT_EQ(page[0]["bits"], 1);
  EXPECT_EQ(page[0]["dark"], 200);

  // Another spelling of the same file is cleaned in place too: the result is not deleted as the source.
  ASSERT_TRUE(Optimize(png, dir.Folder() + "./Scan.PNG", Switches{.deleteSource = true, .dilate = true}));
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"Scan.PNG"});
  // Dilation adds a row above and below the 20-wide block and a column on either side of its 10
  // rows: 200 + 2 x 20 + 2 x 10.
  EXPECT_EQ(test::ReadScanImage(png, "")[0]["dark"], 200 + 2 * 20 + 2 * 10);

  const std::string moved = dir.Folder() + "clean.png";
  // With a different target and deleteSource set, only the new file remains.
  ASSERT_TRUE(Optimize(png, moved, Switches{.deleteSource = true}));
  EXPECT_EQ(test::FileNamesIn(dir.Path()), std::vector<std::string>{"clean.png"});
}

TEST(TzoImaging, OptimizeImageRefusalsAndTargetTypes) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "a.png";
  test::WriteScanImage(png, json::array({Page(30, 20, "L", 100, json::array())}));
  const std::string tif = dir.Folder() + "b.tif";
  test::WriteScanImage(tif, json::array({Page(30, 20, "L", 100, json::array())}));
  const std::string txt = dir.Folder() + "c.txt";
  test::WriteFileBytes(txt, "no image");
  const std::string broken = dir.Folder() + "d.png";
  test::WriteFileBytes(broken, "no image");

  // A missing source and a non-image source both answer false and write nothing. An unknown target
  // extension raises with the target path in its message, and an unreadable image raises "unknown
  // image format".
  EXPECT_FALSE(Optimize(dir.Folder() + "none.png", dir.Folder() + "x.png", {}));
  EXPECT_FALSE(Optimize(txt, dir.Folder() + "x.png", {}));
  EXPECT_FALSE(fs::exists(dir.Folder() + "x.png"));
  try {
    Optimize(png, dir.Folder() + "x.xyz", {});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "unsupported target file type (" + dir.Folder() + "x.xyz)");
  }
  try {
    Optimize(broken, broken, {});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "unknown image format");
  }
  EXPECT_EQ(test::ReadFileBytes(broken), "no image") << "a failed in-place run leaves the source";
  // A TIFF source is written as a TIFF whatever the target's extension.
  ASSERT_TRUE(Optimize(tif, dir.Folder() + "y.png", {}));
  // II*\0 is the little-endian TIFF signature. The listing also shows that no helper file remains.
  EXPECT_EQ(test::ReadFileBytes(dir.Folder() + "y.png").substr(0, 4), std::string("II*\0", 4));
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"a.png", "b.tif", "c.txt", "d.png", "y.png"}));
}

TEST(TzoImaging, PrepareForOCRRendersPdfsToATiffThatDoesNotRemain) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 3);
  const std::string taken = dir.Folder() + "doc.tif";
  // doc.tif is the name a rendered TIFF of doc.pdf would take, and the file already there must
  // survive untouched.
  test::WriteFileBytes(taken, "someone else's");
  const std::string target = dir.Folder() + "ocr.tif";
  // Two pages come out, matching the 2 passed. At 50 dpi the pages are 425 x 550, that is 8.5 x 11
  // inches.
  ASSERT_TRUE(TzoImaging::PrepareForOCR(U(pdf), U(target), TRect{}, 2, 50, false, false, false));
  const json pages = test::ReadScanImage(target, dir.Folder() + "plain.tif");
  ASSERT_EQ(pages.size(), 2U);
  EXPECT_EQ(pages[0]["w"], 425);
  EXPECT_EQ(pages[0]["h"], 550);
  EXPECT_EQ(pages[0]["xres"], 50);
  EXPECT_GT(pages[1]["dark"], 0) << "the page's text is rendered";
  EXPECT_EQ(test::ReadFileBytes(taken), "someone else's");
  // plain.tif is ReadScanImage's scratch file. It is removed so the listing shows only what
  // PrepareForOCR left behind.
  fs::remove(dir.Folder() + "plain.tif");
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"doc.pdf", "doc.tif", "ocr.tif"}));
  EXPECT_FALSE(TzoImaging::PrepareForOCR(U(pdf), U(target), TRect{}, 1, 50, false, false, false))
      << "a copy never replaces the target";

  const std::string cleaned = dir.Folder() + "clean.tif";
  // With these flags the page comes out at 300 dpi, 2550 x 3300 (8.5 x 11 inches), 1 bit and Group
  // 4, even though 100 dpi was passed.
  ASSERT_TRUE(TzoImaging::PrepareForOCR(U(pdf), U(cleaned), TRect{}, 1, 100, true, false, true));
  const std::string info = test::RunProgram({"tiffinfo", cleaned}).out;
  EXPECT_NE(info.find("Image Width: 2550 Image Length: 3300"), std::string::npos) << info;
  EXPECT_NE(info.find("Bits/Sample: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("Resolution: 300, 300"), std::string::npos) << info;
  EXPECT_NE(info.find("CCITT Group 4"), std::string::npos) << info;
  EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"clean.tif", "doc.pdf", "doc.tif", "ocr.tif"}));
}

TEST(TzoImaging, PrepareForOCRKeepsATargetNamedLikeTheRenderedTiff) {
  for (const bool optimize : {false, true}) {
    SCOPED_TRACE(optimize);
    test::TempDir dir;
    const std::string pdf = dir.Folder() + "doc.pdf";
    test::WritePdf(pdf, 1);
    const std::string target = dir.Folder() + "doc.tif";
    // The target is doc.tif itself. Unoptimised at 40 dpi the page is 340 x 440, and either way
    // only the PDF and the target remain.
    ASSERT_TRUE(TzoImaging::PrepareForOCR(U(pdf), U(target), TRect{}, 0, 40, optimize, false, false));
    const std::string info = test::RunProgram({"tiffinfo", target}).out;
    EXPECT_NE(info.find(optimize ? "Bits/Sample: 1" : "Image Width: 340 Image Length: 440"),
              std::string::npos)
        << info;
    EXPECT_EQ(test::FileNamesIn(dir.Path()), (std::vector<std::string>{"doc.pdf", "doc.tif"}));
  }
}

TEST(TzoImaging, PrepareForOCRWithoutCleanUpConvertsImages) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "bw.png";
  test::WriteScanImage(png, json::array({Page(40, 30, "1", 200, {{10, 10, 10, 10, 0}})}));
  const std::string target = dir.Folder() + "sub/bw.png";
  // The target lies in a sub folder that did not exist before the call.
  ASSERT_TRUE(TzoImaging::PrepareForOCR(U(png), U(target), TRect{}, 0, 300, false, false, false));
  const json page = test::ReadScanImage(target, "", json::array({{10, 10, 10, 10}}));
  ASSERT_EQ(page.size(), 1U);
  EXPECT_EQ(page[0]["bits"], 8) << "1-bit pages are softened to grey";
  EXPECT_EQ(page[0]["regions"][0], 96) << "only the block's four corners soften past mid-grey";
  EXPECT_EQ(page[0]["w"], 40);
  // A missing PDF answers false.
  EXPECT_FALSE(TzoImaging::PrepareForOCR(U(dir.Folder() + "none.pdf"), U(target), TRect{}, 0, 300, true,
                                         false, false));
}

}  // namespace
}  // namespace zo
