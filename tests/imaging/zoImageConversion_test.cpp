/*
 * Tests of TzoImaging::Convert, ConvertAllPages and ConvertAndCrop. Each conversion goes through a
 * helper that spreads one Settings value over the positional arguments of the call. Each test
 * writes its inputs into a TempDir, converts them, and reads the result back with outside tools
 * (PngQuery, TiffField, file(1), jbig2dec). The helpers pass different subsets: only ConvertAll
 * takes the height limit, and Crop takes neither limit nor smoothing, bit depth or resolution.
 */
#include "imaging/zoImageConversion.h"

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

// Convert with the settings a test names; the others keep the page as it is and write PNG level 6.
struct Settings {
  bool deleteSource = false;
  // -1 lets the conversion pick the TIFF compression: Group 4 for a binarised page, LZW otherwise;
  // any other value is passed on as a TIFF compression code.
  int32_t tiff = -1;
  int32_t jpeg = 80;
  int32_t pdfDpi = 72;
  bool to1Bpp = false;
  bool edge = false;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  bool smooth = false;
  int32_t png = 6;
  int32_t bitDepth = 0;
  int32_t dpi = 0;
  TzoBinarizationMode mode = zoBM_Default;
};

// maxHeight is not passed here; only ConvertAll applies a height limit.
bool Convert(const std::string& source, const std::string& target, const Settings& s) {
  return TzoImaging::Convert(U(source), U(target), s.deleteSource, s.tiff, s.jpeg, s.pdfDpi, s.to1Bpp, s.edge,
                             s.maxWidth, s.smooth, s.png, s.bitDepth, s.dpi, s.mode);
}

bool ConvertAll(const std::string& source, const std::string& target, TStringList& files, const Settings& s) {
  return TzoImaging::ConvertAllPages(U(source), U(target), files, s.deleteSource, s.tiff, s.jpeg, s.pdfDpi,
                                     s.to1Bpp, s.edge, s.maxWidth, s.maxHeight, s.smooth, s.png, s.bitDepth,
                                     s.dpi, s.mode);
}

// Only the fields listed reach ConvertAndCrop; setting maxWidth, smooth, bitDepth or dpi has no
// effect on a crop.
bool Crop(const std::string& source, const std::string& target, const TRect& zone, const Settings& s) {
  return TzoImaging::ConvertAndCrop(U(source), U(target), zone, s.deleteSource, s.tiff, s.jpeg, s.pdfDpi,
                                    s.to1Bpp, s.edge, s.png, s.mode);
}

TEST(TzoImaging, ConvertScalesToTheResolutionAndTheWidthLimit) {
  test::TempDir dir;
  const struct {
    int width;
    int dpi;
    int maxWidth;
    const char* size;  // width height bitdepth colourtype dpi of the PNG written
  } cases[] = {
      {1700, 300, 0, "2550 30 8 2 300"},     // 200 -> 300 DPI
      {1700, 300, 2000, "2000 24 8 2 300"},  // and the width limit
      {1200, 0, 1000, "1000 17 8 2 200"},    // the limit alone keeps the resolution
      {800, 0, 1000, "800 20 8 2 200"},      // never widened to the limit
      {800, 200, 0, "800 20 8 2 200"},       // the page's own resolution
  };
  // The source is written at 200 DPI, so 1700 x 20 at 300 DPI becomes 2550 x 30. With a 2000 limit
  // the width is cut to 2000 and the height to about 30 * 2000 / 2550 = 23.5, written as 24. With
  // the limit alone, 1200 x 20 becomes 1000 x 16.7, written as 17.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    const std::string png = dir.Folder() + "in.png";
    test::WritePng(png, c.width, 20, "255,255,255", "200,0,0", 0, 0, 10, 10);
    Settings s;
    s.dpi = c.dpi;
    s.maxWidth = c.maxWidth;
    // The sub/dir folders do not exist yet, so the passing assertion shows that Convert creates
    // the target's folders.
    const std::string out = dir.Folder() + "sub/dir/out.png";
    ASSERT_TRUE(Convert(png, out, s));
    EXPECT_EQ(test::PngQuery(out, "size"), c.size);
  }
}

