// zoHttpAdmin.cpp: the daemon's HTTP status and administration interface (daemon).
#include "daemon/zoHttpAdmin.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/zoConfigManager.h"
#include "config/zoConfigTools.h"
#include "config/zoNorvo.h"
#include "daemon/zoClientLog.h"
#include "daemon/zoHTML.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"
#include "foundation/text/zoVariant.h"
#include "host/zoClassFactory.h"
#include "host/zoClassFactoryOptions.h"
#include "host/zoConsoleTools.h"
#include "host/zoIndy.h"
#include "host/zoNet.h"

namespace zo::daemon {
namespace {

using strings_detail::TrimView;  // codes up to the blank

constexpr char16_t kCharsetUtf8[] = u"UTF-8";
constexpr char16_t kTextHtml[] = u"text/html";
constexpr char16_t kTextXml[] = u"text/xml";
constexpr char16_t kTextPlain[] = u"text/plain";
constexpr int32_t kCompressionLevel = 3;
constexpr double kMsPerHour = 3600000.0;
constexpr std::string_view kMsgNoConsoleTools = "console tools not available";
// The methods the interface answers; its paths only read or trigger, none takes a body.
constexpr std::string_view kAllowHeader = "Allow: GET, HEAD";
constexpr std::string_view kCacheControl = "Cache-Control";

// Every reply of the handler but "/pub/" files: no compression, level 3, character set UTF-8, the
// headers that let a browser load nothing but the daemon's own files, show them in no frame of another
// page and send no address of them on, and, unless it is the status page, keep no copy of them. Extra:
// further header lines.
void Reply(platform::HttpServerResponse& response, int32_t code, AnsiStringView content,
           StringView contentType, bool statusPage = false, std::span<const std::string_view> extra = {}) {
  std::vector<AnsiString> headers;
  for (const auto& [name, value] : platform::kHttpServerLockedDownHeaders) {
    if (statusPage && name == kCacheControl) continue;  // the page may be kept like any other
    headers.push_back(AnsiString(name) + ": " + AnsiString(value));
  }
  headers.insert(headers.end(), extra.begin(), extra.end());
  TzoIndy::SetHTTPResponse(response, code, content, headers, contentType, kCharsetUtf8);
}

TzoConsoleTools& Tools(const DaemonState& state) {
  if (state.ConsoleTools == nullptr) throw Exception(std::string(kMsgNoConsoleTools));
  return *state.ConsoleTools;
}

void Log(const DaemonState& state, TzoLogInfoType kind, StringView message, StringView address) {
  if (state.ConsoleTools != nullptr) state.ConsoleTools->Log(kind, message, address);
}

TzoUrlParams QueryParams(const platform::HttpServerRequest& request, TzoEncoding& encoding) {
  return TzoNet::ParseUrlParams(request.query, encoding);
}

// Authorised: the client address is in the trusted list, or the URL parameter AuthCode (decoded,
// trimmed) is the instance token, compared in constant time (an unset token authorises nobody). The
// query is read only for a client that is not trusted.
bool IsAuthorised(const DaemonState& state, const platform::HttpServerRequest& request,
                  StringView clientAddress) {
  if (state.IsTrusted(clientAddress)) return true;
  const TzoConsoleTools& tools = Tools(state);
  if (tools.InstanceToken().empty()) return false;
  TzoEncoding encoding = zoENC_None;
  const String authCode(TrimView(TzoNet::GetUrlParamValue(u"AuthCode", QueryParams(request, encoding), u"")));
  return SecretEquals(StringToUtf8(authCode), StringToUtf8(AnsiToString(tools.InstanceToken())));
}

// Scheme, host and port of a web origin, lower-cased, the port filled in from the scheme.
struct WebOrigin {
  std::string scheme;
  std::string host;
  uint32_t port = 0;
  bool operator==(const WebOrigin&) const = default;
};

uint32_t DefaultPort(std::string_view scheme) noexcept {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return 0;
}

// Host and port of an authority ("name", "name:port", "[v6]:port"), or nullopt when it is malformed.
std::optional<WebOrigin> ParseAuthority(std::string_view scheme, std::string_view authority) {
  const std::optional<HttpAuthority> parts = TzoIndy::SplitAuthority(authority);
  if (!parts) return std::nullopt;
  const std::string lowerScheme = AsciiLowerCaseAnsi(scheme);
  return WebOrigin{lowerScheme, AsciiLowerCaseAnsi(parts->Host),
                   parts->Port.value_or(DefaultPort(lowerScheme))};
}

// The origin of an absolute URL ("scheme://authority[/...]"), or nullopt ("null", a user name, no scheme).
std::optional<WebOrigin> OriginOfUrl(std::string_view url) {
  url = TrimView(url);
  const size_t separator = url.find("://");
  if (separator == std::string_view::npos || separator == 0) return std::nullopt;
  std::string_view authority = url.substr(separator + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (authority.find('@') != std::string_view::npos) return std::nullopt;
  return ParseAuthority(url.substr(0, separator), authority);
}

// The origin the request was sent to: its scheme, and the host and port its Host field names (the
// local address without one).
std::optional<WebOrigin> OwnOrigin(const platform::HttpServerRequest& request) {
  const std::string_view scheme = request.secure ? "https" : "http";
  const std::string_view host = TrimView(request.FindHeader("Host").value_or(std::string_view()));
  if (!host.empty()) return ParseAuthority(scheme, host);
  const bool v6 = request.localAddress.find(':') != std::string::npos;
  const std::string address = v6 ? "[" + request.localAddress + "]" : request.localAddress;
  return WebOrigin{std::string(scheme), AsciiLowerCaseAnsi(address), request.localPort};
}

bool IsAdministrationPath(StringView path) {
  return path == kHttpPathStatusXml || path == kHttpPathLogXml || path == kHttpPathRefresh ||
         path == kHttpPathShutdown;
}

String Throughput(uint32_t averageMs) {
  if (averageMs == 0) return u"Unknown";
  return AnsiToString(TzoConversion::RealToStr(kMsPerHour / averageMs, 3)) + u" documents per hour";
}

String Milliseconds(uint32_t value) { return Widen(std::to_string(value)) + u"ms"; }

AnsiString BuildStatusXml(const DaemonState& state) {
  TzoConsoleTools& tools = Tools(state);
  const uint32_t archiveTime = state.AverageArchiveTime.load();
  const uint32_t getDocTime = state.AverageGetDocTime.load();
  const auto priority = TzoTypes::GetThreadPriority(state.WorkThreadPriority.load());

  TzoConfigTools xml;
  xml.AddConfigParam(u"ServerName", String(kStatusServerName));
  xml.AddConfigParam(u"ServerVersion", TzoNorvo::GetProgramVersionString());
  xml.AddConfigParam(u"InstanceId", Variant::Int32(tools.InstanceId));
  xml.AddConfigParam(u"InstanceToken", AnsiToString(MaskSecret(AnsiStringView(tools.InstanceToken()))));
  xml.AddConfigParam(u"StartDate", TzoDateTime::FormatDateTime(u"ddddd tt", state.StartTime));
  xml.AddConfigParam(u"UpTime", Variant::UInt32(tools.GetServiceUpTime()));
  xml.AddConfigParam(u"HttpRequests", Variant::UInt32(state.HttpRequestCount.load()));
  xml.AddConfigParam(u"WorkThreadStatus", String(state.WorkThreadActive.load() ? u"Active" : u"Idle"));
  xml.AddConfigParam(u"WorkThreadPriority", TzoTypes::GetThreadPriorityStr(priority));
  xml.AddConfigParam(u"TimerInterval", String(u"0sec"));
  xml.AddConfigParam(u"LogFile", tools.ActiveLogFile());
  xml.AddConfigParam(u"LogLevel", Variant::Int32(tools.LogLevel.load()));
  xml.AddConfigParam(u"LogCount", Variant::UInt64(tools.LogCount.load()));
  xml.AddConfigParam(u"AverageArchiveTime", Milliseconds(archiveTime));
  xml.AddConfigParam(u"WriteThroughput", Throughput(archiveTime));
  xml.AddConfigParam(u"AverageGetDocTime", Milliseconds(getDocTime));
  xml.AddConfigParam(u"ReadThroughput", Throughput(getDocTime));
  xml.AddConfigParam(u"CurrentWarnings", Variant::UInt32(tools.SysWarningsToday()));
  xml.AddConfigParam(u"CurrentErrors", Variant::UInt32(tools.SysErrorsToday()));
  xml.AddConfigParam(u"OverallWarnings", Variant::UInt32(tools.SysWarnings()));
  xml.AddConfigParam(u"OverallErrors", Variant::UInt32(tools.SysErrors()));
  return xml.BuiltConfigString(u"zoStatus", false, false, false);
}

AnsiString BuildLogXml(const DaemonState& state) {
  // IntLog hands out a copy taken under the log service's lock, so the lines are consistent.
  const std::vector<String> lines = Tools(state).IntLog();
  TzoConfigTools xml;
  xml.AllowMultiParams = true;
  for (const String& line : lines) xml.AddConfigParam(u"Log", line);
  return xml.BuiltConfigString(u"zoStatusLog", false, false, false);
}

// A request refused before its path is answered: the reply and the line that says why.
struct Refusal {
  RefusalKind what = RefusalKind::kUntrusted;
  int32_t code = 0;
  StringView contentType;
  TzoLogInfoType kind = zoLog_Debug;
  String message;                         // empty: the request's own line says it all
  std::vector<std::string_view> headers;  // further header lines of the reply
};

// The caller's name a refresh logs: the bytes sent, so that what is no UTF-8 shows as sent; the
// decoded text where the query was coded.
String ApplicationForLog(const TzoUrlParams& params, TzoEncoding encoding, const SecretMask& mask) {
  if (encoding != zoENC_None)
    return ClientTextForLog(TzoNet::GetUrlParamValue(u"Application", params, u""), mask);
  return ClientUtf8ForLog(TrimView(TzoNet::GetRawUrlParamValue(u"Application", params, "")), mask);
}

// The authority of an absolute request target ("http://host:port/path"); nullopt for the other forms.
std::optional<std::string_view> TargetAuthority(std::string_view target) {
  const size_t scheme = target.find("://");
  if (scheme == std::string_view::npos ||
      target.substr(0, scheme).find_first_of("/?") != std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view rest = target.substr(scheme + 3);
  return rest.substr(0, rest.find_first_of("/?"));
}

// The host a request names that is not the daemon: the authority of an absolute target or the Host
// field (which a request without one, HTTP/1.0, may lack); nullopt when both name the daemon.
std::optional<std::string_view> ForeignHost(const DaemonState& state,
                                            const platform::HttpServerRequest& request) {
  const auto names = state.HttpHostNames.Names();
  for (const std::optional<std::string_view> host :
       {TargetAuthority(request.target), request.FindHeader("Host")}) {
    if (host && !TzoIndy::HostNamesServer(TrimView(*host), *names)) return host;
  }
  return std::nullopt;
}

// The trust gate, the Host, the method, a browser's mark of another site on the administration paths
// and their authorisation, in this order.
std::optional<Refusal> Screen(const DaemonState& state, const platform::HttpServerRequest& request,
                              StringView path, StringView address) {
  if (!state.Settings()->AcceptExternalRequests && !state.IsTrusted(address)) {
    // An attempt to stop the daemon is told apart from any other request of such an address.
    if (path == kHttpPathShutdown) {
      return Refusal{
          RefusalKind::kUntrustedShutdown,
          401,
          kTextHtml,
          zoLog_Warning,
          u"unauthorized shutdown request from " + String(address) + u": the address is not trusted",
          {}};
    }
    return Refusal{RefusalKind::kUntrusted,
                   401,
                   kTextHtml,
                   zoLog_Debug,
                   u"source is not trustworthy - request denied",
                   {}};
  }
  // A page that has its own name resolve to this machine must reach nothing (DNS rebinding).
  if (const std::optional<std::string_view> host = ForeignHost(state, request)) {
    String message = u"request for another host refused - " + ClientUtf8ForLog(*host, state.LogMask()) +
                     u" from " + String(address);
    return Refusal{RefusalKind::kForeignHost, 403, kTextPlain, zoLog_Warning, std::move(message), {}};
  }
  if (request.method != "GET" && request.method != "HEAD") {
    String message = u"method not allowed - " + ClientUtf8ForLog(request.method, state.LogMask());
    return Refusal{RefusalKind::kMethod, 405, kTextPlain, zoLog_Debug, std::move(message), {kAllowHeader}};
  }
  // A page of another site must not reach these through the browser of a trusted host.
  if (IsAdministrationPath(path) && IsCrossSiteRequest(request)) {
    return Refusal{RefusalKind::kCrossSite,
                   403,
                   kTextPlain,
                   zoLog_Warning,
                   u"cross-site request refused - " + ClientTextForLog(path, state.LogMask()),
                   {}};
  }
  // Without the token the administration paths are refused too, so guessing it fills no log.
  if (IsAdministrationPath(path) && !IsAuthorised(state, request, address)) {
    if (path == kHttpPathShutdown) {
      return Refusal{RefusalKind::kShutdown,
                     401,
                     kTextPlain,
                     zoLog_Warning,
                     u"unauthorized shutdown request from " + String(address),
                     {}};
    }
    // Answered as not found, so the reply never reads as accepted and says nothing about which paths exist.
    return Refusal{RefusalKind::kWithoutToken, 404, kTextHtml, zoLog_Debug, String(), {}};
  }
  return std::nullopt;
}

void Refuse(DaemonState& state, platform::HttpServerResponse& response, const Refusal& refusal,
            StringView requestLine, StringView address) {
  if (NoteRefusal(state.ConsoleTools, state.HttpRefusals, address, refusal.what, refusal.kind)) {
    Log(state, zoLog_Debug, requestLine, address);
    if (!refusal.message.empty()) Log(state, refusal.kind, refusal.message, address);
  }
  Reply(response, refusal.code, "", refusal.contentType, false, refusal.headers);
}

// Steps 4 to 11 once the request passed the screening, which refused the administration paths to
// callers without authorisation.
void Answer(DaemonState& state, const platform::HttpServerRequest& request,
            platform::HttpServerResponse& response, StringView document, StringView path) {
  TzoEncoding encoding = zoENC_None;
  const TzoUrlParams params = QueryParams(request, encoding);

  if (document.find(u'.') != StringView::npos && document.starts_with(u"/pub/")) {
    // The helper takes the name from the raw path and refuses anything that could leave the folder.
    const String root = state.PublicPath.empty() ? TzoNorvo::GetPubRootPath() : state.PublicPath;
    TzoIndy::SetHTTPResponse(request, response, u"", kPublicFileExpiryDays, root);
    return;
  }

  if (path == kHttpPathStatusPage) {
    Reply(response, 200, TzoHTML::GetNorvoServiceStatusPage(Tools(state).GetServiceUpTime(), u"", ""),
          kTextHtml, true);
    return;
  }
  const String address = Utf8ToString(request.clientAddress);
  if (path == kHttpPathStatusXml) {
    Log(state, zoLog_Debug, u"sending status xml", address);
    Reply(response, 200, BuildStatusXml(state), kTextXml);
    return;
  }
  if (path == kHttpPathLogXml) {
    Log(state, zoLog_Debug, u"sending log xml", address);
    Reply(response, 200, BuildLogXml(state), kTextXml);
    return;
  }
  if (path == kHttpPathRefresh) {
    Log(state, zoLog_Info,
        TzoNet::GetUrlParamValue(u"Application", params, u"").empty()
            ? String(u"refreshing cached objects - external trigger without an Application name")
            : u"refreshing cached objects - external trigger from " +
                  ApplicationForLog(params, encoding, state.LogMask()),
        address);
    state.RefreshRequested = true;
    Reply(response, 200, "", kTextHtml);
    return;
  }
  if (path == kHttpPathShutdown) {
    Log(state, zoLog_Shutdown, u"external shutdown request", address);
    Reply(response, 200, "", kTextPlain);
    state.ShutdownRequested = true;
    return;
  }
  // Unknown path: answered as not found.
  Reply(response, 404, "", kTextHtml);
}

}  // namespace

bool IsCrossSiteRequest(const platform::HttpServerRequest& Request) {
  std::optional<std::optional<WebOrigin>> own;  // worked out on the first Origin or Referer
  const auto fromElsewhere = [&](std::string_view url) {
    if (!own) own = OwnOrigin(Request);
    const std::optional<WebOrigin> origin = OriginOfUrl(url);
    return !origin || !*own || *origin != **own;
  };
  for (const platform::HttpServerHeader& header : Request.headers) {
    const std::string name = AsciiLowerCaseAnsi(header.name);
    if (name == "sec-fetch-site") {
      const std::string site = AsciiLowerCaseAnsi(TrimView(header.value));
      if (site != "same-origin" && site != "none") return true;
    } else if ((name == "origin" || name == "referer") && fromElsewhere(header.value)) {
      return true;
    }
  }
  return false;
}

AnsiString MaskSecretUrlParams(AnsiStringView Query) {
  AnsiString out;
  out.reserve(Query.size());
  size_t start = 0;
  while (start <= Query.size()) {
    size_t end = Query.find('&', start);
    if (end == AnsiStringView::npos) end = Query.size();
    const AnsiStringView piece = Query.substr(start, end - start);
    const size_t equals = piece.find('=');
    bool secret = false;
    if (equals != AnsiStringView::npos) {
      // Read the name as the query parser does: "+" is a blank, escapes decoded, trimmed, any case.
      AnsiString rawName(piece.substr(0, equals));
      std::replace(rawName.begin(), rawName.end(), '+', ' ');
      const String name = UpperCaseText(TrimView(TzoNet::PercentDecode(rawName)));
      secret = name == u"AUTHCODE" || name == u"DATA";
    }
    if (secret) {
      out += piece.substr(0, equals + 1);
      out += kMaskedParamValue;
    } else {
      out += piece;
    }
    if (end == Query.size()) break;
    out += '&';
    start = end + 1;
  }
  return out;
}

void RefreshHttpHostNames(DaemonState& State) {
  TzoConfigManager* const manager = State.ConfigManager;
  if (manager == nullptr || !manager->IsConnected()) return;
  const Variant listed = manager->GetConfigValue(kClassFactoryHttpNode, u"AllowedHostNames", Variant::Text(u""));
  State.HttpHostNames.Assign(TzoIndy::ServerHostNames(HostNameList(TzoTypes::VarToStr(listed))));
}

void HandleHttpCommand(DaemonState& State, const platform::HttpServerRequest& ARequestInfo,
                       platform::HttpServerResponse& AResponseInfo) {
  String requestLine;  // not yet logged
  try {
    ++State.HttpRequestCount;
    const String address = Utf8ToString(ARequestInfo.clientAddress);
    const String document = TzoNet::PercentDecode(ARequestInfo.path);
    const String path = UpperCaseText(document);
    // The path's bytes as sent, so that what is no UTF-8 shows as \xNN.
    requestLine = ClientUtf8ForLog(
        TzoNet::PercentDecodeBytes(ARequestInfo.path) + "?" + MaskSecretUrlParams(ARequestInfo.query),
        State.LogMask());
    if (const std::optional<Refusal> refusal = Screen(State, ARequestInfo, path, address)) {
      Refuse(State, AResponseInfo, *refusal, std::exchange(requestLine, String()), address);
      return;
    }
    Log(State, zoLog_Debug, std::exchange(requestLine, String()), address);
    Answer(State, ARequestInfo, AResponseInfo, document, path);
  } catch (const std::exception& e) {
    // A failure while the request was screened (a query that cannot be read): its line comes first.
    if (!requestLine.empty()) Log(State, zoLog_Debug, requestLine, Utf8ToString(ARequestInfo.clientAddress));
    const String message = ExceptionMessage(e);
    Log(State, zoLog_Error, u"internal server error (" + MessageForLog(message, State.LogMask()) + u")",
        kLogLocalhost);
    // A reply that broke off half-way cannot be replaced; the server ends that connection.
    if (AResponseInfo.Sent()) throw;
    Reply(AResponseInfo, 500, "Internal Server Error (" + StringToUtf8(message) + ")", kTextPlain);
  }
}

}  // namespace zo::daemon
