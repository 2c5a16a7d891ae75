/*
 * Tests the thumbnail calls of TzoImaging: single, double, per-page and multipage sheets. Each
 * test writes its sources (PNG, PDF or tiffcp-joined TIFF) into a private folder. It then checks
 * output sizes with test::FileDimensions, samples decoded pixels through Grey, and compares exact
 * exception texts via ExpectMessage. The fixture points TMPDIR at its own temp folder and
 * NORVO_REGISTRY at a not-yet-existing path, so per-page thumbnails can be found under temp_.
 */
#include "imaging/zoThumbnails.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/imaging/zoPdfTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// A private temp folder and an empty registry, so the temp folder is TMPDIR.
class ThumbnailsTest : public ::testing::Test {
 protected:
  test::TempDir dir_;
  test::TempDir temp_;
  // Declared after temp_ because members are built in declaration order, so temp_.Path() already
  // exists here.
  test::ScopedEnv env_{"TMPDIR", temp_.Path().string()};
  test::ScopedEnv registry_{"NORVO_REGISTRY", dir_.Folder() + "registry"};

  // Folder() ends with a separator, so plain concatenation gives a path inside dir_.
  std::string F(const std::string& name) const { return dir_.Folder() + name; }
};

using test::DecodeToBitmap;

// Mean of the low three bytes with any higher byte ignored; 0xEFEFEF gives 239 and black gives 0.
int Grey(uint32_t colour) { return static_cast<int>(((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3); }

void ExpectMessage(const std::function<void()>& call, const std::string& message) {
  // Compares the whole message text, so any change in wording fails the test.
  EXPECT_EQ(test::ThrownBy(call), message);
}

TEST_F(ThumbnailsTest, SingleThumbnailsKeepTheProportions) {
  test::WriteRgbPng(F("wide.png"), 2000, 1000, 200, 10, 10);
  // The height follows the source ratio: 2000 x 1000 at width 200 gives 100; the height limit 80
  // does not bind, and out/sub is created on demand.
  ASSERT_TRUE(TzoImaging::CreateThumbnail(U(F("wide.png")), U(F("out/sub/t.jpg")), 200, 80));
  EXPECT_EQ(test::FileDimensions(F("out/sub/t.jpg")), "200x100");
  ASSERT_TRUE(TzoImaging::CreateThumbnail(U(F("wide.png")), U(F("t.PNG")), 201, 80));
  EXPECT_EQ(test::FileDimensions(F("t.PNG")), "201x100");  // 100.5 rounds to even

  test::WriteShapesPdf(F("letter.pdf"), test::FilledPages(2));
  ASSERT_TRUE(TzoImaging::CreateThumbnail(U(F("letter.pdf")), U(F("p.jpeg")), 100, 90));
  // The default PDF page here is 612 x 792 points, hence the portrait height.
  EXPECT_EQ(test::FileDimensions(F("p.jpeg")), "100x129");  // 792 / 612 x 100 = 129.4
  // A dark sample inside the page shows that its filled content was rendered and not just sized.
  EXPECT_LT(Grey(DecodeToBitmap(F("p.jpeg")).GetPixel(50, 60)), 30);

  ExpectMessage([&] { TzoImaging::CreateThumbnail(U(F("wide.png")), U(F("t.gif")), 50, 80); },
                "unsupported destination file type (" + F("t.gif") + ")");
  // An unsupported destination throws before any file is written.
  EXPECT_FALSE(fs::exists(F("t.gif")));
  test::WriteFileBytes(F("a.docx"), "x");
  ExpectMessage([&] { TzoImaging::CreateThumbnail(U(F("a.docx")), U(F("d.jpg")), 50, 80); },
                "unsupported source file type (" + F("a.docx") + ")");
  // A missing source returns false instead of throwing, and does not create the destination
  // folder.
  EXPECT_FALSE(TzoImaging::CreateThumbnail(U(F("none.png")), U(F("n/x.jpg")), 50, 80));
  EXPECT_FALSE(fs::exists(F("n")));
  test::WriteFileBytes(F("bad.pdf"), "not a pdf");
  ExpectMessage([&] { TzoImaging::CreateThumbnail(U(F("bad.pdf")), U(F("b.jpg")), 50, 80); },
                "pdf invalid content exception");
}

TEST_F(ThumbnailsTest, DoubleThumbnails) {
  test::WriteRgbPng(F("img.png"), 400, 300);
  // Both files go into the folder as id + M or id + S with .jpg; 400 x 300 scaled to widths 200
  // and 40 keeps 4:3.
  ASSERT_TRUE(TzoImaging::CreateDoubleThumbnail(U(F("img.png")), U(F("thumbs")), u"ID7", 200, 40, 85));
  EXPECT_EQ(test::FileDimensions(F("thumbs/ID7M.jpg")), "200x150");
  EXPECT_EQ(test::FileDimensions(F("thumbs/ID7S.jpg")), "40x30");
  EXPECT_FALSE(TzoImaging::CreateDoubleThumbnail(U(F("none.png")), U(F("other")), u"X", 200, 40, 85));
  // A small width that cannot be made fails after the medium file was written.
  EXPECT_THROW(TzoImaging::CreateDoubleThumbnail(U(F("img.png")), U(F("thumbs/")), u"B", 100, 0, 85), Exception);
  // The adjacent literals join into BM.jpg; it exists because the medium file is written before
  // the small one fails.
  EXPECT_TRUE(fs::exists(F("thumbs/B" "M.jpg")));
}

TEST_F(ThumbnailsTest, PageThumbnailsGoToTheTempFolder) {
  test::WriteShapesPdf(F("ten.pdf"), test::FilledPages(10, 300, 300));
  TStringList files;
  files.Add(u"old entry");
  int32_t count = -1;
  // At most 3 of the 10 pages are made, and the list's old entry is replaced.
  ASSERT_TRUE(TzoImaging::CreateThumbnails(U(F("ten.pdf")), 50, 3, files, count));
  EXPECT_EQ(count, 3);
  ASSERT_EQ(files.Count(), 3);
  const std::string first = StringToUtf8(files.Get(0));
  EXPECT_EQ(fs::path(first).parent_path(), temp_.Path());
  const std::string name = fs::path(first).filename().string();
  // 8 for the prefix, a 32-character id, one underscore, a five-digit page number and seven for
  // ~~~.jpg: 53 characters in all.
  ASSERT_EQ(name.size(), std::string("zoThumb_").size() + 32 + 1 + 5 + 7);
  EXPECT_TRUE(name.starts_with("zoThumb_"));
  EXPECT_TRUE(name.ends_with("_00001~~~.jpg"));
  // The last 12 characters are 00001~~~.jpg, so swapping them gives page 3's name; pages are
  // numbered from 1.
  EXPECT_EQ(StringToUtf8(files.Get(2)), first.substr(0, first.size() - 12) + "00003~~~.jpg");
  EXPECT_EQ(test::FileDimensions(StringToUtf8(files.Get(1))), "50x50");

  // A limit of 0 makes every page, here 10.
  ASSERT_TRUE(TzoImaging::CreateThumbnails(U(F("ten.pdf")), 20, 0, files, count));
  EXPECT_EQ(count, 10);
  EXPECT_NE(StringToUtf8(files.Get(0)).substr(0, 48), first.substr(0, 48));  // a new id per call

  // A three-page TIFF gives three; a single image one.
  for (int i = 1; i <= 3; ++i) test::WriteTiffPage(F("p" + std::to_string(i) + ".tif"), 8, 40, 20);
  ASSERT_EQ(test::RunProgram({"tiffcp", F("p1.tif"), F("p2.tif"), F("p3.tif"), F("three.tif")}).exitCode, 0);
  ASSERT_TRUE(TzoImaging::CreateThumbnails(U(F("three.tif")), 20, 0, files, count));
  EXPECT_EQ(count, 3);
  // A 40 x 20 TIFF page at width 20 gives 20 x 10.
  EXPECT_EQ(test::FileDimensions(StringToUtf8(files.Get(2))), "20x10");
  test::WriteRgbPng(F("one.png"), 10, 10);
  // A non-paged image yields one thumbnail whatever the limit.
  ASSERT_TRUE(TzoImaging::CreateThumbnails(U(F("one.png")), 20, 5, files, count));
  EXPECT_EQ(count, 1);

  files.Clear();
  files.Add(u"kept");
  EXPECT_FALSE(TzoImaging::CreateThumbnails(U(F("none.pdf")), 20, 0, files, count));
  // Failure resets count to 0 but leaves the list as it was.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(files.Count(), 1);
}

TEST_F(ThumbnailsTest, MultipageSheetsShowUpToFourPages) {
  // The light grey painted into grid cells that get no page.
  constexpr uint32_t kGrey = 0xEFEFEF;
  struct Case {
    int pages;
    bool topRight, bottomLeft, bottomRight;
  } const cases[] = {{1, true, true, true}, {2, true, false, false}, {3, true, true, false}, {10, true, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    const std::string pdf = F(std::to_string(c.pages) + ".pdf");
    test::WriteShapesPdf(pdf, test::FilledPages(c.pages, 400, 400));
    // Old bytes in the target show the sheet is overwritten, not appended.
    test::WriteFileBytes(F("sheet.jpg"), "old");
    ASSERT_TRUE(TzoImaging::CreateMultipageThumbnail(U(pdf), U(F("sheet.jpg")), 100));
    EXPECT_EQ(test::FileDimensions(F("sheet.jpg")), "100x100");
    const platform::Bitmap sheet = DecodeToBitmap(F("sheet.jpg"));
    // The samples are the centres of the four quadrants of the 100 x 100 sheet.
    EXPECT_LT(Grey(sheet.GetPixel(25, 25)), 40);
    EXPECT_EQ(Grey(sheet.GetPixel(75, 25)) < 40, c.topRight);
    EXPECT_EQ(Grey(sheet.GetPixel(25, 75)) < 40, c.bottomLeft);
    EXPECT_EQ(Grey(sheet.GetPixel(75, 75)) < 40, c.bottomRight);
    if (!c.bottomRight) {
      EXPECT_NEAR(Grey(sheet.GetPixel(75, 75)), Grey(kGrey), 6);
    }
    EXPECT_NEAR(Grey(sheet.GetPixel(99, 10)), c.pages == 1 ? 0 : Grey(kGrey), 40);  // right edge unpainted in grids
  }

  test::WriteRgbPng(F("img.png"), 50, 100, 0, 0, 0);
  // A 50 x 100 black image on an 80-pixel square is centred, so its sides stay white.
  ASSERT_TRUE(TzoImaging::CreateMultipageThumbnail(U(F("img.png")), U(F("img.jpg")), 80));
  const platform::Bitmap image = DecodeToBitmap(F("img.jpg"));
  EXPECT_LT(Grey(image.GetPixel(40, 40)), 40);
  EXPECT_GT(Grey(image.GetPixel(5, 40)), 200);  // the page keeps its proportions on white

  // An unrecognised extension still succeeds, even for a missing file, and writes a light square
  // of the asked size.
  ASSERT_TRUE(TzoImaging::CreateMultipageThumbnail(U(F("missing.docx")), U(F("icon.jpg")), 64));
  EXPECT_EQ(test::FileDimensions(F("icon.jpg")), "64x64");
  EXPECT_GT(Grey(DecodeToBitmap(F("icon.jpg")).GetPixel(2, 2)), 240);

  // Messages differ by source type: PDFs add a code, PNGs add nothing, TIFFs add the inner
  // exception text.
  ExpectMessage([&] { TzoImaging::CreateMultipageThumbnail(U(F("none.pdf")), U(F("x.jpg")), 64); },
                "load pdf " + F("none.pdf") + " failed (504)");
  ExpectMessage([&] { TzoImaging::CreateMultipageThumbnail(U(F("none.png")), U(F("x.jpg")), 64); },
                "load image " + F("none.png") + " failed");
  ExpectMessage([&] { TzoImaging::CreateMultipageThumbnail(U(F("none.tif")), U(F("x.jpg")), 64); },
                "load image " + F("none.tif") + " failed (file not found exception)");
  // Size 0 is rejected as a parameter before any rendering.
  ExpectMessage([&] { TzoImaging::CreateMultipageThumbnail(U(F("2.pdf")), U(F("x.jpg")), 0); },
                "invalid parameter exception");
  // Cells of one pixel cannot hold a page.
  ExpectMessage([&] { TzoImaging::CreateMultipageThumbnail(U(F("2.pdf")), U(F("x.jpg")), 2); },
                "invalid thumbnail bitmap size");
}

TEST_F(ThumbnailsTest, MultipageTiffSheets) {
  for (int i = 1; i <= 2; ++i) test::WriteTiffPage(F("p" + std::to_string(i) + ".tif"), 1, 40, 40);
  ASSERT_EQ(test::RunProgram({"tiffcp", F("p1.tif"), F("p2.tif"), F("two.tif")}).exitCode, 0);
  ASSERT_TRUE(TzoImaging::CreateMultipageThumbnail(U(F("two.tif")), U(F("sheet.jpg")), 60));
  const platform::Bitmap sheet = DecodeToBitmap(F("sheet.jpg"));
  // TIFF pages render white, unlike the filled PDF pages; two pages leave the bottom row grey.
  EXPECT_GT(Grey(sheet.GetPixel(15, 15)), 245);  // white pages above
  EXPECT_GT(Grey(sheet.GetPixel(45, 15)), 245);
  EXPECT_NEAR(Grey(sheet.GetPixel(15, 45)), 0xEF, 6);  // grey below
}

}  // namespace
}  // namespace zo
