// zoHttpConnection.h: one accepted HTTP connection: its transport, request parser and outgoing
// bytes (platform/httpserver).
// Internal to the folder. Owned and driven by the event loop's thread only; handler threads see the
// request and reply, never the connection.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>

#include "platform/httpserver/zoHttpReply.h"
#include "platform/httpserver/zoHttpRequestParser.h"
#include "platform/httpserver/zoHttpTransport.h"

namespace zo::platform::http {

using Clock = std::chrono::steady_clock;

// Samples of the bytes a connection moved that the event loop keeps, one a second: the window over
// which, at the connection bound, the slowest connection is told apart.
inline constexpr std::size_t kMovedSamples = 10;

// The two ends of a connection as the handler sees them.
struct Peer {
  std::string clientAddress;
  uint16_t clientPort = 0;
  std::string localAddress;
  uint16_t localPort = 0;
};

class Connection {
 public:
  enum class Phase {
    kHandshake,  // TLS handshake running
    kHead,       // waiting for (the rest of) a request head; idle between kept-alive requests
    kBody,       // head complete, reading the body
    kHandler,    // the request is with a handler thread
    kWriting,    // sending a reply
    kLinger,     // reply sent, sending side shut; the peer's last bytes are read and dropped
  };

  // What Receive found.
  enum class Input {
    kWaiting,     // nothing complete yet
    kRequest,     // a complete request (TakeRequest)
    kBadRequest,  // a malformed or oversized request (Parser().ErrorCode())
    kEnded,       // the peer went away or the connection broke
  };

  // What Send achieved.
  enum class Output { kDone, kWaiting, kFailed };

  Connection(uint64_t id, Transport transport, Peer peer, const RequestLimits& limits, Clock::time_point now);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  [[nodiscard]] uint64_t Id() const noexcept { return id_; }
  [[nodiscard]] int Fd() const noexcept { return transport_.Fd(); }
  [[nodiscard]] Phase GetPhase() const noexcept { return phase_; }
  // Moves to phase at now (the start of its clock).
  void Enter(Phase phase, Clock::time_point now) noexcept;
  // Notes progress at now: the inactivity clock of a body, or the window of a reply, starts again.
  void Touch(Clock::time_point now) noexcept {
    lastProgress_ = now;
    sentAtProgress_ = bytesSent_;
  }
  [[nodiscard]] Clock::time_point Since() const noexcept { return since_; }
  // When the request being read began: the accept for the first one, its first byte for later ones.
  [[nodiscard]] Clock::time_point RequestSince() const noexcept { return requestSince_; }
  void MarkRequestStart(Clock::time_point now) noexcept { requestSince_ = now; }
  [[nodiscard]] const RequestParser& Parser() const noexcept { return parser_; }
  [[nodiscard]] Transport& GetTransport() noexcept { return transport_; }

  // Parses bytes left from an earlier read, then reads once what the peer sent (more while TLS holds
  // bytes already read) and parses it; kWaiting leaves the rest for the socket's next readiness, so one
  // fast sender cannot keep the loop from the others. Queues "100 Continue" when a head asks for it.
  Input Receive(std::span<char> scratch);
  // The complete request with the connection's addresses; the parser starts over, keeping any bytes
  // of a next request. Requires: Receive gave kRequest.
  [[nodiscard]] HttpServerRequest TakeRequest();

  // Queues a reply after whatever is queued. Requires: no earlier reply still queued.
  void Queue(Reply reply);
  // Sends queued bytes until the socket takes no more; scratch carries a file's bytes on their way.
  Output Send(std::span<char> scratch);
  [[nodiscard]] bool HasOutput() const noexcept;
  // Whether the connection ends once its reply is sent.
  [[nodiscard]] bool CloseAfterReply() const noexcept { return closeAfter_; }

