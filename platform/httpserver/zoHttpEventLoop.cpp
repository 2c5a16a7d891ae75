// zoHttpEventLoop.cpp: level-triggered epoll over the listeners, the connections and a wake-up eventfd.
#include "platform/httpserver/zoHttpEventLoop.h"

#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "platform/tcp/zoSocketSupport.h"

namespace zo::platform::http {
namespace {

constexpr uint64_t kWakeTag = 0;
constexpr uint64_t kFirstListenerTag = 1;
constexpr uint64_t kFirstConnectionId = uint64_t{1} << 16;
constexpr int kAcceptBatch = 64;
// What a refused client may still send while its answer goes out; past it the connection is closed.
constexpr std::size_t kMaxLingerBytes = 256 * 1024;
// Events handled between two looks at new connections and finished replies.
constexpr std::size_t kMaxEvents = 64;
// What one connection may read in one turn of the loop: the others wait for at most this much work each.
constexpr std::size_t kReadBytes = 16 * 1024;
// What is read of a file at a time to be sent.
constexpr std::size_t kScratchBytes = 64 * 1024;
// Reply bytes the kernel keeps unsent beside those in flight. Left to itself it takes megabytes of a
// reply that a slow reader never asks for (each connection's send buffer grows), and the reply window
// would count them as gone out.
constexpr int kUnsentBytes = 16 * 1024;
constexpr auto kLinger = std::chrono::seconds(2);
constexpr auto kCheckInterval = std::chrono::milliseconds(250);
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// How often every connection's bytes moved are sampled; kMovedSamples of them make its window.
constexpr auto kSampleInterval = std::chrono::seconds(1);
// Connection memory freed since the last trim past which the allocator is asked to return free pages to
// the system once a burst is over (connection memory and connections have fallen to a kTrimFraction of
// their peaks), at most once per kTrimInterval. Returning pages costs time the loop waits for, the more
// the freed memory is cut up by what still lives, so it is done once the burst's connections are gone.
constexpr std::size_t kTrimAfterBytes = 1024 * 1024;
constexpr std::size_t kTrimFraction = 8;
constexpr auto kTrimInterval = std::chrono::seconds(1);

Peer PeerOf(int fd, const sockaddr_storage& client) {
  Peer peer;
  peer.clientAddress = SocketAddressText(client);
  peer.clientPort = SocketAddressPort(client);
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    peer.localAddress = SocketAddressText(local);
    peer.localPort = SocketAddressPort(local);
  }
  return peer;
}

bool IsTransientAcceptError(int error) noexcept {
  switch (error) {
    case EINTR: case ECONNABORTED: case EPROTO: case EPERM: case ENETDOWN: case ENOPROTOOPT:
    case EHOSTDOWN: case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH:
      return true;
    default:
      return false;
  }
}

bool IsResourceError(int error) noexcept {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

}  // namespace

EventLoop::EventLoop(LoopSettings settings, std::vector<UniqueFd> listeners, const TlsContext* tls, Dispatch dispatch,
                     Report report)
    : settings_(std::move(settings)),
      listeners_(std::move(listeners)),
      tls_(tls),
      dispatch_(std::move(dispatch)),
      report_(std::move(report)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      wake_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)),
      nextId_(kFirstConnectionId),
      scratch_(kScratchBytes) {
  if (!epoll_ || !wake_) throw HttpServerError(kMsgHttpServerStartFailed, SocketErrorText(errno));
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = kWakeTag;
  if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, wake_.Get(), &event) != 0) {
    throw HttpServerError(kMsgHttpServerStartFailed, SocketErrorText(errno));
  }
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    event.data.u64 = kFirstListenerTag + i;
    if (::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, listeners_[i].Get(), &event) != 0) {
      throw HttpServerError(kMsgHttpServerStartFailed, SocketErrorText(errno));
    }
  }
}

EventLoop::~EventLoop() = default;

