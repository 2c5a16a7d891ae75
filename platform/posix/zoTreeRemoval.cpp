// zoTreeRemoval.cpp: passes over the top folder with getdents64 into a fixed buffer; a folder that is not
// empty has its folders renamed into the top one ("lifted") and its other entries removed, so only the top
// folder and one below it are ever open. The background remover is one thread with a queue of paths and,
// aside, the folders whose writers still run.
#include "platform/posix/zoTreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

constexpr size_t kListingBytes = 16 * 1024;
constexpr std::string_view kLiftPrefix = ".zo-lift-";
// How long the background remover works on one entry before it looks whether the process is ending.
constexpr std::chrono::seconds kBackgroundSlice{1};
constexpr std::chrono::milliseconds kBackgroundSliceMs = kBackgroundSlice;
constexpr int kLiftNameTries = 64;

std::string SystemText(int error) { return std::generic_category().message(error); }

using Listing = std::array<char, kListingBytes>;

// One removal: its deadline, the names it gives lifted folders, its first failure and its two listings.
struct Walk {
  RemovalClock::time_point deadline;
  std::string top;  // the removed entry's name, for the failure
  uint64_t lifted = 0;
  std::optional<RemovalFailure> failure;
  Listing topListing{};
  Listing childListing{};

  [[nodiscard]] bool Expired() const noexcept { return RemovalClock::now() >= deadline; }
  void Fail(std::string_view name, int error) {
    if (!failure) failure = RemovalFailure{top + "/" + std::string(name), SystemText(error)};
  }
};

// Calls each(name) for the entries of the folder fd (without "." and ".."), from its start, until each
// returns false or the listing ends. Entries removed or added meanwhile may be seen or not. False when
// the folder cannot be read (errno set).
template <class Each>
bool ForEachName(int fd, Listing& listing, Each&& each) {
  if (lseek(fd, 0, SEEK_SET) != 0) return false;
  for (;;) {
    const ssize_t got = getdents64(fd, listing.data(), listing.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(listing.data() + at);
      at += entry->d_reclen;
      const std::string_view name(entry->d_name);
      if (name == "." || name == "..") continue;
      if (!each(entry->d_name)) return true;
    }
  }
}

// Makes the folder entry name of dir searchable and writable for its owner (a converter may have taken
// that away), without following a link.
void OpenUp(int dir, const char* name) noexcept { (void)fchmodat(dir, name, S_IRWXU, AT_SYMLINK_NOFOLLOW); }

UniqueFd OpenFolder(int dir, const char* name) noexcept {
  UniqueFd folder(OpenBeneath(dir, name, O_RDONLY | O_DIRECTORY));
  if (!folder && errno == EACCES) {
    OpenUp(dir, name);
    folder = UniqueFd(OpenBeneath(dir, name, O_RDONLY | O_DIRECTORY));
  }
  return folder;
}

// Removes the entry name of dir when it is no folder or an empty one. 0 when it is gone, else the errno:
// ENOTEMPTY (or EEXIST) for a folder that holds something. With openUp, a dir that was made read-only is
// made writable again (never the caller's own folder).
int RemoveEntry(int dir, const char* name, bool openUp = true) noexcept {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (unlinkat(dir, name, 0) == 0 || errno == ENOENT) return 0;
    int error = errno;
    if (error == EISDIR || error == EPERM) {  // a folder (EPERM on some file systems)
      if (unlinkat(dir, name, AT_REMOVEDIR) == 0 || errno == ENOENT) return 0;
      if (errno != ENOTDIR) error = errno;
    }
    if (error != EACCES || !openUp || attempt > 0) return error;
    (void)fchmod(dir, S_IRWXU);  // the folder itself was made read-only
  }
  return EACCES;
}

