// zoScriptFunctions.h: the families of the common script functions, each defined on a scripter by its own
// unit (engines). Every definer is stateless; the functions run on the thread that executes the script.
#pragma once

#include "platform/script/zoScripter.h"

namespace zo {

// Processes, pauses, message boxes, environment, computer and user names, INI files.
void DefineSystemScriptFunctions(platform::Scripter& Target);
// Files and paths.
void DefineFileScriptFunctions(platform::Scripter& Target);
// Text, encodings, patterns and ciphers.
void DefineTextScriptFunctions(platform::Scripter& Target);
// Conversions, variants, numbers and dates.
void DefineConversionScriptFunctions(platform::Scripter& Target);
// Registry.
void DefineRegistryScriptFunctions(platform::Scripter& Target);
// HTTP and mail.
void DefineHttpScriptFunctions(platform::Scripter& Target);

}  // namespace zo
