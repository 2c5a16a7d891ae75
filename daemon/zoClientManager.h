// zoClientManager.h: the daemon's two listeners, HTTP and TCP (daemon).
#pragma once

#include <cstdint>
#include <memory>

#include "daemon/zoDaemonState.h"
#include "daemon/zoServerThread.h"

namespace zo {
class TzoClassFactory;
}
namespace zo::platform {
class HttpServer;
class TcpServer;
}  // namespace zo::platform

namespace zo::daemon {

class TClientManager final {
 public:
  // Starts the HTTP server (built by the class factory, answered by HandleHttpCommand), then the TCP
  // request server. Never throws for a server that cannot start: the first failure is logged
  // ("unable to start http server (...)") and what was built so far stays.
  TClientManager(DaemonState& state, const TzoClassFactory& Factory, int32_t HttpPort, int32_t TCPPort,
                 ServerThreadOptions Options = {});
  // Stops the HTTP server, then the TCP server; errors are swallowed.
  ~TClientManager();
  TClientManager(const TClientManager&) = delete;
  TClientManager& operator=(const TClientManager&) = delete;

  [[nodiscard]] bool HttpRunning() const noexcept;
  [[nodiscard]] bool TcpRunning() const noexcept;

 private:
  std::unique_ptr<platform::HttpServer> HttpServer;
  std::unique_ptr<platform::TcpServer> ServerSocket;
};

}  // namespace zo::daemon
