// zoScriptMachine.h: how host functions and variables meet a script (platform/script).
// A host function reads its arguments from a ScriptMachine by position and returns its value there;
// arguments and results are Variants. The machine lives for one call on the script's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo::platform {

// The result kind a script function is registered with.
enum class ScriptTypeKind : uint8_t { tkNone, tkInteger, tkInt64, tkFloat, tkString, tkWString, tkEnumeration, tkVariant };

// Arguments and result of one script function call.
class ScriptMachine {
 public:
  explicit ScriptMachine(std::vector<Variant> args) : args_(std::move(args)) {}

  [[nodiscard]] int32_t InputArgCount() const noexcept { return static_cast<int32_t>(args_.size()); }
  // The argument at a 0-based position; a position outside the arguments raises "argument index out of range".
  [[nodiscard]] const Variant& GetInputArg(int32_t Index) const;
  // The argument converted as a script converts a Variant; a value that does not convert raises
  // EVariantTypeCastError ("Could not convert variant of type (UnicodeString) into type (Integer)").
  [[nodiscard]] AnsiString GetInputArgAsString(int32_t Index) const;  // Windows-1252 bytes
  [[nodiscard]] String GetInputArgAsWideString(int32_t Index) const;
  [[nodiscard]] int32_t GetInputArgAsInteger(int32_t Index) const;
  [[nodiscard]] bool GetInputArgAsBoolean(int32_t Index) const;
  [[nodiscard]] double GetInputArgAsFloat(int32_t Index) const;
  void ReturnOutputArg(Variant Value) { result_ = std::move(Value); }
  // Writes a by-reference argument back; the script sees the new value after the call.
  void SetInputArg(int32_t Index, Variant Value);

  [[nodiscard]] Variant& Result() noexcept { return result_; }
  [[nodiscard]] std::vector<Variant>& Args() noexcept { return args_; }

 private:
  std::vector<Variant> args_;
  Variant result_;
};

using ScriptProc = std::function<void(ScriptMachine&)>;

// One registered function.
struct ScriptMethod {
  String Name;
  int32_t ArgCount = 0;
  ScriptTypeKind ResultKind = ScriptTypeKind::tkNone;
  ScriptProc Proc;
  int32_t DefaultArgCount = 0;   // optional trailing arguments
  std::vector<int32_t> VarArgs;  // 0-based positions passed by reference

  ScriptMethod& SetDefaultArgs(int32_t Count) {
    DefaultArgCount = Count;
    return *this;
  }
  ScriptMethod& SetVarArgs(int32_t Position) {
    VarArgs.push_back(Position);
    return *this;
  }
  [[nodiscard]] bool IsVarArg(int32_t Position) const noexcept;
};

// A host variable reached through accessors: Get answers its current value; Set stores an assigned
// value converted to the host's type and raises for one the host cannot hold.
struct ScriptBinding {
  std::function<Variant()> Get;
  std::function<void(const Variant&)> Set;
};

// A bound variable: Storage when a Variant is bound directly, else Binding.
struct ScriptVariable {
  Variant* Storage = nullptr;
  ScriptBinding Binding;
};

// Conversions of host Variants by the script's rules (the ones GetInputArgAs... use).
[[nodiscard]] String ScriptText(const Variant& Value);
[[nodiscard]] int64_t ScriptInteger(const Variant& Value);
// ScriptInteger within 32 bits; a value outside them raises "Integer overflow".
[[nodiscard]] int32_t ScriptInt32(const Variant& Value);
[[nodiscard]] double ScriptFloat(const Variant& Value);
[[nodiscard]] bool ScriptBoolean(const Variant& Value);

}  // namespace zo::platform
