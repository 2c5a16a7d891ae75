// zoScriptFormat.h: number texts of the script runtime library: FloatToStr, FormatFloat, Format
// (platform/script). Stateless; separators come from the process format settings at each call.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptValue.h"

namespace zo::platform::script {

// Currency texts (%m): the amount, then this sign; a minus before a negative amount.
inline constexpr char16_t kCurrencyString[] = u"$";
inline constexpr int32_t kCurrencyDecimals = 2;

// A number's decimal digits, rounded half away from zero: value = 0.<digits> * 10^exponent. No digits
// for zero.
struct Decimal {
  bool negative = false;
  std::string digits;
  int32_t exponent = 0;
};

// Rounded to `precision` significant digits, trailing zeros dropped.
[[nodiscard]] Decimal ToDecimal(double value, int32_t precision);
// Rounded to `decimals` places after the point (and at most 18 significant digits).
[[nodiscard]] Decimal ToFixedDecimal(double value, int32_t decimals);

// General format: the shortest text with `precision` significant digits, in fixed notation for
// values from 0.00001 whose integer part fits the precision, else as "1.5E20". "Nan", "+Inf", "-Inf".
[[nodiscard]] String FloatToStrGeneral(double value, int32_t precision = 15);
// Fixed notation with `decimals` places, thousands separators when asked.
[[nodiscard]] String FloatToFixed(double value, int32_t decimals, bool thousands);
// Scientific notation with `precision` significant digits and at least `expDigits` exponent digits,
// as "1.50E+003".
[[nodiscard]] String FloatToExponent(double value, int32_t precision, int32_t expDigits);
// The currency text of %m.
[[nodiscard]] String FloatToCurrency(double value, int32_t decimals);
// Currency amounts (scaled by 10000) in general format: "1.5", "1234.5678".
[[nodiscard]] String CurrencyToStr(int64_t scaled);
// Upper-case hexadecimal digits of value, padded with zeros to minDigits.
[[nodiscard]] String HexText(uint64_t value, int32_t minDigits);

// FormatFloat: sections "positive;negative;zero" of 0 # . , E+ E- and quoted literals; values with
// more than 18 integer digits, infinities and NaN in general format.
[[nodiscard]] String FormatFloat(StringView pattern, double value);

// Format: %[index:][-][width][.precision]type with d u x e f g n m s p and %%; * takes width or
// precision from the arguments. Arguments are Variant-kind values. Throws EConvertError "Format '...'
// invalid or incompatible with argument" or "No argument for format '...'".
[[nodiscard]] String FormatText(StringView format, std::span<const Value> args);

}  // namespace zo::platform::script
