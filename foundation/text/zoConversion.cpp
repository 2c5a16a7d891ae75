// zoConversion.cpp: tolerant readers, locale-free writers, truth words and the OEM code page.
#include "foundation/text/zoConversion.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStrToFloatConverter.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"

namespace zo {
namespace {

// FloatToStr clamps its Decimals to 0 through this; RealToStr caps its count of decimals at
// kMaxRealDecimals.
constexpr int32_t kMaxFloatDecimals = 7;
constexpr int32_t kMaxRealDecimals = 37;
constexpr size_t kSignificantDigits = 18;  // digits the writers start from
constexpr size_t kScientificDigits = 15;   // digits of the scientific form

[[nodiscard]] constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

[[nodiscard]] constexpr int HexValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// ---- the decimal digits of a double ----

// |value| = d[0].d[1]...d[17] x 10^exponent, the 18 significant digits correctly rounded.
struct SignificantDigits {
  std::array<char, kSignificantDigits> d{};
  int exponent = 0;
};

// std::to_chars in scientific form with 17 decimals writes a digit, the point, 17 digits, 'e', a
// sign and the exponent, which are then read out by position. Example: 1234.5 gives
// "1.23450000000000000e+03", so d holds 123450000000000000 and exponent is 3. The sign is dropped
// through fabs, so callers add it themselves.
SignificantDigits Decompose(double value) {
  // "d.ddddddddddddddddde+XXX" at most
  std::array<char, 40> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), std::fabs(value),
                                    std::chars_format::scientific, static_cast<int>(kSignificantDigits) - 1);
  SignificantDigits digits;
  digits.d[0] = buffer[0];
  std::copy_n(buffer.data() + 2, kSignificantDigits - 1, digits.d.data() + 1);
  const char* exponent = buffer.data() + 1 + kSignificantDigits + 1;  // past "d.ddd...d" and "e"
  const bool negative = *exponent == '-';
  // The exponent is parsed past its sign character, since std::from_chars takes no leading '+',
  // and negated afterwards.
  std::from_chars(exponent + 1, result.ptr, digits.exponent);
  if (negative) digits.exponent = -digits.exponent;
  return digits;
}

// The texts written for values without digits.
std::optional<AnsiString> NonFinite(double value) {
  if (std::isnan(value)) return AnsiString("NAN");
  if (std::isinf(value)) return AnsiString(value < 0 ? "-INF" : "INF");
  return std::nullopt;
}

// The fixed writer: "." as the point, no thousands separators, exactly `decimals` decimals, the 18
// significant digits rounded half away from zero at the last decimal.
AnsiString WriteFixed(double value, int32_t decimals) {
  if (auto text = NonFinite(value)) return *text;
  const SignificantDigits sig = Decompose(value);
  // Places are numbered by power of ten; the digits written run from the higher of the exponent
  // and 0 down to -decimals, so 1234.5 with 0 decimals has top 3 and count 4.
  const int top = std::max(sig.exponent, 0);  // the highest place written
  const size_t count = static_cast<size_t>(top + decimals + 1);
  // A place outside the 18 known digits reads as 0, which pads small values with leading zeros and
  // large ones with trailing zeros.
  const auto digitAt = [&sig](int64_t place) -> int {
    const int64_t index = sig.exponent - place;
    return index >= 0 && index < static_cast<int64_t>(kSignificantDigits)
               ? sig.d[static_cast<size_t>(index)] - '0'
               : 0;
  };
  std::vector<char> places(count);
  for (size_t j = 0; j < count; ++j) places[j] = static_cast<char>(digitAt(top - static_cast<int64_t>(j)));
  // The digit just below the last decimal decides rounding: for 1234.5 with 0 decimals place -1
  // holds 5, so 1234 becomes 1235.
  bool carry = digitAt(-static_cast<int64_t>(decimals) - 1) >= 5;
  // The carry runs from the last place upward; if it passes the first place, every place is 0 and
  // a leading '1' is written, so 999.6 with 0 decimals gives 1000.
  for (size_t j = count; carry && j-- > 0;) {
    carry = ++places[j] == 10;
    if (carry) places[j] = 0;
  }
  // For -0.004 with 2 decimals the places are all 0 with no carry, so the text is "0.00" without
  // '-'.
  const bool nonZero = carry || std::any_of(places.begin(), places.end(), [](char c) { return c != 0; });

  AnsiString text;
  text.reserve(count + 3);
  if (value < 0 && nonZero) text += '-';  // a value rounded to zero has no sign
  if (carry) text += '1';
  // integerCount is top + 1; with 0 decimals it equals count, so no point is written.
  const size_t integerCount = count - static_cast<size_t>(decimals);
  for (size_t j = 0; j < count; ++j) {
    if (j == integerCount) text += '.';
    text += static_cast<char>('0' + places[j]);
  }
  return text;
}

