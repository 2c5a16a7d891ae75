// zoStampChild.cpp: a private job folder beside the PDF, the helper started confined and with limits, and its
// end read.
#include "daemon/zoStampChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>
#include <optional>
#include <system_error>

#include "daemon/zoTempFolder.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoLogText.h"
#include "platform/console/zoConsole.h"
#include "platform/office/zoConverterJob.h"
#include "platform/office/zoConverterOutput.h"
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
// The name the messages of the way back give the helper.
constexpr const char* kHelperTool = "stamp helper";
constexpr std::string_view kJobFileName = "job";
// The helper's message is one line; more is noise of the libraries it drives (and only
// platform::kLoggableTextCap bytes of it reach the log).
constexpr size_t kMessageCap = 16384;

// Removes the job folder when the job ends, however it ends: by the job's deadline, the rest in the
// background, so the request lock is not held for a folder the helper filled.
class RemovedBy final {
 public:
  RemovedBy(platform::PrivateFolder& Folder, Clock::time_point Deadline)
      : folder_(Folder), deadline_(Deadline) {}
  ~RemovedBy() { (void)folder_.RemoveBy(deadline_); }
  RemovedBy(const RemovedBy&) = delete;
  RemovedBy& operator=(const RemovedBy&) = delete;

 private:
  platform::PrivateFolder& folder_;
  const Clock::time_point deadline_;
};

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

// The permission bits of the file the stamped copy replaces; a missing file gets the daemon's own mode.
mode_t ModeOf(const fs::path& File) {
  struct stat original {};
  return stat(File.c_str(), &original) == 0 ? original.st_mode & 07777 : 0600;
}

uint64_t AddressSpaceLimit(const TStampLimits& Limits, uint64_t FileBytes) {
  const uint64_t base = static_cast<uint64_t>(std::max(Limits.MemoryBaseMB, 1)) * platform::kMiB;
  const uint64_t factor = static_cast<uint64_t>(std::max(Limits.MemoryFileFactor, 0));
  const uint64_t perFile = factor != 0 && FileBytes > std::numeric_limits<uint64_t>::max() / factor
                               ? std::numeric_limits<uint64_t>::max()
                               : FileBytes * factor;
  return perFile > std::numeric_limits<uint64_t>::max() - base ? std::numeric_limits<uint64_t>::max() : base + perFile;
}

// The code a program ends with when the loader cannot start it (its libraries do not fit, say); a helper
// that cannot be found at all is reported before it runs.
constexpr int kExitCannotStart = 127;

// What limits the helper's address space, named after its megabytes in a message.
constexpr std::string_view kAddressSpaceSource =
    "StampMemoryLimit plus StampMemoryFileFactor times the file's size";

std::string AddressSpaceText(uint64_t AddressSpace) {
  return std::to_string(AddressSpace / platform::kMiB) + " MB: " + std::string(kAddressSpaceSource);
}

// Limited: the helper ran with its address space limited to AddressSpace.
StampChildResult ReadEnd(const platform::ProcessResult& End, const TStampLimits& Limits,
                         uint64_t AddressSpace, bool Limited, const SecretMask& Mask) {
  if (End.exited) {
    if (End.exitCode == kExitCannotStart && Limited) {
      throw Exception(Detail(kMsgStampHelperStart, AddressSpaceText(AddressSpace)));
    }
    switch (End.exitCode) {
      case kStampExitChanged: return StampChildResult::kChanged;
      case kStampExitUnchanged: return StampChildResult::kUnchanged;
      case kStampExitFailed:
        throw Exception(Utf8ToString(LogSafeUtf8(End.out, platform::kLoggableTextCap, Mask)));
      case kStampExitOutOfMemory:
        throw Exception(Detail(kMsgStampHelperMemory, AddressSpaceText(AddressSpace)));
      default: throw Exception(Detail(kMsgStampHelperExit, std::to_string(End.exitCode)));
    }
  }
  if (End.signal == SIGXCPU) throw Exception(Detail(kMsgStampHelperCpu, std::to_string(Limits.CpuSeconds) + " s"));
  throw Exception(Detail(kMsgStampHelperSignal, platform::SignalName(End.signal)));
}

