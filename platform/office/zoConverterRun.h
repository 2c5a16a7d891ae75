// zoConverterRun.h: outside converter programs run with a time limit and nothing left behind
// (platform/office). Stateless; runs on distinct threads do not meet.
#pragma once

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace zo::platform {

// How a converter program is started. Tests point `program` at a stand-in and shorten `timeLimit`.
struct ConverterSettings {
  // The program's name (searched in PATH) or path.
  std::string program;
  // After this the program and everything it started are killed and the conversion fails; 0 or less
  // waits without limit.
  std::chrono::milliseconds timeLimit{0};
  // Where the conversion's private folder is made; empty: the system's temp folder.
  std::string tempParent;
  // The sandbox program the converter runs in (zoConverterSandbox.h); empty: none.
  std::string sandbox;
};

// The end of one conversion: done, or why not, as an English text for the log.
struct ConversionOutcome {
  bool done = false;
  std::string reason;
};

// Runs argv (argv[0] is settings.program) in workFolder with the environment additions, within
// settings.timeLimit. With settings.sandbox the program is confined to workFolder (which must hold
// everything it reads besides the system) and sees only the environment additions and the locale;
// without, it inherits this process's environment. Whatever the program leaves running is killed when
// it ends, and everything is killed when the limit passes. Done when the program exited with code 0,
// the reason then holding what it complained of (for a caller that finds no output); otherwise the
// reason names `tool` and what its error output says, or says that the sandbox cannot be set up
// (kMsgSandboxUnavailable). Never throws.
[[nodiscard]] ConversionOutcome RunConverter(const std::vector<std::string>& argv,
                                             const std::string& workFolder,
                                             std::vector<std::pair<std::string, std::string>> environment,
                                             const ConverterSettings& settings, const std::string& tool);

// Copies source into jobFolder/in/ under its own name, for a converter that sees only its job folder,
// and returns the copy's path. Throws zo::Exception with the system's reason when it cannot be copied.
[[nodiscard]] std::string CopyIntoJob(const std::string& source, const std::string& jobFolder);

// Moves a converter's output file to target (replacing a file there), also across file systems.
// Not done, with the system's reason, when it cannot be placed; nothing is left at target then.
[[nodiscard]] ConversionOutcome PlaceOutput(const std::string& output, const std::string& target);

// The lines of a converter's error output worth logging (its errors, not its warnings), joined by
// "; " and cut to a few hundred bytes; empty when there are none.
[[nodiscard]] std::string ConverterDiagnostic(const std::string& output);

}  // namespace zo::platform
