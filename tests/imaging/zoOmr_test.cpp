/*
 * Tests optical mark reading and marker preparation against synthetic scans built from JSON page
 * descriptions, where each page lists rectangles and ellipses with a grey level, and zones are
 * given in twips converted from 200 dpi pixel boxes. ReadOMR must return one result per zone in
 * the zones' order, echoing Id, Zone and Page, with a Value and a confidence in an expected range.
 * Zones on pages a file does not have fall back to their default at confidence 100. Multi-page
 * TIFF, a single PNG, a hand-built PDF and a rendered Word document are covered, as is the refusal
 * of other files, and PrepareMarker is checked for size, depth and thickening.
 */
#include "imaging/zoOmr.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/imaging/zoScanTestImages.h"
#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using nlohmann::json;

using test::U;

// At 200 dpi one pixel is 7.2 twips: pixel rectangles in multiples of 5 give whole twips.
TRect TwipsAt200(int x, int y, int w, int h) {
  // Multiplying before dividing keeps the exact ratio 36 / 5 = 7.2: for x = 100 and w = 60 the
  // edges are 100 * 36 / 5 = 720 and 160 * 36 / 5 = 1152 twips, so 100, 100, 60, 40 gives 720,
  // 720, 1152, 1008.
  return TRect{x * 36 / 5, y * 36 / 5, (x + w) * 36 / 5, (y + h) * 36 / 5};
}

// A printed box outline (2 px) at x, y, w x h, filled inside when filled.
json Box(int x, int y, int w, int h) {
  // Four strips 2 px thick with grey level 0: top, bottom at y + h - 2, left, and right at x + w -
  // 2, so the outline stays inside w x h; Box(100, 100, 60, 40) leaves a 56 x 36 inside starting
  // at 102, 102.
  return json::array({json::array({x, y, w, 2, 0}), json::array({x, y + h - 2, w, 2, 0}),
                      json::array({x, y, 2, h, 0}), json::array({x + w - 2, y, 2, h, 0})});
}

// Every page is a 400 x 300 grey ("L") image at 200 dpi, so each TwipsAt200 rectangle lands on the
// same raster.
json Page(const json& rects, const json& ellipses = json::array()) {
  return json{{"w", 400},          {"h", 300},       {"mode", "L"},
              {"dpi", {200, 200}}, {"rects", rects}, {"ellipses", ellipses}};
}

// Takes a by value and appends each element of b, so strip lists can be chained without changing
// the caller's arrays.
json Concat(json a, const json& b) {
  for (const auto& x : b) a.push_back(x);
  return a;
}

TzoOMRZone Zone(int id, const TRect& zone, int page, TzoOMRType type, bool dflt = false) {
  // Aggregate order is id, rectangle, page, default value, type, then 50.0 for the last member.
  return TzoOMRZone{id, zone, page, dflt, type, 50.0};
}

