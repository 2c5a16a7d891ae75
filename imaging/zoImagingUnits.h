// zoImagingUnits.h: unit, colour and compression helpers and the DIB-to-bitmap copy (imaging).
// ImagingUnits is stateless and reentrant; reach it through TzoImaging (zoImaging.h). Every rounding is
// to the nearest integer with halves to the even neighbour.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

// A colour value laid out as 0x00BBGGRR.
using TColor = int32_t;

// The message and class of a bitmap that cannot be loaded.
inline constexpr std::string_view kMsgInvalidBitmap = "Bitmap image is not valid";
inline constexpr std::string_view kInvalidGraphicClass = "EInvalidGraphic";

class ImagingUnits {
 public:
  // Round(Resolution x Twips / 1440).
  [[nodiscard]] static int32_t TwipsToPixel(int32_t Resolution, int32_t Twips);
  // Round(Pixel / Resolution x 1440). Requires: Resolution != 0.
  [[nodiscard]] static int32_t PixelToTwips(int32_t Resolution, int32_t Pixel);
  // Points x 20.
  [[nodiscard]] static int32_t PointsToTwips(int32_t Points);
  // TwipsToPixel of Resolution and Points x 20.
  [[nodiscard]] static int32_t PointsToPixel(int32_t Resolution, int32_t Points);
  [[nodiscard]] static int32_t MmToTwips(double Mm);
  [[nodiscard]] static double TwipsToMm(int32_t Twips);

  // RRGGBB to 0x00BBGGRR; 0 when the text cannot be read as hexadecimal (also with a leading "#").
  [[nodiscard]] static TColor WebColorToNativeColor(StringView WebColor);
  // 0x00BBGGRR to RRGGBB (upper-case). A value above 0xFFFFFF gives more than six digits' worth of
  // text and no web colour.
  [[nodiscard]] static String NativeColorToWebColor(TColor Color);
  // The bytes as RRGGBB, upper-case.
  [[nodiscard]] static String GetWebColor(uint8_t Red, uint8_t Green, uint8_t Blue);
  // Blue x 65536 + Green x 256 + Red.
  [[nodiscard]] static TColor GetNativeColor(uint8_t Red, uint8_t Green, uint8_t Blue);

  // The SDK's TIFF compression for a bit depth: 4 (CCITT Group 4) for 1 bit, else 5 (LZW).
  [[nodiscard]] static int32_t GetTiffCompressionFromBitDepth(int32_t BitDepth);
  // The SDK's JPEG 2000 rate: Round((100 - q) / 100 x 512 + 1), q = Quality limited to 1..100.
  [[nodiscard]] static int32_t GetJPEG2000CompressionFromPercent(int32_t Quality);

  // Turns a packed device-independent bitmap (BITMAPINFOHEADER, colour table, pixels) into a bitmap
  // image; the DIB's memory is consumed. A file header is put in front with the pixel offset and size
  // the header gives (a size field of 0 leaves the pixels out); at most the bytes present are used.
  // Throws zo::Exception (kMsgInvalidBitmap, kInvalidGraphicClass) when the result is no valid bitmap.
  [[nodiscard]] static platform::RasterImage hDIBToTBitmap(AnsiString hDIB);
};

}  // namespace zo
