/*
 * Tests JBIG2 encoding and decoding end to end. Pictures are saved as files and as embedded
 * streams, then decoded both by the jbig2dec command and by LoadJbig2FromMemory, and must match
 * bit for bit. Further tests cover the multi-page writer's required order of Start, Add and Close,
 * and pages of unknown height. They also check that damaged or oversized data is refused. PDFs
 * holding JBIG2 images, with and without global symbol dictionaries, must be read the same way by
 * this code, jbig2dec and Poppler.
 */
#include "platform/imagingsdk/zoSdkJbig2.h"

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkJbig2Encoder.h"
#include "platform/imagingsdk/zoSdkPdfImages.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkSupport.h"
#include "tests/platform/imagingsdk/zoSdkJbig2TestFiles.h"
#include "tests/platform/imagingsdk/zoSdkTestImages.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using test_jbig2::Bitmap;
using test_jbig2::BitmapOf;
using test_jbig2::Jbig2decPages;

// The note labels each picture in SCOPED_TRACE output.
struct Picture {
  const char* note;
  Bitmap bitmap;
};

// Pictures that exercise the coder: real ones ImageMagick draws (a dithered photo, text), noise, rows
// that repeat (typical prediction), and sizes that end inside a byte.
std::vector<Picture> Pictures() {
  // The list is built afresh on each call, so the ImageMagick pictures rerun convert each time.
  return {
      {"dithered logo", test_jbig2::FromImageMagick({"logo:"})},
      {"text", test_jbig2::FromImageMagick(
                   {"-size", "420x90", "-font", "DejaVu-Sans", "-pointsize", "48", "label:Stowgate 2024"})},
      {"noise of odd size", test_jbig2::Noise(97, 61, 7)},
      {"one black pixel", test_jbig2::Plain(1, 1, true)},
      {"white page", test_jbig2::Plain(200, 120, false)},
      {"black page", test_jbig2::Plain(64, 9, true)},
      {"repeated rows after a white start",
       [] {
         Bitmap b = test_jbig2::Plain(35, 40, false);
         // Each row of 35 pixels takes 5 bytes, so y * 5 is the first byte of row y. The top 20
         // rows stay white and the bottom 20 rows all repeat the same first byte.
         for (int y = 20; y < 40; ++y) b.rows[static_cast<size_t>(y) * 5] = '\xA5';
         return b;
       }()},
  };
}

using test::LoadOrFail;

// The name keeps the files of one test apart inside the shared temporary folder.
RasterImage LoadPicture(const test::TempDir& dir, const Bitmap& bitmap, const std::string& name) {
  const std::string pbm = dir.Folder() + name + ".pbm";
  test::WriteFileBytes(pbm, test_jbig2::Pbm(bitmap));
  return LoadOrFail(pbm);
}

TEST(Jbig2, SavedPagesDecodeToTheSameBitmapThroughJbig2decAndThroughUs) {
  test::TempDir dir;
  for (const Picture& p : Pictures()) {
    SCOPED_TRACE(p.note);
    const RasterImage image = LoadPicture(dir, p.bitmap, "in");
    const std::string jb2 = dir.Folder() + "out.jb2";
    ASSERT_EQ(image.SaveAsJBIG2(jb2), sdk_status::kOk);
    // jbig2dec must decode exactly one page equal to the source.
    EXPECT_EQ(Jbig2decPages(jb2), std::vector<Bitmap>{p.bitmap});
    const RasterImage back = LoadOrFail(jb2);
    EXPECT_EQ(back.GetBitDepth(), 1);
    EXPECT_EQ(BitmapOf(back), p.bitmap);

    // The embedded form a PDF stream holds.
    std::string stream;
    // The embedded form has no file header, which is why jbig2dec is run with its embedded flag
    // below.
    ASSERT_EQ(EncodeSelectedPageAsEmbeddedJbig2(image, stream), sdk_status::kOk);
    test::WriteFileBytes(dir.Folder() + "page.jb2e", stream);
    EXPECT_EQ(Jbig2decPages(dir.Folder() + "page.jb2e", {}, true), std::vector<Bitmap>{p.bitmap});
    RasterImage embedded;
    ASSERT_EQ(LoadJbig2FromMemory(embedded, stream), sdk_status::kOk);
    EXPECT_EQ(BitmapOf(embedded), p.bitmap);
  }
}

