// zoOfficeLaunch.h: the helper programs LibreOffice starts on its own, such as Ghostscript for a figure in
// EPS (platform/office). A converter may make no socket pair, which LibreOffice's program launcher asks for
// as the channel a started child reports a failed exec on: LibreOffice runs with a library of ours
// preloaded (preload/zoofficelaunch.cpp) that gives the launcher a pipe instead, which serves that one-way
// use alike and holds no more than any pipe, and that records every helper LibreOffice could not start, so
// a conversion that lost a figure that way fails rather than reporting done. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zo::platform {

// The preloaded library's file name; it is looked for beside the running program first.
inline constexpr std::string_view kOfficeLaunchLibrary = "zoofficelaunch.so";
// The variable that names the file the library records failed starts in, one program a line.
inline constexpr std::string_view kLaunchReportVariable = "ZO_LAUNCH_REPORT";
// That file's name in the job folder.
inline constexpr std::string_view kLaunchReportName = "launch-failures";
// The runtime library whose program launcher alone gets a pipe for a socket pair.
inline constexpr std::string_view kLauncherLibrary = "libuno_sal.so";

// The library's path: beside the running program (where the installation puts it), else where the build
// made it; nothing when it is in neither place.
[[nodiscard]] std::optional<std::string> OfficeLaunchLibrary();

// The programs the library recorded in the job folder jobFolder (a descriptor) as not started, as a text
// for the log (escaped, cut); nothing when none was recorded. Throws zo::Exception when the record is no
// regular file of one name or is larger than a few KiB.
[[nodiscard]] std::optional<std::string> FailedLaunches(int jobFolder);

}  // namespace zo::platform
