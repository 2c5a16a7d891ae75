// zoMsgConvert.h: Outlook message files made into MIME mail files by msgconvert (platform/office).
// Stateless; conversions on distinct threads do not meet.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/office/zoConverterRun.h"

namespace zo::platform {

inline constexpr std::chrono::milliseconds kMsgConvertTimeLimit = std::chrono::minutes(1);
// The name of a conversion's private folder before its six random characters.
inline constexpr std::string_view kMsgJobFolderPrefix = "zo-msg-";

// msgconvert from PATH, kMsgConvertTimeLimit, the system's temp folder, the sandbox while it is on.
[[nodiscard]] ConverterSettings MsgConverterDefaults();

// Writes the mail of the Outlook message source (.msg) as a MIME mail file to emlPath, replacing a
// file there; msgconvert works on a copy of the source in a private folder that is removed afterwards
// (in the sandbox, the only folder it sees). Not done, with the reason, when the source cannot be
// copied, the sandbox cannot be set up, msgconvert cannot start, fails, passes the time limit or writes
// nothing; nothing is written to emlPath then. Never throws.
[[nodiscard]] ConversionOutcome ConvertMsgToEml(const std::string& source, const std::string& emlPath,
                                                const ConverterSettings& settings = MsgConverterDefaults());

}  // namespace zo::platform
