// zoTreeRemoval.h: removing a folder with everything in it, whatever its depth and size, with a few
// descriptors and a fixed buffer (platform/posix). A folder that a converter filled may be nested deeper
// than the descriptors a process may hold, or hold more entries than memory should: its folders are
// lifted into the top one by renames, so the walk never goes deeper than one level and never remembers
// a path. Nothing is followed: a link is removed, never what it points to. Stateless but for the
// background remover, whose queue is thread-safe.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

// An entry that could not be removed: its name as the removal last saw it (below the removed entry,
// "/"-separated; lifted folders are named ".zo-lift-<n>") and the system's reason.
struct RemovalFailure {
  std::string name;
  std::string reason;
};

struct TreeRemoval {
  bool done = false;                      // the entry is gone (or never was)
  std::optional<RemovalFailure> failure;  // set when an entry could not be removed; not done then
};

using RemovalClock = std::chrono::steady_clock;

// Removes the entry name (one path component) of the folder parent (a descriptor) with all it holds,
// never following a link, until deadline: then it stops and leaves the rest, in a state a later call
// removes. Holds at most three descriptors of its own and a fixed buffer. Not done without a failure
// when the deadline passed first. Never throws.
[[nodiscard]] TreeRemoval RemoveTree(
    int parent, const std::string& name,
    RemovalClock::time_point deadline = RemovalClock::time_point::max()) noexcept;

// The same for an absolute path: its folder part is opened and trusted, its last component is removed.
[[nodiscard]] TreeRemoval RemoveTree(
    const std::string& path, RemovalClock::time_point deadline = RemovalClock::time_point::max()) noexcept;

// Hands path (absolute) to a background thread of this process, which removes it as RemoveTree does
// without a deadline, one entry after the other; a failure is written to standard error. With
// writerEnd (a pidfd), the removal begins once that process has ended, so nothing it started writes in
// the folder any more; other removals go on meanwhile. The descriptors of held (locks that tell others
// the folder is in use) stay open until the path is gone. The thread starts on first use; when the
// process ends, it finishes what it was given before the process does, waiting for writers that have not
// ended for up to 30 seconds (their folders stay then, and go with the next sweep of abandoned folders).
// Never throws: without a thread, nothing is removed.
void RemoveTreeLater(const std::string& path, UniqueFd writerEnd = {},
                     std::vector<UniqueFd> held = {}) noexcept;

// Waits until the background thread has removed everything it was given, or until deadline; false when
// the deadline came first. For an orderly stop that must leave no folder behind. Never throws.
bool FinishRemovals(RemovalClock::time_point deadline) noexcept;

// Removes path as RemoveTree does until deadline and hands what is left to RemoveTreeLater with held;
// the failure that stopped it, if any (nothing is handed over then, and held closes). Never throws.
std::optional<RemovalFailure> RemoveTreeBy(const std::string& path, RemovalClock::time_point deadline,
                                           std::vector<UniqueFd> held = {}) noexcept;

}  // namespace zo::platform
