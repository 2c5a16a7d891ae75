// zoHttpEventLoop.h: the one thread of an HTTP server that accepts connections, reads requests and
// sends replies for all of them, with epoll (platform/httpserver).
// Internal to the folder. No thread is held by a connection that waits: TLS handshakes, request heads
// and bodies and replies all advance as their sockets become ready. Complete requests go to the
// handler threads through Dispatch; their replies come back through Complete. Run is the loop
// thread's body; Complete, BeginStop, Finish, WaitFinished and Stopping may be called from any thread.
#pragma once

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/httpserver/zoHttpConnection.h"
#include "platform/httpserver/zoHttpWorkerPool.h"

namespace zo::platform::http {

struct LoopSettings {
  RequestLimits limits;
  std::size_t maxConnections = 2048;
  std::size_t maxBufferedBytes = 256u * 1024 * 1024;
  std::chrono::milliseconds headTimeout{30000};
  std::chrono::milliseconds requestTimeout{60000};
  std::chrono::milliseconds keepAliveTimeout{5000};
  std::chrono::milliseconds timeout{60000};
  std::chrono::milliseconds replyWindow{60000};
  std::size_t replyWindowBytes = 64 * 1024;
  bool keepAlive = false;
  int maxKeepAliveRequests = 0;
  std::string serverName;
};

class EventLoop {
 public:
  // Hands a complete request to a handler thread; false (job untouched) when none can take it.
  using Dispatch = std::function<bool(Job&)>;
  using Report = std::function<void(std::string_view)>;

  // Takes the bound, listening, non-blocking sockets. tls, when given, must outlive the loop. Throws
  // HttpServerError when epoll cannot be set up.
  EventLoop(LoopSettings settings, std::vector<UniqueFd> listeners, const TlsContext* tls, Dispatch dispatch,
            Report report);
  ~EventLoop();
  EventLoop(const EventLoop&) = delete;
  EventLoop& operator=(const EventLoop&) = delete;

  // Serves until stopped; closes every connection before it returns. Never throws.
  void Run() noexcept;
  // A handler's reply for the connection (nullopt: none could be made; the connection is closed).
  // request names the request for a report when the reply cannot be sent.
  void Complete(uint64_t connection, std::optional<Reply> reply, std::string request);
  // Stops accepting and closes connections without a complete request; requests read meanwhile are
  // answered 503; replies being made are still sent, and Run returns once the last connection closed.
  void BeginStop() noexcept;
  // Makes Run close everything and return now.
  void Finish() noexcept;
  // Waits up to limit for Run to return; true when it has.
  bool WaitFinished(std::chrono::milliseconds limit);
  [[nodiscard]] bool Stopping() const noexcept { return stopRequested_; }

 private:
  struct Completion {
    uint64_t connection;
    std::optional<Reply> reply;
    std::string request;
  };

  // What driving a connection one step left: wait for its socket, go on, or it was closed.
  enum class Step { kWait, kAgain, kGone };

  void Wake() noexcept;
  void Turn(Clock::time_point now);
  void Accept(std::size_t listener, Clock::time_point now);
  void Open(UniqueFd socket, const sockaddr_storage& client, Clock::time_point now);
  // Closes the waiting connection to go first at the bound; false when none waits. First goes one that
  // lingers after its reply, else the one that moved fewest bytes within the window (as last noted), of
  // equals the one that has waited longest.
  bool EvictSlowest();
  void PauseAccepting(Clock::time_point now);
  void OnEvent(uint64_t id, Clock::time_point now);
  void Drive(Connection& c, Clock::time_point now);
  // Drive, closing the connection when it throws.
  void DriveSafely(Connection& c, Clock::time_point now) noexcept;
  Step DriveHandshake(Connection& c);
  Step DriveReading(Connection& c, Clock::time_point now);
  Step DriveWriting(Connection& c, Clock::time_point now);
  Step DriveLinger(Connection& c);
  Step AfterReply(Connection& c, Clock::time_point now);
  void Hand(Connection& c, Clock::time_point now);
  void Refuse(Connection& c, int code, std::string_view reason, Clock::time_point now);
  void StartReply(Connection& c, Reply reply, Clock::time_point now);
  void TakeCompletions(Clock::time_point now);
  void StartStopping(Clock::time_point now);
  void CheckDeadlines(Clock::time_point now);
  void GiveMemoryBack(Clock::time_point now) noexcept;
  [[nodiscard]] Clock::time_point Deadline(const Connection& c) const noexcept;
  [[nodiscard]] int WaitMs(Clock::time_point now) const noexcept;
  void Account(Connection& c) noexcept;
  void EnterWaiting(Connection& c);
  void LeaveWaiting(Connection& c) noexcept;
  // Asks epoll for the events the connection waits for in its phase; false when epoll refuses.
  bool Watch(Connection& c);
  void Close(Connection& c) noexcept;
  void SetListening(bool on) noexcept;

  const LoopSettings settings_;
  std::vector<UniqueFd> listeners_;
  const TlsContext* const tls_;
  const Dispatch dispatch_;
  const Report report_;
  UniqueFd epoll_;
  UniqueFd wake_;

  // Loop thread only.
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  // The candidates for eviction at the bound: connections reading a request (or idle before one),
  // sending a reply or lingering after it, the longest waiting first: appended when they start to
  // wait, so the list stays in that order.
  std::list<Connection*> waiting_;
  std::unordered_map<uint64_t, std::string> replyTo_;  // the request a reply being sent answers
  Clock::time_point nextSample_{};  // of the bytes every connection moved (Connection::NoteMoved)
  uint64_t nextId_;
  std::size_t buffered_ = 0;    // request bytes held, against maxBufferedBytes
  std::size_t memory_ = 0;      // bytes the connections hold (Connection::MemoryBytes)
  std::size_t memoryPeak_ = 0;  // since memory was last given back
  std::size_t connectionsPeak_ = 0;
  Clock::time_point lastTrim_{};
  bool stopping_ = false;
  std::optional<Clock::time_point> acceptPausedUntil_;
  Clock::time_point nextCheck_{};
  std::vector<char> scratch_;

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> finishRequested_{false};
  std::mutex mutex_;  // completions_ and finished_
  std::vector<Completion> completions_;
  std::vector<Completion> taken_;  // loop thread only: the completions being handled
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

}  // namespace zo::platform::http
