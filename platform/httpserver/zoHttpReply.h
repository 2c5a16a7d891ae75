// zoHttpReply.h: the response a handler fills, kept until the connection sends it
// (platform/httpserver).
// Internal to the folder. A BufferedResponse belongs to the handler thread that runs the request; the
// Reply it yields moves to the event loop, which sends it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/httpserver/zoHttpServer.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform::http {

// The bytes of one reply, in sending order: head, then body, then fileBytes of file.
struct Reply {
  std::string head;  // status line, header block and, when small, the body
  std::string body;
  UniqueFd file;
  uint64_t fileBytes = 0;
  bool close = false;  // the connection ends after this reply
};

// How the reply goes out: what the request was and whether the connection stays open.
struct ReplyFraming {
  bool headRequest = false;  // HEAD: headers only
  bool http10 = false;       // an HTTP/1.0 client needs keep-alive said
  bool keepAlive = false;
};

class BufferedResponse final : public HttpServerResponse {
 public:
  explicit BufferedResponse(bool headRequest) noexcept : headRequest_(headRequest) {}

  void SetStatusAndReason(int code, std::string reason) override;
  void SetHeader(std::string name, std::string value) override;
  void AddHeader(std::string name, std::string value) override;
  void SetContentType(std::string contentType) override;
  void Send(std::string_view body) override;
  void SendFile(const std::string& path) override;
  void SendOpenFile(int fd, uint64_t size) override;
  [[nodiscard]] bool Sent() const noexcept override { return sent_; }

  // Answers with a bare status and kHttpServerLockedDownHeaders instead, dropping whatever the handler
  // had set or sent.
  void SendBare(int code, std::string reason);
  // The reply to send, with the server's own headers (Date, Server and X-Content-Type-Options unless
  // the handler set them, Content-Length, Connection). Requires: Sent().
  [[nodiscard]] Reply Take(std::string_view serverName, const ReplyFraming& framing);

 private:
  void CheckOpen() const;
  void CheckHeader(std::string_view name, std::string_view value) const;

  const bool headRequest_;
  int code_ = 200;
  std::string reason_ = "OK";
  std::vector<HttpServerHeader> headers_;
  std::string body_;
  UniqueFd file_;
  uint64_t length_ = 0;
  bool sent_ = false;
};

// A reply with a status, kHttpServerLockedDownHeaders and no body, for requests the server answers
// itself.
[[nodiscard]] Reply BareReply(int code, std::string_view reason, std::string_view serverName,
                              const ReplyFraming& framing);

// The interim answer to "Expect: 100-continue".
inline constexpr std::string_view kContinueReply = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace zo::platform::http