TEST(TzoImaging, ReadOMRTellsFilledBoxesAndOvalsPageByPage) {
  test::TempDir dir;
  const std::string tif = dir.Folder() + "form.tif";
  // Page 1: a ticked box and an empty one; page 2: a filled oval and an empty one; page 3: blank.
  const json page1 =
      Page(Concat(Concat(Box(100, 100, 60, 40), json::array({json::array({104, 104, 52, 32, 0})})),
                  Box(200, 100, 60, 40)));
  // Ellipses are drawn in order: the second oval is filled at level 0, then a 27 x 17 ellipse at
  // level 255 from the same corner paints over it, leaving only a thin rim as the empty oval.
  const json page2 =
      Page(json::array(), json::array({json::array({130, 120, 30, 20, 0}), json::array({230, 120, 30, 20, 0}),
                                       json::array({230, 120, 27, 17, 255})}));
  test::WriteScanImage(tif, json::array({page1, page2, Page(json::array())}));

  const TRect filledBox = TwipsAt200(100, 100, 60, 40);
  const TRect emptyBox = TwipsAt200(200, 100, 60, 40);
  // The oval zones reuse the box rectangles: pixels 100..160 and 200..260 across, 100..140 down,
  // which contain the ovals drawn at 130, 120 and 230, 120.
  const TRect filledOval = TwipsAt200(100, 100, 60, 40);
  const TRect emptyOval = TwipsAt200(200, 100, 60, 40);
  // Zones 5 to 8 probe edges: page 3 exists but is blank, page 5 lies beyond the three pages so
  // zones 6 and 7 must give their defaults, and zone 8 carries a type value outside the named ones
  // over a ticked box.
  const TzoOMRZones zones{
      Zone(1, filledBox, 1, zoOMR_Rectangle),   Zone(2, emptyBox, 1, zoOMR_Rectangle),
      Zone(3, filledOval, 2, zoOMR_Oval),       Zone(4, emptyOval, 2, zoOMR_Oval),
      Zone(5, filledBox, 3, zoOMR_Rectangle),   Zone(6, filledBox, 5, zoOMR_Rectangle, true),
      Zone(7, filledBox, 5, zoOMR_Oval, false), Zone(8, filledBox, 1, static_cast<TzoOMRType>(7))};
  const TzoOMRResults results = TzoImaging::ReadOMR(U(tif), zones);

  struct Expect {
    bool value;
    int minConfidence;
    int maxConfidence;
  };
  // Page 5 answers its default with full confidence, while the unknown type in zone 8 yields false
  // at confidence 0 despite the tick; real reads are allowed 80 to 100.
  const Expect expected[] = {{true, 80, 100},  {false, 80, 100}, {true, 80, 100},   {false, 80, 100},
                             {false, 80, 100}, {true, 100, 100}, {false, 100, 100}, {false, 0, 0}};
  // Results pair with zones by index, so a missing or reordered result would shift every later
  // check.
  ASSERT_EQ(results.size(), zones.size());
  for (size_t i = 0; i < zones.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].Id, zones[i].Id);
    EXPECT_EQ(results[i].Zone, zones[i].Zone);
    EXPECT_EQ(results[i].Page, zones[i].Page);
    EXPECT_EQ(results[i].Value, expected[i].value);
    EXPECT_GE(results[i].Confidence, expected[i].minConfidence);
    EXPECT_LE(results[i].Confidence, expected[i].maxConfidence);
  }
}

TEST(TzoImaging, ReadOMRSensitivityDecidesFaintMarks) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "tick.png";
  // A thin cross inside the box: about a fifth of the inner part is dark.
  json rects = Box(100, 100, 60, 40);
  // Each loop draws 36 dots of 2 x 2 along one diagonal: i = 35 gives x 147 and y 108 + 35 * 24 /
  // 36 = 131, while the second line runs from y 130 up to 107, crossing inside the 56 x 36
  // interior.
  for (int i = 0; i < 36; ++i) rects.push_back(json::array({112 + i, 108 + i * 24 / 36, 2, 2, 0}));
  for (int i = 0; i < 36; ++i) rects.push_back(json::array({112 + i, 130 - i * 24 / 36, 2, 2, 0}));
  test::WriteScanImage(png, json::array({Page(rects)}));
  // At 20 and at the 50 used elsewhere the thin cross is no mark; only at 80 does it count, so a
  // higher sensitivity accepts fainter marks.
  for (const auto& [sensitivity, marked] : {std::pair{20.0, false}, {50.0, false}, {80.0, true}}) {
    SCOPED_TRACE(sensitivity);
    TzoOMRZone zone = Zone(1, TwipsAt200(100, 100, 60, 40), 3, zoOMR_Rectangle);
    zone.Sensitivity = sensitivity;
    // A single image answers every zone from its one page, whatever Page says.
    const TzoOMRResults results = TzoImaging::ReadOMR(U(png), {zone});
    ASSERT_EQ(results.size(), 1U);
    EXPECT_EQ(results[0].Value, marked);
    // The result echoes the requested page 3, not the image's single page.
    EXPECT_EQ(results[0].Page, 3);
  }
  // An empty zone list gives an empty result and no exception, even for a readable image.
  EXPECT_TRUE(TzoImaging::ReadOMR(U(png), {}).empty());
}

