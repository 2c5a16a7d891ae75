// zoFailureReply.cpp: failure replies in the form each command answers them.
#include "daemon/zoFailureReply.h"

#include <array>

#include "host/zoComTools.h"

namespace zo::daemon {

bool WriteFailureReply(AnsiStringView Command, AnsiStringView Message,
                       const std::function<bool(AnsiStringView Piece)>& Sink,
                       const std::function<void()>& BeforeLastPiece) {
  const bool query = Command == "QUERYEXT";
  const AnsiString message = AnsiString(query ? "MESSAGE=" : "Message=").append(Message);
  const std::array<AnsiStringView, 2> parts = {"Result=ERROR", message};
  if (!query || !TzoComTools::FitsPlainMessage(message)) {
    return TzoComTools::WriteComString("RESULT", true, false, parts, Sink, BeforeLastPiece);
  }
  // QUERYEXT's own plain text, without the flag tokens.
  const AnsiString reply = "<RESULT><" + AnsiString(parts[0]) + "><" + message + "></RESULT>";
  if (BeforeLastPiece) BeforeLastPiece();
  return Sink(reply);
}

}  // namespace zo::daemon
