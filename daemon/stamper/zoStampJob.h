// zoStampJob.h: one stamping job handed from the daemon to its stamp helper (daemon/stamper).
// The daemon writes the job into the job's own folder, the helper reads it, does it and answers with its
// exit code (and, on failure, the message on its standard output). Stateless and reentrant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "daemon/zoStampOptions.h"
#include "foundation/text/zoText.h"

namespace zo::daemon {

enum class StampJobKind : uint8_t { kStamp, kRemoveStamps };

struct StampJob {
  StampJobKind Kind = StampJobKind::kStamp;
  String File;                  // the PDF, changed in place
  String Text;                  // kStamp: the text to stamp
  TStampOptions Options;        // kStamp: engine, position, font, size and colour (Options.Text unused)
  TStampRemoveDefs RemoveDefs;  // kRemoveStamps: what counts as a stamp
};

// The helper's exit codes; any other end (another code, a signal) is a crash.
inline constexpr int kStampExitChanged = 0;      // the file was stamped, or lost stamps, and saved
inline constexpr int kStampExitUnchanged = 2;    // the file stays as it was
inline constexpr int kStampExitFailed = 3;       // standard output holds the message (UTF-8)
inline constexpr int kStampExitOutOfMemory = 4;  // an allocation failed

inline constexpr std::string_view kMsgBadStampJob = "invalid stamp job";

// The job as bytes: every text is kept exactly (UTF-16 code units, NUL included).
[[nodiscard]] std::string EncodeStampJob(const StampJob& Job);
// Reads what EncodeStampJob wrote; throws kMsgBadStampJob for anything else.
[[nodiscard]] StampJob DecodeStampJob(std::string_view Data);

}  // namespace zo::daemon
