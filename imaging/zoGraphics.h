// zoGraphics.h: TzoGraphics, colour arithmetic, gradients, rectangles, small image conversions and
// file-type icons (imaging).
// TzoGraphics is stateless and reentrant: every operation is class-level. Bitmaps, icons and JPEG images
// are the imaging stand-in's (zoSdkBitmap.h, zoSdkIcon.h, zoSdkJpeg.h); the caller owns every object
// passed in or returned. Colours are TColor values 0x00BBGGRR; this platform has no system colours, so
// only the low three bytes of a colour count.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "imaging/zoImagingUnits.h"
#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkIcon.h"
#include "platform/imagingsdk/zoSdkJpeg.h"

namespace zo {

enum TGradientOrientation { goLeft2Right, goTop2Bottom, goRadInner2Outer };
using TGradRow = std::vector<TColor>;

// The class of the error HexToTColor raises; the message is "'$" + the digits + "' is not a valid
// integer value".
inline constexpr std::string_view kConvertErrorClassName = "EConvertError";

class TzoGraphics final {
 public:
  TzoGraphics() = delete;

  // ---- File-type icons ----

  // Draws the icon of FileName's type on a Width x Height picture (a Frame-coloured one-pixel frame
  // around a BGColor inside, or all BGColor) and saves it as a JPEG to Destination. Width 0..16 takes
  // the small icon, wider pictures the large one. Centered: the icon at its own size in the middle when
  // it is narrower than Width, else at (0, 0); otherwise it is stretched onto (0, 0, Width - 1,
  // Height - 1). Throws the SDK status message when the JPEG cannot be written, "invalid parameter
  // exception" for a side below 1 or above 32767.
  static bool GetJpegIconFromFile(StringView FileName, StringView Destination, bool Frame, TColor FrameColor,
                                  TColor BGColor, int32_t Width, int32_t Height, bool Centered);
  // The icon of FileName's type by its extension, small for SizeFlag 1, large for 0; the file need not
  // exist and is never opened. Always true.
  static bool GetIconFromFile(StringView FileName, platform::Icon& Icon, int32_t SizeFlag);
  // Icon number Index (from 0) of an icon file. Executables on this platform carry no icons: false for
  // every other file, a missing file, or a number the file does not hold (Icon unchanged then).
  static bool GetIconFromExecutable(StringView FileName, platform::Icon& Icon, int32_t Index);
  // The icon-file bytes of FileName's type icon, small when Width is below 17 (Height is not used).
  [[nodiscard]] static AnsiString GetIconDataFromFile(StringView FileName, int32_t Width, int32_t Height);
  // No object for empty data; otherwise an icon (or JPEG image) loaded from the bytes, or an empty one
  // when they cannot be loaded.
  [[nodiscard]] static std::optional<platform::Icon> StringToIcon(AnsiStringView IconData);
  [[nodiscard]] static std::optional<platform::JpegImage> StringToJpegImage(AnsiStringView ImageData);

  // ---- JPEG to BMP ----

  // Writes the JPEG file as a 24-bit BMP file, or 8 bits per pixel with a palette. False on any failure;
  // never throws.
  static bool JPGToBMP(StringView sourcePath, StringView destinationPath, bool convertTo8Bit);
  // JPGToBMP into the temp folder as "zotocr" + a new id + "~~~.bmp"; the path whether or not it worked.
  [[nodiscard]] static String JPGToBMPInTemp(StringView sourcePath, bool convertTo8Bit);

  // ---- Colours ----

  // Each channel lowered by n (to 0 at least) or raised by n (to 255 at most).
  [[nodiscard]] static TColor DarkerColor(TColor AColor, uint8_t n);
  [[nodiscard]] static TColor LighterColor(TColor AColor, uint8_t n);
  // Lightness and saturation on the 0..240 scale. Black and white have saturation 0.
  [[nodiscard]] static uint8_t GetLightness(TColor AColor);
  [[nodiscard]] static uint8_t GetSaturation(TColor AColor);
  // RRGGBB, upper-case.
  [[nodiscard]] static String TColorToHex(TColor Color);
  // Characters 1-2, 3-4 and 5-6 as hexadecimal red, green and blue; throws EConvertError when one
  // pair is no hexadecimal number.
  [[nodiscard]] static TColor HexToTColor(StringView sColor);

  // ---- Rectangles and units ----

  // "Left,Top,Right,Bottom".
  [[nodiscard]] static String Rect2Str(const TRect& Rect);
  // Reads up to four integers separated by "," into Left, Top, Right, Bottom (missing ones 0, more
  // ignored); a piece that is no integer is stored as -1 and makes the result false. Never throws.
  static bool Str2Rect(AnsiStringView Size, TRect& Rect);
  // Width = Right - Left + 1, Height = Bottom - Top + 1.
  [[nodiscard]] static TAdvRect RectToAdvRect(const TRect& Rect);
  // Left, Top, Width and Height rounded; Right = Left + Width - 1, Bottom = Top + Height - 1.
  [[nodiscard]] static TAdvRect FloatRectToAdvRect(const TRelRect& Rect);
  // twips: Round(coordinate / resolution x 1440); else coordinate. Requires: !twips || resolution != 0.
  [[nodiscard]] static int32_t TwipsOrPixel(int32_t coordinate, int32_t resolution, bool twips);

  // ---- Drawing ----

  // A gradient from CStart to CEnd (swapped with Flip) over GradRect: columns left to right, rows top to
  // bottom, or circles around (Left + r, Top + r), r = half the shorter side, inside radius r.
  static void PaintGradient(platform::Bitmap& GradCanvas, const TRect& GradRect, TColor CStart, TColor CEnd,
                            TGradientOrientation Orientation, bool Flip);
  // Gradients through Colors (reversed with Flip) in equal segments; needs two colours and a linear
  // orientation, else draws nothing.
  static void DrawGradRow(platform::Bitmap& GradCanvas, const TRect& GradRect, const TGradRow& Colors,
                          TGradientOrientation Orientation, bool Flip);
  // Column by column (GradHorizontal) or row by row (GradVertical) from FromColor towards ToColor.
  static void GradHorizontal(platform::Bitmap& Canvas, const TRect& Rect, TColor FromColor, TColor ToColor);
  static void GradVertical(platform::Bitmap& Canvas, const TRect& Rect, TColor FromColor, TColor ToColor);
  // Pulls the differing neighbours of each pixel of Rect towards it by 50 / (Percent + 50), in scan
  // order. False, with the bitmap unchanged, when Percent is -50 or less; true otherwise.
  static bool AntialiasBitmap(platform::Bitmap& Bitmap, const TRect& Rect, int32_t Percent);
  // Window drop shadows: there are no windows on this platform, so always false.
  static bool DropShadow(intptr_t Handle);
};

}  // namespace zo
