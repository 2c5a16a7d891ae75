// zoGraphics.cpp: graphics helpers over the imaging stand-in's bitmaps, icons and JPEG images.
#include "imaging/zoGraphics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImagingStatus.h"

namespace zo {
namespace {

// Icon files are small; anything larger is not read whole.
constexpr int32_t kMaxIconFileBytes = 16 * 1024 * 1024;

// One colour split into its channels as ints, so arithmetic on them can leave 0..255 before
// ToColour masks them.
struct Rgb {
  int32_t red;
  int32_t green;
  int32_t blue;
};

// Red is the low byte, green the next and blue the third; the top byte is ignored. For example,
// 0x00FF8040 gives red 0x40, green 0x80 and blue 0xFF.
Rgb Channels(TColor colour) {
  const auto c = static_cast<uint32_t>(colour);
  return Rgb{static_cast<int32_t>(c & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF), static_cast<int32_t>((c >> 16) & 0xFF)};
}

// Each channel is masked to its low byte, not clamped. So 256 becomes 0 and -1 becomes 255;
// callers that need limits clamp first.
TColor ToColour(int32_t red, int32_t green, int32_t blue) {
  auto byte = [](int32_t v) { return static_cast<uint32_t>(v) & 0xFF; };
  return static_cast<TColor>(byte(blue) << 16 | byte(green) << 8 | byte(red));
}

int32_t RoundToInt(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// start + (end - start) / steps x t per channel, rounded.
TColor Blend(const Rgb& start, const Rgb& end, double steps, double t) {
  // The division is done in double because steps is double. For example, red 0 to 200 with steps 4
  // and t 1 gives 50.
  auto mix = [&](int32_t a, int32_t b) { return RoundToInt(a + (b - a) / steps * t); };
  return ToColour(mix(start.red, end.red), mix(start.green, end.green), mix(start.blue, end.blue));
}

// Accepts leading blanks, an optional sign, then decimal digits or hex after "$" or "0x". Trailing
// blanks, any other character, or no digits give nullopt.
std::optional<int32_t> ReadInteger(AnsiStringView text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  // A sign or prefix with no digits after it, such as "-" or "$", fails here.
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    // The running value may reach 2^31. That lets -2147483648 parse, while 2147483648 is rejected
    // by the range test after the sign is applied.
    if (value > int64_t{std::numeric_limits<int32_t>::max()} + 1) return std::nullopt;
  }
  value = negative ? -value : value;
  if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min()) return std::nullopt;
  return static_cast<int32_t>(value);
}

// Two hexadecimal digits of sColor from position from (1-based), or EConvertError.
int32_t HexPair(StringView sColor, size_t from) {
  // Takes up to two characters, so a string that ends after one gives a one-character pair. For
  // example, "ABCDE" reads blue as 14.
  const String pair(from - 1 < sColor.size() ? sColor.substr(from - 1, 2) : StringView());
  const auto isHex = [](char16_t c) { return (c >= u'0' && c <= u'9') || ((c | 0x20) >= u'a' && (c | 0x20) <= u'f'); };
  if (pair.empty() || !std::ranges::all_of(pair, isHex)) {
    // The exception carries the class name kConvertErrorClassName, and its message shows the
    // rejected pair after a "$".
    throw Exception(u"'$" + pair + u"' is not a valid integer value", std::string(kConvertErrorClassName));
  }
  int32_t value = 0;
  for (const char16_t c : pair) value = value * 16 + (c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10);
  return value;
}

platform::Icon TypeIcon(StringView FileName, bool small) {
  return platform::Icon::FileTypeIcon(StringToUtf8(FileTypes::GetLowerCaseExtension(FileName)), small);
}

}  // namespace

// ---- File-type icons ----

bool TzoGraphics::GetIconFromFile(StringView FileName, platform::Icon& Icon, int32_t SizeFlag) {
  // The icon comes from the extension alone, so a missing file needs no stand-in file.
  Icon = TypeIcon(FileName, (SizeFlag & 1) != 0);
  return true;
}

// Reads the whole file, limited to kMaxIconFileBytes, and parses it as ICO data at entry Index.
// The result is moved into Icon only after a successful load, so a false return leaves Icon
// untouched.
bool TzoGraphics::GetIconFromExecutable(StringView FileName, platform::Icon& Icon, int32_t Index) {
  AnsiString bytes;
  if (!TzoFiles::FileExists(FileName) || !TzoFiles::LoadFileToString(FileName, bytes, kMaxIconFileBytes)) return false;
  platform::Icon loaded;
  if (loaded.LoadFromIcoBytes(bytes, Index) != platform::sdk_status::kOk) return false;
  Icon = std::move(loaded);
  return true;
}

