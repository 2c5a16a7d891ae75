// main.cpp: entry of the document request daemon zostowgatesrv (daemon).
#include <malloc.h>
#include <sys/resource.h>

#include <cstdio>
#include <exception>

#include "daemon/zoProgram.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoMath.h"
#include "host/zoInstanceToken.h"
#include "platform/snmp/zoSnmpTrapSender.h"

namespace {

// One connection is one descriptor and thread; the soft limit of open files (often 1024) would cap the
// connections served long before memory does, so the daemon takes what the hard limit allows.
void RaiseOpenFileLimit() noexcept {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// glibc gives threads heaps of their own, up to eight per core, and each heap keeps the peak of the
// largest request its threads served: forty documents of many index values, each served by another of
// the request threads, left 800 MB behind. A few heaps shared by all threads bound what is kept; small
// blocks still come from each thread's own cache without a lock.
void ShareFewHeaps() noexcept { mallopt(M_ARENA_MAX, 4); }

}  // namespace

int main(int argc, char** argv) {
  try {
    zo::CommandLine::SetCommandLine(argc, argv);
    // Before any thread starts or port opens: the token must not stay visible to other users in the
    // argument list (ps, /proc/PID/cmdline).
    zo::HideInstanceTokenArguments(argc, argv);
    // Self-checks and the SNMP library's set-up run once, before any thread starts.
    zo::TzoMath::StartupCheck();
    zo::TzoMD5::StartupCheck();
    zo::platform::SnmpTrapSender::InitializeLibrary();
    RaiseOpenFileLimit();
    ShareFewHeaps();
    zo::daemon::TProgram program;
    return program.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zostowgatesrv: %s\n", e.what());
    return zo::daemon::kExitNotBegun;
  }
}
