// zoStrToFloatConverter.h: reads numbers whatever their decimal and thousands separators (foundation/text).
// TzoStrToFloatConverter is stateless and reentrant. It is meant for numbers typed by people or
// recognised from scanned documents: the separators are found from the positions of the non-digit
// characters, thousands groups must have three digits, and nothing depends on a locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// Messages of the separator check and of the readers (class "EConvertError").
inline constexpr std::string_view kMsgFloatStrEmpty = "FloatStr is empty";
inline constexpr std::string_view kMsgSeparatorFarRight = "Separation char is on the far right";
inline constexpr std::string_view kMsgSeparatorFarLeft = "Separation char is on the far left";
inline constexpr std::string_view kMsgThousandSeparatorDiffers =
    "Thousand separator differs from previous thousand separator";
inline constexpr std::string_view kMsgSeparatorDistance = "Distance between separators invalid";
// These two are followed by the offending character and kMsgInFloatStr.
inline constexpr std::string_view kMsgInvalidThousandSeparator = "Invalid thousand separator: ";
inline constexpr std::string_view kMsgInvalidDecimalSeparator = "Invalid decimal separator: ";
inline constexpr std::string_view kMsgInFloatStr = " in FloatStr";
inline constexpr std::string_view kMsgFailedToExtended = "Failed to convert String To Extended";
inline constexpr std::string_view kMsgFailedToCurrency = "Failed to convert String To Currency";
inline constexpr std::string_view kClassConvertError = "EConvertError";

class TzoStrToFloatConverter final {
 public:
  TzoStrToFloatConverter() = delete;

  // FloatStr read with the separators the check finds: "1.234,56", "1,234.56" and "1 234,56" all
  // give 1234.56, a single separator is the decimal one ("1.234" is 1.234), "1.234.567" and
  // "1,234,567" are 1234567. A sign may lead or trail. With ReplaceImprecisions the characters text
  // recognition confuses with digits are repaired first ("|", "!", "i", "I" -> "1"; "o", "O" -> "0";
  // "s", "S" -> "5"). A text that fails gives Default, or with RaiseException throws zo::Exception
  // (class "EConvertError") with the check's message or kMsgFailedToExtended.
  [[nodiscard]] static double StrToFloat(StringView FloatStr, double Default, bool RaiseException,
                                         bool ReplaceImprecisions);

  // As StrToFloat, read exactly into a Currency in its scaled form (the amount times 10000, the raw
  // form Variant::FromCurrencyRaw takes), halves to even at the fourth decimal. A text whose amount
  // does not fit gives Default or throws kMsgFailedToCurrency.
  [[nodiscard]] static int64_t StrToCurrency(StringView CurrencyStr, int64_t Default, bool RaiseException,
                                             bool ReplaceImprecisions);

  // True when FloatStr passes the separator check that StrToFloat runs. Never throws.
  [[nodiscard]] static bool CheckFloatString(StringView FloatStr, bool ReplaceImprecisions);

  // Reads Text as a number whose decimal separator is DecimalSeparator (one or more units; empty
  // means "."): blanks (code 32) allowed before and after, an optional sign, digits with at most
  // one separator among them (at least one digit), an optional exponent ("E" or "e", an optional
  // sign, digits). No thousands separators, no locale. Empty for any other text and when the value
  // overflows a double; an underflow gives zero. Never throws except for allocation.
  [[nodiscard]] static std::optional<double> ReadFloat(StringView Text, StringView DecimalSeparator);
};

}  // namespace zo
