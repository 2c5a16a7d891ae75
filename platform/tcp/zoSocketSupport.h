// zoSocketSupport.h: address texts, errno texts and the live-connection registry shared by the TCP
// units (platform/tcp). Internal to the folder: callers include zoTcpServer.h or zoTcpClient.h.
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstddef>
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
// A socket leaves the registry before it is closed, so a descriptor number is never shut down after
// reuse. The sockets are spread over shards by number, each with its own lock, so connections that
// open and close at once rarely wait for each other.
class TcpConnectionRegistry {
 public:
  void Add(int fd) {
    Shard& shard = ShardOf(fd);
    std::scoped_lock lock(shard.mutex);
    shard.fds.insert(fd);
    if (shard.shutDown) {
      shutdown(fd, SHUT_RDWR);
    } else if (shard.readsShutDown) {
      shutdown(fd, SHUT_RD);
    }
  }
  void CloseAndRemove(int fd);
  // Shuts down every registered socket and every one added later.
  void ShutdownAll() {
    for (Shard& shard : shards_) {
      std::scoped_lock lock(shard.mutex);
      shard.shutDown = true;
      for (const int fd : shard.fds) shutdown(fd, SHUT_RDWR);
    }
  }
  // Ends the reading side of every registered socket and every one added later: a reader sees the end
  // of the stream, a writer goes on.
  void ShutdownReads() {
    for (Shard& shard : shards_) {
      std::scoped_lock lock(shard.mutex);
      shard.readsShutDown = true;
      for (const int fd : shard.fds) shutdown(fd, SHUT_RD);
    }
  }
  // True once the reading side of the registered socket fd was ended here (ShutdownReads, ShutdownAll).
  [[nodiscard]] bool ReadsShutDown(int fd) {
    Shard& shard = ShardOf(fd);
    std::scoped_lock lock(shard.mutex);
    return shard.fds.contains(fd) && (shard.readsShutDown || shard.shutDown);
  }
  [[nodiscard]] size_t Count() {
    size_t count = 0;
    for (Shard& shard : shards_) {
      std::scoped_lock lock(shard.mutex);
      count += shard.fds.size();
    }
    return count;
  }

 private:
  struct Shard {
    std::mutex mutex;
    std::unordered_set<int> fds;
    bool shutDown = false;
    bool readsShutDown = false;
  };
  static constexpr size_t kShards = 16;

  Shard& ShardOf(int fd) noexcept { return shards_[static_cast<size_t>(fd) % kShards]; }

  std::array<Shard, kShards> shards_;
};

}  // namespace zo::platform