// " d.ddddddddddddddE+dddd": 15 significant digits rounded half away from zero.
AnsiString WriteScientific(double value) {
  if (auto text = NonFinite(value)) return *text;
  SignificantDigits sig = Decompose(value);
  // Rounding looks at the 16th digit and carries into the first 15; the last two digits are
  // ignored.
  bool carry = sig.d[kScientificDigits] >= '5';
  for (size_t j = kScientificDigits; carry && j-- > 0;) {
    carry = ++sig.d[j] > '9';
    if (carry) sig.d[j] = '0';
  }
  if (carry) {  // 9.99...95 became 10.0...
    sig.d[0] = '1';
    ++sig.exponent;
  }
  AnsiString text;
  text.reserve(23);
  // -0.0 is not below zero, so it gets the leading space, as every non-negative value does.
  text += value < 0 ? '-' : ' ';
  text += sig.d[0];
  text += '.';
  text.append(sig.d.data() + 1, kScientificDigits - 1);
  text += 'E';
  text += sig.exponent < 0 ? '-' : '+';
  std::array<char, 8> exponent{};
  const auto end =
      std::to_chars(exponent.data(), exponent.data() + exponent.size(), std::abs(sig.exponent)).ptr;
  // The exponent is zero-padded to four digits: 1234.5 is written as " 1.23450000000000E+0003".
  text.append(static_cast<size_t>(4 - (end - exponent.data())), '0');
  text.append(exponent.data(), end);
  return text;
}

// ---- the decimal separator decided from the text ----

// Steps of StrToReal before reading: the separator that occurs once and last is the decimal one.
String NormaliseSeparators(StringView str) {
  size_t dots = 0;
  size_t commas = 0;
  size_t lastDot = 0;
  size_t lastComma = 0;
  for (size_t i = 0; i < str.size(); ++i) {
    if (str[i] == u'.') {
      ++dots;
      lastDot = i;
    } else if (str[i] == u',') {
      ++commas;
      lastComma = i;
    }
  }
  char16_t drop = 0;     // removed everywhere
  char16_t toPoint = 0;  // becomes "."
  // With both separators, the last one is decimal only if it occurs once: "1.234,5" drops the dots
  // and turns the comma into a point, "1,234.5" drops the comma, and "1.234.567,8,9" stays as it
  // is and fails to read. Dots alone stay, so "1.234.567" fails too.
  if (dots > 0 && commas > 0) {
    if (lastDot < lastComma && commas == 1) {
      drop = u'.';
      toPoint = u',';
    } else if (lastComma < lastDot && dots == 1) {
      drop = u',';
    }
  } else if (commas > 0) {
    // Every "," becomes ".", so "1,234,567" is no number: only a mixed text tells thousands apart.
    toPoint = u',';
  }
  String text;
  text.reserve(str.size());
  for (const char16_t c : str) {
    if (c == drop) continue;
    text += c == toPoint ? u'.' : c;
  }
  return text;
}

std::optional<double> TryStrToReal(StringView str) {
  if (str.empty()) return std::nullopt;
  return TzoConversion::ReadReal(NormaliseSeparators(str));
}

[[noreturn]] void ThrowCannotConvert(StringView str) {
  // The message is kMsgCannotConvert, the text as given, then kMsgToFloat.
  String message = Widen(kMsgCannotConvert);
  message += str;
  message += Widen(kMsgToFloat);
  throw Exception(message);
}

// ---- truth words and code pages ----

