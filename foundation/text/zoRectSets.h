// zoRectSets.h: zone rectangles built, converted and written as texts; sets written as member names
// (foundation/text).
// RectSetHelpers is a base of TzoTypes (zoTypes.h); call it as TzoTypes::FloatRect(...). Stateless
// and reentrant; nothing here throws except for allocation.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

// What the set operations need to know of a set type: the names of its element enumeration's values
// by ordinal, and the bytes one set occupies (1, 2 or 4 for the sets they serve: bit i stands for
// ordinal i). The names must outlive the description.
struct TSetTypeInfo {
  std::span<const std::string_view> ElementNames;
  size_t StorageSize = 0;
};

class RectSetHelpers {
 public:
  // Two conventions: FloatRect and AdvRect take Right and Bottom as given; the conversions from a
  // left-top-size form make them the last covered unit (Left + Width - 1 for a positive Width, else
  // Left + Width). Rounding is to the nearest, halves to even; results beyond 32 bits saturate.

  // Width = Right - Left, Height = Bottom - Top.
  [[nodiscard]] static TRelRect FloatRect(double Left, double Top, double Right, double Bottom) noexcept;
  // Four comma-separated numbers left, top, right, bottom, each read by StrToReal (part, false, 0); a
  // missing part is 0, parts after the fourth are ignored. So "1,5" has Left 1 and Top 5.
  [[nodiscard]] static TRelRect StrToFloatRect(StringView Rect);
  // The same reading as left, top, width, height.
  [[nodiscard]] static TRelRect StrToFloatRectLTWH(StringView Rect);
  // Left, Top, Width, Height rounded; Right and Bottom derived as the last covered unit.
  [[nodiscard]] static TAdvRect FloatRectToAdvRect(const TRelRect& Rect) noexcept;
  [[nodiscard]] static TRect FloatRectToTRect(const TRelRect& Rect) noexcept;
  // Left, Top, Width = Right - Left, Height = Bottom - Top; Right and Bottom as the last covered unit.
  [[nodiscard]] static TRelRect TRectToFloatRect(const TRect& Rect) noexcept;
  // Width = Right - Left + 1, Height = Bottom - Top + 1.
  [[nodiscard]] static TAdvRect AdvRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) noexcept;
  // "Left,Top,Right,Bottom" in decimal.
  [[nodiscard]] static AnsiString AdvRectToStr(const TAdvRect& Rect);
  [[nodiscard]] static AnsiString RectToStr(const TRect& Rect);
  // Four comma-separated integers (a part that is no 32-bit integer is 0) as Left, Top, Right,
  // Bottom; Width = Right - Left, Height = Bottom - Top (no + 1).
  [[nodiscard]] static TAdvRect StrToAdvRect(StringView Rect);
  // Every comma-separated part read as an integer (one that is no 32-bit integer is -1, the empty
  // text included); the first four are Left, Top, Right, Bottom, missing ones 0.
  [[nodiscard]] static TRect StrToRect(StringView Size);
  // True when every field is 0 (a NaN is not 0).
  [[nodiscard]] static bool IsRectEmpty(const TRect& Rect) noexcept;
  [[nodiscard]] static bool IsRectEmpty(const TRelRect& Rect) noexcept;
  [[nodiscard]] static bool IsRectEmpty(const TAdvRect& Rect) noexcept;

  // The names of the members (bits 0 to 31 within the storage size) joined by ","; with Brackets
  // enclosed in "[" and "]". A set of another storage size reads as empty; a bit without a name is
  // left out.
  [[nodiscard]] static AnsiString SetToString(const TSetTypeInfo& Info, uint32_t SetParam, bool Brackets);
  // Clears SetParam, then reads names separated by blanks and "," (leading "[" and a closing "]"
  // passed over), compared ignoring the case of a to z. An unknown name leaves the set empty and
  // ends the reading. Members that do not fit the storage size are not stored. True when the storage
  // size is 1, 2 or 4, whatever the names; false (set cleared) otherwise.
  static bool StringToSet(const TSetTypeInfo& Info, uint32_t& SetParam, AnsiStringView Value);
};

}  // namespace zo
