// zoScriptFormat.cpp: FloatToStr, FormatFloat and Format of the script runtime library (platform/script).
// Digits come from the exact binary value (40 significant digits) rounded half away from zero at the
// requested place, as the runtime library rounds.
#include "platform/script/zoScriptFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <tuple>
#include <vector>

#include "foundation/text/zoFormatSettings.h"
#include "platform/script/zoScriptErrors.h"

namespace zo::platform::script {

namespace {

// Upper bound on significant digits after rounding. Both ToDecimal and ToFixedDecimal cap at it,
// and FloatToFixed and FormatFloat switch to FloatToStrGeneral when the integer part alone would
// need more digits than this.
constexpr int32_t kMaxDigits = 18;

// 41 significant digits of the exact value and the exponent of the first one.
Decimal ExactDecimal(double value) {
  Decimal d;
  // The sign comes from signbit, so -0.0 is marked negative; the digits are always those of the
  // magnitude.
  d.negative = std::signbit(value);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.40e", std::fabs(value));
  const std::string text(buffer);
  const size_t e = text.find('e');
  // "%.40e" writes one digit, the point, forty digits, 'e' and the exponent; the point at index 1
  // is skipped. For 123.0 the text is "1.2300…e+02", so the digits start "123" and the exponent
  // becomes 3, meaning 0.123 × 10^3.
  d.digits = text.substr(0, 1) + text.substr(2, e - 2);
  d.exponent = std::atoi(text.c_str() + e + 1) + 1;
  // Zero keeps no digits, and every caller reads empty digits as the value zero.
  if (d.digits.find_first_not_of('0') == std::string::npos) d.digits.clear();
  return d;
}

// Keeps `keep` digits, rounding half away from zero; drops trailing zeros.
void RoundDigits(Decimal& d, int32_t keep) {
  if (d.digits.empty()) return;
  // A negative keep means the rounding place lies left of the first digit, so the value becomes
  // zero.
  if (keep < 0) {
    d.digits.clear();
  } else if (static_cast<size_t>(keep) < d.digits.size()) {
    // Only the first dropped digit decides. "1995" kept to 3 sees '5' and rounds "199" up; the
    // carry makes it "200", and trailing zeros leave "2".
    const bool up = d.digits[static_cast<size_t>(keep)] >= '5';
    d.digits.resize(static_cast<size_t>(keep));
    if (up) {
      size_t i = d.digits.size();
      while (i > 0 && d.digits[i - 1] == '9') d.digits[--i] = '0';
      // Every kept digit was 9, or none was kept. "96" kept to 1 becomes "1" with the exponent one
      // higher, so 0.96 becomes 1.0.
      if (i == 0) {
        d.digits.insert(d.digits.begin(), '1');
        ++d.exponent;
      } else {
        ++d.digits[i - 1];
      }
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Uses the fallback character when the format setting is empty.
String Separator(const String& s, char16_t fallback) { return s.empty() ? String(1, fallback) : s; }

String SpecialText(double value) {
  // NaN and infinities skip digit generation; every formatter here returns this text for them.
  if (std::isnan(value)) return u"Nan";
  return value > 0 ? u"+Inf" : u"-Inf";
}

// The integer digits (at least "0" unless `allowEmpty`) and `decimals` fraction digits of d.
std::pair<std::string, std::string> Split(const Decimal& d, int32_t decimals) {
  std::string integer;
  std::string fraction;
  // The integer part has exactly `exponent` digits, padded with '0' past the stored digits. It is
  // empty when exponent is zero or less.
  for (int32_t i = 0; i < d.exponent; ++i) integer.push_back(static_cast<size_t>(i) < d.digits.size() ? d.digits[static_cast<size_t>(i)] : '0');
  for (int32_t i = 0; i < decimals; ++i) {
    // Fraction place i reads digit index exponent+i, and indexes below zero are leading zeros.
    // Digits "123" with exponent -1 and 4 decimals give "0123".
    const int32_t at = d.exponent + i;
    fraction.push_back(at >= 0 && static_cast<size_t>(at) < d.digits.size() ? d.digits[static_cast<size_t>(at)] : '0');
  }
  return {integer, fraction};
}

String Grouped(const std::string& digits, const String& separator) {
  String out;
  for (size_t i = 0; i < digits.size(); ++i) {
    out.push_back(static_cast<char16_t>(digits[i]));
    const size_t left = digits.size() - 1 - i;
    // A separator follows a digit when the digits still to come are a nonzero multiple of three,
    // so "1234567" becomes "1,234,567".
    if (left > 0 && left % 3 == 0) out += separator;
  }
  return out;
}

String Widened(const std::string& s) { return Widen(s); }

}  // namespace

Decimal ToDecimal(double value, int32_t precision) {
  Decimal d = ExactDecimal(value);
  // precision counts significant digits and is clamped to 1..18.
  RoundDigits(d, std::clamp(precision, 1, kMaxDigits));
  return d;
}

Decimal ToFixedDecimal(double value, int32_t decimals) {
  Decimal d = ExactDecimal(value);
  // Keeping exponent + decimals digits rounds at the requested decimal place. 0.6 with 0 decimals
  // keeps no digit, rounds up on '6' and yields "1" with exponent 1. 0.0004 with 2 decimals gives
  // a negative count and becomes zero.
  RoundDigits(d, std::min(d.exponent + decimals, kMaxDigits));
  return d;
}

String FloatToStrGeneral(double value, int32_t precision) {
  if (!std::isfinite(value)) return SpecialText(value);
  const Decimal d = ToDecimal(value, precision);
  if (d.digits.empty()) return u"0";
  const auto settings = FormatSettings();
  const String point = Separator(settings->DecimalSeparator, u'.');
  String out = d.negative ? u"-" : u"";
  const int32_t n = d.exponent;
  const auto digits = static_cast<int32_t>(d.digits.size());
  // Plain notation is used when the decimal exponent lies between -4 and precision, otherwise
  // scientific. 0.00123 (exponent -2) prints "0.00123", and 1.5e20 at precision 15 (exponent 21)
  // goes scientific.
  if (n >= -4 && n <= precision) {
    if (n <= 0) return out + u"0" + point + String(static_cast<size_t>(-n), u'0') + Widened(d.digits);
    // The fraction length is the stored digits past the integer part, so zeros already dropped by
    // rounding never show.
    const auto [integer, fraction] = Split(d, std::max(0, digits - n));
    out += Widened(integer);
    if (!fraction.empty()) out += point + Widened(fraction);
    return out;
  }
  out.push_back(static_cast<char16_t>(d.digits[0]));
  if (digits > 1) out += point + Widened(d.digits.substr(1));
  // n is one above the exponent of the leading digit, hence n - 1: 1.5e20 prints "1.5E" followed
  // by the text of 20.
  return out + u"E" + DecimalText(n - 1);
}

String FloatToFixed(double value, int32_t decimals, bool thousands) {
  if (!std::isfinite(value)) return SpecialText(value);
  const Decimal d = ToFixedDecimal(value, decimals);
  if (d.exponent > kMaxDigits) return FloatToStrGeneral(value, 15);
  const auto settings = FormatSettings();
  auto [integer, fraction] = Split(d, decimals);
  // Values below one have an empty integer part from Split, shown here as "0".
  if (integer.empty()) integer = "0";
  String out = d.negative ? u"-" : u"";
  out += thousands ? Grouped(integer, Separator(settings->ThousandSeparator, u',')) : Widened(integer);
  // Split pads the fraction, so exactly `decimals` digits follow the separator.
  if (decimals > 0) out += Separator(settings->DecimalSeparator, u'.') + Widened(fraction);
  return out;
}

String FloatToExponent(double value, int32_t precision, int32_t expDigits) {
  if (!std::isfinite(value)) return SpecialText(value);
  precision = std::clamp(precision, 1, kMaxDigits);
  const Decimal d = ToDecimal(value, precision);
  std::string digits = d.digits;
  // The mantissa always shows `precision` digits, restoring zeros that rounding dropped. 1234.5 at
  // precision 3 with 3 exponent digits gives "1.23E+003".
  digits.resize(static_cast<size_t>(precision), '0');
  // Zero prints with exponent 0 and no minus sign.
  const int32_t exponent = d.digits.empty() ? 0 : d.exponent - 1;
  String out = d.negative && !d.digits.empty() ? u"-" : u"";
  out.push_back(static_cast<char16_t>(digits[0]));
  if (precision > 1) out += Separator(FormatSettings()->DecimalSeparator, u'.') + Widened(digits.substr(1));
  std::string expText = std::to_string(std::abs(exponent));
  if (expText.size() < static_cast<size_t>(expDigits)) expText.insert(0, static_cast<size_t>(expDigits) - expText.size(), '0');
  return out + (exponent < 0 ? u"E-" : u"E+") + Widened(expText);
}

String FloatToCurrency(double value, int32_t decimals) {
  return FloatToFixed(value, decimals, true) + kCurrencyString;
}

String CurrencyToStr(int64_t scaled) {
  const bool negative = scaled < 0;
  // Negating in unsigned arithmetic keeps the most negative int64 representable.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
  String out = negative ? u"-" : u"";
  out += Widened(std::to_string(magnitude / 10000));
  // The value is scaled by 10000. 12500 gives integer "1" and fraction "2500", trimmed to "25", so
  // the result is "1.25"; 10000 gives "1" with no separator.
  std::string fraction = std::to_string(magnitude % 10000);
  fraction.insert(0, 4 - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) out += Separator(FormatSettings()->DecimalSeparator, u'.') + Widened(fraction);
  return out;
}

// ---- FormatFloat ----

namespace {

std::vector<StringView> Sections(StringView pattern) {
  std::vector<StringView> sections;
  size_t start = 0;
  char16_t quote = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == u'"' || c == u'\'') {
      quote = c;
    } else if (c == u';') {
      // Semicolons inside single or double quotes do not split. The result always holds at least
      // one section, which may be empty.
      sections.push_back(pattern.substr(start, i - start));
      start = i + 1;
    }
  }
  sections.push_back(pattern.substr(start));
  return sections;
}

bool IsExponentAt(StringView s, size_t i) {
  // An exponent needs its sign, as "E+" or "E-"; a bare E is literal text.
  return (s[i] == u'E' || s[i] == u'e') && i + 1 < s.size() && (s[i + 1] == u'+' || s[i + 1] == u'-');
}

struct Layout {
  int32_t intPlaceholders = 0;
  // Integer placeholders from the first '0' onward; the integer is zero-padded to this many
  // digits.
  int32_t intZeros = 0;
  // Position of the last '0' after the point; fraction digits up to here are never trimmed.
  int32_t minDecimals = 0;
  int32_t maxDecimals = 0;
  int32_t expDigits = 0;
  bool thousands = false;
  bool scientific = false;
  bool any = false;
};

// For "#,##0.0#" the result is 4 integer placeholders, intZeros 1, minDecimals 1, maxDecimals 2,
// with grouping set.
Layout Analyse(StringView s) {
  Layout l;
  bool afterPoint = false;
  bool seenZero = false;
  for (size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c == u'"' || c == u'\'') {
      const size_t end = s.find(c, i + 1);
      // Quoted text is skipped up to its closing quote, or to the end if it is unclosed.
      i = end == StringView::npos ? s.size() : end;
    } else if (IsExponentAt(s, i)) {
      l.scientific = true;
      for (i += 2; i < s.size() && s[i] == u'0'; ++i) ++l.expDigits;
      // Scanning stops at the exponent, so placeholders after its zeros are not counted.
      break;
    } else if (c == u'0' || c == u'#') {
      l.any = true;
      if (afterPoint) {
        ++l.maxDecimals;
        if (c == u'0') l.minDecimals = l.maxDecimals;
      } else {
        ++l.intPlaceholders;
        seenZero = seenZero || c == u'0';
        if (seenZero) ++l.intZeros;
      }
    } else if (c == u'.') {
      afterPoint = true;
    } else if (c == u',') {
      // A comma anywhere outside quotes turns on grouping for the whole integer part.
      l.thousands = true;
    }
  }
  return l;
}

// Writes the section with the digits in place of its placeholders.
class Emitter {
 public:
  // Holds layout by reference, so it must outlive Run.
  Emitter(StringView section, const Layout& layout, std::string integer, std::string fraction, int32_t exponent)
      : s_(section), l_(layout), int_(std::move(integer)), frac_(std::move(fraction)), exp_(exponent) {
    const auto settings = FormatSettings();
    point_ = Separator(settings->DecimalSeparator, u'.');
    thousand_ = Separator(settings->ThousandSeparator, u',');
  }

