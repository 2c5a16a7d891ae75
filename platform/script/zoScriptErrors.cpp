// zoScriptErrors.cpp: script errors and the runtime library's messages (platform/script).
#include "platform/script/zoScriptErrors.h"

#include "platform/script/zoScriptLexer.h"

namespace zo::platform {

namespace {

std::string Placed(const std::string& message, int32_t line, int32_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + message;
}

}  // namespace

// what() carries the placed text, while message_ keeps the bare message for ErrorMessage.
ScriptError::ScriptError(const std::string& message, std::string className, int32_t line, int32_t column)
    : Exception(Placed(message, line, column), std::move(className)), message_(message), line_(line), column_(column) {}

}  // namespace zo::platform

namespace zo::platform::script {

namespace {

// Converts the text to UTF-8, wraps it in single quotes and appends tail after a space, as in
// "'abc' is not a valid integer value".
std::string Quoted(StringView text, std::string_view tail) { return "'" + StringToUtf8(text) + "' " + std::string(tail); }

}  // namespace

std::string InvalidInteger(StringView text) { return Quoted(text, "is not a valid integer value"); }
std::string InvalidFloat(StringView text) { return Quoted(text, "is not a valid floating point value"); }
std::string InvalidDate(StringView text) { return Quoted(text, "is not a valid date"); }
std::string InvalidTime(StringView text) { return Quoted(text, "is not a valid time"); }
std::string InvalidDateTime(StringView text) { return Quoted(text, "is not a valid date and time"); }
std::string InvalidBoolean(StringView text) { return Quoted(text, "is not a valid boolean value"); }

std::string ListIndexError(int64_t index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

std::string VariantConvertError(std::string_view from, std::string_view to) {
  return "Could not convert variant of type (" + std::string(from) + ") into type (" + std::string(to) + ")";
}

// Throws a plain Exception with no position; only CompileError adds line and column through
// ScriptError.
void RaiseRuntime(std::string_view className, std::string_view message) {
  throw Exception(std::string(message), std::string(className));
}

void CompileError(const SourcePos& pos, std::string_view message) {
  throw ScriptError(std::string(message), std::string(kClassCompileError), pos.line, pos.column);
}

// Converts the UTF-16 message to UTF-8 and defers to the narrow overload.
void CompileError(const SourcePos& pos, StringView message) { CompileError(pos, StringToUtf8(message)); }

}  // namespace zo::platform::script
