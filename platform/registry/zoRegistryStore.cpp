// zoRegistryStore.cpp: root files, the write lock and the parsed-file cache.
#include "platform/registry/zoRegistryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "foundation/text/zoCase.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/registry/zoRegistryTree.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// Unlinks a temp file unless it was renamed into place.
class TempFileGuard {
 public:
  // Takes the path of a temp file that already exists on disk.
  explicit TempFileGuard(std::string path) : path_(std::move(path)) {}
  ~TempFileGuard() {
    // An empty path means Release was called, so the file has become the real file and must stay.
    if (!path_.empty()) unlink(path_.c_str());
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  // Call only after the rename succeeded; any earlier throw leaves the path set and the temp file
  // is removed.
  void Release() noexcept { path_.clear(); }

 private:
  std::string path_;
};

// What identifies one version of a file. Files are replaced by rename, so a new version normally has a
// new inode; size and times catch files edited in place.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};

  explicit FileStamp(const struct stat& st)
      : device(st.st_dev), inode(st.st_ino), size(st.st_size), modified(st.st_mtim), changed(st.st_ctim) {}

  // The nanosecond parts are compared too, so two versions written within the same second still
  // differ.
  bool operator==(const FileStamp& o) const noexcept {
    return device == o.device && inode == o.inode && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

// Parsed root files by path. Each entry keeps its file open: while the inode is held it cannot be
// freed and reused by a later version of the file, so an equal stamp really means the same file.
class TreeCache {
 public:
  // Returns null when the file is not cached or its stamp differs, so a changed file is always
  // parsed again. A hit refreshes the entry's use time.
  std::shared_ptr<const RegistryTree> Find(const std::string& file, const FileStamp& stamp) {
    std::scoped_lock lock(mutex_);
    const auto it = entries_.find(file);
    if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
    it->second.used = ++clock_;
    return it->second.tree;
  }

  // A new file in a full cache evicts the entry with the smallest use time, the least recently
  // used one; a linear scan is enough for kMaxEntries entries. A file that is already cached is
  // replaced in place without eviction.
  void Put(const std::string& file, UniqueFd fd, const FileStamp& stamp, std::shared_ptr<const RegistryTree> tree) {
    std::scoped_lock lock(mutex_);
    if (!entries_.contains(file) && entries_.size() >= kMaxEntries) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->second.used < oldest->second.used) oldest = it;
      }
      entries_.erase(oldest);
    }
    entries_.insert_or_assign(file, Entry{std::move(fd), stamp, std::move(tree), ++clock_});
  }

  // Drops the entry together with its open descriptor; LoadTree calls this when the file has
  // disappeared.
  void Forget(const std::string& file) {
    std::scoped_lock lock(mutex_);
    entries_.erase(file);
  }

 private:
  struct Entry {
    UniqueFd fd;
    FileStamp stamp;
    std::shared_ptr<const RegistryTree> tree;
    // The clock_ value at the last Find hit or Put; larger means more recently used.
    uint64_t used;
  };
  static constexpr size_t kMaxEntries = 8;

  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  // Advanced under mutex_ on every hit and every Put, so use times are unique and ordered.
  uint64_t clock_ = 0;
};

// The function-local static is built on first use, and its initialisation is thread-safe in C++11
// and later.
TreeCache& Cache() {
  static TreeCache cache;
  return cache;
}

// ENOTDIR arises when a path component is a regular file. Both errors are treated as "no root file
// yet", which gives an empty tree.
bool IsMissing(int error) { return error == ENOENT || error == ENOTDIR; }

// Reads until end of file, retrying reads interrupted by a signal. Any other read error throws
// with the errno of the failed read.
std::string ReadAll(int fd, const fs::path& file) {
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      return text;
    } else if (errno != EINTR) {
      throw RegistryError(kMsgRegistryReadFailed, file, errno);
    }
  }
}

