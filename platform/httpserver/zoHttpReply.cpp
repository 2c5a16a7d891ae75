// zoHttpReply.cpp: response state of a handler and the rendering of status line and header block.
#include "platform/httpserver/zoHttpReply.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <ctime>

#include "platform/httpserver/zoHttpText.h"

namespace zo::platform::http {
namespace {

// Bodies up to this size go out in one piece with the head.
constexpr std::size_t kInlineBodyBytes = 64 * 1024;

// The current time in the IMF-fixdate form, e.g. "Sun, 06 Nov 1994 08:49:37 GMT".
std::string HttpDateNow() {
  // Indexed by tm_wday, where 0 is Sunday; kMonths below is indexed by tm_mon, where 0 is January.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // gmtime_r writes into the local tm rather than a shared static buffer, so handler threads and
  // the loop can render dates at the same time.
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[40];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday], utc.tm_mday,
                kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

// Names compare case-insensitively, so a handler's "date" suppresses the server's Date.
bool HasHeader(const std::vector<HttpServerHeader>& headers, std::string_view name) noexcept {
  for (const HttpServerHeader& header : headers) {
    if (EqualsNoCase(header.name, name)) return true;
  }
  return false;
}

// Framing belongs to the server: a handler's own values for these would contradict what is sent.
bool IsFramingHeader(std::string_view name) noexcept {
  return EqualsNoCase(name, "Content-Length") || EqualsNoCase(name, "Transfer-Encoding") ||
         EqualsNoCase(name, "Connection");
}

// The server's own answers leave a browser nothing to do with them.
std::vector<HttpServerHeader> LockedDownHeaders() {
  std::vector<HttpServerHeader> headers;
  for (const auto& [name, value] : kHttpServerLockedDownHeaders) headers.push_back({std::string(name), std::string(value)});
  return headers;
}

bool StatusHasNoBody(int code) noexcept { return code < 200 || code == 204 || code == 304; }

void AppendHeader(std::string& head, std::string_view name, std::string_view value) {
  head.append(name).append(": ").append(value).append("\r\n");
}

std::string RenderHead(int code, std::string_view reason, const std::vector<HttpServerHeader>& headers,
                       uint64_t length, std::string_view serverName, const ReplyFraming& framing) {
  // The status line always says HTTP/1.1, even to an HTTP/1.0 client.
  std::string head = "HTTP/1.1 " + std::to_string(code) + " ";
  head.append(reason).append("\r\n");
  if (!HasHeader(headers, "Date")) AppendHeader(head, "Date", HttpDateNow());
  if (!serverName.empty() && !HasHeader(headers, "Server")) AppendHeader(head, "Server", serverName);
  // No browser may read an answer as another type than it says (a text as a script, say).
  if (!HasHeader(headers, "X-Content-Type-Options")) AppendHeader(head, "X-Content-Type-Options", "nosniff");
  // Handler headers keep their order and duplicates; only the framing names are dropped, because
  // the server writes its own below.
  for (const HttpServerHeader& header : headers) {
    if (!IsFramingHeader(header.name)) AppendHeader(head, header.name, header.value);
  }
  // Every final status except 204 gets a length, including 304 and HEAD, where length carries the
  // would-be body size. For example, HEAD with Send of 1000 bytes stores no body but still says
  // Content-Length: 1000.
  if (code >= 200 && code != 204) AppendHeader(head, "Content-Length", std::to_string(length));
  // HTTP/1.1 connections persist by default, so only an HTTP/1.0 client that stays open needs
  // keep-alive spelled out.
  if (!framing.keepAlive) {
    AppendHeader(head, "Connection", "close");
  } else if (framing.http10) {
    AppendHeader(head, "Connection", "keep-alive");
  }
  head.append("\r\n");
  return head;
}

}  // namespace

void BufferedResponse::CheckOpen() const {
  // Once sent, status, headers and body are frozen; every setter goes through here.
  if (sent_) throw HttpServerError(kMsgHttpServerAlreadySent);
}

void BufferedResponse::CheckHeader(std::string_view name, std::string_view value) const {
  CheckOpen();
  // A colon or control break in a name, or a control break in a value, could split the header
  // block, so it is refused.
  if (name.empty() || HasControlBreak(name) || HasControlBreak(value) || name.find(':') != std::string_view::npos) {
    throw HttpServerError(kMsgHttpServerBadHeader, std::string(name));
  }
}

void BufferedResponse::SetStatusAndReason(int code, std::string reason) {
  CheckOpen();
  // Only three-digit codes are accepted, since the code is rendered as-is into the status line.
  if (code < 100 || code > 999 || HasControlBreak(reason)) throw HttpServerError(kMsgHttpServerBadHeader, "status");
  code_ = code;
  reason_ = std::move(reason);
}

void BufferedResponse::SetHeader(std::string name, std::string value) {
  CheckHeader(name, value);
  // Replaces every earlier header of that name, ignoring case; AddHeader keeps duplicates instead.
  std::erase_if(headers_, [&](const HttpServerHeader& h) { return EqualsNoCase(h.name, name); });
  headers_.push_back({std::move(name), std::move(value)});
}

void BufferedResponse::AddHeader(std::string name, std::string value) {
  CheckHeader(name, value);
  headers_.push_back({std::move(name), std::move(value)});
}

void BufferedResponse::SetContentType(std::string contentType) { SetHeader("Content-Type", std::move(contentType)); }

void BufferedResponse::Send(std::string_view body) {
  CheckOpen();
  // The length is kept even when the body is dropped, so a HEAD answer or a no-body status still
  // reports it.
  length_ = body.size();
  if (!headRequest_ && !StatusHasNoBody(code_)) body_.assign(body);
  sent_ = true;
}

void BufferedResponse::SendFile(const std::string& path) {
  CheckOpen();
  // O_NOFOLLOW refuses a symlink as the last path part, and O_NONBLOCK keeps the open from hanging
  // on a FIFO, which S_ISREG then rejects.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  if (!file || ::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    throw HttpServerError(kMsgHttpServerFileOpen, path);
  }
  // The size is fixed at open time; it is the count the reply will send.
  length_ = static_cast<uint64_t>(info.st_size);
  if (!headRequest_ && !StatusHasNoBody(code_)) file_ = std::move(file);
  sent_ = true;
}

