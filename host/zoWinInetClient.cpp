// zoWinInetClient.cpp: the second, synchronous HTTP client of TzoNet (host).
#include "host/zoWinInetClient.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "host/zoHttpHelpers.h"
#include "host/zoUrlParts.h"
#include "platform/httpclient/zoHttpClient.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo {
namespace {

constexpr char kUserAgent[] = "NORVO 5.2";
// Handed to the client as the upload block size for HTTPPutFile's file body.
constexpr std::size_t kBlockSize = 4096;

// Windows error numbers the messages carry.
constexpr int32_t kErrFileNotFound = 2;
constexpr int32_t kErrPathNotFound = 3;
constexpr int32_t kErrTooManyOpenFiles = 4;
constexpr int32_t kErrAccessDenied = 5;
constexpr int32_t kErrReadFault = 30;
constexpr int32_t kErrGenFailure = 31;
constexpr int32_t kErrInvalidParameter = 87;
constexpr int32_t kErrTimeout = 12002;
constexpr int32_t kErrNameNotResolved = 12007;
constexpr int32_t kErrCancelled = 12017;
constexpr int32_t kErrCannotConnect = 12029;
constexpr int32_t kErrConnectionAborted = 12030;
constexpr int32_t kErrRedirectFailed = 12156;
constexpr int32_t kErrSecureChannel = 12157;

// One message text per Windows error number. ErrorTextOf reads the table, and only the failure
// message of HTTPPutFile uses it.
struct ErrorText {
  int32_t code;
  const char* text;
};

constexpr ErrorText kErrorTexts[] = {
    {kErrReadFault, "The system cannot read from the specified device."},
    {kErrTimeout, "The operation timed out"},
    {kErrNameNotResolved, "The server name or address could not be resolved"},
    {kErrCancelled, "The operation was canceled"},
    {kErrCannotConnect, "A connection with the server could not be established"},
    {kErrConnectionAborted, "The connection with the server was terminated abnormally"},
    {kErrRedirectFailed, "The HTTP redirect request failed"},
    {kErrSecureChannel, "An error occurred in the secure channel support"},
};

// Linear search of kErrorTexts; a code not in the table gets "Unknown error".
std::string ErrorTextOf(int32_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  return "Unknown error";
}

// Maps the client's error kinds onto Windows error numbers. The return after the switch covers a
// Kind value outside the listed enumerators.
int32_t ErrorNumberOf(const platform::HttpClientError& error) {
  switch (error.Kind()) {
    case platform::HttpClientErrorKind::kResolve: return kErrNameNotResolved;
    case platform::HttpClientErrorKind::kConnect: return kErrCannotConnect;
    case platform::HttpClientErrorKind::kTimeout: return kErrTimeout;
    case platform::HttpClientErrorKind::kTls: return kErrSecureChannel;
    case platform::HttpClientErrorKind::kTooManyRedirects: return kErrRedirectFailed;
    case platform::HttpClientErrorKind::kLocalFile: return kErrReadFault;
    case platform::HttpClientErrorKind::kAborted: return kErrCancelled;
    case platform::HttpClientErrorKind::kOther: return kErrConnectionAborted;
  }
  return kErrConnectionAborted;
}

// Maps the errno of open or fstat onto a Windows file error number. EMFILE and ENFILE share one
// number, and EACCES, EPERM and EISDIR share another. Any other errno gives kErrGenFailure (31).
int32_t ErrorNumberOfErrno(int error) {
  switch (error) {
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrAccessDenied;
    default: return kErrGenFailure;
  }
}

// The code is appended directly to the message text, e.g. kMsgInternetOpenUrl followed by "87",
// and is also carried as the exception's code.
[[noreturn]] void Fail(std::string_view message, int32_t code) {
  throw WinInetError(std::string(message) + std::to_string(code), code);
}

// The header lines of a raw block ("Name: value", separated by CR LF or LF; empty lines skipped);
// nullopt when a line is no header line or holds a stray CR or NUL.
std::optional<std::vector<platform::HttpClientHeader>> ParseHeaderLines(AnsiStringView block) {
  // Example: "A: 1\r\n\r\nB:2" yields A="1" and B="2". An empty block yields an empty vector, not
  // nullopt.
  std::vector<platform::HttpClientHeader> headers;
  std::size_t start = 0;
  while (start < block.size()) {
    std::size_t end = block.find('\n', start);
    if (end == AnsiStringView::npos) end = block.size();
    AnsiStringView line = block.substr(start, end - start);
    // When no line feed is left, end equals the size, so start passes the end and the loop stops.
    start = end + 1;
    // Only one CR before the LF is stripped. Any other CR stays in the value and rejects the block
    // at the check below.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) continue;
    const std::size_t colon = line.find(':');
    // One malformed line rejects the whole block, not just that line.
    if (colon == AnsiStringView::npos) return std::nullopt;
    const AnsiStringView name = line.substr(0, colon);
    const AnsiStringView value = strings_detail::TrimView(line.substr(colon + 1));
    // The explicit length 2 keeps the NUL in the searched set; a plain literal would stop at it.
    if (!platform::IsHttpToken(name) ||
        value.find_first_of(std::string_view("\r\0", 2)) != AnsiStringView::npos)
      return std::nullopt;
    headers.push_back({AnsiString(name), AnsiString(value)});
  }
  return headers;
}

// The no-cache request headers every call sends, then the caller's (which win on the same name).
std::vector<platform::HttpClientHeader> RequestHeaders(std::vector<platform::HttpClientHeader> own) {
  std::vector<platform::HttpClientHeader> headers;
  for (const char* name : {"Pragma", "Cache-Control"}) {
    const bool overridden = std::any_of(own.begin(), own.end(), [name](const platform::HttpClientHeader& h) {
      return EqualsAsciiNoCase(h.name, name);
    });
    if (!overridden) headers.push_back({name, "no-cache"});
  }
  headers.insert(headers.end(), std::make_move_iterator(own.begin()), std::make_move_iterator(own.end()));
  return headers;
}

// The factory's settings for url (time-outs, TLS trust) as the stand-in of the Windows client takes
// them: its own agent text and no proxy; redirects are followed by GET only.
platform::HttpClientOptions ClientOptions(const String& url, bool followRedirects) {
  // Starts from the per-URL options of HttpHelpers and overrides the agent, proxy, cookies and
  // redirect handling. Everything else is kept.
  platform::HttpClientOptions options = HttpHelpers::GetHttpClientOptions(url);
  options.userAgent = kUserAgent;
  options.proxy = {};
  options.allowCookies = false;
  options.followRedirects = followRedirects;
  return options;
}

// Construction failures become kMsgInternetOpen plus the mapped number. Fail never returns, so the
// catch needs no return.
platform::HttpClient OpenClient(const String& url, bool followRedirects) {
  try {
    return platform::HttpClient(ClientOptions(url, followRedirects));
  } catch (const platform::HttpClientError& error) {
    Fail(kMsgInternetOpen, ErrorNumberOf(error));
  }
}

// The status line and header lines each ended by CR LF, then the empty line.
AnsiString RawHeaderOf(const platform::HttpClientResponse& response) {
  // A response with no status line (nothing received) gives an empty header, not a lone CR LF.
  if (response.statusLine.empty()) return {};
  return response.statusLine + "\r\n" + response.rawHeader + "\r\n";
}

// Whether a response that ended in a transfer error still holds its whole body: only when the
// body's declared length arrived.
bool BodyComplete(const platform::HttpClientResponse& response) {
  // The header's text must equal the decimal count of body bytes received. A missing header, or a
  // text such as "0100" for 100 bytes, counts as incomplete.
  const auto length = response.FindHeader("Content-Length");
  return length && *length == std::to_string(response.bodyBytes);
}

// Server, port and path of url rebuilt as an address of the scheme the url asks for.
AnsiString ConnectUrl(StringView url) {
  const bool https = UrlParts::IsHTTPSUrl(url);
  uint16_t port = UrlParts::GetPortFromUrl(url);
  if (port == 0) port = https ? 443 : 80;
  const String server = UrlParts::GetServerFromUrl(url);
  if (server.empty()) Fail(kMsgInternetConnect, kErrInvalidParameter);
  return (https ? "https://" : "http://") + StringToAnsi(server) + ":" + std::to_string(port) +
         StringToAnsi(UrlParts::GetPathFromUrl(url));
}

// The progress callback takes 32-bit counts. Sizes of 4 GiB and more are reported as 4294967295.
uint32_t Clamp32(uint64_t value) {
  return static_cast<uint32_t>(std::min<uint64_t>(value, std::numeric_limits<uint32_t>::max()));
}

// Performs a request whose response body is read; a transfer error before the status raises
// `noResponse`, one in the body raises kMsgInternetReadFile unless the body is whole.
platform::HttpClientResponse Exchange(platform::HttpClient& client, const platform::HttpClientRequest& request,
                                      std::string_view noResponse, int32_t& responseCode, AnsiString& responseHeader) {
  // On success the outputs are set from the response. On a transfer error they are set from the
  // partial response before the body check, so a caller sees them even when kMsgInternetReadFile
  // is thrown.
  try {
    platform::HttpClientResponse response = client.Perform(request);
    responseCode = response.code;
    responseHeader = RawHeaderOf(response);
    return response;
  } catch (const platform::HttpClientError& error) {
    const platform::HttpClientResponse& partial = error.Response();
    // Code 0 means no status line arrived, so the caller's message for "no response" is used.
    if (partial.code == 0) Fail(noResponse, ErrorNumberOf(error));
    responseCode = partial.code;
    responseHeader = RawHeaderOf(partial);
    if (!BodyComplete(partial)) Fail(kMsgInternetReadFile, ErrorNumberOf(error));
    return partial;
  }
}

}  // namespace

