// zoStrToFloatConverter.cpp: the separator check and the locale-free number readers.
#include "foundation/text/zoStrToFloatConverter.h"

#include <charconv>
#include <cstddef>
#include <limits>
#include <string>
#include <system_error>

#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"

namespace zo {
namespace {

constexpr char16_t kNoSeparator = 0;
// Exponents are saturated here while scanning: far beyond any double, far within int32.
constexpr int64_t kExponentCap = 1'000'000'000;

[[nodiscard]] constexpr bool IsDigit(char16_t c) noexcept { return c >= u'0' && c <= u'9'; }

// The parts of a plain decimal number: sign, digit runs and exponent, as views into the text.
struct DecimalParts {
  bool negative = false;
  StringView intDigits;
  StringView fracDigits;
  bool hasPoint = false;
  bool hasExponent = false;
  int64_t exponent = 0;  // saturated at +-kExponentCap
};

// Takes a run of digits from text at pos.
StringView TakeDigits(StringView text, size_t& pos) {
  const size_t start = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

// Scans blanks, sign, digits, separator, digits, exponent, blanks; false on anything else or
// without a mantissa digit.
bool ScanDecimal(StringView text, StringView separator, DecimalParts& parts) {
  size_t pos = 0;
  while (pos < text.size() && text[pos] == u' ') ++pos;
  if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) parts.negative = text[pos++] == u'-';
  parts.intDigits = TakeDigits(text, pos);
  if (text.substr(pos).starts_with(separator)) {
    pos += separator.size();
    parts.hasPoint = true;
    parts.fracDigits = TakeDigits(text, pos);
  }
  if (parts.intDigits.empty() && parts.fracDigits.empty()) return false;
  if (pos < text.size() && (text[pos] == u'E' || text[pos] == u'e')) {
    ++pos;
    bool negativeExponent = false;
    if (pos < text.size() && (text[pos] == u'+' || text[pos] == u'-')) negativeExponent = text[pos++] == u'-';
    const StringView digits = TakeDigits(text, pos);
    if (digits.empty()) return false;
    int64_t value = 0;
    for (const char16_t c : digits) value = std::min<int64_t>(value * 10 + (c - u'0'), kExponentCap);
    parts.hasExponent = true;
    parts.exponent = negativeExponent ? -value : value;
  }
  while (pos < text.size() && text[pos] == u' ') ++pos;
  return pos == text.size();
}

// Decimal order of magnitude of the first non-zero mantissa digit, before the exponent; empty when
// every digit is zero.
std::optional<int64_t> LeadingOrder(const DecimalParts& parts) {
  for (size_t i = 0; i < parts.intDigits.size(); ++i) {
    if (parts.intDigits[i] != u'0') return static_cast<int64_t>(parts.intDigits.size() - i) - 1;
  }
  for (size_t i = 0; i < parts.fracDigits.size(); ++i) {
    if (parts.fracDigits[i] != u'0') return -static_cast<int64_t>(i) - 1;
  }
  return std::nullopt;
}

// The correctly rounded double of the parts; empty on overflow.
std::optional<double> ToDouble(const DecimalParts& parts) {
  const double zero = parts.negative ? -0.0 : 0.0;
  const std::optional<int64_t> order = LeadingOrder(parts);
  if (!order) return zero;
  std::string buffer;
  buffer.reserve(parts.intDigits.size() + parts.fracDigits.size() + 16);
  if (parts.negative) buffer += '-';
  for (const char16_t c : parts.intDigits) buffer += static_cast<char>(c);
  if (parts.intDigits.empty()) buffer += '0';
  if (!parts.fracDigits.empty()) {
    buffer += '.';
    for (const char16_t c : parts.fracDigits) buffer += static_cast<char>(c);
  }
  if (parts.exponent != 0) {
    buffer += 'e';
    buffer += std::to_string(parts.exponent);
  }
  double value = 0;
  const auto [end, error] = std::from_chars(buffer.data(), buffer.data() + buffer.size(), value);
  if (end != buffer.data() + buffer.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    if (*order + parts.exponent < 0) return zero;  // too small: it reads as zero
    return std::nullopt;
  }
  if (error != std::errc()) return std::nullopt;
  return value;
}

// The exact amount of the parts in units of 1/10000, halves to even; empty when it does not fit.
std::optional<int64_t> ToCurrencyRaw(const DecimalParts& parts) {
  if (parts.hasExponent) return std::nullopt;
  uint64_t raw = 0;
  for (const char16_t c : parts.intDigits) {
    if (__builtin_mul_overflow(raw, uint64_t{10}, &raw) ||
        __builtin_add_overflow(raw, uint64_t(c - u'0'), &raw)) {
      return std::nullopt;
    }
  }
  for (size_t i = 0; i < 4; ++i) {
    const uint64_t digit = i < parts.fracDigits.size() ? uint64_t(parts.fracDigits[i] - u'0') : 0;
    if (__builtin_mul_overflow(raw, uint64_t{10}, &raw) || __builtin_add_overflow(raw, digit, &raw)) {
      return std::nullopt;
    }
  }
  if (parts.fracDigits.size() > 4) {
    const char16_t next = parts.fracDigits[4];
    const bool restNonZero = parts.fracDigits.substr(5).find_first_not_of(u'0') != StringView::npos;
    if (next > u'5' || (next == u'5' && (restNonZero || (raw & 1) != 0))) {
      if (__builtin_add_overflow(raw, uint64_t{1}, &raw)) return std::nullopt;
    }
  }
  constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  if (raw > kMaxPositive + (parts.negative ? 1 : 0)) return std::nullopt;
  return parts.negative ? static_cast<int64_t>(0 - raw) : static_cast<int64_t>(raw);
}

// ---- the separator check ----

struct CheckOutcome {
  String text;              // the normalised number when the check passed
  char16_t decimal = u'.';  // its decimal separator
  String message;           // why the check failed; empty when it passed
};

CheckOutcome Fail(std::string_view message) {
  CheckOutcome outcome;
  outcome.message = Widen(message);
  return outcome;
}

CheckOutcome FailWithChar(std::string_view message, char16_t c) {
  CheckOutcome outcome;
  outcome.message = Widen(message);
  outcome.message += c;
  outcome.message += Widen(kMsgInFloatStr);
  return outcome;
}

[[nodiscard]] constexpr char16_t RepairUnit(char16_t c) noexcept {
  switch (c) {
    case u'|':
    case u'!':
    case u'i':
    case u'I':
      return u'1';
    case u'o':
    case u'O':
      return u'0';
    case u's':
    case u'S':
      return u'5';
    default:
      return c;
  }
}

[[nodiscard]] constexpr bool IsThousandCandidate(char16_t c) noexcept {
  return c == kNoSeparator || c == u',' || c == u'.' || c == u' ' || c == u'\'' || c == u'\u2019';
}

// The separators are the non-digit units, walked from the right; a unit's distance is the number of
// units to its right. The first one is the decimal separator candidate, the second the thousands
// separator; all distances must lie a multiple of four (a group of three plus the separator) from
// the first one.
CheckOutcome RunSeparatorCheck(StringView floatStr, bool replaceImprecisions) {
  StringView view = strings_detail::TrimView(floatStr);
  if (view.empty()) return Fail(kMsgFloatStrEmpty);
  bool negative = false;
  if (view.front() == u'-') {
    negative = true;
    view.remove_prefix(1);
  } else if (view.back() == u'-') {
    negative = true;
    view.remove_suffix(1);
  } else if (view.front() == u'+') {
    view.remove_prefix(1);
  } else if (view.back() == u'+') {
    view.remove_suffix(1);
  }
  view = strings_detail::TrimView(view);
  // A lone sign is no number (it would otherwise read as 0).
  if (view.empty()) return Fail(kMsgFloatStrEmpty);

  String text(view);
  if (replaceImprecisions) {
    for (char16_t& c : text) c = RepairUnit(c);
  }
  const size_t len = text.size();
  size_t separatorCount = 0;
  for (const char16_t c : text) separatorCount += IsDigit(c) ? 0 : 1;

  char16_t decimal = u',';
  char16_t thousands = kNoSeparator;
  bool lastIsDecimal = false;
  bool prependZero = false;
  if (separatorCount == 0) {
    text += u",0";
  } else {
    bool same = false;
    int groupState = 0;
    size_t base = 0;
    size_t k = 0;  // index of the separator, counted from the right
    for (size_t i = len; i-- > 0;) {
      const char16_t c = text[i];
      if (IsDigit(c)) continue;
      const size_t distance = len - 1 - i;
      const bool isLast = separatorCount >= 2 && k == separatorCount - 1;
      if (k == 0) {
        if (distance == 0) return Fail(kMsgSeparatorFarRight);
        decimal = c;
        base = distance;
        if (base == 3) groupState = 1;
        if (i == 0) prependZero = true;
      } else {
        if (k == 1) {
          thousands = c;
          if (c == decimal) {
            same = true;
            if (groupState == 1) groupState = 2;
          }
        } else if (!isLast && c != thousands) {
          return Fail(kMsgThousandSeparatorDiffers);
        }
        if (isLast) {
          if (c != thousands) {
            if (!same) return Fail(kMsgThousandSeparatorDiffers);
            decimal = c;
          } else if (same) {
            if (groupState == 2) {
              groupState = 3;
            } else if (groupState <= 1) {
              lastIsDecimal = true;
            }
          }
          if (i == 0) {
            if (!same) return Fail(kMsgSeparatorFarLeft);
            prependZero = true;
          }
        }
      }
      if (distance >= len || (distance - base) % 4 != 0) return Fail(kMsgSeparatorDistance);
      ++k;
    }
    if (groupState == 3) {
      // Every separator alike and in groups of three: a whole number. The appended fraction uses
      // the other separator, so removing the thousands separators cannot glue its 0 to the digits.
      decimal = thousands == u',' ? u'.' : u',';
      text += decimal;
      text += u'0';
    }
  }
  if (prependZero) text.insert(text.begin(), u'0');

  if (!IsThousandCandidate(thousands)) return FailWithChar(kMsgInvalidThousandSeparator, thousands);
  if (thousands != kNoSeparator) {
    const size_t keep = lastIsDecimal ? text.rfind(thousands) : String::npos;
    size_t out = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != thousands || i == keep) text[out++] = text[i];
    }
    text.resize(out);
    if (lastIsDecimal) decimal = thousands;
  }
  if (decimal != u',' && decimal != u'.') return FailWithChar(kMsgInvalidDecimalSeparator, decimal);
  if (negative) text.insert(text.begin(), u'-');

