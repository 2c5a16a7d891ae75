// zoRequestFailure.h: why a tagged request could not be read or parsed, for the line that reports it
// (daemon). Stateless.
#pragma once

#include <chrono>
#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {
class SecretMask;
}  // namespace zo

namespace zo::daemon {

// Why reading a request stopped.
enum class RequestReadStop {
  kComplete,  // the request's closing token came
  kClosed,    // the client closed its side, or the connection broke
  kQuiet,     // nothing more came within the wait
  kStopped,   // the daemon's stop ended the reading
};

// Bytes of a request's start the reason quotes when they are no tagged request.
inline constexpr size_t kQuotedRequestBytes = 64;

// Why a request of Size bytes, whose first bytes are Head, is no request the daemon can parse, given
// how its reading stopped and how long each wait lasted (Wait). Head holds the first bytes read (a few
// hundred are enough; all of them when Size is smaller). Says how the reading ended and what came:
//   "the client closed the connection without sending anything", "nothing came within 60 s",
//   "the client closed the connection after 18 bytes, which are an HTTP request, not a tagged one:
//    GET / HTTP/1.0", "... which are no tagged request: garbage",
//   "nothing more came within 60 s after 21 bytes, which do not end with the closing token
//    </CREATEDOCEXT>", "the daemon's stop ended the connection after 163577898 bytes, which ...",
// and for a request that came whole but cannot be parsed "the request does not have the form
// <COMMAND>...</COMMAND>". Client bytes in it are escaped and cut, Mask's secret masked before the cut
// (TaggedTextForLog, ClientTextForLog); Head holds TaggedHeadBytes(kQuotedRequestBytes, Mask) bytes
// where the request has them.
[[nodiscard]] String UnreadableRequestReason(AnsiStringView Head, uint64_t Size, RequestReadStop Stop,
                                             std::chrono::milliseconds Wait, const SecretMask& Mask);

}  // namespace zo::daemon
