// zoHttpRequest.h: an HTTP request apart from the component that carries it, with its credentials
// (host).
// A TzoHTTPRequest is filled from an incoming server request (the HttpRequestInput constructor) or
// built by a caller that renders its header block for sending (GetRawHeader). It is not
// synchronised: each request handler uses its own object.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <sstream>
#include <utility>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypes.h"
#include "host/zoHttpHeaders.h"
#include "host/zoNet.h"

namespace zo {

enum TzoHTTPAuthenticationType : uint8_t { zoHAT_None, zoHAT_Basic, zoHAT_Bearer };

// A request's credentials; only zoHAT_Basic is rendered (as an Authorization header).
struct TzoHTTPAuthentication {
  TzoHTTPAuthenticationType AuthType = zoHAT_None;
  String UserName;
  String Password;
  String Token;
};

// What the model takes of an incoming request, as the HTTP server adapter hands it over. The views
// need only live for the constructor call.
struct HttpRequestInput {
  AnsiStringView Method = {};  // as sent, any case
  AnsiStringView Path = {};    // the target's path, undecoded, without the query
  AnsiStringView Query = {};   // the target's query as received, without "?"
  std::span<const std::pair<AnsiString, AnsiString>> Headers = {};  // name and value per line, in order
  AnsiStringView Body = {};                                         // the body bytes
  AnsiStringView ClientAddress = {};                                // the peer's address as text
};

// Turns a query text into decoded parameters and names the coding it found; TzoNet::ParseUrlParams
// unless a caller (a test) hands in another.
using UrlQueryDecoder = std::function<TzoUrlParams(const AnsiString& UrlParamStr, TzoEncoding& Encoding)>;

// The header line that GetRawHeader refuses to render (a name or value holding CR, LF or NUL).
inline constexpr std::string_view kMsgInvalidHeaderText = "invalid character in HTTP header";

// The User-Agent that GetRawHeader sends.
inline constexpr std::string_view kHttpUserAgent = "NORVO 5.2";

class TzoHTTPRequest {
 public:
  using TzoHTTPHeader = HttpHeader;

  // An empty request: method zoHC_Unknown, no headers, no credentials, query coding zoENC_None.
  TzoHTTPRequest() = default;

  // A request filled from an incoming one: CommandStr from the upper-cased method; URIPath, the
  // unparsed query and URI (path, and "?" and query when there is one); URIPathSegments from the
  // path (one leading and one trailing "/" dropped, split at "/", each piece TzoNet::PercentDecode'd;
  // none for "/" or ""); ContentText the body; every header with a non-empty trimmed name, its value
  // trimmed; ContentType, ContentEncoding and Host from those headers; IP the client address; the
  // query decoded by QueryDecoder into Query items and URIQueryEncoding. Throws what QueryDecoder
  // throws.
  explicit TzoHTTPRequest(const HttpRequestInput& Input,
                          const UrlQueryDecoder& QueryDecoder = UrlQueryDecoder(TzoNet::ParseUrlParams));

  TzoHTTPRequest(TzoHTTPRequest&&) noexcept = default;
  TzoHTTPRequest& operator=(TzoHTTPRequest&&) noexcept = default;
  TzoHTTPRequest(const TzoHTTPRequest&) = delete;
  TzoHTTPRequest& operator=(const TzoHTTPRequest&) = delete;
  ~TzoHTTPRequest() = default;

  // Empties the headers, ContentType, ContentEncoding, ContentText and the content stream; the
  // method, the URI parts, the query and the credentials stay.
  void Clear();

  // ---- headers (names compared without case) ----

  // The value stored under Item, or empty text.
  [[nodiscard]] AnsiString GetHeader(StringView Item) const { return headers_.GetHeader(Item); }
  // Stores Value under Item, replacing an earlier header of that name; the last spelling wins.
  void SetHeader(StringView Item, AnsiString Value) { headers_.SetHeader(Item, std::move(Value)); }
  // Empties List and adds every header name as it was set.
  void GetHeaderList(TStrings& List) const { headers_.GetHeaderList(List); }
  [[nodiscard]] const HttpHeaderDictionary& Headers() const noexcept { return headers_; }

  // Sets Date, Accept-Encoding, User-Agent, Authorization (Basic credentials only), Content-Type,
  // Content-Length and Content-MD5 on the request, then returns every header as "Name: Value" and
  // CR LF, in storage order. Throws kMsgInvalidHeaderText when a name or value holds CR, LF or NUL.
  [[nodiscard]] AnsiString GetRawHeader();

