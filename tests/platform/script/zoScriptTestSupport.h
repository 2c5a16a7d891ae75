// zoScriptTestSupport.h: running small scripts in the engine tests (tests/platform/script).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/text/zoText.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScripter.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform::test {

// The folder of the script fixtures in the source tree.
inline std::filesystem::path ScriptFixtureFolder() {
  const char* root = std::getenv("ZO_SOURCE_DIR");
  return std::filesystem::path(root != nullptr ? root : ".") / "tests/platform/script/fixtures";
}

// A scripter with Emit(S), which collects lines.
class EmitScripter {
 public:
  EmitScripter() {
    scripter.DefineMethod(u"Emit", 1, ScriptTypeKind::tkNone,
                          [this](ScriptMachine& m) { lines.push_back(StringToUtf8(m.GetInputArgAsWideString(0))); });
  }
  // The lines the run emitted, joined by "\n"; a ScriptError gives "error: line L, column C: <message>".
  std::string Run(const String& source) {
    lines.clear();
    scripter.SetSourceCode(source);
    try {
      scripter.Execute();
    } catch (const ScriptError& e) {
      lines.push_back(std::string("error: ") + e.what());
    }
    std::string out;
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
  }

  Scripter scripter;
  std::vector<std::string> lines;
};

// Runs source on a fresh scripter (see EmitScripter::Run).
inline std::string RunLines(const String& source) { return EmitScripter().Run(source); }

}  // namespace zo::platform::test
