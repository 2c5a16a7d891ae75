// zoScriptFunctionsTestSupport.h: runs small scripts against one family of script functions
// (tests/engines).
#pragma once

#include <string>

#include "engines/zoScriptFunctions.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScripter.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

using ScriptFamily = void (*)(platform::Scripter&);

// Runs source on a scripter with the family defined and the variables R and X bound; X starts as x.
struct ScriptRun {
  Variant r;
  Variant x;
};

inline ScriptRun RunFamilyScript(ScriptFamily family, const String& source, Variant x = {}) {
  ScriptRun run{Variant(), std::move(x)};
  platform::Scripter s;
  family(s);
  s.AddVariable(u"R", run.r);
  s.AddVariable(u"X", run.x);
  s.SetSourceCode(source);
  s.Execute();
  return run;
}

// R after "R := <expression>;".
inline Variant Eval(ScriptFamily family, const String& expression) {
  return RunFamilyScript(family, u"R := " + expression + u";").r;
}

// R's text after "R := <expression>;".
inline String EvalText(ScriptFamily family, const String& expression) {
  return TzoTypes::VarToStr(Eval(family, expression));
}

// The message the script ended with, without its place, or "no error".
inline std::string ScriptError(ScriptFamily family, const String& source) {
  try {
    (void)RunFamilyScript(family, source);
  } catch (const platform::ScriptError& e) {
    return e.ErrorMessage();
  }
  return "no error";
}

}  // namespace zo::test
