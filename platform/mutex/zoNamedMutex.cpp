// zoNamedMutex.cpp: lock files under the lock folder, taken with flock.
#include "platform/mutex/zoNamedMutex.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <utility>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

constexpr std::chrono::milliseconds kPollInterval{10};

MutexResult Status(MutexStatus status) { return {status, 0}; }
MutexResult Failure(int error) { return {MutexStatus::kError, error}; }

std::string FolderText(std::string_view folder) {
  std::string out(folder.empty() ? std::string_view(".") : folder);
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Creates every missing level of `folder` with mode 0700; existing levels are left as they are.
int CreateFolder(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string level = folder.substr(0, slash);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

// flock without waiting: 0 when taken, EWOULDBLOCK when held elsewhere, else the errno.
int TryLock(int fd, int mode) {
  for (;;) {
    if (flock(fd, mode | LOCK_NB) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

// Opens the lock file of a valid name below the folder; -1 with errno on failure.
int OpenLockFile(const std::string& folder, std::string_view name, int flags) {
  const UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.Get() < 0) return -1;
  const std::string file = std::string(name) + std::string(NamedMutex::kFileSuffix);
  return openat(dir.Get(), file.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600);
}

}  // namespace

NamedMutex::NamedMutex(std::string lockFolder, std::string name)
    : folder_(FolderText(lockFolder)), name_(std::move(name)) {}

NamedMutex::~NamedMutex() { Release(); }

bool NamedMutex::IsValidName(std::string_view name) noexcept {
  if (name.empty() || name.size() + kFileSuffix.size() > NAME_MAX) return false;
  if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string NamedMutex::FilePath() const { return folder_ + "/" + name_ + std::string(kFileSuffix); }

MutexResult NamedMutex::TryAcquire() {
  if (Held()) return Status(MutexStatus::kAcquired);
  if (!IsValidName(name_)) return Status(MutexStatus::kInvalidName);
  if (const int error = CreateFolder(folder_); error != 0) return Failure(error);
  // A holder that removes its lock file (ReleaseAndRemove) does so before it lets go: a lock taken on a
  // file no longer at the path is of no use, and the path is tried again.
  for (;;) {
    UniqueFd file(OpenLockFile(folder_, name_, O_RDONLY | O_CREAT));
    if (file.Get() < 0) return Failure(errno);
    const int error = TryLock(file.Get(), LOCK_EX);
    if (error == EWOULDBLOCK) return Status(MutexStatus::kHeld);
    if (error != 0) return Failure(error);
    struct stat locked {
    }, named{};
    if (fstat(file.Get(), &locked) != 0) return Failure(errno);
    if (lstat(FilePath().c_str(), &named) != 0) {
      if (errno != ENOENT) return Failure(errno);
    } else if (named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
      fd_ = std::move(file);
      return Status(MutexStatus::kAcquired);
    }
  }
}

bool NamedMutex::Release() noexcept {
  if (!Held()) return false;
  fd_.Reset();  // closing the only descriptor drops the lock
  return true;
}

bool NamedMutex::ReleaseAndRemove() noexcept {
  if (!Held()) return false;
  (void)unlink(FilePath().c_str());  // while held, so no one takes a lock on it meanwhile
  fd_.Reset();
  return true;
}

MutexResult NamedMutex::IsHeld(std::string_view lockFolder, std::string_view name) {
  if (!IsValidName(name)) return Status(MutexStatus::kInvalidName);
  const UniqueFd file(OpenLockFile(FolderText(lockFolder), name, O_RDONLY));
  if (file.Get() < 0) return errno == ENOENT ? Status(MutexStatus::kFree) : Failure(errno);
  // A shared lock is refused only by an exclusive holder; closing the descriptor drops it again.
  const int error = TryLock(file.Get(), LOCK_SH);
  if (error == EWOULDBLOCK) return Status(MutexStatus::kHeld);
  if (error != 0) return Failure(error);
  return Status(MutexStatus::kFree);
}

MutexResult NamedMutex::WaitForRelease(std::string_view lockFolder, std::string_view name,
                                       std::chrono::milliseconds wait) {
  return WaitWhileHeld([&] { return IsHeld(lockFolder, name); }, wait);
}

MutexResult WaitWhileHeld(const std::function<MutexResult()>& IsHeld, std::chrono::milliseconds Wait) {
  const auto deadline = std::chrono::steady_clock::now() + Wait;
  for (;;) {
    const MutexResult result = IsHeld();
    if (result.status != MutexStatus::kHeld) return result;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return result;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

}  // namespace zo::platform
