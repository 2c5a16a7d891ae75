// zoProcessTable.h: the running processes, this process's own files and ending processes (platform/process).
// Everything is read afresh from /proc on each call; nothing is cached. Safe on any thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zo::platform {

// One running process.
struct ProcessEntry {
  int pid = 0;
  // The executable's full path; for a process whose executable link we may not read, its argv[0];
  // for one without a command line (kernel threads), its short name.
  std::string executable;
};

// Returns this process's id.
[[nodiscard]] int CurrentProcessId() noexcept;

// Returns the full path of this process's executable (/proc/self/exe); empty when it cannot be read.
[[nodiscard]] std::string ExecutablePath();

// Returns the path of the shared object (or of the executable) whose code or data holds `address`;
// std::nullopt for an address in no loaded object.
[[nodiscard]] std::optional<std::string> ModulePath(const void* address);

// True when a process with this id exists and has not ended (a zombie counts as ended). False for
// ids of 0 or below.
[[nodiscard]] bool IsProcessRunning(int pid);

// Returns every process visible in /proc that has not ended, in id order.
[[nodiscard]] std::vector<ProcessEntry> ListProcesses();

// Returns the ids of the processes whose executable has the file-name part of `exeName` as its own
// file-name part, or whose executable text equals `exeName` whole. Case matters, as in file names.
[[nodiscard]] std::vector<int> FindProcessesByName(std::string_view exeName);

// Ends the process at once (SIGKILL). False for ids of 0 or below (which would address process
// groups), for this process itself, and when the signal cannot be sent (no such process, no right).
bool TerminateProcess(int pid) noexcept;

// Sends SIGKILL to every process below pid (its children, theirs, and so on; pid itself is spared) from
// the top down, each before its own children are read, so none of them starts another behind the kill (a
// process that is to die cannot fork). A process is signalled through a pidfd once it is seen still to be
// the child of the one it was listed under, so an id that ended and went to another process meanwhile is
// left alone. Requires: pid is a child of this process not yet reaped. Never throws.
void KillTreeBelow(int pid) noexcept;

// Sends SIGKILL to each process (through a pidfd, so an id that went to another process meanwhile is
// spared only when it was already gone before) and waits up to wait for all of them to end. True when
// none is left. Never throws.
bool EndProcesses(const std::vector<int>& pids, std::chrono::milliseconds wait) noexcept;

// How EndAllListed ended: the processes it killed, and whether the listing gave none at last.
struct ListedEnd {
  size_t killed = 0;
  bool allEnded = false;
};
// Ends the processes listing() gives (EndProcesses) and asks it again until it gives none, within wait:
// a killed process forks no more, so what a first listing missed a second one finds. Never throws.
[[nodiscard]] ListedEnd EndAllListed(const std::function<std::vector<int>()>& listing,
                                     std::chrono::milliseconds wait) noexcept;

// A running process of a user: its id and its real user id.
struct UserProcess {
  int pid = 0;
  uint32_t uid = 0;
};
// The processes that have not ended whose real or effective user id lies in [firstUid, firstUid + count),
// with the first of them that does, in id order.
[[nodiscard]] std::vector<UserProcess> ProcessesOfUsers(uint32_t firstUid, uint32_t count);

// When the process started, in clock ticks after the system's boot (the 22nd field of /proc/<pid>/stat),
// which tells it from a later process of the same id; nothing when it is gone.
[[nodiscard]] std::optional<uint64_t> ProcessStartTime(int pid);

// The children of every thread of pid, as /proc lists them now; none when pid is gone.
[[nodiscard]] std::vector<int> ChildrenOf(int pid);

// Returns the resident memory of the process in bytes; std::nullopt when it cannot be read.
[[nodiscard]] std::optional<uint64_t> ResidentMemoryBytes(int pid);

// The memory of a process and every process below it (its children, theirs, and so on).
struct ProcessTreeMemory {
  uint64_t residentBytes = 0;        // resident memory of them all, summed
  uint64_t largestAddressSpace = 0;  // the address space of the one with the most
  uint64_t pageTableBytes = 0;       // their page tables, summed
  uint64_t mappings = 0;             // their mapped areas, summed (as far as TreeMemory counted them)
  // A process of the tree whose memory or mapped areas could not be read (no right to, or not within the
  // time one process may cost), or a tree larger than TreeMemory reads: what it holds is unknown, and a
  // bound must take it as passed.
  bool unreadable = false;
  // A process of the tree ended between being listed by its parent and being read, where its children
  // were lost to the listing (they go to a subreaper that may have been read already): memory may have moved
  // on unseen, so the figures are no count, and a bound must take them as passed.
  bool changed = false;
};
// Reads the memory of the tree below pid afresh (through each thread's "children" list in /proc), as a
// closed count: the tree is listed with every process's resident memory, page tables and address space (the
// cheap figures, one status file each), then the mapped areas of each process listed are counted, then the
// tree is listed again; every process either listing found counts once (by id and start time), with the
// larger of its readings, so memory that moved from one process to another while the areas were counted is
// counted where it was and where it went. A process whose main thread ended while others live on is read
// through a live thread; one none of whose threads has memory left holds none; the children of every
// process are read, whatever could be read of it. Without countRoot, pid's own memory is left out (a
// supervisor that shares the memory of the program that forked it). A child of pid that made a PID namespace
// for its children (ProcessOptions::isolation's relay) and the first process in it are left out as well:
// copies of the starter, they hold nothing of the program's own. Mapped areas are counted until the tree's
// count reaches mappingCap, each process's within mappingTime of the calling thread's processor time (a list
// of areas with long file names costs tens of microseconds an area): a process that takes longer is
// unreadable. Zeros when pid is gone.
[[nodiscard]] ProcessTreeMemory TreeMemory(
    int pid, bool countRoot = true, uint64_t mappingCap = 0,
    std::chrono::nanoseconds mappingTime = std::chrono::nanoseconds::max());

// What /proc/<pid>/status tells of a process: its parent's id (0 where this process cannot see it), its
// real user id and its short name (prctl's PR_SET_NAME).
struct ProcessStatus {
  int parent = 0;
  uint32_t realUid = 0;
  std::string name;
};
// Nothing when it is gone.
[[nodiscard]] std::optional<ProcessStatus> StatusOf(int pid);

}  // namespace zo::platform
