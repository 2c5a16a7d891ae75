// zoCase.cpp: the case rule over the locale stand-in.
#include "foundation/text/zoCase.h"

#include <algorithm>
#include <string_view>

#include "platform/locale/zoLocale.h"

namespace zo {
namespace {

// Maps each byte through its UTF-16 unit and back.
AnsiString MapAnsi(AnsiStringView text, char16_t (*map)(char16_t) noexcept) {
  // Works on a copy, one byte at a time, so the result always has the input's length: each byte
  // goes to its UTF-16 unit, through the given single-unit mapping, and back to a byte.
  AnsiString out(text);
  for (char& byte : out) {
    const char16_t mapped = map(AnsiToUnit(byte));
    const char back = UnitToAnsi(mapped);
    // A '?' coming back is taken only when the mapped unit itself is '?'; any other '?' means the
    // unit has no byte, and the original byte stays.
    if (back != '?' || mapped == u'?') byte = back;
  }
  return out;
}

template <class Ch>
constexpr Ch AsciiUpper(Ch c) noexcept {
  // Shifts only 'a' to 'z' by the gap between the cases, e.g. 'q' becomes 'Q'; the same template
  // serves char and char16_t.
  return c >= Ch('a') && c <= Ch('z') ? static_cast<Ch>(c - (Ch('a') - Ch('A'))) : c;
}

template <class Ch>
std::basic_string<Ch> AsciiUpperCopy(std::basic_string_view<Ch> text) {
  std::basic_string<Ch> copy(text);
  for (Ch& c : copy) c = AsciiUpper(c);
  return copy;
}

AnsiString AsciiLowerCopy(AnsiStringView text) {
  AnsiString copy(text);
  for (char& c : copy) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return copy;
}

template <class Ch>
bool EqualsAscii(std::basic_string_view<Ch> a, std::basic_string_view<Ch> b) noexcept {
  // The size test comes first, so std::equal never reads past the end of b; letters outside a-z
  // must match exactly.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](Ch x, Ch y) { return AsciiUpper(x) == AsciiUpper(y); });
}

}  // namespace

String UpperCaseText(StringView text) {
  String copy(text);
  platform::UpperCaseUnits(copy);
  return copy;
}

String LowerCaseText(StringView text) {
  String copy(text);
  platform::LowerCaseUnits(copy);
  return copy;
}

AnsiString UpperCaseAnsi(AnsiStringView text) { return MapAnsi(text, platform::UpperCaseUnit); }

AnsiString LowerCaseAnsi(AnsiStringView text) { return MapAnsi(text, platform::LowerCaseUnit); }

String AsciiUpperCaseText(StringView text) { return AsciiUpperCopy(text); }

AnsiString AsciiUpperCaseAnsi(AnsiStringView text) { return AsciiUpperCopy(text); }

AnsiString AsciiLowerCaseAnsi(AnsiStringView text) { return AsciiLowerCopy(text); }

bool EqualsAsciiNoCase(StringView a, StringView b) noexcept { return EqualsAscii(a, b); }

bool EqualsAsciiNoCase(AnsiStringView a, AnsiStringView b) noexcept { return EqualsAscii(a, b); }

}  // namespace zo
