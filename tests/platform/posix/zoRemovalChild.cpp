// zoRemovalChild.cpp: a process that hands folders to the background remover and ends at once, for the
// test that what it was given is gone when the process is (tests/platform/posix).
// Usage: zo_removal_child <folder> <folder of a writer> <lock file>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoTreeRemoval.h"
#include "platform/posix/zoUniqueFd.h"

int main(int argc, char** argv) {
  using zo::platform::UniqueFd;
  if (argc != 4) return 2;
  // A writer that ends a moment after this process began to end.
  const pid_t writer = fork();
  if (writer == 0) {
    usleep(300'000);
    _exit(0);
  }
  std::vector<UniqueFd> held;
  held.emplace_back(open(argv[3], O_RDONLY | O_CLOEXEC));
  if (!held.back() || !zo::platform::LockWhole(held.back().Get())) return 3;
  zo::platform::RemoveTreeLater(argv[2], UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, writer, 0))),
                                std::move(held));
  zo::platform::RemoveTreeLater(argv[1]);
  return 0;
}
