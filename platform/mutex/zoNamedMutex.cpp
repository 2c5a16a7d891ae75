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

#include "platform/mutex/zoLockFile.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

// The step between two tests in WaitWhileHeld. The last sleep before the deadline is cut short to
// the time that remains.
constexpr std::chrono::milliseconds kPollInterval{10};

MutexResult Status(MutexStatus status) { return {status, 0}; }
MutexResult Failure(int error) { return {MutexStatus::kError, error}; }

// Creates every missing level of `folder` with mode 0700; existing levels are left as they are.
int CreateFolder(const std::string& folder) {
  // The search starts at index 1 so that the leading "/" of an absolute path does not produce an
  // empty level. For "/a/b" it makes "/a" and then "/a/b", where the last find returns npos and
  // substr takes the whole path. EEXIST is accepted, so an existing non-folder at some level
  // passes here and fails later in OpenFolder with ENOTDIR.
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string level = folder.substr(0, slash);
    if (mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return errno;
    if (slash == std::string::npos) return 0;
  }
}

UniqueFd OpenFolder(const std::string& folder) {
  // There is no O_NOFOLLOW here, so a folder that is a symbolic link is followed; only the lock
  // file itself is opened without following links.
  return UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

NamedMutex::NamedMutex(std::string lockFolder, std::string name)
    : folder_(LockFolderText(lockFolder)), name_(std::move(name)) {}

NamedMutex::~NamedMutex() { Release(); }

bool NamedMutex::IsValidName(std::string_view name) noexcept {
  // The name plus ".lock" must fit in one file name. With a NAME_MAX of 255, names of up to 250
  // bytes pass.
  if (name.empty() || name.size() + kFileSuffix.size() > NAME_MAX) return false;
  // ".." is refused anywhere in the name, so "a..b" is refused as well.
  if (name.find('/') != std::string_view::npos || name.find("..") != std::string_view::npos) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes of 0x80 and above pass, so UTF-8 names are allowed.
    if (byte < 0x20 || byte == 0x7F) return false;
  }
  return true;
}

std::string NamedMutex::FilePath() const { return folder_ + "/" + LockFileName(name_); }

MutexResult NamedMutex::TryAcquire() {
  if (Held()) return Status(MutexStatus::kAcquired);
  if (!IsValidName(name_)) return Status(MutexStatus::kInvalidName);
  // The folder must exist before OpenFolder, which fails on a missing one.
  if (const int error = CreateFolder(folder_); error != 0) return Failure(error);
  const UniqueFd dir = OpenFolder(folder_);
  if (!dir) return Failure(errno);
  // Read access is enough for flock. O_CREAT lets LockFileAt make a missing file.
  LockFileResult lock = LockFileAt(dir.Get(), LockFileName(name_), O_RDONLY | O_CREAT);
  // On kHeld, the descriptor in lock.file closes when lock goes out of scope.
  if (lock.status == MutexStatus::kAcquired) fd_ = std::move(lock.file);
  return {lock.status, lock.errorCode};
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
  const UniqueFd dir = OpenFolder(LockFolderText(lockFolder));
  // A folder that failed to open leaves its errno in place. A missing folder therefore reaches the
  // ENOENT branch below and reports kFree.
  const UniqueFd file(
      dir ? openat(dir.Get(), LockFileName(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY) : -1);
  if (!file) return errno == ENOENT ? Status(MutexStatus::kFree) : Failure(errno);
  // A shared lock is refused only by an exclusive holder; closing the descriptor drops it again.
  const int error = TryFlock(file.Get(), LOCK_SH);
  if (error == EWOULDBLOCK) return Status(MutexStatus::kHeld);
  if (error != 0) return Failure(error);
  return Status(MutexStatus::kFree);
}

MutexResult NamedMutex::WaitForRelease(std::string_view lockFolder, std::string_view name,
                                       std::chrono::milliseconds wait) {
  return WaitWhileHeld([&] { return IsHeld(lockFolder, name); }, wait);
}

// Any result other than kHeld, an error included, ends the wait at once. A Wait of zero or less
// tests only once.
MutexResult WaitWhileHeld(const std::function<MutexResult()>& IsHeld, std::chrono::milliseconds Wait) {
  const auto deadline = std::chrono::steady_clock::now() + Wait;
  for (;;) {
    const MutexResult result = IsHeld();
    if (result.status != MutexStatus::kHeld) return result;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return result;
    // With 4 ms left, it sleeps 4 ms, then tests once more before the deadline check ends the
    // loop.
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPollInterval, deadline - now));
  }
}

}  // namespace zo::platform
