// zoconverterinit.cpp: the first process of a converter's sandbox (platform/office/init). bwrap runs it as
// its PID namespace's first process (--as-pid-1), in place of a first process of its own, which runs as the
// converter's user and makes itself dumpable, so the converter could trace it, stop it and write its memory.
// This one makes itself not dumpable: no process of the sandbox may trace it, read or write its memory or
// take its descriptors, and a namespace's first process takes no signal from inside that it does not handle.
// It bounds the processes of the sandbox's user, starts the program as the namespace's second process (so a
// signal ends the program as it would elsewhere), reaps what falls to it, and ends as soon as the program
// ended, which ends everything left in the namespace: with the program's exit code, or 128 plus the signal
// that ended it. It needs nothing but the C library, and runs under the converter's system call filter.
//   zoconverterinit --nproc=N -- PROGRAM [ARGUMENT...]
#include <errno.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kName[] = "zoconverterinit";
constexpr char kLimitOption[] = "--nproc=";

[[noreturn]] void Fail(const char* what, const char* program = nullptr) {
  std::fprintf(stderr, "%s: %s%s%s: %s\n", kName, what, program ? " " : "", program ? program : "",
               std::strerror(errno));
  std::exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  constexpr size_t kLimitLength = sizeof kLimitOption - 1;
  char* end = nullptr;
  const unsigned long processes = argc > 3 && std::strncmp(argv[1], kLimitOption, kLimitLength) == 0
                                      ? std::strtoul(argv[1] + kLimitLength, &end, 10)
                                      : 0;
  if (end == nullptr || *end != '\0' || processes == 0 || std::strcmp(argv[2], "--") != 0) {
    std::fprintf(stderr, "usage: %s %sN -- PROGRAM [ARGUMENT...]\n", kName, kLimitOption);
    return 127;
  }
  if (prctl(PR_SET_DUMPABLE, 0) != 0) Fail("cannot make itself undumpable");
  const rlimit limit{processes, processes};
  if (setrlimit(RLIMIT_NPROC, &limit) != 0) Fail("cannot bound the processes");
  const pid_t program = fork();
  if (program < 0) Fail("cannot start", argv[3]);
  if (program == 0) {
    execvp(argv[3], argv + 3);
    Fail("cannot start", argv[3]);
  }
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended == program) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ended < 0 && errno != EINTR) Fail("cannot wait for", argv[3]);
  }
}
