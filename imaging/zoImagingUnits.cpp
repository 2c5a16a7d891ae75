// zoImagingUnits.cpp: unit, colour and compression helpers.
#include "imaging/zoImagingUnits.h"

#include <algorithm>
#include <cstdio>

#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"

namespace zo {
namespace {

int32_t RoundToInt(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// Characters From..From+1 (1-based) of s, as far as they exist.
String Copy2(StringView s, size_t from) { return from - 1 < s.size() ? String(s.substr(from - 1, 2)) : String(); }

bool IsHexDigit(char16_t c) {
  return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
}

// Too few bytes answer 0, so a short DIB reads as zero-valued fields instead of reading past its
// end.
uint32_t LittleEndian32(const AnsiString& bytes, size_t at) {
  if (at + 4 > bytes.size()) return 0;
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return value;
}

}  // namespace

int32_t ImagingUnits::TwipsToPixel(int32_t Resolution, int32_t Twips) {
  // At 1440 twips per inch, 720 twips at 300 dpi give 150 pixels.
  return RoundToInt(Resolution * (Twips / 1440.0));
}

int32_t ImagingUnits::PixelToTwips(int32_t Resolution, int32_t Pixel) {
  return RoundToInt(static_cast<double>(Pixel) / Resolution * 1440.0);
}

int32_t ImagingUnits::PointsToTwips(int32_t Points) { return Points * 20; }

int32_t ImagingUnits::PointsToPixel(int32_t Resolution, int32_t Points) {
  // 12 points are 240 twips; at 96 dpi that is 96 x 240 / 1440 = 16 pixels.
  return TwipsToPixel(Resolution, PointsToTwips(Points));
}

int32_t ImagingUnits::MmToTwips(double Mm) { return TzoMath::MmToTwips(Mm); }

double ImagingUnits::TwipsToMm(int32_t Twips) { return TzoMath::TwipsToMm(static_cast<uint32_t>(Twips)); }

TColor ImagingUnits::WebColorToNativeColor(StringView WebColor) {
  // The pairs are taken in reverse: "FF8000" gives "00" + "80" + "FF" = "0080FF", red in the low
  // byte. A leading "#" puts "#F" in the first pair, which fails the hex test.
  const String digits = Copy2(WebColor, 5) + Copy2(WebColor, 3) + Copy2(WebColor, 1);
  if (digits.empty() || !std::ranges::all_of(digits, IsHexDigit)) return 0;
  uint32_t value = 0;
  for (const char16_t c : digits) {
    // c | 0x20 lowercases A to F, so "a" and "A" both give 10.
    const uint32_t digit = c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10;
    value = value * 16 + digit;
  }
  return static_cast<TColor>(value);
}

String ImagingUnits::NativeColorToWebColor(TColor Color) {
  char hex[16];
  // Example: 0x0080FF prints as "0080FF", and reversing the pairs gives "FF8000".
  std::snprintf(hex, sizeof hex, "%06X", static_cast<uint32_t>(Color));
  const String text = Widen(hex);
  return Copy2(text, 5) + Copy2(text, 3) + Copy2(text, 1);
}

String ImagingUnits::GetWebColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02X%02X%02X", Red, Green, Blue);
  return Widen(hex);
}

TColor ImagingUnits::GetNativeColor(uint8_t Red, uint8_t Green, uint8_t Blue) {
  // Red 255, Green 128, Blue 0 gives 128 x 256 + 255 = 33023, which is 0x0080FF.
  return static_cast<TColor>(Blue * 65536 + Green * 256 + Red);
}

int32_t ImagingUnits::GetTiffCompressionFromBitDepth(int32_t BitDepth) { return BitDepth == 1 ? 4 : 5; }

int32_t ImagingUnits::GetJPEG2000CompressionFromPercent(int32_t Quality) {
  const int32_t q = std::clamp(Quality, 1, 100);
  // Quality 100 gives 1 and 50 gives 257; 1 or anything below gives Round(506.88 + 1) = 508.
  return RoundToInt((100 - q) / 100.0 * 512 + 1);
}

platform::RasterImage ImagingUnits::hDIBToTBitmap(AnsiString hDIB) {
  const AnsiString dib = std::move(hDIB);
  // The bit count is the 16-bit field at offset 14 of the info header; four bytes are read and the
  // upper half is masked off.
  const uint32_t bitCount = LittleEndian32(dib, 14) & 0xFFFF;
  uint32_t colours = LittleEndian32(dib, 32);
  // A palette image that declares no colour count has the full 2^bitCount entries: 8 bits give
  // 256.
  if (colours == 0 && bitCount <= 8) colours = 1U << bitCount;
  // 14 bytes of file header and a 40-byte info header, then 4 bytes per palette entry: 8 bits with
  // 256 colours give 1078.
  const uint64_t pixelOffset = 54 + 4 * uint64_t{colours};
  const uint64_t fileSize = pixelOffset + LittleEndian32(dib, 20);
  // The body (info header, palette, pixels) is capped at what the DIB holds, so a size field
  // larger than the data reads no further.
  const size_t body = static_cast<size_t>(std::min<uint64_t>(fileSize - 14, dib.size()));

  AnsiString file;
  file.reserve(14 + body);
  auto put = [&file](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) file.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  // 0x4D42 written low byte first is the "BM" signature of a BMP file.
  put(0x4D42, 2);
  put(fileSize, 4);
  // The two reserved 16-bit fields, both zero.
  put(0, 4);
  put(pixelOffset, 4);
  file.append(dib, 0, body);

  platform::RasterImage bitmap;
  if (bitmap.LoadBmpFromMemory(file) != 0) {
    throw Exception(std::string(kMsgInvalidBitmap), std::string(kInvalidGraphicClass));
  }
  return bitmap;
}

}  // namespace zo
