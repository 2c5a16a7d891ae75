/*
 * Tests the colour, rectangle and drawing helpers of TzoGraphics on in-memory bitmaps, with each
 * expected pixel worked out from the rounding the helper uses. Further tests cover icons and JPEG
 * previews that TzoGraphics builds from a file name's extension alone, reading icons out of .ico
 * files, and JPEG-to-BMP conversion. IcoImages and the python scripts read or build icon files
 * byte by byte, so the checks do not rest on the code under test. Near and Luma compare JPEG
 * pixels loosely, because lossy encoding shifts their values.
 */
#include "imaging/zoGraphics.h"

#include <cmath>
#include <filesystem>

#include "foundation/text/zoException.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "tests/imaging/zoImagingTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// Width, height and bit count of each image of an icon file, read by python's struct.
std::string IcoImages(const std::string& bytes) {
  // Each output line gives the directory type, then the entry's width, height and bit count. Next
  // come the bitmap header's width, its height halved (that height counts the mask rows too) and
  // its bit count. The last value tells whether the image data ends exactly at the end of the
  // file.
  return test::Python(R"PY(
import struct, sys
b = sys.stdin.buffer.read()
_, kind, n = struct.unpack("<HHH", b[:6])
for i in range(n):
    w, h, _, _, _, bits, size, off = struct.unpack("<BBBBHHII", b[6 + 16 * i: 22 + 16 * i])
    hw, hh, _, hb = struct.unpack("<iiHH", b[off + 4: off + 16])
    print(kind, w, h, bits, hw, hh // 2, hb, off + size == len(b))
)PY",
                      bytes);
}

using test::DecodeToBitmap;

bool Near(uint32_t colour, uint32_t expected, int tolerance) {
  // The three low bytes are compared channel by channel, so whatever sits in the top byte never
  // matters. The answer is false as soon as one channel differs by more than tolerance.
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((colour >> shift) & 0xFF);
    const int b = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - b) > tolerance) return false;
  }
  return true;
}

// Brightness of a 0x00BBGGRR colour.
int Luma(uint32_t colour) {
  // Red, green and blue are weighted with the usual luma factors and truncated. For example, pure
  // red 0x0000FF gives 0.299 x 255 = 76.
  return static_cast<int>(0.299 * (colour & 0xFF) + 0.587 * ((colour >> 8) & 0xFF) + 0.114 * ((colour >> 16) & 0xFF));
}

TEST(TzoGraphics, ColourArithmetic) {
  // Colours are 0x00BBGGRR. Lighter and darker shift each channel and clamp it to 0..255: 0x0A +
  // 10 = 0x14, 0x14 + 10 = 0x1E, and 0xFA + 10 stops at 0xFF.
  EXPECT_EQ(TzoGraphics::LighterColor(0x0A14FA, 10), 0x141EFF);  // 250 + 10 stops at 255
  EXPECT_EQ(TzoGraphics::DarkerColor(0x0A0605, 5), 0x050100);    // 5 - 5 gives 0
  EXPECT_EQ(TzoGraphics::DarkerColor(0x000003, 5), 0x000000);
  struct Case {
    TColor colour;
    int lightness;
    int saturation;
  } const cases[] = {
      {0x0000FF, 120, 240},  // pure red: 120.5 and 240.5 round to the even neighbour
      {0x000000, 0, 0},      // black and white have no saturation (0 / 0 otherwise)
      {0xFFFFFF, 240, 0},
      {0x808080, 121, 0},
      {0x4080C0, 121, 121},  // (192 + 64) x 240 + 255 = 61695, / 510 = 120.97
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    EXPECT_EQ(TzoGraphics::GetLightness(c.colour), c.lightness);
    EXPECT_EQ(TzoGraphics::GetSaturation(c.colour), c.saturation);
  }
}