// A Width below 17 asks for the small icon, so 16 gives the small one and 32 the large; Height is
// not used. GetIconFromFile always returns true, so the empty result is not reached through it.
AnsiString TzoGraphics::GetIconDataFromFile(StringView FileName, int32_t Width, int32_t /*Height*/) {
  platform::Icon icon;
  if (!GetIconFromFile(FileName, icon, Width < 17 ? 1 : 0)) return {};
  return icon.SaveToIcoBytes();
}

// Only empty input gives nullopt. Bytes that do not decode still yield a value.
std::optional<platform::Icon> TzoGraphics::StringToIcon(AnsiStringView IconData) {
  if (IconData.empty()) return std::nullopt;
  platform::Icon icon;
  (void)icon.LoadFromIcoBytes(IconData);  // a failed load leaves the icon empty
  return icon;
}

// Only empty input gives nullopt. Bytes that do not decode still yield a value.
std::optional<platform::JpegImage> TzoGraphics::StringToJpegImage(AnsiStringView ImageData) {
  if (ImageData.empty()) return std::nullopt;
  platform::JpegImage image;
  (void)image.LoadFromBytes(ImageData);  // a failed load leaves the image empty
  return image;
}

bool TzoGraphics::GetJpegIconFromFile(StringView FileName, StringView Destination, bool Frame, TColor FrameColor,
                                      TColor BGColor, int32_t Width, int32_t Height, bool Centered) {
  platform::Icon icon;
  // Widths 0 to 16 pick the small icon; a negative or larger width picks the large one.
  const int32_t sizeFlag = Width >= 0 && Width <= 16 ? 1 : 0;
  if (!GetIconFromFile(FileName, icon, sizeFlag)) return false;
  // An invalid size is passed to the status check as the SDK's invalid-parameter status, the same
  // path that throws SDK status messages elsewhere in this code.
  if (!platform::Bitmap::ValidSize(Width, Height)) {
    ImagingStatus::CheckGdPictureResult(platform::sdk_status::kInvalidParameter, true);
  }

  platform::Bitmap picture(Width, Height);
  // Both colours are set before branching. The framed branch draws a rectangle up to Width-1,
  // Height-1, and the other fills the whole area with the brush.
  picture.SetPenColor(static_cast<uint32_t>(FrameColor));
  picture.SetBrushColor(static_cast<uint32_t>(BGColor));
  if (Frame) {
    picture.Rectangle(0, 0, Width - 1, Height - 1);
  } else {
    picture.FillRect(0, 0, Width, Height);
  }
  if (Centered) {
    // Only the width decides centring: an icon at least as wide as the picture is drawn at 0,0
    // even when it is shorter. For example, a 32x32 icon in a 100x60 picture lands at (34, 14).
    const bool narrower = icon.Width() < Width;
    icon.DrawOn(picture, narrower ? (Width - icon.Width()) / 2 : 0, narrower ? (Height - icon.Height()) / 2 : 0);
  } else {
    // The buffer shows the background where the icon is transparent.
    platform::Bitmap buffer(icon.Width(), icon.Height(), static_cast<uint32_t>(BGColor));
    icon.DrawOn(buffer, 0, 0);
    // The buffer is scaled into 0,0 to Width-1,Height-1 whatever the icon's aspect ratio.
    picture.StretchDraw(0, 0, Width - 1, Height - 1, buffer);
  }
  platform::JpegImage jpeg;
  // The function reaches its true return only after both the assign status and the save status
  // have passed the check.
  ImagingStatus::CheckGdPictureResult(jpeg.Assign(picture), true);
  ImagingStatus::CheckGdPictureResult(jpeg.SaveToFile(StringToUtf8(Destination)), true);
  return true;
}

// ---- JPEG to BMP ----

bool TzoGraphics::JPGToBMP(StringView sourcePath, StringView destinationPath, bool convertTo8Bit) {
  // A non-OK status and any std::exception both become false. The && skips the save when the load
  // fails.
  try {
    platform::JpegImage jpeg;
    return jpeg.LoadFromFile(StringToUtf8(sourcePath)) == platform::sdk_status::kOk &&
           jpeg.SaveAsBmp(StringToUtf8(destinationPath), convertTo8Bit) == platform::sdk_status::kOk;
  } catch (const std::exception&) {
    return false;
  }
}

