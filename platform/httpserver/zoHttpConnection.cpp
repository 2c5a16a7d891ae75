// zoHttpConnection.cpp: reading requests and sending replies of one connection, without blocking.
#include "platform/httpserver/zoHttpConnection.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zo::platform::http {

// All three clocks start at the accept, so the first request's head is timed from it; the phase
// starts as kHead until Enter sets it.
Connection::Connection(uint64_t id, Transport transport, Peer peer, const RequestLimits& limits,
                       Clock::time_point now)
    : id_(id),
      transport_(std::move(transport)),
      peer_(std::move(peer)),
      parser_(limits),
      since_(now),
      requestSince_(now),
      lastProgress_(now) {}

// Enter also calls Touch, so a phase change restarts the progress clock and the bytes-sent
// baseline that SentSinceProgress measures.
void Connection::Enter(Phase phase, Clock::time_point now) noexcept {
  phase_ = phase;
  since_ = now;
  Touch(now);
}

Connection::Input Connection::Receive(std::span<char> scratch) {
  // Bytes left after an earlier request are parsed before any read; they are swapped out first
  // because Parse may refill input_ with its own remainder when they hold yet another complete
  // request.
  if (!input_.empty()) {
    std::string pending;
    pending.swap(input_);
    const Input result = Parse(pending);
    if (result != Input::kWaiting) return result;
  }
  // A second read happens only while the transport holds bytes already taken off the socket, since
  // epoll will not report those again.
  do {
    const IoResult got = transport_.Read(scratch);
    if (got.status == IoStatus::kWouldBlock) return Input::kWaiting;
    if (got.status != IoStatus::kOk) return Input::kEnded;
    const Input result = Parse(std::string_view(scratch.data(), got.bytes));
    if (result != Input::kWaiting) return result;
  } while (transport_.HasBufferedInput());
  return Input::kWaiting;
}

Connection::Input Connection::Parse(std::string_view bytes) {
  // Feed returns the bytes it consumed; on completion the rest belongs to the next request, e.g.
  // 100 bytes fed with the request ending at 60 keeps 40 in input_.
  const std::size_t used = parser_.Feed(bytes);
  switch (parser_.GetState()) {
    case RequestParser::State::kComplete:
      input_.append(bytes.substr(used));
      return Input::kRequest;
    case RequestParser::State::kFailed:
      return Input::kBadRequest;
    default:
      // continueSent_ sends the interim reply once per request; TakeRequest and DropRequest clear
      // it. A fully sent buffer is emptied first so it does not grow.
      if (parser_.ExpectsContinue() && !continueSent_) {
        continueSent_ = true;
        if (outFrom_ == out_.size()) {
          out_.clear();
          outFrom_ = 0;
        }
        out_.append(kContinueReply);
      }
      return Input::kWaiting;
  }
}

HttpServerRequest Connection::TakeRequest() {
  // The parser's held bytes stay counted in HeldBytes after the request moves out, until
  // ReleaseDispatched.
  dispatched_ = parser_.HeldBytes();  // the request's memory goes with it to the handler
  HttpServerRequest request = std::move(parser_.Request());
  request.clientAddress = peer_.clientAddress;
  request.clientPort = peer_.clientPort;
  request.localAddress = peer_.localAddress;
  request.localPort = peer_.localPort;
  request.secure = transport_.Secure();
  parser_.Reset();
  continueSent_ = false;
  ++requests_;
  return request;
}

void Connection::DropRequest() {
  parser_.Reset();
  // Swapping with an empty string frees the capacity, which clear would keep, so HeldBytes falls.
  std::string().swap(input_);
  dispatched_ = 0;
  continueSent_ = false;
}

void Connection::Queue(Reply reply) {
  // The head goes after unsent bytes such as a queued 100 Continue, but body and file replace the
  // previous ones, hence the precondition.
  if (outFrom_ == out_.size()) {
    out_.clear();
    outFrom_ = 0;
  }
  out_ += reply.head;
  body_ = std::move(reply.body);
  bodyFrom_ = 0;
  file_ = std::move(reply.file);
  fileOffset_ = 0;
  fileLeft_ = reply.fileBytes;
  closeAfter_ = reply.close;
}

bool Connection::HasOutput() const noexcept {
  return outFrom_ < out_.size() || bodyFrom_ < body_.size() || fileLeft_ > 0 || transport_.HasQueued();
}

IoResult Connection::WriteFromFile(std::span<char> scratch) {
  // Capped by fileLeft_, so no read passes the announced length: 64 KiB of scratch with 10,000
  // bytes left reads 10,000.
  const auto want = static_cast<std::size_t>(std::min<uint64_t>(scratch.size(), fileLeft_));
  ssize_t got = 0;
  do {
    got = ::pread(file_.Get(), scratch.data(), want, static_cast<off_t>(fileOffset_));
  } while (got < 0 && errno == EINTR);
  // A file that shrank cannot fill the length already announced: the connection has to end.
  if (got <= 0) return {0, IoStatus::kFailed};
  // What the transport does not take now is read again next time: the file is the reply's buffer.
  const std::string_view piece(scratch.data(), static_cast<std::size_t>(got));
  IoResult sent;
  // Offset and remainder advance only by bytes the transport took.
  while (sent.status == IoStatus::kOk && sent.bytes < piece.size()) {
    const IoResult more = transport_.Write(piece.substr(sent.bytes));
    sent = {sent.bytes + more.bytes, more.status};
  }
  fileOffset_ += sent.bytes;
  fileLeft_ -= sent.bytes;
  return sent;
}

Connection::Output Connection::Send(std::span<char> scratch) {
  // Parts drain in order: head, body, file; bytes of a write that ended in kWouldBlock still count
  // in bytesSent_.
  for (;;) {
    IoResult sent;
    if (outFrom_ < out_.size()) {
      sent = transport_.Write(std::string_view(out_).substr(outFrom_));
      outFrom_ += sent.bytes;
    } else if (bodyFrom_ < body_.size()) {
      sent = transport_.Write(std::string_view(body_).substr(bodyFrom_));
      bodyFrom_ += sent.bytes;
    } else if (fileLeft_ > 0) {
      sent = WriteFromFile(scratch);
    } else {
      break;
    }
    bytesSent_ += sent.bytes;
    if (sent.status == IoStatus::kWouldBlock) return Output::kWaiting;
    if (sent.status != IoStatus::kOk) return Output::kFailed;
  }
  out_.clear();
  outFrom_ = 0;
  body_ = std::string();  // a large body is not kept for the life of the connection
  bodyFrom_ = 0;
  file_.Reset();
  // kDone only once Flush leaves nothing held by the transport.
  switch (transport_.Flush()) {
    case IoStatus::kOk: return Output::kDone;
    case IoStatus::kWouldBlock: return Output::kWaiting;
    default: return Output::kFailed;
  }
}

}  // namespace zo::platform::http
