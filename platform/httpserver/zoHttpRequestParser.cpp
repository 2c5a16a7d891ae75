// zoHttpRequestParser.cpp: a line-at-a-time state machine over the request head, then the body by
// Content-Length or chunked coding.
#include "platform/httpserver/zoHttpRequestParser.h"

#include <algorithm>

#include "platform/httpserver/zoHttpText.h"

namespace zo::platform::http {
namespace {

constexpr int kMaxBlankLinesBeforeRequest = 8;
constexpr std::size_t kRequestLineSlack = 64;   // method, two blanks, version
constexpr std::size_t kHeaderLineSlack = 256;   // colon and blanks around the value
constexpr std::size_t kChunkLineLimit = 1024;   // size and extensions
constexpr std::size_t kMaxLengthDigits = 19;    // below 2^63
constexpr std::size_t kMaxChunkSizeDigits = 15;
constexpr std::size_t kKeptLineCapacity = 4096;  // a longer line's buffer is not kept for the next request

bool IsTargetChar(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte != 0x7F;
}

bool IsValueChar(char c) noexcept {
  const auto byte = static_cast<unsigned char>(c);
  return c == '\t' || (byte >= 0x20 && byte != 0x7F);
}

int HexDigit(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  const char lower = LowerAscii(c);
  if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
  return -1;
}

bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// The characters of a Host value: a registered name, an IPv4 address or a bracketed IP literal, and a
// port.
bool IsHostChar(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(c)) return true;
  return std::string_view("-._~%!$&'()*+,;=:[]").find(c) != std::string_view::npos;
}

// Consumes a quoted string starting at text[at] (a double quote); false when it is malformed or
// unterminated.
bool SkipQuotedString(std::string_view text, std::size_t& at) noexcept {
  for (++at; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte == '"') {
      ++at;
      return true;
    }
    if (byte == '\\') {
      if (++at == text.size()) return false;
      const auto escaped = static_cast<unsigned char>(text[at]);
      if (escaped != '\t' && (escaped < 0x20 || escaped == 0x7F)) return false;
    } else if (byte != '\t' && (byte < 0x20 || byte == 0x7F)) {
      return false;
    }
  }
  return false;
}

// Whether text is a run of chunk extensions: ";" name, optionally "=" and a token or a quoted string.
// Blanks are refused anywhere: parsers that skip them read such a size line differently.
bool IsChunkExtensionList(std::string_view text) noexcept {
  std::size_t at = 0;
  const auto skipToken = [&] {
    const std::size_t from = at;
    while (at < text.size() && IsTokenChar(text[at])) ++at;
    return at > from;
  };
  while (at < text.size()) {
    if (text[at] != ';') return false;
    ++at;
    if (!skipToken()) return false;
    if (at < text.size() && text[at] == '=') {
      ++at;
      const bool value = at < text.size() && text[at] == '"' ? SkipQuotedString(text, at) : skipToken();
      if (!value) return false;
    }
  }
  return true;
}

}  // namespace

void SplitTarget(std::string_view target, std::string& path, std::string& query) {
  const std::size_t scheme = target.find("://");
  if (scheme != std::string_view::npos && target.substr(0, scheme).find_first_of("/?") == std::string_view::npos) {
    const std::size_t slash = target.find_first_of("/?", scheme + 3);
    target = slash == std::string_view::npos ? std::string_view("/") : target.substr(slash);
  }
  const std::size_t mark = target.find('?');
  path.assign(target.substr(0, mark));
  if (path.empty()) path = "/";
  query.assign(mark == std::string_view::npos ? std::string_view() : target.substr(mark + 1));
}

std::string_view RequestParser::ErrorReason() const noexcept {
  switch (errorCode_) {
    case 413: return "Request Entity Too Large";
    case 414:
      return "URI Too Long";
    case 431:
      return "Request Header Fields Too Large";
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Bad Request";
  }
}

void RequestParser::Reset() {
  state_ = State::kHead;
  step_ = Step::kRequestLine;
  // Moved out and freed: move-assigning an empty request would copy its short texts into the old
  // buffers and keep them, the body of a refused request included.
  { [[maybe_unused]] const HttpServerRequest done = std::move(request_); }
  request_ = HttpServerRequest();
  line_.clear();
  if (line_.capacity() > kKeptLineCapacity) std::string().swap(line_);
  started_ = false;
  blankLines_ = 0;
  fields_ = 0;
  headBytes_ = 0;
  stored_ = 0;
  hostSeen_ = false;
  errorCode_ = 0;
  expectContinue_ = false;
  keepAlive_ = false;
  closeAsked_ = false;
  keepAliveAsked_ = false;
  chunked_ = false;
  hasLength_ = false;
  contentLength_ = 0;
  left_ = 0;
}

