// zoScriptBuiltins.h: the table of standard routines and constants scripts find by name
// (platform/script). The table is built once per process and never changes.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptCallNodes.h"
#include "platform/script/zoScriptTypes.h"

namespace zo::platform::script {

// Routines the resolver builds itself, because their arguments are types, variables of any type,
// or decide the result's type.
enum class Special : uint8_t {
  kNone, kInc, kDec, kLength, kSetLength, kHigh, kLow, kCopy, kOrd, kChr, kSucc, kPred,
  kSizeOf, kAssigned, kFreeAndNil, kInclude, kExclude, kExit, kBreak, kContinue, kConcat,
};

struct BuiltinParam {
  const Type* type = nullptr;
  bool byRef = false;  // var
  bool out = false;    // out: starts from the zero value
};

struct BuiltinOverload {
  std::vector<BuiltinParam> params;
  size_t minArgs = 0;
  const Type* result = nullptr;
  BuiltinFn fn = nullptr;
  bool pure = false;  // the same arguments always give the same result, without side effects
};

struct Builtin {
  Special special = Special::kNone;
  std::vector<BuiltinOverload> overloads;
};

// The standard routine with the upper-cased key, or null.
[[nodiscard]] const Builtin* FindBuiltin(StringView key);

// A standard constant (True, False, MaxInt, sLineBreak, rfReplaceAll, dupIgnore, ...).
struct BuiltinConstant {
  const Type* type = nullptr;
  Value value;
};
[[nodiscard]] const BuiltinConstant* FindBuiltinConstant(StringView key);
// Standard enumeration and set types (TReplaceFlags, TDuplicates, TFloatFormat), or null.
[[nodiscard]] const Type* FindBuiltinEnumType(StringView key);

// ---- the routine families register themselves here ----

class BuiltinTable {
 public:
  // Adds an overload to the routine name (as written; looked up upper-cased).
  void Add(const char16_t* name, std::vector<BuiltinParam> params, const Type& result, BuiltinFn fn, bool pure = true,
           size_t minArgs = SIZE_MAX);
  void Special(const char16_t* name, script::Special special);
  [[nodiscard]] const Builtin* Find(StringView key) const;

 private:
  std::vector<std::pair<String, Builtin>> entries_;
};

// replaceFlags: the set type of StringReplace's flags (rfReplaceAll, rfIgnoreCase).
void AddStringBuiltins(BuiltinTable& table, const Type& replaceFlags);
void AddNumberBuiltins(BuiltinTable& table);
void AddDateBuiltins(BuiltinTable& table);
void AddConversionBuiltins(BuiltinTable& table);

// Parameter shorthands for the families.
inline BuiltinParam In(const Type& t) { return BuiltinParam{&t, false, false}; }
inline BuiltinParam Var(const Type& t) { return BuiltinParam{&t, true, false}; }
inline BuiltinParam Out(const Type& t) { return BuiltinParam{&t, true, true}; }

}  // namespace zo::platform::script
