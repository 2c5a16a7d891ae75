// zoPrivateFolder.cpp: mkdtemp, a lock on the folder for as long as it exists, and a bounded removal that
// follows no links.
#include "platform/office/zoPrivateFolder.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/posix/zoFileIo.h"

namespace zo::platform {
namespace {

// A sweep that took a new folder's lock before its maker removes it; the maker then makes another.
constexpr int kMakeTries = 8;

// Falls back to "/tmp" when the standard library reports no usable temp directory, so the
// constructor always has a parent to try.
std::string TempParent() {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error) parent = "/tmp";
  return parent.string();
}

// The message joins what, base and the system's text for error, e.g. "cannot create a private
// folder in /tmp: " followed by the reason for EACCES.
[[noreturn]] void Fail(const std::string& what, const std::string& base, int error) {
  throw Exception(what + base + ": " + std::generic_category().message(error));
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& parent, std::string_view prefix) {
  std::string base = parent.empty() ? TempParent() : parent;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // Trailing slashes are stripped first (a lone "/" is kept), so "/tmp/" gives the pattern
  // "/tmp/zoXXXXXX"; making it absolute keeps Path() absolute even when parent was relative.
  const std::string pattern = std::filesystem::absolute(base).string() + "/" + std::string(prefix) + "XXXXXX";
  // Each attempt makes a new folder; the loop only repeats when a sweep removed the previous one
  // before its lock was taken.
  for (int attempt = 0; attempt < kMakeTries && !fd_; ++attempt) {
    // mkdtemp rewrites the six X's in place, so each attempt needs a fresh NUL-terminated copy of
    // the pattern.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) Fail("cannot create a private folder in ", base, errno);
    // O_NOFOLLOW and O_DIRECTORY make the open fail rather than follow a link put in the folder's
    // place.
    fd_ = UniqueFd(open(name.data(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_) {
      // errno is saved before the removal, which may change it, so the thrown reason is the
      // open's.
      const int error = errno;
      (void)RemoveTreeBy(name.data(), RemovalClock::now() + kRemovalTime);
      Fail("cannot open the private folder ", base, error);
    }
    // Without the lock a sweep would take the folder for abandoned, so the folder just made is
    // removed and the constructor throws.
    if (!LockWhole(fd_.Get())) {
      const int error = errno;
      fd_.Reset();
      (void)RemoveTreeBy(name.data(), RemovalClock::now() + kRemovalTime);
      Fail("cannot lock the private folder ", base, error);
    }
    struct stat info {};
    // A link count of zero means the folder was removed between mkdtemp and the lock; only a
    // folder still present is kept.
    if (fstat(fd_.Get(), &info) == 0 && info.st_nlink > 0) {
      path_ = name.data();
      return;
    }
    fd_.Reset();  // swept as abandoned before its lock was taken
  }
  // Reached only after all kMakeTries (8) folders were swept away; EAGAIN supplies the reason
  // text.
  Fail("cannot create a private folder in ", base, EAGAIN);
}

// Any failure returned by RemoveBy is dropped, since a destructor cannot report it.
PrivateFolder::~PrivateFolder() { (void)RemoveBy(RemovalClock::now() + kRemovalTime); }

// The moved-from object keeps an empty path, so its own destructor removes nothing.
PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  // Self-assignment is skipped because removing first would delete the folder this object is about
  // to keep.
  if (this != &other) {
    (void)RemoveBy(RemovalClock::now() + kRemovalTime);
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
  }
  return *this;
}

std::optional<RemovalFailure> PrivateFolder::RemoveBy(RemovalClock::time_point deadline) noexcept {
  // An empty path means the folder is already handed off or removed, so repeated calls do nothing.
  if (path_.empty()) return std::nullopt;
  std::vector<UniqueFd> held;
  try {
    // The folder's descriptor, and with it the lock, goes to the remover, which keeps it while the
    // contents are deleted.
    held.push_back(std::move(fd_));
  } catch (const std::bad_alloc&) {  // the lock goes now; a sweep may then remove the folder as well
  }
  std::optional<RemovalFailure> failure = RemoveTreeBy(path_, deadline, std::move(held));
  // Afterwards the object holds neither descriptor nor path, so later calls and the destructor do
  // nothing.
  fd_.Reset();
  path_.clear();
  return failure;
}

void PrivateFolder::RemoveOnceEnded(UniqueFd writerEnd, std::vector<UniqueFd> held) noexcept {
  // Like RemoveBy, the folder's own descriptor joins held so its lock lasts until the background
  // removal.
  if (path_.empty()) return;
  try {
    held.push_back(std::move(fd_));
  } catch (const std::bad_alloc&) {
  }
  RemoveTreeLater(path_, std::move(writerEnd), std::move(held));
  fd_.Reset();
  path_.clear();
}

UniqueFd PrivateFolder::TakeAbandoned(int parent, const std::string& name) noexcept {
  // The entry is opened relative to parent; O_NONBLOCK keeps an entry such as a FIFO from blocking
  // the open.
  UniqueFd entry(OpenBeneath(parent, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
  struct stat info {};
  // Only a folder or regular file whose lock can be taken without waiting is returned; a held lock
  // means another process still uses it.
  if (!entry || fstat(entry.Get(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISREG(info.st_mode)) ||
      !TryLockWhole(entry.Get()))
    return {};
  return entry;
}

}  // namespace zo::platform