  // Requests this connection has completed; counts keep-alive requests.
  [[nodiscard]] int Requests() const noexcept { return requests_; }
  // Bytes of memory held for requests (partial request, bytes read ahead, a request with its handler).
  [[nodiscard]] std::size_t HeldBytes() const noexcept {
    return parser_.HeldBytes() + input_.capacity() + dispatched_;
  }
  // Bytes of memory the connection holds as a whole: its requests, its reply and its transport.
  [[nodiscard]] std::size_t MemoryBytes() const noexcept {
    return sizeof(Connection) + HeldBytes() + out_.capacity() + body_.capacity() + transport_.HeldBytes();
  }
  // Forgets the request that was with a handler.
  void ReleaseDispatched() noexcept { dispatched_ = 0; }
  // Drops the request being read or handled and any bytes read ahead; the connection only answers now.
  void DropRequest();

  [[nodiscard]] Clock::time_point LastProgress() const noexcept { return lastProgress_; }
  // Notes the bytes moved within the window up to now (MovedInWindow); with newSample, also as the
  // window's newest sample.
  void NoteMoved(bool newSample) noexcept {
    const uint64_t now = transport_.BytesMoved();
    const uint64_t before = loop.moved[loop.movedNext];
    loop.movedInWindow = now > before ? now - before : 0;
    if (!newSample) return;
    loop.moved[loop.movedNext] = now;
    loop.movedNext = (loop.movedNext + 1) % kMovedSamples;
  }
  // The bytes received from the peer or acknowledged by it within the window (since the accept, for a
  // connection younger than it), as last noted.
  [[nodiscard]] uint64_t MovedInWindow() const noexcept { return loop.movedInWindow; }
  // Bytes handed to the transport since progress was last noted (Touch, Enter).
  [[nodiscard]] uint64_t SentSinceProgress() const noexcept { return bytesSent_ - sentAtProgress_; }

  // The event loop's bookkeeping, kept here so it goes with the connection.
  struct LoopState {
    std::list<Connection*>::iterator waitingPos;  // in the oldest-first list of waiting connections
    bool waiting = false;
    // Transport().BytesMoved() sampled once a second for the last kMovedSamples seconds (a ring; the
    // slots not yet written hold 0, the count at the accept).
    std::array<uint64_t, kMovedSamples> moved{};
    std::size_t movedNext = 0;  // the oldest sample, overwritten next
    uint64_t movedInWindow = 0;
    std::size_t accounted = 0;  // bytes counted in the loop's total of request bytes
    std::size_t memory = 0;     // bytes counted in the loop's total of connection memory
    std::size_t discarded = 0;  // bytes read and dropped while lingering
    bool registered = false;    // with epoll
    uint32_t interest = 0;      // epoll events asked for
  };
  LoopState loop;

 private:
  Input Parse(std::string_view bytes);
  // Reads the file at fileOffset_ into scratch and writes it until the transport takes no more: the
  // bytes written, with the status of the last write (kWouldBlock after some bytes, say).
  IoResult WriteFromFile(std::span<char> scratch);

  const uint64_t id_;
  Transport transport_;
  const Peer peer_;
  RequestParser parser_;
  Phase phase_ = Phase::kHead;
  Clock::time_point since_;
  Clock::time_point requestSince_;
  Clock::time_point lastProgress_;
  uint64_t bytesSent_ = 0;  // of every reply, since the connection opened
  uint64_t sentAtProgress_ = 0;
  std::string input_;  // bytes read past the end of a request
  std::size_t dispatched_ = 0;
  int requests_ = 0;
  bool continueSent_ = false;

  // Outgoing: out_ (from outFrom_), then body_ (from bodyFrom_), then fileLeft_ bytes of file_ from
  // fileOffset_, read when the socket takes them, so a slow reader holds no buffer of the file.
  std::string out_;
  std::size_t outFrom_ = 0;
  std::string body_;
  std::size_t bodyFrom_ = 0;
  UniqueFd file_;
  uint64_t fileOffset_ = 0;
  uint64_t fileLeft_ = 0;
  bool closeAfter_ = false;
};

}  // namespace zo::platform::http
