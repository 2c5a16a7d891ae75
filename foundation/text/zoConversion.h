// zoConversion.h: tolerant conversions between texts, numbers and truth values (foundation/text).
// TzoConversion is stateless and reentrant. Numbers are written with "." whatever the locale or the
// process format settings say; readers accept "." or "," as decimal separator and give a default or
// error value for a bad text, raising only where an operation takes a RaiseException flag.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// Messages of the readers that raise. StrToReal's message is followed by the normalised text in
// double quotes (class "EConvertError"); StrToFloat and LocaleStrToFloat raise class "Exception"
// with kMsgCannotConvert, the text and kMsgToFloat.
inline constexpr std::string_view kMsgFloatStringConversion = "float string conversion exception for value ";
inline constexpr std::string_view kMsgCannotConvert = "cannot convert ";
inline constexpr std::string_view kMsgToFloat = " to float";

class TzoConversion final {
 public:
  TzoConversion() = delete;

  // ---- Readers ----

  // The integer reader: leading blanks (code 32), an optional sign, then decimal digits or a
  // hexadecimal number after "$", "x", "X", "0x" or "0X"; nothing may follow the digits. Decimal
  // numbers must fit Int64; up to 16 hexadecimal digits fill the 64 bits as two's complement
  // ($FFFFFFFFFFFFFFFF is -1) before the sign applies. Empty for anything else.
  [[nodiscard]] static std::optional<int64_t> ReadInteger(StringView Str) noexcept;

  // The real reader: leading blanks, an optional sign, digits, optionally "." and digits, optionally
  // "E"/"e", a sign and at least one digit, and nothing after. "." alone and an exponent without a
  // mantissa ("E5") read as 0; the empty text, a lone sign and a dangling "E" are invalid, as is a
  // value beyond the double range (an underflow reads as 0). Never throws except for allocation.
  [[nodiscard]] static std::optional<double> ReadReal(StringView Str);

  // Str as an integer: 0 for the empty text, the integer reader's value, or ErrorVal. A text with
  // a "." is read by StrToReal and accepted only when it is a number without a fractional part
  // within Int64 ("12.000" and "12.000,00" give 12 and 12000); any other such text gives ErrorVal.
  // Never throws.
  [[nodiscard]] static int64_t StrToInt(StringView Str, int32_t ErrorVal);

  // Str as a real number with the decimal separator decided from the text: with both "." and ","
  // the one that occurs once and last is the decimal separator and the other is dropped ("1.234,56"
  // and "1,234.56" give 1234.56); a text with "," alone has every "," read as "." ("1,5" gives 1.5,
  // "1,234,567" is no number). Then the real reader reads it. The empty text and a text that
  // is no number give Default; with RaiseException the latter throws kMsgFloatStringConversion
  // followed by the normalised text in double quotes (class "EConvertError").
  [[nodiscard]] static double StrToReal(StringView Str, bool RaiseException, double Default);

  // A text with "E" or "e" goes to the real reader, any other to TzoStrToFloatConverter::StrToFloat
  // (Str, Default, RaiseException, false), which finds the separators itself. A text that is no
  // number gives Default or, with RaiseException, throws "cannot convert <Str> to float" (class
  // "Exception"; the converter's own messages for a text without exponent, class "EConvertError").
  [[nodiscard]] static double StrToFloat(StringView Str, bool RaiseException, double Default);

  // Str read with the separators of the process format settings (zoFormatSettings.h): the thousands
  // separator is removed, the rest read with the decimal separator, blanks allowed around it. When
  // that fails: with TryAlternativeConversion StrToFloat (Str, RaiseException, Default); otherwise
  // Default, or with RaiseException "cannot convert <Str> to float" (class "Exception").
  [[nodiscard]] static double LocaleStrToFloat(StringView Str, bool RaiseException, double Default,
                                               bool TryAlternativeConversion);

  // "$" followed by Str read by StrToInt with ErrorVal: 26 for "1A", ErrorVal for "G1"; 0 for the
  // empty text. Never throws.
  [[nodiscard]] static int64_t HexToInt(StringView Str, int32_t ErrorVal);