constexpr std::array<std::string_view, 21> kTruthWords = {
    "JA",  "YES",     "OK",  "1",  "X",  "TRUE", "WAHR", "RICHTIG", "KORREKT", "RIGHT", "YAP",
    "OUI", "CORRECT", "JAU", "YO", "JO", "YEP",  "YEPP", "YAPP",    "YUP",     "Y"};

bool EqualsAsciiUpper(StringView text, std::string_view word) {
  // Only the text's a-z are upper-cased, and the word is compared by its unsigned byte values, so
  // every truth word must be stored in upper case.
  if (text.size() != word.size()) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
    if (c != static_cast<unsigned char>(word[i])) return false;
  }
  return true;
}

// Code page 850: the units of the bytes 0x80 to 0xFF (0x00 to 0x7F are ASCII).
constexpr std::array<char16_t, 128> kCp850High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x00A4, 0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C,
    0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, 0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, 0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6,
    0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,
};

using ByteTable = std::array<char, 256>;

// Each byte of one 8-bit code page as the byte of the other ("?" where it has none).
const ByteTable& OemToAnsiTable() {
  // Built once on first use as a function-local static; bytes below 128 map to themselves, each
  // higher byte through its code-page unit and UnitToAnsi.
  static const ByteTable table = [] {
    ByteTable t{};
    for (size_t b = 0; b < 128; ++b) t[b] = static_cast<char>(b);
    for (size_t i = 0; i < kCp850High.size(); ++i) t[128 + i] = UnitToAnsi(kCp850High[i]);
    return t;
  }();
  return table;
}

const ByteTable& AnsiToOemTable() {
  static const ByteTable table = [] {
    ByteTable t{};
    for (size_t b = 0; b < 128; ++b) t[b] = static_cast<char>(b);
    // Each high byte is turned into its unit and looked up in the code-page table; the first match
    // gives 128 plus its index, no match gives '?'.
    for (size_t b = 128; b < 256; ++b) {
      const char16_t unit = AnsiToUnit(static_cast<char>(b));
      const auto found = std::find(kCp850High.begin(), kCp850High.end(), unit);
      t[b] = found == kCp850High.end() ? '?' : static_cast<char>(128 + (found - kCp850High.begin()));
    }
    return t;
  }();
  return table;
}

AnsiString MapBytes(AnsiStringView text, const ByteTable& table) {
  // The output ends at the first zero byte, or at the end when there is none, so a zero byte after
  // two letters leaves a two-byte result.
  const size_t end = std::min(text.find('\0'), text.size());
  AnsiString result(end, '\0');
  for (size_t i = 0; i < end; ++i) result[i] = table[static_cast<unsigned char>(text[i])];
  return result;
}

}  // namespace

// ---- Readers ----

std::optional<int64_t> TzoConversion::ReadInteger(StringView Str) noexcept {
  // Only spaces are skipped, and only before the number; any other character, trailing spaces
  // included, makes the text no integer.
  size_t pos = 0;
  while (pos < Str.size() && Str[pos] == u' ') ++pos;
  bool negative = false;
  if (pos < Str.size() && (Str[pos] == u'+' || Str[pos] == u'-')) negative = Str[pos++] == u'-';
  bool hex = false;
  // The hexadecimal prefix may follow the sign, so "-$FF" reads as -255; "0" alone stays decimal
  // because the "0x" test needs a second character.
  if (pos < Str.size() && (Str[pos] == u'$' || Str[pos] == u'x' || Str[pos] == u'X')) {
    hex = true;
    ++pos;
  } else if (pos + 1 < Str.size() && Str[pos] == u'0' && (Str[pos + 1] == u'x' || Str[pos + 1] == u'X')) {
    hex = true;
    pos += 2;
  }
  if (pos == Str.size()) return std::nullopt;  // no digit
  uint64_t magnitude = 0;
  if (hex) {
    for (; pos < Str.size(); ++pos) {
      const int digit = HexValue(Str[pos]);
      // The test before the shift allows at most 16 significant hexadecimal digits, so
      // "$FFFFFFFFFFFFFFFF" fills all 64 bits and reads as -1 through the final cast.
      if (digit < 0 || (magnitude >> 60) != 0) return std::nullopt;  // not a digit, or beyond 64 bits
      magnitude = magnitude << 4 | static_cast<uint64_t>(digit);
    }
  } else {
    // The limit is 2^63 - 1, or 2^63 for a negative text, so "-9223372036854775808" reads and
    // "9223372036854775808" fails.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    for (; pos < Str.size(); ++pos) {
      if (!IsDigit(Str[pos])) return std::nullopt;
      const uint64_t digit = Str[pos] - u'0';
      // Checking against (limit - digit) / 10 before multiplying keeps magnitude * 10 + digit
      // within the limit, with no unsigned overflow.
      if (magnitude > (limit - digit) / 10) return std::nullopt;
      magnitude = magnitude * 10 + digit;
    }
  }
  // Two's complement throughout: the hexadecimal bits as they stand, the sign applied after.
  return static_cast<int64_t>(negative ? 0 - magnitude : magnitude);
}

