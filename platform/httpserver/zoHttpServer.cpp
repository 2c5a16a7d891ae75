// zoHttpServer.cpp: HttpServer over Poco::Net::HTTPServer and NetSSL_OpenSSL (platform/httpserver).
#include "platform/httpserver/zoHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <istream>
#include <mutex>
#include <ostream>
#include <thread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <Poco/Exception.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServer.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/IPAddress.h>
#include <Poco/Net/NetSSL.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>
#include <Poco/ThreadPool.h>
#include <Poco/Timespan.h>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr int kListenBacklog = 64;

char LowerAscii(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

bool HasControlBreak(std::string_view text) noexcept {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

Poco::Timespan ToTimespan(std::chrono::milliseconds ms) {
  return Poco::Timespan(static_cast<Poco::Timespan::TimeDiff>(ms.count()) * 1000);
}

// The oldest queued OpenSSL error as text, emptying the queue.
std::string OpenSslErrorText() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

int PasswordCallback(char* buffer, int size, int /*rwflag*/, void* userData) {
  const auto* password = static_cast<const std::string*>(userData);
  if (password == nullptr || size <= 0) return 0;
  const int length = static_cast<int>(std::min<std::size_t>(password->size(), static_cast<std::size_t>(size)));
  std::copy_n(password->data(), length, buffer);
  return length;
}

// Splits a request target into path and query; an absolute target loses its scheme and authority.
void SplitTarget(std::string_view target, std::string& path, std::string& query) {
  const std::size_t scheme = target.find("://");
  if (scheme != std::string_view::npos && target.substr(0, scheme).find_first_of("/?") == std::string_view::npos) {
    const std::size_t slash = target.find_first_of("/?", scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  const std::size_t mark = target.find('?');
  path.assign(target.substr(0, mark));
  if (path.empty()) path = "/";
  query.assign(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
}

// Our response over Poco's: status, reason and headers are kept here and written in one go by Send.
class PocoResponse final : public HttpServerResponse {
 public:
  PocoResponse(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) noexcept
      : request_(request), response_(response) {}

  void SetStatusAndReason(int code, std::string reason) override {
    CheckOpen();
    if (code < 100 || code > 999 || HasControlBreak(reason)) throw HttpServerError(kMsgHttpServerBadHeader, "status");
    code_ = code;
    reason_ = std::move(reason);
  }

  void SetHeader(std::string name, std::string value) override {
    CheckHeader(name, value);
    std::erase_if(headers_, [&](const HttpServerHeader& h) { return EqualsNoCase(h.name, name); });
    headers_.push_back({std::move(name), std::move(value)});
  }

  void AddHeader(std::string name, std::string value) override {
    CheckHeader(name, value);
    headers_.push_back({std::move(name), std::move(value)});
  }

  void SetContentType(std::string contentType) override { SetHeader("Content-Type", std::move(contentType)); }

  void Send(std::string_view body) override {
    std::ostream& out = Begin(body.size());
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
    Finish(out);
  }

  void SendFile(const std::string& path) override {
    CheckOpen();
    const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (file.Get() < 0 || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      throw HttpServerError(kMsgHttpServerFileOpen, path);
    }
    SendOpenFile(file.Get(), static_cast<std::uint64_t>(info.st_size));
  }

  void SendOpenFile(int fd, std::uint64_t size) override {
    std::ostream& out = Begin(static_cast<std::size_t>(size));
    std::string buffer(kChunk, '\0');
    std::uint64_t left = size;
    while (left > 0) {
      const ssize_t got = ::read(fd, buffer.data(), static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;  // the length is promised: the connection ends short and Finish reports it
      out.write(buffer.data(), got);
      if (!out) break;
      left -= static_cast<std::uint64_t>(got);
    }
    if (left > 0) out.setstate(std::ios::badbit);
    Finish(out);
  }

  [[nodiscard]] bool Sent() const noexcept override { return sent_; }

  // Answers with a bare status, dropping whatever the handler had set.
  void SendBare(int code, std::string reason, bool close) {
    headers_.clear();
    code_ = code;
    reason_ = std::move(reason);
    if (close) response_.setKeepAlive(false);
    Send({});
  }

  // Ends the connection after a reply broke off half-way, so the client does not wait for the rest.
  void Abort() noexcept {
    try {
      if (auto* impl = dynamic_cast<Poco::Net::HTTPServerRequestImpl*>(&request_)) impl->socket().shutdown();
    } catch (...) {  // the socket is gone already
    }
  }

 private:
  void CheckOpen() const {
    if (sent_) throw HttpServerError(kMsgHttpServerAlreadySent);
  }

  void CheckHeader(std::string_view name, std::string_view value) const {
    CheckOpen();
    if (name.empty() || HasControlBreak(name) || HasControlBreak(value) ||
        name.find(':') != std::string_view::npos) {
      throw HttpServerError(kMsgHttpServerBadHeader, std::string(name));
    }
  }

  std::ostream& Begin(std::size_t length) {
    CheckOpen();
    sent_ = true;
    response_.setStatusAndReason(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(code_), reason_);
    for (const HttpServerHeader& header : headers_) response_.erase(header.name);
    for (const HttpServerHeader& header : headers_) response_.add(header.name, header.value);
    response_.setChunkedTransferEncoding(false);
    response_.setContentLength64(static_cast<Poco::Int64>(length));
    return response_.send();
  }

  static void Finish(std::ostream& out) {
    out.flush();
    if (!out) throw HttpServerError(kMsgHttpServerAlreadySent, "connection lost while sending");
  }

  Poco::Net::HTTPServerRequest& request_;
  Poco::Net::HTTPServerResponse& response_;
  int code_ = 200;
  std::string reason_ = "OK";
  std::vector<HttpServerHeader> headers_;
  bool sent_ = false;
};

}  // namespace

std::optional<std::string_view> HttpServerRequest::FindHeader(std::string_view name) const noexcept {
  for (const HttpServerHeader& header : headers) {
    if (EqualsNoCase(header.name, name)) return std::string_view(header.value);
  }
  return std::nullopt;
}

std::string HttpServerRequest::Header(std::string_view name) const {
  return std::string(FindHeader(name).value_or(std::string_view()));
}

struct HttpServer::Impl {
  // Poco asks the factory for a handler per request; both lead back to Serve.
  class Handler final : public Poco::Net::HTTPRequestHandler {
   public:
    explicit Handler(Impl& impl) noexcept : impl_(impl) {}
    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
      impl_.Serve(request, response);
    }

   private:
    Impl& impl_;
  };

  class HandlerFactory final : public Poco::Net::HTTPRequestHandlerFactory {
   public:
    explicit HandlerFactory(Impl& impl) noexcept : impl_(impl) {}
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
      return new Handler(impl_);  // Poco owns it
    }

   private:
    Impl& impl_;
  };

  explicit Impl(HttpServerConfig c) : config(std::move(c)) {}

  void Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) noexcept;
  bool ReadRequest(Poco::Net::HTTPServerRequest& request, HttpServerRequest& view, PocoResponse& out) const;
  void Report(std::string_view message) const noexcept;
  Poco::Net::Context::Ptr MakeTlsContext() const;
  void Listen();
  void Shutdown() noexcept;

  const HttpServerConfig config;
  std::mutex lifecycle;  // Start and Stop
  // The pool outlives the servers that use it.
  std::unique_ptr<Poco::ThreadPool> pool;
  std::vector<std::unique_ptr<Poco::Net::HTTPServer>> servers;
  std::vector<uint16_t> ports;
  std::atomic<bool> active{false};
  std::atomic<bool> stopping{false};
  std::mutex handlersMutex;
  std::condition_variable handlersIdle;
  int runningHandlers = 0;
};

void HttpServer::Impl::Report(std::string_view message) const noexcept {
  if (!config.onError) return;
  try {
    config.onError(message);
  } catch (...) {  // a failing log sink must not take the connection down
  }
}

bool HttpServer::Impl::ReadRequest(Poco::Net::HTTPServerRequest& request, HttpServerRequest& view,
                                   PocoResponse& out) const {
  if (static_cast<int>(request.size()) > std::clamp(config.maxHeaderFields, 1, kHttpServerMaxHeaderFields)) {
    out.SendBare(400, "Bad Request", true);
    return false;
  }
  if (request.hasContentLength() && request.getContentLength64() > static_cast<Poco::Int64>(config.maxBodyBytes)) {
    out.SendBare(413, "Request Entity Too Large", true);
    return false;
  }
  view.method = request.getMethod();
  view.target = request.getURI();
  SplitTarget(view.target, view.path, view.query);
  view.version = request.getVersion();
  view.headers.reserve(request.size());
  for (const auto& [name, value] : request) view.headers.push_back({name, value});
  view.clientAddress = request.clientAddress().host().toString();
  view.clientPort = request.clientAddress().port();
  view.localAddress = request.serverAddress().host().toString();
  view.localPort = request.serverAddress().port();
  view.secure = request.secure();

  if (request.hasContentLength()) view.body.reserve(static_cast<std::size_t>(request.getContentLength64()));
  std::istream& in = request.stream();
  while (in) {
    const std::size_t used = view.body.size();
    view.body.resize(used + kChunk);
    in.read(view.body.data() + used, static_cast<std::streamsize>(kChunk));
    view.body.resize(used + static_cast<std::size_t>(in.gcount()));
    if (view.body.size() > config.maxBodyBytes) {
      out.SendBare(413, "Request Entity Too Large", true);
      return false;
    }
  }
  if (in.bad()) throw HttpServerError(kMsgHttpServerReceiveFailed, view.method + " " + view.path);
  return true;
}

void HttpServer::Impl::Serve(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) noexcept {
  {
    std::scoped_lock lock(handlersMutex);
    ++runningHandlers;
  }
  PocoResponse out(request, response);
  bool failed = false;
  try {
    if (stopping) {
      out.SendBare(503, "Service Unavailable", true);
    } else {
      HttpServerRequest view;
      if (ReadRequest(request, view, out)) {
        config.handler(view, out);
        if (!out.Sent()) {
          Report("request handler sent no response: " + view.method + " " + view.path);
          out.SendBare(500, "Internal Server Error", false);
        }
      }
    }
  } catch (const std::exception& e) {
    failed = true;
    Report(std::string("request failed: ") + e.what());
  } catch (...) {
    failed = true;
    Report("request failed: unknown exception");
  }
  if (!out.Sent()) {
    try {
      out.SendBare(500, "Internal Server Error", true);
    } catch (...) {
      out.Abort();
    }
  } else if (failed) {
    out.Abort();  // the reply broke off: the client must not wait for the rest
  }
  {
    std::scoped_lock lock(handlersMutex);
    --runningHandlers;
  }
  handlersIdle.notify_all();
}

Poco::Net::Context::Ptr HttpServer::Impl::MakeTlsContext() const {
  static std::once_flag sslInit;
  std::call_once(sslInit, [] { Poco::Net::initializeSSL(); });
  const HttpServerTls& tls = config.tls;
  Poco::Net::Context::Params params;
  params.verificationMode = Poco::Net::Context::VERIFY_NONE;  // set below on the raw context
  params.cipherList = tls.cipherList.empty() ? "DEFAULT" : tls.cipherList;
  Poco::Net::Context::Ptr context;
  try {
    context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, params);
    context->requireMinimumProtocol(Poco::Net::Context::PROTO_TLSV1_2);
  } catch (const Poco::Exception& e) {
    throw HttpServerError(kMsgHttpServerTlsFailed, e.displayText());
  }
  SSL_CTX* ctx = context->sslContext();
  ERR_clear_error();
  // The key password answers this context only, not a process-wide handler.
  SSL_CTX_set_default_passwd_cb(ctx, &PasswordCallback);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<std::string*>(&tls.keyPassword));
  const bool loaded = SSL_CTX_use_certificate_chain_file(ctx, tls.certFile.c_str()) == 1 &&
                      SSL_CTX_use_PrivateKey_file(ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                      SSL_CTX_check_private_key(ctx) == 1;
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  if (!loaded) throw HttpServerError(kMsgHttpServerTlsFailed, tls.certFile + ", " + tls.keyFile + ": " + OpenSslErrorText());
  if (!tls.caFile.empty() || !tls.caPath.empty()) {
    if (SSL_CTX_load_verify_locations(ctx, tls.caFile.empty() ? nullptr : tls.caFile.c_str(),
                                      tls.caPath.empty() ? nullptr : tls.caPath.c_str()) != 1) {
      throw HttpServerError(kMsgHttpServerTlsFailed, tls.caFile + tls.caPath + ": " + OpenSslErrorText());
    }
    if (!tls.caFile.empty()) {
      if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(tls.caFile.c_str())) SSL_CTX_set_client_CA_list(ctx, names);
    }
  }
  int mode = SSL_VERIFY_NONE;
  if (tls.verifyPeer) {
    mode = SSL_VERIFY_PEER;
    if (tls.failIfNoPeerCert) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    if (tls.verifyClientOnce) mode |= SSL_VERIFY_CLIENT_ONCE;
  }
  SSL_CTX_set_verify(ctx, mode, nullptr);
  SSL_CTX_set_verify_depth(ctx, tls.verifyDepth);
  ERR_clear_error();
  return context;
}

