// zoProcessTable.cpp: /proc readers, dladdr, and kill by id or through pidfds.
#include "platform/process/zoProcessTable.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDeletedSuffix = " (deleted)";
// A tree is read no further than this many processes, so one that forks without end stays cheap.
constexpr size_t kMostProcessesInTree = 4096;

// The bytes of a /proc file (ReadSmallFile).
std::string ReadProcFile(const std::string& path) { return ReadSmallFile(AT_FDCWD, path.c_str()); }

std::string ReadLink(const std::string& path) {
  std::error_code error;
  std::string target = fs::read_symlink(path, error).string();
  if (error) return {};
  if (target.ends_with(kDeletedSuffix)) target.resize(target.size() - kDeletedSuffix.size());
  return target;
}

// The state letter of /proc/<pid>/stat ('R', 'S', 'Z', ...); 0 when the process is gone.
char ProcessState(int pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name in parentheses may itself hold ")" and blanks: the state follows the last ")".
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return 0;
  return stat[close + 2];
}

bool HasEnded(char state) { return state == 0 || state == 'Z' || state == 'X' || state == 'x'; }

std::optional<int> ParsePid(std::string_view text) {
  int pid = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), pid);
  if (error != std::errc() || end != text.data() + text.size() || pid <= 0) return std::nullopt;
  return pid;
}

std::string ExecutableOf(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  std::string executable = ReadLink(base + "/exe");
  if (!executable.empty()) return executable;
  const std::string cmdline = ReadProcFile(base + "/cmdline");
  executable = cmdline.substr(0, cmdline.find('\0'));
  if (!executable.empty()) return executable;
  executable = ReadProcFile(base + "/comm");
  if (!executable.empty() && executable.back() == '\n') executable.pop_back();
  return executable;
}