  // ---- query parameters (names stored in lower case) ----

  // The value stored under the lower-cased Item, or empty text.
  [[nodiscard]] String GetURIQueryItem(StringView Item) const;
  // Stores Value as text under the lower-cased Item, replacing an earlier one.
  void SetURIQueryItem(StringView Item, StringView Value);
  // Empties List and adds every stored (lower-case) name.
  void GetQueryList(TStrings& List) const;

  // ---- method ----

  [[nodiscard]] TzoHTTPCommands Command() const noexcept { return command_; }
  // Sets the method and its word; zoHC_Option gives "OPTIONS", zoHC_Unknown and zoHC_None "PUT".
  void SetCommand(TzoHTTPCommands Value);
  [[nodiscard]] const AnsiString& CommandStr() const noexcept { return commandStr_; }
  // Keeps Value with ASCII letters upper-cased and sets the method it names (zoHC_Unknown for a
  // word outside the known methods).
  void SetCommandStr(AnsiStringView Value);

  // ---- content ----

  [[nodiscard]] const String& ContentType() const noexcept { return contentType_; }
  void SetContentType(String Value) { contentType_ = std::move(Value); }
  [[nodiscard]] const String& ContentEncoding() const noexcept { return contentEncoding_; }
  void SetContentEncoding(String Value) { contentEncoding_ = std::move(Value); }
  [[nodiscard]] const AnsiString& ContentText() const noexcept { return contentText_; }
  void SetContentText(AnsiString Value) { contentText_ = std::move(Value); }
  // The byte length of ContentText.
  [[nodiscard]] int64_t ContentLength() const noexcept { return static_cast<int64_t>(contentText_.size()); }
  // The owned content stream, empty after creation and after Clear.
  [[nodiscard]] std::stringstream& ContentStream() noexcept { return contentStream_; }
  [[nodiscard]] const std::stringstream& ContentStream() const noexcept { return contentStream_; }
  // ContentText := the file's bytes, ContentType := its MIME type ("text/plain" when unknown).
  // Returns false, with ContentText empty, when the file cannot be read.
  bool LoadFromFile(StringView AFile);

  // ---- target and peer ----

  [[nodiscard]] const AnsiString& URI() const noexcept { return uri_; }
  void SetURI(AnsiString Value) { uri_ = std::move(Value); }
  [[nodiscard]] const AnsiString& URIPath() const noexcept { return uriPath_; }
  void SetURIPath(AnsiString Value) { uriPath_ = std::move(Value); }
  // The decoded path segments.
  [[nodiscard]] TStringList& URIPathSegments() noexcept { return uriPathSegments_; }
  [[nodiscard]] const TStringList& URIPathSegments() const noexcept { return uriPathSegments_; }
  [[nodiscard]] const AnsiString& URIQueryUnparsed() const noexcept { return uriQueryUnparsed_; }
  void SetURIQueryUnparsed(AnsiString Value) { uriQueryUnparsed_ = std::move(Value); }
  [[nodiscard]] TzoEncoding URIQueryEncoding() const noexcept { return uriQueryEncoding_; }
  void SetURIQueryEncoding(TzoEncoding Value) noexcept { uriQueryEncoding_ = Value; }
  [[nodiscard]] const String& Host() const noexcept { return host_; }
  [[nodiscard]] const String& IP() const noexcept { return ip_; }

  // The owned credentials (zoHAT_None after creation).
  [[nodiscard]] TzoHTTPAuthentication& Authentication() noexcept { return authentication_; }
  [[nodiscard]] const TzoHTTPAuthentication& Authentication() const noexcept { return authentication_; }

 private:
  void SetPathSegments(AnsiStringView path);

  HttpHeaderDictionary headers_;
  AnsiString commandStr_;
  TzoHTTPCommands command_ = zoHC_Unknown;
  TzoHTTPAuthentication authentication_;
  String contentType_;
  String contentEncoding_;
  AnsiString contentText_;
  std::stringstream contentStream_;
  AnsiString uri_;
  AnsiString uriPath_;
  TStringList uriPathSegments_;
  AnsiString uriQueryUnparsed_;
  OrderedTextDictionary<Variant> uriQuery_;
  TzoEncoding uriQueryEncoding_ = zoENC_None;
  String host_;
  String ip_;
};

}  // namespace zo
