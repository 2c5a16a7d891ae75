// main.cpp: entry of the document request daemon zostowgatesrv (daemon).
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
    zo::daemon::TProgram program;
    return program.Run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zostowgatesrv: %s\n", e.what());
    return 2;
  }
}