// Both outputs are reset first. When Exchange throws kMsgInternetReadFile, they already hold the
// status code and header that arrived; on other failures they stay 0 and empty. The URL is sent as
// given, without ConnectUrl, and the client follows redirects.
AnsiString WinInetClient::HTTPGet(StringView AUrl, int32_t& AResponseCode, AnsiStringView ARequestHeader,
                                  AnsiString& AResponseHeader) {
  AResponseCode = 0;
  AResponseHeader.clear();
  const String url(AUrl);
  platform::HttpClient client = OpenClient(url, true);
  auto headers = ParseHeaderLines(ARequestHeader);
  if (!headers) Fail(kMsgInternetOpenUrl, kErrInvalidParameter);
  platform::HttpClientRequest request;
  request.method = "GET";
  request.url = StringToAnsi(AUrl);
  request.headers = RequestHeaders(std::move(*headers));
  return std::move(Exchange(client, request, kMsgInternetOpenUrl, AResponseCode, AResponseHeader).body);
}

// Sends no extra request headers and discards the response header.
AnsiString WinInetClient::HTTPGet(StringView AUrl, int32_t& AResponseCode) {
  AnsiString header;
  return HTTPGet(AUrl, AResponseCode, {}, header);
}

// The order is: outputs reset, the URL rebuilt (which may fail), the client opened, then the file
// opened and checked. Redirects are not followed.
bool WinInetClient::HTTPPutFile(StringView AUrl, StringView AFile, int32_t& AResponseCode,
                                AnsiString& AResponseHeader, const TzoHTTPProgressProc& Progress, bool DelFile) {
  AResponseCode = 0;
  AResponseHeader.clear();
  const String url(AUrl);
  const AnsiString target = ConnectUrl(AUrl);
  platform::HttpClient client = OpenClient(url, false);

  const std::string path = StringToUtf8(AFile);
  // O_NONBLOCK keeps the open from waiting on a FIFO. The S_ISREG test below then rejects anything
  // that is not a regular file with kErrAccessDenied.
  const platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file) Fail(kMsgFileHandle, ErrorNumberOfErrno(errno));
  if (::fstat(file.Get(), &info) != 0) Fail(kMsgFileHandle, ErrorNumberOfErrno(errno));
  if (!S_ISREG(info.st_mode)) Fail(kMsgFileHandle, kErrAccessDenied);
  const auto size = static_cast<uint64_t>(info.st_size);

  uint64_t sent = 0;
  const String fileName(AFile);
  platform::HttpClientRequest request;
  request.method = "PUT";
  request.url = target;
  request.headers = RequestHeaders({});
  request.bodyFile = path;
  request.uploadBlockSize = kBlockSize;
  // Captures sent, size and fileName by reference. It runs only inside Perform, while they are
  // alive. sent keeps the last count reported.
  request.uploadProgress = [&](uint64_t sentSoFar, uint64_t) {
    sent = sentSoFar;
    if (Progress) Progress(fileName, Clamp32(sent), Clamp32(size), false);
  };
  // The response body is not read; a status that arrived counts even when the transfer broke off.
  platform::HttpClientResponse response;
  try {
    response = client.Perform(request);
  } catch (const platform::HttpClientError& error) {
    // Without a status the message carries the number and its text, e.g. kMsgUploadResponseCode
    // followed by "12002 (The operation timed out)".
    if (error.Response().code == 0) {
      const int32_t code = ErrorNumberOf(error);
      throw WinInetError(std::string(kMsgUploadResponseCode) + std::to_string(code) + " (" + ErrorTextOf(code) + ")",
                         code);
    }
    response = error.Response();
  }
  AResponseCode = response.code;
  AResponseHeader = RawHeaderOf(response);
  // The file is removed only for a 2xx status with DelFile set. A failed removal is ignored and
  // does not change the result.
  if (UrlParts::CheckHTTPResponseCode(AResponseCode) && DelFile) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
  }
  // True when the last progress count equals the file size. An empty file gives true even if no
  // progress was reported; a non-empty file with no report gives false.
  return sent == size;
}

