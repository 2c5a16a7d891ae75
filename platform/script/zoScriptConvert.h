// zoScriptConvert.h: conversions between the static types of script values (platform/script).
// The resolver chooses a conversion once; ApplyConv carries it out on each value. Stateless.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/script/zoScriptTypes.h"
#include "platform/script/zoScriptValue.h"

namespace zo::platform::script {

enum class Conv : uint8_t {
  kNone,
  kWrapInt,          // integer to a narrower integer: wrapped
  kIntToFloat,
  kIntToCurrency,
  kFloatToCurrency,  // rounded half to even at four decimals
  kCurrencyToFloat,
  kFloatToSingle,
  kCharToStr,
  kToVariant,
  kVarToInt,
  kVarToFloat,
  kVarToCurrency,
  kVarToBool,
  kVarToStr,
  kVarToChar,
  kVarToObject,      // checked against the target class
  kOrdCast,          // explicit casts between ordinals
  kClassCheck,       // explicit class casts, checked
  kNilToArray,
};

// The conversion from one type to another; none when the types do not meet. Explicit casts
// ("Integer(c)") allow more.
[[nodiscard]] std::optional<Conv> ConversionFor(const Type& from, const Type& to, bool explicitCast = false);

[[nodiscard]] Value ApplyConv(Conv conv, const Type& from, const Type& to, Value v);

// Raises EInvalidCast unless v is nil or an object of cls or a class derived from it.
void CheckClass(const Value& v, const ScriptClass& cls);

}  // namespace zo::platform::script
