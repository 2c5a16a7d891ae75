// zoScriptHttpTimeoutPending.cpp: the read time-out of the script HTTP functions until the script
// library's HTTPTIMEOUT variable provides it (engines).
#include "engines/zoScriptHttpTimeout.h"

namespace zo {

int32_t ScriptHttpTimeout() { return 1800000; }

}  // namespace zo
