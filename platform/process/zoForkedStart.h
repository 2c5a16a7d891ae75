// zoForkedStart.h: starting a program through fork and exec, for what posix_spawn cannot give it: limits,
// a view of its own, another user, namespaces of its own, a system call filter, a supervisor
// (platform/process). Used by zoProcess alone; stateless.
#pragma once

#include <sys/types.h>

#include <cstring>
#include <vector>

#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoProcess.h"

namespace zo::platform {

// What descriptors 1 and 2 of the program become: a pipe's write end, /dev/null or ours; and the
// descriptors it gets as 3, 4, ... (copies numbered above them all, so no dup2 overwrites another).
inline constexpr int kToDevNull = -1;
inline constexpr int kInherited = -2;
inline constexpr int kFirstPassedFd = 3;
struct StreamTargets {
  int fd[2] = {kInherited, kInherited};
  const int* passed = nullptr;
  int passedCount = 0;
};

// True when the program is looked up in PATH (its name holds no "/").
inline bool SearchesPath(const char* file) noexcept { return std::strchr(file, '/') == nullptr; }

// A started process and, when it is supervised, the read end of the pipe its supervisor writes the
// program's wait status to before it ends.
struct ForkedStart {
  pid_t pid = 0;
  UniqueFd status;
};

// Starts args[0] (searched in PATH when it holds no "/") with envp, its streams and passed descriptors as
// targets says, and what options asks beyond posix_spawn (ProcessOptions: limits, view, identity,
// ownUserNamespace, isolation, systemCallFilter, superviseDescendants, joinGroup, ownSession,
// workingFolder). Returns once the program runs. Throws zo::Exception ("cannot start <program>: <reason>")
// when a step before its start fails.
[[nodiscard]] ForkedStart ForkAndExec(const std::vector<char*>& args, const std::vector<char*>& envp,
                                      const StreamTargets& targets, const ProcessOptions& options);

}  // namespace zo::platform
