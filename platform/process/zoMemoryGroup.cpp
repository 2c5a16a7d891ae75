// zoMemoryGroup.cpp: finding this process's group in /proc/self/cgroup and /proc/self/mountinfo, a child
// group below it, and its counters read back.
#include "platform/process/zoMemoryGroup.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "platform/process/zoProcessTable.h"

namespace zo::platform {
namespace {

bool WriteText(int folder, const char* name, std::string_view text) {
  const UniqueFd file(openat(folder, name, O_WRONLY | O_CLOEXEC));
  return file && WriteAll(file.Get(), text);
}

// The lines of text, one after the other.
template <typename Visit>
void ForEachLine(std::string_view text, Visit visit) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    visit(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
}

// The number after "key " on a line of text ("oom_kill 3"); 0 when there is none.
uint64_t Counter(std::string_view text, std::string_view key) {
  uint64_t value = 0;
  ForEachLine(text, [&](std::string_view line) {
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ' ')
      (void)std::from_chars(line.data() + key.size() + 1, line.data() + line.size(), value);
  });
  return value;
}

bool HasWord(std::string_view list, std::string_view word, char separator) {
  bool found = false;
  ForEachLine(list, [&](std::string_view line) {
    while (!line.empty() && !found) {
      const size_t end = line.find(separator);
      found = line.substr(0, end) == word;
      line = end == std::string_view::npos ? std::string_view() : line.substr(end + 1);
    }
  });
  return found;
}

// The fields of a mountinfo line: the mounted root, the mount point, and after " - " the file system
// type and its options.
struct Mount {
  std::string_view root, point, type, options;
};

std::optional<Mount> ParseMount(std::string_view line) {
  const size_t dash = line.find(" - ");
  if (dash == std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> head, tail;
  for (auto* fields : {&head, &tail}) {
    std::string_view rest = fields == &head ? line.substr(0, dash) : line.substr(dash + 3);
    while (!rest.empty()) {
      const size_t end = rest.find(' ');
      fields->push_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  if (head.size() < 5 || tail.size() < 3) return std::nullopt;
  return Mount{head[3], head[4], tail[0], tail[2]};
}

// This process's group in the hierarchy named by controllers (v1: a list holding "memory"; v2: empty).
std::optional<std::string> OwnGroup(std::string_view cgroups, bool unified) {
  std::optional<std::string> group;
  ForEachLine(cgroups, [&](std::string_view line) {
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos || group) return;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    if (unified ? line.substr(0, first) == "0" && controllers.empty() : HasWord(controllers, "memory", ','))
      group = std::string(line.substr(second + 1));
  });
  return group;
}

std::string Parent(const std::string& folder) { return folder.substr(0, folder.rfind('/')); }

// v2: a folder whose children may have the memory controller (it enabled for them now when it can be).
bool GivesMemory(const std::string& folder) {
  const UniqueFd at(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!at || !HasWord(ReadSmallFile(at.Get(), "cgroup.controllers"), "memory", ' ')) return false;
  return HasWord(ReadSmallFile(at.Get(), "cgroup.subtree_control"), "memory", ' ') ||
         WriteText(at.Get(), "cgroup.subtree_control", "+memory");
}

// Groups whose processes had not all ended when their owner let them go: removed once they have.
class LeftGroups {
 public:
  void Add(std::string path) {
    const std::lock_guard lock(mutex_);
    paths_.push_back(std::move(path));
  }
  void RemoveEnded() noexcept {
    const std::lock_guard lock(mutex_);
    std::erase_if(paths_,
                  [](const std::string& path) { return rmdir(path.c_str()) == 0 || errno == ENOENT; });
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> paths_;
};

LeftGroups& Left() {
  static LeftGroups left;
  return left;
}

std::atomic<uint64_t> groupsMade{0};

constexpr std::string_view kGroupPrefix = "zo-conversion-";
// How long the processes a dead owner left in its groups may take to end once killed.
constexpr std::chrono::seconds kLeftProcessesEnd{5};

// "<pid>-<start>-" of this process, which names its groups apart from those of an earlier process of
// the same id (a daemon started again in a container of its own gets the same id each time).
std::string OwnerTag() {
  return std::to_string(getpid()) + "-" + std::to_string(ProcessStartTime(getpid()).value_or(0)) + "-";
}

// True when the owner a group's name gives ("<pid>-<start>-<n>", or "<pid>-<n>" of earlier versions)
// runs no more. A name of neither form is not one of ours.
bool OwnerEnded(std::string_view owner) {
  uint64_t numbers[3] = {};
  size_t count = 0;
  for (const char* at = owner.data(); count < 3;) {
    const auto [end, error] = std::from_chars(at, owner.data() + owner.size(), numbers[count]);
    if (error != std::errc()) return false;
    ++count;
    if (end == owner.data() + owner.size()) break;
    if (*end != '-') return false;
    at = end + 1;
  }
  const auto pid = static_cast<pid_t>(numbers[0]);
  if (count < 2 || pid <= 0 || static_cast<uint64_t>(pid) != numbers[0]) return false;
  if (kill(pid, 0) != 0 && errno == ESRCH) return true;
  return count == 3 && ProcessStartTime(pid) != numbers[1];
}

// The ids listed in a group's cgroup.procs.
std::vector<int> GroupProcesses(const std::string& group) {
  const std::string listed = ReadSmallFile(AT_FDCWD, (group + "/cgroup.procs").c_str());
  std::vector<int> pids;
  ForEachLine(listed, [&pids](std::string_view line) {
    int pid = 0;
    if (std::from_chars(line.data(), line.data() + line.size(), pid).ec == std::errc() && pid > 0)
      pids.push_back(pid);
  });
  return pids;
}

// Ends what processes which ended without removing their groups (killed, crashed) left in them, in
// parent, and removes the groups; the count of processes killed.
size_t EndGroupsOfEnded(const std::string& parent) {
  using DirHandle = std::unique_ptr<DIR, decltype([](DIR* p) { closedir(p); })>;
  std::vector<std::string> groups;
  if (const DirHandle listing{opendir(parent.c_str())}) {
    while (const dirent* entry = readdir(listing.get())) {
      const std::string_view name(entry->d_name);
      if (entry->d_type == DT_DIR && name.starts_with(kGroupPrefix) && OwnerEnded(name.substr(kGroupPrefix.size())))
        groups.push_back(parent + "/" + std::string(name));
    }
  }
  size_t ended = 0;
  for (const std::string& group : groups) {
    ended += EndAllListed([&group] { return GroupProcesses(group); }, kLeftProcessesEnd).killed;
    (void)rmdir(group.c_str());
  }
  return ended;
}

// Sets the group's limit, swap included; false when the limit itself cannot be set.
bool Limit(int folder, bool unified, uint64_t limitBytes) {
  const std::string limit = std::to_string(limitBytes);
  if (unified) {
    if (!WriteText(folder, "memory.max", limit)) return false;
    (void)WriteText(folder, "memory.swap.max", "0");
    (void)WriteText(folder, "memory.oom.group", "1");  // one killed for the limit ends them all
    return true;
  }
  if (!WriteText(folder, "memory.limit_in_bytes", limit)) return false;
  (void)WriteText(folder, "memory.memsw.limit_in_bytes", limit);  // only where swap is counted
  return true;
}

// Where the groups of this process's programs are made, or why there is none.
struct GroupPlace {
  std::string parent;  // empty: none
  bool unified = false;
  std::string reason;
};

constexpr std::string_view kOwnLeaf = "zo-daemon";

// True when this process is the only one in the v2 group folder.
bool AloneIn(const std::string& folder) {
  const std::string procs = ReadSmallFile(AT_FDCWD, (folder + "/cgroup.procs").c_str());
  const std::string own = std::to_string(getpid());
  bool alone = !procs.empty();
  ForEachLine(procs, [&](std::string_view line) { alone = alone && (line.empty() || line == own); });
  return alone;
}

// Moves this process into a group of its own below folder, a v2 group it is alone in and may write to.
bool MoveIntoOwnLeaf(const std::string& folder) {
  if (!AloneIn(folder)) return false;
  const std::string leaf = folder + "/" + std::string(kOwnLeaf);
  if (mkdir(leaf.c_str(), 0755) != 0 && errno != EEXIST) return false;
  const UniqueFd at(open(leaf.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return at && WriteText(at.Get(), "cgroup.procs", "0");
}

GroupPlace FindGroupPlace() {
  const std::optional<MemoryHierarchy> own = FindMemoryHierarchy(
      ReadSmallFile(AT_FDCWD, "/proc/self/cgroup"), ReadSmallFile(AT_FDCWD, "/proc/self/mountinfo"));
  // A hierarchy whose mount another one covers (a file system mounted over /sys/fs/cgroup) is not there.
  if (!own || access(own->folder.c_str(), F_OK) != 0)
    return {{}, false, "no control group file system with the memory controller is mounted"};
  if (!own->unified) return {own->folder, false, {}};
  // v2 lets no group hold processes and give controllers to children: a delegated subtree's top that holds
  // this process alone serves once this process moved below it; else a parent without processes of its own.
  const std::string parent = Parent(own->folder);
  const bool movedBelow = own->folder.ends_with("/" + std::string(kOwnLeaf));
  if (!movedBelow && (GivesMemory(own->folder) || (MoveIntoOwnLeaf(own->folder) && GivesMemory(own->folder))))
    return {own->folder, true, {}};
  if (parent.size() > 1 && GivesMemory(parent)) return {parent, true, {}};
  return {{},
          true,
          "this process may not give the memory controller to groups below " + own->folder +
              " (run it as root, or as a systemd service with Delegate=yes)"};
}

}  // namespace

MemoryGroupSupport PrepareMemoryGroups() noexcept {
  try {
    const GroupPlace place = FindGroupPlace();
    if (place.parent.empty()) return {false, "conversions run without memory groups: " + place.reason};
    constexpr uint64_t kTrialBytes = uint64_t{64} << 20;
    const std::optional<MemoryGroup> trial = MemoryGroup::Make(kTrialBytes);
    if (!trial)
      return {false, "conversions run without memory groups: a group cannot be made below " + place.parent +
                         " (" + std::generic_category().message(errno) + ")"};
    return {true, "conversions run in memory groups below " + place.parent};
  } catch (const std::exception&) {
    return {false, "conversions run without memory groups: out of memory"};
  }
}

size_t EndProcessesOfEndedGroups() noexcept {
  try {
    const GroupPlace place = FindGroupPlace();
    return place.parent.empty() ? 0 : EndGroupsOfEnded(place.parent);
  } catch (const std::exception&) {  // no memory to read the system's files with
    return 0;
  }
}

std::optional<MemoryHierarchy> FindMemoryHierarchy(std::string_view cgroups, std::string_view mounts) {
  for (const bool unified : {false, true}) {
    const std::optional<std::string> group = OwnGroup(cgroups, unified);
    if (!group) continue;
    std::optional<MemoryHierarchy> found;
    ForEachLine(mounts, [&](std::string_view line) {
      const std::optional<Mount> mount = ParseMount(line);
      if (found || !mount) return;
      const bool matches = unified ? mount->type == "cgroup2"
                                   : mount->type == "cgroup" && HasWord(mount->options, "memory", ',');
      // A mount shows the part of the hierarchy below its root alone.
      const std::string_view root = mount->root == "/" ? std::string_view() : mount->root;
      const std::string_view below = std::string_view(*group).substr(std::min(root.size(), group->size()));
      if (!matches || !group->starts_with(root) || !(below.empty() || below.front() == '/')) return;
      std::string folder = std::string(mount->point).append(below);
      while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
      found = MemoryHierarchy{std::move(folder), unified};
    });
    if (found) return found;
  }
  return std::nullopt;
}

std::optional<MemoryGroup> MemoryGroup::Make(uint64_t limitBytes) noexcept {
  try {
    Left().RemoveEnded();
    const GroupPlace place = FindGroupPlace();
    if (place.parent.empty()) return std::nullopt;
    const std::string& parent = place.parent;
    (void)EndGroupsOfEnded(parent);
    const std::string path = parent + "/" + std::string(kGroupPrefix) + OwnerTag() +
                             std::to_string(groupsMade.fetch_add(1, std::memory_order_relaxed));
    if (mkdir(path.c_str(), 0755) != 0) return std::nullopt;
    UniqueFd folder(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    UniqueFd procs(folder ? openat(folder.Get(), "cgroup.procs", O_WRONLY | O_CLOEXEC) : -1);
    if (!procs || !Limit(folder.Get(), place.unified, limitBytes)) {
      const int error = errno;
      (void)rmdir(path.c_str());
      errno = error;
      return std::nullopt;
    }
    return MemoryGroup(path, std::move(folder), std::move(procs), place.unified);
  } catch (const std::exception&) {  // no memory to read the system's files with
    return std::nullopt;
  }
}

MemoryGroup::MemoryGroup(std::string path, UniqueFd folder, UniqueFd procs, bool unified) noexcept
    : path_(std::move(path)), folder_(std::move(folder)), procs_(std::move(procs)), unified_(unified) {}

MemoryGroup::~MemoryGroup() {
  if (path_.empty()) return;
  folder_.Reset();
  procs_.Reset();
  if (rmdir(path_.c_str()) != 0 && errno == EBUSY) {
    try {
      Left().Add(std::move(path_));
    } catch (const std::exception&) {  // no memory: the empty group stays
    }
  }
  Left().RemoveEnded();
}

MemoryGroup::MemoryGroup(MemoryGroup&& other) noexcept
    : path_(std::exchange(other.path_, {})),
      folder_(std::move(other.folder_)),
      procs_(std::move(other.procs_)),
      unified_(other.unified_) {}

MemoryGroup& MemoryGroup::operator=(MemoryGroup&& other) noexcept {
  if (this != &other) {
    MemoryGroup gone(std::move(*this));
    path_ = std::exchange(other.path_, {});
    folder_ = std::move(other.folder_);
    procs_ = std::move(other.procs_);
    unified_ = other.unified_;
  }
  return *this;
}

uint64_t MemoryGroup::HeldBytes() const {
  const std::string usage =
      ReadSmallFile(folder_.Get(), unified_ ? "memory.current" : "memory.usage_in_bytes");
  uint64_t used = 0;
  (void)std::from_chars(usage.data(), usage.data() + usage.size(), used);
  const std::string stat = ReadSmallFile(folder_.Get(), "memory.stat");
  const uint64_t fileCache = Counter(stat, "active_file") + Counter(stat, "inactive_file");
  return used > fileCache ? used - fileCache : 0;
}

bool MemoryGroup::LimitKilled() const {
  return Counter(ReadSmallFile(folder_.Get(), unified_ ? "memory.events" : "memory.oom_control"),
                 "oom_kill") > 0;
}

}  // namespace zo::platform
