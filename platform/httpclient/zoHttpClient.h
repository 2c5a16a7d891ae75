// zoHttpClient.h: an HTTP(S) client for one thread at a time (platform/httpclient).
// Each HttpClient keeps its connections, cookies (when allowed), DNS answers and TLS sessions between
// calls, so kept-alive connections are reused; use one client per thread. A completed exchange is returned whatever its status code; only a
// transfer that fails (no connection, time-out, TLS refusal, broken stream, local file) throws.
// TLS peers are verified unless switched off, and nothing below TLS 1.2 is spoken.
#pragma once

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

inline constexpr std::string_view kMsgHttpClientInit = "cannot initialise http client";
inline constexpr std::string_view kMsgHttpClientFile = "cannot open file for http transfer";
inline constexpr std::string_view kMsgHttpClientBadHeader = "invalid http request header";

// True for an HTTP token: a non-empty run of the characters a method or header name may hold.
[[nodiscard]] bool IsHttpToken(std::string_view text) noexcept;

// One header field.
struct HttpClientHeader {
  std::string name;
  std::string value;
};

// What came back: the final response (after redirects, interim 1xx answers dropped) as far as it got.
struct HttpClientResponse {
  int32_t code = 0;        // 0 until a status line arrived
  std::string version;     // "HTTP/1.1"
  std::string reason;      // the reason phrase exactly as sent (a trailing blank stays)
  std::string statusLine;  // the whole status line without CR LF
  std::vector<HttpClientHeader> headers;  // in order received, names as sent
  std::string rawHeader;   // the header lines, each ended by CR LF, without the status line and blank line
  std::string body;        // the body, unless it went to responseFile or bodySink
  uint64_t bodyBytes = 0;  // body bytes received, wherever they went

  // The value of the first header named `name` (ASCII case-insensitive); nullopt when absent.
  [[nodiscard]] std::optional<std::string_view> FindHeader(std::string_view name) const noexcept;
};

// How a transfer failed.
enum class HttpClientErrorKind {
  kResolve,     // host or proxy name unknown
  kConnect,     // connection refused or not made within the connect time-out
  kTimeout,     // no data within the read time-out
  kTls,         // handshake failed or the peer was not trusted
  kTooManyRedirects,
  kLocalFile,   // upload file or download file
  kAborted,     // a callback asked to stop
  kOther,
};

// A failed transfer. what() is curl's error text (never a password); the response holds what arrived
// before the failure, its code included.
class HttpClientError : public zo::Exception {
 public:
  HttpClientError(std::string message, HttpClientErrorKind kind, int curlCode, HttpClientResponse response)
      : zo::Exception(std::move(message), "EHttpClientError"),
        kind_(kind), curlCode_(curlCode), response_(std::move(response)) {}

  [[nodiscard]] HttpClientErrorKind Kind() const noexcept { return kind_; }
  [[nodiscard]] int CurlCode() const noexcept { return curlCode_; }
  [[nodiscard]] const HttpClientResponse& Response() const noexcept { return response_; }

 private:
  HttpClientErrorKind kind_;
  int curlCode_;
  HttpClientResponse response_;
};

struct HttpClientProxy {
  std::string host;  // empty: no proxy (environment variables are not consulted either)
  uint16_t port = 0; // 0: the proxy's default 1080
  std::string user;  // empty: no proxy credentials
  std::string password;
};

struct HttpClientTls {
  bool verifyPeer = true;   // check the certificate chain and the host name
  std::string caFile;       // PEM CA bundle; empty: the system's
  std::string caPath;       // hashed CA folder; empty: the system's
  std::string certFile;     // client certificate (PEM); empty: none
  std::string keyFile;      // its key (PEM)
  std::string keyPassword;  // for an encrypted key
  std::string cipherList;   // OpenSSL cipher list for TLS 1.2; empty: the library's default
};

// Settings of a client, fixed for its life.
struct HttpClientOptions {
  std::chrono::milliseconds connectTimeout{5000};  // 0: the library's default
  // Longest pause without any byte moving in either direction; checked about once a second, so it
  // counts in whole seconds, rounded up. 0: no limit.
  std::chrono::milliseconds readTimeout{300000};
  std::chrono::milliseconds totalTimeout{0};       // whole exchange; 0: no limit
  std::string userAgent;                           // empty: no User-Agent header
  bool followRedirects = false;
  int maxRedirects = 2;
  bool allowCookies = false;                       // keep cookies between calls of this client
  bool acceptCompressed = false;                   // ask for gzip/deflate and decode the body
  std::string boundIp;                             // local address to connect from; empty: any
  uint16_t boundPort = 0;                          // local port; 0: any
  uint16_t boundPortMin = 0, boundPortMax = 0;     // local port range, used when boundPort is 0
  HttpClientProxy proxy;
  HttpClientTls tls;
};

struct HttpClientCredentials {
  std::string user;
  std::string password;
};

// One call. The body is `body`, or the file `bodyFile` when that is set (streamed, not loaded).
struct HttpClientRequest {
  std::string method = "GET";  // any token; HEAD reads no body
  std::string url;             // http:// or https:// only
  std::vector<HttpClientHeader> headers;  // added to (or, same name, replacing) the library's own
  std::string body;
  std::string bodyFile;
  std::optional<HttpClientCredentials> basicAuth;  // sent with the first request
  std::string responseFile;    // write the body here (created or truncated, mode 0600) instead of `body`
  // Receives the body in pieces instead; returning false aborts (kAborted). Wins over responseFile.
  std::function<bool(std::string_view piece)> bodySink;
  // Called after each piece of an upload with the bytes sent so far and the total.
  std::function<void(uint64_t sent, uint64_t total)> uploadProgress;
  // The largest piece read from the body and reported to uploadProgress at a time; 0: as large as the
  // library asks for.
  std::size_t uploadBlockSize = 0;
  // False: a POST carries only the Content-Type that headers name (none when they name none) instead
  // of the library's form type.
  bool defaultPostContentType = true;
};

class HttpClient {
 public:
  // Throws HttpClientError (kMsgHttpClientInit) when the library cannot be set up.
  explicit HttpClient(HttpClientOptions options = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;

  // Performs the request. Returns the response for every status code; throws HttpClientError when
  // the transfer fails (its Response() keeps what arrived) and for headers holding CR, LF or NUL.
  HttpClientResponse Perform(const HttpClientRequest& request);

  // Shorthands for Perform.
  HttpClientResponse Get(std::string url, std::vector<HttpClientHeader> headers = {});
  HttpClientResponse Head(std::string url, std::vector<HttpClientHeader> headers = {});
  HttpClientResponse Delete(std::string url, std::vector<HttpClientHeader> headers = {});
  HttpClientResponse Put(std::string url, std::string body, std::vector<HttpClientHeader> headers = {});
  HttpClientResponse Post(std::string url, std::string body, std::vector<HttpClientHeader> headers = {});

  [[nodiscard]] const HttpClientOptions& Options() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
