// zoTcpServer.cpp: the listener, the accept thread (woken through a pipe) and the worker cache.
#include "platform/tcp/zoTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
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
    std::optional<TcpConnection> next;  // the connection handed over; guarded by mutex
    std::condition_variable wake;
    bool finished = false;
  };

  TcpServerOptions options;
  Handler handler;

  // Owned by the thread that calls Start and Stop.
  UniqueFd listener;
  UniqueFd wakeRead;
  UniqueFd wakeWrite;
  std::thread acceptThread;
  std::atomic<uint16_t> port = 0;
  std::atomic<bool> running = false;
  std::shared_ptr<TcpConnectionRegistry> registry;

  mutable std::mutex mutex;  // guards what follows
  bool stopping = false;
  std::list<Worker> workers;  // alive, or finished and not yet joined
  std::vector<Worker*> idle;

  void AcceptLoop() noexcept;
  void Dispatch(int fd) noexcept;
  void WorkerLoop(Worker& worker) noexcept;
  // Joins the workers that have ended. REQUIRES: mutex not held.
  void JoinFinished();
};

void TcpServer::Impl::AcceptLoop() noexcept {
  for (;;) {
    pollfd fds[2] = {{listener.Get(), POLLIN, 0}, {wakeRead.Get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;  // EINTR
    if (fds[1].revents != 0) return;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(listener.Get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd >= 0) {
      Dispatch(fd);
      continue;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      pollfd wake{wakeRead.Get(), POLLIN, 0};
      if (poll(&wake, 1, kAcceptBackoffMs) > 0) return;
    }
    // EAGAIN (the client left before we took it), ECONNABORTED, EINTR, EPERM: keep accepting.
  }
}

void TcpServer::Impl::Dispatch(int fd) noexcept {
  try {
    JoinFinished();
    registry->Add(fd);
    TcpConnection connection = Adopt(fd, registry);
    std::scoped_lock lock(mutex);
    if (stopping) return;
    if (!idle.empty()) {
      Worker* worker = idle.back();
      idle.pop_back();
      worker->next.emplace(std::move(connection));
      worker->wake.notify_one();
      return;
    }
    Worker& worker = workers.emplace_back();
    worker.next.emplace(std::move(connection));
    try {
      worker.thread = std::thread([this, &worker] { WorkerLoop(worker); });
    } catch (...) {  // no thread to be had: refuse this connection, keep serving the others
      workers.pop_back();
    }
  } catch (...) {  // the peer left before we looked at it, or no memory: drop it
  }
}

void TcpServer::Impl::WorkerLoop(Worker& worker) noexcept {
  std::unique_lock lock(mutex);
  for (;;) {
    worker.wake.wait(lock, [&] { return worker.next.has_value() || stopping; });
    if (!worker.next) break;
    TcpConnection connection = std::move(*worker.next);
    worker.next.reset();
    lock.unlock();
    try {
      handler(connection);
    } catch (...) {  // the handler owns its error reporting; the connection just ends
    }
    connection.Close();
    lock.lock();
    if (stopping || idle.size() >= options.threadCacheSize) break;
    idle.push_back(&worker);
  }
  worker.finished = true;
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
  UniqueFd listener(socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (listener.Get() < 0) Fail("socket", errno);
  const int on = 1;
  setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.ss_family == AF_INET6) setsockopt(listener.Get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
  const std::string where = p.options.address + " port " + std::to_string(p.options.port);
  if (bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) {
    Fail("bind to " + where, errno);
  }
  if (listen(listener.Get(), SOMAXCONN) != 0) Fail("listen on " + where, errno);
  sockaddr_storage bound{};
  socklen_t boundLength = sizeof bound;
  getsockname(listener.Get(), reinterpret_cast<sockaddr*>(&bound), &boundLength);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC) != 0) Fail("pipe", errno);
  p.wakeRead = UniqueFd(wake[0]);
  p.wakeWrite = UniqueFd(wake[1]);
  p.listener = std::move(listener);
  p.port = SocketAddressPort(bound);
  p.registry = std::make_shared<TcpConnectionRegistry>();
  {
    std::scoped_lock lock(p.mutex);
    p.stopping = false;
  }
  try {
    p.acceptThread = std::thread([&p] { p.AcceptLoop(); });
  } catch (const std::system_error& e) {
    p.listener.Reset();
    p.wakeRead.Reset();
    p.wakeWrite.Reset();
    p.registry.reset();
    p.port = 0;
    throw Exception(std::string("cannot start the accept thread: ") + e.what());
  }
  p.running = true;
}

void TcpServer::Stop() noexcept {
  Impl& p = *impl_;
  if (!p.running) return;
  {
    std::scoped_lock lock(p.mutex);
    p.stopping = true;
  }
  const char byte = 0;
  while (write(p.wakeWrite.Get(), &byte, 1) < 0 && errno == EINTR) {
  }
  p.acceptThread.join();
  p.listener.Reset();
  // Every accepted connection is registered by now; shutting them down ends the handlers' reads.
  p.registry->ShutdownAll();
  std::list<Impl::Worker> workers;
  {
    std::scoped_lock lock(p.mutex);
    for (Impl::Worker& worker : p.workers) worker.wake.notify_one();
    workers.swap(p.workers);
    p.idle.clear();
  }
  for (Impl::Worker& worker : workers) worker.thread.join();
  p.wakeRead.Reset();
  p.wakeWrite.Reset();
  p.registry.reset();
  p.port = 0;
  p.running = false;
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

size_t TcpServer::IdleThreadCount() const {
  std::scoped_lock lock(impl_->mutex);
  return impl_->idle.size();
}

}  // namespace zo::platform
