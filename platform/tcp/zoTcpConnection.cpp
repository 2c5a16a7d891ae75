// zoTcpConnection.cpp: poll before every read and write; MSG_DONTWAIT keeps each call from blocking
// past its time-out, MSG_NOSIGNAL keeps a vanished peer from raising SIGPIPE.
#include "platform/tcp/zoTcpConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <utility>

#include "platform/tcp/zoSocketSupport.h"

namespace zo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Waits for `events` until `deadline`; the revents, or 0 on time-out.
short WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
    pollfd entry{fd, events, 0};
    // Rounded up and clamped as in the client: a past deadline polls once with 0, and the upper
    // bound keeps the count within int.
    const int rc = poll(&entry, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
    // The revents may hold POLLHUP or POLLERR instead of the requested event, so callers that care
    // test the bits.
    if (rc > 0) return entry.revents;
    if (rc == 0) return 0;
    // Any poll failure other than EINTR is reported as POLLERR. Callers then treat it as an error
    // event rather than as a time-out, which is 0.
    if (errno != EINTR) return POLLERR;
  }
}

// Errors that mean the peer is gone rather than that we misused the socket.
bool PeerGone(int error) {
  // Read maps these errors to an end of stream (returns 0) instead of throwing.
  return error == ECONNRESET || error == EPIPE || error == ENOTCONN || error == ETIMEDOUT ||
         error == ECONNABORTED || error == EHOSTUNREACH || error == ENETUNREACH;
}

}  // namespace

TcpConnection::TcpConnection() noexcept = default;

TcpConnection::TcpConnection(int fd) : TcpConnection(fd, nullptr) {}

TcpConnection::TcpConnection(int fd, std::shared_ptr<TcpConnectionRegistry> registry)
    : fd_(fd), registry_(std::move(registry)) {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  // getpeername fails when the descriptor is not a connected socket. Close releases it (through
  // the registry when one is set) before the throw, because no destructor runs for a constructor
  // that throws.
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0) {
    const int error = errno;
    Close();
    throw Exception("not a connected socket: " + SocketErrorText(error));
  }
  peerAddress_ = SocketAddressText(peer);
  peerPort_ = SocketAddressPort(peer);
  sockaddr_storage local{};
  length = sizeof local;
  // The local port is optional: when getsockname fails it stays 0 and the connection is still
  // built.
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
    localPort_ = SocketAddressPort(local);
  }
}

TcpConnection::~TcpConnection() { Close(); }

// The source is left with fd -1, so its destructor's Close does nothing.
TcpConnection::TcpConnection(TcpConnection&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      registry_(std::move(other.registry_)),
      peerAddress_(std::move(other.peerAddress_)),
      peerPort_(other.peerPort_),
      localPort_(other.localPort_) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
  if (this != &other) {
    // This object's own socket is closed first so it is not leaked. The self-check keeps the
    // socket being moved from closing itself.
    Close();
    fd_ = std::exchange(other.fd_, -1);
    registry_ = std::move(other.registry_);
    peerAddress_ = std::move(other.peerAddress_);
    peerPort_ = other.peerPort_;
    localPort_ = other.localPort_;
  }
  return *this;
}

bool TcpConnection::WaitForData(milliseconds timeout) {
  if (fd_ < 0) return false;
  return WaitFor(fd_, POLLIN, Clock::now() + timeout) != 0;
}

