// zoConverterRun.h: outside converter programs (LibreOffice, msgconvert) run in a job folder of their
// own with a time limit, within the converter bounds and with nothing left behind (platform/office).
// Stateless; runs on distinct threads do not meet.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/office/zoConverterBounds.h"

namespace zo::platform {

class PrivateFolder;

// How a converter program is started. Tests point `program` at a stand-in and shorten `timeLimit`.
struct ConverterSettings {
  // The program's name (searched in PATH) or path.
  std::string program;
  // After this everything the conversion started is killed and the conversion fails; 0 or less waits
  // without limit.
  std::chrono::milliseconds timeLimit{0};
  // Where the conversion's private folder is made; empty: the system's temp folder.
  std::string tempParent;
  // The sandbox program the converter runs in (zoConverterSandbox.h); empty: none.
  std::string sandbox;
  // The output, memory and free-space bounds of its runs.
  ConverterBounds bounds = CurrentConverterBounds();
};

// The end of one conversion: done, or why not, as an English text for the log.
struct ConversionOutcome {
  ConversionOutcome() = default;
  ConversionOutcome(bool isDone, std::string why, std::optional<int> code = std::nullopt)
      : done(isDone), reason(std::move(why)), exitCode(code) {}

  bool done = false;
  std::string reason;
  // The program's exit code where it ran to its own end; nothing otherwise.
  std::optional<int> exitCode;
};

using ConversionClock = std::chrono::steady_clock;

// When a conversion that begins now with settings must be done (its time limit from now).
[[nodiscard]] ConversionClock::time_point ConversionDeadline(const ConverterSettings& settings);

// Runs argv (argv[0] is settings.program; job folder paths in it as JobView names them) in the job
// folder with the environment additions until deadline, its processes within settings.bounds.memoryBytes
// of memory together, no file it writes larger than the output bound or the room above the free-space
// floor (zoConverterJob.h); no limit on address space stops an allocation. With settings.sandbox the
// program is confined to the job folder (which must hold everything it reads besides the system and the
// readable files) and sees only the environment additions and the locale; without, it inherits this
// process's environment. Whatever the program leaves running is killed when it ends, and everything is
// killed when the deadline passes or a bound is passed (killed processes that do not end at once leave
// job to be removed once they have, as RunJob does). Done when the program exited with code 0, the reason
// then holding what it complained of (for a caller that finds no output); otherwise the reason names
// `tool` and the bound it passed or what its error output says, or says that the sandbox cannot be set
// up (kMsgSandboxUnavailable). Never throws.
[[nodiscard]] ConversionOutcome RunConverter(const std::vector<std::string>& argv, PrivateFolder& job,
                                             std::vector<std::pair<std::string, std::string>> environment,
                                             const ConverterSettings& settings, const std::string& tool,
                                             ConversionClock::time_point deadline);

// Copies source into the job folder's folder (in/ unless said) under its own name, for a converter that
// sees only its job folder, and returns the copy's name inside the job folder ("in/" + name). Throws
// zo::Exception with the system's reason when it cannot be copied.
std::string CopyIntoJob(const std::string& source, const PrivateFolder& job, const std::string& folder = "in");

// The lines of a converter's error output worth logging (its errors, not its warnings), joined by
// "; ", with control characters escaped and cut to a few hundred bytes (LogSafeUtf8); empty when there
// are none.
[[nodiscard]] std::string ConverterDiagnostic(const std::string& output);

// The reason of a conversion by tool that passed the time limit of settings: "<tool> did not finish
// within 40 s and was stopped".
[[nodiscard]] std::string TimeLimitPassed(const std::string& tool, const ConverterSettings& settings);

}  // namespace zo::platform