// The current tree of a root file, from the cache when the file has not changed since it was parsed.
std::shared_ptr<const RegistryTree> LoadTree(const fs::path& file, RegistryRoot root) {
  // The path is checked with stat first, so a cache hit needs no open or read.
  struct stat st {};
  if (stat(file.c_str(), &st) != 0) {
    const int error = errno;
    if (!IsMissing(error)) throw RegistryError(kMsgRegistryReadFailed, file, error);
    // Dropping the entry also closes its descriptor, so a missing file does not keep the old inode
    // alive.
    Cache().Forget(file.string());
    return std::make_shared<const RegistryTree>(root);
  }
  if (auto cached = Cache().Find(file.string(), FileStamp(st))) return cached;
  // O_NONBLOCK keeps the open from hanging when the path names a FIFO. O_NOCTTY stops a terminal
  // device from becoming the controlling terminal.
  UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int error = errno;
    // The file was removed between stat and open; an empty tree is returned and nothing is cached.
    if (IsMissing(error)) return std::make_shared<const RegistryTree>(root);
    throw RegistryError(kMsgRegistryReadFailed, file, error);
  }
  // The stamp is taken again from the open descriptor, because the path may have been replaced
  // after the first stat. The cached stamp must describe the file actually read.
  if (fstat(fd.Get(), &st) != 0) throw RegistryError(kMsgRegistryReadFailed, file, errno);
  // The tree is shared as const, so readers can keep using it after the cache replaces or evicts
  // the entry.
  auto tree = std::make_shared<const RegistryTree>(RegistryTree::Parse(root, ReadAll(fd.Get(), file)));
  Cache().Put(file.string(), std::move(fd), FileStamp(st), tree);
  return tree;
}

// The file as it is now, parsed into a tree the caller may change.
RegistryTree ReadFresh(const fs::path& file, RegistryRoot root) {
  // Bypasses the cache, because Mutate needs its own changeable copy read while the write lock is
  // held.
  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd) {
    const int error = errno;
    if (IsMissing(error)) return RegistryTree(root);
    throw RegistryError(kMsgRegistryReadFailed, file, error);
  }
  return RegistryTree::Parse(root, ReadAll(fd.Get(), file));
}

// Tries mkdir first. On ENOENT it creates the parent recursively and retries; EEXIST counts as
// success, including when another process creates the folder at the same moment. Example: for
// /a/b/c with only /a present, mkdir c fails with ENOENT, b is created, and then c is created. The
// recursion ends at an empty parent (a relative path) or at "/", which reports EEXIST.
void EnsureFolder(const fs::path& folder) {
  if (folder.empty() || mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return;
  if (errno != ENOENT) throw RegistryError(kMsgRegistryWriteFailed, folder, errno);
  EnsureFolder(folder.parent_path());
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw RegistryError(kMsgRegistryWriteFailed, folder, errno);
  }
}

// Writes text to a new file beside `file` and renames it over `file`: readers see the old or the
// new file, never a part, also after a crash.
void ReplaceFile(const fs::path& file, std::string_view text) {
  // mkostemp rewrites the XXXXXX in temp in place, so temp then holds the real name. The temp file
  // lies in the same folder, which keeps the rename within one file system.
  std::string temp = file.string() + ".XXXXXX";
  const UniqueFd fd(mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) throw RegistryError(kMsgRegistryWriteFailed, file, errno);
  TempFileGuard guard(temp);
  // The mode is set explicitly to 0600 rather than depending on the creation mode.
  if (fchmod(fd.Get(), 0600) != 0) throw RegistryError(kMsgRegistryWriteFailed, temp, errno);
  if (!WriteAll(fd.Get(), text)) throw RegistryError(kMsgRegistryWriteFailed, temp, errno);
  // The data reaches the disk before the rename publishes it, so a crash cannot leave the new name
  // pointing at incomplete content.
  if (fsync(fd.Get()) != 0) throw RegistryError(kMsgRegistryWriteFailed, temp, errno);
  if (rename(temp.c_str(), file.c_str()) != 0) throw RegistryError(kMsgRegistryWriteFailed, file, errno);
  guard.Release();
}

// Applies change to the current content of a root file under its write lock and writes the result
// when change reports that it changed the tree. Returns that report.
template <typename Change>
bool Mutate(const fs::path& file, RegistryRoot root, Change&& change) {
  // The folder is created first because the lock file lives beside the root file.
  const fs::path folder = file.parent_path();
  EnsureFolder(folder);
  const fs::path lockFile = folder / (std::string(RegistryRootName(root)) + ".lock");
  // O_NOFOLLOW makes the open fail when the lock path is a symbolic link.
  const UniqueFd lock(open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock) throw RegistryError(kMsgRegistryWriteFailed, lockFile, errno);
  // The exclusive flock blocks until other writers release the lock, and it is retried after a
  // signal. The lock belongs to this open descriptor, so threads of one process that each open
  // their own descriptor also exclude each other.
  while (flock(lock.Get(), LOCK_EX) != 0) {
    if (errno != EINTR) throw RegistryError(kMsgRegistryWriteFailed, lockFile, errno);
  }
  // The file is read again under the lock, so changes made by earlier writers are included before
  // change runs.
  RegistryTree tree = ReadFresh(file, root);
  // When change reports no change, the file is not rewritten at all.
  if (!change(tree)) return false;
  ReplaceFile(file, tree.Serialize());
  return true;  // the lock is released when its descriptor closes
}