String TzoGraphics::JPGToBMPInTemp(StringView sourcePath, bool convertTo8Bit) {
  // The name joins the temp path, a prefix and a fresh id from TzoTools::CreateId. The path is
  // returned even when the conversion failed, so callers must check that the file exists.
  const String target = TzoFiles::GetTempPath() + u"zotocr" + AnsiToString(TzoTools::CreateId()) + u"~~~.bmp";
  (void)JPGToBMP(sourcePath, target, convertTo8Bit);
  return target;
}

// ---- Colours ----

TColor TzoGraphics::DarkerColor(TColor AColor, uint8_t n) {
  const Rgb c = Channels(AColor);
  // Each channel is lowered by n and floored at 0. For example, n 30 on (20, 100, 255) gives (0,
  // 70, 225).
  auto darker = [n](int32_t v) { return n < v ? v - n : 0; };
  return ToColour(darker(c.red), darker(c.green), darker(c.blue));
}

TColor TzoGraphics::LighterColor(TColor AColor, uint8_t n) {
  const Rgb c = Channels(AColor);
  // Each channel is raised by n and capped at 255. For example, n 30 on (240, 100, 0) gives (255,
  // 130, 30).
  auto lighter = [n](int32_t v) { return v + n < 255 ? v + n : 255; };
  return ToColour(lighter(c.red), lighter(c.green), lighter(c.blue));
}

uint8_t TzoGraphics::GetLightness(TColor AColor) {
  const Rgb c = Channels(AColor);
  const int32_t max = std::max({c.red, c.green, c.blue});
  const int32_t min = std::min({c.red, c.green, c.blue});
  // Lightness is on a 0..240 scale: (max+min) x 240 / 510, with 255 added before the division. For
  // example, max 100 and min 50 give 36255/510 = 71.09, which rounds to 71.
  return static_cast<uint8_t>(RoundToInt(((max + min) * 240.0 + 255) / 510));
}

uint8_t TzoGraphics::GetSaturation(TColor AColor) {
  const Rgb c = Channels(AColor);
  const double max = std::max({c.red, c.green, c.blue});
  const double min = std::min({c.red, c.green, c.blue});
  const double s = max + min;
  const double d = max - min;
  // Black (s = 0) and white (s = 510) would divide zero by zero; they carry no colour.
  const double divisor = (s * 240 + 255) / 510 <= 120 ? s : 510 - s;
  if (divisor == 0) return 0;
  return static_cast<uint8_t>(RoundToInt((d * 240 + divisor / 2) / divisor));
}

String TzoGraphics::TColorToHex(TColor Color) {
  const Rgb c = Channels(Color);
  return ImagingUnits::GetWebColor(static_cast<uint8_t>(c.red), static_cast<uint8_t>(c.green),
                                   static_cast<uint8_t>(c.blue));
}

// Reads RRGGBB from positions 1, 3 and 5; a leading "#" fails and characters past the sixth are
// ignored. For example, "FF8000" gives red 255, green 128 and blue 0, stored as 0x0080FF.
TColor TzoGraphics::HexToTColor(StringView sColor) {
  const int32_t red = HexPair(sColor, 1);
  const int32_t green = HexPair(sColor, 3);
  const int32_t blue = HexPair(sColor, 5);
  return ToColour(red, green, blue);
}

// ---- Rectangles and units ----

String TzoGraphics::Rect2Str(const TRect& Rect) {
  // Writes left, top, right and bottom joined by commas with no blanks, the form Str2Rect reads
  // back.
  return Widen(std::to_string(Rect.Left) + "," + std::to_string(Rect.Top) + "," + std::to_string(Rect.Right) + "," +
               std::to_string(Rect.Bottom));
}

bool TzoGraphics::Str2Rect(AnsiStringView Size, TRect& Rect) {
  // The appended comma closes the last field. Edges start at 0, and a bad field sets its edge to
  // -1 and makes the result false without stopping. Fewer fields leave the rest at 0 and still
  // return true, so "5,6" gives 5,6,0,0; fields beyond four are ignored.
  const AnsiString text = AnsiString(Size) + ",";
  int32_t* edges[] = {&Rect.Left, &Rect.Top, &Rect.Right, &Rect.Bottom};
  for (int32_t* edge : edges) *edge = 0;
  bool ok = true;
  size_t start = 0;
  for (int32_t* edge : edges) {
    const size_t comma = text.find(',', start);
    if (comma == AnsiString::npos) break;
    const std::optional<int32_t> value = ReadInteger(AnsiStringView(text).substr(start, comma - start));
    *edge = value.value_or(-1);
    ok = ok && value.has_value();
    start = comma + 1;
  }
  return ok;
}