std::string_view FileNamePart(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The kilobytes after "key:" in the text of /proc/<pid>/status ("VmRSS:\t  1024 kB"); nothing when the line
// is missing (a process that ended).
std::optional<uint64_t> StatusKilobytes(std::string_view status, std::string_view key) {
  for (size_t at = status.find(key); at != std::string_view::npos; at = status.find(key, at + 1)) {
    if ((at != 0 && status[at - 1] != '\n') || status.substr(at + key.size(), 1) != ":") continue;
    const size_t digits = status.find_first_of("0123456789", at + key.size());
    if (digits == std::string_view::npos) return std::nullopt;
    uint64_t value = 0;
    (void)std::from_chars(status.data() + digits, status.data() + status.size(), value);
    return value;
  }
  return std::nullopt;
}

// How far a process's memory could be read.
enum class Reading { kRead, kGone, kUnreadable };

// True when errno after a failed read of /proc/<pid>/... says that the process is gone.
bool GoneNow() noexcept { return errno == ENOENT || errno == ESRCH; }

// The memory of one process and the /proc folder its mapped areas are listed in.
struct OwnReading {
  Reading reading = Reading::kGone;
  ProcessTreeMemory memory;
  std::string base;
};

// The address space, resident memory and page tables in the text of a status file; nothing when its
// thread has no memory of its own any more (a thread that ended, or one that is ending).
std::optional<ProcessTreeMemory> StatusMemory(std::string_view status) {
  const std::optional<uint64_t> size = StatusKilobytes(status, "VmSize");
  const std::optional<uint64_t> resident = StatusKilobytes(status, "VmRSS");
  if (!size || !resident) return std::nullopt;
  constexpr uint64_t kKiB = 1024;
  return ProcessTreeMemory{*resident * kKiB, *size * kKiB, StatusKilobytes(status, "VmPTE").value_or(0) * kKiB,
                           0, false};
}

// The process's own address space, resident memory and page tables. A process whose main thread ended
// while others live on shows no memory in its own status: it is read through one of its live threads.
// A process none of whose threads has memory any more holds none.
OwnReading OwnMemory(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  const std::string status = ReadProcFile(base + "/status");
  if (status.empty()) return {GoneNow() ? Reading::kGone : Reading::kUnreadable, {}, {}};
  if (const std::optional<ProcessTreeMemory> own = StatusMemory(status)) return {Reading::kRead, *own, base};
  std::error_code error;
  for (fs::directory_iterator task(base + "/task", error), last; !error && task != last; task.increment(error)) {
    const std::string thread = task->path().string();
    if (const std::optional<ProcessTreeMemory> shared = StatusMemory(ReadProcFile(thread + "/status")))
      return {Reading::kRead, *shared, thread};
  }
  if (error && error != std::errc::no_such_file_or_directory && error != std::errc::no_such_process)
    return {Reading::kUnreadable, {}, {}};
  return {Reading::kRead, {}, {}};
}

// The processor time this thread has used.
std::chrono::nanoseconds ThreadTime() noexcept {
  timespec now{};
  (void)clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How far a list of mapped areas was counted.
struct MappingCount {
  uint64_t areas = 0;
  bool read = true;  // false: the list may not be read, or was not read within the time given
};

// The mapped areas listed in <base>/maps, one a line, counted up to cap within `time` of this thread's
// processor time; unread when the list may not be read (a process that made itself undumpable, as the
// daemon's user without the right over it) or took longer.
MappingCount CountMappings(const std::string& base, uint64_t cap, std::chrono::nanoseconds time) {
  if (base.empty()) return {};
  const std::chrono::nanoseconds started = ThreadTime();
  const UniqueFd maps(open((base + "/maps").c_str(), O_RDONLY | O_CLOEXEC));
  if (!maps) return {0, GoneNow()};
  MappingCount count;
  char buffer[16384];
  while (count.areas < cap) {
    if (ThreadTime() - started > time) return {count.areas, false};
    const ssize_t got = read(maps.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && !GoneNow()) return {count.areas, false};
    if (got <= 0) break;
    count.areas += static_cast<uint64_t>(std::count(buffer, buffer + got, '\n'));
  }
  return count;
}

// Adds the children of every thread of pid to out.
void AppendChildren(int pid, std::vector<int>& out) {
  std::error_code error;
  // Threads end while they are listed: the iterator is advanced without exceptions.
  for (fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", error), last;
       !error && task != last; task.increment(error)) {
    const std::string children = ReadProcFile(task->path().string() + "/children");
    const char* at = children.data();
    const char* const end = at + children.size();
    while (at < end) {
      int child = 0;
      const auto [next, failed] = std::from_chars(at, end, child);
      if (failed == std::errc()) out.push_back(child);
      at = next + 1;
    }
  }
}

// The number of PID namespaces the process is in, from the ids of its "NSpid:" line (one for each); 0 when
// it is gone.
size_t PidNamespaceDepth(int pid) {
  constexpr std::string_view kKey = "\nNSpid:";
  const std::string status = ReadProcFile("/proc/" + std::to_string(pid) + "/status");
  const size_t line = status.find(kKey);
  if (line == std::string::npos) return 0;
  std::string_view ids = std::string_view(status).substr(line + kKey.size());
  ids = ids.substr(0, ids.find('\n'));
  size_t depth = 0;
  for (size_t at = 0; at < ids.size();) {
    at = ids.find_first_not_of(" \t", at);
    if (at == std::string_view::npos) break;
    ++depth;
    at = ids.find_first_of(" \t", at);
  }
  return depth;
}

// True when pid made a PID namespace its children start in (unshare, as an isolated start's relay does;
// only a process with the right over its user namespace can, which no converter has). A process whose
// namespaces may not be looked into (a copy of an undumpable process) is told by its children, which are
// then one namespace deeper.
bool StartsPidNamespace(int pid) {
  const std::string base = "/proc/" + std::to_string(pid) + "/ns/";
  std::error_code error;
  const fs::path own = fs::read_symlink(base + "pid", error);
  if (!error) {
    const fs::path forChildren = fs::read_symlink(base + "pid_for_children", error);
    return !error && forChildren != own;
  }
  std::vector<int> children;
  AppendChildren(pid, children);
  const size_t depth = PidNamespaceDepth(pid);
  return depth != 0 && !children.empty() && PidNamespaceDepth(children.front()) > depth;
}

// The parent's id of a process as /proc gives it; 0 when it is gone.
int ParentOf(int pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // "pid (command) state ppid ...": the command may hold ")" and blanks, the last ")" ends it.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 4 >= stat.size()) return 0;
  const char* const end = stat.data() + stat.size();
  int parent = 0;
  (void)std::from_chars(stat.data() + close + 4, end, parent);
  return parent;
}

UniqueFd OpenProcess(int pid) noexcept { return UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0))); }

