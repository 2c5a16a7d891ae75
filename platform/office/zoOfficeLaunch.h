// zoOfficeLaunch.h: the helper programs LibreOffice starts on its own, such as Ghostscript for a figure in
// EPS (platform/office). A converter may make no socket pair, which LibreOffice's program launcher asks for
// as the channel a started child reports a failed exec on: LibreOffice runs with a library of ours
// preloaded (preload/zoofficelaunch.cpp), handed over in its job folder, that gives the launcher a pipe
// instead, which serves that one-way use alike and holds no more than any pipe. The library keeps a record
// in the job folder: that it was loaded, and every helper LibreOffice could not start, so a conversion that
// lost a figure either way fails rather than reporting done. Stateless.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zo::platform {

// The preloaded library's file name; it is looked for beside the running program first.
inline constexpr std::string_view kOfficeLaunchLibrary = "zoofficelaunch.so";
// The variable that names the library's record.
inline constexpr std::string_view kLaunchRecordVariable = "ZO_LAUNCH_RECORD";
// The record's name in the job folder: the line kLaunchRecordLoaded, written by the first process that
// loads the library, then the programs not started, one a line.
inline constexpr std::string_view kLaunchRecordName = "launch-record";
inline constexpr std::string_view kLaunchRecordLoaded = "loaded";
// Where the library is handed over in the job folder.
inline constexpr std::string_view kLaunchLibraryInJob = "launch/zoofficelaunch.so";
// The runtime library whose program launcher alone gets a pipe for a socket pair.
inline constexpr std::string_view kLauncherLibrary = "libuno_sal.so";

// The library's path: beside the running program (where the installation puts it), else where the build
// made it; nothing when it is in neither place.
[[nodiscard]] std::optional<std::string> OfficeLaunchLibrary();

// What the library recorded in a job folder.
struct LaunchRecord {
  // A process of the conversion loaded the library (there is a record).
  bool loaded = false;
  // The programs it recorded as not started, as a text for the log (escaped, cut); nothing when none.
  std::optional<std::string> failed;
};

// The record in the job folder jobFolder (a descriptor), read back as converter output is. Throws
// zo::Exception when the record is no regular file of one name or is larger than a few KiB.
[[nodiscard]] LaunchRecord ReadLaunchRecord(int jobFolder);

}  // namespace zo::platform