  CheckOutcome outcome;
  outcome.text = std::move(text);
  outcome.decimal = decimal;
  return outcome;
}

[[noreturn]] void ThrowConvertError(StringView message) {
  throw Exception(message, std::string(kClassConvertError));
}

}  // namespace

double TzoStrToFloatConverter::StrToFloat(StringView FloatStr, double Default, bool RaiseException,
                                          bool ReplaceImprecisions) {
  const CheckOutcome outcome = RunSeparatorCheck(FloatStr, ReplaceImprecisions);
  if (!outcome.message.empty()) {
    if (RaiseException) ThrowConvertError(outcome.message);
    return Default;
  }
  const std::optional<double> value = ReadFloat(outcome.text, StringView(&outcome.decimal, 1));
  if (value) return *value;
  if (RaiseException) ThrowConvertError(Widen(kMsgFailedToExtended));
  return Default;
}

int64_t TzoStrToFloatConverter::StrToCurrency(StringView CurrencyStr, int64_t Default, bool RaiseException,
                                              bool ReplaceImprecisions) {
  const CheckOutcome outcome = RunSeparatorCheck(CurrencyStr, ReplaceImprecisions);
  if (!outcome.message.empty()) {
    if (RaiseException) ThrowConvertError(outcome.message);
    return Default;
  }
  DecimalParts parts;
  std::optional<int64_t> raw;
  if (ScanDecimal(outcome.text, StringView(&outcome.decimal, 1), parts)) raw = ToCurrencyRaw(parts);
  if (raw) return *raw;
  if (RaiseException) ThrowConvertError(Widen(kMsgFailedToCurrency));
  return Default;
}

bool TzoStrToFloatConverter::CheckFloatString(StringView FloatStr, bool ReplaceImprecisions) {
  return RunSeparatorCheck(FloatStr, ReplaceImprecisions).message.empty();
}

std::optional<double> TzoStrToFloatConverter::ReadFloat(StringView Text, StringView DecimalSeparator) {
  DecimalParts parts;
  if (!ScanDecimal(Text, DecimalSeparator.empty() ? StringView(u".") : DecimalSeparator, parts)) {
    return std::nullopt;
  }
  return ToDouble(parts);
}

}  // namespace zo
