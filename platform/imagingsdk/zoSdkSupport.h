// zoSdkSupport.h: small helpers the imaging stand-in's own units share (platform/imagingsdk).
// Internal to platform/imagingsdk; stateless apart from Poppler's process-wide report hook.
#pragma once

#include <string>

namespace zo::platform {

// True when path names a regular file (links followed).
[[nodiscard]] bool IsRegularFile(const std::string& path);
// Poppler reports damaged files on stderr; the stand-in reports through its statuses instead. Once per
// process, safe from any thread.
void QuietPoppler();

}  // namespace zo::platform