  // ---- Writers ----

  // Decimal, "-" before a negative number.
  [[nodiscard]] static AnsiString IntToStr(int64_t Int);

  // Value in fixed notation with "." and at most Decimals decimals (7 or more count as 7), zeros
  // appended up to MinDecimals and trailing zeros removed down to MinDecimals; no point when no
  // decimal remains. With 7 and 2: 2 -> "2.00", 3.14159265 -> "3.1415927", 1E-9 -> "0.00". Digits
  // are the value's 18 significant digits rounded half away from zero at the last decimal. A value
  // that rounds to zero has no sign; infinities and NaN give "INF", "-INF" and "NAN". Decimals below
  // 0 and MinDecimals below 0 count as 0.
  [[nodiscard]] static AnsiString FloatToStr(double Value, int32_t Decimals, int32_t MinDecimals);

  // By the variant's type code: integer codes 2, 3 and 16 to 20 as IntToStr; 4 and 5 as
  // FloatToStr (v, 7, 2); Currency (6) as FloatToStr (v, 4, 2); anything else converted to a double
  // first (8-bit and wide texts by StrToReal with default 0, a date as its day number, true as -1,
  // empty, null and values without a number as 0) and written as FloatToStr (v, 7, 2). References
  // are followed. Never throws except for allocation.
  [[nodiscard]] static AnsiString FloatToStr(const Variant& Value);

  // Decimals -1: the 23-character scientific form, a blank or "-", one digit, ".", 14 digits, "E",
  // the exponent's sign and four digits (1.5 -> " 1.50000000000000E+0000"), 15 significant digits
  // rounded half away from zero. Any other Decimals: RVal rounded by TzoMath::RoundTo (RVal,
  // Decimals) and written in fixed notation with |Decimals| decimals (1.125, 2 -> "1.13").
  [[nodiscard]] static AnsiString RealToStr(double RVal, int32_t Decimals);

  // ---- Truth values ----

  // "True" or "False".
  [[nodiscard]] static String BoolToStr(bool BoolVal);
  // TrueStr when BoolVal, else FalseStr.
  [[nodiscard]] static String BoolToStrExt(bool BoolVal, StringView TrueStr, StringView FalseStr);
  // True when BoolStr, trimmed and upper-cased (a to z), is one of the truth words: JA, YES, OK, 1,
  // X, TRUE, WAHR, RICHTIG, KORREKT, RIGHT, YAP, OUI, CORRECT, JAU, YO, JO, YEP, YEPP, YAPP, YUP, Y.
  [[nodiscard]] static bool StrToBool(StringView BoolStr);
  // When TrueStr and FalseStr are equal after trimming and upper-casing, StrToBool (BoolStr);
  // otherwise whether BoolStr equals TrueStr under the same comparison.
  [[nodiscard]] static bool StrToBoolExt(StringView BoolStr, StringView TrueStr, StringView FalseStr);
  // "1" or "0".
  [[nodiscard]] static AnsiString BoolToSingleByteStr(bool BoolVal);
  // "X" or the empty text.
  [[nodiscard]] static AnsiString BoolToSingleByteStrX(bool BoolVal);
  // True exactly for "1", "X" and "x" (no trimming).
  [[nodiscard]] static bool SingleByteStrToBool(StringView BoolVal) noexcept;
  [[nodiscard]] static int32_t BoolToInt(bool BoolVal) noexcept;
  [[nodiscard]] static bool IntToBool(int32_t BoolInt) noexcept;
  // BoolToStr of IntToBool.
  [[nodiscard]] static String IntBoolToStr(int32_t BoolInt);

  // ---- Code pages ----

  // AText from the OEM code page (850) to Windows-1252; a character 1252 lacks becomes "?". The
  // result ends at the first zero byte of AText.
  [[nodiscard]] static AnsiString AsciiToAnsi(AnsiStringView AText);
  // AText from Windows-1252 to the OEM code page (850), the same way round.
  [[nodiscard]] static AnsiString AnsiToAscii(AnsiStringView AText);
};

}  // namespace zo
