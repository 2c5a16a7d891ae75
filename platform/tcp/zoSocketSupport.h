// zoSocketSupport.h: address texts, errno texts and the live-connection registry shared by the TCP
// units (platform/tcp). Internal to the folder: callers include zoTcpServer.h or zoTcpClient.h.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>

namespace zo::platform {

// The system's text for an errno value.
[[nodiscard]] std::string SocketErrorText(int error);

// The IP address of an IPv4 or IPv6 socket address as text, IPv4-mapped IPv6 shown as IPv4; empty
// for other families.
[[nodiscard]] std::string SocketAddressText(const sockaddr_storage& address);
[[nodiscard]] uint16_t SocketAddressPort(const sockaddr_storage& address);

// The sockets a server has handed out and not yet closed, so that stopping can wake their readers.
// A socket is closed under the lock, so a descriptor number is never shut down after reuse.
class TcpConnectionRegistry {
 public:
  void Add(int fd) {
    std::scoped_lock lock(mutex_);
    fds_.insert(fd);
    if (shutDown_) shutdown(fd, SHUT_RDWR);
  }
  void CloseAndRemove(int fd);
  // Shuts down every registered socket and every one added later.
  void ShutdownAll() {
    std::scoped_lock lock(mutex_);
    shutDown_ = true;
    for (const int fd : fds_) shutdown(fd, SHUT_RDWR);
  }
  [[nodiscard]] size_t Count() {
    std::scoped_lock lock(mutex_);
    return fds_.size();
  }

 private:
  std::mutex mutex_;
  std::unordered_set<int> fds_;
  bool shutDown_ = false;
};

}  // namespace zo::platform