// A writer refuses Add and Close before Start, and refuses Start a second time. It writes nothing
// until Close. Each page gets a different horizontal resolution (300, 301, 302) so that mixed-up
// pages would show.
TEST(Jbig2, WriterMakesOnePagePerImageAndKeepsResolutions) {
  test::TempDir dir;
  const std::vector<Bitmap> pages = {test_jbig2::Noise(640, 480, 5), test_jbig2::Noise(33, 17, 3),
                                     test_jbig2::Plain(8, 300, false)};
  const std::string jb2 = dir.Folder() + "three.jbig2";
  Jbig2Writer writer;
  EXPECT_EQ(writer.Add(LoadPicture(dir, pages[1], "early")), sdk_status::kWrongState);
  EXPECT_EQ(writer.Close(), sdk_status::kWrongState);
  for (size_t i = 0; i < pages.size(); ++i) {
    RasterImage image = LoadPicture(dir, pages[i], "p" + std::to_string(i));
    ASSERT_EQ(SetResolution(image, 300.0F + static_cast<float>(i), 200.0F), sdk_status::kOk);
    ASSERT_EQ(i == 0 ? writer.Start(jb2, image) : writer.Add(image), sdk_status::kOk);
  }
  EXPECT_EQ(writer.Start(jb2, LoadPicture(dir, pages[1], "again")), sdk_status::kWrongState);
  EXPECT_FALSE(std::filesystem::exists(jb2));  // nothing is written before Close
  EXPECT_EQ(writer.GetPageCount(), 3);
  ASSERT_EQ(writer.Close(), sdk_status::kOk);

  // jbig2dec must return the three pages in the order they were added.
  EXPECT_EQ(Jbig2decPages(jb2), pages);
  RasterImage all;
  ASSERT_EQ(LoadJbig2FromMemory(all, test::ReadFileBytes(jb2)), sdk_status::kOk);
  ASSERT_EQ(all.GetPageCount(), 3);
  // Pages are selected from 1.
  for (int32_t page = 1; page <= 3; ++page) {
    ASSERT_EQ(all.SelectPage(page), sdk_status::kOk);
    EXPECT_EQ(BitmapOf(all), pages[static_cast<size_t>(page - 1)]);
    EXPECT_EQ(all.GetHorizontalResolution(), 300.0F + static_cast<float>(page - 1));
    EXPECT_EQ(all.GetVerticalResolution(), 200.0F);
  }
  // A file load takes the first page.
  EXPECT_EQ(LoadOrFail(jb2).GetPageCount(), 1);
}

TEST(Jbig2, DeeperPagesAreWrittenByTheirLuminance) {
  test::TempDir dir;
  // Left half dark red (luminance below 128), right half light grey.
  const std::string ppm = dir.Folder() + "c.ppm";
  std::string pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x)
      pixels += x < 4 ? std::string("\x90\x10\x10", 3) : std::string("\xC8\xC8\xC8", 3);
  }
  // An 8 x 4 PPM whose left four columns are dark and right four light.
  test::WriteFileBytes(ppm, "P6\n8 4\n255\n" + pixels);
  ASSERT_EQ(LoadOrFail(ppm).SaveAsJBIG2(dir.Folder() + "c.jb2"), sdk_status::kOk);
  // Each row is one byte whose four high bits are set, so only the left four pixels come out
  // black.
  const Bitmap expected{8, 4, std::string(4, '\xF0')};
  EXPECT_EQ(Jbig2decPages(dir.Folder() + "c.jb2"), std::vector<Bitmap>{expected});
}

// A page of unknown height, striped (stripes of at most stripe rows; 0: none stated), holding the
// bitmap and ended by an end-of-stripe segment at row endRow.
std::string StripedPage(const Bitmap& bitmap, uint32_t width, uint32_t stripe, uint32_t endRow) {
  // Byte 4 to 7 hold the page height, and all ones means the height is unknown. Bytes 17 and 18
  // hold the striping field: its top bit marks the page as striped, and the remaining bits give
  // the largest stripe.
  std::string info = Jbig2PageInformation(width, 0, 0, 0);
  info.replace(4, 4, "\xFF\xFF\xFF\xFF");
  info[17] = static_cast<char>(stripe == 0 ? 0 : 0x80 | stripe >> 8);
  info[18] = static_cast<char>(stripe & 0xFF);
  std::string end;
  // The end-of-stripe segment (type 50) carries the last row as a big-endian 32-bit number, so row
  // 19 ends a 20-row page.
  PutBe32(end, endRow);
  return Jbig2FileHeader(1) + Jbig2Segment(0, Jbig2SegmentType::PageInformation, {}, 1, info) +
         Jbig2Segment(1, Jbig2SegmentType::ImmediateLosslessGenericRegion, {}, 1,
                      Jbig2GenericRegionData(test_jbig2::PageOf(bitmap))) +
         Jbig2Segment(2, static_cast<Jbig2SegmentType>(50), {}, 1, end) +
         Jbig2Segment(3, Jbig2SegmentType::EndOfPage, {}, 1, {});
}

