// zoLockFile.h: an exclusive flock on a file beneath an open folder, the step both kinds of named lock
// take (platform/mutex). Stateless and reentrant.
#pragma once

#include <string>
#include <string_view>

#include "platform/mutex/zoNamedMutex.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

struct LockFileResult {
  MutexStatus status = MutexStatus::kError;  // kAcquired, kHeld or kError
  int errorCode = 0;                         // kError: the errno of the call that failed
  // kAcquired: the descriptor that holds the lock; kHeld: the file that another holder has locked.
  UniqueFd file;
};

// "<name>.lock": the file of a lock's name.
[[nodiscard]] std::string LockFileName(std::string_view name);
// The folder path as given without its trailing "/" ("." for an empty one).
[[nodiscard]] std::string LockFolderText(std::string_view folder);

// flock without waiting: 0 when taken, EWOULDBLOCK when another holder has a conflicting lock, else the
// errno.
int TryFlock(int fd, int mode) noexcept;

// Opens `fileName` beneath the folder descriptor `folder` with `flags` (O_CREAT makes a missing file with
// mode 0600; a symbolic link is never followed) and takes an exclusive flock without waiting. A file that
// a releasing holder removed from the folder meanwhile is of no use and is opened again, so two callers
// never both hold a lock on what the name means. Never throws.
LockFileResult LockFileAt(int folder, const std::string& fileName, int flags);

}  // namespace zo::platform