// The helper's run: its limits, the file size and free-space bounds, the deadline.
platform::ConverterJob HelperRun(const std::string& Helper, const std::string& JobFile,
                                 const TStampLimits& Limits, uint64_t AddressSpace,
                                 Clock::time_point Deadline, const SecretMask& Mask,
                                 const std::string& Sandbox, const platform::ConverterBounds& Bounds) {
  platform::ConverterJob run;
  run.tool = kHelperTool;
  run.argv = {Helper, JobFile};
  run.sandbox = Sandbox;
  run.mask = Mask;
  // AddressSanitizer's shadow memory does not fit any such limit; builds with it go without.
  if (!platform::kAddressSanitizer) run.limits.addressSpaceBytes = AddressSpace;
  run.addressSpaceSource = kAddressSpaceSource;
  run.limits.cpuSeconds = static_cast<uint32_t>(std::max(Limits.CpuSeconds, 1));
  run.outputCap = kMessageCap;
  run.deadline = Deadline;
  run.outputBytes = Bounds.outputBytes;
  run.minFreeBytes = Bounds.minFreeBytes;
  run.memoryBytes = Bounds.memoryBytes;
  run.processes = Bounds.processes;
  run.descriptors = Bounds.descriptors;
  return run;
}

}  // namespace

std::string DefaultStampHelper() {
  const std::string program = platform::ExecutablePath();
  // Never a bare name: that would be looked up in PATH.
  if (program.empty()) throw Exception(std::string("cannot find the stamp helper beside the program"));
  return (fs::path(program).parent_path() / kHelperName).string();
}

StampChildResult RunStampChild(const std::string& Helper, const StampJob& Job, const TStampLimits& Limits,
                               Clock::time_point Deadline, const SecretMask& Mask, const std::string& Sandbox,
                               const platform::ConverterBounds& Bounds) {
  const fs::path file(StringToUtf8(Job.File));
  // The job's own folder beside the PDF; removed with everything in it when the job ends.
  platform::PrivateFolder folder(file.parent_path().string(), kStampJobFolderPrefix);
  const RemovedBy removed(folder, Deadline);
  const std::string copyName = file.filename().string();
  const fs::path copy = fs::path(folder.Path()) / copyName;
  CopyForJob(file, copy);
  // The helper names its files as it sees them: confined, the job folder is not at its host path.
  const std::string view = platform::JobView(folder.Path(), Sandbox);
  StampJob childJob = Job;
  childJob.File = Utf8ToString(view + "/" + copyName);
  WriteNewFile(fs::path(folder.Path()) / kJobFileName, EncodeStampJob(childJob));

  std::error_code error;
  const uint64_t fileBytes = fs::file_size(copy, error);
  const uint64_t addressSpace = AddressSpaceLimit(Limits, error ? 0 : fileBytes);
  const platform::ConverterJob run = HelperRun(Helper, view + "/" + std::string(kJobFileName), Limits,
                                               addressSpace, Deadline, Mask, Sandbox, Bounds);
  const platform::JobEnd end = platform::RunJob(run, folder);
  if (const std::optional<std::string> reason = platform::BoundReason(run, end)) throw Exception(*reason);
  if (end.stop == platform::JobStop::kTimeLimit)
    throw Exception(Detail(kMsgStampHelperTime, std::to_string(Limits.TimeSeconds) + " s"));
  const StampChildResult result =
      ReadEnd(end.result, Limits, addressSpace, run.limits.addressSpaceBytes.has_value(), Mask);
  if (result == StampChildResult::kChanged) {
    const std::optional<platform::ConverterOutput> stamped =
        platform::TakeOutput(folder.Descriptor(), copyName, Bounds.outputBytes, kHelperTool);
    if (!stamped) throw Exception(kMsgStampHelperNoOutput);
    platform::PlaceOutput(*stamped, file.string(), ModeOf(file), Bounds.minFreeBytes);
  }
  return result;
}

}  // namespace zo::daemon
