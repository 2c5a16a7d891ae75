// zoClientManager.cpp: the daemon's two listeners, HTTP and TCP (daemon).
#include "daemon/zoClientManager.h"

#include "daemon/zoHttpAdmin.h"
#include "host/zoClassFactory.h"
#include "host/zoConsoleTools.h"
#include "platform/httpserver/zoHttpServer.h"
#include "platform/tcp/zoTcpServer.h"

namespace zo::daemon {

namespace {
// Request threads started with the server and kept waiting for connections: enough for the
// concurrent clients of a busy site, so none is started or ended per connection.
constexpr size_t kTcpThreadCacheSize = 32;
}

TClientManager::TClientManager(DaemonState& state, const TzoClassFactory& Factory, int32_t HttpPort,
                               int32_t TCPPort, ServerThreadOptions Options) {
  TzoConsoleTools& tools = *state.ConsoleTools;
  try {
    tools.Log(zoLog_Startup, u"starting http server on port " + Widen(std::to_string(HttpPort)));
    HttpServer = Factory.CreateHttpServer(
        HttpPort, false, [&state](const platform::HttpServerRequest& request, platform::HttpServerResponse& response) {
          HandleHttpCommand(state, request, response);
        });
    HttpServer->Start();
    tools.Log(zoLog_Startup, u"starting tcp server on port " + Widen(std::to_string(TCPPort)));
    if (TCPPort < 0 || TCPPort > 65535) throw Exception("invalid tcp port " + std::to_string(TCPPort));
    platform::TcpServerOptions tcp;
    tcp.port = static_cast<uint16_t>(TCPPort);
    tcp.threadCacheSize = kTcpThreadCacheSize;
    tcp.preStartedThreads = kTcpThreadCacheSize;
    ServerSocket = std::make_unique<platform::TcpServer>(
        tcp, [&state, Options](platform::TcpConnection& connection) { ServeConnection(state, connection, Options); });
    ServerSocket->Start();
  } catch (const std::exception& e) {
    tools.Log(zoLog_Error, u"unable to start http server (" + Utf8ToString(e.what()) + u")");
  }
}

TClientManager::~TClientManager() {
  try {
    if (HttpServer) HttpServer->Stop();
    HttpServer.reset();
    if (ServerSocket) ServerSocket->Stop();
    ServerSocket.reset();
  } catch (...) {  // NOLINT(bugprone-empty-catch): freeing at shutdown never fails the shutdown
  }
}

bool TClientManager::HttpRunning() const noexcept { return HttpServer != nullptr && HttpServer->Active(); }

bool TClientManager::TcpRunning() const noexcept { return ServerSocket != nullptr && ServerSocket->IsRunning(); }

}  // namespace zo::daemon
