// zoStampChild.h: one stamp job done by the stamp helper in a child process with limits (daemon).
// The PDF library is not trusted with hostile files: a crash, a hang or a memory bomb ends the child, and
// the daemon answers a failed stamping. Stateless; calls on separate threads do not meet.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "daemon/stamper/zoStampJob.h"
#include "daemon/zoStampOptions.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterSandbox.h"

namespace zo::daemon {

// Messages of a child that did not end on its own terms; each is followed by a detail and ")".
inline constexpr std::u16string_view kMsgStampHelperSignal = u"stamp helper ended by signal (";
inline constexpr std::u16string_view kMsgStampHelperTime = u"stamp helper passed its time limit (";
inline constexpr std::u16string_view kMsgStampHelperCpu = u"stamp helper passed its CPU time limit (";
inline constexpr std::u16string_view kMsgStampHelperMemory = u"stamp helper passed its memory limit (";
inline constexpr std::u16string_view kMsgStampHelperExit = u"stamp helper ended with exit code (";
// A helper the loader could not even start within its address-space limit.
inline constexpr std::u16string_view kMsgStampHelperStart =
    u"stamp helper could not start within its memory limit (";
// A helper that reported a changed file and left none.
inline constexpr std::u16string_view kMsgStampHelperNoOutput = u"stamp helper left no stamped file";

enum class StampChildResult { kChanged, kUnchanged };

// The stamp helper beside the running program. Throws when the program's own path cannot be read.
[[nodiscard]] std::string DefaultStampHelper();

// Runs Job in the program Helper, started with the limits of Limits, and waits for it until Deadline
// at the latest (then it is killed), or until the converters stop (platform/office/zoConverterBounds.h).
// Its processes together stay within Bounds.memoryBytes and the converters' bound on processes, and
// none of them runs on when it returns (a killed helper's may still be ending). The child works on a
// copy of Job.File in a private folder beside the file, which is removed afterwards in every case, by
// Deadline (what is left then is removed in the background, as is the folder of a killed helper whose
// processes have not ended yet); no file it writes may pass Bounds.outputBytes or the room above
// Bounds.minFreeBytes on that file system. A changed copy is taken back as the converters' output is
// (platform/office/zoConverterOutput.h: a regular file with one link, within Bounds.outputBytes) and
// copied over Job.File whole, with the file's permissions, so the file is always either as it was or
// completely stamped. With a Sandbox program (the converter sandbox) the child sees of the files only
// its job folder and has no network. Throws zo::Exception with the helper's message, with one of the
// kMsgStampHelper... texts, with the reason its output is refused (an empty copy included) or a bound was
// passed, when the helper cannot be started, or with kMsgSandboxUnavailable when the sandbox cannot be set
// up. What the helper wrote reaches a message with Mask's secret masked, escaped and cut (LogSafeUtf8).
StampChildResult RunStampChild(const std::string& Helper, const StampJob& Job, const TStampLimits& Limits,
                               std::chrono::steady_clock::time_point Deadline, const SecretMask& Mask,
                               const std::string& Sandbox = platform::DefaultSandboxProgram(),
                               const platform::ConverterBounds& Bounds = platform::CurrentConverterBounds());

}  // namespace zo::daemon
