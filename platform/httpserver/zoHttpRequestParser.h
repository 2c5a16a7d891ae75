// zoHttpRequestParser.h: incremental parser of HTTP/1.x requests as their bytes arrive
// (platform/httpserver).
// One parser per connection; not synchronised. It keeps the line being read, the parsed head and the
// body, each bounded by its limit, and looks at every byte once, so a request costs time linear in its
// size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/httpserver/zoHttpServer.h"

namespace zo::platform::http {

struct RequestLimits {
  int maxHeaderFields = kHttpServerMaxHeaderFields;  // trailer fields of a chunked body count too
  std::size_t maxHeaderValueBytes = kHttpServerMaxHeaderValueBytes;
  std::size_t maxTargetBytes = kHttpServerMaxTargetBytes;
  std::size_t maxHeadBytes = kHttpServerMaxHeadBytes;
  std::size_t maxBodyBytes = 64u * 1024 * 1024;
};

// Header names longer than this are refused.
inline constexpr std::size_t kMaxHeaderNameBytes = 256;

class RequestParser {
 public:
  enum class State { kHead, kBody, kComplete, kFailed };

  explicit RequestParser(RequestLimits limits) noexcept : limits_(limits) {}

  // Consumes bytes of one request; returns how many were used. Stops at the end of the request
  // (kComplete) or at the first fault (kFailed), leaving the rest to the caller: bytes after a complete
  // request belong to the next one on the connection. Throws only std::bad_alloc.
  std::size_t Feed(std::string_view data);

  [[nodiscard]] State GetState() const noexcept { return state_; }
  [[nodiscard]] bool HeadComplete() const noexcept { return state_ == State::kBody || state_ == State::kComplete; }
  // Whether any byte of this request has arrived (blank lines before a request do not count).
  [[nodiscard]] bool Started() const noexcept { return started_; }
  // The status and reason to answer a failed request with: 400, 413, 414, 431, 501 or 505.
  [[nodiscard]] int ErrorCode() const noexcept { return errorCode_; }
  [[nodiscard]] std::string_view ErrorReason() const noexcept;
  // With the head complete: whether the client waits for "100 Continue" before it sends its body.
  [[nodiscard]] bool ExpectsContinue() const noexcept { return expectContinue_ && state_ == State::kBody; }
  // With the head complete: whether the client asked to keep the connection (HTTP/1.1 unless
  // "Connection: close", HTTP/1.0 only with "Connection: keep-alive").
  [[nodiscard]] bool WantsKeepAlive() const noexcept { return keepAlive_; }
  // The request read so far: method, target, path, query, version and headers once the head is
  // complete, the body once the request is. The connection fields are left to the caller.
  [[nodiscard]] HttpServerRequest& Request() noexcept { return request_; }
  [[nodiscard]] const HttpServerRequest& Request() const noexcept { return request_; }
  // Bytes of memory held for this request: the line being read, the parsed head and the body, as
  // allocated.
  [[nodiscard]] std::size_t HeldBytes() const noexcept {
    return line_.capacity() + stored_ + request_.headers.capacity() * sizeof(HttpServerHeader) +
           request_.body.capacity();
  }

  // Starts over for the next request of the connection.
  void Reset();

 private:
  enum class Step { kRequestLine, kHeaderLine, kFixedBody, kChunkSize, kChunkData, kChunkEnd, kTrailerLine };

  std::size_t FeedLine(std::string_view data);
  std::size_t FeedBody(std::string_view data);
  void OnLine(std::string_view line);
  void OnRequestLine(std::string_view line);
  void OnHeaderLine(std::string_view line, bool trailer);
  void OnHeadEnd();
  void OnChunkSize(std::string_view line);
  [[nodiscard]] std::size_t LineLimit() const noexcept;
  [[nodiscard]] bool InHead() const noexcept {
    return step_ == Step::kRequestLine || step_ == Step::kHeaderLine;
  }
  void Fail(int code) noexcept;

  const RequestLimits limits_;
  State state_ = State::kHead;
  Step step_ = Step::kRequestLine;
  HttpServerRequest request_;
  std::string line_;
  bool started_ = false;
  int blankLines_ = 0;
  int fields_ = 0;
  std::size_t headBytes_ = 0;  // of the head's complete lines, line ends included
  std::size_t stored_ = 0;     // of the texts the parsed head keeps
  bool hostSeen_ = false;
  int errorCode_ = 0;
  bool expectContinue_ = false;
  bool keepAlive_ = false;
  bool closeAsked_ = false;
  bool keepAliveAsked_ = false;
  bool chunked_ = false;
  bool hasLength_ = false;
  uint64_t contentLength_ = 0;
  uint64_t left_ = 0;  // of the fixed body or the current chunk
};

// Splits a request target into path (undecoded, "/" when empty; an absolute target loses its scheme and
// authority) and query (after the first "?", without it).
void SplitTarget(std::string_view target, std::string& path, std::string& query);

}  // namespace zo::platform::http
