// zoTcpServer.h: a blocking TCP server with one thread per connection (platform/tcp).
// Worker threads wait in accept on the listener themselves, so a connection goes to a waiting thread
// without a hand-over; the worker calls the handler, closes the connection and waits again while
// fewer than threadCacheSize wait, else it ends. When the last waiting worker takes a connection it
// starts another first, so there is no cap on the number of connections served at once. Start, Stop
// and the destructor belong to one owning thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/tcp/zoTcpConnection.h"

namespace zo::platform {

struct TcpServerOptions {
  // The numeric IPv4 or IPv6 address to listen on ("127.0.0.1", "::1", "[::1]"); empty listens on every
  // IPv4 address. An IPv6 listener accepts IPv6 only.
  std::string address;
  // 0 lets the system pick a free port; Port() tells which.
  uint16_t port = 0;
  // Finished worker threads kept for reuse.
  size_t threadCacheSize = 10;
  // Worker threads started with the server (at most threadCacheSize; at least one is).
  size_t preStartedThreads = 0;
};

class TcpServer final {
 public:
  // Called on a worker thread for each accepted connection; the connection is closed when it returns.
  // An exception escaping it is dropped together with the connection.
  using Handler = std::function<void(TcpConnection&)>;

  TcpServer(TcpServerOptions options, Handler handler);
  // Stops the server. Never throws.
  ~TcpServer();
  TcpServer(const TcpServer&) = delete;
  TcpServer& operator=(const TcpServer&) = delete;

  // Binds (SO_REUSEADDR, never SO_REUSEPORT: a port in use fails), listens and starts accepting.
  // Throws zo::Exception naming the step and the system's reason: a bad address, a port in use, no
  // permission. Does nothing when already running.
  void Start();

  // Stops accepting, shuts down every open connection (a handler waiting in Read sees the end of the
  // stream at once) and joins all threads. Handlers still busy elsewhere are waited for. Must not be
  // called from a handler. Never throws; the server may be started again afterwards.
  void Stop() noexcept;

  // Stops so that every connection taken is served: first the connections waiting in the listener's
  // queue are taken and handed to workers as before (waiting at most ReadGrace for that), then no more
  // is accepted (the system refuses later ones). The handlers of the connections taken run on; once
  // ReadGrace has passed the reading side of those still open is ended (a handler waiting for bytes sees
  // the end of the stream, one writing its reply goes on), once Grace has passed they are shut down as
  // Stop does. Then the threads are joined. Must not be called from a handler. Never throws.
  void Drain(std::chrono::milliseconds ReadGrace, std::chrono::milliseconds Grace) noexcept;

  [[nodiscard]] bool IsRunning() const noexcept;
  // The port listened on; 0 when not running.
  [[nodiscard]] uint16_t Port() const noexcept;
  // Connections accepted and not yet closed. REQUIRES: called by the owning thread (for tests and status).
  [[nodiscard]] size_t ConnectionCount() const;
  // Worker threads alive, busy or idle; and those waiting for a connection.
  [[nodiscard]] size_t ThreadCount() const;
  [[nodiscard]] size_t IdleThreadCount() const;

 private:
  struct Impl;
  static TcpConnection Adopt(int fd, std::shared_ptr<TcpConnectionRegistry> registry);

  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
