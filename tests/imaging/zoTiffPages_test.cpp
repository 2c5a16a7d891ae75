/*
 * Tests the TIFF page tools of TzoImaging. These are CreateTIFF (copy or merge), CreateTIFF2 (page
 * by page with optional binarising), SplitTIFF and SplitMultiStreamTIFF. The fixture writes
 * one-page TIFFs of 1, 8 and 24 bits and a PNG with a known dark box. Tests join these with
 * test::JoinTiffs, run a tool, then inspect the result through tiffinfo (TiffPageKinds),
 * dark-pixel counts, byte comparisons or a Python walk of JPEG markers. Failure cases pin exact
 * exception texts and check that no partial target is left behind.
 */
#include "imaging/zoTiffPages.h"

#include <filesystem>

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/imaging/zoImagingPageFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::Sources;
using test::ThrownBy;
using test::U;

// Per page of a TIFF, by tiffinfo: "<bits per sample>/<compression scheme>".
std::vector<std::string> TiffPageKinds(const std::string& tiff) {
  const std::string out = test::RunProgram({"tiffinfo", tiff}).out;
  std::vector<std::string> kinds;
  std::string bits;
  size_t at = 0;
  // The search starts at the first newline, so the first output line is never examined.
  while ((at = out.find('\n', at)) != std::string::npos) {
    ++at;
    // With no further newline, find returns npos and substr takes the rest of the output.
    const std::string line = out.substr(at, out.find('\n', at) - at);
    // 15 is the length of the matched prefix. The bits are remembered because within each
    // directory this line precedes the compression line; a page without it reuses the previous
    // value.
    if (line.rfind("  Bits/Sample: ", 0) == 0) bits = line.substr(15);
    // 22 is the length of this prefix, so only the scheme name is kept.
    if (line.rfind("  Compression Scheme: ", 0) == 0) kinds.push_back(bits + "/" + line.substr(22));
  }
  return kinds;
}

class TiffPagesTest : public ::testing::Test {
 protected:
  // p1: 1 bit 40 x 40, p8: grey 40 x 40, p24: RGB 40 x 40 (white, 200 dpi); png: RGB 40 x 40 with a
  // black box over the left half of its top half (400 dark pixels).
  void SetUp() override {
    test::WriteTiffPage(p1_, 1, 40, 40);
    test::WriteTiffPage(p8_, 8, 40, 40);
    test::WriteTiffPage(p24_, 24, 40, 40);
    test::WritePng(png_, 40, 40, 72, 0, 20);
  }

  std::string F(const std::string& name) const { return dir_.Folder() + name; }

  test::TempDir dir_;
  // These paths are built after dir_, since members initialise in declaration order.
  const std::string p1_ = dir_.Folder() + "p1.tif";
  const std::string p8_ = dir_.Folder() + "p8.tif";
  const std::string p24_ = dir_.Folder() + "p24.tif";
  const std::string png_ = dir_.Folder() + "box.png";
};

TEST_F(TiffPagesTest, CreateTiffCopiesOneTiffAndMergesTheRest) {
  const std::string copy = F("out/copy.tif");
  ASSERT_TRUE(TzoImaging::CreateTIFF(Sources({p8_}), U(copy)));
  // A single TIFF source is copied byte for byte, with the out folder created.
  EXPECT_EQ(test::ReadFileBytes(copy), test::ReadFileBytes(p8_));
  EXPECT_FALSE(TzoImaging::CreateTIFF(Sources({p1_}), U(copy))) << "never over an existing target";
  EXPECT_EQ(test::ReadFileBytes(copy), test::ReadFileBytes(p8_));
  // An empty source list fails without throwing.
  EXPECT_FALSE(TzoImaging::CreateTIFF(TStringList{}, U(F("none.tif"))));

  const std::string two = F("two.tif");
  test::JoinTiffs({p1_, p8_}, two);
  const std::string merged = F("merged.tif");
  ASSERT_TRUE(TzoImaging::CreateTIFF(Sources({two, png_}), U(merged)));
  EXPECT_EQ(TiffPageKinds(merged),
            (std::vector<std::string>{"1/CCITT Group 4", "8/LZW", "8/LZW"}));
  // Only the PNG page holds the 20 x 20 box, giving its 400 dark pixels.
  EXPECT_EQ(test::DarkPixelsPerPage(merged, F("scratch.tif")), "0\n0\n400\n");

  const std::string single = F("single.tif");
  ASSERT_TRUE(TzoImaging::CreateTIFF(Sources({png_}), U(single))) << "one image that is no TIFF is merged";
  EXPECT_EQ(TiffPageKinds(single).size(), 1U);
}

