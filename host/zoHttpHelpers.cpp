/*
 * Implements HttpHelpers' server replies and client calls on top of platform::HttpServer and
 * platform::HttpClient. The header-list, response-object and 404 replies all end in the
 * compressing SetHTTPResponse overload. The file overload opens and checks the file before it sets
 * any header. Host checks split a Host value with SplitAuthority and compare it against literal
 * addresses, loopback forms and the names ServerHostNames gathers from the machine name, the hosts
 * file and a caller's list. Client calls all go through Exchange, which builds one client per call
 * from options taken under a lock from the single process-wide provider slot, and fills the code
 * and header out parameters before raising.
 */
#include "host/zoHttpHelpers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <istream>
#include <iterator>
#include <mutex>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "host/zoNet.h"

namespace zo {
namespace {

// One row of the reply table: a status code and the phrase sent for it. GetReasonPhrase scans the
// rows in order and returns the first match.
struct ReasonRow {
  int32_t code;
  std::string_view phrase;
};

// The phrases go out exactly as written, trailing blanks included.
constexpr std::array<ReasonRow, 34> kReasons{{
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-authoritative Information "},
    {204, "No Content"},
    {205, "Reset Content "},
    {206, "Partial Content"},
    {301, "Moved Permanently"},
    {302, "Moved Temporarily"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method not allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Long"},
    {414, "Request-URI Too Long. 256 Chars max"},
    {415, "Unsupported Media Type"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway timeout"},
    {505, "HTTP version not supported"},
}};

// Drops leading and trailing bytes up to and including the space byte, which covers every control
// byte and blank. Bytes are read unsigned, so bytes above 127 are kept. Example: tab, blank, "a
// b", CR gives "a b"; all-blank or empty text gives an empty view.
AnsiStringView TrimBytes(AnsiStringView text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// Maps the caller's 0..2 scale onto zlib levels. Every value outside 0..2, negative ones included,
// selects the best compression, so level 7 and level -1 both give Z_BEST_COMPRESSION.
int ZlibLevel(int32_t level) noexcept {
  switch (level) {
    case 0: return Z_NO_COMPRESSION;
    case 1: return Z_BEST_SPEED;
    case 2: return Z_DEFAULT_COMPRESSION;
    default: return Z_BEST_COMPRESSION;
  }
}

// Owns a deflate stream so every exit path ends it.
class Deflater {
 public:
  // Window bits 31 are 15 plus 16, which asks zlib for a gzip header and trailer around a 32
  // KB-window deflate stream. If init fails, the constructor throws, so the destructor never runs
  // on an unstarted stream.
  explicit Deflater(int level) {
    if (deflateInit2(&stream_, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
      throw Exception(std::string("cannot start gzip compression"));
    }
  }
  // Frees zlib's state on every exit, including the throws inside Compress.
  ~Deflater() { deflateEnd(&stream_); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The whole input as one gzip member. avail_in is 32 bits wide, so larger input goes in slices.
  AnsiString Compress(AnsiStringView input) {
    // Sized from deflateBound plus slack so most inputs finish in one pass; the loop still grows
    // the buffer if deflate runs out of room.
    AnsiString out;
    out.resize(deflateBound(&stream_, static_cast<uLong>(input.size())) + 64);
    size_t produced = 0;
    size_t consumed = 0;
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
      // Hands over the next slice only once zlib has taken all of the previous one. A 3 GiB input
      // goes in as three 1 GiB slices.
      if (stream_.avail_in == 0 && consumed < input.size()) {
        const size_t slice = std::min<size_t>(input.size() - consumed, 1u << 30);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + consumed));
        stream_.avail_in = static_cast<uInt>(slice);
        consumed += slice;
      }
      // A full buffer doubles, so a stream that outgrows the bound keeps going instead of stalling
      // with zero output room.
      if (produced == out.size()) out.resize(out.size() * 2);
      const size_t room = std::min<size_t>(out.size() - produced, 1u << 30);
      stream_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      stream_.avail_out = static_cast<uInt>(room);
      // Z_FINISH is asked for only after the last slice is handed over. Empty input finishes at
      // once and yields just the gzip header and trailer.
      const int flush = consumed == input.size() ? Z_FINISH : Z_NO_FLUSH;
      rc = deflate(&stream_, flush);
      // Z_BUF_ERROR only means no progress was possible in this round, so the loop goes round
      // again; any other error code throws.
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
        throw Exception(std::string("gzip compression failed"));
      }
      // Counts what deflate wrote into this round's window; avail_out is the part it left unused.
      produced += room - stream_.avail_out;
    }
    // Cuts the buffer down to the bytes actually written.
    out.resize(produced);
    return out;
  }

 private:
  // Zero-initialized, so zalloc, zfree and opaque are null and deflateInit2 uses zlib's default
  // allocator.
  z_stream stream_{};
};

// A temporary Deflater per call, so concurrent replies share no zlib state.
AnsiString Gzip(AnsiStringView content, int32_t level) { return Deflater(ZlibLevel(level)).Compress(content); }

// Example: "text/html" with charset "utf-8" gives "text/html; charset=utf-8"; an empty charset
// leaves the type alone.
AnsiString ContentTypeValue(StringView contentType, StringView charset) {
  AnsiString value = StringToAnsi(contentType);
  if (!charset.empty()) value += "; charset=" + StringToAnsi(charset);
  return value;
}

// "Www, dd Mmm yyyy hh:mm:ss GMT" with English names whatever the locale.
AnsiString HttpDate(std::chrono::system_clock::time_point at) {
  static constexpr std::array<const char*, 7> kDays{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr std::array<const char*, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // gmtime_r is the reentrant form, so concurrent replies do not share the C library's static tm.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 40> buffer{};
  // For four-digit years the text is 29 characters, well within the 40-byte buffer; written is the
  // length snprintf reports.
  const int written = std::snprintf(buffer.data(), buffer.size(), "%s, %02d %s %04d %02d:%02d:%02d GMT",
                                    kDays[static_cast<size_t>(utc.tm_wday)], utc.tm_mday,
                                    kMonths[static_cast<size_t>(utc.tm_mon)], utc.tm_year + 1900, utc.tm_hour,
                                    utc.tm_min, utc.tm_sec);
  return AnsiString(buffer.data(), static_cast<size_t>(written));
}

// Removes every '?' in place, so "a?b.txt" becomes "ab.txt".
void RemoveQuestionMarks(std::string& name) { std::erase(name, '?'); }

// Whether text is an address inet_pton reads for family (AF_INET: dotted quad only).
bool IsAddressOf(int family, AnsiStringView text) {
  // A buffer the size of an IPv6 address holds either family's result; only the return value is
  // used.
  std::array<unsigned char, sizeof(in6_addr)> address{};
  return ::inet_pton(family, AnsiString(text).c_str(), address.data()) == 1;
}

// A shorter numeric form of an IPv4 address that the C library reads as a loopback address, as curl
// sends it for http://127.1:4470/: "127.1", "2130706433", "0x7f.1", "0177.0.0.1". The resolver and
// browsers read such a text as an address, never as a name, so no page can have it resolve elsewhere.
bool IsNumericLoopback(AnsiStringView text) {
  // Only hex digits, x and dots may pass, so text with blanks, colons or other letters never
  // reaches inet_aton.
  if (text.empty() || text.find_first_not_of("0123456789abcdefABCDEFxX.") != AnsiStringView::npos)
    return false;
  in_addr address{};
  if (::inet_aton(AnsiString(text).c_str(), &address) == 0) return false;
  constexpr uint32_t kLoopbackNet = 127;
  // ntohl puts the address in host order, so the top byte is the first octet. "127.1" reads as
  // 0x7F000001, and 0x7F000001 >> 24 is 127; "0x7f.1" gives the same.
  return ntohl(address.s_addr) >> 24 == kLoopbackNet;
}

// A name as the resolver reads it: one trailing dot (an absolute name) changes nothing.
AnsiStringView WithoutTrailingDot(AnsiStringView name) noexcept {
  // Only one dot goes and a lone "." stays. So "box." becomes "box", while "box.." becomes "box.".
  if (name.size() > 1 && name.back() == '.') name.remove_suffix(1);
  return name;
}

// Whether text is a loopback address: 127.0.0.0/8 or ::1.
bool IsLoopbackAddress(AnsiStringView text) {
  std::array<unsigned char, sizeof(in6_addr)> address{};
  const AnsiString zeroEnded(text);
  if (::inet_pton(AF_INET, zeroEnded.c_str(), address.data()) == 1) return address[0] == 127;
  if (::inet_pton(AF_INET6, zeroEnded.c_str(), address.data()) != 1) return false;
  return std::all_of(address.begin(), address.end() - 1, [](unsigned char b) { return b == 0; }) &&
         address.back() == 1;
}

// The names a hosts file gives a loopback address, lower-cased and without a trailing dot, in order;
// none when it cannot be read.
std::vector<AnsiString> LoopbackNamesIn(const std::string& hostsFile) {
  std::vector<AnsiString> names;
  // A file that cannot be opened makes getline fail at once, giving an empty list.
  std::ifstream in(hostsFile);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line.substr(0, line.find('#')));
    std::string address;
    std::string name;
    if (!(fields >> address) || !IsLoopbackAddress(address)) continue;
    while (fields >> name) names.push_back(AsciiLowerCaseAnsi(WithoutTrailingDot(name)));
  }
  return names;
}

// A file that is not served gets an answer a browser can do nothing with, like the server's own.
bool AnswerNotFound(platform::HttpServerResponse& response) {
  // The locked-down headers go on before the 404. The body is empty, uncompressed and has no
  // charset.
  for (const auto& [name, value] : platform::kHttpServerLockedDownHeaders) {
    response.SetHeader(std::string(name), std::string(value));
  }
  HttpHelpers::SetHTTPResponse(response, 404, {}, u"text/plain", u"", false, 3);
  // Returns false so the file overload can end with return AnswerNotFound(...).
  return false;
}

// ---- client ----

std::mutex& ProviderLock() {
  // Function-local statics are built once on first use, thread-safely, so the lock and the slot
  // exist whenever a caller first reaches them.
  static std::mutex lock;
  return lock;
}

// The single provider slot; it is read and written only while ProviderLock is held.
HttpClientOptionsProvider& ProviderSlot() {
  static HttpClientOptionsProvider provider;
  return provider;
}

AnsiString HeaderText(const platform::HttpClientResponse& response, TzoHTTPHeaderType type) {
  // Raw mode returns the header block as received. Otherwise each parsed header is rebuilt as
  // "Name: Value" with the value trimmed, each line ending in CR LF.
  if (type == zoHHT_Raw) return response.rawHeader;
  AnsiString text;
  for (const platform::HttpClientHeader& header : response.headers) {
    text.append(header.name).append(": ").append(TrimBytes(header.value)).append("\r\n");
  }
  return text;
}

// Runs one exchange and fills the out parameters whether or not it raises.
platform::HttpClientResponse Exchange(StringView url, platform::HttpClientRequest request, int32_t& responseCode,
                                      AnsiString& rawHeader, TzoHTTPHeaderType headerType) {
  // Out parameters are reset first, so a failure before any response leaves 0 and an empty header
  // text.
  responseCode = 0;
  rawHeader.clear();
  const String urlText(url);
  request.url = StringToAnsi(url);
  // Options come from the provider for this URL, and each exchange gets its own client.
  platform::HttpClient client(HttpHelpers::GetHttpClientOptions(urlText));
  platform::HttpClientResponse response;
  try {
    response = client.Perform(request);
  } catch (const platform::HttpClientError& error) {
    responseCode = error.Response().code;
    rawHeader = HeaderText(error.Response(), headerType);
    throw;
  }
  responseCode = response.code;
  rawHeader = HeaderText(response, headerType);
  // Tests the first character of the decimal code: 204 passes, while 304 or 404 throws. A code of
  // 0 or a negative code throws too, after the out parameters were filled.
  if (std::to_string(response.code).front() != '2') {
    throw Exception(std::string(kMsgHttpResponseCode) + std::to_string(response.code) + " - " + response.reason);
  }
  return response;
}

AnsiString SendBody(std::string_view method, StringView url, AnsiString body, StringView contentType,
                    int32_t& responseCode, AnsiString& rawHeader, TzoHTTPHeaderType headerType) {
  // Adds one Content-Type header from the caller's type. The body string is moved in, not copied
  // again.
  platform::HttpClientRequest request;
  request.method = method;
  request.body = std::move(body);
  request.headers.push_back({"Content-Type", StringToAnsi(contentType)});
  return Exchange(url, std::move(request), responseCode, rawHeader, headerType).body;
}

AnsiString RestOfStream(std::istream& stream) {
  // istreambuf_iterator reads raw characters from the current position to the end of the stream
  // without skipping whitespace.
  return AnsiString(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

}  // namespace

// ---- server replies ----

std::string_view HttpHelpers::GetReasonPhrase(int32_t HTTPCode) noexcept {
  // Linear scan over the table; the first row with the code wins.
  for (const ReasonRow& row : kReasons) {
    if (row.code == HTTPCode) return row.phrase;
  }
  return kHttpReasonUnknown;
}

bool HttpHelpers::SetHTTPResponse(platform::HttpServerResponse& AResponseInfo, int32_t HTTPCode,
                                  AnsiStringView Content, StringView ContentType, StringView Charset,
                                  bool Compress, int32_t CompressionLevel) {
  // The status and reason go first; the phrase is copied into the std::string the response takes.
  AResponseInfo.SetStatusAndReason(HTTPCode, std::string(GetReasonPhrase(HTTPCode)));
  if (!ContentType.empty()) AResponseInfo.SetContentType(ContentTypeValue(ContentType, Charset));
  if (!Compress) {
    AResponseInfo.Send(Content);
    return true;
  }
  // The whole body is compressed before anything is sent, so a compression failure throws before
  // the body goes out. Content-Encoding is set ahead of Send because headers must precede the
  // body.
  const AnsiString packed = Gzip(Content, CompressionLevel);
  AResponseInfo.SetHeader("Content-Encoding", "gzip");
  AResponseInfo.Send(packed);
  return true;
}

bool HttpHelpers::SetHTTPResponse(platform::HttpServerResponse& AResponseInfo, int32_t HTTPCode,
                                  AnsiStringView Content, std::span<const AnsiString> CustomHeaders,
                                  StringView ContentType, StringView Charset) {
  std::vector<std::pair<AnsiString, AnsiString>> headers;
  headers.reserve(CustomHeaders.size());
  // All lines are checked and split before any header is added, so a bad line throws with the
  // response untouched.
  for (const AnsiString& line : CustomHeaders) {
    // The first colon separates name from value. So "X-Time: 12:30" gives the name "X-Time" and
    // the value "12:30".
    const size_t colon = line.find(':');
    if (colon == AnsiString::npos) throw Exception(std::string(kMsgHttpHeaderNoSeparator));
    if (!IsSafeHeaderText(line)) throw Exception(std::string(kMsgInvalidHeaderText));
    const AnsiStringView text(line);
    headers.emplace_back(TrimBytes(text.substr(0, colon)), TrimBytes(text.substr(colon + 1)));
  }
  // AddHeader rather than SetHeader, so two lines with the same name both go out.
  for (auto& [name, value] : headers) AResponseInfo.AddHeader(std::move(name), std::move(value));
  // Compression is off here, so the level argument 3 has no effect.
  return SetHTTPResponse(AResponseInfo, HTTPCode, Content, ContentType, Charset, false, 3);
}

bool HttpHelpers::SetHTTPResponse(platform::HttpServerResponse& AResponseInfo, const TzoHTTPResponse& AResponse) {
  const auto& entries = AResponse.Headers().Entries();
  std::vector<std::pair<AnsiString, AnsiString>> headers;
  headers.reserve(entries.size());
  // Every name and value is checked before any header is added, so a bad one throws with nothing
  // set.
  for (const auto& entry : entries) {
    AnsiString name = StringToAnsi(entry.Key);
    if (!IsSafeHeaderText(name) || !IsSafeHeaderText(entry.Value.Value)) {
      throw Exception(std::string(kMsgInvalidHeaderText));
    }
    headers.emplace_back(std::move(name), entry.Value.Value);
  }
  for (auto& [name, value] : headers) AResponseInfo.AddHeader(std::move(name), std::move(value));
  // The response's 8-bit character set is widened to match the overload's StringView parameter.
  return SetHTTPResponse(AResponseInfo, AResponse.Code(), AResponse.ContentText(), AResponse.ContentType(),
                         AnsiToString(AResponse.CharSet()), false, 3);
}

bool HttpHelpers::SetHTTPResponse(const platform::HttpServerRequest& ARequestInfo,
                                  platform::HttpServerResponse& AResponseInfo, StringView FileName, int32_t Expires,
                                  StringView PubRootPath) {
  // The file is opened before a header is set, so a missing or refused one gets a plain 404.
  std::string path;
  // Holds the opened descriptor and the size to send; both branches fill it.
  posix::FileBeneath file;
  if (!FileName.empty()) {
    path = StringToUtf8(FileName);
    RemoveQuestionMarks(path);
    // O_NOFOLLOW refuses a final path component that is a symbolic link. fstat then checks the
    // open descriptor, the very file that will be sent, so a directory or device gives 404.
    file.file = posix::OpenPath(path, O_RDONLY | O_NOFOLLOW);
    struct stat info {};
    if (!file.file || ::fstat(file.file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
      return AnswerNotFound(AResponseInfo);
    }
    file.size = info.st_size;
  } else {
    const std::string_view document(ARequestInfo.path);
    // A path shorter than the prefix, or an empty public folder, is refused before any decoding.
    if (document.size() < kHttpPubPrefix.size() || PubRootPath.empty()) return AnswerNotFound(AResponseInfo);
    // The first kHttpPubPrefix.size() bytes are dropped and the rest is percent-decoded:
    // "/pub/a%20b.txt" gives "a b.txt".
    std::string name = StringToUtf8(TzoNet::PercentDecode(document.substr(kHttpPubPrefix.size())));
    RemoveQuestionMarks(name);
    // posix::OpenFileBeneath decides whether the name may be served; an empty descriptor means
    // refused or missing.
    file = posix::OpenFileBeneath(StringToUtf8(PubRootPath), name);
    if (!file.file) return AnswerNotFound(AResponseInfo);
    // Kept only for the MIME lookup by extension.
    path = name;
  }
  AResponseInfo.SetStatusAndReason(200, std::string(GetReasonPhrase(200)));
  AResponseInfo.SetContentType(StringToAnsi(TzoFiles::GetMIMEType(Utf8ToString(path), u"text/plain")));
  // Expires counts days: 7 gives now plus 168 hours, and 0 gives the current time.
  AResponseInfo.SetHeader("Expires",
                          HttpDate(CurrentClock().Now() + std::chrono::hours(24) * static_cast<int64_t>(Expires)));
  // Sends from the descriptor already checked, with the size found at open, rather than looking
  // the file up by name again.
  AResponseInfo.SendOpenFile(file.file.Get(), static_cast<uint64_t>(file.size));
  return true;
}

std::optional<HttpAuthority> HttpHelpers::SplitAuthority(AnsiStringView Authority) noexcept {
  AnsiStringView host = Authority;
  AnsiStringView port;
  bool hasPort = false;
  // A bracketed host ends at the first ']', and only a port may follow it. Example: "[::1]:4470"
  // gives host "[::1]" and port 4470.
  if (Authority.starts_with('[')) {
    const size_t close = Authority.find(']');
    if (close == AnsiStringView::npos) return std::nullopt;
    host = Authority.substr(0, close + 1);
    const AnsiStringView rest = Authority.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return std::nullopt;
    hasPort = !rest.empty();
    if (hasPort) port = rest.substr(1);
  } else if (const size_t colon = Authority.rfind(':'); colon != AnsiStringView::npos) {
    host = Authority.substr(0, colon);
    port = Authority.substr(colon + 1);
    hasPort = true;
  }
  // Text such as ":80", and empty text, is refused here.
  if (host.empty()) return std::nullopt;
  HttpAuthority parts{host, std::nullopt};
  // A trailing colon with nothing after it, as in "box:", leaves Port empty.
  if (hasPort && !port.empty()) {
    uint32_t number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    // from_chars must consume every byte, so "80x", "+80" and "70000" are all refused.
    if (error != std::errc() || end != port.data() + port.size() || number > 65535) return std::nullopt;
    parts.Port = static_cast<uint16_t>(number);
  }
  return parts;
}

bool HttpHelpers::HostNamesServer(AnsiStringView Host, std::span<const AnsiString> Names) {
  const std::optional<HttpAuthority> authority = SplitAuthority(Host);
  if (!authority) return false;
  const AnsiStringView name = authority->Host;
  // SplitAuthority keeps the brackets, so the inner text is checked without them: "[::1]" checks
  // "::1". Any literal IPv6 address is accepted.
  if (name.front() == '[') return IsAddressOf(AF_INET6, name.substr(1, name.size() - 2));  // "[...]" whole
  // Any dotted IPv4 address counts, not just loopback ones.
  if (IsAddressOf(AF_INET, name)) return true;
  const AnsiStringView bare = WithoutTrailingDot(name);
  // Tested after the trailing dot is gone, so "127.1." counts as well.
  if (IsNumericLoopback(bare)) return true;
  if (EqualsAsciiNoCase(bare, "localhost")) return true;
  // A listed name with a port matches that port, or a Host without one.
  return std::any_of(Names.begin(), Names.end(), [&](const AnsiString& listed) {
    // Each listed entry is split itself. "box:4470" matches Host "box" or "box:4470" but not
    // "box:8080", and an entry that does not parse matches nothing.
    const std::optional<HttpAuthority> entry = SplitAuthority(listed);
    return entry && EqualsAsciiNoCase(bare, WithoutTrailingDot(entry->Host)) &&
           (!entry->Port || !authority->Port || entry->Port == authority->Port);
  });
}

std::vector<AnsiString> HttpHelpers::ServerHostNames(std::span<const AnsiString> Listed,
                                                     const std::string& HostsFile) {
  std::vector<AnsiString> names;
  std::unordered_set<AnsiString> seen;  // a list of many thousand names is read in time linear in it
  // Skips empty names and any name already added, so each keeps the position of its first
  // occurrence.
  const auto add = [&names, &seen](AnsiString name) {
    if (!name.empty() && seen.insert(name).second) names.push_back(std::move(name));
  };
  // Machine names come first, then hosts-file names, then the caller's list, each lower-cased
  // before the duplicate test.
  add(AsciiLowerCaseAnsi(StringToUtf8(TzoTools::GetComputerName())));
  add(AsciiLowerCaseAnsi(StringToUtf8(TzoTools::GetComputerNameEx(3))));  // fully qualified
  for (AnsiString& name : LoopbackNamesIn(HostsFile)) add(std::move(name));
  for (const AnsiString& name : Listed) add(AsciiLowerCaseAnsi(name));
  return names;
}

AnsiString HttpHelpers::GetPostStreamString(const platform::HttpServerRequest& ARequestInfo) {
  // Returns a copy of the body bytes.
  return ARequestInfo.body;
}

TzoHTTPRequest HttpHelpers::GetHTTPRequestObject(const platform::HttpServerRequest& ARequestInfo) {
  std::vector<std::pair<AnsiString, AnsiString>> headers;
  headers.reserve(ARequestInfo.headers.size());
  for (const platform::HttpServerHeader& header : ARequestInfo.headers) headers.emplace_back(header.name, header.value);
  // Fields are passed on as received; no decoding happens here.
  return TzoHTTPRequest(HttpRequestInput{.Method = ARequestInfo.method,
                                         .Path = ARequestInfo.path,
                                         .Query = ARequestInfo.query,
                                         .Headers = headers,
                                         .Body = ARequestInfo.body,
                                         .ClientAddress = ARequestInfo.clientAddress});
}

String HttpHelpers::GetRequestURI(const platform::HttpServerRequest& ARequestInfo) {
  // Example: path "/a" and query "x=1" give "/a?x=1"; an empty query adds no "?".
  AnsiString uri = ARequestInfo.path;
  if (!ARequestInfo.query.empty()) uri.append("?").append(ARequestInfo.query);
  return AnsiToString(uri);
}

// ---- client calls ----

AnsiString HttpHelpers::HTTPGet(StringView AUrl, int32_t& ResponseCode, AnsiString& RawHeader,
                                TzoHTTPHeaderType HeaderType) {
  // A default-constructed request with only the URL set; the response body becomes the result.
  return Exchange(AUrl, platform::HttpClientRequest{}, ResponseCode, RawHeader, HeaderType).body;
}

bool HttpHelpers::HTTPGet(StringView AUrl, std::ostream& FileStream, int32_t& ResponseCode, AnsiString& RawHeader,
                          TzoHTTPHeaderType HeaderType) {
  platform::HttpClientRequest request;
  // Each piece is written as it arrives instead of being kept in the response. The sink reports
  // whether the stream is still good after the write.
  request.bodySink = [&FileStream](std::string_view piece) {
    FileStream.write(piece.data(), static_cast<std::streamsize>(piece.size()));
    return static_cast<bool>(FileStream);
  };
  // The response itself is dropped, since its body already went to FileStream.
  Exchange(AUrl, std::move(request), ResponseCode, RawHeader, HeaderType);
  return true;
}

AnsiString HttpHelpers::HTTPGet(StringView AUrl, int32_t& ResponseCode) {
  AnsiString rawHeader;
  // The header text is collected into a local and then discarded.
  return HTTPGet(AUrl, ResponseCode, rawHeader, zoHHT_Raw);
}

AnsiString HttpHelpers::HTTPGet(StringView AUrl) {
  int32_t responseCode = 0;
  return HTTPGet(AUrl, responseCode);
}

AnsiString HttpHelpers::HTTPPut(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                                int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType) {
  // The stream is read fully into memory before the request is built.
  return SendBody("PUT", AUrl, RestOfStream(ContentStream), ContentType, ResponseCode, RawHeader, HeaderType);
}

AnsiString HttpHelpers::HTTPPut(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                                int32_t& ResponseCode) {
  AnsiString rawHeader;
  return HTTPPut(AUrl, ContentStream, ContentType, ResponseCode, rawHeader, zoHHT_Raw);
}

AnsiString HttpHelpers::HTTPPut(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                                int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType) {
  // The view is copied into the request body.
  return SendBody("PUT", AUrl, AnsiString(ContentStr), ContentType, ResponseCode, RawHeader, HeaderType);
}

AnsiString HttpHelpers::HTTPPut(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                                int32_t& ResponseCode) {
  AnsiString rawHeader;
  return HTTPPut(AUrl, ContentStr, ContentType, ResponseCode, rawHeader, zoHHT_Raw);
}

AnsiString HttpHelpers::HTTPPost(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                                 int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType) {
  return SendBody("POST", AUrl, RestOfStream(ContentStream), ContentType, ResponseCode, RawHeader, HeaderType);
}

AnsiString HttpHelpers::HTTPPost(StringView AUrl, std::istream& ContentStream, StringView ContentType,
                                 int32_t& ResponseCode) {
  AnsiString rawHeader;
  return HTTPPost(AUrl, ContentStream, ContentType, ResponseCode, rawHeader, zoHHT_Raw);
}

AnsiString HttpHelpers::HTTPPost(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                                 int32_t& ResponseCode, AnsiString& RawHeader, TzoHTTPHeaderType HeaderType) {
  return SendBody("POST", AUrl, AnsiString(ContentStr), ContentType, ResponseCode, RawHeader, HeaderType);
}

AnsiString HttpHelpers::HTTPPost(StringView AUrl, AnsiStringView ContentStr, StringView ContentType,
                                 int32_t& ResponseCode) {
  AnsiString rawHeader;
  return HTTPPost(AUrl, ContentStr, ContentType, ResponseCode, rawHeader, zoHHT_Raw);
}

// ---- client options ----

void HttpHelpers::SetHttpClientOptionsProvider(HttpClientOptionsProvider Provider) {
  // Holding the lock orders this replacement against the copy GetHttpClientOptions takes.
  const std::lock_guard guard(ProviderLock());
  ProviderSlot() = std::move(Provider);
}

platform::HttpClientOptions HttpHelpers::GetHttpClientOptions(const String& AUrl) {
  HttpClientOptionsProvider provider;
  {
    const std::lock_guard guard(ProviderLock());
    // Taking a copy means a concurrent replacement cannot change the function this call uses.
    provider = ProviderSlot();
  }
  // Called outside the lock so a provider may itself read settings that take their own locks.
  return provider ? provider(AUrl) : platform::HttpClientOptions{};
}

}  // namespace zo
