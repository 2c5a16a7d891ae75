// zoFailureReply.h: the reply a document command gives for a failure, whole whatever its message holds
// (daemon). Stateless and reentrant.
#pragma once

#include <functional>

#include "foundation/text/zoText.h"

namespace zo::daemon {

// Writes Command's failure reply with Message to Sink, as TzoComTools::WriteComString writes a message
// (BeforeLastPiece included): QUERYEXT's is the plain text "<RESULT><Result=ERROR><MESSAGE=" Message
// "></RESULT>", every other command's the encoded RESULT of "Result=ERROR" and "Message=" Message. A
// message that a plain part cannot carry ("<", ">" or a zero byte) makes QUERYEXT's reply encoded too,
// so a client reads every message whole. True when Sink took every piece.
bool WriteFailureReply(AnsiStringView Command, AnsiStringView Message,
                       const std::function<bool(AnsiStringView Piece)>& Sink,
                       const std::function<void()>& BeforeLastPiece = {});

}  // namespace zo::daemon
