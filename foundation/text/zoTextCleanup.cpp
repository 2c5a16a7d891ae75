// zoTextCleanup.cpp: technical names, OCR text clean-up, wiping and simple format checks (foundation/text).
#include "foundation/text/zoTextCleanup.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <type_traits>

#include "foundation/text/zoStringSplit.h"

namespace zo {
namespace {

// The umlauts by code; Windows-1252 and the first 256 code points of UTF-16 agree on them.
constexpr uint8_t kSmallAe = 0xE4, kSmallOe = 0xF6, kSmallUe = 0xFC;
constexpr uint8_t kCapitalAe = 0xC4, kCapitalOe = 0xD6, kCapitalUe = 0xDC, kSharpS = 0xDF;
constexpr uint8_t kSectionSign = 0xA7;

template <class Ch>
[[nodiscard]] constexpr unsigned Code(Ch c) noexcept {
  return static_cast<std::make_unsigned_t<Ch>>(c);
}

constexpr TzoCharSet kNameChars = [] {
  TzoCharSet set{'_'};
  set.IncludeRange('0', '9');
  set.IncludeRange('A', 'Z');
  set.IncludeRange('a', 'z');
  return set;
}();

constexpr TzoCharSet kOcrChars = [] {
  TzoCharSet set{' ', kSmallAe, kSmallOe, kSmallUe, kCapitalAe, kCapitalOe, kCapitalUe, kSharpS};
  set.IncludeRange('0', '9');
  set.IncludeRange('A', 'Z');
  set.IncludeRange('a', 'z');
  return set;
}();

constexpr TzoCharSet kHighChars = [] {
  TzoCharSet set{'!', '"', '%', '&', '(', ')', '?', 'b', 'd', 'f', 'h', 'i', 'j', 'k', 'l', 't', 'y',
                 kSectionSign, kCapitalAe, kCapitalOe, kCapitalUe, kSmallAe, kSmallOe, kSmallUe};
  set.IncludeRange('0', '9');
  set.IncludeRange('A', 'Z');
  return set;
}();

constexpr TzoCharSet kLowChars{',', ';', 'g', 'j', 'p', 'q'};

// The two-letter form of an umlaut, or nullptr for any other code.
[[nodiscard]] constexpr const char* UmlautExpansion(unsigned code) noexcept {
  switch (code) {
    case kSmallOe: return "oe";
    case kSmallUe: return "ue";
    case kSmallAe: return "ae";
    case kCapitalOe: return "OE";
    case kCapitalUe: return "UE";
    case kCapitalAe: return "AE";
    case kSharpS: return "ss";
    default: return nullptr;
  }
}

// One pass does the three steps: the blank becomes the delimiter before the umlaut and name checks
// see it, and an expansion holds name characters only, so no later step changes it.
template <class Ch>
[[nodiscard]] std::basic_string<Ch> Flat(std::basic_string_view<Ch> str, Ch delimiter, bool convertUmlauts) {
  std::basic_string<Ch> out;
  out.reserve(str.size());
  for (Ch c : str) {
    if (c == static_cast<Ch>(' ')) c = delimiter;
    const char* expansion = convertUmlauts ? UmlautExpansion(Code(c)) : nullptr;
    if (expansion != nullptr) {
      for (; *expansion != '\0'; ++expansion) out.push_back(static_cast<Ch>(*expansion));
    } else {
      out.push_back(kNameChars.Contains(static_cast<char16_t>(Code(c))) ? c : delimiter);
    }
  }
  return out;
}

[[nodiscard]] String ReplaceUnits(StringView str, std::u16string_view units) {
  String out(str);
  for (char16_t& c : out) {
    if (units.find(c) != std::u16string_view::npos) c = u'_';
  }
  return out;
}

// Each maximal run of one character of length L becomes L / 4 + L % 4 long: one left-to-right
// replace-all of four in a row by one, done for every code at once since runs never merge.
[[nodiscard]] std::string ShrinkRuns(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() && text[end] == text[i]) ++end;
    const size_t length = end - i;
    out.append(length / 4 + length % 4, text[i]);
    i = end;
  }
  return out;
}