std::optional<double> TzoConversion::ReadReal(StringView Str) {
  size_t pos = 0;
  while (pos < Str.size() && Str[pos] == u' ') ++pos;
  // start lies after the spaces but before the sign, so the converter receives the sign with the
  // number.
  const size_t start = pos;
  bool negative = false;
  if (pos < Str.size() && (Str[pos] == u'+' || Str[pos] == u'-')) negative = Str[pos++] == u'-';
  const size_t mantissa = pos;
  while (pos < Str.size() && IsDigit(Str[pos])) ++pos;
  size_t digits = pos - mantissa;
  if (pos < Str.size() && Str[pos] == u'.') {
    const size_t fraction = ++pos;
    while (pos < Str.size() && IsDigit(Str[pos])) ++pos;
    digits += pos - fraction;
  }
  // An exponent needs a digit after its optional sign: "1E" and "1E+" fail, "1E5" reads.
  if (pos < Str.size() && (Str[pos] == u'E' || Str[pos] == u'e')) {
    ++pos;
    if (pos < Str.size() && (Str[pos] == u'+' || Str[pos] == u'-')) ++pos;
    const size_t exponent = pos;
    while (pos < Str.size() && IsDigit(Str[pos])) ++pos;
    if (pos == exponent) return std::nullopt;  // a dangling exponent letter
  }
  if (pos != Str.size() || pos == mantissa) return std::nullopt;  // trailing text; empty or a lone sign
  if (digits == 0) return negative ? -0.0 : 0.0;                  // "." or "E5"
  // The shape is already checked here; only the conversion, with "." as the separator, is left to
  // TzoStrToFloatConverter.
  return TzoStrToFloatConverter::ReadFloat(Str.substr(start), u".");
}

int64_t TzoConversion::StrToInt(StringView Str, int32_t ErrorVal) {
  // Any '.' sends the text through the real reader: "12.0" and "1.5E3" give 12 and 1500, while
  // "12.5" gives ErrorVal. A ',' alone does not, so "1,5" fails as an integer.
  if (Str.find(u'.') != StringView::npos) {
    // A text that is no number is a failure, not 0.
    const std::optional<double> value = TryStrToReal(Str);
    // 2^63 is exact as a double; it is excluded because it overflows int64, while -2^63 is kept.
    constexpr double kInt64Bound = 9223372036854775808.0;  // 2^63
    if (!value || std::trunc(*value) != *value || *value < -kInt64Bound || *value >= kInt64Bound)
      return ErrorVal;
    return static_cast<int64_t>(*value);
  }
  // Empty text is 0, not ErrorVal.
  if (Str.empty()) return 0;
  return ReadInteger(Str).value_or(ErrorVal);
}

double TzoConversion::StrToReal(StringView Str, bool RaiseException, double Default) {
  // Empty text returns Default even when RaiseException is set.
  if (Str.empty()) return Default;
  const String normalised = NormaliseSeparators(Str);
  if (const std::optional<double> value = ReadReal(normalised)) return *value;
  if (!RaiseException) return Default;
  // The message quotes the normalised text, not the one given, and carries kClassConvertError.
  String message = Widen(kMsgFloatStringConversion);
  message += u'"';
  message += normalised;
  message += u'"';
  throw Exception(message, std::string(kClassConvertError));
}