TAdvRect TzoGraphics::RectToAdvRect(const TRect& Rect) {
  // Width and height count both edge pixels, so a rectangle from 0 to 9 is 10 wide.
  return TAdvRect{Rect.Left, Rect.Top, Rect.Right, Rect.Bottom, Rect.Right - Rect.Left + 1, Rect.Bottom - Rect.Top + 1};
}

// Left, top, width and height are each rounded on their own, and right and bottom follow from them
// inclusively. For example, Left 1.6 and Width 2.4 give left 2, width 2 and right 3.
TAdvRect TzoGraphics::FloatRectToAdvRect(const TRelRect& Rect) {
  const int32_t left = RoundToInt(Rect.Left);
  const int32_t top = RoundToInt(Rect.Top);
  const int32_t width = RoundToInt(Rect.Width);
  const int32_t height = RoundToInt(Rect.Height);
  return TAdvRect{left, top, left + width - 1, top + height - 1, width, height};
}

int32_t TzoGraphics::TwipsOrPixel(int32_t coordinate, int32_t resolution, bool twips) {
  return twips ? ImagingUnits::PixelToTwips(resolution, coordinate) : coordinate;
}

// ---- Drawing ----

void TzoGraphics::PaintGradient(platform::Bitmap& GradCanvas, const TRect& GradRect, TColor CStart, TColor CEnd,
                                TGradientOrientation Orientation, bool Flip) {
  if (Flip) std::swap(CStart, CEnd);
  const Rgb start = Channels(CStart);
  const Rgb end = Channels(CEnd);
  const TRect& r = GradRect;
  if (Orientation == goRadInner2Outer) {
    // The radius is half the shorter side, and the centre sits that radius in from the top-left
    // corner. So in 0,0,100,40 the circle is centred at (20,20), against the left edge; pixels at
    // the radius or beyond stay untouched.
    const int32_t radius = std::min(r.Right - r.Left, r.Bottom - r.Top) / 2;
    if (radius <= 0) return;
    const int32_t cx = r.Left + radius;
    const int32_t cy = r.Top + radius;
    for (int32_t y = r.Top; y <= r.Bottom; ++y) {
      for (int32_t x = r.Left; x <= r.Right; ++x) {
        const double distance = std::hypot(x - cx, y - cy);
        // The centre gets the start colour, and pixels near the rim approach the end colour.
        if (distance < radius) GradCanvas.SetPixel(x, y, static_cast<uint32_t>(Blend(start, end, radius, distance)));
      }
    }
    return;
  }
  // Every orientation other than goLeft2Right and the radial one draws horizontal lines from top
  // to bottom.
  const bool columns = Orientation == goLeft2Right;
  const int32_t n = columns ? r.Right - r.Left : r.Bottom - r.Top;
  // The span is inclusive: n+1 lines run from t=0, the start colour, to t=n, the end colour. An n
  // of 0 returns before Blend would divide by it.
  if (n == 0) return;
  for (int32_t t = 0; t <= n; ++t) {
    GradCanvas.SetPenColor(static_cast<uint32_t>(Blend(start, end, n, t)));
    if (columns) {
      GradCanvas.MoveTo(r.Left + t, r.Top);
      GradCanvas.LineTo(r.Left + t, r.Bottom);
    } else {
      GradCanvas.MoveTo(r.Left, r.Top + t);
      GradCanvas.LineTo(r.Right, r.Top + t);
    }
  }
}

void TzoGraphics::DrawGradRow(platform::Bitmap& GradCanvas, const TRect& GradRect, const TGradRow& Colors,
                              TGradientOrientation Orientation, bool Flip) {
  // Needs at least two colours and does nothing for the radial orientation.
  if (Colors.size() < 2 || Orientation == goRadInner2Outer) return;
  TGradRow colours = Colors;
  if (Flip) std::ranges::reverse(colours);
  const auto segments = static_cast<int32_t>(colours.size() - 1);
  const bool columns = Orientation == goLeft2Right;
  // Each segment gets the integer share of the extent, and neighbouring segments share a boundary
  // line. The remainder stays unpainted: extent 101 with four colours gives three segments of 33,
  // ending at 99.
  const int32_t size = (columns ? GradRect.Right - GradRect.Left : GradRect.Bottom - GradRect.Top) / segments;
  for (int32_t k = 0; k < segments; ++k) {
    TRect part = GradRect;
    if (columns) {
      part.Left = GradRect.Left + k * size;
      part.Right = part.Left + size;
    } else {
      part.Top = GradRect.Top + k * size;
      part.Bottom = part.Top + size;
    }
    // Flip has already been applied to the colour list, so each segment is painted unflipped.
    PaintGradient(GradCanvas, part, colours[k], colours[k + 1], Orientation, false);
  }
}

