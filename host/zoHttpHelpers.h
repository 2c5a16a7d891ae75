// zoHttpHelpers.h: server replies and client calls over the HTTP stand-ins (host).
// HttpHelpers is a base of TzoIndy and holds class-level operations only. The server side answers a
// request of platform::HttpServer (reason phrases sent verbatim, content type and character set,
// optional gzip body, static files that never leave their folder) and turns it into a
// TzoHTTPRequest; the client side performs GET, PUT and POST with a fresh platform::HttpClient per
// call. Every operation is reentrant; the one piece of process-wide state is the client-options
// provider, which is guarded and may be replaced from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "host/zoHttpRequest.h"
#include "host/zoHttpResponse.h"
#include "platform/httpclient/zoHttpClient.h"
#include "platform/httpserver/zoHttpServer.h"

namespace zo {

// The phrase every code outside the reason table gets.
inline constexpr std::string_view kHttpReasonUnknown = "Unknown";

// The text a client call raises for a completed exchange whose code does not start with "2":
// kMsgHttpResponseCode + code + " - " + the response's reason phrase.
inline constexpr std::string_view kMsgHttpResponseCode = "HTTP response code ";

// Raised when a custom header line holds no ":" (the name-value separator).
inline constexpr std::string_view kMsgHttpHeaderNoSeparator = "invalid HTTP header line";

// The system's hosts file, whose names for a loopback address are the machine's own.
inline constexpr char kSystemHostsFile[] = "/etc/hosts";

// The first part of a static file's request path; the rest names the file in the public folder.
inline constexpr std::string_view kHttpPubPrefix = "/pub/";

// Makes the client options for one URL. The process-wide network class factory installs its own
// (options read from the registry, TLS settings for "https://" addresses); until then the default
// gives platform::HttpClientOptions{}: peers verified, TLS 1.2 or later, 5 s connect and 300 s read
// time-outs, no redirects.
using HttpClientOptionsProvider = std::function<platform::HttpClientOptions(const String& url)>;

// The parts of a URL authority or Host value; views into the text it was split from.
struct HttpAuthority {
  AnsiStringView Host;           // a name, an IPv4 address or a bracketed IPv6 address ("[::1]")
  std::optional<uint16_t> Port;  // none when the text names no port ("name" or "name:")
};

class HttpHelpers {
 public:
  // ---- server replies ----

  // The reason phrase of HTTPCode from the reply table, exactly as sent (203 and 205 end in a blank);
  // kHttpReasonUnknown for any other code.
  [[nodiscard]] static std::string_view GetReasonPhrase(int32_t HTTPCode) noexcept;

  // Answers with HTTPCode and its reason phrase, Content-Type "ContentType; charset=Charset" (no
  // charset part when Charset is empty, no header when ContentType is empty) and Content. With
  // Compress the body is a gzip stream (zlib window bits 31) of Content with Content-Encoding "gzip";
  // CompressionLevel 0 stores, 1 is fastest, 2 zlib's default, any other value the best. Returns
  // true. Throws what the response throws (a header holding CR, LF or NUL; a reply sent already).
  static bool SetHTTPResponse(platform::HttpServerResponse& AResponseInfo, int32_t HTTPCode,
                              AnsiStringView Content, StringView ContentType, StringView Charset,
                              bool Compress, int32_t CompressionLevel);

  // Adds every "Name: Value" line of CustomHeaders (name and value trimmed; lines of the same name
  // all go out), then answers as above without compression. Throws zo::Exception
  // (kMsgHttpHeaderNoSeparator) for a line without ":" and (kMsgInvalidHeaderText) for one holding
  // CR, LF or NUL, before anything is sent.
  static bool SetHTTPResponse(platform::HttpServerResponse& AResponseInfo, int32_t HTTPCode,
                              AnsiStringView Content, std::span<const AnsiString> CustomHeaders,
                              StringView ContentType, StringView Charset);

  // Sends AResponse: every header under its key (the upper-cased name) in storage order, then its
  // Code, ContentText, ContentType and CharSet without compression. Throws zo::Exception
  // (kMsgInvalidHeaderText) for a header name or value holding CR, LF or NUL, before anything is
  // sent.
  static bool SetHTTPResponse(platform::HttpServerResponse& AResponseInfo, const TzoHTTPResponse& AResponse);

  // Serves a file with code 200, its MIME type ("text/plain" when unknown) and an Expires header
  // Expires days from now. A non-empty FileName is the caller's own path and is served with every
  // "?" removed. An empty FileName takes the file from the request: the path after "/pub/",
  // percent-decoded, every "?" removed, must be one plain name inside PubRootPath
  // (posix::IsPlainFileName) naming a regular file with one link, opened beneath the folder without
  // following a link (posix::OpenFileBeneath). A refused or missing file is answered 404 "Not Found"
  // with platform::kHttpServerLockedDownHeaders and gives false; a served one gives true. Throws what
  // the response throws.
  static bool SetHTTPResponse(const platform::HttpServerRequest& ARequestInfo,
                              platform::HttpServerResponse& AResponseInfo, StringView FileName, int32_t Expires,
                              StringView PubRootPath);

