// zoClassFactoryOptions.h: the option records of the class factory and the stand-in settings they
// become (host).
// Plain records and pure functions: reentrant, callable from any thread. A TzoSSLOptions holds a key
// password in the clear (decoded) in memory only; nothing here logs, prints or stores it.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/text/zoText.h"
#include "host/zoTlsOptions.h"
#include "platform/httpclient/zoHttpClient.h"
#include "platform/httpserver/zoHttpServer.h"
#include "platform/syslog/zoSyslogSender.h"

namespace zo {

// One listen address of the HTTP server.
struct TzoSocketBinding {
  AnsiString IP;  // empty: every address of the family
  TIdIPVersion IPVersion = TIdIPVersion::Id_IPv4;
  friend bool operator==(const TzoSocketBinding&, const TzoSocketBinding&) = default;
};
using TzoSocketBindings = std::vector<TzoSocketBinding>;

// TLS settings of a server or a client. The version words are kept as configured; the stand-ins never
// speak less than TLS 1.2 whatever they ask for (TlsOptionWords::EffectiveMinimumTls).
struct TzoSSLOptions {
  bool Active = false;
  String CertFile;
  String CipherList;  // OpenSSL cipher list for TLS 1.2; empty: the library's default
  String KeyFile;
  TIdSSLVersion Method = TIdSSLVersion::sslvSSLv2;
  TIdSSLVersions SSLVersions;
  TIdSSLMode Mode = TIdSSLMode::sslmUnassigned;
  String RootCertFile;  // trusted CAs (PEM file)
  int32_t VerifyDepth = 0;
  String VerifyDirs;  // trusted CAs (hashed folder)
  TIdSSLVerifyModeSet VerifyMode;
  // The key password, decoded. A secret: never log, show or store it.
  String Password;
};

struct TzoHttpServerOptions {
  uint32_t SessionTimeOut = 0;
  uint32_t TerminateWaitTime = 5000;  // milliseconds
  int32_t MaximumHeaderLineCount = 1024;  // 0 or less: no limit of our own
  int32_t MaxConnections = 0;  // open connections at most; 0 or less: the server's own bound
  // The window in which a reply must send its share (HttpServerConfig::replyWindow), in milliseconds;
  // 0 or less: the server's minute. A seam for tests, read from the HTTP node's ReplyWindow.
  int32_t ReplyWindow = 0;
  TzoSocketBindings Bindings;
  TzoSSLOptions SSL;
  // Names besides IP addresses, "localhost" and the machine's own names that requests may give as
  // their Host (lower case); any other is refused, so a page cannot rebind its own name to the daemon.
  std::vector<AnsiString> AllowedHostNames;
};

struct TzoHttpClientOptions {
  int32_t MaxAuthRetries = 1;
  int32_t RedirectMaximum = 2;
  bool HandleRedirects = false;
  bool AllowCookies = false;
  int32_t ReadTimeout = 300000;  // milliseconds; 0 or less: no limit
  int32_t ConnectTimeout = 5000;  // milliseconds; 0 or less: the library's default
  String BoundIP;
  int32_t BoundPort = 0;
  int32_t BoundPortMin = 0;
  int32_t BoundPortMax = 0;
  TzoSSLOptions SSL;
};

struct TzoSysLogClientOptions {
  bool Active = false;
  String Server = u"localhost";
  int32_t Port = 514;
  uint32_t ReceiveTimeOut = 2000;  // milliseconds
  platform::SyslogFacility Facility = platform::SyslogFacility::kLocal0;
  int32_t LogLevel = 2;
};

struct TzoSNMPClientOptions {
  bool Active = false;
  String Server = u"localhost";
  int32_t Port = 162;
  // The trap community: a setting, so it need not stay the well-known default.
  String Community = u"public";
};

// The names of an AllowedHostNames value: separated by commas, semicolons or blanks, lower-cased.
[[nodiscard]] std::vector<AnsiString> HostNameList(StringView Text);

// The server's TLS settings. The server always plays the server role (Mode is not consulted);
// VerifyMode asks for and checks client certificates against RootCertFile and VerifyDirs.
[[nodiscard]] platform::HttpServerTls HttpServerTlsOf(const TzoSSLOptions& SSL);

// The server settings for Port (0: a free port): one binding per entry of Bindings on Port (an empty
// IP with Id_IPv6 is every IPv6 address), the default binding on every IPv4 address when there is
// none; ServerName as the Server header; TLS when SSL.Active. The handler is left for the caller.
// Throws HttpServerError (kMsgHttpServerBadBinding) for a port outside 0..65535.
[[nodiscard]] platform::HttpServerConfig HttpServerConfigOf(const TzoHttpServerOptions& Options, int32_t Port,
                                                            AnsiStringView ServerName);

// The client's TLS settings. Peers are always verified, against RootCertFile and VerifyDirs when set
// and the system's CAs otherwise; CertFile and KeyFile present a client certificate.
[[nodiscard]] platform::HttpClientTls HttpClientTlsOf(const TzoSSLOptions& SSL);

// The client settings; with UseTls the TLS settings of Options.SSL, else the stand-in's defaults
// (which verify peers as well). Time-outs of 0 or less mean none; a bound port outside 0..65535 is
// taken as 0 (any).
[[nodiscard]] platform::HttpClientOptions HttpClientOptionsOf(const TzoHttpClientOptions& Options, bool UseTls);

}  // namespace zo
