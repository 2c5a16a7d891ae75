/*
 * Checks TzoImaging's unit arithmetic, its colour conversions between web text and native values,
 * the compression numbers it picks, and building a bitmap from a packed DIB that a python script
 * writes as hex.
 */
#include "imaging/zoImagingUnits.h"

#include "foundation/text/zoException.h"
#include "imaging/zoImaging.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// The first argument is the dpi, and twips are 1/1440 inch: 720 twips at 1 dpi is 0.5 pixel and
// rounds to 0, 3 dpi gives 1.5 and rounds to 2, and 5 dpi gives 2.5 and also rounds to 2. 1 pixel
// at 2880 dpi is 0.5 twip and rounds to 0. 12 points x 20 = 240 twips, and 10 mm / 25.4 x 1440 =
// 566.9 rounds to 567. JPEG2000 quality is clamped to 1..100 before Round((100 - q) / 100 x 512 +
// 1), so 50 gives 257.
TEST(TzoImaging, UnitConversionsRoundHalfToEven) {
  const struct {
    int32_t got;
    int32_t expected;
    const char* note;
  } cases[] = {
      {TzoImaging::TwipsToPixel(300, 1440), 300, "one inch"},
      {TzoImaging::TwipsToPixel(1, 720), 0, "0.5 rounds to even 0"},
      {TzoImaging::TwipsToPixel(3, 720), 2, "1.5 rounds to even 2"},
      {TzoImaging::TwipsToPixel(5, 720), 2, "2.5 rounds to even 2"},
      {TzoImaging::TwipsToPixel(300, -1440), -300, "negative twips"},
      {TzoImaging::PixelToTwips(300, 300), 1440, "pixels back"},
      {TzoImaging::PixelToTwips(2880, 1), 0, "0.5 twips rounds to 0"},
      {TzoImaging::PointsToTwips(12), 240, "points"},
      {TzoImaging::PointsToPixel(96, 72), 96, "72 points at 96 dpi"},
      {TzoImaging::MmToTwips(10), 567, "10 mm"},
      {TzoImaging::GetTiffCompressionFromBitDepth(1), 4, "1 bit: Group 4"},
      {TzoImaging::GetTiffCompressionFromBitDepth(8), 5, "8 bit: LZW"},
      {TzoImaging::GetJPEG2000CompressionFromPercent(100), 1, "quality 100"},
      {TzoImaging::GetJPEG2000CompressionFromPercent(50), 257, "quality 50"},
      // Round(99 / 100 x 512 + 1) = Round(507.88).
      {TzoImaging::GetJPEG2000CompressionFromPercent(1), 508, "quality 1"},
      {TzoImaging::GetJPEG2000CompressionFromPercent(0), 508, "quality 0 limited to 1"},
      {TzoImaging::GetJPEG2000CompressionFromPercent(-5), 508, "negative quality"},
      {TzoImaging::GetJPEG2000CompressionFromPercent(250), 1, "quality above 100"},
  };
  for (const auto& c : cases) {
    // The note, not the number, names the failing row.
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.got, c.expected);
  }
  // 567 / 1440 x 25.4 = 10.00125 mm, so the millimetre result is a fraction, not rounded.
  EXPECT_NEAR(TzoImaging::TwipsToMm(567), 10.0012, 1e-4);
}

// Web text is RRGGBB and native values hold red in the low byte, so "123456" becomes 0x563412. A
// leading "#", empty text and non-hex digits all read as 0, while the short "F" reads as 0xF.
TEST(TzoImaging, WebAndNativeColours) {
  const struct {
    const char16_t* web;
    TColor native;
  } reads[] = {
      {u"FF0000", 0x0000FF},  {u"00ff00", 0x00FF00}, {u"0000FF", 0xFF0000}, {u"123456", 0x563412},
      {u"#FF0000", 0},        {u"", 0},              {u"GG0000", 0},        {u"F", 0xF},
  };
  for (const auto& c : reads) {
    SCOPED_TRACE(StringToUtf8(c.web));
    EXPECT_EQ(TzoImaging::WebColorToNativeColor(c.web), c.native);
  }
  // The web form is always six upper-case digits, zero padded, as 0 giving "000000" shows.
  EXPECT_EQ(TzoImaging::NativeColorToWebColor(0x0000FF), u"FF0000");
  EXPECT_EQ(TzoImaging::NativeColorToWebColor(0x563412), u"123456");
  EXPECT_EQ(TzoImaging::NativeColorToWebColor(0), u"000000");
  EXPECT_EQ(TzoImaging::GetWebColor(0x12, 0xAB, 0x0F), u"12AB0F");
  EXPECT_EQ(TzoImaging::GetNativeColor(0x12, 0xAB, 0x0F), 0x0FAB12);
}

// A 24-bit BMP of 2 x 2 pixels without its 14-byte file header: the packed DIB.
AnsiString PackedDib(uint32_t imageSizeField) {
  // The header is a 40-byte info header: 2 x 2 pixels, one plane, 24 bits, no compression, then
  // the image-size field from the argument. The rows are 6 bytes of pixels padded to 8. Hex output
  // keeps the binary bytes intact through captured text.
  const std::string script = R"PY(
import struct, sys
pixels = b"\x00\x00\xff\xff\xff\xff\x00\x00" * 2   # two rows of 2 pixels, padded to 8 bytes
hdr = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, int(sys.argv[1]), 2835, 2835, 0, 0)
sys.stdout.buffer.write((hdr + pixels).hex().encode())
)PY";
  const auto hex = test::RunProgram({"python3", "-c", script, std::to_string(imageSizeField)}).out;
  AnsiString bytes;
  // Two hex digits make one byte; an odd trailing digit is dropped.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

TEST(TzoImaging, DibBecomesABitmapOrRaisesWithoutPixels) {
  // 16 is the true pixel size: 2 rows of 8 padded bytes.
  const platform::RasterImage bitmap = TzoImaging::hDIBToTBitmap(PackedDib(16));
  EXPECT_EQ(bitmap.GetWidth(), 2);
  EXPECT_EQ(bitmap.GetHeight(), 2);
  try {
    (void)TzoImaging::hDIBToTBitmap(PackedDib(0));
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), kMsgInvalidBitmap);
    EXPECT_EQ(e.ClassName(), kInvalidGraphicClass);
  }
}

}  // namespace
}  // namespace zo
