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
    case 501: return "Not Implemented";
    case 505: return "HTTP Version Not Supported";
    default: return "Bad Request";
  }
}

void RequestParser::Reset() {
  state_ = State::kHead;
  step_ = Step::kRequestLine;
  request_ = HttpServerRequest();
  line_.clear();
  started_ = false;
  blankLines_ = 0;
  fields_ = 0;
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
    Fail(400);
    return take;
  }
  line_.append(data.substr(0, take));
  if (newline == std::string_view::npos) return take;
  std::string_view line(line_);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  OnLine(line);
  line_.clear();
  return take + 1;
}

std::size_t RequestParser::FeedBody(std::string_view data) {
  const std::size_t take = static_cast<std::size_t>(std::min<uint64_t>(data.size(), left_));
  request_.body.append(data.substr(0, take));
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
  if (target.empty() || target.size() > limits_.maxTargetBytes || !std::all_of(target.begin(), target.end(), IsTargetChar)) {
    return Fail(400);
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    const bool wellFormed = version.size() == 8 && version.starts_with("HTTP/") && IsDigit(version[5]) &&
                            version[6] == '.' && IsDigit(version[7]);
    return Fail(wellFormed ? 505 : 400);
  }
  request_.method.assign(method);
  request_.target.assign(target);
  request_.version.assign(version);
  SplitTarget(request_.target, request_.path, request_.query);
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
  if (colon == std::string_view::npos || colon == 0 || colon > kMaxHeaderNameBytes) return Fail(400);
  const std::string_view name = line.substr(0, colon);
  const std::string_view value = TrimBlanks(line.substr(colon + 1));
  // A blank before the colon, or a folded continuation line, is refused here rather than guessed at.
  if (!std::all_of(name.begin(), name.end(), IsTokenChar)) return Fail(400);
  if (value.size() > limits_.maxHeaderValueBytes || !std::all_of(value.begin(), value.end(), IsValueChar)) {
    return Fail(400);
  }
  if (++fields_ > std::clamp(limits_.maxHeaderFields, 1, kHttpServerMaxHeaderFields)) return Fail(400);
  if (trailer) return;  // trailer fields are checked, then dropped

  request_.headers.push_back({std::string(name), std::string(value)});
  if (EqualsNoCase(name, "Content-Length")) {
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
  const std::string_view rest = TrimBlanks(line.substr(digits));
  if (digits == 0 || digits > kMaxChunkSizeDigits || (!rest.empty() && rest.front() != ';')) return Fail(400);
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