double TzoConversion::StrToFloat(StringView Str, bool RaiseException, double Default) {
  // Without an exponent letter the converter does all the work; with one, ReadReal is used, which
  // knows only '.' and does no separator normalising.
  if (Str.find_first_of(u"Ee") == StringView::npos) {
    return TzoStrToFloatConverter::StrToFloat(Str, Default, RaiseException, false);
  }
  if (const std::optional<double> value = ReadReal(Str)) return *value;
  if (RaiseException) ThrowCannotConvert(Str);
  return Default;
}

double TzoConversion::LocaleStrToFloat(StringView Str, bool RaiseException, double Default,
                                       bool TryAlternativeConversion) {
  const std::shared_ptr<const TFormatSettings> settings = FormatSettings();
  const String& thousands = settings->ThousandSeparator;
  String text;
  text.reserve(Str.size());
  for (size_t i = 0; i < Str.size();) {
    // The empty test is needed: an empty separator would always match and advance by zero, looping
    // forever. With "." as thousands and "," as decimal separator, "1.234,5" becomes "1234,5".
    if (!thousands.empty() && Str.substr(i).starts_with(thousands)) {
      i += thousands.size();
    } else {
      text += Str[i++];
    }
  }
  if (const auto value = TzoStrToFloatConverter::ReadFloat(text, settings->DecimalSeparator)) return *value;
  // The fallback reads the original text, not the stripped one, and decides on raising by itself.
  if (TryAlternativeConversion) return StrToFloat(Str, RaiseException, Default);
  if (RaiseException) ThrowCannotConvert(Str);
  return Default;
}

int64_t TzoConversion::HexToInt(StringView Str, int32_t ErrorVal) {
  if (Str.empty()) return 0;
  // The '$' sends the text down ReadInteger's hexadecimal path, so "FF" gives 255; a sign in Str
  // stands after the '$' and makes the text fail.
  String text(u"$");
  text += Str;
  return StrToInt(text, ErrorVal);
}

// ---- Writers ----

AnsiString TzoConversion::IntToStr(int64_t Int) {
  std::array<char, 24> buffer{};
  const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), Int).ptr;
  return AnsiString(buffer.data(), end);
}

AnsiString TzoConversion::FloatToStr(double Value, int32_t Decimals, int32_t MinDecimals) {
  if (auto text = NonFinite(Value)) return *text;
  const int32_t decimals = std::clamp(Decimals, 0, kMaxFloatDecimals);
  const size_t minDecimals = static_cast<size_t>(std::max(MinDecimals, 0));
  // For 2.5 with 7 decimals and at least 2, WriteFixed gives "2.5000000", stripped to "2.50"; for
  // 3.0 with 0 decimals and at least 2, a point and "00" are added, giving "3.00".
  AnsiString text = WriteFixed(Value, decimals);
  const size_t point = text.find('.');
  size_t written = point == AnsiString::npos ? 0 : text.size() - point - 1;
  if (written < minDecimals) {
    if (written == 0) text += '.';
    text.append(minDecimals - written, '0');
    written = minDecimals;
  }
  // Trailing zeros go only down to minDecimals; if none remain the point goes too, so 3.0 with 7
  // decimals and no minimum gives "3".
  while (written > minDecimals && text.back() == '0') {
    text.pop_back();
    --written;
  }
  if (written == 0 && text.back() == '.') text.pop_back();
  return text;
}