namespace {

// The colour k steps of extent from start towards end: start + Ceil(k x (end - start) / extent) per
// channel, kept in one byte.
TColor CeilStep(const Rgb& start, const Rgb& end, int32_t k, int32_t extent) {
  auto step = [&](int32_t a, int32_t b) {
    // For a falling channel the ceiling rounds towards the start. For example, start 10, end 0, k
    // 1 of extent 3 gives 10 + ceil(-3.33) = 7.
    return a + static_cast<int32_t>(std::ceil(static_cast<double>(k) * (b - a) / extent));
  };
  return ToColour(step(start.red, end.red), step(start.green, end.green), step(start.blue, end.blue));
}

}  // namespace

void TzoGraphics::GradHorizontal(platform::Bitmap& Canvas, const TRect& Rect, TColor FromColor, TColor ToColor) {
  const Rgb start = Channels(FromColor);
  const Rgb end = Channels(ToColor);
  // Right is exclusive, so k runs from 0 to extent-1 and the end colour itself is never drawn. An
  // empty or reversed rectangle draws nothing and never divides.
  for (int32_t x = Rect.Left; x < Rect.Right; ++x) {
    Canvas.SetPenColor(static_cast<uint32_t>(CeilStep(start, end, x - Rect.Left, Rect.Right - Rect.Left)));
    Canvas.MoveTo(x, Rect.Top);
    Canvas.LineTo(x, Rect.Bottom);
  }
}

void TzoGraphics::GradVertical(platform::Bitmap& Canvas, const TRect& Rect, TColor FromColor, TColor ToColor) {
  const Rgb start = Channels(FromColor);
  const Rgb end = Channels(ToColor);
  // Bottom is exclusive here, as Right is in GradHorizontal.
  for (int32_t y = Rect.Top; y < Rect.Bottom; ++y) {
    Canvas.SetPenColor(static_cast<uint32_t>(CeilStep(start, end, y - Rect.Top, Rect.Bottom - Rect.Top)));
    Canvas.MoveTo(Rect.Left, y);
    Canvas.LineTo(Rect.Right, y);
  }
}

bool TzoGraphics::AntialiasBitmap(platform::Bitmap& Bitmap, const TRect& Rect, int32_t Percent) {
  // Percent -50 would divide by zero.
  if (Percent <= -50) return false;
  Bitmap.SetBrushClear();
  const int32_t left = std::max(Rect.Left, 0);
  const int32_t top = std::max(Rect.Top, 0);
  // The area is clipped to the bitmap; right and bottom are exclusive limits.
  const int32_t right = std::min(Rect.Right, Bitmap.Width());
  const int32_t bottom = std::min(Rect.Bottom, Bitmap.Height());
  auto pull = [Percent](int32_t pixel, int32_t neighbour) {
    // Gives the neighbour's new value. Percent 0 leaves it unchanged, 50 moves it halfway to this
    // pixel, and higher values pull it closer. For example, pixel 200, neighbour 100 and Percent
    // 50 give 150; Percent between -50 and 0 pushes past the neighbour, hence the clamp.
    return std::clamp(pixel + (neighbour - pixel) * 50 / (Percent + 50), 0, 255);
  };
  constexpr int32_t kSteps[4][2] = {{0, -1}, {-1, 0}, {1, 0}, {0, 1}};
  for (int32_t y = top; y < bottom; ++y) {
    for (int32_t x = left; x < right; ++x) {
      // The scan runs in place from top-left to bottom-right, so a neighbour changed earlier is
      // read with its new value when its own turn comes.
      const Rgb p = Channels(static_cast<TColor>(Bitmap.GetPixel(x, y)));
      for (const auto& step : kSteps) {
        const int32_t nx = x + step[0];
        const int32_t ny = y + step[1];
        if (nx < left || nx >= right || ny < top || ny >= bottom) continue;
        const uint32_t neighbour = Bitmap.GetPixel(nx, ny);
        // Neighbours that already have this pixel's colour are skipped.
        if (neighbour == static_cast<uint32_t>(ToColour(p.red, p.green, p.blue))) continue;
        const Rgb q = Channels(static_cast<TColor>(neighbour));
        Bitmap.SetPixel(nx, ny, static_cast<uint32_t>(ToColour(pull(p.red, q.red), pull(p.green, q.green), pull(p.blue, q.blue))));
      }
    }
  }
  return true;
}

// Does nothing and always returns false; the handle is ignored.
bool TzoGraphics::DropShadow(intptr_t /*Handle*/) { return false; }

}  // namespace zo