std::size_t RequestParser::Feed(std::string_view data) {
  if (!data.empty()) started_ = true;
  std::size_t used = 0;
  while (used < data.size() && (state_ == State::kHead || state_ == State::kBody)) {
    const std::string_view rest = data.substr(used);
    used += (step_ == Step::kFixedBody || step_ == Step::kChunkData) ? FeedBody(rest) : FeedLine(rest);
  }
  return used;
}

std::size_t RequestParser::LineLimit() const noexcept {
  switch (step_) {
    case Step::kRequestLine: return limits_.maxTargetBytes + kRequestLineSlack;
    case Step::kHeaderLine:
    case Step::kTrailerLine: return kMaxHeaderNameBytes + limits_.maxHeaderValueBytes + kHeaderLineSlack;
    default: return kChunkLineLimit;
  }
}

std::size_t RequestParser::FeedLine(std::string_view data) {
  const std::size_t newline = data.find('\n');
  const std::size_t take = std::min(newline, data.size());
  if (line_.size() + take > LineLimit()) {
    const bool fieldLine = step_ == Step::kHeaderLine || step_ == Step::kTrailerLine;
    Fail(step_ == Step::kRequestLine ? 414 : fieldLine ? 431 : 400);
    return take;
  }
  const std::size_t ending = newline == std::string_view::npos ? 0 : 1;
  if (InHead() && headBytes_ + line_.size() + take + ending > limits_.maxHeadBytes) {
    Fail(431);
    return take;
  }
  line_.append(data.substr(0, take));
  if (newline == std::string_view::npos) return take;
  std::string_view line(line_);
  const bool crlf = !line.empty() && line.back() == '\r';
  if (crlf) line.remove_suffix(1);
  // A head may end its lines with a bare LF; the lines of a chunked body may not, as parsers that take
  // the LF alone and those that do not would see different chunks.
  if (!crlf && !InHead()) {
    Fail(400);
    return take + 1;
  }
  if (InHead()) headBytes_ += line_.size() + 1;
  OnLine(line);
  line_.clear();
  return take + 1;
}

std::size_t RequestParser::FeedBody(std::string_view data) {
  const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(data.size(), left_));
  std::string& body = request_.body;
  if (body.capacity() < body.size() + take) {
    // Grown by doubling as bytes arrive, never past a declared length, so what the body holds stays
    // close to what was sent.
    std::size_t want = std::max(body.size() + take, 2 * body.capacity());
    if (step_ == Step::kFixedBody) want = static_cast<std::size_t>(std::min<uint64_t>(want, contentLength_));
    // Into a new string: reserve on a full one may round up to twice its capacity.
    std::string grown;
    grown.reserve(want);
    grown.append(body);
    body.swap(grown);
  }
  body.append(data.substr(0, take));
  left_ -= take;
  if (left_ == 0) {
    if (step_ == Step::kFixedBody) {
      state_ = State::kComplete;
    } else {
      step_ = Step::kChunkEnd;
    }
  }
  return take;
}

void RequestParser::OnLine(std::string_view line) {
  switch (step_) {
    case Step::kRequestLine: OnRequestLine(line); break;
    case Step::kHeaderLine: OnHeaderLine(line, false); break;
    case Step::kTrailerLine: OnHeaderLine(line, true); break;
    case Step::kChunkSize: OnChunkSize(line); break;
    case Step::kChunkEnd:
      if (!line.empty()) {
        Fail(400);
      } else {
        step_ = Step::kChunkSize;
      }
      break;
    default: Fail(400); break;
  }
}

void RequestParser::OnRequestLine(std::string_view line) {
  if (line.empty()) {  // a client may send a blank line after a body; a few are ignored
    if (++blankLines_ > kMaxBlankLinesBeforeRequest) Fail(400);
    return;
  }
  const std::size_t first = line.find(' ');
  const std::size_t second = first == std::string_view::npos ? first : line.find(' ', first + 1);
  if (second == std::string_view::npos || line.find(' ', second + 1) != std::string_view::npos) return Fail(400);
  const std::string_view method = line.substr(0, first);
  const std::string_view target = line.substr(first + 1, second - first - 1);
  const std::string_view version = line.substr(second + 1);
  if (method.empty() || !std::all_of(method.begin(), method.end(), IsTokenChar)) return Fail(400);
  if (target.size() > limits_.maxTargetBytes) return Fail(414);
  if (target.empty() || !std::all_of(target.begin(), target.end(), IsTargetChar)) return Fail(400);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    const bool wellFormed = version.size() == 8 && version.starts_with("HTTP/") && IsDigit(version[5]) &&
                            version[6] == '.' && IsDigit(version[7]);
    return Fail(wellFormed ? 505 : 400);
  }
  request_.method.assign(method);
  request_.target.assign(target);
  request_.version.assign(version);
  SplitTarget(request_.target, request_.path, request_.query);
  stored_ += request_.method.size() + request_.target.size() + request_.path.size() + request_.query.size() +
             request_.version.size();
  step_ = Step::kHeaderLine;
}

