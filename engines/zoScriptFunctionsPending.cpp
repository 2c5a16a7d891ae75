// zoScriptFunctionsPending.cpp: empty stand-ins for the script function families whose own units are
// not on this branch yet (engines). Delete this file when zoScriptFunctionsFiles.cpp,
// zoScriptFunctionsText.cpp, zoScriptFunctionsConversions.cpp and zoScriptFunctionsHttp.cpp arrive.
#include "engines/zoScriptFunctions.h"

namespace zo {

void DefineFileScriptFunctions(platform::Scripter& /*Target*/) {}
void DefineTextScriptFunctions(platform::Scripter& /*Target*/) {}
void DefineConversionScriptFunctions(platform::Scripter& /*Target*/) {}
void DefineHttpScriptFunctions(platform::Scripter& /*Target*/) {}

}  // namespace zo
