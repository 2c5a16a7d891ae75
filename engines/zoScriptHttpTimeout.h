// zoScriptHttpTimeout.h: the read time-out of the script HTTP functions (engines).
// The value is the process-wide script variable HTTPTIMEOUT; reading it takes no lock.
#pragma once

#include <cstdint>

namespace zo {

// The current read time-out of HttpGet, HttpPost and HttpPut in milliseconds (1800000 until a script
// changes it).
[[nodiscard]] int32_t ScriptHttpTimeout();

}  // namespace zo
