// zoTcpClient.h: opening a TCP connection with a time-out (platform/tcp). Stateless and reentrant.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/tcp/zoTcpConnection.h"

namespace zo::platform {

class TcpClient final {
 public:
  // Connects to `host` (a name or a numeric IPv4/IPv6 address, brackets allowed) and `port`, trying
  // each address the resolver gives until one answers; the whole attempt takes at most `timeout`
  // (name resolution aside). Throws zo::Exception "cannot connect to <host>:<port>: <reason>" when no
  // address answers in time.
  [[nodiscard]] static TcpConnection Connect(const std::string& host, uint16_t port,
                                             std::chrono::milliseconds timeout);
  // The same for a numeric IPv4 or IPv6 address only: no name is looked up. Throws as Connect, also
  // when `address` is no numeric address.
  [[nodiscard]] static TcpConnection ConnectAddress(const std::string& address, uint16_t port,
                                                    std::chrono::milliseconds timeout);
};

}  // namespace zo::platform