  String Run() {
    bool afterPoint = false;
    for (size_t i = 0; i < s_.size(); ++i) {
      const char16_t c = s_[i];
      if (c == u'"' || c == u'\'') {
        const size_t end = s_.find(c, i + 1);
        const size_t stop = end == StringView::npos ? s_.size() : end;
        out_ += s_.substr(i + 1, stop - i - 1);
        i = stop;
      } else if (IsExponentAt(s_, i)) {
        Integers();
        Exponent(c, s_[i + 1]);
        for (i += 2; i < s_.size() && s_[i] == u'0'; ++i) {
        }
        // Steps back so the loop increment lands on the first character after the exponent zeros.
        --i;
      } else if (c == u'0' || c == u'#') {
        if (afterPoint) {
          // Past the trimmed fraction a placeholder writes nothing, so '#' and trimmed '0' both
          // vanish.
          if (fracAt_ < frac_.size()) out_.push_back(static_cast<char16_t>(frac_[fracAt_]));
          ++fracAt_;
        } else {
          Placeholder();
        }
      } else if (c == u'.' && !afterPoint) {
        afterPoint = true;
        Integers();
        // The separator appears only when some fraction digit is left after trimming.
        if (!frac_.empty()) out_ += point_;
      } else if (c != u',') {
        out_.push_back(c);
      }
    }
    Integers();
    return out_;
  }

