// zoMachineMutex.cpp: names in the abstract unix socket namespace, taken by binding them.
#include "platform/mutex/zoMachineMutex.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace zo::platform {
namespace {

bool HasControlCharacter(std::string_view text) noexcept {
  return std::any_of(text.begin(), text.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Binds a new socket to the abstract name of scope and name: the descriptor holding it, or an empty one
// with errno (EADDRINUSE when another holder has it).
UniqueFd Bind(std::string_view scope, std::string_view name) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return fd;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The leading zero byte puts the name in the abstract namespace; it ends where the length says.
  char* at = address.sun_path + 1;
  at = std::copy(scope.begin(), scope.end(), at);
  *at++ = '/';
  at = std::copy(name.begin(), name.end(), at);
  const auto length = static_cast<socklen_t>(at - reinterpret_cast<char*>(&address));
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) fd.Reset();
  return fd;
}

MutexResult Result(MutexStatus status) { return {status, 0}; }

}  // namespace

MachineMutex::MachineMutex(std::string scope, std::string name)
    : scope_(std::move(scope)), name_(std::move(name)) {}

MachineMutex::~MachineMutex() { Release(); }

bool MachineMutex::IsValidName(std::string_view scope, std::string_view name) noexcept {
  if (scope.empty() || name.empty() || scope.size() + 1 + name.size() > kLongestName) return false;
  return !HasControlCharacter(scope) && !HasControlCharacter(name);
}

MutexResult MachineMutex::TryAcquire() {
  if (Held()) return Result(MutexStatus::kAcquired);
  if (!IsValidName(scope_, name_)) return Result(MutexStatus::kInvalidName);
  fd_ = Bind(scope_, name_);
  if (fd_) return Result(MutexStatus::kAcquired);
  return errno == EADDRINUSE ? Result(MutexStatus::kHeld) : MutexResult{MutexStatus::kError, errno};
}

bool MachineMutex::Release() noexcept {
  if (!Held()) return false;
  fd_.Reset();  // closing the only descriptor frees the name
  return true;
}

MutexResult MachineMutex::IsHeld(std::string_view scope, std::string_view name) {
  if (!IsValidName(scope, name)) return Result(MutexStatus::kInvalidName);
  const UniqueFd probe = Bind(scope, name);
  if (probe) return Result(MutexStatus::kFree);
  return errno == EADDRINUSE ? Result(MutexStatus::kHeld) : MutexResult{MutexStatus::kError, errno};
}

MutexResult MachineMutex::WaitForRelease(std::string_view scope, std::string_view name,
                                         std::chrono::milliseconds wait) {
  return WaitWhileHeld([&] { return IsHeld(scope, name); }, wait);
}

}  // namespace zo::platform
