// zoTcpServer.cpp: the listener and the workers that accept on it, serve and wait in the cache.
#include "platform/tcp/zoTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/zoUniqueFd.h"
#include "platform/tcp/zoSocketSupport.h"

namespace zo::platform {
namespace {

// After running out of descriptors or memory in accept, wait this long before trying again instead of
// spinning on a listener that stays readable.
constexpr int kAcceptBackoffMs = 100;
// How often a drain looks whether the connections it waits for are done.
constexpr int kDrainPollMs = 5;

[[noreturn]] void Fail(const std::string& step, int error) {
  throw Exception(step + ": " + SocketErrorText(error));
}

// Parses a numeric listen address: strict dotted IPv4, or IPv6 (brackets and a scope allowed).
sockaddr_storage ListenAddress(const std::string& text, uint16_t port, socklen_t& length) {
  std::string host = text.empty() ? "0.0.0.0" : text;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  sockaddr_storage address{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(address);
  if (inet_pton(AF_INET, host.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    length = sizeof v4;
    return address;
  }
  // getaddrinfo would also take the short IPv4 forms ("1.2.3"), so it only sees IPv6 texts.
  addrinfo hints{};
  hints.ai_family = AF_INET6;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  const bool parsed = host.find(':') != std::string::npos &&
                      getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) == 0 &&
                      found != nullptr;
  if (!parsed) {
    if (found != nullptr) freeaddrinfo(found);
    throw Exception("invalid listen address \"" + text + "\"");
  }
  length = found->ai_addrlen;
  std::memcpy(&address, found->ai_addr, found->ai_addrlen);
  freeaddrinfo(found);
  return address;
}

}  // namespace

struct TcpServer::Impl {
  struct Worker {
    std::thread thread;
    bool finished = false;  // guarded by mutex
  };

  TcpServerOptions options;
  Handler handler;

  // Owned by the thread that calls Start and Stop; the workers only accept on the listener.
  UniqueFd listener;
  std::atomic<uint16_t> port = 0;
  std::atomic<bool> running = false;
  std::atomic<bool> stopping = false;
  std::atomic<bool> listening = false;  // the gate the first workers wait at until the port is open
  std::shared_ptr<TcpConnectionRegistry> registry;
  // Workers waiting in accept. The one that takes the last waiting place starts another before it
  // serves, so some worker always accepts; a worker that finds the cache full ends.
  std::atomic<size_t> idle = 0;

  mutable std::mutex mutex;  // guards workers
  std::list<Worker> workers;  // alive, or finished and not yet joined

  // Starts one more worker, counted as idle. False when no thread could be had.
  bool Spawn() noexcept;
  void WorkerLoop(Worker& worker) noexcept;
  // Takes a place among the idle workers; false when the cache is full and the worker should end.
  bool ReturnToIdle() noexcept;
  void Serve(int fd) noexcept;
  // Joins every worker, those started meanwhile too. REQUIRES: stopping; mutex not held.
  void JoinAll();
  // Joins the workers that have ended. REQUIRES: mutex not held.
  void JoinFinished();
};

bool TcpServer::Impl::Spawn() noexcept {
  try {
    JoinFinished();
    std::scoped_lock lock(mutex);
    Worker& worker = workers.emplace_back();
    idle.fetch_add(1, std::memory_order_acq_rel);
    try {
      worker.thread = std::thread([this, &worker] { WorkerLoop(worker); });
    } catch (...) {
      idle.fetch_sub(1, std::memory_order_acq_rel);
      workers.pop_back();
      return false;
    }
    return true;
  } catch (...) {  // no memory for the record
    return false;
  }
}

void TcpServer::Impl::WorkerLoop(Worker& worker) noexcept {
  listening.wait(false, std::memory_order_acquire);
  for (;;) {
    const int fd = accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
    // A connection taken is served even when the stop began meanwhile: its handler answers it (a stop
    // that does not wait for it shuts it down as it is registered).
    if (fd < 0 && stopping.load(std::memory_order_acquire)) break;
    if (fd < 0) {
      // Out of descriptors or memory: wait before trying again instead of spinning. EAGAIN (the
      // client left before we took it), ECONNABORTED, EINTR, EPERM: keep accepting.
      if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kAcceptBackoffMs));
      }
      continue;
    }
    if (idle.fetch_sub(1, std::memory_order_acq_rel) == 1 && !Spawn()) {
      // No other worker accepts now: this one serves and then goes back to accepting.
    }
    Serve(fd);
    if (stopping.load(std::memory_order_acquire) || !ReturnToIdle()) break;
  }
  std::scoped_lock lock(mutex);
  worker.finished = true;
}

bool TcpServer::Impl::ReturnToIdle() noexcept {
  const size_t keep = std::max<size_t>(options.threadCacheSize, 1);
  size_t current = idle.load(std::memory_order_acquire);
  do {
    if (current >= keep) return false;
  } while (!idle.compare_exchange_weak(current, current + 1, std::memory_order_acq_rel));
  return true;
}