// One replace-all step of blank, c, blank by one blank (left to right, without overlap).
[[nodiscard]] std::string DropLoneChar(std::string_view text, char c) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (i + 2 < text.size() && text[i] == ' ' && text[i + 1] == c && text[i + 2] == ' ') {
      out.push_back(' ');
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

template <class Ch>
[[nodiscard]] bool VerifyFormat(std::basic_string_view<Ch> format, std::basic_string_view<Ch> str) noexcept {
  if (format.size() != str.size()) return false;
  for (size_t i = 0; i < format.size(); ++i) {
    const Ch f = format[i];
    const Ch c = str[i];
    const bool matches = (f == static_cast<Ch>('#') && c >= static_cast<Ch>('0') && c <= static_cast<Ch>('9')) ||
                         f == static_cast<Ch>('$') || f == c;
    if (!matches) return false;
  }
  return true;
}

template <class Ch>
[[nodiscard]] int32_t HighAndLow(std::basic_string_view<Ch> content) noexcept {
  bool high = false;
  bool low = false;
  for (const Ch c : content) {
    const auto unit = static_cast<char16_t>(Code(c));
    high = high || kHighChars.Contains(unit);
    low = low || kLowChars.Contains(unit);
    if (high && low) return 3;
  }
  return high ? 1 : (low ? 2 : 0);
}

template <class S>
bool Clear(S& text, int32_t len) noexcept {
  const size_t count = len <= 0 || static_cast<size_t>(len) > text.size() ? text.size() : static_cast<size_t>(len);
  // The text stays alive after the call, so these stores cannot be dropped as dead.
  std::fill_n(text.begin(), count, typename S::value_type{});
  return true;
}

}  // namespace

AnsiString TextCleanup::FlatString(AnsiStringView Str, char Delimiter, bool ConvertUmlauts) {
  return Flat(Str, Delimiter, ConvertUmlauts);
}

String TextCleanup::FlatStringW(StringView Str, char16_t Delimiter, bool ConvertUmlauts) {
  return Flat(Str, Delimiter, ConvertUmlauts);
}

String TextCleanup::BlanksToUnderScore(StringView Str) { return ReplaceUnits(Str, u" "); }

String TextCleanup::FormatTechnicalName(StringView Name) { return ReplaceUnits(Name, u" ,/"); }

AnsiString TextCleanup::PrepareOCRText(AnsiStringView Str) {
  // Control characters are not OCR characters, so one mapping covers both of the first steps.
  std::string text(Str);
  for (char& c : text) {
    if (!kOcrChars.Contains(static_cast<char16_t>(Code(c)))) c = ' ';
  }
  text = " " + ShrinkRuns(text) + " ";
  // The lone-character steps run in ascending code order and one step can expose a lone character
  // for a later code, so they stay separate passes; only codes present in the text (at most the 70
  // OCR characters) need one, which keeps the work linear.
  TzoCharSet present;
  for (const char c : text) present.Include(static_cast<uint8_t>(c));
  for (int code = 32; code <= 255; ++code) {
    if (present.Contains(static_cast<char16_t>(code))) text = DropLoneChar(text, static_cast<char>(code));
  }
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out.push_back(c);
  }
  const size_t begin = out.find_first_not_of(' ');
  if (begin == std::string::npos) return {};
  return out.substr(begin, out.find_last_not_of(' ') - begin + 1);
}

bool TextCleanup::ClearString(AnsiString& MyString, int32_t Len) { return Clear(MyString, Len); }

bool TextCleanup::ClearStringW(String& MyString, int32_t Len) { return Clear(MyString, Len); }

bool TextCleanup::VerifySimpleFormat(AnsiStringView Format, AnsiStringView Str) { return VerifyFormat(Format, Str); }

bool TextCleanup::VerifySimpleFormat(StringView Format, StringView Str) { return VerifyFormat(Format, Str); }

int32_t TextCleanup::ContainHighAndLowChars(AnsiStringView Content) { return HighAndLow(Content); }

int32_t TextCleanup::ContainHighAndLowChars(StringView Content) { return HighAndLow(Content); }

}  // namespace zo
