// zoHttpTls.cpp: SSL_CTX set-up from HttpServerTls.
#include "platform/httpserver/zoHttpTls.h"

#include <algorithm>
#include <string>

#include <openssl/err.h>

namespace zo::platform::http {
namespace {

// Lets resumed sessions pass the client-certificate check; any fixed bytes do.
constexpr unsigned char kSessionContext[] = "zoHttpServer";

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

void LoadKeyPair(SSL_CTX* ctx, const HttpServerTls& tls) {
  // The key password answers this context only, not a process-wide handler.
  SSL_CTX_set_default_passwd_cb(ctx, &PasswordCallback);
  SSL_CTX_set_default_passwd_cb_userdata(ctx, const_cast<std::string*>(&tls.keyPassword));
  const bool loaded = SSL_CTX_use_certificate_chain_file(ctx, tls.certFile.c_str()) == 1 &&
                      SSL_CTX_use_PrivateKey_file(ctx, tls.keyFile.c_str(), SSL_FILETYPE_PEM) == 1 &&
                      SSL_CTX_check_private_key(ctx) == 1;
  SSL_CTX_set_default_passwd_cb_userdata(ctx, nullptr);
  if (!loaded) {
    throw HttpServerError(kMsgHttpServerTlsFailed, tls.certFile + ", " + tls.keyFile + ": " + OpenSslErrorText());
  }
}

void LoadClientCas(SSL_CTX* ctx, const HttpServerTls& tls) {
  if (tls.caFile.empty() && tls.caPath.empty()) return;
  if (SSL_CTX_load_verify_locations(ctx, tls.caFile.empty() ? nullptr : tls.caFile.c_str(),
                                    tls.caPath.empty() ? nullptr : tls.caPath.c_str()) != 1) {
    throw HttpServerError(kMsgHttpServerTlsFailed, tls.caFile + tls.caPath + ": " + OpenSslErrorText());
  }
  if (!tls.caFile.empty()) {
    if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(tls.caFile.c_str())) SSL_CTX_set_client_CA_list(ctx, names);
  }
}

}  // namespace

TlsContext::TlsContext(const HttpServerTls& tls) : ctx_(SSL_CTX_new(TLS_server_method())) {
  ERR_clear_error();
  if (!ctx_) throw HttpServerError(kMsgHttpServerTlsFailed, OpenSslErrorText());
  SSL_CTX* ctx = ctx_.get();
  // Renegotiation asked for by a client is a cheap way to burn the server's CPU.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 ||
      (!tls.cipherList.empty() && SSL_CTX_set_cipher_list(ctx, tls.cipherList.c_str()) != 1) ||
      SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1) != 1) {
    throw HttpServerError(kMsgHttpServerTlsFailed, OpenSslErrorText());
  }
  LoadKeyPair(ctx, tls);
  LoadClientCas(ctx, tls);
  int mode = SSL_VERIFY_NONE;
  if (tls.verifyPeer) {
    mode = SSL_VERIFY_PEER;
    if (tls.failIfNoPeerCert) mode |= SSL_VERIFY_FAIL_IF_NO_PEER_CERT;
    if (tls.verifyClientOnce) mode |= SSL_VERIFY_CLIENT_ONCE;
  }
  SSL_CTX_set_verify(ctx, mode, nullptr);
  SSL_CTX_set_verify_depth(ctx, tls.verifyDepth);
  ERR_clear_error();
}

SslPtr TlsContext::NewSession() const {
  SslPtr ssl(SSL_new(ctx_.get()));
  BIO* in = BIO_new(BIO_s_mem());
  BIO* out = BIO_new(BIO_s_mem());
  if (!ssl || in == nullptr || out == nullptr) {
    BIO_free(in);
    BIO_free(out);
    throw HttpServerError(kMsgHttpServerTlsFailed, OpenSslErrorText());
  }
  // An empty input buffer asks for more rather than reporting the end of the stream.
  BIO_set_mem_eof_return(in, -1);
  SSL_set_bio(ssl.get(), in, out);  // the session owns both from here
  SSL_set_accept_state(ssl.get());
  return ssl;
}

}  // namespace zo::platform::http
