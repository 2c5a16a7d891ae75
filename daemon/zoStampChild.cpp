// zoStampChild.cpp: a private job folder beside the PDF, the helper started confined and with limits, and its
// end read.
#include "daemon/zoStampChild.h"

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "daemon/zoTempFolder.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/posix/zoSanitizer.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoProcess.h"
#include "platform/process/zoProcessTable.h"

namespace zo::daemon {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kHelperName = "zostamphelper";
constexpr std::string_view kJobFileName = "job";
// The helper's message is one line; more is noise of the libraries it drives.
constexpr size_t kMessageCap = 16384;
constexpr uint64_t kMiB = uint64_t{1} << 20;

String Detail(std::u16string_view Message, const std::string& Value) {
  return String(Message) + Utf8ToString(Value) + u")";
}

void WriteNewFile(const fs::path& Path, std::string_view Data) {
  const platform::UniqueFd fd = posix::OpenPath(Path.string(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
  if (!fd || !posix::WriteAll(fd.Get(), Data.data(), Data.size())) {
    throw Exception(u"cannot write stamp job " + Utf8ToString(Path.string()));
  }
}

// The copy the helper works on: absent when the file is, so the helper reports a missing file as the
// engines do.
void CopyForJob(const fs::path& File, const fs::path& Copy) {
  std::error_code error;
  if (!fs::exists(File, error)) return;
  if (!fs::copy_file(File, Copy, error)) {
    throw Exception(u"cannot copy " + Utf8ToString(File.string()) + u" for stamping (" +
                    Utf8ToString(error.message()) + u")");
  }
}

// The changed copy takes the place of the file, with the file's permissions.
void ReplaceWithCopy(const fs::path& Copy, const fs::path& File) {
  struct stat original {};
  if (stat(File.c_str(), &original) == 0) (void)chmod(Copy.c_str(), original.st_mode & 07777);
  if (rename(Copy.c_str(), File.c_str()) != 0) {
    throw Exception(u"cannot replace " + Utf8ToString(File.string()) + u" (" + Utf8ToString(strerror(errno)) +
                    u")");
  }
}

uint64_t AddressSpaceLimit(const TStampLimits& Limits, uint64_t FileBytes) {
  const uint64_t base = static_cast<uint64_t>(std::max(Limits.MemoryBaseMB, 1)) * kMiB;
  const uint64_t factor = static_cast<uint64_t>(std::max(Limits.MemoryFileFactor, 0));
  const uint64_t perFile = factor != 0 && FileBytes > std::numeric_limits<uint64_t>::max() / factor
                               ? std::numeric_limits<uint64_t>::max()
                               : FileBytes * factor;
  return perFile > std::numeric_limits<uint64_t>::max() - base ? std::numeric_limits<uint64_t>::max() : base + perFile;
}

std::string SignalName(int Signal) {
  const char* abbreviation = sigabbrev_np(Signal);
  return abbreviation != nullptr ? "SIG" + std::string(abbreviation) : std::to_string(Signal);
}

StampChildResult ReadEnd(const platform::ProcessResult& End, const TStampLimits& Limits, uint64_t AddressSpace) {
  if (End.exited) {
    switch (End.exitCode) {
      case kStampExitChanged: return StampChildResult::kChanged;
      case kStampExitUnchanged: return StampChildResult::kUnchanged;
      case kStampExitFailed: throw Exception(Utf8ToString(End.out));
      case kStampExitOutOfMemory:
        throw Exception(Detail(kMsgStampHelperMemory, std::to_string(AddressSpace / kMiB) + " MB"));
      default: throw Exception(Detail(kMsgStampHelperExit, std::to_string(End.exitCode)));
    }
  }
  if (End.signal == SIGXCPU) throw Exception(Detail(kMsgStampHelperCpu, std::to_string(Limits.CpuSeconds) + " s"));
  throw Exception(Detail(kMsgStampHelperSignal, SignalName(End.signal)));
}

// A sandbox program that cannot be started says so naming the setting that turns it off.
platform::ChildProcess StartHelper(const std::vector<std::string>& Argv,
                                   const platform::ProcessOptions& Options, const std::string& Sandbox) {
  try {
    return platform::StartProcess(Argv, Options);
  } catch (const Exception& e) {
    if (Sandbox.empty()) throw;
    throw Exception(std::string(platform::kMsgSandboxUnavailable) + ": " + e.what());
  }
}

}  // namespace

std::string DefaultStampHelper() {
  const std::string program = platform::ExecutablePath();
  // Never a bare name: that would be looked up in PATH.
  if (program.empty()) throw Exception(std::string("cannot find the stamp helper beside the program"));
  return (fs::path(program).parent_path() / kHelperName).string();
}

StampChildResult RunStampChild(const std::string& Helper, const StampJob& Job, const TStampLimits& Limits,
                               Clock::time_point Deadline, const std::string& Sandbox) {
  const String timeLimit = Detail(kMsgStampHelperTime, std::to_string(Limits.TimeSeconds) + " s");
  const fs::path file(StringToUtf8(Job.File));
  // The job's own folder beside the PDF; removed with everything in it when the job ends.
  const platform::PrivateFolder folder(file.parent_path().string(), kStampJobFolderPrefix);
  const fs::path copy = fs::path(folder.Path()) / file.filename();
  CopyForJob(file, copy);
  StampJob childJob = Job;
  childJob.File = Utf8ToString(copy.string());
  const fs::path jobFile = fs::path(folder.Path()) / kJobFileName;
  WriteNewFile(jobFile, EncodeStampJob(childJob));

  std::error_code error;
  const uint64_t fileBytes = fs::file_size(copy, error);
  const uint64_t addressSpace = AddressSpaceLimit(Limits, error ? 0 : fileBytes);
  platform::ProcessLimits limits;
  // AddressSanitizer's shadow memory does not fit any such limit; builds with it go without.
  if (!platform::kAddressSanitizer) limits.addressSpaceBytes = addressSpace;
  limits.cpuSeconds = static_cast<uint32_t>(std::max(Limits.CpuSeconds, 1));
  platform::ProcessOptions options;
  options.workingFolder = folder.Path();
  options.outputCap = kMessageCap;
  options.killGroupAtEnd = true;
  options.limits = limits;

  std::vector<std::string> argv{Helper, jobFile.string()};
  // Confined, the helper sees its job folder alone, so a PDF cannot bring in other files or reach out.
  if (!Sandbox.empty()) argv = platform::ConfinedArgv({Sandbox, folder.Path(), {}, {}}, argv);

  const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - Clock::now());
  if (left.count() <= 0) throw Exception(timeLimit);
  platform::ChildProcess child = StartHelper(argv, options, Sandbox);
  if (!child.Wait(left)) {
    child.Kill();
    child.Wait();
    throw Exception(timeLimit);
  }
  platform::ProcessResult end = child.Result();
  if (!Sandbox.empty()) {
    if (const std::optional<std::string> failure = platform::SandboxFailure(end)) throw Exception(*failure);
    end = platform::ConfinedEnd(std::move(end));
  }
  const StampChildResult result = ReadEnd(end, Limits, addressSpace);
  if (result == StampChildResult::kChanged) ReplaceWithCopy(copy, file);
  return result;
}

}  // namespace zo::daemon