size_t TcpConnection::Read(char* buffer, size_t max, milliseconds timeout) {
  // A max of 0 returns 0 without calling recv, which the caller cannot tell apart from an end of
  // stream.
  if (fd_ < 0 || max == 0) return 0;
  // Bytes already there are taken at once; only an empty socket is waited for.
  std::optional<Clock::time_point> deadline;
  for (;;) {
    // MSG_DONTWAIT makes only this call non-blocking while the descriptor itself blocks. A result
    // of 0 is the end of the stream.
    const ssize_t n = recv(fd_, buffer, max, MSG_DONTWAIT);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      // A reset or vanished peer reads as an ordinary end of stream.
      if (PeerGone(errno)) return 0;
      throw Exception("socket read failed: " + SocketErrorText(errno));
    }
    // The deadline is set at the first empty read and then kept. A wake-up with no data then
    // shortens the remaining wait instead of restarting it.
    if (!deadline) deadline = Clock::now() + timeout;
    // Any non-zero revents, POLLHUP or POLLERR included, loops back to recv, which then reports
    // the data, the end or the error.
    if (WaitFor(fd_, POLLIN, *deadline) == 0) throw SocketTimeout("socket read timed out");
  }
}

bool TcpConnection::ReadsEndedByServer() const noexcept {
  try {
    return fd_ >= 0 && registry_ != nullptr && registry_->ReadsShutDown(fd_);
  } catch (...) {  // a lock that cannot be taken: the peer's end, as it was before the server knew
    return false;
  }
}

size_t TcpConnection::WriteAll(std::string_view data, milliseconds timeout, size_t chunkSize) {
  size_t written = 0;
  while (fd_ >= 0 && written < data.size()) {
    // A chunkSize of 0 is treated as 1 so the loop always advances. For example, 25000 bytes at
    // the default size are offered as 10000, 10000 and 5000.
    const size_t chunk = std::min(std::max<size_t>(chunkSize, 1), data.size() - written);
    const ssize_t n = send(fd_, data.data() + written, chunk, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      written += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Hard send errors end the loop and return the partial count instead of throwing. A send of 0
    // falls through to the wait.
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) break;
    // Unlike Read, each stall gets a fresh full time-out, so the total time of WriteAll has no
    // bound.
    const short events = WaitFor(fd_, POLLOUT, Clock::now() + timeout);
    if (events == 0 || (events & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
  }
  return written;
}

int64_t TcpConnection::SendFile(int Fd, int64_t Size, milliseconds timeout) noexcept {
  if (fd_ < 0) return 0;
  // The socket blocks; for the send waits to keep their time-out it does not while the file goes.
  const int flags = fcntl(fd_, F_GETFL);
  // When the flags cannot be read or set, -1 is returned with nothing sent, the same answer as for
  // a file that cannot be sent.
  if (flags < 0 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) return -1;
  int64_t sent = 0;
  while (sent < Size) {
    // The nullptr offset makes sendfile use and advance the file's own position. Each call is
    // capped at 1 << 30 bytes.
    const ssize_t n = sendfile(fd_, Fd, nullptr, static_cast<size_t>(std::min<int64_t>(Size - sent, 1 << 30)));
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n == 0) break;  // the file ended
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const short events = WaitFor(fd_, POLLOUT, Clock::now() + timeout);
      if (events == 0 || (events & (POLLERR | POLLHUP | POLLNVAL)) != 0) break;
      continue;
    }
    // These errors on the first call mean the file cannot go through sendfile. Once some bytes
    // have gone, the partial count is returned instead, so the caller does not resend them.
    if (sent == 0 && (errno == EINVAL || errno == ENOSYS || errno == EOVERFLOW)) sent = -1;
    break;
  }
  // The saved flags are restored on every path past the switch above, so the socket blocks again.
  fcntl(fd_, F_SETFL, flags);
  return sent;
}

void TcpConnection::ShutdownWrite() noexcept {
  if (fd_ >= 0) shutdown(fd_, SHUT_WR);
}

void TcpConnection::Close() noexcept {
  if (fd_ < 0) return;
  // fd_ is cleared first, so a second Close or the destructor returns early.
  const int fd = std::exchange(fd_, -1);
  if (registry_) {
    // A server-side connection hands its descriptor to the registry's CloseAndRemove instead of
    // closing it here, so the registry's record and the descriptor end together.
    registry_->CloseAndRemove(fd);
    registry_.reset();
  } else {
    close(fd);
  }
}

}  // namespace zo::platform