void RequestParser::OnHeaderLine(std::string_view line, bool trailer) {
  if (line.empty()) {
    if (trailer) {
      state_ = State::kComplete;
    } else {
      OnHeadEnd();
    }
    return;
  }
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos || colon == 0) return Fail(400);
  if (colon > kMaxHeaderNameBytes) return Fail(431);
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  // A blank before the colon, or a folded continuation line, is refused here rather than guessed at.
  if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return Fail(400);
  if (!std::all_of(value.begin(), value.end(), IsValueChar)) return Fail(400);
  if (value.size() > limits_.maxHeaderValueBytes) return Fail(431);
  if (++fields_ > std::clamp(limits_.maxHeaderFields, 1, kHttpServerMaxHeaderFields)) return Fail(431);
  if (trailer) return;  // trailer fields are checked, then dropped

  request_.headers.push_back({std::string(name), std::string(value)});
  stored_ += name.size() + value.size();
  if (EqualsNoCase(name, "Host")) {
    // One Host, well formed: a second one or a strange one could name another site to a proxy.
    if (hostSeen_ || !std::all_of(value.begin(), value.end(), IsHostChar)) return Fail(400);
    hostSeen_ = true;
  } else if (EqualsNoCase(name, "Content-Length")) {
    if (value.empty() || value.size() > kMaxLengthDigits || !std::all_of(value.begin(), value.end(), IsDigit)) {
      return Fail(400);
    }
    const uint64_t length = std::stoull(std::string(value));
    if (hasLength_ && length != contentLength_) return Fail(400);
    hasLength_ = true;
    contentLength_ = length;
  } else if (EqualsNoCase(name, "Transfer-Encoding")) {
    bool known = !value.empty();
    ForEachListItem(value, [&](std::string_view coding) {
      if (!EqualsNoCase(coding, "chunked") || chunked_) known = false;
      chunked_ = true;
    });
    if (!known) return Fail(501);
  } else if (EqualsNoCase(name, "Connection")) {
    ForEachListItem(value, [&](std::string_view option) {
      if (EqualsNoCase(option, "close")) closeAsked_ = true;
      if (EqualsNoCase(option, "keep-alive")) keepAliveAsked_ = true;
    });
  } else if (EqualsNoCase(name, "Expect")) {
    expectContinue_ = EqualsNoCase(value, "100-continue");
  }
}

void RequestParser::OnHeadEnd() {
  const bool http11 = request_.version == "HTTP/1.1";
  keepAlive_ = !closeAsked_ && (http11 || keepAliveAsked_);
  expectContinue_ = expectContinue_ && http11;
  if (http11 && !hostSeen_) return Fail(400);
  // Both framings at once, or chunking in HTTP/1.0, is how requests are smuggled past proxies.
  if (chunked_ && (hasLength_ || !http11)) return Fail(400);
  if (chunked_) {
    state_ = State::kBody;
    step_ = Step::kChunkSize;
    return;
  }
  if (hasLength_ && contentLength_ > limits_.maxBodyBytes) return Fail(413);
  if (!hasLength_ || contentLength_ == 0) {
    state_ = State::kComplete;
    return;
  }
  state_ = State::kBody;
  step_ = Step::kFixedBody;
  left_ = contentLength_;
}

void RequestParser::OnChunkSize(std::string_view line) {
  std::size_t digits = 0;
  uint64_t size = 0;
  while (digits < line.size() && HexDigit(line[digits]) >= 0) {
    size = size * 16 + static_cast<uint64_t>(HexDigit(line[digits]));
    ++digits;
  }
  if (digits == 0 || digits > kMaxChunkSizeDigits || !IsChunkExtensionList(line.substr(digits))) {
    return Fail(400);
  }
  if (size == 0) {
    step_ = Step::kTrailerLine;
    return;
  }
  if (request_.body.size() + size > limits_.maxBodyBytes) return Fail(413);
  left_ = size;
  step_ = Step::kChunkData;
}

void RequestParser::Fail(int code) noexcept {
  state_ = State::kFailed;
  errorCode_ = code;
}

}  // namespace zo::platform::http
