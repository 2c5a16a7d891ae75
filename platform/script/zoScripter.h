// zoScripter.h: the script engine stand-in: a Pascal-syntax scripter with function libraries (platform/script).
// A Scripter compiles its source once and runs it on the calling thread; one scripter must not be used by two
// threads at once, distinct scripters share nothing. Values are Variants; names are case-insensitive.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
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
  int32_t DefaultArgCount = 0;  // optional trailing arguments
  std::vector<int32_t> VarArgs;  // 0-based positions passed by reference

  ScriptMethod& SetDefaultArgs(int32_t Count) {
    DefaultArgCount = Count;
    return *this;
  }
  ScriptMethod& SetVarArgs(int32_t Position) {
    VarArgs.push_back(Position);
    return *this;
  }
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

class Scripter;

// A function library: Init defines its functions, constants and variables on the scripter it is added to.
class ScriptLibrary {
 public:
  virtual ~ScriptLibrary() = default;
  virtual void Init(Scripter& Target) = 0;
};

struct ScriptProgram;

// The Pascal-syntax scripter. Supported: an optional "program" line and "var" section, begin..end blocks (or
// bare statements), := assignment, if/then/else, case-free control (while, repeat..until, for..to/downto),
// try..except / try..finally, raise, exit, break, continue, procedure and function calls with by-reference
// arguments, string and array indexing, the operators + - * / div mod and or xor not shl shr and the
// comparisons; 'text' literals with '' and #nn characters; {..}, (*..*) and // comments. The built-in
// routines are Length, Copy, Pos, UpperCase, LowerCase, Trim, IntToStr, StrToInt, StrToIntDef, FloatToStr,
// Chr, Ord, Inc, Dec, Assigned and ExceptionMessage.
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

  void SetSourceCode(String Source);
  [[nodiscard]] const String& SourceCode() const noexcept { return source_; }
  // Compiles the source; a syntax error raises "Script error at line L, column C: <what>".
  void Compile();
  // Compiles when the source changed since the last compile, then runs it. An exception the script does not
  // catch leaves with its own message.
  void Execute();

  [[nodiscard]] const ScriptMethod* FindMethod(StringView UpperName) const;
  [[nodiscard]] const Variant* FindConstant(StringView UpperName) const;
  [[nodiscard]] const ScriptVariable* FindVariable(StringView UpperName) const;

 private:
  std::vector<std::unique_ptr<ScriptLibrary>> libraries_;
  std::map<String, ScriptMethod, std::less<>> methods_;
  std::map<String, Variant, std::less<>> constants_;
  std::map<String, ScriptVariable, std::less<>> variables_;
  String source_;
  std::unique_ptr<ScriptProgram> program_;
};

}  // namespace zo::platform
