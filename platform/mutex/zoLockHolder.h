// zoLockHolder.h: who holds a lock on a file, as the kernel's list of locks names it (platform/mutex).
// Stateless and reentrant.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zo::platform {

struct LockHolder {
  int64_t pid = 0;              // the process that took the lock; 0 where the system does not name it
  std::optional<uint32_t> uid;  // its effective user, while the process lives and this process may see it
};

// The process holding a granted lock (flock or POSIX) on the file `device`/`inode` in the text of
// /proc/locks: nullopt when none is listed, 0 for a lock whose holder is not named (an open file
// description lock lists -1). Waiting requests ("->" lines) hold nothing. Linear in the text.
[[nodiscard]] std::optional<int64_t> FindLockPid(std::string_view procLocks, dev_t device, ino_t inode);

// The holder of a granted lock on the file as this process can see it: nullopt when no lock on it is
// listed, which also happens for a holder in a process id namespace this process cannot see. Never throws
// but for allocation.
[[nodiscard]] std::optional<LockHolder> FindLockHolder(dev_t device, ino_t inode);

// False where the kernel's list of locks may leave a holder out: in a process id namespace below the
// machine's first, whose /proc lists no lock of a process it cannot see (and where this cannot be told).
// Never throws.
[[nodiscard]] bool SeesEveryLockHolder() noexcept;

// The user's name, or its number where the user database has no name for it.
[[nodiscard]] std::string UserName(uint32_t uid);

// "user root", or "user id 1234" where the user database has no name for it.
[[nodiscard]] std::string DescribeUser(uint32_t uid);

// "process 1234, user root": the process, and its user (DescribeUser) where the system tells; empty for a
// holder the system does not name.
[[nodiscard]] std::string DescribeHolder(const LockHolder& holder);

}  // namespace zo::platform
