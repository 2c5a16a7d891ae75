// zoScripter.h: the script engine: a Pascal-syntax scripter with function libraries and host classes
// (platform/script).
// A Scripter compiles its source once into a typed tree and runs it on the calling thread; one scripter
// must not be used by two threads at once, distinct scripters share nothing but the process-wide
// standard library. Names are case-insensitive. Recursion, nesting, steps and time are bounded, so a
// script ends with an error instead of taking the process down.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"
#include "platform/script/zoScriptClasses.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScriptMachine.h"

namespace zo::platform {

namespace script {
class ClassTable;
struct Program;
}  // namespace script

class Scripter;

// A function library: Init defines its functions, constants and variables on the scripter it is added to.
class ScriptLibrary {
 public:
  virtual ~ScriptLibrary() = default;
  virtual void Init(Scripter& Target) = 0;
};

// Bounds of one run. A run that passes one ends with ScriptError (class "EAbort"), which scripts cannot
// catch.
struct ScriptLimits {
  uint64_t MaxSteps = 0;                  // loop turns and calls; 0: no limit
  std::chrono::milliseconds MaxTime{0};   // 0: no limit
  int32_t MaxCallDepth = 4000;            // deeper recursion raises "Stack overflow" in the script
};

// The Pascal-syntax scripter. The language: program, uses, const, type and var sections, procedures
// and functions (value, var, const and out parameters, defaults, nesting, forward declarations),
// records, enumerations, subranges, sets, static, dynamic and open arrays, the ordinal, real, Currency,
// string, Char, Variant and TDateTime types, all statements including case, for-in, with, try..except
// with "on E: Class do", try..finally and raise; undeclared names assigned become Variants. The standard
// routines of the runtime library, TObject, Exception and its family, TStrings and TStringList are
// built in; a library's and the host's names hide built-in ones of the same name.
class Scripter {
 public:
  Scripter();
  ~Scripter();
  Scripter(const Scripter&) = delete;
  Scripter& operator=(const Scripter&) = delete;

  // Creates the library, lets it define its names (Init) and keeps it as long as the scripter.
  void AddLibrary(std::unique_ptr<ScriptLibrary> Library);
  ScriptMethod& DefineMethod(StringView Name, int32_t ArgCount, ScriptTypeKind ResultKind, ScriptProc Proc);
  void AddConstant(StringView Name, Variant Value);
  // Binds the script variable to Storage, which must outlive the scripter's runs.
  void AddVariable(StringView Name, Variant& Storage);
  // Typed host variables: an assignment converts the value to the host's type (text, Boolean, 32-bit
  // integer) and raises the conversion's error for a value it cannot hold ("Integer overflow" for one
  // outside 32 bits). Storage must outlive the scripter's runs; the atomic form may be shared with
  // other scripters and threads.
  void AddVariable(StringView Name, String& Storage);
  void AddVariable(StringView Name, bool& Storage);
  void AddVariable(StringView Name, std::atomic<int32_t>& Storage);
  void AddVariable(StringView Name, ScriptBinding Binding);
  // A new class for scripts, derived from the named class (TObject when empty). Define its members on
  // the result; it lives as long as the scripter. Throws for an unknown parent.
  ScriptClass& DefineClass(StringView Name, StringView ParentName = {});
  // An exception class scripts may raise and catch ("on E: EMyError do"), derived from the named one.
  ScriptClass& DefineExceptionClass(StringView Name, StringView ParentName = u"Exception");

  void SetSourceCode(String Source);
  [[nodiscard]] const String& SourceCode() const noexcept { return source_; }
  // Compiles the source; an error raises ScriptError "line L, column C: <what>".
  void Compile();
  // Compiles when the source or the definitions changed since the last compile, then runs it with
  // fresh variables. An error the script does not handle raises ScriptError with the line and column
  // where it happened and the exception's message and class name.
  void Execute();

  void SetLimits(const ScriptLimits& Limits) { limits_ = Limits; }
  // A flag another thread may set to stop a run; it is read at every loop turn and call. The flag must
  // outlive the scripter's runs; null removes it.
  void SetCancelFlag(const std::atomic<bool>* Flag) noexcept { cancel_ = Flag; }

  [[nodiscard]] const ScriptMethod* FindMethod(StringView UpperName) const;
  [[nodiscard]] const Variant* FindConstant(StringView UpperName) const;
  [[nodiscard]] const ScriptVariable* FindVariable(StringView UpperName) const;
  [[nodiscard]] const ScriptClass* FindClass(StringView Name) const;

 private:
  void Changed() noexcept;

  std::vector<std::unique_ptr<ScriptLibrary>> libraries_;
  std::map<String, ScriptMethod, std::less<>> methods_;
  std::map<String, Variant, std::less<>> constants_;
  std::map<String, ScriptVariable, std::less<>> variables_;
  std::unique_ptr<script::ClassTable> classes_;
  String source_;
  std::unique_ptr<script::Program> program_;
  ScriptLimits limits_;
  const std::atomic<bool>* cancel_ = nullptr;
};

}  // namespace zo::platform