TEST(TzoImaging, ConvertBitDepthBinarisationAndSoftening) {
  test::TempDir dir;
  const std::string colour = dir.Folder() + "colour.png";
  test::WritePng(colour, 60, 40, "250,250,250", "10,20,200", 10, 10, 30, 30);
  const std::string out = dir.Folder() + "out.png";
  Settings s;

  s.bitDepth = 8;
  ASSERT_TRUE(Convert(colour, out, s));
  EXPECT_EQ(test::PngQuery(out, "size"), "60 40 8 3 200") << "a colour table";
  s.bitDepth = 12;
  ASSERT_TRUE(Convert(colour, out, s));
  EXPECT_EQ(test::PngQuery(out, "size"), "60 40 8 2 200") << "12 changes nothing";

  s.bitDepth = 8;
  s.to1Bpp = true;
  ASSERT_TRUE(Convert(colour, out, s));
  EXPECT_EQ(test::PngQuery(out, "size"), "60 40 1 0 200") << "a 1-bit page is not deeper than 8";
  // The box spans pixels 10 to 30 on both axes, so 20 * 20 = 400 pixels are dark after
  // binarisation.
  EXPECT_EQ(test::PngQuery(out, "dark"), "400");

  // to1Bpp and bitDepth 8 are still set from the step above; adding smoothing gives an 8-bit grey
  // page instead of a 1-bit one.
  s.smooth = true;
  ASSERT_TRUE(Convert(colour, out, s));
  EXPECT_EQ(test::PngQuery(out, "size"), "60 40 8 0 200") << "softened to grey, already 8 bit";

  // TIFF compression -1 after binarisation: Group 4.
  const std::string tif = dir.Folder() + "out.tif";
  Settings bw;
  bw.to1Bpp = true;
  bw.mode = zoBM_Otsu;
  ASSERT_TRUE(Convert(colour, tif, bw));
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "CCITT Group 4");
  // Without binarisation, compression -1 falls back to LZW; edge alone does not make a 1-bit page.
  Settings keep;
  keep.edge = true;
  ASSERT_TRUE(Convert(colour, tif, keep));
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "LZW");
  // 32773 is the TIFF code for PackBits.
  keep.tiff = 32773;
  ASSERT_TRUE(Convert(colour, tif, keep));
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "PackBits");
}

TEST(TzoImaging, ConvertRendersThePdfsFirstPageAndReplacesSafely) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 2);
  Settings s;
  // At 150 DPI a 612 x 792 point page renders to 612 / 72 * 150 = 1275 by 1650 pixels. Only the
  // first of the two pages is written to the single JPEG.
  s.pdfDpi = 150;
  const std::string jpg = dir.Folder() + "doc.jpg";
  ASSERT_TRUE(Convert(pdf, jpg, s));
  EXPECT_NE(test::RunProgram({"file", jpg}).out.find("1275x1650"), std::string::npos);

  // Converting a file onto itself with DeleteSource keeps the result.
  const std::string png = dir.Folder() + "same.png";
  test::WritePng(png, 30, 20, "255,255,255", "0,0,0", 0, 0, 10, 10);
  Settings same;
  same.deleteSource = true;
  // A 15-pixel limit halves the 30 x 20 source to 15 x 10 and overwrites the source in place.
  same.maxWidth = 15;
  ASSERT_TRUE(Convert(png, png, same));
  EXPECT_EQ(test::PngQuery(png, "size"), "15 10 8 2 200");

  // DeleteSource of another target.
  ASSERT_TRUE(Convert(png, dir.Folder() + "moved.bmp", same));
  EXPECT_FALSE(fs::exists(png));
  EXPECT_NE(test::RunProgram({"file", dir.Folder() + "moved.bmp"}).out.find("bitmap"), std::string::npos);

  // A missing source gives false rather than an exception.
  EXPECT_FALSE(Convert(dir.Folder() + "none.png", dir.Folder() + "x.png", s));
}