TEST_F(TiffPagesTest, CreateTiffFailures) {
  const std::string target = F("t.tif");
  // The PDF is refused by type, while the PNG before it is valid.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::CreateTIFF(Sources({png_, F("a.pdf")}), U(target)); }),
            "invalid file type (" + F("a.pdf") + ")");
  const std::string junk = F("junk.jpg");
  test::WriteFileBytes(junk, "no jpeg");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::CreateTIFF(Sources({png_, junk}), U(target)); }), "unknown image format");
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::CreateTIFF(Sources({png_, F("gone.png")}), U(target)); }),
            "file not found exception");
  EXPECT_FALSE(fs::exists(target)) << "no partial target";
}

TEST_F(TiffPagesTest, CreateTiff2BuildsPageByPage) {
  const std::string two = F("two.tif");
  test::JoinTiffs({p1_, p24_}, two);
  const std::string plain = F("sub/plain.tif");
  // Without binarising, depths are kept where they fit: the 24-bit page comes out as 8-bit LZW.
  ASSERT_TRUE(TzoImaging::CreateTIFF2(Sources({two, png_}), U(plain), false, zoBM_Default));
  EXPECT_EQ(TiffPageKinds(plain), (std::vector<std::string>{"1/CCITT Group 4", "8/LZW", "8/LZW"}));

  const std::string bits = F("bits.tif");
  // Binarising turns every page into 1-bit G4 while keeping the PNG's box dark.
  ASSERT_TRUE(TzoImaging::CreateTIFF2(Sources({two, png_}), U(bits), true, zoBM_Default));
  EXPECT_EQ(TiffPageKinds(bits),
            (std::vector<std::string>{"1/CCITT Group 4", "1/CCITT Group 4", "1/CCITT Group 4"}));
  EXPECT_EQ(test::DarkPixelsPerPage(bits, F("scratch.tif")), "0\n0\n400\n");

  EXPECT_FALSE(TzoImaging::CreateTIFF2(TStringList{}, U(F("never/x.tif")), true, zoBM_Default));
  // An empty list fails before the target folder is created.
  EXPECT_FALSE(fs::exists(F("never")));
}

TEST_F(TiffPagesTest, CreateTiff2BinarisesByEveryMode) {
  // A grey page: a dark box (value 40) on light grey (200).
  const std::string grey = F("grey.png");
  // A Python script writes an 8-bit greyscale PNG, with the box covering x and y from 16 to 47.
  ASSERT_EQ(test::RunProgram({"python3", "-c", R"PY(
import struct, sys, zlib
w = h = 64
rows = b"".join(b"\x00" + bytes(40 if 16 <= x < 48 and 16 <= y < 48 else 200 for x in range(w)) for y in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 0, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
)PY", grey}).exitCode, 0);
  const TzoBinarizationMode modes[] = {zoBM_Default, zoBM_Fast, zoBM_Bradley, zoBM_Sauvola, zoBM_Otsu};
  for (const TzoBinarizationMode mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    const std::string out = F("mode.tif");
    ASSERT_TRUE(TzoImaging::CreateTIFF2(Sources({grey}), U(out), true, mode));
    EXPECT_EQ(TiffPageKinds(out), std::vector<std::string>{"1/CCITT Group 4"});
    const int dark = std::stoi(test::DarkPixelsPerPage(out, F("scratch.tif")));
    // The box is 32 x 32; local methods may leave its inside light, never the light surroundings dark.
    EXPECT_GT(dark, 100);
    EXPECT_LE(dark, 32 * 32);
  }
  const std::string bad = F("bad.tif");
  // 9 is outside the listed modes, so the mode is checked and the call throws.
  EXPECT_EQ(ThrownBy([&] {
              (void)TzoImaging::CreateTIFF2(Sources({grey}), U(bad), true, static_cast<TzoBinarizationMode>(9));
            }),
            "invalid binarization mode");
  EXPECT_FALSE(fs::exists(bad)) << "no partial target";
  // A missing source in page-by-page mode reports a state error rather than file-not-found.
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::CreateTIFF2(Sources({F("gone.png")}), U(bad), false, zoBM_Default); }),
            "wrong state exception");
  EXPECT_FALSE(fs::exists(bad));
}