void EventLoop::Wake() noexcept {
  const uint64_t one = 1;
  // Only a counter at its maximum refuses the write, and that one wakes the loop anyway.
  [[maybe_unused]] const ssize_t written = ::write(wake_.Get(), &one, sizeof one);
}

void EventLoop::Complete(uint64_t connection, std::optional<Reply> reply, std::string request) {
  {
    std::scoped_lock lock(mutex_);
    completions_.push_back({connection, std::move(reply), std::move(request)});
  }
  Wake();
}

void EventLoop::BeginStop() noexcept {
  stopRequested_ = true;
  Wake();
}

void EventLoop::Finish() noexcept {
  finishRequested_ = true;
  Wake();
}

bool EventLoop::WaitFinished(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return finishedChanged_.wait_for(lock, limit, [this] { return finished_; });
}

void EventLoop::Run() noexcept {
  std::array<epoll_event, kMaxEvents> events{};
  while (!finishRequested_) {
    const int count = ::epoll_wait(epoll_.Get(), events.data(), static_cast<int>(events.size()), WaitMs(Clock::now()));
    const Clock::time_point now = Clock::now();
    try {
      for (int i = 0; i < count; ++i) OnEvent(events[static_cast<std::size_t>(i)].data.u64, now);
      Turn(now);
    } catch (const std::exception& e) {  // out of memory, say: the loop goes on with what it has
      if (report_) report_(std::string("http event loop: ") + e.what());
    }
    if (stopping_ && connections_.empty()) break;
  }
  replyTo_.clear();
  waiting_.clear();
  connections_.clear();
  listeners_.clear();
  buffered_ = 0;
  {
    std::scoped_lock lock(mutex_);
    finished_ = true;
  }
  finishedChanged_.notify_all();
}

void EventLoop::Turn(Clock::time_point now) {
  TakeCompletions(now);
  if (stopRequested_ && !stopping_) StartStopping(now);
  if (acceptPausedUntil_ && now >= *acceptPausedUntil_) {
    acceptPausedUntil_.reset();
    SetListening(true);
  }
  // New connections are taken every turn rather than in their place among busy ones, so a flood of
  // work on open connections delays an operator's request by one turn at most.
  if (!stopping_ && !acceptPausedUntil_) {
    for (std::size_t i = 0; i < listeners_.size(); ++i) Accept(i, now);
  }
  if (now >= nextCheck_) CheckDeadlines(now);
}

int EventLoop::WaitMs(Clock::time_point now) const noexcept {
  // Idle, the loop sleeps until a connection comes, but not before the memory of the last burst is back.
  if (connections_.empty() && !acceptPausedUntil_ && memoryPeak_ - memory_ < kTrimAfterBytes) return -1;
  Clock::time_point next = nextCheck_;
  if (acceptPausedUntil_) next = std::min(next, *acceptPausedUntil_);
  const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
  return static_cast<int>(std::clamp<int64_t>(wait, 0, kCheckInterval.count()));
}