TEST(TzoImaging, ConvertRefusesUnknownTargetsAfterTheWork) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 30, 20, "255,255,255", "0,0,0", 0, 0, 10, 10);
  const String target = U(dir.Folder() + "x.pdf");
  // The unsupported extension is reported only after the image is loaded and processed, and no
  // target file is created.
  try {
    Convert(png, StringToUtf8(target), Settings{});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(Utf8ToString(e.what()), u"unsupported target file type (" + target + u")");
  }
  EXPECT_FALSE(fs::exists(StringToUtf8(target)));
  // A failed save leaves an existing target as it was, with nothing beside it.
  const std::string kept = dir.Folder() + "kept.jpg";
  test::WriteFileBytes(kept, "old bytes");
  Settings badQuality;
  // A JPEG quality of 0 makes the save throw.
  badQuality.jpeg = 0;
  try {
    Convert(png, kept, badQuality);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "invalid parameter exception");
  }
  EXPECT_EQ(test::ReadFileBytes(kept), "old bytes");
  // Only in.png and kept.jpg remain, so no scratch file is left next to the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.Path()), fs::directory_iterator()), 2);
  // The source cannot be read: the SDK's message.
  const std::string junk = dir.Folder() + "junk.png";
  test::WriteFileBytes(junk, "not an image");
  // Unreadable content throws the SDK's message, while a missing file returns false.
  try {
    Convert(junk, dir.Folder() + "y.png", Settings{});
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "unknown image format");
  }
}

TEST(TzoImaging, ConvertWritesTheFormatOfTheTargetsExtension) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 30, 20, "255,255,255", "0,0,0", 0, 0, 10, 10);
  const struct {
    const char* name;
    const char* report;  // what file(1) says of it
  } written[] = {
      {"a.JPEG", "JPEG image data"}, {"a.jp2", "JPEG 2000"},        {"a.gif", "GIF image data"},
      {"a.bmp", "PC bitmap"},        {"a.TIFF", "TIFF image data"}, {"a.png", "PNG image data"},
      {"a.tga", "Targa image data"},
  };
  for (const auto& c : written) {
    SCOPED_TRACE(c.name);
    const std::string out = dir.Folder() + c.name;
    ASSERT_TRUE(Convert(png, out, Settings{}));
    EXPECT_NE(test::RunProgram({"file", out}).out.find(c.report), std::string::npos);
  }
  // file(1) knows no JBIG2: jbig2dec reads the page back, at one bit (the box over 10 x 10 pixels).
  ASSERT_TRUE(Convert(png, dir.Folder() + "a.jb2", Settings{}));
  std::string rows;
  // A 30-pixel PBM row packs into 4 bytes (30 bits padded to 32). In each of the first 10 rows the
  // box sets 10 bits: 0xFF for 8 pixels and 0xC0 for 2 more. The other 10 rows are all zero
  // (white).
  for (int y = 0; y < 20; ++y) rows += y < 10 ? std::string("\xFF\xC0\0\0", 4) : std::string(4, '\0');
  EXPECT_EQ(test::RunProgram({"jbig2dec", "-q", "-t", "pbm", "-o", "-", dir.Folder() + "a.jb2"}).out,
            "P4\n30 20\n" + rows);
}