TEST(TzoImaging, ReadOMRRendersPdfPagesAt300Dpi) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "form.pdf";
  // Page 1 holds a filled square one inch from the top left (1 inch wide); page 2 only its outline.
  static const char* kScript = R"PY(
import sys
pages = [b"0 0 0 rg 72 648 72 72 re f\n", b"0 0 0 RG 2 w 72 648 72 72 re S\n"]
objs, kids, n = [], [], 3
for c in pages:
    objs.append((n, b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents %d 0 R >>" % (n + 1)))
    objs.append((n + 1, b"<< /Length %d >>\nstream\n" % len(c) + c + b"endstream"))
    kids.append(n); n += 2
objs = [(1, b"<< /Type /Catalog /Pages 2 0 R >>"), (2, b"<< /Type /Pages /Kids [%s] /Count %d >>" % (b" ".join(b"%d 0 R" % k for k in kids), len(kids)))] + objs
out = bytearray(b"%PDF-1.4\n"); offs = {}
for num, o in objs:
    offs[num] = len(out); out += b"%d 0 obj\n" % num + o + b"\nendobj\n"
x = len(out)
out += b"xref\n0 %d\n0000000000 65535 f \n" % n + b"".join(b"%010d 00000 n \n" % offs[i] for i in range(1, n))
out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (n, x)
open(sys.argv[1], "wb").write(out)
)PY";
  // Builds a two-page 612 x 792 point PDF by hand, recording each object's offset while writing so
  // the xref table and startxref are exact; nothing below can run without it.
  ASSERT_EQ(test::RunProgram({"python3", "-c", kScript, pdf}).exitCode, 0);
  // PDF y grows upward, so the 72 pt square at y 648 spans 72..144 pt from the top of the 792 pt
  // page, one to two inches, which is 1440..2880 twips on both axes.
  const TRect square{1440, 1440, 2880, 2880};
  // Three to four inches across, where the page is blank.
  const TRect beside{4320, 1440, 5760, 2880};
  // Zone 4 returns to page 1 after zone 3 on page 2, and zone 5 asks for a third page the file
  // lacks.
  const TzoOMRZones zones{Zone(1, square, 1, zoOMR_Rectangle), Zone(2, beside, 1, zoOMR_Rectangle),
                          Zone(3, square, 2, zoOMR_Rectangle), Zone(4, square, 1, zoOMR_Oval),
                          Zone(5, square, 3, zoOMR_Rectangle, true)};
  const TzoOMRResults results = TzoImaging::ReadOMR(U(pdf), zones);
  ASSERT_EQ(results.size(), 5U);
  EXPECT_TRUE(results[0].Value);
  EXPECT_FALSE(results[1].Value);
  EXPECT_FALSE(results[2].Value) << "an outline alone is no mark";
  EXPECT_TRUE(results[3].Value) << "page 1 is rendered again after page 2";
  EXPECT_TRUE(results[4].Value);
  EXPECT_EQ(results[4].Confidence, 100);
}

