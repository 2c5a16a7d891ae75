// zoPosixFile.cpp: system calls and errno handling of the file units.
#include "foundation/system/zoPosixFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "foundation/text/zoDateTime.h"

namespace zo::posix {
namespace {

using DirHandle = std::unique_ptr<DIR, decltype([](DIR* p) { closedir(p); })>;

// The folder part of path, "/" included; "" when path has none.
std::string FolderOf(const std::string& path) {
  // Keeping the slash lets callers append a name directly, as the constructor of ReplacementFile
  // does with its temp name: "/a/b.txt" gives "/a/" and "b.txt" gives "".
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- Open-mode words ----

int OpenFlags(uint16_t mode) noexcept {
  // The create word fills the whole high byte and has 0 in its access bits, so it is tested first;
  // otherwise it would fall through to read-only. O_TRUNC is never added.
  if ((mode & kOpenCreate) == kOpenCreate) return O_RDWR | O_CREAT | O_CLOEXEC;
  // Only the two access bits count; the unused value 3 lands in default and opens read-only.
  switch (mode & 0x03) {
    case kOpenWrite:
      return O_WRONLY | O_CLOEXEC;
    case kOpenReadWrite:
      return O_RDWR | O_CLOEXEC;
    default:
      return O_RDONLY | O_CLOEXEC;
  }
}

UniqueFd OpenPath(const std::string& path, int flags, mode_t createMode) {
  UniqueFd fd(open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, createMode));
  if (!fd) return fd;
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) return UniqueFd();
  if (S_ISDIR(info.st_mode)) {
    errno = EISDIR;
    return UniqueFd();
  }
  // Cleared after the folder check, so later reads and writes on a FIFO or device block as usual.
  if ((flags & O_NONBLOCK) == 0) fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

UniqueFd OpenWithMode(const std::string& path, uint16_t mode) {
  UniqueFd fd = OpenPath(path, OpenFlags(mode));
  if (!fd) return fd;
  // A share of 0 is not kShareDenyNone, so it takes the exclusive lock below, matching "0 counts
  // as 16".
  const uint16_t share = mode & 0x00F0;
  const bool readOnly = (mode & kOpenCreate) != kOpenCreate && (mode & 0x03) == kOpenRead;
  if (share == kShareDenyNone) return fd;
  // Mode 0x20 (read, others may read) takes LOCK_SH. Mode 0x21 (write, others may read), 0x30 and
  // the create word all take LOCK_EX.
  const int lock = readOnly && share == kShareDenyWrite ? LOCK_SH : LOCK_EX;
  int rc;
  do {
    // LOCK_NB makes a conflicting lock fail at once with EWOULDBLOCK instead of waiting. Only an
    // interrupted call is retried.
    rc = flock(fd.Get(), lock | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  // On failure fd goes out of scope here, so the descriptor is closed and the lock is never held.
  return rc == 0 ? std::move(fd) : UniqueFd();
}

// ---- Errors ----

std::string ErrorText(int error) {
  // This is the errno that OpenWithMode leaves when flock finds the file locked.
  if (error == EWOULDBLOCK) return "The file is in use by another process";
  std::array<char, 256> buffer{};
  // GNU strerror_r returns the text, which may or may not live in buffer.
  return strerror_r(error, buffer.data(), buffer.size());
}

// ---- Files served from a folder ----

bool IsPlainFileName(std::string_view name) noexcept {
  // Any ".." inside the name is refused, so "a..b" is rejected as well.
  if (name.empty() || name == "." || name.find("..") != std::string_view::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u < 32 || u == 127 || c == '/' || c == '\\' || c == ':';
  });
}

FileBeneath OpenFileBeneath(const std::string& folder, std::string_view name) {
  FileBeneath result;
  if (!IsPlainFileName(name)) {
    result.refusal = BeneathRefusal::kName;
    // ENOENT makes a refused name look like a missing file to callers that only read errno.
    errno = ENOENT;
    return result;
  }
  // The folder descriptor stays in result even when the file then fails to open.
  result.folder = UniqueFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!result.folder) return result;
  const std::string component(name);
  UniqueFd file(
      platform::OpenBeneath(result.folder.Get(), component.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  if (!file) {
    // The resolver reports a link it refuses with one of these two errors; both are turned into
    // ENOENT with kLink.
    if (errno == ELOOP || errno == EXDEV) {  // a link refused by the resolver
      result.refusal = BeneathRefusal::kLink;
      errno = ENOENT;
    }
    return result;
  }
  struct stat info {};
  if (fstat(file.Get(), &info) != 0) return result;
  // A count of links other than 1 means another name for the same inode exists elsewhere, so the
  // file is refused.
  if (!S_ISREG(info.st_mode) || info.st_nlink != 1) {
    result.refusal = BeneathRefusal::kNotPlainFile;
    errno = ENOENT;
    return result;
  }
  // This is reached only for a regular file, so dropping O_NONBLOCK cannot make a FIFO block.
  fcntl(file.Get(), F_SETFL, fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
  result.file = std::move(file);
  result.size = info.st_size;
  return result;
}

// ---- Attributes and directory searches ----

uint32_t AttributesOf(const struct stat& info, std::string_view name) noexcept {
  uint32_t attributes = 0;
  // info is the link-followed status, so a link to a folder counts as a directory.
  if (S_ISDIR(info.st_mode)) {
    attributes |= kAttrDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;
  }
  // Read-only is set only when nobody has write permission; a file writable by its group alone is
  // not read-only.
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) attributes |= kAttrReadOnly;
  // ".profile" is hidden, but "." and ".." are not.
  if (!name.empty() && name.front() == '.' && name != "." && name != "..") attributes |= kAttrHidden;
  return attributes;
}

bool SetReadOnly(const std::string& path, bool readOnly) noexcept {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return false;
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits that
  // chmod must not get.
  mode_t mode = info.st_mode & 07777;
  if (readOnly) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
    mode |= S_IWUSR;
  }
  // chmod is skipped when nothing changes.
  return mode == (info.st_mode & 07777) || chmod(path.c_str(), mode) == 0;
}

bool MatchesMask(std::string_view name, std::string_view mask) noexcept {
  if (mask == "*.*" || mask == "*") return true;
  // Greedy match that backtracks to the last "*" only: linear for masks with one star, O(n*m) at worst.
  size_t n = 0, m = 0;
  size_t starMask = std::string_view::npos, starName = 0;
  while (n < name.size()) {
    // Trace of "ab.c" against "*.c": the star records m=0 and n=0. The letters 'a' and 'b' each
    // miss '.', so the match restarts from the star one name character later. Then '.' and 'c'
    // match, and m ends at 3, the size of the mask.
    if (m < mask.size() && (mask[m] == '?' || mask[m] == name[n])) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (starMask != std::string_view::npos) {
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

std::vector<FoundEntry> FindEntries(const std::string& folder, std::string_view mask, uint32_t wanted) {
  std::vector<FoundEntry> found;
  // With wanted = kAttrDirectory, passedOver is hidden|system (6): folders are kept, dot files and
  // devices are skipped. kAttrAny makes passedOver 0.
  const uint32_t passedOver = (kAttrHidden | kAttrSystem | kAttrDirectory) & ~wanted;
  const auto add = [&](std::string name, const struct stat& info, bool link) {
    const uint32_t attributes = AttributesOf(info, name);
    if ((attributes & passedOver) != 0) return;
    FoundEntry entry{std::move(name), attributes,  S_ISDIR(info.st_mode) ? 0 : static_cast<int64_t>(info.st_size),
                     info.st_mtim,    info.st_dev, info.st_ino,
                     link};
    found.push_back(std::move(entry));
  };
  // The entry's own status tells a link; its target's status gives the attributes.
  const auto statAt = [](int dirFd, const char* name, struct stat& info, bool& link) {
    // AT_SYMLINK_NOFOLLOW gives the entry's own status. The second fstatat overwrites info with
    // the target's status only for links.
    if (fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    link = S_ISLNK(info.st_mode);
    return !link || fstatat(dirFd, name, &info, 0) == 0;  // a dangling link is no entry
  };
  if (mask.empty()) return found;
  struct stat info {};
  bool link = false;
  // Without wildcards the name is stat'ed directly. folder is joined without a separator, so it
  // must already end in "/" or be empty.
  if (mask.find_first_of("*?") == std::string_view::npos) {
    const std::string path = folder + std::string(mask);
    if (statAt(AT_FDCWD, path.c_str(), info, link)) add(std::string(mask), info, link);
    return found;
  }
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  const DirHandle dir(opendir(dirPath.c_str()));
  if (!dir) return found;
  // fstatat runs relative to this descriptor, so no full paths are built per entry.
  const int dirFd = dirfd(dir.get());
  while (const dirent* item = readdir(dir.get())) {
    const std::string_view name(item->d_name);
    if (!MatchesMask(name, mask)) continue;
    if (!statAt(dirFd, item->d_name, info, link)) continue;  // dangling link or gone meanwhile
    add(std::string(name), info, link);
  }
  // readdir returns entries in no set order; the sort compares bytes, so upper case comes before
  // lower case.
  std::sort(found.begin(), found.end(),
            [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
  return found;
}

// ---- Complete replacement ----

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  struct stat info {};
  // lstat detects the link. realpath resolves the whole chain; if it fails, as for a dangling
  // link, target_ stays the link path.
  if (lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
    // Replace the file the link names and keep the link.
    std::unique_ptr<char, decltype([](char* p) { free(p); })> resolved(realpath(target.c_str(), nullptr));
    if (resolved) target_ = resolved.get();
  }
  const std::string folder = FolderOf(target_);
  const UniqueFd dir(open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return;
  // Locked while it lives, so a sweep of what crashed writers left passes it by.
  std::string name;
  // temp_ is set only when creation succeeds, so the destructor has nothing to remove otherwise.
  fd_ = platform::CreateTempFile(dir.Get(), O_RDWR, 0666, name);
  if (fd_) temp_ = folder + name;
}

ReplacementFile::~ReplacementFile() {
  if (!temp_.empty()) {
    // errno is saved so that an unlink during cleanup does not overwrite the error a failed
    // Publish or write left for the caller.
    const int saved = errno;
    unlink(temp_.c_str());
    errno = saved;
  }
}

void ReplacementFile::AdoptTargetOwnership() noexcept {
  struct stat old {};
  // Only an existing regular target lends its bits; otherwise the temp file keeps the mode it was
  // created with.
  if (!fd_ || stat(target_.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  fchmod(fd_.Get(), old.st_mode & 07777);
  if (fchown(fd_.Get(), old.st_uid, old.st_gid) != 0) {
    // Only root may give a file away; otherwise the new content stays the caller's own.
  }
}

bool ReplacementFile::Publish(bool replace) {
  if (!fd_) return false;
  bool moved;
  if (replace) {
    // The data is on disk before the rename makes it the only copy of the file.
    struct stat old {};
    // fsync runs only when a target exists to be replaced; a new file is renamed without syncing.
    if (stat(target_.c_str(), &old) == 0 && fsync(fd_.Get()) != 0) return false;
    moved = rename(temp_.c_str(), target_.c_str()) == 0;
  } else {
    moved = RenameNoReplace(temp_, target_);
  }
  // Clearing temp_ stops the destructor from unlinking a name that no longer belongs to this temp
  // file.
  if (moved) temp_.clear();
  return moved;
}

bool RenameNoReplace(const std::string& from, const std::string& to) noexcept {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // EINVAL or ENOSYS mean the flag is unsupported. Any other error, EEXIST included, is final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the flag: a hard link fails atomically on an existing name.
  struct stat info {};
  if (lstat(from.c_str(), &info) == 0 && !S_ISDIR(info.st_mode)) {
    // The link fails with EEXIST if to exists. Once it succeeds, from is dropped, leaving the file
    // under to alone.
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return true;
    }
    if (errno == EEXIST) return false;
  }
  // For folders, or when linking fails otherwise, existence is checked and a plain rename follows.
  if (lstat(to.c_str(), &info) == 0) {
    errno = EEXIST;
    return false;
  }
  return rename(from.c_str(), to.c_str()) == 0;
}

bool CopyRegularFile(const std::string& source, const std::string& target, bool replace) {
  const UniqueFd in = OpenPath(source, O_RDONLY);
  if (!in) return false;
  struct stat info {};
  if (fstat(in.Get(), &info) != 0) return false;
  if (!S_ISREG(info.st_mode)) {
    errno = EINVAL;
    return false;
  }
  struct stat existing {};
  // stat follows links, so a link to the source itself is caught by the device and inode test
  // below.
  if (stat(target.c_str(), &existing) == 0) {
    if (!replace || S_ISDIR(existing.st_mode)) {
      errno = S_ISDIR(existing.st_mode) ? EISDIR : EEXIST;
      return false;
    }
    if (existing.st_dev == info.st_dev && existing.st_ino == info.st_ino) {
      errno = EBUSY;  // a file copied onto itself
      return false;
    }
  }
  // This is only a read-ahead hint; its result is ignored.
  posix_fadvise(in.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  ReplacementFile out(target);
  if (!out.Valid() || CopyData(in.Get(), out.Fd()) != CopyOutcome::kDone) return false;
  // 0777 drops setuid, setgid and sticky from the copy. The bits are set before publishing, so the
  // target never appears with other bits.
  fchmod(out.Fd(), info.st_mode & 0777);
  // The times are set after all data is written, since each write would update the last-write time
  // again.
  const std::array<struct timespec, 2> times{info.st_atim, info.st_mtim};
  futimens(out.Fd(), times.data());
  return out.Publish(replace);
}

// ---- Local time ----

std::optional<double> PackedLocalDateTime(const struct timespec& at) {
  struct tm local {};
  if (localtime_r(&at.tv_sec, &local) == nullptr) return std::nullopt;
  const int year = local.tm_year + 1900;
  // Only years 1980 to 2107 have a packed form, the range the header gives for this function.
  if (year < 1980 || year > 2107) return std::nullopt;
  // Clearing the low bit rounds odd seconds down: 59 becomes 58.
  local.tm_sec &= ~1;  // two-second resolution
  return TzoDateTime::ComposeDateTime(
      TzoDateTime::EncodeDate(year, local.tm_mon + 1, local.tm_mday),
      TzoDateTime::EncodeTime(local.tm_hour, local.tm_min, local.tm_sec, 0));
}

}  // namespace zo::posix