// ConvertAllPages appends to files, keeping what it already holds. Page files are named with a
// five-digit page number after a hyphen.
TEST(TzoImaging, ConvertAllPagesWritesNumberedPageFiles) {
  test::TempDir dir;
  const std::string pdf = dir.Folder() + "doc.pdf";
  test::WritePdf(pdf, 3);
  TStringList files;
  files.Add(u"kept");
  Settings s;
  s.pdfDpi = 36;
  ASSERT_TRUE(ConvertAll(pdf, dir.Folder() + "out/doc.png", files, s));
  ASSERT_EQ(files.Count(), 4);
  EXPECT_EQ(files.Strings(0), u"kept");
  for (int page = 1; page <= 3; ++page) {
    const std::string name = dir.Folder() + "out/doc-0000" + std::to_string(page) + ".png";
    EXPECT_EQ(files.Strings(page), U(name));
    // 612 x 792 points at 36 DPI give 306 x 396 pixels.
    EXPECT_EQ(test::PngQuery(name, "size"), "306 396 8 2 36");
  }
  // Taken names are numbered further; the height limit applies here.
  TStringList again;
  // A 198 limit halves 396, so each page becomes 153 x 198.
  s.maxHeight = 198;
  ASSERT_TRUE(ConvertAll(pdf, dir.Folder() + "out/doc.png", again, s));
  ASSERT_EQ(again.Count(), 3);
  // GetFreeFileName numbers a taken name from 2.
  EXPECT_EQ(again.Strings(0), U(dir.Folder() + "out/doc-00001-2.png"));
  EXPECT_EQ(test::PngQuery(StringToUtf8(again.Strings(0)), "size"), "153 198 8 2 36");

  // A multipage TIFF, one JPEG per page; a plain image is page 1.
  const std::string tif = dir.Folder() + "two.tif";
  test::WriteTiffPage(dir.Folder() + "p.tif", 24, 40, 30);
  ASSERT_EQ(test::RunProgram({"tiffcp", dir.Folder() + "p.tif", dir.Folder() + "p.tif", tif}).exitCode, 0);
  TStringList pages;
  // The 40 x 30 pages are under the 198 height limit still in s, so they keep their size.
  ASSERT_TRUE(ConvertAll(tif, dir.Folder() + "t.jpg", pages, s));
  ASSERT_EQ(pages.Count(), 2);
  EXPECT_NE(test::RunProgram({"file", StringToUtf8(pages.Strings(1))}).out.find("40x30"), std::string::npos);
  TStringList single;
  // With deleteSource set, the source is removed after its pages are written.
  s.deleteSource = true;
  ASSERT_TRUE(ConvertAll(dir.Folder() + "p.tif", dir.Folder() + "single.bmp", single, s));
  ASSERT_EQ(single.Count(), 1);
  EXPECT_EQ(single.Strings(0), U(dir.Folder() + "single-00001.bmp"));
  EXPECT_FALSE(fs::exists(dir.Folder() + "p.tif"));
}

TEST(TzoImaging, ConvertAndCropCutsTheZone) {
  test::TempDir dir;
  const std::string png = dir.Folder() + "in.png";
  test::WritePng(png, 60, 40, "250,250,250", "10,20,200", 10, 10, 30, 30);
  Settings s;
  s.to1Bpp = true;
  const std::string tif = dir.Folder() + "zone.tif";
  // The zone is 20 wide and 30 high. It overlaps the box (10 to 30 on both axes) over x 10 to 25
  // and y 10 to 30, which is 15 * 20 = 300 dark pixels.
  ASSERT_TRUE(Crop(png, tif, TRect{5, 5, 25, 35}, s));
  EXPECT_EQ(test::TiffField(tif, "Compression Scheme"), "CCITT Group 4");
  EXPECT_EQ(test::TiffField(tif, "Image Width"), "20 Image Length: 30");
  EXPECT_EQ(test::DarkPixelsPerPage(tif, dir.Folder() + "plain.tif"), "300\n");

  const std::string out = dir.Folder() + "none.png";
  // A zone off the page or of zero width returns false and writes no file, as does a missing
  // source.
  EXPECT_FALSE(Crop(png, out, TRect{100, 100, 120, 120}, s)) << "off the page";
  EXPECT_FALSE(Crop(png, out, TRect{10, 10, 10, 20}, s)) << "empty";
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(Crop(dir.Folder() + "missing.png", out, TRect{0, 0, 5, 5}, s));
}

}  // namespace
}  // namespace zo
