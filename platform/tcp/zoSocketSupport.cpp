// zoSocketSupport.cpp: inet_ntop texts and registry closing.
#include "platform/tcp/zoSocketSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

namespace zo::platform {

std::string SocketErrorText(int error) {
  char buffer[256];
  // This strerror_r returns a pointer, possibly to static text rather than `buffer`, and the
  // return copies it into the string.
  return strerror_r(error, buffer, sizeof buffer);
}

std::string SocketAddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET) {
    // The family check makes the reinterpretation as sockaddr_in valid.
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    if (inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) == nullptr) return {};
    return text;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
      if (inet_ntop(AF_INET, &v6.sin6_addr.s6_addr[12], text, sizeof text) == nullptr) return {};
    } else if (inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) == nullptr) {
      return {};
    }
    return text;
  }
  return {};
}

uint16_t SocketAddressPort(const sockaddr_storage& address) {
  // Converts from network byte order; other families give 0.
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
  return 0;
}

void TcpConnectionRegistry::CloseAndRemove(int fd) {
  {
    // Removed under the shard lock before close, so a shutdown never hits a reused descriptor
    // number; close itself runs outside the lock.
    Shard& shard = ShardOf(fd);
    std::scoped_lock lock(shard.mutex);
    shard.fds.erase(fd);
  }
  close(fd);
}

}  // namespace zo::platform
