// zoMemoryGroup.h: a memory control group of one started program and all it starts (platform/process).
// The kernel counts in it what the processes make the machine hold, resident or not: their pages, shared
// memory and files in memory, socket and pipe buffers, IPC objects and other kernel memory, and holds
// them all to its limit. Made below this process's own group where the system lets this process have
// one: a cgroup v2 subtree delegated to it (systemd's Delegate=) or a cgroup v1 memory hierarchy it may
// write to (a root process). A MemoryGroup is move-only and not synchronised; distinct objects may be
// used on distinct threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

// Where this process's group is in the hierarchy that has the memory controller: the folder that shows it,
// and whether that is cgroup v2's.
struct MemoryHierarchy {
  std::string folder;
  bool unified = false;
};

// Reads it from the texts of /proc/self/cgroup and /proc/self/mountinfo: v1's memory hierarchy where one is
// mounted, else v2's; std::nullopt when neither is.
[[nodiscard]] std::optional<MemoryHierarchy> FindMemoryHierarchy(std::string_view cgroups,
                                                                 std::string_view mounts);

// Whether this process can give the programs it starts memory groups, and where, or why not.
struct MemoryGroupSupport {
  bool available = false;
  // "conversions run in memory groups below <folder>" or "... without memory groups: <why>"
  std::string text;
};

// Makes this process ready to give programs memory groups and says whether it can. Under a cgroup v2
// subtree delegated to it (systemd's Delegate=yes), where this process is the only one in its group, it
// moves into a group of its own below ("zo-daemon"), so that its group may give the memory controller to
// the groups MemoryGroup::Make makes beside it. Call it once, before starting threads that start programs.
// Never throws.
[[nodiscard]] MemoryGroupSupport PrepareMemoryGroups() noexcept;

// Kills the processes left in the groups of processes that ended without removing them (a daemon killed
// while it converted), waits for their end and removes the groups; the count of processes killed. For
// the start of a process that gives programs memory groups, before it makes any. Never throws.
size_t EndProcessesOfEndedGroups() noexcept;

class MemoryGroup final {
 public:
  // A new, empty group limited to limitBytes (swap included, where the system counts it); std::nullopt
  // where the system gives this process none. Groups that ended processes left beside it go, with
  // whatever still runs in them.
  // Never throws.
  [[nodiscard]] static std::optional<MemoryGroup> Make(uint64_t limitBytes) noexcept;

  // Removes the group; one whose processes have not all ended yet is removed by a later Make or
  // destructor, once they have.
  ~MemoryGroup();
  MemoryGroup(MemoryGroup&& other) noexcept;
  MemoryGroup& operator=(MemoryGroup&& other) noexcept;
  MemoryGroup(const MemoryGroup&) = delete;
  MemoryGroup& operator=(const MemoryGroup&) = delete;

  // A descriptor of the group's process list, for ProcessOptions::joinGroup.
  [[nodiscard]] int Processes() const noexcept { return procs_.Get(); }
  // What the group's processes make the machine hold now: everything counted in the group but the cache
  // of files on disk, which the kernel takes back on its own.
  [[nodiscard]] uint64_t HeldBytes() const;
  // True once the kernel killed a process of the group for passing the limit.
  [[nodiscard]] bool LimitKilled() const;

 private:
  MemoryGroup(std::string path, UniqueFd folder, UniqueFd procs, bool unified) noexcept;

  std::string path_;
  UniqueFd folder_;
  UniqueFd procs_;
  bool unified_ = false;  // cgroup v2
};

}  // namespace zo::platform
