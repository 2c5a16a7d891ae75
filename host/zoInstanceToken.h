// zoInstanceToken.h: where a daemon's instance token comes from, and keeping it out of the process's
// argument list (host).
// The token authorises administration requests, so it must not stay readable in /proc/PID/cmdline:
// it is either given in a file only its owner may read (--instancetokenfile=PATH) or, when given on
// the command line, blanked in the process's own argument memory at the very start.
#pragma once

#include <cstddef>

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr char16_t kInstanceTokenParam[] = u"instancetoken";
inline constexpr char16_t kInstanceTokenFileParam[] = u"instancetokenfile";
// A token file is a short secret; anything larger is not one.
inline constexpr size_t kMaxInstanceTokenFileSize = 4096;

// The instance token of this start, from the start parameters with Prefix and "=": the content of the
// file named by instancetokenfile, else the value of instancetoken, else FreshToken. Throws when both
// parameters are given, and when the file is refused (ReadInstanceTokenFile).
[[nodiscard]] AnsiString GetInstanceToken(AnsiStringView Prefix, AnsiStringView FreshToken);

// The token stored in the file at Path: its content without leading and trailing blanks and line
// breaks. Throws an Exception naming the file when it cannot be opened, is not a regular file, grants
// group or others any access, holds more than kMaxInstanceTokenFileSize bytes, or holds no token or
// a token with control characters.
[[nodiscard]] AnsiString ReadInstanceTokenFile(StringView Path);

// Overwrites the value of every argument that names the instance token (prefix "--", separator "=",
// matched as the start-parameter lookups match) with "*" in argv's own memory, so the kernel's copy
// of the argument list (/proc/PID/cmdline, ps) no longer shows it; the argument after a bare
// "--instancetoken" is the token meant and is overwritten whole. Call after the command line was
// taken over (CommandLine::SetCommandLine) and before any other thread starts.
void HideInstanceTokenArguments(int argc, char** argv);

}  // namespace zo
