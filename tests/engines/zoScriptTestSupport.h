// zoScriptTestSupport.h: running a script on a scripter with the common script function library
// (tests/engines).
#pragma once

#include <memory>
#include <string>

#include "engines/zoScriptManager.h"
#include "foundation/text/zoException.h"
#include "platform/script/zoScriptErrors.h"
#include "platform/script/zoScripter.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// Runs source with the library and the variables R and S bound; answers R. Exceptions pass.
inline Variant RunLibraryScript(const String& source, Variant* s = nullptr) {
  Variant r;
  Variant unused;
  platform::Scripter scripter;
  scripter.AddLibrary(std::make_unique<TzoCommonScriptFunctions>());
  scripter.AddVariable(u"R", r);
  scripter.AddVariable(u"S", s != nullptr ? *s : unused);
  scripter.SetSourceCode(source);
  scripter.Execute();
  return r;
}

// The message of the error that ends the script's run, without its place; "no error" when it ends
// normally.
inline std::string LibraryScriptError(const String& source) {
  try {
    (void)RunLibraryScript(source);
  } catch (const platform::ScriptError& e) {
    return e.ErrorMessage();
  }
  return "no error";
}

}  // namespace zo::test
