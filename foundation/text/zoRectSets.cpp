// zoRectSets.cpp: rectangle conversions and set texts of TzoTypes.
#include "foundation/text/zoRectSets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"

namespace zo {
namespace {

// Both limits are exact in a double, so clamping a rounded value to them before the cast keeps the
// conversion to int32_t defined.
constexpr double kInt32Min = std::numeric_limits<int32_t>::min();
constexpr double kInt32Max = std::numeric_limits<int32_t>::max();

int32_t Saturate(int64_t value) noexcept {
  return static_cast<int32_t>(
      std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Nearest integer, halves to even; NaN gives 0 and values beyond 32 bits saturate.
int32_t RoundInt32(double value) noexcept {
  // The NaN check must come first: NaN would pass through the comparisons below and the clamp
  // unchanged.
  if (std::isnan(value)) return 0;
  const double floor = std::floor(value);
  const double diff = value - floor;
  double rounded = floor;
  // Ties go to the even neighbour: 2.5 stays 2, 3.5 becomes 4, and -2.5 (floor -3, fmod -1)
  // becomes -2. An infinity gives a NaN diff, fails both tests and is clamped to a limit.
  if (diff > 0.5 || (diff == 0.5 && std::fmod(floor, 2.0) != 0.0)) rounded = floor + 1.0;
  return static_cast<int32_t>(std::clamp(rounded, kInt32Min, kInt32Max));
}

// The last covered unit of a span that starts at start and has size size.
template <class T>
T LastUnit(T start, T size) noexcept {
  // Size 5 from 10 ends at 14; size 0 gives start itself and a negative size is added without the
  // -1 (10 and -3 give 7).
  return size > 0 ? start + size - 1 : start + size;
}

// Calls read(part) for the comma-separated parts of text with "," appended, at most `limit` times;
// once the text is used up, read gets the empty part, as a cut before a missing "," does.
template <class Read>
void ForEachPart(StringView text, size_t limit, Read&& read) {
  size_t from = 0;
  for (size_t n = 0; n < limit; ++n) {
    // Once from has passed the end, no search is made and only empty parts are handed out.
    const size_t comma = from <= text.size() ? text.find(u',', from) : StringView::npos;
    if (comma == StringView::npos) {
      // The appended ",": the rest is one last part, then nothing is left.
      read(from <= text.size() ? text.substr(from) : StringView());
      // Setting from one beyond the end marks the text as used up for the remaining calls. With
      // "a,b" and limit 4, read gets "a", "b", then two empty parts.
      from = text.size() + 1;
    } else {
      read(text.substr(from, comma - from));
      from = comma + 1;
    }
  }
}

std::array<double, 4> ReadReals(StringView text) {
  std::array<double, 4> values{};
  size_t i = 0;
  ForEachPart(text, values.size(),
              [&](StringView part) { values[i++] = TzoConversion::StrToReal(part, false, 0); });
  return values;
}

// A part read by the integer reader as a 32-bit integer, or `otherwise`.
int32_t ReadInt32(StringView part, int32_t otherwise) {
  const std::optional<int64_t> value = TzoConversion::ReadInteger(part);
  // Values outside 32 bits are not saturated; they fall back to otherwise, as a rejected part
  // does.
  if (!value || *value < std::numeric_limits<int32_t>::min() ||
      *value > std::numeric_limits<int32_t>::max()) {
    return otherwise;
  }
  return static_cast<int32_t>(*value);
}

AnsiString JoinEdges(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  return std::to_string(left) + "," + std::to_string(top) + "," + std::to_string(right) + "," +
         std::to_string(bottom);
}

bool IsSupportedSetSize(size_t size) noexcept { return size == 1 || size == 2 || size == 4; }

// The members a set of `size` bytes can hold.
uint32_t StorageMask(size_t size) noexcept { return size >= 4 ? 0xFFFFFFFFU : (1U << (size * 8)) - 1; }

}  // namespace

// ---- rectangles ----

TRelRect RectSetHelpers::FloatRect(double Left, double Top, double Right, double Bottom) noexcept {
  // Width and height are plain differences here, with no +1 for inclusive edges.
  return TRelRect{Left, Top, Right, Bottom, Right - Left, Bottom - Top};
}

TRelRect RectSetHelpers::StrToFloatRect(StringView Rect) {
  const auto [left, top, right, bottom] = ReadReals(Rect);
  return FloatRect(left, top, right, bottom);
}

TRelRect RectSetHelpers::StrToFloatRectLTWH(StringView Rect) {
  const auto [left, top, width, height] = ReadReals(Rect);
  // Right and Bottom are the last covered units: "10,20,5,3" gives Right 14 and Bottom 22.
  return TRelRect{left, top, LastUnit(left, width), LastUnit(top, height), width, height};
}

TAdvRect RectSetHelpers::FloatRectToAdvRect(const TRelRect& Rect) noexcept {
  const int32_t left = RoundInt32(Rect.Left);
  const int32_t top = RoundInt32(Rect.Top);
  const int32_t width = RoundInt32(Rect.Width);
  const int32_t height = RoundInt32(Rect.Height);
  // The edge is computed in 64 bits from the rounded left and width, so a large width cannot
  // overflow before Saturate.
  return TAdvRect{
      left,  top,   Saturate(LastUnit<int64_t>(left, width)), Saturate(LastUnit<int64_t>(top, height)),
      width, height};
}

TRect RectSetHelpers::FloatRectToTRect(const TRelRect& Rect) noexcept {
  const TAdvRect adv = FloatRectToAdvRect(Rect);
  return TRect{adv.Left, adv.Top, adv.Right, adv.Bottom};
}

TRelRect RectSetHelpers::TRectToFloatRect(const TRect& Rect) noexcept {
  const double left = Rect.Left;
  const double top = Rect.Top;
  // Converting before subtracting keeps Right - Left from overflowing int32. The result's Right is
  // one below the input's: 0,0,10,10 gives Width 10 and Right 9.
  const double width = static_cast<double>(Rect.Right) - left;
  const double height = static_cast<double>(Rect.Bottom) - top;
  return TRelRect{left, top, LastUnit(left, width), LastUnit(top, height), width, height};
}

TAdvRect RectSetHelpers::AdvRect(int32_t Left, int32_t Top, int32_t Right, int32_t Bottom) noexcept {
  // Edges are inclusive here: Left 0 and Right 9 give Width 10.
  return TAdvRect{
      Left, Top, Right, Bottom, Saturate(int64_t{Right} - Left + 1), Saturate(int64_t{Bottom} - Top + 1)};
}

AnsiString RectSetHelpers::AdvRectToStr(const TAdvRect& Rect) {
  return JoinEdges(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

AnsiString RectSetHelpers::RectToStr(const TRect& Rect) {
  return JoinEdges(Rect.Left, Rect.Top, Rect.Right, Rect.Bottom);
}

TAdvRect RectSetHelpers::StrToAdvRect(StringView Rect) {
  std::array<int32_t, 4> edges{};
  size_t i = 0;
  ForEachPart(Rect, edges.size(), [&](StringView part) { edges[i++] = ReadInt32(part, 0); });
  const auto [left, top, right, bottom] = edges;
  // Unlike AdvRect, width and height are plain differences; rejected or missing parts count as 0.
  return TAdvRect{left, top, right, bottom, Saturate(int64_t{right} - left), Saturate(int64_t{bottom} - top)};
}

TRect RectSetHelpers::StrToRect(StringView Size) {
  // Only the parts the text holds are read: one per "," once a "," is appended.
  const size_t parts = static_cast<size_t>(std::count(Size.begin(), Size.end(), u',')) + 1;
  std::array<int32_t, 4> edges{};
  size_t i = 0;
  ForEachPart(Size, std::min<size_t>(parts, edges.size()),
              [&](StringView part) { edges[i++] = ReadInt32(part, -1); });
  return TRect{edges[0], edges[1], edges[2], edges[3]};
}

bool RectSetHelpers::IsRectEmpty(const TRect& Rect) noexcept {
  // Only the all-zero rectangle counts as empty; a zero-area rectangle elsewhere does not.
  return Rect.Left == 0 && Rect.Top == 0 && Rect.Right == 0 && Rect.Bottom == 0;
}

bool RectSetHelpers::IsRectEmpty(const TRelRect& Rect) noexcept {
  return Rect.Left == 0 && Rect.Top == 0 && Rect.Right == 0 && Rect.Bottom == 0 && Rect.Width == 0 &&
         Rect.Height == 0;
}

bool RectSetHelpers::IsRectEmpty(const TAdvRect& Rect) noexcept {
  return Rect.Left == 0 && Rect.Top == 0 && Rect.Right == 0 && Rect.Bottom == 0 && Rect.Width == 0 &&
         Rect.Height == 0;
}

// ---- sets ----

AnsiString RectSetHelpers::SetToString(const TSetTypeInfo& Info, uint32_t SetParam, bool Brackets) {
  // An unsupported storage size prints an empty set, and bits beyond the storage are dropped
  // before naming. Bits 0 and 2 with names a, b, c give "a,c", or "[a,c]" with Brackets.
  const uint32_t set = IsSupportedSetSize(Info.StorageSize) ? SetParam & StorageMask(Info.StorageSize) : 0;
  AnsiString text;
  // Only the first 32 names can be members of a uint32_t set.
  for (size_t bit = 0; bit < 32 && bit < Info.ElementNames.size(); ++bit) {
    if ((set & (1U << bit)) == 0) continue;
    if (!text.empty()) text += ',';
    text += Info.ElementNames[bit];
  }
  return Brackets ? "[" + text + "]" : text;
}

bool RectSetHelpers::StringToSet(const TSetTypeInfo& Info, uint32_t& SetParam, AnsiStringView Value) {
  // The output is cleared first, so every return leaves a defined value.
  SetParam = 0;
  if (!IsSupportedSetSize(Info.StorageSize)) return false;
  const auto isSeparator = [](char c) { return c == ' ' || c == ',' || c == ']'; };
  size_t i = 0;
  while (i < Value.size() && (Value[i] == ' ' || Value[i] == '[')) ++i;
  uint32_t set = 0;
  while (i < Value.size()) {
    const size_t start = i;
    while (i < Value.size() && !isSeparator(Value[i])) ++i;
    const AnsiStringView name = Value.substr(start, i - start);
    while (i < Value.size() && isSeparator(Value[i])) ++i;
    const auto found =
        std::find_if(Info.ElementNames.begin(), Info.ElementNames.end(),
                     [name](std::string_view known) { return EqualsAsciiNoCase(name, known); });
    if (found == Info.ElementNames.end()) return true;  // an unknown name: the set stays empty
    const auto ordinal = static_cast<size_t>(found - Info.ElementNames.begin());
    // Names past ordinal 31 are accepted but add no member.
    if (ordinal < 32) set |= 1U << ordinal;
  }
  // Members beyond the storage size are dropped, as SetToString does.
  SetParam = set & StorageMask(Info.StorageSize);
  return true;
}

}  // namespace zo
