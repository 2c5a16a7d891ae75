// zoTcpTestSupport.h: what the socket tests share: a wait only a fault uses up, reading to the end.
#pragma once

#include <chrono>
#include <string>

#include "platform/tcp/zoTcpConnection.h"

namespace zo::test {

inline constexpr std::chrono::milliseconds kLongWait{20000};

// Reads until the peer closes, each read waiting at most timeout.
inline std::string ReadToEnd(platform::TcpConnection& connection,
                             std::chrono::milliseconds timeout = kLongWait) {
  std::string text;
  char buffer[4096];
  while (const size_t n = connection.Read(buffer, sizeof buffer, timeout)) text.append(buffer, n);
  return text;
}

}  // namespace zo::test
