// zoClassFactory.cpp: the class factory (host).
#include "host/zoClassFactory.h"

#include <exception>
#include <limits>
#include <utility>

#include "config/zoNorvo.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoLogText.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "host/zoHttpHelpers.h"
#include "host/zoIndy.h"
#include "host/zoInstanceToken.h"

namespace zo {
namespace {

constexpr StringView kConfigTable = u"zo_configuration";
// The prefix of every start parameter read here: --instanceid=, --svcmode= and the instance
// token's parameter.
constexpr AnsiStringView kParamPrefix = "--";
// The name/value separator, passed only where --svcmode= is read.
constexpr AnsiStringView kParamSeparator = "=";

// ---- reading settings values: a value that does not fit its field keeps the field's value ----

String TextOf(const Variant& value) {
  // ANSI string kinds are tested first so they are widened through AnsiToString. Empty and null
  // give an empty text, and any other kind goes through VarToStrExt, whose std::exception also
  // ends in an empty text.
  if (value.VarType() == kVarString || value.VarType() == kVarStrArg) return AnsiToString(value.AsAnsiString());
  if (value.IsText()) return value.AsString();
  if (value.IsEmpty() || value.IsNull()) return String();
  try {
    return TzoTypes::VarToStrExt(value);
  } catch (const std::exception&) {
    return String();
  }
}

// Booleans give 1 or 0, integers their value, and texts are parsed. Empty, null, unconvertible
// values and any std::exception give nullopt, so callers keep their fallback.
std::optional<int64_t> IntegerOf(const Variant& value) {
  try {
    if (value.VarType() == kVarBoolean) return value.AsBool() ? 1 : 0;
    if (value.IsInteger()) return value.AsInt64();
    if (value.IsText()) {
      // StrToInt answers its error value for a text that is no integer: two error values tell.
      const String text = TextOf(value);
      // Parsing with two different error values tells failure from a real number. "42" gives 42
      // both times, so 42 is returned. "x" gives 0 and then 1, so the result is nullopt. "0" gives
      // 0 both times, so 0 is returned.
      const int64_t a = TzoConversion::StrToInt(text, 0);
      const int64_t b = TzoConversion::StrToInt(text, 1);
      if (a != b) return std::nullopt;
      return a;
    }
    if (value.IsEmpty() || value.IsNull()) return std::nullopt;
    return TzoTypes::VarToInt64(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The instance id of the start parameter --instanceid=, 0 without one. Throws naming the parameter and its
// value (written log-safe and cut, Mask's secret masked) when that is no whole number of 32 bits: no other
// id may stand in for the one meant.
int32_t InstanceIdParameter(const SecretMask& Mask) {
  const Variant value = TzoConsoleTools::GetStartParam(kInstanceIdParam, Variant(), kParamPrefix);
  // An absent parameter comes back as the empty default, which means no instance id.
  if (value.IsEmpty()) return 0;
  const std::string text = StringToUtf8(value.AsString());
  // "7" gives 7. "7x", or a value beyond the 32-bit range, falls through to the throw.
  if (const std::optional<int32_t> id = DecimalInt32(text)) return *id;
  // The offending value is shown at most 64 characters long, made log-safe and masked with Mask
  // before it goes into the message.
  constexpr size_t kShownValueCap = 64;
  throw Exception("--" + StringToUtf8(kInstanceIdParam) + "=\"" + LogSafeUtf8(text, kShownValueCap, Mask) +
                  "\" " + std::string(kMsgNoInstanceId));
}

// A value that does not fit 32 bits gives fallback instead of wrapping: 3000000000 keeps the
// fallback.
int32_t Int32Of(const Variant& value, int32_t fallback) {
  const std::optional<int64_t> n = IntegerOf(value);
  if (!n || *n < std::numeric_limits<int32_t>::min() || *n > std::numeric_limits<int32_t>::max()) return fallback;
  return static_cast<int32_t>(*n);
}

// Negative values give fallback: -1 keeps the fallback rather than becoming 4294967295.
uint32_t UInt32Of(const Variant& value, uint32_t fallback) {
  const std::optional<int64_t> n = IntegerOf(value);
  if (!n || *n < 0 || *n > std::numeric_limits<uint32_t>::max()) return fallback;
  return static_cast<uint32_t>(*n);
}

// A text is always decided by StrToBool, with no fallback. Numbers are true when non-zero (2 gives
// true), and other kinds give fallback.
bool BoolOf(const Variant& value, bool fallback) {
  if (value.VarType() == kVarBoolean) return value.AsBool();
  if (value.IsText()) return TzoConversion::StrToBool(TextOf(value));
  const std::optional<int64_t> n = IntegerOf(value);
  return n ? *n != 0 : fallback;
}

// A stored password in the clear; the text never leaves memory.
String DecodedPassword(const String& stored) {
  // The stored form is narrowed to ANSI, decoded by DecodeLogon and widened again.
  return AnsiToString(TzoCipher::DecodeLogon(StringToAnsi(stored)));
}

// ---- the registry ----

Variant Registry(StringView name, const Variant& fallback) {
  // Every registry value is read from HKEY_LOCAL_MACHINE under kClassFactoryHttpKey, and fallback
  // is what GetValue answers for a missing value.
  return TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, kClassFactoryHttpKey, name, fallback, false);
}
// The fallback is passed both as the registry default and to the converter. A missing value and an
// unconvertible one therefore both end as fallback.
int32_t RegistryInt(StringView name, int32_t fallback) {
  return Int32Of(Registry(name, Variant::Int32(fallback)), fallback);
}
bool RegistryBool(StringView name, bool fallback) { return BoolOf(Registry(name, Variant::Bool(fallback)), fallback); }
String RegistryText(StringView name, StringView fallback) {
  const Variant value = Registry(name, Variant::Text(fallback));
  // A stored value that is not text gives fallback, not its digits.
  return value.IsText() ? TextOf(value) : String(fallback);
}

// ---- a node's values ----

class NodeValues {
 public:
  // Holds a reference to node, so it must not outlive the list or see it refilled.
  explicit NodeValues(const TProperties& node) : node_(node) {}

  // A missing row keeps current, and so does a row whose value does not fit the type.
  [[nodiscard]] int32_t Int(StringView name, int32_t current) const {
    const Variant* v = Find(name);
    return v ? Int32Of(*v, current) : current;
  }
  [[nodiscard]] uint32_t UInt(StringView name, uint32_t current) const {
    const Variant* v = Find(name);
    return v ? UInt32Of(*v, current) : current;
  }
  [[nodiscard]] bool Bool(StringView name, bool current) const {
    const Variant* v = Find(name);
    return v ? BoolOf(*v, current) : current;
  }
  // A present row of any kind is turned into text by TextOf: a number gives its digits.
  [[nodiscard]] String Text(StringView name, StringView fallback) const {
    const Variant* v = Find(name);
    return v ? TextOf(*v) : String(fallback);
  }
  [[nodiscard]] bool Has(StringView name) const { return Find(name) != nullptr; }

 private:
  [[nodiscard]] const Variant* Find(StringView name) const {
    // A negative index from GetPropertyIdByName means the row is missing.
    const int32_t index = TzoConfigManager::GetPropertyIdByName(name, node_);
    return index < 0 ? nullptr : &node_[static_cast<size_t>(index)].Value;
  }

  const TProperties& node_;
};

// Only Active keeps its earlier value when missing. Every other field is reset to a fixed default,
// so a node without CertFile clears CertFile. The default mode is "Server", while the registry
// reading uses "Both".
void FillServerSsl(const NodeValues& node, TzoSSLOptions& ssl) {
  ssl.Active = node.Bool(u"Active", ssl.Active);
  ssl.CertFile = node.Text(u"CertFile", u"");
  ssl.CipherList = node.Text(u"CipherList", u"");
  ssl.KeyFile = node.Text(u"KeyFile", u"");
  ssl.RootCertFile = node.Text(u"RootCertFile", u"");
  ssl.VerifyDirs = node.Text(u"VerifyDirs", u"");
  ssl.VerifyDepth = node.Int(u"VerifyDepth", 1);
  ssl.Password = DecodedPassword(node.Text(u"Password", u""));
  ssl.Method = TzoIndy::GetSSLMethod(node.Text(u"Method", u"TLSv1_2"));
  ssl.SSLVersions = TzoIndy::GetSSLVersions(node.Text(u"SSLVersions", u"[TLSv1_2]"));
  ssl.Mode = TzoIndy::GetSSLMode(node.Text(u"Mode", u"Server"));
  ssl.VerifyMode = TzoIndy::GetSSLVerifyMode(node.Text(u"VerifyMode", u""));
}

// Every field missing from the node keeps its current value.
void FillSysLog(const NodeValues& node, TzoSysLogClientOptions& syslog) {
  syslog.Active = node.Bool(u"Active", syslog.Active);
  syslog.Server = node.Text(u"Server", syslog.Server);
  syslog.Port = node.Int(u"Port", syslog.Port);
  syslog.ReceiveTimeOut = node.UInt(u"ReceiveTimeOut", syslog.ReceiveTimeOut);
  // The facility is read as a number. A number SyslogFacilityFromNumber does not accept keeps the
  // old facility.
  const int32_t facility = node.Int(u"Facility", static_cast<int32_t>(syslog.Facility));
  syslog.Facility = platform::SyslogFacilityFromNumber(facility).value_or(syslog.Facility);
  syslog.LogLevel = node.Int(u"LogLevel", syslog.LogLevel);
}

void FillSnmp(const NodeValues& node, TzoSNMPClientOptions& snmp) {
  snmp.Active = node.Bool(u"Active", snmp.Active);
  snmp.Server = node.Text(u"Server", snmp.Server);
  snmp.Port = node.Int(u"Port", snmp.Port);
  snmp.Community = node.Text(u"Community", snmp.Community);
}

// The value rows of a node, creating nothing; a missing node gives an empty list.
bool ReadNode(TzoConfigManager& manager, StringView key, TProperties& node) {
  // The fixed arguments read values and binaries, refuse duplicates and never create the node.
  return manager.GetNodeProperties(key, node, /*WithValues=*/true, /*Raw=*/false, /*CanCreate=*/false, u"", "",
                                   /*ExtendList=*/false, /*WithBinaries=*/true, /*AllowDuplicates=*/false);
}

// Reads a node that must be readable; its failure raises with the manager's message.
void ReadRequired(TzoConfigManager& manager, StringView key, TProperties& node) {
  // The manager's message is read only after the failed read, so it describes that failure.
  if (!ReadNode(manager, key, node)) throw Exception(manager.Message());
}

// Reads a node that may be skipped: false when it cannot be read.
bool ReadOptional(TzoConfigManager& manager, StringView key, TProperties& node) {
  // A read that throws counts as unreadable. The list is emptied so no rows of the failed read
  // stay in the shared list.
  try {
    return ReadNode(manager, key, node);
  } catch (const std::exception&) {
    node.clear();
    return false;
  }
}

bool StartsWithHttps(StringView url) {
  constexpr StringView kHttps = u"https://";
  return url.size() >= kHttps.size() && LowerCaseText(url.substr(0, kHttps.size())) == kHttps;
}

}  // namespace

// The default store has an empty connection string and no manager settings, so both come from the
// product environment.
TzoClassFactory::TzoClassFactory() : TzoClassFactory(ClassFactoryStore{}) {}

// Only the registry client options load here. Server, TLS, syslog and SNMP settings wait for
// LoadN4Configuration.
TzoClassFactory::TzoClassFactory(ClassFactoryStore Store) : store_(std::move(Store)) {
  LoadRegistryClientOptions();
}

TzoClassFactory::~TzoClassFactory() = default;

void TzoClassFactory::LoadRegistryClientOptions() {
  // Timeouts, retries, redirects and cookies keep their current values when missing. The Bound*
  // and SSL fields are set to fixed defaults instead.
  TzoHttpClientOptions& o = HttpClientOptions;
  o.MaxAuthRetries = RegistryInt(u"MaxAuthRetries", o.MaxAuthRetries);
  o.RedirectMaximum = RegistryInt(u"RedirectMaximum", o.RedirectMaximum);
  o.AllowCookies = RegistryBool(u"AllowCookies", o.AllowCookies);
  o.ReadTimeout = RegistryInt(u"ReadTimeout", o.ReadTimeout);
  o.ConnectTimeout = RegistryInt(u"ConnectTimeout", o.ConnectTimeout);
  o.BoundIP = RegistryText(u"BoundIP", u"");
  o.BoundPort = RegistryInt(u"BoundPort", 0);
  o.BoundPortMin = RegistryInt(u"BoundPortMin", 0);
  o.BoundPortMax = RegistryInt(u"BoundPortMax", 0);
  TzoSSLOptions& ssl = o.SSL;
  ssl.Active = RegistryBool(u"UseSSL", false);
  ssl.CertFile = RegistryText(u"CertFile", u"");
  ssl.CipherList = RegistryText(u"CipherList", u"");
  ssl.KeyFile = RegistryText(u"KeyFile", u"");
  ssl.RootCertFile = RegistryText(u"RootCertFile", u"");
  ssl.VerifyDirs = RegistryText(u"VerifyDirs", u"");
  ssl.VerifyDepth = RegistryInt(u"VerifyDepth", 1);
  ssl.Password = DecodedPassword(RegistryText(u"Password", u""));
  ssl.Method = TzoIndy::GetSSLMethod(RegistryText(u"Method", u"TLSv1_2"));
  ssl.SSLVersions = TzoIndy::GetSSLVersions(RegistryText(u"SSLVersions", u"[TLSv1_2]"));
  ssl.Mode = TzoIndy::GetSSLMode(RegistryText(u"Mode", u"Both"));
  ssl.VerifyMode = TzoIndy::GetSSLVerifyMode(RegistryText(u"VerifyMode", u""));
}

void TzoClassFactory::LoadN4Configuration() {
  // An empty connection string in the store means the product's own connection string.
  const String connection =
      store_.ConnectionString.empty() ? TzoNorvo::GetConnectionString(false) : store_.ConnectionString;
  TzoConfigManager manager(false, connection, kConfigTable,
                           store_.Manager ? *store_.Manager : ConfigManagerSettings::FromRegistry());
  // With RaiseExceptions set, a failing read may throw from inside ReadNode. ReadRequired lets
  // that through, while ReadOptional turns it into false.
  manager.CacheEnabled = true;
  manager.RaiseExceptions = true;
  // Returning before any read leaves every option exactly as it was.
  if (!manager.IsConnected()) return;  // offline: defaults and registry values stay

  TProperties node;
  ReadRequired(manager, kClassFactoryHttpNode, node);
  {
    const NodeValues http(node);
    TzoHttpServerOptions& o = HttpServerOptions;
    o.SessionTimeOut = http.UInt(u"SessionTimeOut", o.SessionTimeOut);
    o.TerminateWaitTime = http.UInt(u"TerminateWaitTime", o.TerminateWaitTime);
    o.MaximumHeaderLineCount = http.Int(u"MaximumHeaderLineCount", o.MaximumHeaderLineCount);
    o.MaxConnections = http.Int(u"MaxConnections", o.MaxConnections);
    // The host list is replaced only when the row exists, so its absence keeps the earlier list.
    if (http.Has(u"AllowedHostNames")) o.AllowedHostNames = HostNameList(http.Text(u"AllowedHostNames", u""));
    o.ReplyWindow = http.Int(u"ReplyWindow", o.ReplyWindow);
    // Bindings are rebuilt on every load, in node order, from each row whose name starts with
    // "Binding". A node without such rows leaves the list empty.
    o.Bindings.clear();
    for (const TProperty& value : node) {
      if (!value.Name.starts_with(u"Binding")) continue;  // the name test is case-sensitive
      AnsiString ip = StringToAnsi(TextOf(value.Value));
      const TIdIPVersion version = TzoIndy::GetIPVersion(ip);
      o.Bindings.push_back({std::move(ip), version});
    }
  }

  // A throw here leaves the HTTP server fields already filled above.
  ReadRequired(manager, kClassFactoryHttpSslNode, node);
  FillServerSsl(NodeValues(node), HttpServerOptions.SSL);

  // SysLog and SNMP are applied only when their nodes were read. Otherwise those options stay as
  // they were.
  if (ReadOptional(manager, kClassFactorySysLogNode, node)) FillSysLog(NodeValues(node), SysLogClientOptions);
  if (ReadOptional(manager, kClassFactorySnmpNode, node)) FillSnmp(NodeValues(node), SNMPClientOptions);
}

platform::HttpServerConfig TzoClassFactory::GetHttpServerConfig(int32_t Port) const {
  return HttpServerConfigOf(HttpServerOptions, Port, ServerName);
}

std::unique_ptr<platform::HttpServer> TzoClassFactory::CreateHttpServer(int32_t Port, bool Activate,
                                                                        platform::HttpServerHandler Handler,
                                                                        platform::HttpServerErrorSink OnError) const {
  // The handler and error sink are moved in after the config is built. If Start throws, the
  // unique_ptr frees the server.
  platform::HttpServerConfig config = GetHttpServerConfig(Port);
  config.handler = std::move(Handler);
  config.onError = std::move(OnError);
  auto server = std::make_unique<platform::HttpServer>(std::move(config));
  if (Activate) server->Start();
  return server;
}

platform::HttpClientOptions TzoClassFactory::GetHttpClientOptions(StringView ServerUrl) const {
  // TLS settings go in when SSL.Active is set or the URL begins with https.
  return HttpClientOptionsOf(HttpClientOptions, HttpClientOptions.SSL.Active || StartsWithHttps(ServerUrl));
}

std::unique_ptr<platform::HttpClient> TzoClassFactory::CreateHttpClient(StringView ServerUrl) const {
  return std::make_unique<platform::HttpClient>(GetHttpClientOptions(ServerUrl));
}

std::unique_ptr<TzoConsoleTools> TzoClassFactory::CreateKelvanServiceConsoleTools(TzoConsoleToolsSettings Settings) {
  // Only empty fields are filled, so values the caller set are kept.
  if (Settings.LogPath.empty()) Settings.LogPath = TzoNorvo::GetLogPath();
  if (Settings.TempPath.empty()) Settings.TempPath = TzoNorvo::GetTempPath(false, false);
  if (Settings.ProgramName.empty()) Settings.ProgramName = AnsiToString(ServerName);
  if (Settings.ProgramTechName.empty()) Settings.ProgramTechName = AnsiToString(TechAppName);
  if (Settings.ConnectionString.empty()) Settings.ConnectionString = TzoNorvo::GetConnectionString(false);
  // The log path is copied before Settings is moved into the tools, because it is needed
  // afterwards.
  const String logPath = Settings.LogPath;

  auto tools = std::make_unique<TzoConsoleTools>(false, std::move(Settings));
  tools->ServerName = AnsiToString(ServerName);
  tools->ServerTechName = AnsiToString(TechAppName);

  // Text values of --svcmode= are decided by StrToBool, and a missing parameter means false.
  tools->AsService = BoolOf(
      tools->GetStartParameter(u"svcmode", Variant::Bool(false), kParamPrefix, kParamSeparator), false);
  // The token is set before the id is read, so LogMask is taken after it is in place. The error
  // text for a bad id is masked with that mask.
  tools->SetInstanceToken(GetInstanceToken(kParamPrefix, TzoStrings::CreateId()));
  tools->InstanceId = InstanceIdParameter(tools->LogMask());

  // With TechAppName "zostowgatesrv" and id 0 this gives "zostowgatesrv-0", used as the mutex name
  // and, after logPath, as the log file base.
  const String instance = AnsiToString(TechAppName) + u"-" + Widen(std::to_string(tools->InstanceId));
  tools->MutexName = instance;
  tools->SetLogFile(logPath + instance);
  tools->LogToFile = true;

  // Configuration errors propagate from here, and the unique_ptr then frees the tools.
  UpdateKelvanServiceConsoleTools(tools.get());

  tools->RegisterConsoleSettings();
  tools->SetConsoleTitle();
  TzoConsoleTools::ClsConsole();
  return tools;
}

bool TzoClassFactory::UpdateKelvanServiceConsoleTools(TzoConsoleTools* ConsoleTools) {
  // Null returns false without loading anything.
  if (ConsoleTools == nullptr) return false;
  LoadN4Configuration();
  TzoConsoleTools& tools = *ConsoleTools;
  tools.SysLogActive = SysLogClientOptions.Active;
  tools.SysLogServer = SysLogClientOptions.Server;
  tools.SysLogPort = SysLogClientOptions.Port;
  // The facility is handed over as its number.
  tools.SysLogFacility = static_cast<int32_t>(SysLogClientOptions.Facility);
  tools.SysLogLevel = SysLogClientOptions.LogLevel;
  tools.SysLogTimeOut = SysLogClientOptions.ReceiveTimeOut;
  tools.SNMPActive = SNMPClientOptions.Active;
  tools.SNMPServer = SNMPClientOptions.Server;
  tools.SNMPPort = SNMPClientOptions.Port;
  tools.SNMPCommunity = SNMPClientOptions.Community;
  return true;
}

std::unique_ptr<platform::SyslogSender> TzoClassFactory::CreateSysLogClient() const {
  // The sender is given only host, port and timeout, and nothing connects here.
  auto sender = std::make_unique<platform::SyslogSender>();
  sender->SetHost(StringToUtf8(SysLogClientOptions.Server));
  sender->SetPort(SysLogClientOptions.Port);
  sender->SetReceiveTimeout(SysLogClientOptions.ReceiveTimeOut);
  return sender;
}

void TzoClassFactory::InstallNetClassFactory(std::shared_ptr<const TzoClassFactory> Factory) {
  // An empty pointer clears the provider, so the net helpers go back to their defaults.
  if (!Factory) {
    TzoIndy::SetHttpClientOptionsProvider({});
    return;
  }
  // The lambda holds the shared pointer, keeping the factory alive while it stays installed.
  TzoIndy::SetHttpClientOptionsProvider(
      [factory = std::move(Factory)](const String& url) { return factory->GetHttpClientOptions(url); });
}

std::shared_ptr<const TzoClassFactory> TzoClassFactory::InstallNetClassFactory() {
  // The factory carries only the defaults and registry client options. Being const through this
  // pointer, it cannot load the configuration tree.
  auto factory = std::make_shared<const TzoClassFactory>();
  InstallNetClassFactory(factory);
  return factory;
}

}  // namespace zo