AnsiString TzoConversion::FloatToStr(const Variant& Value) {
  const Variant* target = &Value;
  try {
    target = &Value.Deref();
  } catch (const Exception&) {
    return FloatToStr(0.0, kMaxFloatDecimals, 2);  // a reference cycle holds no number
  }
  const Variant& v = *target;
  // Integer kinds are written without decimals; floating, unsigned 64-bit and date values with up
  // to 7 decimals and at least 2, so 1.0 becomes "1.00"; currency with up to 4.
  switch (v.VarType()) {
    case kVarSmallInt:
    case kVarInt:
    case kVarShortInt:
    case kVarByte:
    case kVarWord:
    case kVarLongWord:
    case kVarInt64:
      return IntToStr(v.AsInt64());
    case kVarSingle:
    case kVarDouble:
      return FloatToStr(v.AsDouble(), kMaxFloatDecimals, 2);
    case kVarCurrency:
      return FloatToStr(v.AsDouble(), 4, 2);
    case kVarUInt64:
      return FloatToStr(static_cast<double>(v.AsUInt64()), kMaxFloatDecimals, 2);
    case kVarDate:
      return FloatToStr(v.AsDate(), kMaxFloatDecimals, 2);
    case kVarBoolean:
      // True counts as -1, so it is written "-1.00".
      return FloatToStr(v.AsBool() ? -1.0 : 0.0, kMaxFloatDecimals, 2);
    case kVarUCS2Str:
    case kVarUStrArg:
    case kVarUCS4Str:
      // Text is read by StrToReal without raising, so text that is no number gives "0.00".
      return FloatToStr(StrToReal(v.AsString(), false, 0), kMaxFloatDecimals, 2);
    case kVarString:
    case kVarStrArg:
      return FloatToStr(StrToReal(AnsiToString(v.AsAnsiString()), false, 0), kMaxFloatDecimals, 2);
    default:
      return FloatToStr(0.0, kMaxFloatDecimals, 2);
  }
}

AnsiString TzoConversion::RealToStr(double RVal, int32_t Decimals) {
  // Only a Decimals of exactly -1 selects the scientific form; any other negative count is used by
  // its size.
  if (Decimals == -1) return WriteScientific(RVal);
  const int32_t decimals = std::min(Decimals < 0 ? -Decimals : Decimals, kMaxRealDecimals);
  // RoundTo receives Decimals as given, sign included, while WriteFixed writes its absolute value,
  // at most 37, as decimals; -3 thus gives three decimals.
  return WriteFixed(TzoMath::RoundTo(RVal, Decimals), decimals);
}

// ---- Truth values ----

String TzoConversion::BoolToStr(bool BoolVal) { return BoolVal ? u"True" : u"False"; }

String TzoConversion::BoolToStrExt(bool BoolVal, StringView TrueStr, StringView FalseStr) {
  return String(BoolVal ? TrueStr : FalseStr);
}

bool TzoConversion::StrToBool(StringView BoolStr) {
  // The text is trimmed, then compared with each truth word ignoring ASCII case: " yes" and "Oui"
  // are true, anything else, empty text included, is false.
  const StringView word = strings_detail::TrimView(BoolStr);
  return std::any_of(kTruthWords.begin(), kTruthWords.end(),
                     [word](std::string_view truth) { return EqualsAsciiUpper(word, truth); });
}

bool TzoConversion::StrToBoolExt(StringView BoolStr, StringView TrueStr, StringView FalseStr) {
  // Equal true and false words tell nothing, so the word list decides; otherwise only a match with
  // TrueStr gives true and FalseStr is never compared.
  if (TzoStrings::StrCompW(TrueStr, FalseStr, true, true) == 0) return StrToBool(BoolStr);
  return TzoStrings::StrCompW(BoolStr, TrueStr, true, true) == 0;
}

AnsiString TzoConversion::BoolToSingleByteStr(bool BoolVal) { return BoolVal ? "1" : "0"; }

AnsiString TzoConversion::BoolToSingleByteStrX(bool BoolVal) { return BoolVal ? "X" : ""; }

bool TzoConversion::SingleByteStrToBool(StringView BoolVal) noexcept {
  // Exact matches only, with no trimming: " 1" is false.
  return BoolVal == u"1" || BoolVal == u"X" || BoolVal == u"x";
}

int32_t TzoConversion::BoolToInt(bool BoolVal) noexcept { return BoolVal ? 1 : 0; }

bool TzoConversion::IntToBool(int32_t BoolInt) noexcept { return BoolInt != 0; }

String TzoConversion::IntBoolToStr(int32_t BoolInt) { return BoolToStr(IntToBool(BoolInt)); }

// ---- Code pages ----

AnsiString TzoConversion::AsciiToAnsi(AnsiStringView AText) { return MapBytes(AText, OemToAnsiTable()); }

// Both directions stop at the first zero byte and keep bytes below 128 as they are; a byte with no
// counterpart becomes '?'.
AnsiString TzoConversion::AnsiToAscii(AnsiStringView AText) { return MapBytes(AText, AnsiToOemTable()); }

}  // namespace zo