 private:
  void Digit(size_t j) {
    out_.push_back(static_cast<char16_t>(int_[j]));
    // Grouping follows the same rule as Grouped, counting the digits still to come.
    const size_t left = int_.size() - 1 - j;
    if (l_.thousands && left > 0 && left % 3 == 0) out_ += thousand_;
  }

  // The k-th integer placeholder: the first also writes the digits no placeholder has room for.
  void Placeholder() {
    // excess is the integer digits beyond the placeholder count, negative when placeholders
    // outnumber digits. "12345" under "###" makes the first placeholder write "1", "2", "3" and
    // the next two "4" and "5". "5" under "##0" (excess -2) writes only at the third.
    const auto excess = static_cast<int64_t>(int_.size()) - l_.intPlaceholders;
    if (placeholder_ == 0) {
      for (int64_t j = 0; j < excess; ++j) Digit(static_cast<size_t>(j));
    }
    const int64_t j = placeholder_ + excess;
    if (j >= 0) Digit(static_cast<size_t>(j));
    ++placeholder_;
    integersDone_ = true;
  }

  // Digits before the point when the section has no integer placeholder; none for a section without
  // any placeholder, which is text only.
  void Integers() {
    // Runs once, when the point or exponent is reached before any integer placeholder.
    if (integersDone_ || !l_.any) return;
    integersDone_ = true;
    for (size_t j = 0; j < int_.size(); ++j) Digit(j);
  }