TEST(Jbig2, PagesOfUnknownHeightEndAtTheirLastStripeAndAreBounded) {
  const Bitmap noise = test_jbig2::Noise(40, 20, 8);
  RasterImage image;
  // 20 rows, not the 32 of the stripe jbig2dec allocates.
  ASSERT_EQ(LoadJbig2FromMemory(image, StripedPage(noise, 40, 32, 19)), sdk_status::kOk);
  EXPECT_EQ(BitmapOf(image), noise);
  // 65535 pixels wide: the stripe jbig2dec assumes without one stated, or rows added by the
  // end-of-stripe segment, pass 2^28 pixels.
  EXPECT_EQ(LoadJbig2FromMemory(image, StripedPage(noise, 65535, 0, 19)), sdk_status::kUnknownImageFormat);
  // 65535 columns times 5001 rows is about 327.7 million pixels, above 2^28 (268,435,456).
  EXPECT_EQ(LoadJbig2FromMemory(image, StripedPage(noise, 65535, 32, 5000)), sdk_status::kUnknownImageFormat);
}

TEST(Jbig2, DamagedOrOversizedDataIsRefused) {
  test::TempDir dir;
  const RasterImage image = LoadPicture(dir, test_jbig2::Noise(300, 200, 9), "noise");
  ASSERT_EQ(image.SaveAsJBIG2(dir.Folder() + "noise.jb2"), sdk_status::kOk);
  const std::string file = test::ReadFileBytes(dir.Folder() + "noise.jb2");
  std::string stream;
  ASSERT_EQ(EncodeSelectedPageAsEmbeddedJbig2(image, stream), sdk_status::kOk);
  // A page of 60000 x 60000 pixels (450 MB), and a region of 20000 x 20000 on a small page: every
  // pixel of them would be decoded from the few bytes there are.
  const std::string hugePage =
      Jbig2Segment(0, Jbig2SegmentType::PageInformation, {}, 1, Jbig2PageInformation(60000, 60000, 0, 0)) +
      Jbig2Segment(1, Jbig2SegmentType::EndOfPage, {}, 1, {});
  std::string region = Jbig2GenericRegionData(test_jbig2::PageOf(test_jbig2::Plain(8, 8, false)));
  // The first eight bytes of generic region data are the region's big-endian width and height.
  region.replace(0, 8, std::string("\0\0\x4E\x20\0\0\x4E\x20", 8));
  const std::string hugeRegion =
      Jbig2Segment(0, Jbig2SegmentType::PageInformation, {}, 1, Jbig2PageInformation(8, 8, 0, 0)) +
      Jbig2Segment(1, Jbig2SegmentType::ImmediateLosslessGenericRegion, {}, 1, region);
  const struct {
    const char* note;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"file header alone", file.substr(0, 13)},
      {"file cut inside the region", file.substr(0, file.size() / 2)},
      {"stream cut inside the region", stream.substr(0, stream.size() - 20)},
      {"noise", test::RandomBytes(4000, 11)},
      {"huge page", hugePage},
      {"huge region", hugeRegion},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case starts from an image holding a loaded page, so the check shows that a failed load
    // clears it rather than keeping the old page.
    RasterImage loaded = LoadOrFail(dir.Folder() + "noise.jb2");
    EXPECT_NE(LoadJbig2FromMemory(loaded, c.bytes), sdk_status::kOk);
    EXPECT_EQ(loaded.GetPageCount(), 0);
  }
}

// Two 7 x 7 symbols, a cross and a ring, placed on two rows.
const std::vector<Bitmap>& Symbols() {
  static const std::vector<Bitmap> symbols = {
      Bitmap{7, 7, "\x82\x44\x28\x10\x28\x44\x82"},
      Bitmap{7, 7, "\x38\x44\x82\x82\x82\x44\x38"},
  };
  return symbols;
}
// Each entry is symbol, left edge, top edge: three symbols on row 2 and one on row 11. They are
// ordered by row and then from the left, as TextRegionPage needs. With symbols 7 wide, the row-2
// symbols end at 8, 18 and 27 and do not overlap.
const std::vector<test_jbig2::Placement> kPlacements = {{0, 2, 2}, {1, 12, 2}, {0, 21, 2}, {1, 5, 11}};

// Poppler writes PNG, so convert turns it into PBM for ReadPbms.
std::string PbmOfPng(const std::string& png) { return test::RunProgram({"convert", png, "pbm:-"}).out; }