void EventLoop::Accept(std::size_t listener, Clock::time_point now) {
  for (int i = 0; i < kAcceptBatch && !stopping_; ++i) {
    sockaddr_storage client{};
    socklen_t length = sizeof client;
    UniqueFd socket(::accept4(listeners_[listener].Get(), reinterpret_cast<sockaddr*>(&client), &length,
                              SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!socket) {
      const int error = errno;
      if (error == EAGAIN || error == EWOULDBLOCK) return;
      if (IsTransientAcceptError(error)) continue;
      if (IsResourceError(error) && EvictSlowest()) continue;
      PauseAccepting(now);  // out of descriptors with nobody to drop, or worse: try again shortly
      return;
    }
    // At the bound the slowest connection makes room, whether it reads a request or sends a reply: a
    // crowd that trickles cannot push out a client that moves its bytes at a normal rate. When every
    // connection has a request with a handler, the new one is closed.
    if (connections_.size() >= settings_.maxConnections && !EvictSlowest()) continue;
    try {
      Open(std::move(socket), client, now);
    } catch (const std::exception& e) {
      if (report_) report_(std::string("cannot accept http connection: ") + e.what());
    }
  }
}

void EventLoop::Open(UniqueFd socket, const sockaddr_storage& client, Clock::time_point now) {
  const int on = 1;
  ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  ::setsockopt(socket.Get(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentBytes, sizeof kUnsentBytes);
  Peer peer = PeerOf(socket.Get(), client);
  SslPtr ssl = tls_ != nullptr ? tls_->NewSession() : SslPtr();
  const bool secure = ssl != nullptr;
  auto owned = std::make_unique<Connection>(nextId_++, Transport(std::move(socket), std::move(ssl)), std::move(peer),
                                            settings_.limits, now);
  Connection& c = *owned;
  connections_.emplace(c.Id(), std::move(owned));
  connectionsPeak_ = std::max(connectionsPeak_, connections_.size());
  c.Enter(secure ? Connection::Phase::kHandshake : Connection::Phase::kHead, now);
  EnterWaiting(c);
  // A client usually sends its request with the connection: it is read now, not after a turn.
  DriveSafely(c, now);
}

bool EventLoop::EvictSlowest() {
  // One pass over what the connections noted at the last check: no system call per candidate, so a
  // burst of new connections at the bound costs the loop little.
  Connection* slowest = nullptr;
  for (Connection* c : waiting_) {
    if (c->GetPhase() == Connection::Phase::kLinger) {
      slowest = c;  // its reply is out: nothing is lost with it
      break;
    }
    if (slowest == nullptr || c->MovedInWindow() < slowest->MovedInWindow()) slowest = c;
  }
  if (slowest == nullptr) return false;
  Close(*slowest);
  return true;
}

void EventLoop::PauseAccepting(Clock::time_point now) {
  SetListening(false);
  acceptPausedUntil_ = now + kAcceptPause;
}

void EventLoop::SetListening(bool on) noexcept {
  for (std::size_t i = 0; i < listeners_.size(); ++i) {
    epoll_event event{};
    event.events = on ? uint32_t{EPOLLIN} : 0u;
    event.data.u64 = kFirstListenerTag + i;
    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, listeners_[i].Get(), &event);
  }
}

void EventLoop::OnEvent(uint64_t id, Clock::time_point now) {
  if (id == kWakeTag) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wake_.Get(), &count, sizeof count);
    return;
  }
  if (id < kFirstConnectionId) return Accept(static_cast<std::size_t>(id - kFirstListenerTag), now);
  const auto found = connections_.find(id);
  if (found == connections_.end()) return;
  Connection& c = *found->second;
  // Readiness means bytes of the body arrive, which restarts its inactivity clock; a reply's window
  // counts the bytes that go out instead (CheckDeadlines).
  if (c.GetPhase() == Connection::Phase::kBody) c.Touch(now);
  DriveSafely(c, now);
}

void EventLoop::DriveSafely(Connection& c, Clock::time_point now) noexcept {
  const uint64_t id = c.Id();
  try {
    Drive(c, now);
  } catch (const std::exception& e) {  // out of memory, say: this connection goes, the others stay
    if (report_) report_(std::string("http connection failed: ") + e.what());
    if (const auto again = connections_.find(id); again != connections_.end()) Close(*again->second);
  }
}

void EventLoop::Drive(Connection& c, Clock::time_point now) {
  for (;;) {
    Step step = Step::kWait;
    switch (c.GetPhase()) {
      case Connection::Phase::kHandshake: step = DriveHandshake(c); break;
      case Connection::Phase::kHead:
      case Connection::Phase::kBody: step = DriveReading(c, now); break;
      case Connection::Phase::kWriting: step = DriveWriting(c, now); break;
      case Connection::Phase::kLinger: step = DriveLinger(c); break;
      case Connection::Phase::kHandler: break;
    }
    if (step == Step::kGone) return;
    if (step == Step::kWait) {
      Account(c);
      if (!Watch(c)) Close(c);
      return;
    }
  }
}

