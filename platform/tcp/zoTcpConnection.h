// zoTcpConnection.h: one connected TCP stream with time-outs on every wait (platform/tcp).
// A TcpConnection owns its socket and is used by one thread at a time; only the server that accepted
// it may shut it down from another thread (TcpServer::Stop). Writes never raise SIGPIPE.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/text/zoException.h"

namespace zo::platform {

// Raised when a read waited its whole time-out without a byte or the end of the stream arriving.
class SocketTimeout : public Exception {
 public:
  using Exception::Exception;
};

class TcpConnectionRegistry;

class TcpConnection final {
 public:
  // Bytes handed to one send call.
  static constexpr size_t kWriteChunk = 10000;

  // A closed connection.
  TcpConnection() noexcept;
  // Takes ownership of a connected stream socket. Throws zo::Exception (and closes it) when it is no
  // connected socket.
  explicit TcpConnection(int fd);
  ~TcpConnection();
  TcpConnection(TcpConnection&& other) noexcept;
  TcpConnection& operator=(TcpConnection&& other) noexcept;
  TcpConnection(const TcpConnection&) = delete;
  TcpConnection& operator=(const TcpConnection&) = delete;

  [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }

  // True when a read would not block within `timeout`: data came, or the peer closed or reset the
  // stream. False on time-out and on a closed connection.
  bool WaitForData(std::chrono::milliseconds timeout);

  // Reads up to `max` bytes into `buffer`, waiting at most `timeout` for the first of them. Returns the
  // count, or 0 when the peer closed (or reset) the stream or this connection is closed. Throws
  // SocketTimeout when nothing came in time and zo::Exception on another socket error.
  size_t Read(char* buffer, size_t max, std::chrono::milliseconds timeout);

  // Writes `data` in chunks of at most chunkSize bytes; each wait for the peer to take more may last
  // `timeout`. Returns the number of bytes written: data.size() on success, fewer when a wait ran out,
  // the peer went away or the connection is closed. Never throws for the peer's sake.
  size_t WriteAll(std::string_view data, std::chrono::milliseconds timeout, size_t chunkSize = kWriteChunk);

  // Sends up to Size bytes of the open file Fd from its current position (which advances) by the
  // kernel, without a pass through the process's memory; each wait for the peer to take more may last
  // `timeout`. Returns the bytes sent (fewer when a wait ran out, the peer went away or the file
  // ended), or -1 when the system cannot send from this file and nothing was sent. Never throws.
  int64_t SendFile(int Fd, int64_t Size, std::chrono::milliseconds timeout) noexcept;

  // The peer's IP address as text: dotted IPv4 (also for IPv4-mapped IPv6 peers) or IPv6.
  [[nodiscard]] const std::string& PeerAddress() const noexcept { return peerAddress_; }
  [[nodiscard]] uint16_t PeerPort() const noexcept { return peerPort_; }
  [[nodiscard]] uint16_t LocalPort() const noexcept { return localPort_; }

  // True when the server that accepted this connection has ended its reading side (as it stops): an end
  // of the stream that Read returns is then the server's doing, not the peer's. Never throws.
  [[nodiscard]] bool ReadsEndedByServer() const noexcept;

  // Ends our sending side (the peer reads the end of the stream); reading goes on. Never throws.
  void ShutdownWrite() noexcept;
  // Closes the socket. Never throws; a second call does nothing.
  void Close() noexcept;

 private:
  friend class TcpServer;
  TcpConnection(int fd, std::shared_ptr<TcpConnectionRegistry> registry);

  int fd_ = -1;
  std::shared_ptr<TcpConnectionRegistry> registry_;  // set for server-side connections
  std::string peerAddress_;
  uint16_t peerPort_ = 0;
  uint16_t localPort_ = 0;
};

}  // namespace zo::platform
