// zoComClient.h: the client side of the tagged text protocol: one request per connection, and
// fail-over over a list of servers (host).
// ComClient is stateless and reentrant: every operation is class-level. The fail-over state lives in
// the caller's TServerList; a list shared by threads needs the caller's own lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

struct TComPart;
using TComResExt = std::vector<TComPart>;

// One server of a list.
struct TServer {
  bool Active = false;  // believed to be up
  String Host;          // host name or IP address
  int32_t Port = 0;
};

struct TServerList {
  std::vector<TServer> Server;
  bool Rotate = false;  // start each search after the server used last
  int32_t ActId = 0;    // index of the server used last
};

// The request that probes whether a server is up.
inline constexpr AnsiStringView kAliveRequest = "<ALIVE><></ALIVE>";
// Bytes moved by one socket write or read.
inline constexpr size_t kComChunk = 10000;

class ComClient {
 public:
  ComClient() = delete;

  // Connects to Server:Port, sends Quest and reads the answer until it is complete (IsComplete), a
  // wait for data exceeds ResWait milliseconds or the peer closes. ConWait bounds the connection
  // attempt and each wait while sending. True, with the raw answer in ComText, when a non-empty answer
  // ending with ">" came; false otherwise (ComText then holds what came, or stays as it was when the
  // exchange failed). Never throws.
  static bool AskServer(StringView Server, int32_t Port, int32_t ConWait, int32_t ResWait, AnsiString& Quest,
                        AnsiString& ComText) noexcept;

  // The same, then ParseComAnswer with ParseParVal into ComTyp and comres. True when the answer came and
  // parsed; on false comres is emptied and ComTyp left as it was. Never throws.
  static bool AskServer(StringView Server, int32_t Port, int32_t ConWait, int32_t ResWait, AnsiString& Quest,
                        AnsiString& ComTyp, TComResExt& comres) noexcept;

  // The same with fail-over over ServerList: picks an active server (PickServer) and asks it; a server
  // that fails or gives no parseable answer is marked inactive and the next one is picked. When no
  // server is active, every server is probed (ProbeServer) and the call returns false, so the next call
  // can use those that answered. ServerId receives the index of the server used (0 when none was up).
  // An empty list gives false and is left alone. Never throws.
  static bool AskServer(TServerList& ServerList, int32_t ConWait, int32_t ResWait, AnsiString& Quest,
                        AnsiString& ComTyp, TComResExt& comres, int32_t& ServerId) noexcept;

  // Picks the first active server from ActId (+1 with Rotate; wrapping to 0 past the end), then from
  // index 0; sets ServerId and ActId to it and returns true. When none is active: ActId and ServerId
  // become 0, every server is probed in list order, and the result is false. Requires: a non-empty
  // list.
  static bool PickServer(TServerList& ServerList, int32_t& ServerId);

  // Sends kAliveRequest to server Index (2000 ms to send, 5000 ms to answer); Active := whether a
  // parseable answer came. Requires: Index within the list.
  static void ProbeServer(TServerList& ServerList, int32_t Index);

  // True when Server is used as an IP address: the text before its first "." reads as a whole number
  // above 0. Names without "." are host names.
  [[nodiscard]] static bool IsAddressForm(StringView Server);
};

}  // namespace zo
