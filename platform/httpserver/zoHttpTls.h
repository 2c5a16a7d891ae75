// zoHttpTls.h: the OpenSSL server context of an HTTP server's TLS settings (platform/httpserver).
// Internal to the folder. A context is built once at start and then only read, so sessions may be made
// from it on any thread.
#pragma once

#include <memory>

#include <openssl/ssl.h>

#include "platform/httpserver/zoHttpServer.h"

namespace zo::platform::http {

struct SslDeleter {
  void operator()(SSL* ssl) const noexcept { SSL_free(ssl); }
};
using SslPtr = std::unique_ptr<SSL, SslDeleter>;

class TlsContext {
 public:
  // Loads certificate, key (decrypted with tls.keyPassword) and client CAs; TLS 1.2 is the least
  // version offered. Throws HttpServerError (kMsgHttpServerTlsFailed) naming the files and OpenSSL's
  // reason, never the password.
  explicit TlsContext(const HttpServerTls& tls);

  // A new server session with memory buffers on both sides (the caller moves the bytes). Throws
  // HttpServerError (kMsgHttpServerTlsFailed) when OpenSSL cannot make one.
  [[nodiscard]] SslPtr NewSession() const;

 private:
  struct CtxDeleter {
    void operator()(SSL_CTX* ctx) const noexcept { SSL_CTX_free(ctx); }
  };
  std::unique_ptr<SSL_CTX, CtxDeleter> ctx_;
};

}  // namespace zo::platform::http
