// zoHttpServer.cpp: HttpServer as listening sockets, an epoll event loop and a pool of handler threads.
#include "platform/httpserver/zoHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <thread>

#include "platform/httpserver/zoHttpEventLoop.h"
#include "platform/httpserver/zoHttpText.h"
#include "platform/httpserver/zoHttpTls.h"
#include "platform/httpserver/zoHttpWorkerPool.h"
#include "platform/tcp/zoSocketSupport.h"

namespace zo::platform {
namespace {

// Passed to listen as the length of the queue of connections not yet accepted; the kernel may cap
// it lower.
constexpr int kListenBacklog = 511;
// Descriptors kept free beside the connections: files, database, logs, the other servers.
constexpr rlim_t kDescriptorReserve = 256;

// The binding as an IPv4 or IPv6 socket address; numeric addresses only, in their strict form
// (inet_aton would take "1.2.3" as 1.2.0.3).
sockaddr_storage AddressOf(const HttpServerBinding& binding, socklen_t& length) {
  sockaddr_storage address{};
  // Any colon marks IPv6, and inet_pton takes only a complete numeric address, so a host name or a
  // malformed address throws kMsgHttpServerBadBinding.
  if (binding.ip.find(':') != std::string::npos) {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(address);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(binding.port);
    if (::inet_pton(AF_INET6, binding.ip.c_str(), &v6.sin6_addr) != 1) {
      throw HttpServerError(kMsgHttpServerBadBinding, binding.ip);
    }
    length = sizeof v6;
    return address;
  }
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  v4.sin_family = AF_INET;
  v4.sin_port = htons(binding.port);
  // The wildcard stays only when ip is empty; otherwise inet_pton overwrites it.
  v4.sin_addr.s_addr = htonl(INADDR_ANY);
  if (!binding.ip.empty() && ::inet_pton(AF_INET, binding.ip.c_str(), &v4.sin_addr) != 1) {
    throw HttpServerError(kMsgHttpServerBadBinding, binding.ip);
  }
  length = sizeof v4;
  return address;
}

std::string BindingText(const HttpServerBinding& binding) {
  const bool v6 = binding.ip.find(':') != std::string::npos;
  const std::string ip = binding.ip.empty() ? "0.0.0.0" : binding.ip;
  return (v6 ? "[" + ip + "]" : ip) + ":" + std::to_string(binding.port);
}

// A listening socket on binding, IPv6 ones IPv6-only. SO_REUSEADDR lets a restart bind over
// connections in TIME_WAIT; SO_REUSEPORT stays off, so a port in use fails, also for another process.
UniqueFd Listen(const HttpServerBinding& binding, uint16_t& boundPort) {
  socklen_t length = 0;
  const sockaddr_storage address = AddressOf(binding, length);
  // UniqueFd closes the socket if any later step throws, so a failed binding leaves no descriptor
  // open.
  UniqueFd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  const int on = 1;
  // The calls short-circuit, so errno in the message comes from the first step that failed.
  const bool ready =
      socket && ::setsockopt(socket.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      (address.ss_family != AF_INET6 || ::setsockopt(socket.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on) == 0) &&
      ::bind(socket.Get(), reinterpret_cast<const sockaddr*>(&address), length) == 0 &&
      ::listen(socket.Get(), kListenBacklog) == 0;
  if (!ready) throw HttpServerError(kMsgHttpServerBindFailed, BindingText(binding) + ": " + SocketErrorText(errno));
  // With port 0 the kernel picks the port; reading it back here is what BoundPorts reports.
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  ::getsockname(socket.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
  boundPort = SocketAddressPort(bound);
  return socket;
}

// Lets the process hold the connections the server may accept, as far as the hard limit allows.
void MakeRoomForDescriptors(int maxConnections) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  // With maxConnections 2048 this wants 2304; a soft limit of 1024 under a hard limit of 4096
  // becomes 2304, under a hard limit of 2000 becomes 2000.
  const rlim_t wanted = static_cast<rlim_t>(std::max(maxConnections, 0)) + kDescriptorReserve;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return;
  limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

http::LoopSettings LoopSettingsOf(const HttpServerConfig& config) {
  http::LoopSettings settings;
  // Out-of-range values are pulled into 1..100: 0 becomes 1, 500 becomes 100. The parser's other
  // limits keep their defaults.
  settings.limits.maxHeaderFields = std::clamp(config.maxHeaderFields, 1, kHttpServerMaxHeaderFields);
  settings.limits.maxBodyBytes = config.maxBodyBytes;
  // At least one connection, so a zero or negative setting still lets the loop accept.
  settings.maxConnections = static_cast<std::size_t>(std::max(config.maxConnections, 1));
  settings.maxBufferedBytes = config.maxBufferedBytes;
  settings.headTimeout = config.headTimeout;
  settings.requestTimeout = config.requestTimeout;
  settings.keepAliveTimeout = config.keepAliveTimeout;
  settings.timeout = config.timeout;
  settings.replyWindow = config.replyWindow;
  settings.replyWindowBytes = config.replyWindowBytes;
  settings.keepAlive = config.keepAlive;
  settings.maxKeepAliveRequests = config.maxKeepAliveRequests;
  settings.serverName = config.serverName;
  return settings;
}

}  // namespace

std::optional<std::string_view> HttpServerRequest::FindHeader(std::string_view name) const noexcept {
  // Linear scan that returns the first match; the view points into the header's own string and is
  // valid only while the request lives.
  for (const HttpServerHeader& header : headers) {
    if (http::EqualsNoCase(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

std::string HttpServerRequest::Header(std::string_view name) const {
  return std::string(FindHeader(name).value_or(std::string_view()));
}

struct HttpServer::Impl {
  explicit Impl(HttpServerConfig c) : config(std::move(c)) {}

  void Listen();
  void RunJob(http::Job& job) noexcept;
  void Report(std::string_view message) const noexcept;
  void Shutdown() noexcept;

  const HttpServerConfig config;
  std::mutex lifecycle;  // Start and Stop
  // Atomic, so Active can read it without taking lifecycle.
  std::atomic<bool> active{false};
  std::vector<uint16_t> ports;
  // Destroyed in reverse order: the handler threads first, as they post to the loop.
  std::unique_ptr<http::TlsContext> tls;
  std::unique_ptr<http::EventLoop> loop;
  std::unique_ptr<http::WorkerPool> workers;
  std::thread loopThread;
};

void HttpServer::Impl::Report(std::string_view message) const noexcept {
  if (!config.onError) return;
  try {
    config.onError(message);
  } catch (...) {  // a failing log sink must not take the server down
  }
}

// Runs on a handler thread and ends by handing the connection back to the loop through Complete,
// with nullopt when no reply could be built.
void HttpServer::Impl::RunJob(http::Job& job) noexcept {
  const HttpServerRequest& request = job.request;
  http::BufferedResponse out(job.framing.headRequest);
  bool failed = false;
  try {
    // A request taken from the queue after stopping began is answered 503 without calling the
    // handler.
    if (loop->Stopping()) {
      out.SendBare(503, "Service Unavailable");
    } else {
      config.handler(request, out);
      // A handler that returned without sending is reported and the client gets 500.
      if (!out.Sent()) {
        Report("request handler sent no response: " + request.method + " " + request.path);
        out.SendBare(500, "Internal Server Error");
      }
    }
  } catch (const std::exception& e) {
    failed = true;
    Report(std::string("request failed: ") + e.what());
  } catch (...) {
    failed = true;
    Report("request failed: unknown exception");
  }
  try {
    // When the handler had already sent before throwing, its response goes out, but the connection
    // still closes after it.
    if (failed && !out.Sent()) out.SendBare(500, "Internal Server Error");
    // After a failure the connection is not trusted with another request.
    if (failed || loop->Stopping()) job.framing.keepAlive = false;
    loop->Complete(job.connection, out.Take(config.serverName, job.framing), request.method + " " + request.path);
  } catch (...) {
    loop->Complete(job.connection, std::nullopt, {});  // no reply could be made: the connection closes
  }
}

// Order matters: TLS is set up before any binding, so a bad certificate fails before a port is
// taken. The loop's submit callback dereferences workers, which exists before the loop thread
// starts, so the callback never sees it null.
void HttpServer::Impl::Listen() {
  std::vector<HttpServerBinding> bindings = config.bindings;
  if (bindings.empty()) bindings.push_back({"", config.defaultPort});
  if (config.tls.active) tls = std::make_unique<http::TlsContext>(config.tls);
  MakeRoomForDescriptors(config.maxConnections);
  std::vector<UniqueFd> listeners;
  for (const HttpServerBinding& binding : bindings) {
    uint16_t port = 0;
    // If a later binding throws, the listeners already opened close with the vector, and Start's
    // Shutdown clears the partial ports.
    listeners.push_back(platform::Listen(binding, port));
    ports.push_back(port);
  }
  loop = std::make_unique<http::EventLoop>(
      LoopSettingsOf(config), std::move(listeners), tls.get(), [this](http::Job& job) { return workers->TrySubmit(job); },
      [this](std::string_view message) { Report(message); });
  workers = std::make_unique<http::WorkerPool>(config.maxThreads, static_cast<std::size_t>(std::max(config.maxQueued, 0)),
                                               [this](http::Job& job) { RunJob(job); });
  loopThread = std::thread([this] { loop->Run(); });
}

// Also serves a Listen that failed halfway: loop may be null and the thread not started. Running
// handlers get up to terminateWait, then Finish closes what remains.
void HttpServer::Impl::Shutdown() noexcept {
  if (loop) {
    loop->BeginStop();
    if (loopThread.joinable()) {
      if (!loop->WaitFinished(config.terminateWait)) loop->Finish();
      loopThread.join();
    }
  }
  // Workers go before the loop because RunJob calls into the loop until the last handler returns.
  workers.reset();  // answers what is still queued and waits for running handlers
  loop.reset();
  tls.reset();
  ports.clear();
  active = false;
}

HttpServer::HttpServer(HttpServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  // Checked here, so Start never runs without a handler.
  if (!impl_->config.handler) throw HttpServerError(kMsgHttpServerNoHandler);
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
  std::scoped_lock lock(impl_->lifecycle);
  // A second Start while running does nothing and keeps the bound ports.
  if (impl_->active) return;
  try {
    impl_->Listen();
  } catch (const HttpServerError&) {
    impl_->Shutdown();
    throw;
  } catch (const std::exception& e) {
    impl_->Shutdown();
    throw HttpServerError(kMsgHttpServerStartFailed, e.what());
  }
  impl_->active = true;
}

void HttpServer::Stop() noexcept {
  std::scoped_lock lock(impl_->lifecycle);
  // Does nothing when already stopped, which lets the destructor call it after an explicit Stop.
  if (impl_->active) impl_->Shutdown();
}

bool HttpServer::Active() const noexcept { return impl_->active; }

std::vector<uint16_t> HttpServer::BoundPorts() const {
  std::scoped_lock lock(impl_->lifecycle);
  // A copy taken under the lock, so a concurrent Stop cannot clear it while it is read.
  return impl_->ports;
}

}  // namespace zo::platform