// Uses HOME when it is set and non-empty, then the password entry of the real user, then "/". When
// the 4096-byte buffer is too small, getpwuid_r fails and the "/" fallback applies.
fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  struct passwd entry {};
  struct passwd* result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &result) == 0 && result != nullptr) {
    return result->pw_dir;
  }
  return "/";
}

// True when outer's segments are a prefix of inner's, compared through UpperCaseText; equal paths
// count as inside. Example: inner A\B\C and outer a\b gives true, while inner A and outer A\B
// gives false.
bool IsInside(const std::vector<zo::String>& inner, const std::vector<zo::String>& outer) {
  if (inner.size() < outer.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i) {
    if (zo::UpperCaseText(inner[i]) != zo::UpperCaseText(outer[i])) return false;
  }
  return true;
}

}  // namespace

// An empty NORVO_REGISTRY counts as unset, and a relative XDG_CONFIG_HOME is ignored.
RegistryFolders RegistryFolders::FromEnvironment() {
  RegistryFolders folders;
  const char* machine = std::getenv("NORVO_REGISTRY");
  folders.machine = machine != nullptr && *machine != '\0' ? fs::path(machine) : fs::path("/etc/norvo/registry");
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const fs::path configHome = config != nullptr && config[0] == '/' ? fs::path(config) : HomeFolder() / ".config";
  folders.user = configHome / "norvo" / "registry";
  return folders;
}

// path_ joins the segments with "\"; an empty list (the root) gives an empty path.
RegistryKey::RegistryKey(fs::path file, RegistryRoot root, std::vector<zo::String> segments, RegistryAccess access)
    : file_(std::move(file)), root_(root), segments_(std::move(segments)), access_(access) {
  for (const zo::String& segment : segments_) {
    if (!path_.empty()) path_.push_back(u'\\');
    path_ += segment;
  }
}

// Each read loads the root again, so it sees the file's current state. tree must stay alive while
// node is used, because node points into it.
bool RegistryKey::ValueExists(StringView name) const {
  const auto tree = LoadTree(file_, root_);
  const RegistryNode* node = tree->Find(segments_);
  return node != nullptr && node->FindValue(name) != nullptr;
}

std::optional<RegistryValue> RegistryKey::ReadValue(StringView name) const {
  const auto tree = LoadTree(file_, root_);
  const RegistryNode* node = tree->Find(segments_);
  const RegistryValue* value = node != nullptr ? node->FindValue(name) : nullptr;
  if (value == nullptr) return std::nullopt;
  // The value is copied out before tree, and the nodes it owns, may be released.
  return *value;
}

std::vector<zo::String> RegistryKey::ValueNames() const {
  const auto tree = LoadTree(file_, root_);
  const RegistryNode* node = tree->Find(segments_);
  return node != nullptr ? node->ValueNames() : std::vector<zo::String>();
}

std::vector<zo::String> RegistryKey::SubKeyNames() const {
  const auto tree = LoadTree(file_, root_);
  const RegistryNode* node = tree->Find(segments_);
  return node != nullptr ? node->ChildNames() : std::vector<zo::String>();
}

// The access check comes before any file work. Create brings the key back if another writer
// deleted it, and an equal existing value skips the rewrite.
void RegistryKey::WriteValue(StringView name, const RegistryValue& value) const {
  if (access_ != RegistryAccess::Write) throw RegistryError(kMsgRegistryReadOnly, file_);
  Mutate(file_, root_, [&](RegistryTree& tree) {
    RegistryNode& node = tree.Create(segments_);
    const RegistryValue* existing = node.FindValue(name);
    if (existing != nullptr && *existing == value) return false;
    node.SetValue(name, value);
    return true;
  });
}

// Unlike WriteValue, this never creates the key. It returns false without rewriting the file when
// the key or the value is missing.
bool RegistryKey::DeleteValue(StringView name) const {
  if (access_ != RegistryAccess::Write) throw RegistryError(kMsgRegistryReadOnly, file_);
  return Mutate(file_, root_, [&](RegistryTree& tree) {
    RegistryNode* node = tree.Find(segments_);
    return node != nullptr && node->RemoveValue(name);
  });
}