void HttpServer::Impl::Listen() {
  std::vector<HttpServerBinding> bindings = config.bindings;
  if (bindings.empty()) bindings.push_back({"", config.defaultPort});
  Poco::Net::Context::Ptr context;
  if (config.tls.active) context = MakeTlsContext();

  const int threads = std::max(1, config.maxThreads);
  // Every listener keeps at least one thread, so each gets the full count of its own.
  pool = std::make_unique<Poco::ThreadPool>(1, threads * static_cast<int>(bindings.size()) + 1);
  for (const HttpServerBinding& binding : bindings) {
    const bool v6 = binding.ip.find(':') != std::string::npos;
    // Numeric addresses only, in their strict form (inet_aton would take "1.2.3" as 1.2.0.3).
    unsigned char parsed[sizeof(in6_addr)];
    if (!binding.ip.empty() && ::inet_pton(v6 ? AF_INET6 : AF_INET, binding.ip.c_str(), parsed) != 1) {
      throw HttpServerError(kMsgHttpServerBadBinding, binding.ip);
    }
    const Poco::Net::IPAddress ip = binding.ip.empty() ? Poco::Net::IPAddress(Poco::Net::IPAddress::IPv4)
                                                       : Poco::Net::IPAddress(binding.ip);
    const Poco::Net::SocketAddress address(ip, binding.port);
    std::unique_ptr<Poco::Net::ServerSocket> socket;
    if (context) {
      socket = std::make_unique<Poco::Net::SecureServerSocket>(context);
    } else {
      socket = std::make_unique<Poco::Net::ServerSocket>();
    }
    try {
      // Not the address constructor: it sets SO_REUSEPORT, and a busy port must fail.
      if (v6) {
        socket->bind6(address, true, false, true);
      } else {
        socket->bind(address, true, false);
      }
      socket->listen(kListenBacklog);
    } catch (const Poco::Exception& e) {
      throw HttpServerError(kMsgHttpServerBindFailed, address.toString() + ": " + e.displayText());
    }
    ports.push_back(socket->address().port());

    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setMaxThreads(threads);
    params->setMaxQueued(std::max(1, config.maxQueued));
    params->setThreadIdleTime(Poco::Timespan(1, 0));
    params->setKeepAlive(config.keepAlive);
    params->setKeepAliveTimeout(ToTimespan(config.keepAliveTimeout));
    params->setMaxKeepAliveRequests(config.maxKeepAliveRequests);
    params->setTimeout(ToTimespan(config.timeout));
    params->setSoftwareVersion(config.serverName);
    servers.push_back(std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*this), *pool, *socket, params));
  }
  for (auto& server : servers) server->start();
}