  // The host and port of Authority ("name", "name:port", "[v6]", "[v6]:port"); nullopt for an empty
  // host, text after "]" that is no port, or a port that is not a decimal number up to 65535.
  [[nodiscard]] static std::optional<HttpAuthority> SplitAuthority(AnsiStringView Authority) noexcept;
  // Whether Host (a Host field value, or the authority of an absolute request target) names this
  // server: an IPv4 address in dotted form, a shorter numeric form of a loopback address ("127.1",
  // "2130706433"), a bracketed IPv6 address, "localhost" or one of Names, with or without a port. A name of
  // Names may carry a port ("name:4470"): then a Host with another port is not served. Names compare without
  // regard to ASCII letter case, and one trailing dot (of an absolute name) on either side is ignored. Names
  // a page could have its own address resolve to (DNS rebinding) are none of these unless an operator lists
  // them.
  [[nodiscard]] static bool HostNamesServer(AnsiStringView Host, std::span<const AnsiString> Names);
  // The names a request may call this machine by: its short and its fully qualified host name, the
  // names HostsFile gives a loopback address (127.0.0.0/8, ::1), then Listed; lower-cased, each once.
  // An unreadable HostsFile adds nothing. May wait for the resolver.
  [[nodiscard]] static std::vector<AnsiString> ServerHostNames(std::span<const AnsiString> Listed,
                                                               const std::string& HostsFile = kSystemHostsFile);

  // The request body bytes (empty when there is none).
  [[nodiscard]] static AnsiString GetPostStreamString(const platform::HttpServerRequest& ARequestInfo);

  // The request as a TzoHTTPRequest: method, undecoded path and query, decoded path segments,
  // headers, body, host, client address and decoded query parameters. Throws what the query
  // decoder throws.
  [[nodiscard]] static TzoHTTPRequest GetHTTPRequestObject(const platform::HttpServerRequest& ARequestInfo);

  // The undecoded path, followed by "?" and the query when there is one (bytes read as Windows-1252).
  [[nodiscard]] static String GetRequestURI(const platform::HttpServerRequest& ARequestInfo);

  // ---- client calls ----
  // Each call builds its own client from the options the provider gives for AUrl (an 8-bit URL read
  // as Windows-1252, as TzoNet::BuildUrl writes it). ResponseCode receives the status code (0 when
  // none arrived) and RawHeader the response's header lines ending in CR LF (zoHHT_Raw: as received;
  // zoHHT_Custom: "Name: Value" as parsed) also when the call raises. A completed exchange whose code
  // does not start with "2" raises zo::Exception "HTTP response code <code> - <reason>"; a failed
  // transfer raises platform::HttpClientError.

  // GET; returns the body.
  static AnsiString HTTPGet(StringView AUrl, int32_t& ResponseCode, AnsiString& RawHeader,
                            TzoHTTPHeaderType HeaderType);
  // GET; the body is written into FileStream as it arrives. Returns true.
  static bool HTTPGet(StringView AUrl, std::ostream& FileStream, int32_t& ResponseCode, AnsiString& RawHeader,
                      TzoHTTPHeaderType HeaderType);
  static AnsiString HTTPGet(StringView AUrl, int32_t& ResponseCode);
  static AnsiString HTTPGet(StringView AUrl);

  // PUT with Content-Type ContentType; the body is ContentStream from its current position to its
  // end, or the whole of ContentStr. Returns the response body.
  static AnsiString HTTPPut(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                            int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType);
  static AnsiString HTTPPut(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                            int32_t& ResponseCode);
  static AnsiString HTTPPut(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                            int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType);
  static AnsiString HTTPPut(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                            int32_t& ResponseCode);

  // POST: as HTTPPut.
  static AnsiString HTTPPost(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                             int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType);
  static AnsiString HTTPPost(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                             int32_t& ResponseCode);
  static AnsiString HTTPPost(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                             int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType);
  static AnsiString HTTPPost(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                             int32_t& ResponseCode);

  // ---- client options ----

  // Replaces the process-wide provider; an empty function restores the default. Calls under way
  // keep the options they took.
  static void SetHttpClientOptionsProvider(HttpClientOptionsProvider Provider);
  // The options the current provider gives for AUrl.
  [[nodiscard]] static platform::HttpClientOptions GetHttpClientOptions(const String& AUrl);

 protected:
  HttpHelpers() = default;
};

}  // namespace zo