  void Exponent(char16_t e, char16_t sign) {
    out_.push_back(e);
    // A negative exponent always gets a minus; a plus is written only when the pattern reads "E+".
    if (exp_ < 0) {
      out_.push_back(u'-');
    } else if (sign == u'+') {
      out_.push_back(u'+');
    }
    std::string digits = std::to_string(exp_ < 0 ? -static_cast<int64_t>(exp_) : exp_);
    // Zero-padded to the count of zeros after the pattern's sign.
    if (digits.size() < static_cast<size_t>(l_.expDigits)) digits.insert(0, static_cast<size_t>(l_.expDigits) - digits.size(), '0');
    out_ += Widened(digits);
  }

  StringView s_;
  const Layout& l_;
  std::string int_;
  std::string frac_;
  int32_t exp_;
  String point_;
  String thousand_;
  String out_;
  int64_t placeholder_ = 0;
  // Index of the next fraction digit; it may run past frac_ when the pattern has more
  // placeholders.
  size_t fracAt_ = 0;
  bool integersDone_ = false;
};

void TrimFraction(std::string& fraction, int32_t minDecimals) {
  while (fraction.size() > static_cast<size_t>(minDecimals) && fraction.back() == '0') fraction.pop_back();
}

}  // namespace

String FormatFloat(StringView pattern, double value) {
  if (!std::isfinite(value)) return SpecialText(value);
  const std::vector<StringView> sections = Sections(pattern);
  StringView section = sections[0];
  bool sign = value < 0;
  // A negative value uses the second section when it is non-empty, and that section gets no
  // automatic minus.
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    sign = false;
  } else if (value == 0 && sections.size() > 2 && !sections[2].empty()) {
    section = sections[2];
  }
  // An empty chosen section, such as the whole pattern being empty, falls back to general format
  // with 15 digits.
  if (section.empty()) return FloatToStrGeneral(value, 15);
  const Layout layout = Analyse(section);
  const double magnitude = std::fabs(value);
  std::string integer;
  std::string fraction;
  int32_t exponent = 0;
  if (layout.scientific) {
    // The integer placeholders fix the mantissa, with at least one digit before the point. 1234.5
    // under "0.00E+00" rounds to "123" with exponent 4, giving exponent 3, integer "1", fraction
    // "23", and the output "1.23E+03".
    const int32_t intDigits = std::max(1, layout.intPlaceholders);
    const Decimal d = ToDecimal(magnitude, intDigits + layout.maxDecimals);
    exponent = d.digits.empty() ? 0 : d.exponent - intDigits;
    std::string digits = d.digits;
    // Pads with zeros where rounding dropped trailing zeros or the count exceeded 18.
    digits.resize(static_cast<size_t>(intDigits + layout.maxDecimals), '0');
    integer = digits.substr(0, static_cast<size_t>(intDigits));
    fraction = digits.substr(static_cast<size_t>(intDigits));
  } else {
    const Decimal d = ToFixedDecimal(magnitude, layout.maxDecimals);
    if (d.exponent > kMaxDigits) return FloatToStrGeneral(value, 15);
    std::tie(integer, fraction) = Split(d, layout.maxDecimals);
    // Only '0' placeholders show leading zeros: FormatFloat('#.##', 0) is empty.
    integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size()));
    // Pads to intZeros, so 5 under "000" becomes "005".
    if (integer.size() < static_cast<size_t>(layout.intZeros)) integer.insert(0, static_cast<size_t>(layout.intZeros) - integer.size(), '0');
  }
  TrimFraction(fraction, layout.minDecimals);
  const String text = Emitter(section, layout, integer, fraction, exponent).Run();
  return sign ? u"-" + text : text;
}

