// zoScriptParser_fuzz.cpp: libFuzzer target for the script engine's lexer, parser and resolver, with a
// short bounded run of whatever compiles.
//
// The input is a script in UTF-8. Compiling must either succeed or raise ScriptError; running must end,
// within its step, time and depth bounds, normally or with ScriptError. Anything else is a fault.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScripter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  zo::platform::Scripter scripter;
  scripter.DefineMethod(u"Emit", 1, zo::platform::ScriptTypeKind::tkNone, [](zo::platform::ScriptMachine&) {});
  scripter.SetLimits(zo::platform::ScriptLimits{20000, std::chrono::milliseconds(200), 200});
  scripter.SetSourceCode(zo::Utf8ToString(source));
  try {
    scripter.Compile();
  } catch (const zo::platform::ScriptError&) {
    return 0;
  }
  try {
    scripter.Execute();
  } catch (const zo::platform::ScriptError&) {
  }
  return 0;
}