void TcpServer::Impl::Serve(int fd) noexcept {
  try {
    registry->Add(fd);
    TcpConnection connection = Adopt(fd, registry);
    try {
      handler(connection);
    } catch (...) {  // the handler owns its error reporting; the connection just ends
    }
    connection.Close();
  } catch (...) {  // the peer left before we looked at it, or no memory: drop it
  }
}

void TcpServer::Impl::JoinAll() {
  // A worker may still start another before it sees the stop: join until none is left.
  for (;;) {
    std::list<Worker> all;
    {
      std::scoped_lock lock(mutex);
      all.swap(workers);
    }
    if (all.empty()) return;
    for (Worker& worker : all) worker.thread.join();
  }
}

void TcpServer::Impl::JoinFinished() {
  std::list<Worker> done;
  {
    std::scoped_lock lock(mutex);
    for (auto it = workers.begin(); it != workers.end();) {
      const auto current = it++;
      if (current->finished) done.splice(done.end(), workers, current);
    }
  }
  for (Worker& worker : done) worker.thread.join();
}

TcpConnection TcpServer::Adopt(int fd, std::shared_ptr<TcpConnectionRegistry> registry) {
  return TcpConnection(fd, std::move(registry));
}

TcpServer::TcpServer(TcpServerOptions options, Handler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

TcpServer::~TcpServer() { Stop(); }

void TcpServer::Start() {
  Impl& p = *impl_;
  if (p.running) return;
  socklen_t length = 0;
  const sockaddr_storage address = ListenAddress(p.options.address, p.options.port, length);
  UniqueFd listener(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.Get() < 0) Fail("socket", errno);
  const int on = 1;
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.ss_family == AF_INET6) setsockopt(listener.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  const std::string where = (p.options.address.empty() ? std::string("0.0.0.0") : p.options.address) +
                            " port " + std::to_string(p.options.port);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    Fail("bind to " + where, errno);
  }
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
  p.listener = std::move(listener);
  p.registry = std::make_shared<TcpConnectionRegistry>();
  p.stopping = false;
  p.listening = false;
  p.idle = 0;
  // The workers are started before the port opens, so a client that finds it open finds them waiting.
  const size_t first = std::max<size_t>(std::min(p.options.preStartedThreads, p.options.threadCacheSize), 1);
  bool started = true;
  for (size_t i = 0; i < first && started; ++i) started = p.Spawn() || i > 0;
  const int listenError = started && listen(p.listener.Get(), SOMAXCONN) != 0 ? errno : 0;
  if (!started || listenError != 0) p.stopping = true;
  p.listening = true;
  p.listening.notify_all();
  if (!started || listenError != 0) {
    p.JoinAll();
    p.listener.Reset();
    p.registry.reset();
    if (!started) throw Exception("cannot start a worker thread");
    Fail("listen on " + where, listenError);
  }
  p.port = SocketAddressPort(bound);
  p.running = true;
}

void TcpServer::Stop() noexcept {
  Impl& p = *impl_;
  if (!p.running) return;
  p.stopping.store(true, std::memory_order_release);
  // Wakes every worker waiting in accept; later accepts fail at once.
  shutdown(p.listener.Get(), SHUT_RDWR);
  // Every connection accepted from now on is shut down as it is registered; shutting down those
  // registered ends the handlers' reads.
  p.registry->ShutdownAll();
  p.JoinAll();
  p.listener.Reset();
  p.registry.reset();
  p.idle = 0;
  p.port = 0;
  p.running = false;
}

void TcpServer::Drain(std::chrono::milliseconds ReadGrace, std::chrono::milliseconds Grace) noexcept {
  Impl& p = *impl_;
  if (!p.running) return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const auto waitUntil = [](Clock::time_point deadline, const auto& done) {
    while (!done() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(kDrainPollMs));
  };
  // The workers waiting in accept take what the listener's queue holds; then it is closed.
  waitUntil(start + ReadGrace, [&p] {
    pollfd queued{p.listener.Get(), POLLIN, 0};
    return poll(&queued, 1, 0) <= 0;
  });
  p.stopping.store(true, std::memory_order_release);
  shutdown(p.listener.Get(), SHUT_RDWR);
  waitUntil(start + ReadGrace, [&p] { return p.registry->Count() == 0; });
  p.registry->ShutdownReads();
  waitUntil(start + std::max(ReadGrace, Grace), [&p] { return p.registry->Count() == 0; });
  Stop();
}

bool TcpServer::IsRunning() const noexcept { return impl_->running; }

uint16_t TcpServer::Port() const noexcept { return impl_->port; }

size_t TcpServer::ConnectionCount() const {
  const std::shared_ptr<TcpConnectionRegistry> registry = impl_->registry;
  return registry ? registry->Count() : 0;
}

size_t TcpServer::ThreadCount() const {
  std::scoped_lock lock(impl_->mutex);
  size_t alive = 0;
  for (const Impl::Worker& worker : impl_->workers) alive += worker.finished ? 0 : 1;
  return alive;
}

size_t TcpServer::IdleThreadCount() const { return impl_->idle.load(std::memory_order_acquire); }

}  // namespace zo::platform
