// zoStartParameterCheck.h: the start parameters the daemon reads, and a warning for each argument that sets
// none of them (daemon). Stateless.
#pragma once

#include <span>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {
class SecretMask;
}  // namespace zo

namespace zo::daemon {

// A warning for each argument that sets no start parameter the daemon reads ("--name=value", the name in
// any case): one with an unknown name, and one with a known name but without "=" and a value. The
// argument's name is written log-safe with Mask's secret masked first, its value never (it could be a
// mistyped token), nor an argument after a known name without "=" ("--instancetoken TOKEN"). Empty when
// every argument sets one.
[[nodiscard]] std::vector<String> IgnoredStartParameterWarnings(std::span<const String> Arguments,
                                                                const SecretMask& Mask);

}  // namespace zo::daemon
