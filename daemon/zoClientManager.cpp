// zoClientManager.cpp: the daemon's two listeners, HTTP and TCP (daemon).
#include "daemon/zoClientManager.h"

#include "daemon/zoHttpAdmin.h"
#include "foundation/text/zoText.h"
#include "host/zoClassFactory.h"
#include "host/zoConsoleTools.h"
#include "host/zoIndy.h"
#include "platform/httpserver/zoHttpServer.h"
#include "platform/tcp/zoTcpServer.h"

namespace zo::daemon {

namespace {
// Request threads started with the server and kept waiting for connections: enough for the
// concurrent clients of a busy site, so none is started or ended per connection.
constexpr size_t kTcpThreadCacheSize = 32;
}

// Both servers start inside one try. Because HTTP comes first, an HTTP failure means the TCP
// server is never attempted. Any failure leaves startError_ set and keeps what was built so far.
TClientManager::TClientManager(DaemonState& state, const TzoClassFactory& Factory, int32_t HttpPort,
                               int32_t TCPPort, ServerThreadOptions Options)
    : httpPort_(HttpPort), tcpPort_(TCPPort) {
  TzoConsoleTools& tools = *state.ConsoleTools;
  // This names the server the catch blames. It switches to "tcp" only after HTTP's Start returned,
  // so a bad port or a TCP start failure is reported as tcp.
  const char16_t* starting = u"http";  // the server a failure is about
  try {
    tools.Log(zoLog_Startup, u"starting http server on port " + Widen(std::to_string(HttpPort)));
    // The host names are in place before the HTTP server starts, so the first request is already
    // checked against them.
    state.HttpHostNames.Assign(TzoIndy::ServerHostNames(Factory.HttpServerOptions.AllowedHostNames));
    HttpServer = Factory.CreateHttpServer(
        HttpPort, false, [&state](const platform::HttpServerRequest& request, platform::HttpServerResponse& response) {
          HandleHttpCommand(state, request, response);
        });
    HttpServer->Start();
    starting = u"tcp";
    tools.Log(zoLog_Startup, u"starting tcp server on port " + Widen(std::to_string(TCPPort)));
    // The range check guards the narrowing below. For example, 70000 would otherwise become port
    // 4464 as a uint16_t.
    if (TCPPort < 0 || TCPPort > 65535) throw Exception("invalid tcp port " + std::to_string(TCPPort));
    platform::TcpServerOptions tcp;
    tcp.port = static_cast<uint16_t>(TCPPort);
    tcp.threadCacheSize = kTcpThreadCacheSize;
    // Every cached thread is started up front, so the first 32 concurrent connections find a
    // waiting thread.
    tcp.preStartedThreads = kTcpThreadCacheSize;
    ServerSocket = std::make_unique<platform::TcpServer>(
        tcp, [&state, Options](platform::TcpConnection& connection) { ServeConnection(state, connection, Options); });
    ServerSocket->Start();
  } catch (const std::exception& e) {
    startError_ = e.what();
    tools.Log(zoLog_Error,
              u"unable to start " + String(starting) + u" server (" + Utf8ToString(e.what()) + u")");
  }
  // This runs after both success and failure. It logs nothing when both servers run.
  ReportListeners(tools);
}

void TClientManager::ReportListeners(TzoConsoleTools& tools) const {
  // The daemon keeps running without the listener that failed: say plainly what is not served.
  if (!HttpRunning()) {
    tools.Log(zoLog_Error,
              u"http server is not listening on port " + DecimalText(httpPort_) +
                  u" and the tcp server was not started: the daemon serves nothing until it is stopped");
  } else if (!TcpRunning()) {
    tools.Log(zoLog_Error, u"tcp server is not listening on port " + DecimalText(tcpPort_) +
                               u": tagged requests are refused until the daemon is restarted");
  }
}

std::string TClientManager::ListenerStatus() const {
  const auto port = [](const char* name, int32_t number, bool running) {
    return std::string(name) + " port " + std::to_string(number) +
           (running ? " listening" : " NOT LISTENING");
  };
  // TCP comes first, e.g. "tcp port 5001 listening, http port 4470 NOT LISTENING (reason)". The
  // reason is appended only when a start failed.
  std::string status = port("tcp", tcpPort_, TcpRunning()) + ", " + port("http", httpPort_, HttpRunning());
  if (!startError_.empty()) status += " (" + startError_ + ")";
  return status;
}

TClientManager::~TClientManager() {
  try {
    // HTTP is stopped and freed before TCP. Any exception is swallowed so the destructor never
    // throws.
    if (HttpServer) HttpServer->Stop();
    HttpServer.reset();
    if (ServerSocket) ServerSocket->Stop();
    ServerSocket.reset();
  } catch (...) {  // NOLINT(bugprone-empty-catch): freeing at shutdown never fails the shutdown
  }
}

void TClientManager::StopRequests() noexcept {
  // This does nothing when the TCP server was never built.
  if (ServerSocket) ServerSocket->Drain(kStopReadGrace, kStopGrace);
}

// The null check comes first because a failed start can leave the pointer empty.
bool TClientManager::HttpRunning() const noexcept { return HttpServer != nullptr && HttpServer->Active(); }

bool TClientManager::TcpRunning() const noexcept { return ServerSocket != nullptr && ServerSocket->IsRunning(); }

}  // namespace zo::daemon