TEST(TzoGraphics, HexTexts) {
  // TColorToHex writes red first, so the text's byte order is the reverse of the TColor value.
  // HexToTColor reads it back the same way.
  EXPECT_EQ(TzoGraphics::TColorToHex(0x0000FF), u"FF0000");
  EXPECT_EQ(TzoGraphics::TColorToHex(0x123456), u"563412");
  EXPECT_EQ(TzoGraphics::HexToTColor(u"563412"), 0x123456);
  EXPECT_EQ(TzoGraphics::HexToTColor(u"ff0000"), 0x0000FF);
  try {
    (void)TzoGraphics::HexToTColor(u"FFZZ00");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The message quotes the failing pair with a $ prefix, showing that the pairs are parsed one
    // at a time as hex integers.
    EXPECT_STREQ(e.what(), "'$ZZ' is not a valid integer value");
    EXPECT_EQ(e.ClassName(), kConvertErrorClassName);
  }
  // A text too short for three pairs also raises.
  EXPECT_THROW((void)TzoGraphics::HexToTColor(u"FFFF"), Exception);
}

TEST(TzoGraphics, RectanglesAndUnits) {
  struct Case {
    const char* text;
    TRect rect;
    bool ok;
  } const cases[] = {
      {"1,2,3,4", {1, 2, 3, 4}, true},
      {"1,x,3", {1, -1, 3, 0}, false},
      {"5,6,7,8,oops", {5, 6, 7, 8}, true},  // pieces after the fourth are not read
      {"-5,$10, 7", {-5, 16, 7, 0}, true},
      {"", {-1, 0, 0, 0}, false},
      {"1,,3,4", {1, -1, 3, 4}, false},
      {"99999999999,1", {-1, 1, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    TRect rect{9, 9, 9, 9};
    EXPECT_EQ(TzoGraphics::Str2Rect(c.text, rect), c.ok);
    EXPECT_EQ(rect, c.rect);
  }
  EXPECT_EQ(TzoGraphics::Rect2Str(TRect{1, -2, 30, 400}), u"1,-2,30,400");
  // The last two fields are width and height, counted inclusively: 19 - 10 + 1 = 10 and 20 - 20 +
  // 1 = 1.
  EXPECT_EQ(TzoGraphics::RectToAdvRect(TRect{10, 20, 19, 20}), (TAdvRect{10, 20, 19, 20, 10, 1}));
  // Left and top round half to even (2.5 gives 2, 3.5 gives 4), and so do width and height (10.4
  // gives 10, 0.5 gives 0). Right and bottom then follow inclusively: 2 + 10 - 1 = 11 and 4 + 0 -
  // 1 = 3.
  EXPECT_EQ(TzoGraphics::FloatRectToAdvRect(TRelRect{2.5, 3.5, 0, 0, 10.4, 0.5}), (TAdvRect{2, 4, 11, 3, 10, 0}));
  // With true, pixels become twips as value x 1440 / dpi. So 300 pixels at 300 dpi give 1440, and
  // 1 at 2880 gives 0.5. With false the value comes back unchanged.
  EXPECT_EQ(TzoGraphics::TwipsOrPixel(300, 300, true), 1440);
  EXPECT_EQ(TzoGraphics::TwipsOrPixel(1, 2880, true), 0);  // 0.5 rounds to even
  EXPECT_EQ(TzoGraphics::TwipsOrPixel(300, 300, false), 300);
}

TEST(TzoGraphics, LinearGradientsPaintEveryColumnUpToRightButNotTheBottomRow) {
  platform::Bitmap canvas(12, 4, 0x00FF00);
  // Left to right paints columns Left through Right inclusive, but only rows Top to Bottom - 1.
  // Red climbs 25.5 per column over 10 columns, so column 5 gets 127.5, which nearbyint rounds to
  // 128.
  TzoGraphics::PaintGradient(canvas, TRect{0, 0, 10, 3}, 0x000000, 0x0000FF, goLeft2Right, false);
  for (int x = 0; x <= 10; ++x) {
    SCOPED_TRACE(x);
    const auto expected = static_cast<uint32_t>(std::nearbyint(25.5 * x));  // half to even
    EXPECT_EQ(canvas.GetPixel(x, 0), expected);
    EXPECT_EQ(canvas.GetPixel(x, 2), expected);
    EXPECT_EQ(canvas.GetPixel(x, 3), 0x00FF00u);  // the line's end point is left out
  }
  EXPECT_EQ(canvas.GetPixel(11, 0), 0x00FF00u);

  // Top to bottom swaps the rule: row Bottom is painted, and column Right is not.
  TzoGraphics::PaintGradient(canvas, TRect{0, 0, 10, 3}, 0x000000, 0x0000FF, goTop2Bottom, true);
  EXPECT_EQ(canvas.GetPixel(0, 0), 0x0000FFu);  // flipped: the end colour first
  EXPECT_EQ(canvas.GetPixel(9, 3), 0x000000u);
  EXPECT_EQ(canvas.GetPixel(10, 3), 0x00FF00u);

  // When Left equals Right, a left-to-right gradient has no steps, so the bitmap keeps its colour.
  platform::Bitmap untouched(4, 4, 0x123456);
  TzoGraphics::PaintGradient(untouched, TRect{1, 1, 1, 3}, 0, 0xFFFFFF, goLeft2Right, false);  // n = 0
  EXPECT_EQ(untouched.GetPixel(1, 1), 0x123456u);
}

TEST(TzoGraphics, RadialGradientStaysInsideItsRadius) {
  platform::Bitmap canvas(11, 11, 0x00FF00);
  // Only pixels whose distance from the centre is below r are painted. The colour runs linearly
  // from the start colour at the centre towards the end colour.
  TzoGraphics::PaintGradient(canvas, TRect{0, 0, 10, 10}, 0xFFFFFF, 0x000000, goRadInner2Outer, false);
  EXPECT_EQ(canvas.GetPixel(5, 5), 0xFFFFFFu);  // centre (Left + r, Top + r), r = 5
  EXPECT_EQ(canvas.GetPixel(5, 1), 0x333333u);  // distance 4: 255 - 255 / 5 x 4 = 51
  EXPECT_EQ(canvas.GetPixel(5, 0), 0x00FF00u);  // distance 5 is not below r
  EXPECT_EQ(canvas.GetPixel(0, 0), 0x00FF00u);
}

TEST(TzoGraphics, GradientRowsAndCeilingSteps) {
  platform::Bitmap canvas(12, 2, 0x00FF00);
  // Three colours give two segments, each a two-colour gradient. Column 5, where the second
  // segment starts, holds the middle colour, and column 10 holds the last.
  TzoGraphics::DrawGradRow(canvas, TRect{0, 0, 10, 1}, {0x000000, 0x0000FF, 0x000000}, goLeft2Right, false);
  EXPECT_EQ(canvas.GetPixel(0, 0), 0u);
  EXPECT_EQ(canvas.GetPixel(5, 0), 0x0000FFu);  // segments of 10 div 2 = 5 pixels
  EXPECT_EQ(canvas.GetPixel(10, 0), 0u);
  platform::Bitmap single(4, 4, 0x00FF00);
  TzoGraphics::DrawGradRow(single, TRect{0, 0, 3, 3}, {0x0000FF}, goLeft2Right, false);
  // Neither a single colour nor a radial direction paints a gradient row, so pixel (0, 0) keeps
  // its green.
  TzoGraphics::DrawGradRow(single, TRect{0, 0, 3, 3}, {0x0000FF, 0}, goRadInner2Outer, false);
  EXPECT_EQ(single.GetPixel(0, 0), 0x00FF00u);

  platform::Bitmap h(5, 3, 0x00FF00);
  // Columns Left to Right - 1 and rows Top to Bottom - 1 are painted. Column x gets start + Ceil(x
  // x (end - start) / (Right - Left)).
  TzoGraphics::GradHorizontal(h, TRect{0, 0, 4, 2}, 0x000000, 0x0000FF);
  EXPECT_EQ(h.GetPixel(0, 0), 0u);
  EXPECT_EQ(h.GetPixel(1, 1), 64u);   // Ceil(1 x 255 / 4) = Ceil(63.75)
  EXPECT_EQ(h.GetPixel(3, 0), 192u);  // Ceil(191.25)
  EXPECT_EQ(h.GetPixel(4, 0), 0x00FF00u);
  EXPECT_EQ(h.GetPixel(1, 2), 0x00FF00u);
  platform::Bitmap v(3, 5, 0x00FF00);
  // Blue falls from 255 to 0 down rows 0 to 3. Column Right is left out, as in the horizontal
  // form.
  TzoGraphics::GradVertical(v, TRect{0, 0, 2, 4}, 0xFF0000, 0x000000);
  EXPECT_EQ(v.GetPixel(0, 1), 0xC00000u);  // 255 + Ceil(-63.75) = 255 - 63
  EXPECT_EQ(v.GetPixel(2, 1), 0x00FF00u);
}

TEST(TzoGraphics, AntialiasPullsNeighboursInScanOrder) {
  platform::Bitmap bitmap(3, 1, 0xFFFFFF);
  bitmap.SetPixel(1, 0, 0x000000);
  EXPECT_TRUE(TzoGraphics::AntialiasBitmap(bitmap, TRect{0, 0, 3, 1}, 50));
  // 255 + (0 - 255) x 50 div 100 = 128; then 128 pulls both whites to 191; then 191 pulls the middle.
  EXPECT_EQ(bitmap.GetPixel(0, 0), 0xBFBFBFu);
  EXPECT_EQ(bitmap.GetPixel(1, 0), 0xA0A0A0u);
  EXPECT_EQ(bitmap.GetPixel(2, 0), 0xBFBFBFu);
  platform::Bitmap same = bitmap;
  // A negative percentage answers false and leaves the pixels as they were.
  EXPECT_FALSE(TzoGraphics::AntialiasBitmap(same, TRect{0, 0, 3, 1}, -50));
  EXPECT_EQ(same.GetPixel(1, 0), 0xA0A0A0u);
  EXPECT_FALSE(TzoGraphics::DropShadow(0));
}

TEST(TzoGraphics, IconsComeFromTheExtensionWithoutTouchingTheFile) {
  test::TempDir dir;
  const std::string missing = dir.Folder() + "report.docx";
  // Asking for 16 gives the 16 x 16 image and asking for 17 gives the 32 x 32 one. Each comes as a
  // single 32-bit entry whose data ends the file.
  EXPECT_EQ(IcoImages(TzoGraphics::GetIconDataFromFile(U(missing), 16, 99)), "1 16 16 32 16 16 32 True\n");
  EXPECT_EQ(IcoImages(TzoGraphics::GetIconDataFromFile(U(missing), 17, 0)), "1 32 32 32 32 32 32 True\n");
  // The source was never created and the folder stays empty, so the icon comes from the .docx
  // extension alone.
  EXPECT_TRUE(fs::is_empty(dir.Path()));
  const std::string ico = dir.Folder() + "x.ico";
  test::WriteFileBytes(ico, TzoGraphics::GetIconDataFromFile(U(missing), 32, 32));
  EXPECT_NE(test::RunProgram({"file", "-b", ico}).out.find("icon resource"), std::string::npos);

  // The icon-file bytes load back to the same pixels.
  platform::Icon icon;
  ASSERT_TRUE(TzoGraphics::GetIconFromFile(U(missing), icon, 0));
  // Saving the icon to .ico bytes and loading them back must reproduce every one of its 32 x 32
  // pixels.
  const std::optional<platform::Icon> back = TzoGraphics::StringToIcon(icon.SaveToIcoBytes());
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->Width(), 32);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) ASSERT_EQ(back->GetPixel(x, y), icon.GetPixel(x, y)) << x << "," << y;
  }
  // Empty bytes give no value, while bytes that are no icon give a value holding an empty image.
  // StringToJpegImage behaves the same way.
  EXPECT_FALSE(TzoGraphics::StringToIcon("").has_value());
  EXPECT_TRUE(TzoGraphics::StringToIcon("no icon").value().Empty());
  EXPECT_FALSE(TzoGraphics::StringToJpegImage("").has_value());
  EXPECT_TRUE(TzoGraphics::StringToJpegImage("no jpeg").value().Empty());
}

