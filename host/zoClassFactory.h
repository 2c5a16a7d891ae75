// zoClassFactory.h: the class factory that builds a service's configured communication objects
// (host): HTTP servers and clients, the syslog sender and the console tools.
// A factory gathers its settings once: the HTTP client options from the registry when it is created,
// the HTTP server, TLS, syslog and SNMP settings from the family-wide nodes of the configuration tree
// in LoadN4Configuration. It is not shared between threads while it loads; afterwards its const
// operations may run on any number of threads. The objects it creates belong to their callers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "config/zoConfigManager.h"
#include "foundation/text/zoText.h"
#include "host/zoClassFactoryOptions.h"
#include "host/zoConsoleTools.h"
#include "platform/httpclient/zoHttpClient.h"
#include "platform/httpserver/zoHttpServer.h"
#include "platform/syslog/zoSyslogSender.h"

namespace zo {

// The registry key of the HTTP client options (HKEY_LOCAL_MACHINE).
inline constexpr char16_t kClassFactoryHttpKey[] = u"SOFTWARE\\norvo\\System\\HTTP\\";
// The family-wide nodes LoadN4Configuration reads.
inline constexpr char16_t kClassFactoryHttpNode[] = u"/norvo/Software/Basics/HTTP";
inline constexpr char16_t kClassFactoryHttpSslNode[] = u"/norvo/Software/Basics/HTTP/SSL";
inline constexpr char16_t kClassFactorySysLogNode[] = u"/norvo/Software/Basics/SysLog";
inline constexpr char16_t kClassFactorySnmpNode[] = u"/norvo/Software/Basics/SNMP";

// The start parameter of the instance id, and what the refusal of a value that is none says after it
// ("--instanceid=\"7x\" " + kMsgNoInstanceId).
inline constexpr char16_t kInstanceIdParam[] = u"instanceid";
inline constexpr std::string_view kMsgNoInstanceId =
    "is no instance id (a whole number from -2147483648 to 2147483647, written in decimal)";

// Where the factory finds the configuration store; tests point it elsewhere and shorten the waits.
struct ClassFactoryStore {
  // The store's connection string; empty: TzoNorvo::GetConnectionString(false).
  String ConnectionString;
  // The configuration manager's settings; empty: ConfigManagerSettings::FromRegistry().
  std::optional<ConfigManagerSettings> Manager;
};

class TzoClassFactory {
 public:
  // The defaults, then the HTTP client options of the registry (a missing value keeps its default).
  // Never throws except for allocation.
  TzoClassFactory();
  explicit TzoClassFactory(ClassFactoryStore Store);
  virtual ~TzoClassFactory();
  TzoClassFactory(const TzoClassFactory&) = default;
  TzoClassFactory& operator=(const TzoClassFactory&) = default;

  String Message;
  AnsiString Version = "2.0.0";
  bool Silent = false;
  AnsiString ServerName;   // e.g. "NORVO STOWGATE DAEMON"
  AnsiString TechAppName;  // e.g. "zostowgatesrv"
  TzoHttpServerOptions HttpServerOptions;
  TzoHttpClientOptions HttpClientOptions;
  TzoSysLogClientOptions SysLogClientOptions;
  TzoSNMPClientOptions SNMPClientOptions;

  // Reads the HTTP, HTTP/SSL, SysLog and SNMP nodes into the options; creates no node. With the
  // store offline nothing changes and nothing is thrown. Throws zo::Exception with the manager's
  // message when the HTTP or the HTTP/SSL node cannot be read (fields filled before stay); a SysLog
  // or SNMP node that cannot be read is skipped.
  void LoadN4Configuration();

  // The server settings for Port from HttpServerOptions and ServerName (see HttpServerConfigOf).
  [[nodiscard]] platform::HttpServerConfig GetHttpServerConfig(int32_t Port) const;
  // A new server on Port (0: a free port) answering through Handler; started when Activate. Throws
  // HttpServerError for a port outside 0..65535, without a handler, and when starting fails.
  [[nodiscard]] std::unique_ptr<platform::HttpServer> CreateHttpServer(int32_t Port, bool Activate,
                                                                       platform::HttpServerHandler Handler,
                                                                       platform::HttpServerErrorSink OnError = {}) const;

  // The client settings for ServerUrl from HttpClientOptions, with its TLS settings when SSL.Active
  // or ServerUrl begins with "https://" in any case.
  [[nodiscard]] platform::HttpClientOptions GetHttpClientOptions(StringView ServerUrl) const;
  // A new client with GetHttpClientOptions(ServerUrl). Throws HttpClientError when the library
  // cannot be set up.
  [[nodiscard]] std::unique_ptr<platform::HttpClient> CreateHttpClient(StringView ServerUrl) const;

  // New console tools for the service: local time stamps; ServerName and TechAppName; AsService,
  // InstanceId and InstanceToken from the start parameters --svcmode=, --instanceid= and
  // --instancetoken= (default a fresh 32-digit identifier); MutexName and the log file base
  // TechAppName "-" InstanceId, the latter in the product log folder; the family-wide settings
  // (UpdateKelvanServiceConsoleTools); the console title. Empty fields of Settings are filled from
  // the product environment (log, temp folder, names, document log connection). Throws what
  // LoadN4Configuration and GetInstanceToken throw, and an Exception naming --instanceid= and its value
  // (kMsgNoInstanceId) for a value that is no whole number of 32 bits.
  [[nodiscard]] std::unique_ptr<TzoConsoleTools> CreateKelvanServiceConsoleTools(TzoConsoleToolsSettings Settings = {});
  // Without console tools false. Else LoadN4Configuration, then the syslog and SNMP settings go to
  // the console tools; true. Throws what LoadN4Configuration throws.
  bool UpdateKelvanServiceConsoleTools(TzoConsoleTools* ConsoleTools);

  // A new, unconnected syslog sender for SysLogClientOptions' server, port and receive time-out.
  [[nodiscard]] std::unique_ptr<platform::SyslogSender> CreateSysLogClient() const;

  // Makes Factory the one the net helpers' client calls take their options from (TzoIndy::HTTPGet
  // and the others); an empty pointer restores the helpers' defaults. The factory is shared with the
  // helpers until it is replaced.
  static void InstallNetClassFactory(std::shared_ptr<const TzoClassFactory> Factory);
  // Creates a factory (registry client options) and installs it as above; returns it.
  static std::shared_ptr<const TzoClassFactory> InstallNetClassFactory();

 private:
  void LoadRegistryClientOptions();

  ClassFactoryStore store_;
};

}  // namespace zo
