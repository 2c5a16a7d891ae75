// zoUniqueFd.h: the one owner of a POSIX file descriptor (platform/posix).
// A UniqueFd is move-only and not synchronised; distinct objects may be used on distinct threads.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

namespace zo::platform {

// Owns one open descriptor (or none, -1) and closes it on destruction.
class UniqueFd {
 public:
  UniqueFd() noexcept = default;
  // Takes ownership of fd; a negative value (a failed open) owns nothing.
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { Reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }

  // The descriptor, or -1; ownership stays here.
  [[nodiscard]] int Get() const noexcept { return fd_; }
  // True while a descriptor is owned.
  explicit operator bool() const noexcept { return fd_ >= 0; }
  // Gives up ownership without closing; the caller closes the returned descriptor.
  [[nodiscard]] int Release() noexcept { return std::exchange(fd_, -1); }
  // Closes the owned descriptor (if any) and takes fd instead. errno is preserved, so a failure
  // reported by the caller's last call survives the cleanup.
  void Reset(int fd = -1) noexcept {
    const int old = std::exchange(fd_, fd);
    if (old >= 0 && old != fd) {
      const int saved = errno;
      ::close(old);
      errno = saved;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace zo::platform