EventLoop::Step EventLoop::DriveHandshake(Connection& c) {
  switch (c.GetTransport().Handshake()) {
    case IoStatus::kOk:
      c.Enter(Connection::Phase::kHead, c.Since());  // the head's clock started at accept
      return Step::kAgain;
    case IoStatus::kWouldBlock:
      return Step::kWait;
    default:
      Close(c);
      return Step::kGone;
  }
}

EventLoop::Step EventLoop::DriveReading(Connection& c, Clock::time_point now) {
  if (c.HasOutput() && c.Send(scratch_) == Connection::Output::kFailed) {
    Close(c);
    return Step::kGone;
  }
  const bool started = c.Parser().Started();
  const Connection::Input input = c.Receive(std::span(scratch_).first(kReadBytes));
  // A kept connection's next request is timed from its first byte; the first one from the accept.
  if (!started && c.Parser().Started() && c.Requests() > 0) c.MarkRequestStart(now);
  Account(c);
  switch (input) {
    case Connection::Input::kWaiting:
      if (buffered_ > settings_.maxBufferedBytes) {
        if (!c.Parser().HeadComplete()) {
          Close(c);
          return Step::kGone;
        }
        Refuse(c, 503, "Service Unavailable", now);
        return Step::kAgain;
      }
      if (c.GetPhase() == Connection::Phase::kHead && c.Parser().HeadComplete()) {
        c.Enter(Connection::Phase::kBody, now);  // still waiting: its place in the eviction order stays
      }
      // "100 Continue" queued by this read goes out now; what the socket does not take waits for it.
      if (c.HasOutput() && c.Send(scratch_) == Connection::Output::kFailed) {
        Close(c);
        return Step::kGone;
      }
      return Step::kWait;
    case Connection::Input::kRequest:
      Hand(c, now);
      return c.GetPhase() == Connection::Phase::kWriting ? Step::kAgain : Step::kWait;
    case Connection::Input::kBadRequest:
      Refuse(c, c.Parser().ErrorCode(), c.Parser().ErrorReason(), now);
      return Step::kAgain;
    default:
      Close(c);
      return Step::kGone;
  }
}

EventLoop::Step EventLoop::DriveWriting(Connection& c, Clock::time_point now) {
  switch (c.Send(scratch_)) {
    case Connection::Output::kWaiting:
      return Step::kWait;
    case Connection::Output::kDone:
      replyTo_.erase(c.Id());
      return AfterReply(c, now);
    default:
      if (const auto request = replyTo_.find(c.Id()); request != replyTo_.end() && report_) {
        report_("http response could not be sent: " + request->second);
      }
      Close(c);
      return Step::kGone;
  }
}

EventLoop::Step EventLoop::DriveLinger(Connection& c) {
  // One read a turn, as for requests: a client that keeps sending after its answer waits its turn.
  const IoResult got = c.GetTransport().Discard(std::span(scratch_).first(kReadBytes));
  c.loop.discarded += got.bytes;
  const bool more = got.status == IoStatus::kOk && c.loop.discarded < kMaxLingerBytes;
  if (got.status == IoStatus::kWouldBlock || more) return Step::kWait;
  Close(c);
  return Step::kGone;
}

EventLoop::Step EventLoop::AfterReply(Connection& c, Clock::time_point now) {
  if (stopping_) {
    Close(c);
    return Step::kGone;
  }
  if (c.CloseAfterReply()) {
    // Closing with unread bytes would reset the connection and could destroy the reply in flight, so
    // the sending side ends first and what still comes is read and dropped for a moment.
    c.GetTransport().ShutdownWrite();
    c.Enter(Connection::Phase::kLinger, now);
  } else {
    c.Enter(Connection::Phase::kHead, now);  // a next request may already have arrived
  }
  EnterWaiting(c);
  return Step::kAgain;
}

