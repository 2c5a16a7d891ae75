// zoFileIo.cpp: write(2) loops, copy_file_range with a read/write fallback, and openat2.
#include "platform/posix/zoFileIo.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <poll.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

// The most bytes one copy_file_range call asks for; near the limit the request shrinks to what is
// left.
constexpr size_t kCopyChunk = 1 << 20;
// The size of the stack buffer the read/write fallback in CopyData moves bytes through.
constexpr size_t kReadChunk = 1 << 16;

// Errors that come from the destination side, so KernelCopy can report kWriteFailed rather than
// kReadFailed, since copy_file_range gives one errno for both files.
bool IsWriteError(int error) noexcept {
  return error == ENOSPC || error == EFBIG || error == EDQUOT || error == EROFS;
}

// flock(2), retried when a signal cuts it short.
bool Flock(int fd, int operation) noexcept {
  while (flock(fd, operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

// True when from has another byte past what was copied (which is consumed); errno tells a failed read.
bool HasMore(int from) noexcept {
  // Used only once the limit is reached: with limit 10 and a 10-byte source the read gets 0 and
  // the copy is kDone; with 11 bytes it gets one, so kLimitPassed.
  char byte;
  ssize_t n;
  do {
    n = read(from, &byte, 1);
  } while (n < 0 && errno == EINTR);
  return n > 0;
}

// The copy in the kernel. Answers the outcome, or nothing when the files do not allow it before the
// first byte (then plain reads and writes take over).
std::optional<CopyOutcome> KernelCopy(int from, int to, uint64_t limit, uint64_t& copied) noexcept {
  for (;;) {
    if (copied == limit) return HasMore(from) ? CopyOutcome::kLimitPassed : CopyOutcome::kDone;
    // With limit = 3 MiB + 5 and copied = 3 MiB, want is 5, so the copy never writes past the
    // limit.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kCopyChunk, limit - copied));
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, want, 0);
    if (n > 0) {
      copied += static_cast<uint64_t>(n);
      continue;
    }
    // Some pseudo files report their end at once although they have content: read them plainly.
    if (n == 0) return copied > 0 ? std::optional(CopyOutcome::kDone) : std::nullopt;
    if (errno == EINTR) continue;
    const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                             errno == EBADF || errno == EPERM;
    // Only a copy that has moved nothing can fall back; after the first byte, these errors are
    // real failures with errno left set for the caller.
    if (copied == 0 && unsupported) return std::nullopt;
    return IsWriteError(errno) ? CopyOutcome::kWriteFailed : CopyOutcome::kReadFailed;
  }
}

}  // namespace

bool WriteAll(int fd, const void* data, size_t size) noexcept {
  const auto* bytes = static_cast<const char*>(data);
  // A size of 0 returns true without calling write.
  while (size > 0) {
    const ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write that takes no bytes would loop forever, so it fails with EIO to give the caller an
      // errno.
      if (n == 0) errno = EIO;
      return false;
    }
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

std::string ReadSmallFile(int dir, const char* name) {
  std::string bytes;
  const UniqueFd file(openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!file) return bytes;
  constexpr size_t kChunk = 4096;
  for (;;) {
    const size_t had = bytes.size();
    // Grows by 4096, reads into the new room and trims to what arrived: a 5000-byte file takes
    // 4096 and then 904. A file of exactly 8192 needs a third read that gets 0.
    bytes.resize(had + kChunk);
    const size_t got = ReadUpTo(file.Get(), bytes.data() + had, kChunk);
    bytes.resize(had + got);
    if (got < kChunk) return bytes;
  }
}

size_t ReadUpTo(int fd, void* data, size_t size) noexcept {
  auto* bytes = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // A read error stops here with errno as read left it.
    if (n < 0) break;
    if (n == 0) {
      // errno 0 lets the caller tell the file's end from a read error after a short count.
      errno = 0;
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

CopyOutcome CopyData(int from, int to, uint64_t limit) noexcept {
  uint64_t copied = 0;
  // copied is shared with KernelCopy, but the fallback is only reached when it moved nothing.
  if (const std::optional<CopyOutcome> done = KernelCopy(from, to, limit, copied)) return *done;
  std::array<char, kReadChunk> buffer;
  for (;;) {
    if (copied == limit) return HasMore(from) ? CopyOutcome::kLimitPassed : CopyOutcome::kDone;
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), limit - copied));
    const ssize_t n = read(from, buffer.data(), want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return CopyOutcome::kReadFailed;
    // The source ended before the limit.
    if (n == 0) return CopyOutcome::kDone;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return CopyOutcome::kWriteFailed;
    copied += static_cast<uint64_t>(n);
  }
}

bool IsReadable(int fd) noexcept {
  // A zero timeout makes poll only look; an error or no event both read as false.
  pollfd ready{fd, POLLIN, 0};
  return poll(&ready, 1, 0) > 0;
}

std::string TempFileName() {
  uint64_t random = 0;
  // Without enough random bytes, the clock mixed with the pid shifted up still varies the name;
  // uniqueness rests on O_EXCL in CreateTempFile.
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random) {
    random = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (static_cast<uint64_t>(getpid()) << 32);
  }
  std::array<char, 40> name{};
  // %016llx pads to 16 lowercase hex digits, so the name is always 24 characters, the form
  // IsWriterTempFileName checks.
  snprintf(name.data(), name.size(), ".~zo%016llx.tmp", static_cast<unsigned long long>(random));
  return name.data();
}

bool IsWriterTempFileName(std::string_view name) noexcept {
  constexpr std::string_view kHead = ".~zo";
  constexpr std::string_view kTail = ".tmp";
  constexpr size_t kDigits = 16;
  // Only exactly 24 characters with the right head and tail pass; the digits must then be
  // lowercase hex, as snprintf writes them.
  if (name.size() != kHead.size() + kDigits + kTail.size() || !name.starts_with(kHead) ||
      !name.ends_with(kTail))
    return false;
  const std::string_view digits = name.substr(kHead.size(), kDigits);
  return std::all_of(digits.begin(), digits.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Offset 0 and length 0 cover the file to its end.
void StartWriteback(int fd) noexcept { (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

bool LockWhole(int fd) noexcept { return Flock(fd, LOCK_EX); }

bool TryLockWhole(int fd) noexcept { return Flock(fd, LOCK_EX | LOCK_NB); }

UniqueFd CreateTempFile(int dir, int flags, unsigned mode, std::string& name) {
  // A name already taken costs one try; any other open error returns at once with errno set.
  constexpr int kTries = 16;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    std::string candidate = TempFileName();
    UniqueFd file(OpenBeneath(dir, candidate.c_str(), flags | O_CREAT | O_EXCL, mode));
    if (!file) {
      if (errno == EEXIST) continue;
      return file;
    }
    struct stat info {};
    if (!LockWhole(file.Get())) {
      // unlinkat may overwrite errno, so the lock's error is saved and restored; the unlocked file
      // is removed so it is not left behind.
      const int error = errno;
      (void)unlinkat(dir, candidate.c_str(), 0);
      errno = error;
      return {};
    }
    // A sweep may have taken it as abandoned between its making and its lock: then it is gone.
    if (fstat(file.Get(), &info) == 0 && info.st_nlink > 0) {
      name = std::move(candidate);
      return file;
    }
  }
  // All 16 tries met taken or removed names.
  errno = EEXIST;
  return {};
}

const char* FileKindText(unsigned mode) noexcept {
  if (S_ISREG(mode)) return "a plain file";
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "of an unknown kind";
}

int OpenBeneath(int dir, const char* name, int flags, unsigned mode) noexcept {
  open_how how{};
  // O_NOFOLLOW and O_CLOEXEC are added whatever the caller passed.
  how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // openat2 rejects a nonzero mode without O_CREAT or O_TMPFILE, so it is cleared then.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const long fd = syscall(SYS_openat2, dir, name, &how, sizeof how);
  // ENOSYS, EPERM and E2BIG mean openat2 itself could not run; any other error is the open's own
  // answer and is returned.
  if (fd >= 0 || (errno != ENOSYS && errno != EPERM && errno != E2BIG)) return static_cast<int>(fd);
  // Where openat2 is missing or filtered, O_NOFOLLOW does the same for a single component.
  return openat(dir, name, flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

}  // namespace zo::platform