void HttpServer::Impl::Shutdown() noexcept {
  stopping = true;
  for (auto& server : servers) {
    try {
      server->stop();
    } catch (...) {  // stopping the acceptor cannot fail in a way we could act on
    }
  }
  {
    std::unique_lock lock(handlersMutex);
    handlersIdle.wait_for(lock, config.terminateWait, [this] { return runningHandlers == 0; });
  }
  // Closes idle keep-alive connections and the stragglers. A connection the dispatcher was just
  // handing to a thread can register for the stop event after it fired, so fire it until every
  // connection thread has ended.
  for (;;) {
    for (auto& server : servers) {
      try {
        server->stopAll(true);
      } catch (...) {
      }
    }
    if (!pool || pool->used() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (pool) {
    try {
      pool->joinAll();
    } catch (...) {
    }
  }
  servers.clear();
  pool.reset();
  ports.clear();
  active = false;
  stopping = false;
}

HttpServer::HttpServer(HttpServerConfig config) : impl_(std::make_unique<Impl>(std::move(config))) {
  if (!impl_->config.handler) throw HttpServerError(kMsgHttpServerNoHandler);
}

HttpServer::~HttpServer() { Stop(); }

void HttpServer::Start() {
  std::scoped_lock lock(impl_->lifecycle);
  if (impl_->active) return;
  try {
    impl_->Listen();
  } catch (const HttpServerError&) {
    impl_->Shutdown();
    throw;
  } catch (const Poco::Exception& e) {
    impl_->Shutdown();
    throw HttpServerError(kMsgHttpServerBindFailed, e.displayText());
  }
  impl_->active = true;
}

void HttpServer::Stop() noexcept {
  std::scoped_lock lock(impl_->lifecycle);
  if (impl_->active) impl_->Shutdown();
}

bool HttpServer::Active() const noexcept { return impl_->active; }

std::vector<uint16_t> HttpServer::BoundPorts() const {
  std::scoped_lock lock(impl_->lifecycle);
  return impl_->ports;
}

}  // namespace zo::platform