void EventLoop::Hand(Connection& c, Clock::time_point now) {
  LeaveWaiting(c);
  if (stopping_ || buffered_ > settings_.maxBufferedBytes) return Refuse(c, 503, "Service Unavailable", now);
  ReplyFraming framing;
  framing.headRequest = c.Parser().Request().method == "HEAD";
  framing.http10 = c.Parser().Request().version == "HTTP/1.0";
  const bool wantsKeepAlive = c.Parser().WantsKeepAlive();
  Job job;
  job.connection = c.Id();
  job.request = c.TakeRequest();
  Account(c);
  framing.keepAlive = settings_.keepAlive && wantsKeepAlive &&
                      (settings_.maxKeepAliveRequests <= 0 || c.Requests() < settings_.maxKeepAliveRequests);
  job.framing = framing;
  if (!dispatch_(job)) return Refuse(c, 503, "Service Unavailable", now);
  c.Enter(Connection::Phase::kHandler, now);
}

void EventLoop::Refuse(Connection& c, int code, std::string_view reason, Clock::time_point now) {
  c.DropRequest();
  Account(c);
  StartReply(c, BareReply(code, reason, settings_.serverName, ReplyFraming{}), now);
}

void EventLoop::StartReply(Connection& c, Reply reply, Clock::time_point now) {
  c.Queue(std::move(reply));
  c.Enter(Connection::Phase::kWriting, now);  // its first window starts
  EnterWaiting(c);
}

void EventLoop::TakeCompletions(Clock::time_point now) {
  {
    std::scoped_lock lock(mutex_);
    taken_.swap(completions_);
  }
  for (Completion& item : taken_) {
    const auto found = connections_.find(item.connection);
    if (found == connections_.end()) continue;
    Connection& c = *found->second;
    c.ReleaseDispatched();
    Account(c);
    if (!item.reply) {
      Close(c);
      continue;
    }
    try {
      StartReply(c, std::move(*item.reply), now);
      replyTo_[c.Id()] = std::move(item.request);
      Drive(c, now);
    } catch (const std::exception& e) {
      if (report_) report_(std::string("http connection failed: ") + e.what());
      if (const auto again = connections_.find(item.connection); again != connections_.end()) Close(*again->second);
    }
  }
  taken_.clear();
}

void EventLoop::StartStopping(Clock::time_point now) {
  stopping_ = true;
  for (UniqueFd& listener : listeners_) ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, listener.Get(), nullptr);
  listeners_.clear();
  acceptPausedUntil_.reset();
  std::vector<Connection*> all;
  all.reserve(connections_.size());
  for (const auto& entry : connections_) all.push_back(entry.second.get());
  for (Connection* c : all) {
    switch (c->GetPhase()) {
      case Connection::Phase::kHandler:
      case Connection::Phase::kWriting:
        break;  // its reply still goes out
      case Connection::Phase::kBody:
        Refuse(*c, 503, "Service Unavailable", now);
        Drive(*c, now);
        break;
      default:
        Close(*c);
        break;
    }
  }
}

Clock::time_point EventLoop::Deadline(const Connection& c) const noexcept {
  const Clock::time_point head = c.RequestSince() + std::min(settings_.headTimeout, settings_.requestTimeout);
  switch (c.GetPhase()) {
    case Connection::Phase::kHandshake:
      return head;
    case Connection::Phase::kHead:
      // Between kept-alive requests the idle limit holds until a byte of the next one arrives.
      return c.Parser().Started() || c.Requests() == 0 ? head : c.Since() + settings_.keepAliveTimeout;
    case Connection::Phase::kBody:
      // Bytes that keep coming restart the inactivity clock, never the request's own.
      return std::min(c.LastProgress() + settings_.timeout, c.RequestSince() + settings_.requestTimeout);
    case Connection::Phase::kWriting:
      return c.LastProgress() + settings_.replyWindow;
    case Connection::Phase::kLinger:
      return c.Since() + kLinger;
    default:
      return Clock::time_point::max();
  }
}