TEST(TzoImaging, ReadOMRRefusesOtherFiles) {
  test::TempDir dir;
  const std::string bin = dir.Folder() + "a.bin";
  test::WriteFileBytes(bin, "data");
  const struct {
    std::string file;
    std::string message;
  } cases[] = {{bin, "invalid file type (" + bin + ")"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      (void)TzoImaging::ReadOMR(U(c.file), {Zone(1, TRect{0, 0, 100, 100}, 1, zoOMR_Rectangle)});
      // Reached only if ReadOMR returns instead of throwing.
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(TzoImaging, ReadOMRReadsAnOfficeFormThroughItsRenderedPages) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.Path() / "tmp");
  std::filesystem::create_directory(dir.Path() / "registry");
  // Pointing TMPDIR at an empty folder lets the test prove afterwards that rendering leaves
  // nothing behind.
  test::ScopedEnv env("TMPDIR", dir.Folder() + "tmp");
  env.Set("NORVO_REGISTRY", (dir.Folder() + "registry").c_str());
  // Page 1 carries a black band an inch tall right below the one-inch top margin.
  const std::string form = dir.Folder() + "form.docx";
  // The first paragraph is shaded black with an exact line height of 1440 twips, so it fills y
  // 1440..2880 twips; zone 1 at 1700..2600 lies inside it, zone 2 at 8000..8900 on blank paper.
  test::WriteDocx(form,
                  {"<w:p><w:pPr><w:shd w:val=\"clear\" w:color=\"auto\" w:fill=\"000000\"/>"
                   "<w:spacing w:before=\"0\" w:after=\"0\" w:line=\"1440\" w:lineRule=\"exact\"/></w:pPr>"
                   "<w:r><w:t>band</w:t></w:r></w:p>",
                   test::DocxParagraph("Below the band")});
  const TzoOMRResults results =
      TzoImaging::ReadOMR(U(form), {Zone(1, TRect{2000, 1700, 3000, 2600}, 1, zoOMR_Rectangle),
                                    Zone(2, TRect{2000, 8000, 3000, 8900}, 1, zoOMR_Rectangle),
                                    Zone(3, TRect{2000, 1700, 3000, 2600}, 5, zoOMR_Rectangle, true)});
  ASSERT_EQ(results.size(), 3U);
  EXPECT_TRUE(results[0].Value) << "inside the band";
  EXPECT_FALSE(results[1].Value) << "blank paper";
  EXPECT_TRUE(results[2].Value) << "page 5 does not exist: the default";
  EXPECT_EQ(results[2].Confidence, 100);
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "tmp")) << "the rendered TIFF is removed";

  // A form the converter cannot find has no pages: every zone gets its default.
  const TzoOMRResults missing = TzoImaging::ReadOMR(U(dir.Folder() + "none.docx"),
                                                    {Zone(1, TRect{0, 0, 100, 100}, 1, zoOMR_Oval, true)});
  ASSERT_EQ(missing.size(), 1U);
  EXPECT_TRUE(missing[0].Value);
  EXPECT_EQ(missing[0].Confidence, 100);
  // Even the failed conversion leaves the temporary folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "tmp"));
}

TEST(TzoImaging, PrepareMarkerWritesAThickBitonalTiffAt200Dpi) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "marker.png";
  // One 50 x 40 RGB page at 100 dpi holding a 10 x 10 dark red square at 20, 15.
  test::WriteScanImage(png, json::array({json{{"w", 50},
                                              {"h", 40},
                                              {"mode", "RGB"},
                                              {"dpi", {100, 100}},
                                              {"rects", {{20, 15, 10, 10, {200, 0, 0}}}}}}));
  const std::string tif = dir.Folder() + "marker.tif";
  ASSERT_TRUE(TzoImaging::PrepareMarker(U(png), U(tif)));
  const json pages = test::ReadScanImage(tif, dir.Folder() + "plain.tif");
  ASSERT_EQ(pages.size(), 1U);
  // Going from 100 to 200 dpi doubles both sides: 50 x 40 becomes 100 x 80.
  EXPECT_EQ(pages[0]["w"], 100);
  EXPECT_EQ(pages[0]["h"], 80);
  EXPECT_EQ(pages[0]["bits"], 1);
  EXPECT_EQ(pages[0]["xres"], 200);
  EXPECT_EQ(pages[0]["compression"], 4);
  // The square doubles to 20 x 20 and grows by one pixel on every side three times.
  EXPECT_EQ(pages[0]["dark"], 26 * 26);

  // A missing source throws rather than returning false.
  EXPECT_THROW((void)TzoImaging::PrepareMarker(U(dir.Folder() + "none.png"), U(tif)), Exception);
}

}  // namespace
}  // namespace zo