TEST(TzoGraphics, IconsFromIconFilesOnly) {
  test::TempDir dir;
  const std::string ico = dir.Folder() + "two.ico";
  // An 8 x 8 4-bit image whose mask clears the left half, and a 4 x 4 PNG image.
  test::Python(R"PY(
import struct, sys, zlib
w = h = 8
pal = struct.pack("<4B", 0, 0, 255, 0) + bytes(4 * 15)
pix = bytes([0x00] * 4) * h                       # every pixel palette entry 0, 4-byte rows
mask = bytes([0xF0, 0, 0, 0]) * h                 # left four columns transparent
bmp = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0, 0, 0, 0, 16, 0) + pal + pix + mask
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d))
raw = b"".join(b"\0" + bytes([10, 20, 30, 128]) * 4 for _ in range(4))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 6, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
off = 6 + 32
out = struct.pack("<HHH", 0, 1, 2)
out += struct.pack("<BBBBHHII", 8, 8, 16, 0, 1, 4, len(bmp), off)
out += struct.pack("<BBBBHHII", 4, 4, 0, 0, 1, 32, len(png), off + len(bmp))
open(")PY" + ico + R"PY(", "wb").write(out + bmp + png)
)PY");
  platform::Icon icon;
  // The last argument picks an entry of the icon directory by index.
  ASSERT_TRUE(TzoGraphics::GetIconFromExecutable(U(ico), icon, 0));
  EXPECT_EQ(icon.Width(), 8);
  EXPECT_EQ(icon.GetPixel(0, 0), 0x000000FFu);  // palette entry 0 is red; masked: transparent
  EXPECT_EQ(icon.GetPixel(7, 7), 0xFF0000FFu);
  ASSERT_TRUE(TzoGraphics::GetIconFromExecutable(U(ico), icon, 1));
  EXPECT_EQ(icon.Width(), 4);
  // Pixels read as 0xAABBGGRR, so this is the PNG's alpha 128, blue 30, green 20 and red 10.
  EXPECT_EQ(icon.GetPixel(3, 3), 0x801E140Au);
  // An index past the last entry fails and leaves icon as it was. A file with no icon directory
  // and a missing file fail too.
  EXPECT_FALSE(TzoGraphics::GetIconFromExecutable(U(ico), icon, 2));
  EXPECT_EQ(icon.Width(), 4);  // unchanged
  EXPECT_FALSE(TzoGraphics::GetIconFromExecutable(u"/bin/true", icon, 0));
  EXPECT_FALSE(TzoGraphics::GetIconFromExecutable(U(dir.Folder() + "none.ico"), icon, 0));
}

