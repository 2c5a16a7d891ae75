// zoClassFactoryOptions.cpp: the option records of the class factory as stand-in settings (host).
#include "host/zoClassFactoryOptions.h"

#include <algorithm>
#include <chrono>

#include "foundation/text/zoCase.h"

namespace zo {
namespace {

// Clamps a negative time-out to zero: -1 becomes 0 ms, while 300000 is kept.
std::chrono::milliseconds NonNegativeMs(int64_t value) { return std::chrono::milliseconds(std::max<int64_t>(value, 0)); }

// For example 8080 stays 8080, while -1 or 70000 become 0, which means any port.
uint16_t PortOrAny(int32_t port) {
  return port >= 0 && port <= 65535 ? static_cast<uint16_t>(port) : uint16_t{0};
}

}  // namespace

// Each round skips separators to the start of a name, cuts it at the next separator, and
// lower-cases it. For example "Web.Example, b;;c" gives "web.example", "b" and "c". Runs of
// separators give no empty names, and empty text gives an empty list.
std::vector<AnsiString> HostNameList(StringView Text) {
  static constexpr std::string_view kSeparators = ",; \t\r\n";
  const std::string text = StringToUtf8(Text);
  std::vector<AnsiString> names;
  for (size_t start = text.find_first_not_of(kSeparators); start != std::string::npos;
       start = text.find_first_not_of(kSeparators, start)) {
    // The last name has no separator after it, so find_first_of returns npos and the min clamps it
    // to the end of the text.
    const size_t end = std::min(text.find_first_of(kSeparators, start), text.size());
    names.push_back(AsciiLowerCaseAnsi(std::string_view(text).substr(start, end - start)));
    start = end;
  }
  return names;
}

// Only Active, the file paths, the password, the cipher list, VerifyDepth and three VerifyMode
// flags are read; Method, SSLVersions and Mode are not consulted.
platform::HttpServerTls HttpServerTlsOf(const TzoSSLOptions& SSL) {
  platform::HttpServerTls tls;
  tls.active = SSL.Active;
  tls.certFile = StringToUtf8(SSL.CertFile);
  tls.keyFile = StringToUtf8(SSL.KeyFile);
  tls.keyPassword = StringToUtf8(SSL.Password);
  tls.caFile = StringToUtf8(SSL.RootCertFile);
  tls.caPath = StringToUtf8(SSL.VerifyDirs);
  tls.cipherList = StringToUtf8(SSL.CipherList);
  tls.verifyPeer = SSL.VerifyMode.Contains(TIdSSLVerifyMode::sslvrfPeer);
  tls.failIfNoPeerCert = SSL.VerifyMode.Contains(TIdSSLVerifyMode::sslvrfFailIfNoPeerCert);
  tls.verifyClientOnce = SSL.VerifyMode.Contains(TIdSSLVerifyMode::sslvrfClientOnce);
  // OpenSSL takes a negative depth as 0; keep the library's own limit for those.
  if (SSL.VerifyDepth >= 0) tls.verifyDepth = SSL.VerifyDepth;
  return tls;
}

platform::HttpServerConfig HttpServerConfigOf(const TzoHttpServerOptions& Options, int32_t Port,
                                              AnsiStringView ServerName) {
  // The port is checked before anything is built, so a bad port throws and no partial config is
  // returned.
  if (Port < 0 || Port > 65535) {
    throw platform::HttpServerError(platform::kMsgHttpServerBadBinding, "port " + std::to_string(Port));
  }
  platform::HttpServerConfig config;
  config.defaultPort = static_cast<uint16_t>(Port);
  config.serverName = AnsiString(ServerName);
  config.bindings.reserve(Options.Bindings.size());
  for (const TzoSocketBinding& binding : Options.Bindings) {
    // The stand-in tells the family from the address; an empty IPv6 address means every one.
    std::string ip = binding.IP;
    if (ip.empty() && binding.IPVersion == TIdIPVersion::Id_IPv6) ip = "::";
    // Every binding takes the one default port; a binding keeps only its own address.
    config.bindings.push_back({std::move(ip), config.defaultPort});
  }
  // TerminateWaitTime is taken as it is, with no clamping.
  config.terminateWait = std::chrono::milliseconds(Options.TerminateWaitTime);
  // A positive count is capped at kHttpServerMaxHeaderFields, and a count of zero or less uses
  // that constant itself.
  config.maxHeaderFields = Options.MaximumHeaderLineCount > 0
                               ? std::min(Options.MaximumHeaderLineCount, platform::kHttpServerMaxHeaderFields)
                               : platform::kHttpServerMaxHeaderFields;
  // The operator's bound on open connections; without one the server's own, far above any need.
  if (Options.MaxConnections > 0) config.maxConnections = Options.MaxConnections;
  // A window of zero or less leaves the config's own default in place.
  if (Options.ReplyWindow > 0) config.replyWindow = std::chrono::milliseconds(Options.ReplyWindow);
  config.tls = HttpServerTlsOf(Options.SSL);
  return config;
}

platform::HttpClientTls HttpClientTlsOf(const TzoSSLOptions& SSL) {
  platform::HttpClientTls tls;
  // Peers are verified whatever SSL.VerifyMode holds; Active and VerifyDepth are not read here.
  tls.verifyPeer = true;
  tls.caFile = StringToUtf8(SSL.RootCertFile);
  tls.caPath = StringToUtf8(SSL.VerifyDirs);
  tls.certFile = StringToUtf8(SSL.CertFile);
  tls.keyFile = StringToUtf8(SSL.KeyFile);
  tls.keyPassword = StringToUtf8(SSL.Password);
  tls.cipherList = StringToUtf8(SSL.CipherList);
  return tls;
}

platform::HttpClientOptions HttpClientOptionsOf(const TzoHttpClientOptions& Options, bool UseTls) {
  platform::HttpClientOptions client;
  client.connectTimeout = NonNegativeMs(Options.ConnectTimeout);
  client.readTimeout = NonNegativeMs(Options.ReadTimeout);
  client.followRedirects = Options.HandleRedirects;
  // A negative RedirectMaximum becomes 0.
  client.maxRedirects = std::max(Options.RedirectMaximum, 0);
  client.allowCookies = Options.AllowCookies;
  client.boundIp = StringToUtf8(Options.BoundIP);
  client.boundPort = PortOrAny(Options.BoundPort);
  client.boundPortMin = PortOrAny(Options.BoundPortMin);
  client.boundPortMax = PortOrAny(Options.BoundPortMax);
  // Without UseTls the client keeps the default TLS settings of HttpClientOptions, and Options.SSL
  // is ignored.
  if (UseTls) client.tls = HttpClientTlsOf(Options.SSL);
  return client;
}

}  // namespace zo
