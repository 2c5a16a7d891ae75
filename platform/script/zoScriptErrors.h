// zoScriptErrors.h: the error a script ends with, and the runtime library's messages (platform/script).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/text/zoException.h"
#include "foundation/text/zoText.h"

namespace zo::platform {

// A compile error or a runtime error the script did not handle. what() is "line L, column C: " and
// the message; ErrorMessage() is the message alone, ClassName() the exception class ("EDivByZero",
// "Exception", or "EScriptError" for a compile error).
class ScriptError : public Exception {
 public:
  ScriptError(const std::string& message, std::string className, int32_t line, int32_t column);

  [[nodiscard]] const std::string& ErrorMessage() const noexcept { return message_; }
  [[nodiscard]] int32_t Line() const noexcept { return line_; }
  [[nodiscard]] int32_t Column() const noexcept { return column_; }

 private:
  std::string message_;
  int32_t line_;
  int32_t column_;
};

}  // namespace zo::platform

namespace zo::platform::script {

struct SourcePos;

inline constexpr std::string_view kClassCompileError = "EScriptError";

// Runtime errors: message and class name as the runtime library has them.
inline constexpr std::string_view kMsgDivByZero = "Division by zero";
inline constexpr std::string_view kClassDivByZero = "EDivByZero";
inline constexpr std::string_view kMsgZeroDivide = "Floating point division by zero";
inline constexpr std::string_view kClassZeroDivide = "EZeroDivide";
inline constexpr std::string_view kMsgInvalidOp = "Invalid floating point operation";
inline constexpr std::string_view kClassInvalidOp = "EInvalidOp";
inline constexpr std::string_view kMsgFloatOverflow = "Floating point overflow";
inline constexpr std::string_view kClassFloatOverflow = "EOverflow";
inline constexpr std::string_view kMsgRangeError = "Range check error";
inline constexpr std::string_view kClassRangeError = "ERangeError";
inline constexpr std::string_view kMsgIntOverflow = "Integer overflow";
inline constexpr std::string_view kClassIntOverflow = "EIntOverflow";
inline constexpr std::string_view kMsgStackOverflow = "Stack overflow";
inline constexpr std::string_view kClassStackOverflow = "EStackOverflow";
inline constexpr std::string_view kMsgAccessViolation = "Access violation";
inline constexpr std::string_view kClassAccessViolation = "EAccessViolation";
inline constexpr std::string_view kMsgInvalidCast = "Invalid class typecast";
inline constexpr std::string_view kClassInvalidCast = "EInvalidCast";
inline constexpr std::string_view kMsgOutOfMemory = "Out of memory";
inline constexpr std::string_view kClassOutOfMemory = "EOutOfMemory";
inline constexpr std::string_view kMsgReRaise = "Re-raising an exception only allowed in exception handler";
inline constexpr std::string_view kClassConvertError = "EConvertError";
inline constexpr std::string_view kClassVariantCast = "EVariantTypeCastError";
inline constexpr std::string_view kMsgInvalidVariantOp = "Invalid variant operation";
inline constexpr std::string_view kClassInvalidVariantOp = "EVariantInvalidOpError";
inline constexpr std::string_view kMsgDateEncode = "Invalid argument to date encode";
inline constexpr std::string_view kMsgTimeEncode = "Invalid argument to time encode";
inline constexpr std::string_view kClassStringListError = "EStringListError";
inline constexpr std::string_view kMsgDuplicateString = "String list does not allow duplicates";
inline constexpr std::string_view kMsgSortedListError = "Operation not allowed on sorted list";
// Ends a stopped run; scripts cannot catch it.
inline constexpr std::string_view kMsgStopped = "Script stopped";
inline constexpr std::string_view kMsgStepBudget = "Script step budget exhausted";
inline constexpr std::string_view kMsgTimeBudget = "Script time budget exhausted";
inline constexpr std::string_view kClassAbort = "EAbort";
inline constexpr std::string_view kMsgNestingTooDeep = "Nesting too deep";

// "'<text>' is not a valid integer value" and the other conversion messages.
[[nodiscard]] std::string InvalidInteger(StringView text);
[[nodiscard]] std::string InvalidFloat(StringView text);
[[nodiscard]] std::string InvalidDate(StringView text);
[[nodiscard]] std::string InvalidTime(StringView text);
[[nodiscard]] std::string InvalidDateTime(StringView text);
[[nodiscard]] std::string InvalidBoolean(StringView text);
// "List index out of bounds (<index>)".
[[nodiscard]] std::string ListIndexError(int64_t index);
// "Could not convert variant of type (<from>) into type (<to>)".
[[nodiscard]] std::string VariantConvertError(std::string_view from, std::string_view to);

// Throws zo::Exception with message and class name.
[[noreturn]] void RaiseRuntime(std::string_view className, std::string_view message);

// A compile error at pos; throws ScriptError with class kClassCompileError.
[[noreturn]] void CompileError(const SourcePos& pos, std::string_view message);
[[noreturn]] void CompileError(const SourcePos& pos, StringView message);

// Thrown past the script's handlers when the host stops a run or a budget runs out.
class ScriptAbort : public Exception {
 public:
  explicit ScriptAbort(std::string_view message) : Exception(std::string(message), std::string(kClassAbort)) {}
};

}  // namespace zo::platform::script
