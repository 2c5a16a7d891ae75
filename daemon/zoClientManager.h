// zoClientManager.h: the daemon's two listeners, HTTP and TCP (daemon).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "daemon/zoDaemonState.h"
#include "daemon/zoServerThread.h"

namespace zo {
class TzoClassFactory;
class TzoConsoleTools;
}  // namespace zo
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

  // Stops the TCP server so that every connection it took is answered (TcpServer::Drain): the requests
  // being read get kStopReadGrace to come whole, those at work up to kStopGrace to finish. Requires:
  // DaemonState::Stopping is set, so requests that have not begun their work are refused.
  void StopRequests() noexcept;
  static constexpr std::chrono::milliseconds kStopReadGrace{5000};
  static constexpr std::chrono::milliseconds kStopGrace{20000};
  TClientManager(const TClientManager&) = delete;
  TClientManager& operator=(const TClientManager&) = delete;

  [[nodiscard]] bool HttpRunning() const noexcept;
  [[nodiscard]] bool TcpRunning() const noexcept;
  // One line on what listens, for the service manager's status: both ports when both run, else which
  // one does not and why ("tcp port 5001 not listening (...); http port 4470 listening").
  [[nodiscard]] std::string ListenerStatus() const;

 private:
  void ReportListeners(TzoConsoleTools& tools) const;

  std::unique_ptr<platform::HttpServer> HttpServer;
  std::unique_ptr<platform::TcpServer> ServerSocket;
  const int32_t httpPort_;
  const int32_t tcpPort_;
  std::string startError_;  // why a listener did not start; empty when both run
};

}  // namespace zo::daemon
