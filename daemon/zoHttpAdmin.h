// zoHttpAdmin.h: the daemon's HTTP status and administration interface (daemon).
// HandleHttpCommand is the request handler of the daemon's HTTP server; it runs on the server's
// connection threads, several at a time, keeps no state of its own and takes no lock (the counters
// and flags it touches are atomics, the settings a snapshot).
#pragma once

#include <string_view>

#include "daemon/zoDaemonState.h"
#include "foundation/text/zoText.h"
#include "platform/httpserver/zoHttpServer.h"

namespace zo::daemon {

// The paths of the interface, compared with the upper-cased document path.
inline constexpr char16_t kHttpPathStatusPage[] = u"/";
inline constexpr char16_t kHttpPathStatusXml[] = u"/ZOGETSTATUSXML";
inline constexpr char16_t kHttpPathLogXml[] = u"/ZOGETLOGXML";
inline constexpr char16_t kHttpPathRefresh[] = u"/ZOREFRESH";
inline constexpr char16_t kHttpPathShutdown[] = u"/ZOSHUTDOWN";

// The value of ServerName in the status XML.
inline constexpr char16_t kStatusServerName[] = u"NORVO STOWGATE DAEMON";
// Days a "/pub/" file may be cached by the client.
inline constexpr int32_t kPublicFileExpiryDays = 7;
// What stands for a secret URL parameter's value in the logged query text.
inline constexpr std::string_view kMaskedParamValue = "***";

// Answers one request of the daemon's HTTP interface: the status page ("/"), "/pub/" files from the
// public folder (State.PublicPath), and, for a caller that sends the instance token as AuthCode or
// comes from a trusted address, the status XML, the log XML, a configuration refresh
// (RefreshRequested) and a shutdown (ShutdownRequested). Unless AcceptExternalRequests is set, an
// address outside the trusted list is answered 401 whatever it asks. A request whose Host (or absolute
// target) names another host than the daemon (TzoIndy::HostNamesServer with State.HttpHostNames) is
// answered 403 on every path. Methods other than GET and HEAD are answered 405 with Allow. The four
// administration paths answer 403 to a request a browser marks as sent from another site
// (IsCrossSiteRequest), token or not. An unknown path, or a protected one without authorisation, is
// answered 404 "Not Found"; an unauthorised shutdown 401 with a warning that names the client. A
// failure is logged and answered 500 with its message. Every answer but a "/pub/" file carries a
// content security policy that admits only the daemon's own files and no framing, and every one but
// the status page "no-store". Client values in log lines are escaped and cut (ClientUtf8ForLog,
// ClientTextForLog); refusals (all of the above but an unknown path and a failure) of one address
// after its first in a minute are only counted (State.HttpRefusals), their request lines included.
// Never throws unless the reply itself cannot be written.
// Requires: State.ConsoleTools is set and outlives the call.
void HandleHttpCommand(DaemonState& State, const platform::HttpServerRequest& ARequestInfo,
                       platform::HttpServerResponse& AResponseInfo);

// Reads AllowedHostNames of the family's HTTP node again (through State.ConfigManager, whose cache the
// caller emptied) and makes those names, with the machine's own, the ones a request may give as its Host
// (State.HttpHostNames). Leaves them as they are while the configuration store is not connected. Throws
// what the store throws.
void RefreshHttpHostNames(DaemonState& State);

// Whether a browser marks the request as sent by a page of another site: a Sec-Fetch-Site other than
// "same-origin" or "none", or an Origin or Referer whose scheme, host and port differ from the ones the
// request was sent to (the connection's scheme and the Host field, or the local address without one).
// An origin that cannot be read ("null", a user name in it) counts as another site. A request
// without these fields (curl, scripts) is not cross-site.
[[nodiscard]] bool IsCrossSiteRequest(const platform::HttpServerRequest& Request);

// The query text for logging: the value of every AuthCode parameter, and of a sealed "data" bundle
// that may carry one, replaced by kMaskedParamValue (names matched without case, also when
// percent-encoded). Everything else stays as received.
[[nodiscard]] AnsiString MaskSecretUrlParams(AnsiStringView Query);

}  // namespace zo::daemon