void BufferedResponse::SendOpenFile(int fd, uint64_t size) {
  CheckOpen();
  // A descriptor of our own: the event loop sends from it after the caller has closed its one.
  UniqueFd file(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
  if (!file) throw HttpServerError(kMsgHttpServerFileOpen);
  length_ = size;
  if (!headRequest_ && !StatusHasNoBody(code_)) file_ = std::move(file);
  sent_ = true;
}

void BufferedResponse::SendBare(int code, std::string reason) {
  // No CheckOpen here, so this overrides a reply the handler has already sent.
  headers_ = LockedDownHeaders();
  body_.clear();
  file_.Reset();
  code_ = code;
  reason_ = std::move(reason);
  length_ = 0;
  sent_ = true;
}

Reply BufferedResponse::Take(std::string_view serverName, const ReplyFraming& framing) {
  Reply reply;
  reply.head = RenderHead(code_, reason_, headers_, length_, serverName, framing);
  // The body rides in the head string when small (an empty body adds nothing). A 10 KiB body goes
  // out in one piece; a 100 KiB body stays separate.
  if (body_.size() <= kInlineBodyBytes) {
    reply.head += body_;
  } else {
    reply.body = std::move(body_);
  }
  // When the file was dropped for HEAD or a no-body status, fileBytes is 0, so nothing is read
  // from disk.
  reply.fileBytes = file_ ? length_ : 0;
  reply.file = std::move(file_);
  reply.close = !framing.keepAlive;
  return reply;
}

Reply BareReply(int code, std::string_view reason, std::string_view serverName, const ReplyFraming& framing) {
  Reply reply;
  // With length 0, every final status except 204 says Content-Length: 0.
  reply.head = RenderHead(code, reason, LockedDownHeaders(), 0, serverName, framing);
  reply.close = !framing.keepAlive;
  return reply;
}

}  // namespace zo::platform::http
