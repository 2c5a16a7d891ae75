// zoConverterJob.cpp: the converter started (through bwrap, its options in a memory file), then a wait
// in ticks that looks at the clock, the stop flag, the free space and the memory of the process tree.
#include "platform/office/zoConverterJob.h"

#include <signal.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <optional>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/process/zoProcessTable.h"

namespace zo::platform {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::string Megabytes(uint64_t bytes) { return std::to_string(bytes / kMiB) + " MB"; }

// The largest file the job may write: one byte past its output bound (so a file cut by the limit is
// still refused as too large), within the room above the free-space floor.
uint64_t FileSizeLimit(const ConverterJob& job, const PrivateFolder& folder) {
  uint64_t limit = job.outputBytes + 1;
  if (const std::optional<uint64_t> free = FreeBytes(folder.Descriptor())) {
    const uint64_t room = *free > job.minFreeBytes ? *free - job.minFreeBytes : 0;
    limit = std::min(limit, room);
  }
  if (limit == 0)
    throw Exception(job.tool + " cannot run: no more than " + Megabytes(job.minFreeBytes) +
                    " are free where its job folder is");
  return limit;
}

// Starts the job's program, confined when the job names a sandbox. The sandbox gets copies of the
// descriptors of its options and of the job folder, so ours may close once it started.
ChildProcess Start(const ConverterJob& job, const PrivateFolder& folder, uint64_t fileSizeLimit) {
  ProcessOptions options;
  options.environment = job.environment;
  options.outputCap = job.outputCap;
  options.killGroupAtEnd = true;
  options.limits = job.limits;
  options.limits->fileSizeBytes = fileSizeLimit;
  if (job.sandbox.empty()) {
    options.workingFolder = folder.Path();
    return StartProcess(job.argv, options);
  }
  const ConfinedCommand command =
      ConfinedArgv({job.sandbox, folder.Descriptor(), {}, std::move(options.environment)}, job.argv);
  options.environment.clear();
  options.clearEnvironment = true;
  options.passedFds = command.passedFds;
  try {
    return StartProcess(command.argv, options);
  } catch (const Exception& e) {
    throw Exception(std::string(kMsgSandboxUnavailable) + ": " + e.what());
  }
}

// What stops the run now, looking at everything but the clock.
JobStop Watch(const ConverterJob& job, const PrivateFolder& folder, int pid, JobEnd& end) {
  if (ConvertersStopping()) return JobStop::kStopping;
  if (job.minFreeBytes > 0) {
    const std::optional<uint64_t> free = FreeBytes(folder.Descriptor());
    if (free && *free < job.minFreeBytes) return JobStop::kFreeSpace;
  }
  if (job.memoryBytes > 0 || job.limits.addressSpaceBytes) {
    const ProcessTreeMemory memory = TreeMemory(pid);
    if (job.limits.addressSpaceBytes &&
        memory.largestAddressSpace >= *job.limits.addressSpaceBytes - *job.limits.addressSpaceBytes / 16)
      end.nearAddressLimit = true;
    if (job.memoryBytes > 0 && memory.residentBytes > job.memoryBytes) return JobStop::kMemory;
  }
  return JobStop::kNone;
}

}  // namespace

std::optional<uint64_t> FreeBytes(int folder) noexcept {
  struct statvfs info {};
  if (fstatvfs(folder, &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

JobEnd RunJob(const ConverterJob& job, const PrivateFolder& folder) {
  JobEnd end;
  if (ConvertersStopping()) {
    end.stop = JobStop::kStopping;
    return end;
  }
  if (Clock::now() >= job.deadline) {
    end.stop = JobStop::kTimeLimit;
    return end;
  }
  end.fileSizeLimit = FileSizeLimit(job, folder);
  ChildProcess child = Start(job, folder, end.fileSizeLimit);
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(job.deadline - Clock::now());
    if (left.count() <= 0) {
      end.stop = JobStop::kTimeLimit;
    } else if (child.Wait(std::min(left, kConverterWatchTick))) {
      break;
    } else {
      end.stop = Watch(job, folder, child.Pid(), end);
    }
    if (end.stop != JobStop::kNone) {
      child.Kill();
      child.Wait();
      break;
    }
  }
  end.result = child.Result();
  if (job.sandbox.empty()) return end;
  if (const std::optional<std::string> failure = SandboxFailure(end.result)) throw Exception(*failure);
  end.result = ConfinedEnd(std::move(end.result));
  return end;
}

std::optional<std::string> BoundReason(const ConverterJob& job, const JobEnd& end) {
  switch (end.stop) {
    case JobStop::kMemory:
      return job.tool + " passed its memory limit (" + Megabytes(job.memoryBytes) + ") and was stopped";
    case JobStop::kFreeSpace:
      return job.tool + " was stopped: fewer than " + Megabytes(job.minFreeBytes) +
             " stayed free where its job folder is";
    case JobStop::kStopping:
      return job.tool + " was stopped: the program is shutting down";
    case JobStop::kTimeLimit:
      return std::nullopt;
    case JobStop::kNone:
      break;
  }
  const ProcessResult& result = end.result;
  if (!result.started || (result.exited && result.exitCode == 0)) return std::nullopt;
  if (!result.exited && result.signal == SIGXFSZ)
    return job.tool + " wrote a file larger than " + Megabytes(end.fileSizeLimit) + " and was stopped";
  // A program that finds no memory left mostly aborts.
  if (!result.exited && end.nearAddressLimit)
    return job.tool + " passed its memory limit (" + Megabytes(*job.limits.addressSpaceBytes) + ")";
  return std::nullopt;
}

}  // namespace zo::platform