bool WinInetClient::HTTPPutFile(StringView AUrl, StringView AFile, int32_t& AResponseCode,
                                const TzoHTTPProgressProc& Progress, bool DelFile) {
  AnsiString header;
  return HTTPPutFile(AUrl, AFile, AResponseCode, header, Progress, DelFile);
}

// The URL goes through ConnectUrl, so the port is always explicit, and redirects are not followed.
// An empty ACommand means GET. The verb is checked before the headers, so a bad verb is reported
// first.
AnsiString WinInetClient::HTTPPutBuffer(StringView AUrl, AnsiStringView ABuffer, int32_t& AResponseCode,
                                        AnsiStringView ARequestHeader, AnsiString& AResponseHeader,
                                        AnsiStringView ACommand) {
  AResponseCode = 0;
  AResponseHeader.clear();
  const String url(AUrl);
  const AnsiString target = ConnectUrl(AUrl);
  platform::HttpClient client = OpenClient(url, false);
  const AnsiString verb = ACommand.empty() ? AnsiString("GET") : AnsiString(ACommand);
  if (!platform::IsHttpToken(verb)) Fail(kMsgInternetOpenRequest, kErrInvalidParameter);
  auto headers = ParseHeaderLines(ARequestHeader);
  if (!headers) Fail(kMsgHttpSendRequest, kErrInvalidParameter);

  platform::HttpClientRequest request;
  request.method = verb;
  request.url = target;
  request.headers = RequestHeaders(std::move(*headers));
  request.body.assign(ABuffer);
  request.defaultPostContentType = false;  // the caller's headers only
  return std::move(Exchange(client, request, kMsgHttpSendRequest, AResponseCode, AResponseHeader).body);
}

// Sends the buffer with PUT, with no extra headers, and discards the response header.
AnsiString WinInetClient::HTTPPutBuffer(StringView AUrl, AnsiStringView ABuffer, int32_t& AResponseCode) {
  AnsiString header;
  return HTTPPutBuffer(AUrl, ABuffer, AResponseCode, {}, header, "PUT");
}

}  // namespace zo