void KillThrough(const UniqueFd& process) noexcept {
  (void)syscall(SYS_pidfd_send_signal, process.Get(), SIGKILL, nullptr, 0);
}

// One process of a tree as a listing read it, ordered by id.
struct TreeMember {
  int pid = 0;
  uint64_t start = 0;    // its start time, which tells it from a later process of the same id
  bool counted = false;  // false: a copy of the starter (TreeMemory's countRoot and relay)
  ProcessTreeMemory own;
  std::string base;  // the /proc folder its mapped areas are listed in; empty: none to count

  bool operator<(const TreeMember& other) const noexcept {
    return pid != other.pid ? pid < other.pid : start < other.start;
  }
};

// A tree as one listing read it.
struct TreeListing {
  std::vector<TreeMember> members;  // in order
  bool unreadable = false;          // a process whose memory may not be read, or a tree past what is read
  bool changed = false;             // a process listed ended before it was read
};

// Lists the tree below pid with each process's own memory (TreeMemory), the cheap figures of one status
// file each; empty when pid is gone.
TreeListing ListTree(int pid, bool countRoot) {
  struct Waiting {
    int pid;
    int level;  // below pid
    bool starter;
  };
  TreeListing listing;
  std::vector<Waiting> waiting{{pid, 0, !countRoot}};
  std::vector<int> children;
  for (size_t visited = 0; !waiting.empty() && visited < kMostProcessesInTree; ++visited) {
    const auto [next, level, starter] = waiting.back();
    waiting.pop_back();
    const OwnReading own = next > 0 ? OwnMemory(next) : OwnReading{};
    const std::optional<uint64_t> start = ProcessStartTime(next);
    if (own.reading == Reading::kGone || !start) {
      listing.changed = listing.changed || level > 0;  // listed by its parent, gone before it was read
      continue;
    }
    // A child of pid that made a PID namespace, and the first process in it, are the starter's.
    const bool startsNamespace = level == 1 && StartsPidNamespace(next);
    const bool counted = !starter && !startsNamespace;
    if (own.reading == Reading::kUnreadable) listing.unreadable = true;
    listing.members.push_back({next, *start, counted && own.reading == Reading::kRead, own.memory, own.base});
    // Its children, whatever could be read of it: they are the converter's all the same.
    children.clear();
    AppendChildren(next, children);
    for (const int child : children) waiting.push_back({child, level + 1, startsNamespace});
  }
  listing.unreadable = listing.unreadable || !waiting.empty();  // a tree past what is read
  std::sort(listing.members.begin(), listing.members.end());
  return listing;
}

}  // namespace

int CurrentProcessId() noexcept { return static_cast<int>(getpid()); }

std::string ExecutablePath() { return ReadLink("/proc/self/exe"); }

std::optional<std::string> ModulePath(const void* address) {
  Dl_info info{};
  link_map* map = nullptr;
  if (dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) return std::nullopt;
  // The main program's link map has an empty name; dladdr then reports argv[0], which may be relative.
  if (map != nullptr && (map->l_name == nullptr || map->l_name[0] == '\0')) return ExecutablePath();
  if (info.dli_fname == nullptr || info.dli_fname[0] == '\0') return std::nullopt;
  return std::string(info.dli_fname);
}

bool IsProcessRunning(int pid) { return pid > 0 && !HasEnded(ProcessState(pid)); }

std::vector<ProcessEntry> ListProcesses() {
  std::vector<ProcessEntry> entries;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const auto pid = ParsePid(entry.path().filename().native());
    if (!pid || HasEnded(ProcessState(*pid))) continue;
    std::string executable = ExecutableOf(*pid);
    if (executable.empty()) continue;  // ended while we looked
    entries.push_back({*pid, std::move(executable)});
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return entries;
}

