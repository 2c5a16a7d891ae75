// zoMachineMutex.cpp: lock files in a folder only its owner writes, taken with flock.
#include "platform/mutex/zoMachineMutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/mutex/zoLockFile.h"
#include "platform/mutex/zoLockHolder.h"

namespace zo::platform {
namespace {

constexpr mode_t kFolderMode = 0755;
constexpr int kOpenFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

MachineLockResult Refused(std::string problem) { return {MutexStatus::kRefused, 0, {}, std::move(problem)}; }

MachineLockResult Failed(int error, const std::string& what) {
  return {MutexStatus::kError, error, {}, what + " (" + std::strerror(error) + ")"};
}

// A holder of a PID namespace this process cannot see is not in the kernel's list as this process reads it.
constexpr std::string_view kUnseenHolder = "a process of another PID namespace, which this one cannot see";

MachineLockResult HeldBy(const std::optional<LockHolder>& holder) {
  std::string text = holder ? DescribeHolder(*holder) : std::string();
  if (text.empty() && !SeesEveryLockHolder()) text = kUnseenHolder;
  return {MutexStatus::kHeld, 0, std::move(text), {}};
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// What root runs to give a process of another user than root its lock file in a folder of root's: made
// (mode 0600 from the start) only where none exists, an existing one given in place, never replaced, so a
// holder of it keeps holding it.
std::string RootGivesIt(const std::string& folder, const std::string& file) {
  return "install -d -m 755 " + folder + " && (umask 077 && touch " + file + ") && chown " +
         UserName(geteuid()) + " " + file;
}

struct LockFolder {
  UniqueFd fd;
  uid_t owner = 0;
  MachineLockResult failure;  // without fd: why the folder is of no use
};

// Opens the lock folder without following a symbolic link, making it (kFolderMode) when it is missing;
// only a folder of root's or of this process's user, which group and others may not write, is used.
LockFolder OpenLockFolder(const std::string& folder, const std::string& file) {
  LockFolder out;
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd && errno == ENOENT) {
    if (mkdir(folder.c_str(), kFolderMode) != 0 && errno != EEXIST) {
      const int error = errno;
      out.failure = error == EACCES || error == EPERM
                        ? Refused("the lock folder " + folder + " is not there, and only root may make it; root "
                                  "makes it and a lock file for " + DescribeUser(geteuid()) + " with: " +
                                  RootGivesIt(folder, file))
                        : Failed(error, "the lock folder " + folder + " cannot be made");
      return out;
    }
    fd = UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd) {
    const int error = errno;
    out.failure = error == ELOOP || error == ENOTDIR
                      ? Refused("the lock folder " + folder + " is a symbolic link or no folder")
                      : Failed(error, "the lock folder " + folder + " cannot be opened");
    return out;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) {
    out.failure = Failed(errno, "the lock folder " + folder + " cannot be read");
  } else if (info.st_uid != 0 && info.st_uid != geteuid()) {
    out.failure =
        Refused("the lock folder " + folder + " belongs to " + DescribeUser(info.st_uid) + ", not to root" +
                (geteuid() == 0 ? std::string() : " nor to " + DescribeUser(geteuid())));
  } else if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    out.failure = Refused("the lock folder " + folder + " may be written by other users (mode " +
                          ModeText(info.st_mode) + ")");
  } else if (geteuid() == 0 && info.st_uid == 0 && (info.st_mode & kFolderMode) != kFolderMode &&
             fchmod(fd.Get(), (info.st_mode & 07777) | kFolderMode) != 0) {
    // Other users look for their own lock files and for root's holders here (a folder made under a
    // strict umask, or by another part of the family, may lack their right to pass).
    out.failure = Failed(errno, "the lock folder " + folder + " cannot be opened to other users");
  } else {
    out.fd = std::move(fd);
    out.owner = info.st_uid;
  }
  return out;
}

// The holder of a lock on the file named in the folder, from the kernel's list: for a file this process
// may not open.
std::optional<LockHolder> HolderOfName(int folder, const std::string& fileName) {
  struct stat info {};
  if (fstatat(folder, fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return FindLockHolder(info.st_dev, info.st_ino);
}

std::optional<LockHolder> HolderOf(int file) {
  struct stat info {};
  if (fstat(file, &info) != 0) return std::nullopt;
  return FindLockHolder(info.st_dev, info.st_ino);
}

// Why a lock file this process could not open or make is of no use to it.
MachineLockResult Unusable(int error, int folder, const std::string& folderPath, const std::string& fileName,
                           uid_t folderOwner) {
  const std::string path = folderPath + "/" + fileName;
  const std::string self = DescribeUser(geteuid());
  const std::string command = folderOwner == 0 && geteuid() != 0 ? RootGivesIt(folderPath, path) : std::string();
  if (error == ENOENT) {
    return Refused("the lock file " + path + " is not there" +
                   (command.empty() ? std::string() : "; root makes it for " + self + " with: " + command));
  }
  if (error == ELOOP) return Refused("the lock file " + path + " is a symbolic link");
  if (error != EACCES) return Failed(error, "the lock file " + path + " cannot be opened");
  // A file this process may not open: another user's, held or not.
  if (const std::optional<LockHolder> holder = HolderOfName(folder, fileName)) return HeldBy(holder);
  struct stat info {};
  const std::string owner = fstatat(folder, fileName.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0
                                ? DescribeUser(info.st_uid)
                                : std::string("another user");
  // Where the kernel's list leaves holders out, no holder listed is no free id.
  const bool unseen = !SeesEveryLockHolder();
  return Refused("the lock file " + path + " belongs to " + owner + ", not to " + self +
                 (unseen ? ", and " + std::string(kUnseenHolder) + ", may hold it" : std::string()) +
                 (command.empty() ? std::string()
                                  : "; root gives it to " + self + " in place" +
                                        (unseen ? " (a holder keeps holding it)" : std::string()) +
                                        " with: " + command));
}

}  // namespace

MachineMutex::MachineMutex(std::string folder, std::string name)
    : folder_(LockFolderText(folder)), name_(std::move(name)) {}

MachineMutex::~MachineMutex() { Release(); }

bool MachineMutex::IsValidName(std::string_view name) noexcept { return NamedMutex::IsValidName(name); }

std::string MachineMutex::FilePath() const { return folder_ + "/" + LockFileName(name_); }

MachineLockResult MachineMutex::TryAcquire() {
  if (Held()) return {MutexStatus::kAcquired, 0, {}, {}};
  if (!IsValidName(name_)) return {MutexStatus::kInvalidName, 0, {}, {}};
  LockFolder folder = OpenLockFolder(folder_, FilePath());
  if (!folder.fd) {
    // Whoever holds the id is named whatever the folder: a process in a user namespace of its own sees
    // root's folder as an unmapped user's, and a start of it must still end as one of a running id.
    if (folder.failure.status == MutexStatus::kRefused) {
      if (MachineLockResult held = IsHeld(folder_, name_); held.status == MutexStatus::kHeld) return held;
    }
    return folder.failure;
  }
  const uid_t self = geteuid();
  // Only the folder's owner (and root, which owns the daemons' folder) makes lock files in it.
  const bool mayMake = self == 0 || folder.owner == self;
  const std::string fileName = LockFileName(name_);
  LockFileResult lock = LockFileAt(folder.fd.Get(), fileName, kOpenFlags | (mayMake ? O_CREAT : 0));
  if (lock.status == MutexStatus::kHeld) return HeldBy(HolderOf(lock.file.Get()));
  if (lock.status != MutexStatus::kAcquired) {
    return Unusable(lock.errorCode, folder.fd.Get(), folder_, fileName, folder.owner);
  }
  struct stat info {};
  if (fstat(lock.file.Get(), &info) != 0)
    return Failed(errno, "the lock file " + FilePath() + " cannot be read");
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return Refused("the lock file " + FilePath() + " is not a plain file with one name");
  }
  // A file others may open would let them take the lock in its holder's place once it is free.
  if ((info.st_mode & 077) != 0 && (self == 0 || info.st_uid == self) && fchmod(lock.file.Get(), 0600) != 0) {
    return Failed(errno, "the lock file " + FilePath() + " cannot be made its owner's alone");
  }
  fd_ = std::move(lock.file);
  folderFd_ = std::move(folder.fd);
  removeAtRelease_ = mayMake && info.st_uid == self;
  return {MutexStatus::kAcquired, 0, {}, {}};
}

bool MachineMutex::Release() noexcept {
  if (!Held()) return false;
  // Removed while held, so nobody locks it meanwhile; one who opened it before locks it and sees it gone.
  // Only the file this object locked goes, and only while it is still its user's: a new file root has
  // since put in its place, held by another daemon perhaps, and a file root has since given another user
  // stay theirs. Only the folder's owner can change the name between the look and the removal.
  struct stat locked {};
  struct stat named {};
  const std::string fileName = LockFileName(name_);
  if (removeAtRelease_ && fstat(fd_.Get(), &locked) == 0 && locked.st_uid == geteuid() &&
      fstatat(folderFd_.Get(), fileName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      named.st_dev == locked.st_dev && named.st_ino == locked.st_ino) {
    (void)unlinkat(folderFd_.Get(), fileName.c_str(), 0);
  }
  fd_.Reset();  // closing the only descriptor drops the lock
  folderFd_.Reset();
  return true;
}

MachineLockResult MachineMutex::IsHeld(std::string_view folder, std::string_view name) {
  if (!IsValidName(name)) return {MutexStatus::kInvalidName, 0, {}, {}};
  const std::string folderPath = LockFolderText(folder);
  const UniqueFd dir(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    if (errno == ENOENT) return {MutexStatus::kFree, 0, {}, {}};
    return Failed(errno, "the lock folder " + folderPath + " cannot be opened");
  }
  const std::string fileName = LockFileName(name);
  const UniqueFd file(openat(dir.Get(), fileName.c_str(), kOpenFlags));
  if (!file) {
    const int error = errno;
    if (error == ENOENT) return {MutexStatus::kFree, 0, {}, {}};
    if (error != EACCES)
      return Failed(error, "the lock file " + folderPath + "/" + fileName + " cannot be opened");
    if (const std::optional<LockHolder> holder = HolderOfName(dir.Get(), fileName)) return HeldBy(holder);
    // Where the kernel's list leaves holders out, a file this process cannot test may be held.
    if (SeesEveryLockHolder()) return {MutexStatus::kFree, 0, {}, {}};
    return {MutexStatus::kHeld, 0, "perhaps " + std::string(kUnseenHolder), {}};
  }
  // A shared lock is refused only by an exclusive holder; closing the descriptor drops it again.
  const int error = TryFlock(file.Get(), LOCK_SH);
  if (error == EWOULDBLOCK) return HeldBy(HolderOf(file.Get()));
  if (error != 0) return Failed(error, "the lock file " + folderPath + "/" + fileName + " cannot be locked");
  return {MutexStatus::kFree, 0, {}, {}};
}

MutexResult MachineMutex::WaitForRelease(std::string_view folder, std::string_view name,
                                         std::chrono::milliseconds wait) {
  return WaitWhileHeld(
      [&] {
        const MachineLockResult result = IsHeld(folder, name);
        return MutexResult{result.status, result.errorCode};
      },
      wait);
}

}  // namespace zo::platform