TEST_F(TiffPagesTest, SplitTiffNamesEveryPage) {
  std::vector<std::string> pages;
  // The pages alternate between 1 bit and 8 bits, so odd and even pages must keep their own kinds.
  for (int i = 0; i < 12; ++i) pages.push_back(i % 2 == 0 ? p1_ : p8_);
  const std::string twelve = F("Scan.TIF");
  test::JoinTiffs(pages, twelve);
  TStringList names;
  names.Add(u"stale entry");
  // Names are prefix + source stem + dash + page number, keeping the extension's case; the stale
  // entry is replaced.
  ASSERT_TRUE(TzoImaging::SplitTIFF(U(twelve), U(F("split")), &names, 0, false, u"x_", zoBM_Default));
  ASSERT_EQ(names.Count(), 12);
  EXPECT_EQ(names.Get(0), U(F("split/x_Scan-001.TIF")));
  EXPECT_EQ(names.Get(11), U(F("split/x_Scan-012.TIF")));
  EXPECT_EQ(test::FileNamesIn(F("split")).size(), 12U);
  EXPECT_EQ(TiffPageKinds(F("split/x_Scan-001.TIF")), std::vector<std::string>{"1/CCITT Group 4"});
  EXPECT_EQ(TiffPageKinds(F("split/x_Scan-002.TIF")), std::vector<std::string>{"8/LZW"});

  // A limit of 2 writes only two pages. No name list is needed, a trailing slash is accepted, and
  // binarising makes the 8-bit page G4.
  ASSERT_TRUE(TzoImaging::SplitTIFF(U(twelve), U(F("limit/")), nullptr, 2, true, u"", zoBM_Otsu));
  EXPECT_EQ(test::FileNamesIn(F("limit")), (std::vector<std::string>{"Scan-001.TIF", "Scan-002.TIF"}));
  EXPECT_EQ(TiffPageKinds(F("limit/Scan-002.TIF")), std::vector<std::string>{"1/CCITT Group 4"}) << "binarised";
}

TEST_F(TiffPagesTest, SplitTiffOfAThousandPagesUsesFourDigits) {
  const std::vector<std::string> pages(1000, p1_);
  const std::string big = F("big.tif");
  test::JoinTiffs(pages, big);
  // The page number widens to four digits at 1000 pages; 12 pages still use three.
  ASSERT_TRUE(TzoImaging::SplitTIFF(U(big), U(F("k")), nullptr, 0, false, u"", zoBM_Default));
  const std::vector<std::string> files = test::FileNamesIn(F("k"));
  ASSERT_EQ(files.size(), 1000U);
  EXPECT_EQ(files.front(), "big-0001.tif");
  EXPECT_EQ(files.back(), "big-1000.tif");
}

TEST_F(TiffPagesTest, SplitTiffCopiesASinglePageAndRefusesOthers) {
  TStringList names;
  // A one-page TIFF is copied as is: no prefix, and no binarising although it was asked for.
  ASSERT_TRUE(TzoImaging::SplitTIFF(U(p8_), U(F("one")), &names, 0, true, u"pre_", zoBM_Default));
  ASSERT_EQ(names.Count(), 1);
  EXPECT_EQ(names.Get(0), U(F("one/p8-001.tif"))) << "no prefix for a copy";
  EXPECT_EQ(test::ReadFileBytes(F("one/p8-001.tif")), test::ReadFileBytes(p8_)) << "copied, not converted";
  // A missing source returns false, while a non-TIFF source throws.
  EXPECT_FALSE(TzoImaging::SplitTIFF(U(F("gone.tif")), U(F("one")), &names, 0, false, u"", zoBM_Default));
  EXPECT_EQ(ThrownBy([&] { (void)TzoImaging::SplitTIFF(U(png_), U(F("one")), nullptr, 0, false, u"", zoBM_Default); }),
            "invalid file type (" + png_ + ")");
}

