// zoScriptValues.h: the operators and conversions of script values (platform/script).
// Script values are Variants with Pascal variant rules: two texts add as text, a text meets a number as a
// number, empty counts as 0 or "". Stateless and reentrant; errors raise zo::Exception.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"
#include "platform/script/zoScriptParser.h"

namespace zo::platform {

// The value of a binary operator (not the short-circuit forms of and/or, which the runner handles).
[[nodiscard]] Variant ScriptBinary(ScriptOp Op, const Variant& Left, const Variant& Right);
[[nodiscard]] Variant ScriptUnary(ScriptOp Op, const Variant& Value);

// Conversions used by argument readers and control statements.
[[nodiscard]] String ScriptText(const Variant& Value);
[[nodiscard]] int64_t ScriptInteger(const Variant& Value);
// ScriptInteger within 32 bits; a value outside them raises "Integer overflow".
[[nodiscard]] int32_t ScriptInt32(const Variant& Value);
[[nodiscard]] double ScriptFloat(const Variant& Value);
// True, False, a non-zero or zero number; anything else raises "Could not convert variant to Boolean".
[[nodiscard]] bool ScriptBoolean(const Variant& Value);
// An Int32 when the value fits 32 bits, else an Int64.
[[nodiscard]] Variant ScriptIntegerValue(int64_t Value) noexcept;

}  // namespace zo::platform