void EventLoop::CheckDeadlines(Clock::time_point now) {
  nextCheck_ = now + kCheckInterval;
  // What each connection moved is noted at every check and sampled into its window once a second.
  const bool sample = now >= nextSample_;
  if (sample) nextSample_ = now + kSampleInterval;
  for (const auto& entry : connections_) entry.second->NoteMoved(sample);
  std::vector<Connection*> expired;
  for (const auto& entry : connections_) {
    if (Deadline(*entry.second) <= now) expired.push_back(entry.second.get());
  }
  for (Connection* c : expired) {
    if (c->GetPhase() == Connection::Phase::kWriting &&
        c->SentSinceProgress() >= settings_.replyWindowBytes) {
      // It kept pace: its next window starts.
      c->Touch(now);
      EnterWaiting(*c);
    } else {
      Close(*c);
    }
  }
  GiveMemoryBack(now);
}

void EventLoop::GiveMemoryBack(Clock::time_point now) noexcept {
  // Many small buffers and TLS sessions freed at once stay with the allocator, scattered among live
  // ones, until it is asked to return their pages; a burst of large heads, slow readers or stalled
  // handshakes would otherwise keep its memory.
  if (memoryPeak_ - memory_ < kTrimAfterBytes || memory_ > memoryPeak_ / kTrimFraction ||
      connections_.size() > connectionsPeak_ / kTrimFraction || now < lastTrim_ + kTrimInterval) {
    return;
  }
#ifdef __GLIBC__
  ::malloc_trim(0);
#endif
  memoryPeak_ = memory_;
  connectionsPeak_ = connections_.size();
  lastTrim_ = now;
}

void EventLoop::Account(Connection& c) noexcept {
  const std::size_t held = c.HeldBytes();
  buffered_ = buffered_ - c.loop.accounted + held;
  c.loop.accounted = held;
  const std::size_t memory = c.MemoryBytes();
  memory_ = memory_ - c.loop.memory + memory;
  c.loop.memory = memory;
  memoryPeak_ = std::max(memoryPeak_, memory_);
}

void EventLoop::EnterWaiting(Connection& c) {
  LeaveWaiting(c);
  c.loop.waitingPos = waiting_.insert(waiting_.end(), &c);
  c.loop.waiting = true;
}

void EventLoop::LeaveWaiting(Connection& c) noexcept {
  if (!c.loop.waiting) return;
  waiting_.erase(c.loop.waitingPos);
  c.loop.waiting = false;
}

bool EventLoop::Watch(Connection& c) {
  uint32_t wanted = 0;
  switch (c.GetPhase()) {
    case Connection::Phase::kHandshake:
    case Connection::Phase::kHead:
    case Connection::Phase::kBody: wanted = EPOLLIN | (c.HasOutput() ? EPOLLOUT : 0u); break;
    case Connection::Phase::kWriting: wanted = EPOLLOUT; break;
    case Connection::Phase::kLinger: wanted = EPOLLIN; break;
    case Connection::Phase::kHandler: break;  // nothing to do until the reply comes
  }
  if (wanted == 0) {
    if (c.loop.registered) ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, c.Fd(), nullptr);
    c.loop.registered = false;
    return true;
  }
  if (c.loop.registered && wanted == c.loop.interest) return true;
  epoll_event event{};
  event.events = wanted;
  event.data.u64 = c.Id();
  if (::epoll_ctl(epoll_.Get(), c.loop.registered ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, c.Fd(), &event) != 0) return false;
  c.loop.registered = true;
  c.loop.interest = wanted;
  return true;
}

void EventLoop::Close(Connection& c) noexcept {
  // A reply cut off is reset rather than left to the kernel to deliver to a client that reads slowly.
  if (c.HasOutput()) c.GetTransport().ResetOnClose();
  LeaveWaiting(c);
  buffered_ -= c.loop.accounted;
  memory_ -= c.loop.memory;
  const uint64_t id = c.Id();
  replyTo_.erase(id);
  connections_.erase(id);  // closes the socket, which also leaves epoll
}

}  // namespace zo::platform::http
