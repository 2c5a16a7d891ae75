// zoHttpServer.h: the HTTP(S) server the daemon's status and administration interface runs on
// (platform/httpserver).
// One listener per binding (IPv4 and IPv6 listen apart, never one dual-stack socket). One event-loop
// thread accepts connections, runs TLS handshakes, reads request heads and bodies and sends replies for
// every connection, so a client that is slow to send holds no thread; complete requests go to a sized
// pool of handler threads of the server's own, several at a time. The adapter always answers: a handler
// that sends nothing or throws yields 500. Start and Stop may be called from any thread but not from a
// handler; the handler must be safe to call concurrently.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoException.h"

namespace zo::platform {

inline constexpr std::string_view kMsgHttpServerNoHandler = "http server has no request handler";
inline constexpr std::string_view kMsgHttpServerBadBinding = "invalid http server binding";
inline constexpr std::string_view kMsgHttpServerBindFailed = "cannot bind http server socket";
inline constexpr std::string_view kMsgHttpServerStartFailed = "cannot start http server";
inline constexpr std::string_view kMsgHttpServerTlsFailed = "cannot set up tls for http server";
inline constexpr std::string_view kMsgHttpServerAlreadySent = "http response already sent";
inline constexpr std::string_view kMsgHttpServerFileOpen = "cannot open file to send";
inline constexpr std::string_view kMsgHttpServerBadHeader = "invalid http response header";

// Limits of the request parser, answered without the handler: a target beyond its limit with 414, header
// fields beyond theirs (one value, their count, the head as a whole) with 431, a body beyond
// HttpServerConfig::maxBodyBytes with 413.
inline constexpr int kHttpServerMaxHeaderFields = 100;
inline constexpr std::size_t kHttpServerMaxHeaderValueBytes = 8192;
inline constexpr std::size_t kHttpServerMaxTargetBytes = 16384;
// The whole request head: request line, header fields and their line ends.
inline constexpr std::size_t kHttpServerMaxHeadBytes = 64 * 1024;

// The header fields that leave a browser nothing to do with an answer: load nothing but the server's own
// files, show it in no frame of another page, send no address of it on, keep no copy of it. The server's
// own answers (a refused request, a handler that failed or sent nothing) carry them all; a handler may
// send them too.
struct HttpServerFixedHeader {
  std::string_view name;
  std::string_view value;
};
inline constexpr HttpServerFixedHeader kHttpServerLockedDownHeaders[] = {
    {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cache-Control", "no-store"},
};

// A failure to configure, bind or answer. The message is one of the kMsgHttpServer texts; the detail
// (address, file, the library's own text) is kept apart and never holds a key password.
class HttpServerError : public zo::Exception {
 public:
  HttpServerError(std::string_view message, std::string detail = {})
      : zo::Exception(Compose(message, detail), "EHttpServerError"), detail_(std::move(detail)) {}

  [[nodiscard]] const std::string& Detail() const noexcept { return detail_; }

 private:
  static std::string Compose(std::string_view message, const std::string& detail) {
    return detail.empty() ? std::string(message) : std::string(message) + " (" + detail + ")";
  }
  std::string detail_;
};

// One header field as received or to be sent.
struct HttpServerHeader {
  std::string name;
  std::string value;
};

// An incoming request, read completely (body included) before the handler runs. Texts are the bytes
// as received.
struct HttpServerRequest {
  std::string method;             // as sent, e.g. "GET"
  std::string target;             // the raw request target, e.g. "/a%20b?x=1"
  std::string path;               // target up to "?" (undecoded; scheme and host of an absolute target dropped)
  std::string query;              // target after the first "?", without it; empty when none
  std::string version;            // "HTTP/1.1" or "HTTP/1.0"
  std::vector<HttpServerHeader> headers;  // in the order received, names spelled as sent
  std::string body;               // at most HttpServerConfig::maxBodyBytes
  std::string clientAddress;      // "127.0.0.1", "::1"
  uint16_t clientPort = 0;
  std::string localAddress;
  uint16_t localPort = 0;
  bool secure = false;            // arrived over TLS

  // The value of the first header named `name` (ASCII case-insensitive); nullopt when absent.
  [[nodiscard]] std::optional<std::string_view> FindHeader(std::string_view name) const noexcept;
  // FindHeader's value, or the empty text.
  [[nodiscard]] std::string Header(std::string_view name) const;
};

// The answer to one request. The status defaults to 200 "OK". Headers set before Send/SendFile go out
// with them; one of those completes the response, which goes out once the handler returns, and every
// further call throws HttpServerError (kMsgHttpServerAlreadySent). The server adds Date, Server and
// "X-Content-Type-Options: nosniff" (each unless set here), Content-Length and Connection, to its own
// answers too, which also carry kHttpServerLockedDownHeaders; a handler's own Content-Length,
// Transfer-Encoding and Connection are not sent. Tests of callers may implement it themselves.
class HttpServerResponse {
 public:
  virtual ~HttpServerResponse() = default;

  // Sets the status code and the reason phrase, which is sent exactly as given (a trailing blank
  // stays). Throws HttpServerError (kMsgHttpServerBadHeader) for a code outside 100..999 or a reason
  // holding CR, LF or NUL.
  virtual void SetStatusAndReason(int code, std::string reason) = 0;
  // Replaces every header named `name` (case-insensitive) by this one. Throws HttpServerError
  // (kMsgHttpServerBadHeader) when the name is empty or name or value hold CR, LF or NUL.
  virtual void SetHeader(std::string name, std::string value) = 0;
  // Adds a header beside those of the same name. Same refusals as SetHeader.
  virtual void AddHeader(std::string name, std::string value) = 0;
  // Sets Content-Type, e.g. "text/html; charset=UTF-8".
  virtual void SetContentType(std::string contentType) = 0;
  // Sends status, headers, Content-Length and `body` (nothing of it for HEAD).
  virtual void Send(std::string_view body) = 0;
  // Streams a regular file with Content-Length; a symbolic link as the last component is refused.
  // Throws HttpServerError (kMsgHttpServerFileOpen) before anything is sent when the file cannot be
  // opened, so the caller can still answer otherwise.
  virtual void SendFile(const std::string& path) = 0;
  // Streams the first size bytes of the open regular file fd with Content-Length, for a file the caller
  // opened itself (beneath a folder, say); the caller keeps its descriptor. Throws HttpServerError
  // (kMsgHttpServerFileOpen) before anything is sent when the file cannot be used. This default reads
  // the bytes first and hands them to Send; the server overrides it to stream.
  virtual void SendOpenFile(int fd, std::uint64_t size);
  // Whether Send or SendFile has run.
  [[nodiscard]] virtual bool Sent() const noexcept = 0;
};

using HttpServerHandler = std::function<void(const HttpServerRequest&, HttpServerResponse&)>;
// Receives one line per failure the adapter handled itself: a handler that threw or sent nothing, a
// reply that could not be written. Failures before a request is read (TLS handshakes, malformed
// requests, which get 400, slow or surplus connections, which are closed) are not reported. Called on
// handler threads and on the server's event-loop thread.
using HttpServerErrorSink = std::function<void(std::string_view message)>;

// One listen address. An IP with ":" is IPv6 (bound IPv6-only), any other IPv4; an empty IP means
// every IPv4 address. Port 0 takes a free port (see HttpServer::BoundPorts).
struct HttpServerBinding {
  std::string ip;
  uint16_t port = 0;
};

// TLS for every binding of the server. Only TLS 1.2 and later are offered.
struct HttpServerTls {
  bool active = false;
  std::string certFile;     // PEM certificate (chain)
  std::string keyFile;      // PEM private key
  std::string keyPassword;  // for an encrypted key; never logged
  std::string caFile;       // CAs for client certificates (PEM file)
  std::string caPath;       // CAs for client certificates (hashed folder)
  std::string cipherList;   // OpenSSL cipher list for TLS 1.2; empty: the library's default
  // Client certificates: verifyPeer asks for one and checks it; failIfNoPeerCert also refuses a
  // client without one; verifyClientOnce checks only on the first handshake.
  bool verifyPeer = false;
  bool failIfNoPeerCert = false;
  bool verifyClientOnce = false;
  int verifyDepth = 9;
};

struct HttpServerConfig {
  std::vector<HttpServerBinding> bindings;  // empty: one IPv4 binding on every address, port defaultPort
  uint16_t defaultPort = 80;
  HttpServerTls tls;
  std::string serverName;  // the Server header; empty sends none
  // Handler threads of this server (for all bindings) and complete requests waiting for one; a
  // request beyond maxQueued is answered 503. A thread is taken only while a handler runs.
  int maxThreads = 32;
  int maxQueued = 64;
  // Open connections at most (for all bindings). When a new one would pass it, the slowest connection
  // is closed to make room: first one whose reply is out and that only waits to close, else the one that
  // moved fewest bytes (received from the client, or sent and acknowledged by it) in the last ten
  // seconds, or since its accept when it is younger, whether it reads a request (in its TLS handshake,
  // its head or its body, or idle between kept-alive requests) or sends a reply; of equals, the one
  // that has waited longest. A connection whose request is with a handler is never closed: the new one
  // is when every connection has one.
  int maxConnections = 2048;
  // Time limits of one request, counted from its first byte (from the accept for a connection's first
  // request, TLS handshake included): headTimeout for its head, requestTimeout for head and body
  // together. Past one the connection is closed without an answer, however steadily bytes arrive.
  std::chrono::milliseconds headTimeout{30000};
  std::chrono::milliseconds requestTimeout{60000};
  bool keepAlive = false;
  std::chrono::milliseconds keepAliveTimeout{5000};  // idle time before a kept connection is closed
  int maxKeepAliveRequests = 0;                      // per connection; 0: no limit
  std::chrono::milliseconds timeout{60000};          // inactivity while a body is read
  // A reply must keep going out at a minimum rate, counted in windows from its first byte: in each
  // replyWindow at least replyWindowBytes of it (all the rest, when less is left) must go out, or its
  // connection is reset, however steadily single bytes are read. There is no limit on a reply as a
  // whole, so a large file still reaches a slow link: 64 KB a minute is about 9 kbit/s.
  std::chrono::milliseconds replyWindow{60000};
  std::size_t replyWindowBytes = 64 * 1024;
  // Request bytes held at once by all connections: every byte of partial requests (the parsed target
  // and fields included), bytes read ahead and requests with a handler. A connection whose head would
  // pass it is closed; a request whose body would, answered 503.
  std::size_t maxBufferedBytes = 256u * 1024 * 1024;
  // How long Stop waits for handlers that are running before it closes their connections.
  std::chrono::milliseconds terminateWait{5000};
  int maxHeaderFields = kHttpServerMaxHeaderFields;  // 1..100; more fields are answered 400
  std::size_t maxBodyBytes = 64u * 1024 * 1024;      // a larger body is answered 413
  HttpServerHandler handler;                         // required
  HttpServerErrorSink onError;                       // optional
};

// The server. Configured once; Start binds and listens on every binding, Stop ends it.
class HttpServer {
 public:
  // Takes the configuration; binds nothing yet. Throws HttpServerError (kMsgHttpServerNoHandler)
  // without a handler.
  explicit HttpServer(HttpServerConfig config);
  // Stops the server; never throws.
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Sets up TLS, binds every binding (a port in use fails, also for another process) and starts
  // accepting. Raises the process's soft limit of open files towards maxConnections when it is lower
  // and the hard limit allows. Throws HttpServerError and leaves the server stopped when any step
  // fails. No effect when already started.
  void Start();
  // Stops accepting and closes every connection without a complete request (idle keep-alive ones
  // included) at once; requests whose body is still arriving are answered 503. Lets running handlers
  // finish and their replies go out for up to terminateWait, then closes the rest and waits for the
  // handler threads. Idempotent; never throws.
  void Stop() noexcept;
  [[nodiscard]] bool Active() const noexcept;
  // The ports actually bound, one per binding in order; empty while stopped.
  [[nodiscard]] std::vector<uint16_t> BoundPorts() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

inline void HttpServerResponse::SendOpenFile(int fd, std::uint64_t size) {
  std::string body(static_cast<std::size_t>(size), '\0');
  std::size_t have = 0;
  while (have < body.size()) {
    const ssize_t got = ::pread(fd, body.data() + have, body.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw HttpServerError(kMsgHttpServerFileOpen);
    if (got == 0) break;  // the file shrank meanwhile
    have += static_cast<std::size_t>(got);
  }
  body.resize(have);
  Send(body);
}

}  // namespace zo::platform