std::vector<int> FindProcessesByName(std::string_view exeName) {
  std::vector<int> pids;
  const std::string_view wanted = FileNamePart(exeName);
  if (wanted.empty()) return pids;
  for (const ProcessEntry& entry : ListProcesses()) {
    if (FileNamePart(entry.executable) == wanted || entry.executable == exeName) pids.push_back(entry.pid);
  }
  return pids;
}

bool TerminateProcess(int pid) noexcept {
  if (pid <= 0 || pid == static_cast<int>(getpid())) return false;
  return kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

void KillTreeBelow(int pid) noexcept {
  struct Listed {
    int pid;
    UniqueFd process;
  };
  try {
    // A process that ends before its children are read leaves them to the parent above it, already read:
    // the second pass finds them there.
    for (int pass = 0; pass < 2; ++pass) {
      std::vector<Listed> waiting;
      waiting.push_back({pid, OpenProcess(pid)});
      std::vector<int> children;
      for (size_t visited = 0; !waiting.empty() && visited < kMostProcessesInTree; ++visited) {
        const Listed parent = std::move(waiting.back());
        waiting.pop_back();
        children.clear();
        AppendChildren(parent.pid, children);
        // A parent that ended meanwhile (its pidfd reads as ready) may have left its id to another
        // process, whose children these are.
        if (!parent.process || IsReadable(parent.process.Get())) continue;
        for (const int child : children) {
          UniqueFd process = OpenProcess(child);
          if (!process || ParentOf(child) != parent.pid) continue;
          KillThrough(process);
          waiting.push_back({child, std::move(process)});
        }
      }
    }
  } catch (const std::exception&) {  // no memory for the pass: the supervisor's own kill goes on
  }
}

bool EndProcesses(const std::vector<int>& pids, std::chrono::milliseconds wait) noexcept {
  try {
    std::vector<UniqueFd> ending;
    for (const int pid : pids) {
      UniqueFd process = pid > 0 ? OpenProcess(pid) : UniqueFd();
      if (!process) continue;  // gone already
      KillThrough(process);
      ending.push_back(std::move(process));
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (const UniqueFd& process : ending) {
      pollfd ended{process.Get(), POLLIN, 0};
      for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        const int ready = poll(&ended, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
        if (ready > 0) break;
        if (ready == 0 || errno != EINTR) return false;
      }
    }
    return true;
  } catch (const std::exception&) {  // no memory for the list
    return false;
  }
}

ListedEnd EndAllListed(const std::function<std::vector<int>()>& listing, std::chrono::milliseconds wait) noexcept {
  ListedEnd end;
  try {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (std::vector<int> left = listing(); !left.empty(); left = listing()) {
      end.killed += left.size();
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (rest.count() <= 0 || !EndProcesses(left, rest)) return end;
    }
    end.allEnded = true;
  } catch (const std::exception&) {  // no memory for a listing
  }
  return end;
}

std::vector<UserProcess> ProcessesOfUsers(uint32_t firstUid, uint32_t count) {
  std::vector<UserProcess> found;
  std::error_code error;
  for (fs::directory_iterator entry("/proc", error), last; !error && entry != last; entry.increment(error)) {
    const std::optional<int> pid = ParsePid(entry->path().filename().native());
    if (!pid) continue;
    const std::string status = ReadProcFile(entry->path().string() + "/status");
    // "Uid:\t<real>\t<effective>\t<saved>\t<file system>"; an ended process holds nothing to end.
    const size_t line = status.find("\nUid:");
    if (line == std::string::npos || status.find("\nState:\tZ") != std::string::npos) continue;
    const char* at = status.data() + line + 5;
    const char* const end = status.data() + status.size();
    for (int field = 0; field < 2; ++field) {
      while (at < end && (*at == ' ' || *at == '\t')) ++at;
      uint32_t uid = 0;
      const auto [next, failed] = std::from_chars(at, end, uid);
      if (failed != std::errc()) break;
      at = next;
      if (uid >= firstUid && uid - firstUid < count) {
        found.push_back({*pid, uid});
        break;
      }
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.pid < b.pid; });
  return found;
}

std::optional<uint64_t> ProcessStartTime(int pid) {
  const std::string stat = ReadProcFile("/proc/" + std::to_string(pid) + "/stat");
  // The 20th field after "pid (command)"; the command may hold ")" and blanks, the last ")" ends it.
  size_t at = stat.rfind(')');
  constexpr int kFieldsAfterCommand = 20;
  for (int field = 0; at != std::string::npos && field < kFieldsAfterCommand; ++field) at = stat.find(' ', at + 1);
  if (at == std::string::npos) return std::nullopt;
  uint64_t ticks = 0;
  const auto [end, failed] = std::from_chars(stat.data() + at + 1, stat.data() + stat.size(), ticks);
  if (failed != std::errc()) return std::nullopt;
  return ticks;
}

std::vector<int> ChildrenOf(int pid) {
  std::vector<int> children;
  if (pid > 0) AppendChildren(pid, children);
  return children;
}

std::optional<uint64_t> ResidentMemoryBytes(int pid) {
  if (pid <= 0) return std::nullopt;
  const OwnReading own = OwnMemory(pid);
  if (own.reading != Reading::kRead || own.base.empty()) return std::nullopt;
  return own.memory.residentBytes;
}

std::optional<ProcessStatus> StatusOf(int pid) {
  const std::string status = ReadProcFile("/proc/" + std::to_string(pid) + "/status");
  if (status.empty()) return std::nullopt;
  const auto field = [&status](std::string_view key) {
    const size_t at = status.find(key);
    return at == std::string::npos
               ? std::string_view()
               : std::string_view(status).substr(at + key.size(), status.find('\n', at) - at - key.size());
  };
  ProcessStatus found;
  found.name = std::string(field("Name:\t"));
  const std::string_view parent = field("\nPPid:\t");
  const std::string_view uid = field("\nUid:\t");
  if (std::from_chars(parent.data(), parent.data() + parent.size(), found.parent).ec != std::errc() ||
      std::from_chars(uid.data(), uid.data() + uid.size(), found.realUid).ec != std::errc())
    return std::nullopt;
  return found;
}

ProcessTreeMemory TreeMemory(int pid, bool countRoot, uint64_t mappingCap,
                             std::chrono::nanoseconds mappingTime) {
  const TreeListing first = ListTree(pid, countRoot);
  ProcessTreeMemory total;
  for (const TreeMember& member : first.members) {
    if (!member.counted || total.mappings >= mappingCap) continue;
    const MappingCount count = CountMappings(member.base, mappingCap - total.mappings, mappingTime);
    total.mappings += count.areas;
    total.unreadable = total.unreadable || !count.read;
  }
  const TreeListing second = ListTree(pid, countRoot);
  total.unreadable = total.unreadable || first.unreadable || second.unreadable;
  total.changed = first.changed || second.changed;
  // Every process either listing found, each with the larger of its readings: memory that moved from one
  // to another between the two is counted where it was and where it went.
  const auto add = [&total](const ProcessTreeMemory& own) {
    total.residentBytes += own.residentBytes;
    total.pageTableBytes += own.pageTableBytes;
    total.largestAddressSpace = std::max(total.largestAddressSpace, own.largestAddressSpace);
  };
  auto after = second.members.begin();
  for (const TreeMember& before : first.members) {
    for (; after != second.members.end() && *after < before; ++after)
      if (after->counted) add(after->own);
    const bool both = after != second.members.end() && !(before < *after);
    if (before.counted || (both && after->counted)) {
      const ProcessTreeMemory& later = both ? after->own : before.own;
      add({std::max(before.own.residentBytes, later.residentBytes),
           std::max(before.own.largestAddressSpace, later.largestAddressSpace),
           std::max(before.own.pageTableBytes, later.pageTableBytes), 0, false, false});
    }
    if (both) ++after;
  }
  for (; after != second.members.end(); ++after)
    if (after->counted) add(after->own);
  return total;
}

}  // namespace zo::platform