RegistryStore::RegistryStore() : RegistryStore(RegistryFolders::FromEnvironment()) {}

RegistryStore::RegistryStore(RegistryFolders folders) : folders_(std::move(folders)) {}

// Only CurrentUser uses the user folder; every other root maps to the machine folder.
fs::path RegistryStore::RootFile(RegistryRoot root) const {
  const fs::path& folder = root == RegistryRoot::CurrentUser ? folders_.user : folders_.machine;
  return folder / (std::string(RegistryRootName(root)) + ".reg");
}

// Existence is checked only at open time; the key may vanish later, and reads then find nothing.
std::optional<RegistryKey> RegistryStore::OpenKey(RegistryRoot root, StringView path, RegistryAccess access,
                                                  RegistryView /*view*/) const {
  std::optional<std::vector<zo::String>> segments = SplitRegistryPath(path);
  if (!segments) return std::nullopt;
  fs::path file = RootFile(root);
  if (LoadTree(file, root)->Find(*segments) == nullptr) return std::nullopt;
  return RegistryKey(std::move(file), root, std::move(*segments), access);
}

// The returned key is always a Write key. An existing key causes no write, though the folder is
// still ensured and the lock still taken.
RegistryKey RegistryStore::CreateKey(RegistryRoot root, StringView path, RegistryView /*view*/) const {
  std::optional<std::vector<zo::String>> segments = SplitRegistryPath(path);
  if (!segments) throw RegistryError(kMsgRegistryInvalidKey);
  fs::path file = RootFile(root);
  Mutate(file, root, [&](RegistryTree& tree) {
    if (tree.Find(*segments) != nullptr) return false;
    tree.Create(*segments);
    return true;
  });
  return RegistryKey(std::move(file), root, std::move(*segments), RegistryAccess::Write);
}

bool RegistryStore::KeyExists(RegistryRoot root, StringView path) const {
  const std::optional<std::vector<zo::String>> segments = SplitRegistryPath(path);
  return segments && LoadTree(RootFile(root), root)->Find(*segments) != nullptr;
}

// An empty segment list names the root itself and is refused. The rest of the path finds the
// parent, and the unique_ptr returned by TakeChild is discarded, which frees the whole subtree.
bool RegistryStore::DeleteKey(RegistryRoot root, StringView path) const {
  std::optional<std::vector<zo::String>> segments = SplitRegistryPath(path);
  if (!segments || segments->empty()) return false;
  const zo::String name = std::move(segments->back());
  segments->pop_back();
  return Mutate(RootFile(root), root, [&](RegistryTree& tree) {
    RegistryNode* parent = tree.Find(*segments);
    return parent != nullptr && parent->TakeChild(name) != nullptr;
  });
}

// IsInside is checked before the last names are popped, so it rejects a target equal to or below
// the old key, including a change of case only. Example: moving A\B to a\b\C fails.
bool RegistryStore::MoveKey(RegistryRoot root, StringView oldPath, StringView newPath) const {
  std::optional<std::vector<zo::String>> from = SplitRegistryPath(oldPath);
  std::optional<std::vector<zo::String>> to = SplitRegistryPath(newPath);
  if (!from || !to || from->empty() || to->empty() || IsInside(*to, *from)) return false;
  const zo::String oldName = std::move(from->back());
  from->pop_back();
  zo::String newName = std::move(to->back());
  to->pop_back();
  return Mutate(RootFile(root), root, [&](RegistryTree& tree) {
    RegistryNode* oldParent = tree.Find(*from);
    const RegistryNode* node = oldParent != nullptr ? oldParent->FindChild(oldName) : nullptr;
    // Depth check: the new parent's depth, plus 1 for the key itself, plus the key's height must
    // not exceed kRegistryMaxDepth. Example: a target parent of 2 segments and a key with 3 levels
    // below it needs 2+1+3=6.
    if (node == nullptr || to->size() + 1 + node->Height() > kRegistryMaxDepth) return false;
    const RegistryNode* newParent = tree.Find(*to);
    if (newParent != nullptr && newParent->FindChild(newName) != nullptr) return false;
    // Create may add the new parents. oldParent stays valid because nodes are owned through
    // unique_ptr and are not moved when maps grow. AdoptChild gives the node newName's case.
    tree.Create(*to).AdoptChild(std::move(newName), oldParent->TakeChild(oldName));
    return true;
  });
}

}  // namespace zo::platform