// ---- Format ----

namespace {

[[noreturn]] void InvalidFormat(StringView format) {
  // Raises a conversion error through RaiseRuntime; neither helper returns.
  RaiseRuntime(kClassConvertError, "Format '" + StringToUtf8(format) + "' invalid or incompatible with argument");
}

[[noreturn]] void MissingArgument(StringView format) {
  RaiseRuntime(kClassConvertError, "No argument for format '" + StringToUtf8(format) + "'");
}

std::optional<double> FloatArgument(const Value& v) {
  switch (v.Kind()) {
    case VK::kFloat:
    case VK::kDate:
      return v.D();
    case VK::kCurrency:
      // Currency values are stored scaled by 10000.
      return static_cast<double>(v.I()) / 10000.0;
    default:
      return std::nullopt;
  }
}

String PaddedInteger(int64_t v, int32_t precision) {
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  String digits = Widened(std::to_string(magnitude));
  // Precision pads only the digits, and the sign stays outside: -5 with precision 3 gives "-005".
  if (precision > 0 && digits.size() < static_cast<size_t>(precision)) digits.insert(0, static_cast<size_t>(precision) - digits.size(), u'0');
  return v < 0 ? u"-" + digits : digits;
}

class Formatter {
 public:
  Formatter(StringView format, std::span<const Value> args) : f_(format), args_(args) {}

  String Run() {
    String out;
    for (size_t i = 0; i < f_.size();) {
      const size_t percent = f_.find(u'%', i);
      if (percent == StringView::npos) {
        out += f_.substr(i);
        break;
      }
      out += f_.substr(i, percent - i);
      i = percent + 1;
      // "%%" writes one percent sign and consumes no argument.
      if (i < f_.size() && f_[i] == u'%') {
        out.push_back(u'%');
        ++i;
        continue;
      }
      out += Directive(i);
    }
    return out;
  }

 private:
  // A number of the specifier, or * for the next argument; -1 when absent.
  int32_t Number(size_t& i) {
    // '*' takes the value from the next argument, which must be an integer.
    if (i < f_.size() && f_[i] == u'*') {
      ++i;
      const Value& v = Next();
      if (v.Kind() != VK::kInt) InvalidFormat(f_);
      return static_cast<int32_t>(v.I());
    }
    int64_t n = -1;
    while (i < f_.size() && f_[i] >= u'0' && f_[i] <= u'9') {
      n = (n < 0 ? 0 : n) * 10 + (f_[i++] - u'0');
      // Numbers above 1000000 are rejected as an invalid format.
      if (n > 1000000) InvalidFormat(f_);
    }
    return static_cast<int32_t>(n);
  }

  const Value& Next() {
    if (next_ >= args_.size()) MissingArgument(f_);
    // Arguments are consumed in order; an explicit index in a directive resets the position.
    return args_[next_++].Deref();
  }