TEST(TzoGraphics, JpegIconPicture) {
  test::TempDir dir;
  const std::string source = dir.Folder() + "letter.docx";  // never created
  const std::string jpg = dir.Folder() + "icon.jpg";
  ASSERT_TRUE(TzoGraphics::GetJpegIconFromFile(U(source), U(jpg), true, 0x0000FF, 0xFFFFFF, 64, 48, true));
  // file -b reports the picture's size, which must be the 64 x 48 that was asked for.
  EXPECT_NE(test::RunProgram({"file", "-b", jpg}).out.find("64x48"), std::string::npos);
  EXPECT_FALSE(fs::exists(source));
  platform::Bitmap framed = DecodeToBitmap(jpg);
  // A one-pixel red frame whose right and bottom edges are outside it (told by brightness: the JPEG's
  // colour sampling blurs the hue over two pixels); the large icon's band in the middle (icon at
  // (16, 8), band rows 17..26 of it).
  EXPECT_LT(Luma(framed.GetPixel(0, 20)), 140);
  EXPECT_LT(Luma(framed.GetPixel(62, 20)), 140);
  EXPECT_LT(Luma(framed.GetPixel(20, 46)), 140);
  EXPECT_GT(Luma(framed.GetPixel(63, 20)), 220);
  EXPECT_GT(Luma(framed.GetPixel(20, 47)), 220);
  // (5, 5) lies between the frame and the icon and shows the background. (30, 30) falls in the
  // icon's band, and (30, 42) lies below the icon, which covers rows 8 to 39.
  EXPECT_TRUE(Near(framed.GetPixel(5, 5), 0xFFFFFF, 30));
  EXPECT_FALSE(Near(framed.GetPixel(30, 30), 0xFFFFFF, 60));
  EXPECT_TRUE(Near(framed.GetPixel(30, 42), 0xFFFFFF, 30));

  // Not centred: the large icon is stretched over the whole picture, so its band reaches the bottom half.
  ASSERT_TRUE(TzoGraphics::GetJpegIconFromFile(U(source), U(jpg), false, 0, 0x00FF00, 128, 128, false));
  platform::Bitmap stretched = DecodeToBitmap(jpg);
  EXPECT_TRUE(Near(stretched.GetPixel(2, 2), 0x00FF00, 60));
  EXPECT_FALSE(Near(stretched.GetPixel(50, 80), 0x00FF00, 60));

  // Width 16 takes the small icon (its band crosses row 10); width 17 the large one, drawn unscaled
  // at (0, 0) as it is not narrower, so row 10 shows its white page above the band.
  ASSERT_TRUE(TzoGraphics::GetJpegIconFromFile(U(source), U(jpg), false, 0, 0x00FF00, 16, 16, true));
  EXPECT_LT(Luma(DecodeToBitmap(jpg).GetPixel(6, 10)), 180);
  ASSERT_TRUE(TzoGraphics::GetJpegIconFromFile(U(source), U(jpg), false, 0, 0x00FF00, 17, 17, true));
  EXPECT_GT(Luma(DecodeToBitmap(jpg).GetPixel(12, 10)), 230);

  // A target inside a folder that does not exist raises.
  EXPECT_THROW(TzoGraphics::GetJpegIconFromFile(U(source), U(dir.Folder() + "no/dir/x.jpg"), false, 0, 0, 16, 16, true),
               Exception);
  // A zero width, a negative height and a width of 40000 are all refused with the same
  // invalid-parameter message.
  for (const auto& [w, h] : {std::pair{0, 10}, std::pair{10, -1}, std::pair{40000, 10}}) {
    try {
      TzoGraphics::GetJpegIconFromFile(U(source), U(jpg), false, 0, 0, w, h, true);
      ADD_FAILURE() << w << "x" << h;
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "invalid parameter exception");
    }
  }
}