// Renames the folder entry of child into top under a fresh name. False with errno set when it cannot.
bool Lift(int child, const char* entry, int top, Walk& walk) {
  for (int attempt = 0; attempt < kLiftNameTries; ++attempt) {
    const std::string fresh = std::string(kLiftPrefix) + std::to_string(walk.lifted++);
    if (renameat2(child, entry, top, fresh.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno == EINVAL) {  // no RENAME_NOREPLACE here; nothing else writes in the folder meanwhile
      struct stat taken {};
      if (fstatat(top, fresh.c_str(), &taken, AT_SYMLINK_NOFOLLOW) == 0) continue;
      if (renameat(child, entry, top, fresh.c_str()) == 0) return true;
    }
    if (errno != EACCES || attempt > 0) return false;
    OpenUp(child, entry);  // moving a folder rewrites its "..": it must be writable
  }
  return false;
}

enum class Step { kGone, kChanged, kStuck };

// Empties the folder name of top by one level: its entries are removed, its folders lifted into top.
Step Unfold(int top, const char* name, Walk& walk) {
  const UniqueFd child = OpenFolder(top, name);
  if (!child) {
    if (errno == ENOENT) return Step::kGone;
    walk.Fail(name, errno);
    return Step::kStuck;
  }
  bool changed = false;
  const bool listed = ForEachName(child.Get(), walk.childListing, [&](const char* entry) {
    if (walk.Expired()) return false;
    const int error = RemoveEntry(child.Get(), entry);
    if (error == 0 || ((error == ENOTEMPTY || error == EEXIST) && Lift(child.Get(), entry, top, walk))) {
      changed = true;
    } else {
      walk.Fail(std::string(name) + "/" + entry, error == ENOTEMPTY || error == EEXIST ? errno : error);
    }
    return true;
  });
  if (!listed) walk.Fail(name, errno);
  return changed ? Step::kChanged : Step::kStuck;
}

// Empties the folder top in passes until a pass finds it empty, one makes no progress or time runs out.
bool Empty(int top, Walk& walk) {
  for (;;) {
    bool seen = false;
    bool progress = false;
    const bool listed = ForEachName(top, walk.topListing, [&](const char* name) {
      if (walk.Expired()) return false;
      seen = true;
      const int error = RemoveEntry(top, name);
      const Step step = error == 0                                ? Step::kGone
                        : (error == ENOTEMPTY || error == EEXIST) ? Unfold(top, name, walk)
                                                                  : Step::kStuck;
      if (step == Step::kStuck && error != ENOTEMPTY && error != EEXIST) walk.Fail(name, error);
      progress = progress || step != Step::kStuck;
      return true;
    });
    if (!listed) {
      walk.Fail(".", errno);
      return false;
    }
    if (walk.Expired()) return false;
    if (!seen) return true;
    if (!progress) return false;
  }
}

TreeRemoval Remove(int parent, const std::string& name, RemovalClock::time_point deadline) {
  const int error = RemoveEntry(parent, name.c_str(), false);
  if (error == 0) return {true, std::nullopt};
  if (error != ENOTEMPTY && error != EEXIST) return {false, RemovalFailure{name, SystemText(error)}};
  auto walk = std::make_unique<Walk>();
  walk->deadline = deadline;
  walk->top = name;
  {
    const UniqueFd top = OpenFolder(parent, name.c_str());
    if (!top) {
      if (errno == ENOENT) return {true, std::nullopt};
      return {false, RemovalFailure{name, SystemText(errno)}};
    }
    if (!Empty(top.Get(), *walk)) return {false, std::move(walk->failure)};
  }
  if (unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOENT) return {true, std::nullopt};
  return {false, RemovalFailure{name, SystemText(errno)}};
}

// The folder part of an absolute path and its last component; an empty name for "/" and the like.
std::pair<std::string, std::string> Split(const std::string& path) {
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  if (slash == std::string::npos) return {".", trimmed};
  return {slash == 0 ? "/" : trimmed.substr(0, slash), trimmed.substr(slash + 1)};
}

// The one background remover of the process. A folder whose writer still runs waits aside until it ends.
// When the process ends, the remover finishes what it was given before it stops, waiting for writers up to
// kWritersAtEnd.
class Remover final {
 public:
  Remover() = default;
  Remover(const Remover&) = delete;
  Remover& operator=(const Remover&) = delete;
  ~Remover() {
    {
      const std::scoped_lock lock(mutex_);
      stopping_ = true;
      stopAt_ = RemovalClock::now();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

  void Add(std::string path, UniqueFd writerEnd, std::vector<UniqueFd> held) {
    const std::scoped_lock lock(mutex_);
    if (stopping_) return;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    Entry entry{std::move(path), std::move(writerEnd), std::move(held)};
    if (entry.writerEnd) {
      waiting_.push_back(std::move(entry));
    } else {
      queue_.push_back(std::move(entry));
    }
    wake_.notify_one();
  }

  bool Finish(RemovalClock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return idle_.wait_until(lock, deadline, [this] { return Idle(); });
  }

 private:
  // Killed writers mostly end within milliseconds; one that does not end by this time after the process
  // began to end leaves its folder to the next sweep of abandoned folders.
  static constexpr std::chrono::seconds kWritersAtEnd{30};

  struct Entry {
    std::string path;
    UniqueFd writerEnd;
    std::vector<UniqueFd> held;  // closed once the path is gone
  };

  [[nodiscard]] bool Idle() const noexcept { return queue_.empty() && waiting_.empty() && !working_; }

  void Run() noexcept {
    for (;;) {
      std::optional<Entry> next;
      int firstWriter = -1;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty() || !waiting_.empty(); });
        if (stopping_ && queue_.empty() &&
            (waiting_.empty() || RemovalClock::now() - stopAt_ >= kWritersAtEnd))
          return;
        if (!queue_.empty()) {
          next = std::move(queue_.front());
          queue_.pop_front();
          working_ = true;
        } else {
          firstWriter = waiting_.front().writerEnd.Get();
        }
      }
      if (next) {
        Work(next->path);
        next.reset();
        {
          const std::scoped_lock lock(mutex_);
          working_ = false;
        }
        idle_.notify_all();
        continue;
      }
      // Only folders whose writers still run: until the first of them ends, or a while, to look at the
      // others and at whether this process is ending. Only this thread closes their descriptors.
      pollfd end{firstWriter, POLLIN, 0};
      (void)poll(&end, 1, static_cast<int>(kBackgroundSliceMs.count()));
      Release();
    }
  }

  // Queues the folders whose writers have ended.
  void Release() noexcept {
    const std::scoped_lock lock(mutex_);
    for (size_t i = 0; i < waiting_.size();) {
      if (!IsReadable(waiting_[i].writerEnd.Get())) {
        ++i;
        continue;
      }
      try {
        queue_.push_back(std::move(waiting_[i]));
      } catch (const std::bad_alloc&) {  // it stays aside, for the next look
        return;
      }
      waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }

  static void Work(const std::string& path) noexcept {
    for (;;) {
      const TreeRemoval removal = RemoveTree(path, RemovalClock::now() + kBackgroundSlice);
      if (removal.done) return;
      if (removal.failure) {
        // The entry's own name came from whatever filled the folder: the folder's path alone is told.
        std::fprintf(stderr, "cannot remove %s: %s\n", path.c_str(), removal.failure->reason.c_str());
        return;
      }
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Entry> queue_;
  std::vector<Entry> waiting_;
  bool working_ = false;
  bool stopping_ = false;
  RemovalClock::time_point stopAt_;
  std::thread thread_;
};

Remover& BackgroundRemover() {
  static Remover remover;
  return remover;
}

}  // namespace

TreeRemoval RemoveTree(int parent, const std::string& name, RemovalClock::time_point deadline) noexcept {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
    return {false, RemovalFailure{name, SystemText(EINVAL)}};
  try {
    return Remove(parent, name, deadline);
  } catch (const std::exception&) {
    return {false, RemovalFailure{name, SystemText(ENOMEM)}};
  }
}

TreeRemoval RemoveTree(const std::string& path, RemovalClock::time_point deadline) noexcept {
  try {
    const auto [folder, name] = Split(path);
    const UniqueFd parent(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent) return RemoveTree(parent.Get(), name, deadline);
    if (errno == ENOENT) return {true, std::nullopt};
    return {false, RemovalFailure{path, SystemText(errno)}};
  } catch (const std::exception&) {
    return {false, RemovalFailure{path, SystemText(ENOMEM)}};
  }
}

void RemoveTreeLater(const std::string& path, UniqueFd writerEnd, std::vector<UniqueFd> held) noexcept {
  try {
    BackgroundRemover().Add(path, std::move(writerEnd), std::move(held));
  } catch (const std::exception&) {  // no memory or no thread to spare: the folder stays
  }
}

bool FinishRemovals(RemovalClock::time_point deadline) noexcept {
  try {
    return BackgroundRemover().Finish(deadline);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<RemovalFailure> RemoveTreeBy(const std::string& path, RemovalClock::time_point deadline,
                                           std::vector<UniqueFd> held) noexcept {
  TreeRemoval removal = RemoveTree(path, deadline);
  if (removal.done) return std::nullopt;
  if (removal.failure) return std::move(removal.failure);
  RemoveTreeLater(path, {}, std::move(held));
  return std::nullopt;
}

}  // namespace zo::platform