  String Directive(size_t& i) {
    int32_t first = Number(i);
    // "%n:" sets the argument index, with an absent or negative index meaning 0; later directives
    // continue from there.
    if (i < f_.size() && f_[i] == u':') {
      ++i;
      next_ = static_cast<size_t>(std::max(first, 0));
      first = -1;
    }
    bool left = false;
    // The '-' for left alignment is read only when the first number was absent or was an index.
    if (first < 0 && i < f_.size() && f_[i] == u'-') {
      left = true;
      ++i;
    }
    const int32_t width = first >= 0 ? first : Number(i);
    int32_t precision = -1;
    if (i < f_.size() && f_[i] == u'.') {
      ++i;
      // A point without digits gives precision 0.
      precision = std::max(Number(i), 0);
    }
    if (i >= f_.size()) InvalidFormat(f_);
    // OR-ing 0x20 lowercases an ASCII letter, so "%D" acts as "%d".
    const char16_t type = static_cast<char16_t>(f_[i++] | 0x20);
    String text = Convert(type, precision, Next());
    // Width pads with spaces and never truncates: "%-5d" with 42 gives "42   ".
    if (width > 0 && text.size() < static_cast<size_t>(width)) {
      const String pad(static_cast<size_t>(width) - text.size(), u' ');
      text = left ? text + pad : pad + text;
    }
    return text;
  }

  String Convert(char16_t type, int32_t precision, const Value& v) {
    switch (type) {
      case u'd':
        if (v.Kind() != VK::kInt) InvalidFormat(f_);
        return PaddedInteger(v.I(), precision);
      case u'u':
        if (v.Kind() != VK::kInt) InvalidFormat(f_);
        // Unless the value's code is kVarInt64, it is read as a 32-bit unsigned number, so -1
        // prints as 4294967295.
        return PaddedInteger(v.Code() == kVarInt64 ? v.I() : static_cast<int64_t>(static_cast<uint32_t>(v.I())), precision);
      case u'x':
        if (v.Kind() != VK::kInt) InvalidFormat(f_);
        return HexText(v.Code() == kVarInt64 ? static_cast<uint64_t>(v.I()) : static_cast<uint32_t>(v.I()), precision);
      case u's':
        if (v.Kind() != VK::kStr) InvalidFormat(f_);
        return precision >= 0 ? v.Text().substr(0, static_cast<size_t>(precision)) : v.Text();
      case u'p':
        if (v.Kind() != VK::kObject && v.Kind() != VK::kInt) InvalidFormat(f_);
        // Pointers always print as 16 hex digits.
        return HexText(v.Kind() == VK::kInt ? static_cast<uint64_t>(v.I()) : reinterpret_cast<uintptr_t>(v.Obj()), 16);
      default:
        break;
    }
    // The remaining types need a float, date or currency argument.
    const std::optional<double> x = FloatArgument(v);
    if (!x) InvalidFormat(f_);
    switch (type) {
      case u'f':
        return FloatToFixed(*x, precision < 0 ? 2 : precision, false);
      case u'n':
        return FloatToFixed(*x, precision < 0 ? 2 : precision, true);
      case u'm':
        return FloatToCurrency(*x, precision < 0 ? kCurrencyDecimals : precision);
      case u'e':
        // For 'e', precision counts significant digits, at least 2, followed by three exponent
        // digits.
        return FloatToExponent(*x, precision < 0 ? 15 : std::max(precision, 2), 3);
      case u'g':
        return FloatToStrGeneral(*x, precision < 0 ? 15 : std::max(precision, 1));
      default:
        InvalidFormat(f_);
    }
  }

  StringView f_;
  std::span<const Value> args_;
  size_t next_ = 0;
};

}  // namespace

String FormatText(StringView format, std::span<const Value> args) { return Formatter(format, args).Run(); }

String HexText(uint64_t value, int32_t minDigits) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  char16_t digits[16];
  size_t n = 0;
  do {
    // Digits fill the buffer from the end. The do-while writes "0" for zero, and 16 slots hold any
    // 64-bit value.
    digits[15 - n++] = static_cast<char16_t>(kDigits[value & 15]);
    value >>= 4;
  } while (value != 0);
  String out;
  // Zeros pad up to minDigits; a smaller minDigits never truncates.
  if (minDigits > 0 && n < static_cast<size_t>(minDigits)) out.assign(static_cast<size_t>(minDigits) - n, u'0');
  out.append(digits + 16 - n, n);
  return out;
}

}  // namespace zo::platform::script
