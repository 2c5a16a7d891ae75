// zoStampHelper.cpp: zostamphelper, the child process in which the daemon stamps one PDF (daemon/stamper).
// Usage: zostamphelper JOBFILE. The daemon starts it per job with limits on memory and time; a hostile
// file may crash it, and only the job is lost. Exit codes: zoStampJob.h.
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include "daemon/stamper/zoStampJob.h"
#include "daemon/stamper/zoStampWork.h"
#include "foundation/text/zoException.h"

namespace {

std::string ReadJobFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw zo::Exception(std::string("cannot read stamp job ") + path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: zostamphelper JOBFILE", stdout);
    return zo::daemon::kStampExitFailed;
  }
  try {
    const zo::daemon::StampJob job = zo::daemon::DecodeStampJob(ReadJobFile(argv[1]));
    return zo::daemon::RunStampJob(job) ? zo::daemon::kStampExitChanged : zo::daemon::kStampExitUnchanged;
  } catch (const std::bad_alloc&) {
    return zo::daemon::kStampExitOutOfMemory;
  } catch (const std::exception& e) {
    std::fputs(e.what(), stdout);
    return zo::daemon::kStampExitFailed;
  }
}
