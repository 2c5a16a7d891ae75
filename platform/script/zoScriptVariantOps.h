// zoScriptVariantOps.h: the rules of Variant values: conversions, operators and comparison
// (platform/script). Texts meet numbers as numbers, two texts add as text, Empty counts as 0 or "",
// Null spreads through arithmetic. Stateless; errors raise zo::Exception with the runtime's messages.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptLexer.h"
#include "platform/script/zoScriptValue.h"

namespace zo::platform::script {

// The runtime's name of a Variant type code ("Integer", "UnicodeString", "Double", ...).
[[nodiscard]] std::string VarTypeName(TVarType code);

// Numbers in text: StrToInt rules (blanks before, a sign, decimal or $/0x hexadecimal) and StrToFloat
// rules (blanks around, the decimal separator of the format settings).
[[nodiscard]] std::optional<int64_t> ParseIntegerText(StringView text) noexcept;
[[nodiscard]] std::optional<double> ParseFloatText(StringView text);

// VarToStr: "" for Empty and Null, "True"/"False", numbers as FloatToStr, dates as DateTimeToStr.
[[nodiscard]] String VarToText(const Value& v);
// Conversions that raise EVariantTypeCastError "Could not convert variant of type (..) into type (..)".
[[nodiscard]] int64_t VarToInt(const Value& v);
[[nodiscard]] double VarToFloat(const Value& v);
[[nodiscard]] bool VarToBool(const Value& v);
[[nodiscard]] int64_t VarToCurrency(const Value& v);  // scaled by 10000

// + - * of two Currency amounts scaled by 10000; overflow raises the integer overflow error.
[[nodiscard]] Value CurrencyArith(Tok op, int64_t a, int64_t b);
// The binary operators + - * / div mod shl shr and or xor on Variants.
[[nodiscard]] Value VarBinary(Tok op, const Value& a, const Value& b);
// not and unary minus.
[[nodiscard]] Value VarUnary(Tok op, const Value& v);
// -1, 0 or 1; Null is below everything but Null.
[[nodiscard]] int VarCompare(const Value& a, const Value& b);

// Checked float results: an infinite result of finite operands raises EOverflow, NaN EInvalidOp.
[[nodiscard]] double CheckedFloat(double result);
// a / b with the runtime's errors: EZeroDivide, EInvalidOp for 0 / 0.
[[nodiscard]] double FloatDivide(double a, double b);

}  // namespace zo::platform::script
