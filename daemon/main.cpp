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

// glibc raises its mmap threshold to the size of every large block freed, up to 32 MiB, so that the
// vectors of a request of many parts (an archive library's index list, say) end up in the heap of
// whichever request thread served it, and each of those heaps keeps its peak: forty such documents left
// 800 MB behind. A fixed threshold keeps large blocks mapped, and freeing them hands them back.
void KeepLargeBlocksMapped() noexcept { mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024); }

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
    KeepLargeBlocksMapped();
    zo::daemon::TProgram program;
    return program.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zostowgatesrv: %s\n", e.what());
    return 2;
  }
}