TEST(TzoGraphics, JpegToBitmap) {
  test::TempDir dir;
  const std::string jpg = dir.Folder() + "in.jpg";
  // A 40 x 30 JPEG preview for a PDF name serves as the input.
  ASSERT_TRUE(TzoGraphics::GetJpegIconFromFile(u"a.pdf", U(jpg), false, 0, 0xFFFFFF, 40, 30, true));
  // The script prints the BMP signature and the info header's width, height, planes and bit count.
  const std::string bmpHeader = R"PY(
import struct, sys
b = open(sys.argv[1], "rb").read()
print(b[:2].decode(), *struct.unpack("<iiHH", b[18:30]))
)PY";
  for (const bool eight : {false, true}) {
    SCOPED_TRACE(eight);
    const std::string bmp = dir.Folder() + (eight ? "8.bmp" : "24.bmp");
    EXPECT_TRUE(TzoGraphics::JPGToBMP(U(jpg), U(bmp), eight));
    EXPECT_EQ(test::RunProgram({"python3", "-c", bmpHeader, bmp}).out, eight ? "BM 40 30 1 8\n" : "BM 40 30 1 24\n");
  }
  test::WriteFileBytes(dir.Folder() + "fake.jpg", "not a jpeg");
  // A file that is not a JPEG and a missing file both answer false and create no target.
  EXPECT_FALSE(TzoGraphics::JPGToBMP(U(dir.Folder() + "fake.jpg"), U(dir.Folder() + "f.bmp"), false));
  EXPECT_FALSE(TzoGraphics::JPGToBMP(U(dir.Folder() + "none.jpg"), U(dir.Folder() + "f.bmp"), false));
  EXPECT_FALSE(fs::exists(dir.Folder() + "f.bmp"));

  // The returned file sits in the temp folder, its name starting with zotocr and ending in
  // ~~~.bmp. The caller must delete it.
  const String temp = TzoGraphics::JPGToBMPInTemp(U(jpg), false);
  const std::string path = StringToUtf8(temp);
  EXPECT_TRUE(fs::exists(path));
  EXPECT_EQ(fs::path(path).filename().string().substr(0, 6), "zotocr");
  EXPECT_TRUE(path.ends_with("~~~.bmp"));
  fs::remove(path);
}

}  // namespace
}  // namespace zo
