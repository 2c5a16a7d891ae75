// zoScriptMachine.cpp: the argument machine of host functions and the host conversions (platform/script).
#include "platform/script/zoScriptMachine.h"

#include <algorithm>
#include <limits>
#include <string>

#include "foundation/text/zoException.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptValue.h"
#include "platform/script/zoScriptVariantOps.h"

namespace zo::platform {

namespace {

[[noreturn]] void BadIndex() { throw Exception(std::string("argument index out of range")); }

}  // namespace

// Both ends of the index are checked before the vector is read; what is returned is the stored
// Variant's Deref().
const Variant& ScriptMachine::GetInputArg(int32_t Index) const {
  if (Index < 0 || Index >= InputArgCount()) BadIndex();
  return args_[static_cast<size_t>(Index)].Deref();
}

// Each typed getter fetches through GetInputArg, so a bad index raises before any conversion, then
// converts with the Script functions below; the string form narrows with StringToAnsi.
AnsiString ScriptMachine::GetInputArgAsString(int32_t Index) const { return StringToAnsi(ScriptText(GetInputArg(Index))); }
String ScriptMachine::GetInputArgAsWideString(int32_t Index) const { return ScriptText(GetInputArg(Index)); }
int32_t ScriptMachine::GetInputArgAsInteger(int32_t Index) const { return ScriptInt32(GetInputArg(Index)); }
bool ScriptMachine::GetInputArgAsBoolean(int32_t Index) const { return ScriptBoolean(GetInputArg(Index)); }
double ScriptMachine::GetInputArgAsFloat(int32_t Index) const { return ScriptFloat(GetInputArg(Index)); }

// Replaces the whole stored slot after the same index check as GetInputArg.
void ScriptMachine::SetInputArg(int32_t Index, Variant Value) {
  if (Index < 0 || Index >= InputArgCount()) BadIndex();
  args_[static_cast<size_t>(Index)] = std::move(Value);
}

// A linear search of VarArgs; a position added twice changes nothing.
bool ScriptMethod::IsVarArg(int32_t Position) const noexcept {
  return std::find(VarArgs.begin(), VarArgs.end(), Position) != VarArgs.end();
}

// Every conversion wraps the host Variant with FromVariant and applies the script runtime's own
// VarTo rule.
String ScriptText(const Variant& Value) { return script::VarToText(script::FromVariant(Value)); }
int64_t ScriptInteger(const Variant& Value) { return script::VarToInt(script::FromVariant(Value)); }

int32_t ScriptInt32(const Variant& Value) {
  const int64_t v = ScriptInteger(Value);
  // Anything outside 32 bits raises the runtime's integer overflow error instead of wrapping:
  // 2147483648 raises, 2147483647 passes.
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
    script::RaiseRuntime(script::kClassIntOverflow, script::kMsgIntOverflow);
  }
  return static_cast<int32_t>(v);
}

double ScriptFloat(const Variant& Value) { return script::VarToFloat(script::FromVariant(Value)); }
bool ScriptBoolean(const Variant& Value) { return script::VarToBool(script::FromVariant(Value)); }

}  // namespace zo::platform
