// zoLockFile.cpp: the flock step of the named locks.
#include "platform/mutex/zoLockFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>

namespace zo::platform {

std::string LockFileName(std::string_view name) {
  return std::string(name) + std::string(NamedMutex::kFileSuffix);
}

std::string LockFolderText(std::string_view folder) {
  std::string out(folder.empty() ? std::string_view(".") : folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

int TryFlock(int fd, int mode) noexcept {
  for (;;) {
    if (flock(fd, mode | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

LockFileResult LockFileAt(int folder, const std::string& fileName, int flags) {
  // A holder that removes its lock file does so before it lets go: a lock taken on a file no longer at
  // the name is of no use, and the name is tried again.
  for (;;) {
    UniqueFd file(
        openat(folder, fileName.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0600));
    if (!file) return {MutexStatus::kError, errno, {}};
    if (const int error = TryFlock(file.Get(), LOCK_EX); error != 0) {
      if (error == EWOULDBLOCK) return {MutexStatus::kHeld, 0, std::move(file)};
      return {MutexStatus::kError, error, {}};
    }
    struct stat locked {};
    struct stat named {};
    if (fstat(file.Get(), &locked) != 0) return {MutexStatus::kError, errno, {}};
    if (fstatat(folder, fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return {MutexStatus::kError, errno, {}};
    } else if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
      return {MutexStatus::kAcquired, 0, std::move(file)};
    }
  }
}

}  // namespace zo::platform
