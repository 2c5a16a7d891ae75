// zoTcpClient.cpp: getaddrinfo, then a non-blocking connect per address awaited with poll.
#include "platform/tcp/zoTcpClient.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/tcp/zoSocketSupport.h"

namespace zo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using AddrInfo = std::unique_ptr<addrinfo, decltype([](addrinfo* p) { freeaddrinfo(p); })>;

// Connects one socket to one address before `deadline`; the descriptor, or -1 with `error` set.
int ConnectOne(const addrinfo& address, Clock::time_point deadline, int& error) {
  // The socket is non-blocking from the start, so connect returns at once with EINPROGRESS and the
  // wait can be bounded by the deadline. Close-on-exec keeps the descriptor out of child
  // processes.
  const int fd = socket(address.ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  int rc = connect(fd, address.ai_addr, address.ai_addrlen);
  if (rc != 0 && errno == EINPROGRESS) {
    for (;;) {
      // The time left is rounded up to whole milliseconds, so 0.4 ms left becomes 1 rather than a
      // busy 0. A deadline already past clamps to 0, and poll then only checks once.
      const auto left = std::chrono::ceil<milliseconds>(deadline - Clock::now()).count();
      pollfd entry{fd, POLLOUT, 0};
      rc = poll(&entry, 1, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
      // EINTR retries with the remaining time computed again, so the whole wait still ends at the
      // deadline.
      if (rc < 0 && errno == EINTR) continue;
      break;
    }
    if (rc == 0) {
      error = ETIMEDOUT;
    } else if (rc < 0) {
      error = errno;
    } else {
      // A writable socket only means the attempt finished. SO_ERROR tells whether it succeeded (0)
      // or why it failed, for example ECONNREFUSED.
      socklen_t length = sizeof error;
      if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    }
    rc = error == 0 ? 0 : -1;
  } else if (rc != 0) {
    error = errno;
  }
  if (rc != 0) {
    close(fd);
    return -1;
  }
  // Callers read and write with their own time-outs; the descriptor itself blocks again.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

TcpConnection ConnectResolved(const std::string& host, uint16_t port, milliseconds timeout, int flags) {
  const auto deadline = Clock::now() + timeout;
  const std::string where = "cannot connect to " + host + ":" + std::to_string(port) + ": ";
  std::string name = host;
  // Strips the brackets, so "[::1]" becomes "::1", which getaddrinfo accepts.
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // AI_NUMERICSERV fits because the port is always passed as digits. `flags` adds AI_NUMERICHOST
  // for ConnectAddress.
  hints.ai_flags = AI_NUMERICSERV | flags;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
  // Wrapping the list here frees it on every exit, including the throws below.
  const AddrInfo addresses(found);
  if (rc != 0) throw Exception(where + gai_strerror(rc));
  // This reason is reported only when the resolver gives no address at all. Each failed attempt
  // overwrites it, so the exception names the last address's reason.
  int error = EHOSTUNREACH;
  for (const addrinfo* a = addresses.get(); a != nullptr; a = a->ai_next) {
    // All addresses share one deadline. Once it is spent, the remaining addresses are not tried
    // and the reason becomes ETIMEDOUT.
    if (Clock::now() >= deadline) {
      error = ETIMEDOUT;
      break;
    }
    const int fd = ConnectOne(*a, deadline, error);
    if (fd >= 0) return TcpConnection(fd);
  }
  throw Exception(where + SocketErrorText(error));
}

}  // namespace

TcpConnection TcpClient::Connect(const std::string& host, uint16_t port, milliseconds timeout) {
  return ConnectResolved(host, port, timeout, 0);
}

// AI_NUMERICHOST makes getaddrinfo fail on a name instead of looking it up, so the throw carries
// the resolver's message.
TcpConnection TcpClient::ConnectAddress(const std::string& address, uint16_t port, milliseconds timeout) {
  return ConnectResolved(address, port, timeout, AI_NUMERICHOST);
}

}  // namespace zo::platform