// Width, height and horizontal density of a JPEG's JFIF header and first frame.
std::string JpegFacts(const std::string& jpeg) {
  // The script steps over segments from offset 2 by their lengths. It takes the density from the
  // JFIF segment and the size from the first start-of-frame, then prints WxH@density.
  return test::RunProgram({"python3", "-c", R"PY(
import struct, sys
b = open(sys.argv[1], "rb").read()
i, dens, size = 2, "?", "?"
while i < len(b):
    marker, n = b[i + 1], struct.unpack(">H", b[i + 2:i + 4])[0]
    if marker == 0xE0 and b[i + 4:i + 9] == b"JFIF\0":
        dens = str(struct.unpack(">H", b[i + 12:i + 14])[0])
    if marker in (0xC0, 0xC1, 0xC2):
        h, w = struct.unpack(">HH", b[i + 5:i + 9]); size = "%dx%d" % (w, h); break
    i += 2 + n
print(size + "@" + dens)
)PY", jpeg}).out;
}

TEST_F(TiffPagesTest, SplitMultiStreamTiffPartsColourAndBitonal) {
  const std::string both = F("both.tif");
  test::JoinTiffs({p24_, p1_}, both);
  const std::string colour = F("c/colour.jpg");
  const std::string mono = F("c/mono.tif");
  // Page 1 is the colour page, asked at 100 dpi.
  ASSERT_TRUE(TzoImaging::SplitMultiStreamTIFF(U(both), U(colour), U(mono), 1, zoCF_JPEG, 100, 1, 80, false,
                                               zoBM_Default));
  // 40 pixels at 200 dpi become 20 at 100 dpi, and the JFIF density records 100.
  EXPECT_EQ(JpegFacts(colour), "20x20@100\n") << "40 pixels at 200 dpi scaled to 100 dpi";
  EXPECT_EQ(TiffPageKinds(mono), std::vector<std::string>{"1/CCITT Group 4"});

  // A lower resolution asked than the page has: kept as it is; JPEG 2000 written.
  const std::string jp2 = F("c/colour.jp2");
  ASSERT_TRUE(TzoImaging::SplitMultiStreamTIFF(U(both), U(jp2), U(mono), 1, zoCF_JP2000, 300, 1, 80, false,
                                               zoBM_Default));
  // Bytes 4 to 11 are checked against the JPEG 2000 signature.
  EXPECT_EQ(test::ReadFileBytes(jp2).substr(4, 8), std::string("jP  \r\n\x87\n", 8));

  // Neither page is the colour page: both go to the monochrome file, the second last.
  const std::string mono2 = F("c/mono2.tif");
  const std::string none = F("c/none.jpg");
  // Page 3 does not exist in a two-page file, so no colour file is written.
  ASSERT_TRUE(TzoImaging::SplitMultiStreamTIFF(U(both), U(none), U(mono2), 3, zoCF_JPEG, 0, 1, 80, false,
                                               zoBM_Default));
  EXPECT_FALSE(fs::exists(none));
  EXPECT_EQ(TiffPageKinds(mono2), std::vector<std::string>{"1/CCITT Group 4"});
}

TEST_F(TiffPagesTest, SplitMultiStreamTiffFailures) {
  const std::string three = F("three.tif");
  test::JoinTiffs({p24_, p1_, p1_}, three);
  const std::string both = F("both.tif");
  test::JoinTiffs({p24_, p1_}, both);
  const std::string c = F("c.jpg");
  const std::string m = F("m.tif");
  // A missing source returns false instead of throwing.
  EXPECT_FALSE(TzoImaging::SplitMultiStreamTIFF(U(F("gone.tif")), U(c), U(m), 1, zoCF_JPEG, 0, 1, 80, false,
                                                zoBM_Default));
  const struct {
    std::string source;
    TzoColorFileFormat format;
    std::string message;
  } cases[] = {
      {png_, zoCF_JPEG, "invalid file type (" + png_ + ")"},
      {p24_, zoCF_JPEG, "no multistream tiff image"},
      {three, zoCF_JPEG, "invalid page count <> 2"},
      {both, static_cast<TzoColorFileFormat>(7), "unsupported target color file format"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.message);
    EXPECT_EQ(ThrownBy([&] {
                (void)TzoImaging::SplitMultiStreamTIFF(U(k.source), U(c), U(m), 1, k.format, 0, 1, 80, false,
                                                       zoBM_Default);
              }),
              k.message);
  }
}

}  // namespace
}  // namespace zo
