// zoHttpChunkedBody_fuzz.cpp: libFuzzer target for the chunked bodies of the HTTP server's request parser.
//
// The input is the body of a chunked request whose head is fixed; its first byte chooses how the rest is
// cut into slices, as a network would. The parser's verdict (complete with a body, refused with a
// status, or still waiting) must be the same fed whole and in slices, and the same as a plain reading of
// the chunked coding over the whole input, written here from its grammar; what the parser holds must stay
// within its limits.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/httpserver/zoHttpRequestParser.h"

namespace {

using zo::platform::http::kMaxHeaderNameBytes;
using zo::platform::http::RequestLimits;
using zo::platform::http::RequestParser;
using State = RequestParser::State;

constexpr std::string_view kHead = "POST /up HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
constexpr int kHeadFields = 2;
constexpr std::size_t kChunkLineLimit = 1024;  // the parser's own bound on a size line
constexpr std::size_t kHeaderLineSlack = 256;

void Check(bool condition) {
  if (!condition) std::abort();
}

RequestLimits Limits() {
  RequestLimits limits;
  limits.maxHeaderFields = 6;
  limits.maxHeaderValueBytes = 32;
  limits.maxBodyBytes = 512;
  return limits;
}

struct Verdict {
  State state = State::kBody;
  int error = 0;
  std::string body;
  std::size_t used = 0;  // bytes of the body taken, when complete
  bool operator==(const Verdict&) const = default;
};

bool IsToken(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool IsControl(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

int HexValue(char c) {
  const std::string_view digits = "0123456789abcdef";
  const std::size_t found = digits.find(static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c));
  return found == std::string_view::npos ? -1 : static_cast<int>(found);
}

// chunk-ext = *( ";" token [ "=" ( token / quoted-string ) ] ), no blanks, read as a character machine.
bool ExtensionsWellFormed(std::string_view text) {
  enum {
    kSemicolon,
    kNameFirst,
    kName,
    kValueFirst,
    kToken,
    kQuoted,
    kEscaped,
    kQuoteClosed
  } at = kSemicolon;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (at) {
      case kSemicolon:
        if (c != ';') return false;
        at = kNameFirst;
        break;
      case kNameFirst:
        if (!IsToken(c)) return false;
        at = kName;
        break;
      case kName:
      case kToken:
        if (c == '=' && at == kName) {
          at = kValueFirst;
        } else if (c == ';') {
          at = kNameFirst;
        } else if (!IsToken(c)) {
          return false;
        }
        break;
      case kValueFirst:
        if (c != '"' && !IsToken(c)) return false;
        at = c == '"' ? kQuoted : kToken;
        break;
      case kQuoted:
        if (c == '"') {
          at = kQuoteClosed;
        } else if (c == '\\') {
          at = kEscaped;
        } else if (IsControl(c)) {
          return false;
        }
        break;
      case kEscaped:
        if (IsControl(c)) return false;
        at = kQuoted;
        break;
      case kQuoteClosed:
        if (c != ';') return false;
        at = kNameFirst;
        break;
    }
  }
  return at == kSemicolon || at == kName || at == kToken || at == kQuoteClosed;
}

// The whole input read as a chunked body after kHead.
Verdict ReadChunked(std::string_view data, const RequestLimits& limits) {
  std::string body;
  std::size_t at = 0;
  int fields = kHeadFields;
  const auto fail = [](int code) { return Verdict{State::kFailed, code, {}, 0}; };
  // Takes the next line, without its CR LF, into line; a verdict when it is refused or has not
  // arrived whole.
  const auto nextLine = [&](std::size_t limit, int tooLong,
                            std::string_view& line) -> std::optional<Verdict> {
    const std::size_t lf = data.find('\n', at);
    if ((lf == std::string_view::npos ? data.size() : lf) - at > limit) return fail(tooLong);
    if (lf == std::string_view::npos) return Verdict{};
    if (lf == at || data[lf - 1] != '\r') return fail(400);
    line = data.substr(at, lf - 1 - at);
    at = lf + 1;
    return std::nullopt;
  };
  for (;;) {
    std::string_view line;
    if (const auto ended = nextLine(kChunkLineLimit, 400, line)) return *ended;
    std::size_t digits = 0;
    uint64_t size = 0;
    for (int value = 0; digits < line.size() && (value = HexValue(line[digits])) >= 0; ++digits) {
      size = size * 16 + static_cast<uint64_t>(value);
    }
    if (digits == 0 || digits > 15 || !ExtensionsWellFormed(line.substr(digits))) return fail(400);
    if (size == 0) break;
    if (body.size() + size > limits.maxBodyBytes) return fail(413);
    if (data.size() - at < size) return Verdict{};
    body.append(data.substr(at, size));
    at += size;
    if (const auto ended = nextLine(kChunkLineLimit, 400, line)) return *ended;
    if (!line.empty()) return fail(400);
  }
  for (;;) {  // trailer fields, checked and dropped
    std::string_view line;
    const std::size_t limit = kMaxHeaderNameBytes + limits.maxHeaderValueBytes + kHeaderLineSlack;
    if (const auto ended = nextLine(limit, 431, line)) return *ended;
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return fail(400);
    if (colon > kMaxHeaderNameBytes) return fail(431);
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!std::all_of(name.begin(), name.end(),
                     [](char c) { return IsToken(static_cast<unsigned char>(c)); })) {
      return fail(400);
    }
    if (std::any_of(value.begin(), value.end(),
                    [](char c) { return IsControl(static_cast<unsigned char>(c)); })) {
      return fail(400);
    }
    if (value.size() > limits.maxHeaderValueBytes || ++fields > limits.maxHeaderFields) return fail(431);
  }
  return Verdict{State::kComplete, 0, std::move(body), at};
}

// The parser's verdict on the body fed in slices of at most step bytes.
Verdict Parse(std::string_view data, std::size_t step, const RequestLimits& limits) {
  RequestParser parser(limits);
  Check(parser.Feed(kHead) == kHead.size() && parser.GetState() == State::kBody);
  std::size_t at = 0;
  while (at < data.size() && parser.GetState() == State::kBody) {
    const std::string_view slice = data.substr(at, step);
    const std::size_t used = parser.Feed(slice);
    Check(used <= slice.size());
    Check(parser.GetState() != State::kBody || used == slice.size());
    // The head's texts, a size or trailer line and a body grown by doubling, never more.
    Check(parser.HeldBytes() <= 2 * limits.maxBodyBytes + 8192);
    at += used;
  }
  Verdict v;
  v.state = parser.GetState();
  if (v.state == State::kFailed) v.error = parser.ErrorCode();
  if (v.state == State::kComplete) {
    v.body = parser.Request().body;
    v.used = at;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t step = std::max<std::size_t>(1, data[0] & 0x3F);
  const RequestLimits limits = Limits();
  const Verdict expected = ReadChunked(body, limits);
  Check(Parse(body, body.size() + 1, limits) == expected);
  Check(Parse(body, step, limits) == expected);
  return 0;
}