TEST(Jbig2, PdfImagesWithAndWithoutGlobalsReadAlikeByUsJbig2decAndPoppler) {
  test::TempDir dir;
  const Bitmap noise = test_jbig2::Noise(123, 45, 21);
  const std::string generic = EncodeJbig2EmbeddedPage(test_jbig2::PageOf(noise), 0, 0);
  const std::string globals = test_jbig2::SymbolDictionarySegment(Symbols());
  const std::string text = test_jbig2::TextRegionPage(40, 20, Symbols(), kPlacements);
  const Bitmap placed = test_jbig2::Placed(40, 20, Symbols(), kPlacements);
  const struct {
    const char* note;
    const std::string& stream;
    const std::string& globals;
    bool flateGlobals;
    const Bitmap& expected;
  } cases[] = {
      {"generic region, no globals", generic, {}, false, noise},
      {"text region, symbols in the globals", text, globals, false, placed},
      {"text region, globals Flate-compressed", text, globals, true, placed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string stream = dir.Folder() + "page.jb2e";
    // An empty path means the PDF gets no JBIG2Globals and jbig2dec gets no globals file.
    const std::string global = c.globals.empty() ? std::string() : dir.Folder() + "globals.jb2g";
    test::WriteFileBytes(stream, c.stream);
    if (!global.empty()) test::WriteFileBytes(global, c.globals);
    EXPECT_EQ(Jbig2decPages(stream, global, true), std::vector<Bitmap>{c.expected});

    const std::string pdf = dir.Folder() + "jbig2.pdf";
    // The page in points has the image's size in pixels, which the pdftoppm check relies on.
    test_jbig2::WriteJbig2Pdf(pdf, c.expected.width, c.expected.height, stream, global, c.flateGlobals);
    PdfPageImages images;
    ASSERT_EQ(images.LoadFromFile(pdf), sdk_status::kOk);
    ASSERT_EQ(images.GetPageImageCount(), 1);
    RasterImage image;
    // Page images are numbered from 1.
    ASSERT_EQ(images.ExtractPageImage(1, image), sdk_status::kOk);
    EXPECT_EQ(BitmapOf(image), c.expected);

    // Poppler: the image as pdfimages takes it out, and the page drawn one pixel per point.
    ASSERT_EQ(test::RunProgram({"pdfimages", "-png", pdf, dir.Folder() + "img"}).exitCode, 0);
    // pdfimages names the first image it writes img-000.png.
    EXPECT_EQ(test_jbig2::ReadPbms(PbmOfPng(dir.Folder() + "img-000.png")), std::vector<Bitmap>{c.expected});
    // Poppler's drawing at one pixel per point moves edges by a pixel: draw four per point and look
    // at the centre of each square.
    ASSERT_EQ(test::RunProgram({"pdftoppm", "-r", "288", "-gray", "-singlefile", pdf, dir.Folder() + "page"})
                  .exitCode,
              0);
    // 288 dpi is four pixels per 72-dpi point, matching the scale of 4 that ThresholdPgm samples
    // at the centre of each square.
    EXPECT_EQ(test_jbig2::ThresholdPgm(test::ReadFileBytes(dir.Folder() + "page.pgm"), 4), c.expected);
  }
}

// jbig2dec decodes every symbol instance a text region claims, long after its data has run out:
// 2^28 of them take minutes.
TEST(Jbig2, TextRegionOfTooManySymbolsIsRefused) {
  std::string text = test_jbig2::TextRegionPage(40, 20, Symbols(), kPlacements);
  // The text region data begins with its two flag bytes followed by the 4-byte instance count, so
  // finding this run locates the count.
  const std::string count("\x00\x10\x00\x00\x00\x04", 6);  // flags, then 4 instances
  const size_t at = text.find(count);
  ASSERT_NE(at, std::string::npos);
  RasterImage image;
  // The unchanged page must load with the symbol dictionary passed as globals, so that the later
  // refusal is due only to the count.
  ASSERT_EQ(LoadJbig2FromMemory(image, text, test_jbig2::SymbolDictionarySegment(Symbols())), sdk_status::kOk);
  // Offset 2 skips the flags and overwrites just the instance count.
  text.replace(at + 2, 4, std::string("\x10\x00\x00\x00", 4));
  EXPECT_EQ(LoadJbig2FromMemory(image, text, test_jbig2::SymbolDictionarySegment(Symbols())),
            sdk_status::kUnknownImageFormat);
  EXPECT_EQ(image.GetPageCount(), 0);
}

// The text region refers to symbol dictionary segment 0. Without globals in the PDF the reference
// cannot be met, and extraction reports invalid content.
TEST(Jbig2, PdfImageWhoseGlobalsAreMissingIsDamaged) {
  test::TempDir dir;
  const std::string stream = dir.Folder() + "page.jb2e";
  test::WriteFileBytes(stream, test_jbig2::TextRegionPage(40, 20, Symbols(), kPlacements));
  const std::string pdf = dir.Folder() + "jbig2.pdf";
  test_jbig2::WriteJbig2Pdf(pdf, 40, 20, stream, {}, false);
  PdfPageImages images;
  ASSERT_EQ(images.LoadFromFile(pdf), sdk_status::kOk);
  RasterImage image;
  EXPECT_EQ(images.ExtractPageImage(1, image), sdk_status::kPdfInvalidContent);
}

}  // namespace
}  // namespace zo::platform
