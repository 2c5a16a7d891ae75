// zoFileIo.h: whole writes, descriptor-to-descriptor copies, opens that follow no link, a look at whether
// a descriptor is ready and an early start of a file's writeback (platform/posix).
// The one write loop and the one copy of the project. Stateless; every function may run on any thread.
// Failures set errno and are reported by the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

// Writes all size bytes at the current position of fd, retrying short writes and EINTR. False with
// errno set when fewer were written (a write that takes nothing reads as EIO). Never throws.
bool WriteAll(int fd, const void* data, size_t size) noexcept;
inline bool WriteAll(int fd, std::string_view bytes) noexcept {
  return WriteAll(fd, bytes.data(), bytes.size());
}

// Reads until size bytes arrived or the file ended; the count read. A read error stops early with
// errno set; errno is 0 when fewer bytes arrived because the file ended. Never throws.
[[nodiscard]] size_t ReadUpTo(int fd, void* data, size_t size) noexcept;

// The whole of a small file (one of /proc or of a control group) named by name in the folder dir (AT_FDCWD:
// name is a path): what could be read when it ends meanwhile, as a process's files do when it ends;
// nothing when it cannot be opened. Throws std::bad_alloc only.
[[nodiscard]] std::string ReadSmallFile(int dir, const char* name);

// How CopyData ended; errno tells why it failed.
enum class CopyOutcome { kDone, kReadFailed, kWriteFailed, kLimitPassed };

// Copies everything from the current position of from to the current position of to. A source with
// more than limit bytes left stops the copy at limit bytes written, with kLimitPassed. Never throws.
[[nodiscard]] CopyOutcome CopyData(int from, int to,
                                   uint64_t limit = std::numeric_limits<uint64_t>::max()) noexcept;

// True when a read of fd would not block now (for a pidfd: its process has ended). Never waits, never
// throws.
[[nodiscard]] bool IsReadable(int fd) noexcept;

// A fresh hidden name for a temp file, ".~zo" + 16 random hexadecimal digits + ".tmp"; create it with
// O_EXCL, which makes sure it is new.
[[nodiscard]] std::string TempFileName();
// True for a name of TempFileName's form.
[[nodiscard]] bool IsWriterTempFileName(std::string_view name) noexcept;

// Creates a new temp file of TempFileName's form in the folder dir (O_CREAT | O_EXCL, flags and mode
// besides) and locks it (flock) for as long as the descriptor is open, so a sweep of what crashed
// writers left (PrivateFolder::TakeAbandoned) passes it by; name gets its name. An empty descriptor with
// errno set when none could be made. Throws std::bad_alloc only.
[[nodiscard]] UniqueFd CreateTempFile(int dir, int flags, unsigned mode, std::string& name);

// Starts writing the data of the file fd to the disk without waiting, so that the syncs that follow find
// it on its way and one journal commit takes every file synced after it. Only a hint: errors surface in
// the sync. Never throws.
void StartWriteback(int fd) noexcept;

// flock(LOCK_EX) on fd, waiting for it; false with errno set when it cannot be taken. Never throws.
bool LockWhole(int fd) noexcept;
// The same without waiting: false when another descriptor holds a lock. Never throws.
bool TryLockWhole(int fd) noexcept;

// What a file of the type bits of mode is, for messages about what stands where a plain file belongs:
// "a folder", "a symbolic link", "a FIFO", "a socket", "a device". Never throws.
[[nodiscard]] const char* FileKindText(unsigned mode) noexcept;

// Opens name, a single path component, in the folder dir without following a link of any kind
// (openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS where the kernel has it,
// else openat with O_NOFOLLOW); O_CLOEXEC is added. The descriptor, or -1 with errno set (ELOOP for a
// symbolic link). Never throws.
[[nodiscard]] int OpenBeneath(int dir, const char* name, int flags, unsigned mode = 0) noexcept;

}  // namespace zo::platform
