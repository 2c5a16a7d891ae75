// zoConverterJob.cpp: the converter started (through bwrap, its options in a memory file), then a wait
// in ticks that looks at the clock, the stop flag, the free space and the memory of the process tree.
#include "platform/office/zoConverterJob.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoConverterUser.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoMemoryGroup.h"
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

// Gives the job folder and everything in it to the converter's user (a root process runs converters as a
// user of their own). The folder holds only what the caller put there: nothing to follow, nothing deep.
void HandOver(int folder, const ProcessIdentity& user, int depth = 0) {
  constexpr int kDeepest = 16;
  if (depth > kDeepest)
    throw Exception(std::string("cannot hand the job folder over: it is nested too deep"));
  if (fchown(folder, user.uid, user.gid) != 0)
    throw Exception("cannot hand the job folder over: " + std::generic_category().message(errno));
  UniqueFd listed(OpenBeneath(folder, ".", O_RDONLY | O_DIRECTORY));
  using DirHandle = std::unique_ptr<DIR, decltype([](DIR* p) { closedir(p); })>;
  const DirHandle listing(listed ? fdopendir(listed.Get()) : nullptr);
  if (!listing) throw Exception("cannot hand the job folder over: " + std::generic_category().message(errno));
  (void)listed.Release();  // the listing owns it now
  while (const dirent* entry = readdir(listing.get())) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    bool isFolder = entry->d_type == DT_DIR;
    struct stat info {};
    if (entry->d_type == DT_UNKNOWN && fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
      isFolder = S_ISDIR(info.st_mode);
    if (isFolder) {
      const UniqueFd child(OpenBeneath(folder, entry->d_name, O_RDONLY | O_DIRECTORY));
      if (child) HandOver(child.Get(), user, depth + 1);
    } else if (fchownat(folder, entry->d_name, user.uid, user.gid, AT_SYMLINK_NOFOLLOW) != 0) {
      throw Exception("cannot hand the job folder over: " + std::generic_category().message(errno));
    }
  }
}

// Starts the job's program, confined when the job names a sandbox, below a supervisor that ends only
// when everything the program started has ended, in the memory group when there is one, as user when
// there is one. The sandbox gets copies of the descriptors of its options and of the job folder, so ours
// may close once it started.
ChildProcess Start(const ConverterJob& job, const PrivateFolder& folder, uint64_t fileSizeLimit,
                   const std::optional<MemoryGroup>& group, const std::optional<ConverterUser>& user) {
  ProcessOptions options;
  if (group) options.joinGroup = group->Processes();
  options.outputCap = job.outputCap;
  options.superviseDescendants = true;
  // Neither the daemon's terminal nor its scheduling group (a session's, on Debian) is the converter's.
  options.ownSession = true;
  options.pauseAt = job.pauseAt;
  options.limits = job.limits;
  options.limits->fileSizeBytes = fileSizeLimit;
  options.limits->descriptors = job.descriptors;
  options.limits->pendingSignals = ConverterBounds::kPendingSignals;
  const SandboxView view{job.sandbox,   folder.Descriptor(),
                         {},            job.environment,
                         job.processes, user ? std::optional(user->Identity()) : std::nullopt};
  const auto start = [&](ConverterCommand&& command) {
    if (command.identity) HandOver(folder.Descriptor(), *command.identity);
    options.passedFds = command.passedFds;
    options.view = std::move(command.view);
    options.identity = command.identity;
    options.soleUser = command.identity.has_value();
    options.clearEnvironment = command.clearEnvironment;
    if (!command.workingFolder.empty()) options.workingFolder = command.workingFolder;
    return StartProcess(command.argv, options);
  };
  if (job.sandbox.empty()) {
    // Inside the sandbox its program bounds the processes; here a user namespace of their own lets the
    // bound count the converter's processes alone, and namespaces in it keep it from other processes, the
    // network and the host's in-memory folders. The filter is the sandbox's.
    options.environment = job.environment;
    options.workingFolder = folder.Path();
    options.limits->processes = job.processes;
    options.ownUserNamespace = true;
    options.isolation = ProcessIsolation{kSandboxTmpBytes, kSandboxShmBytes};
    options.systemCallFilter = ConverterFilter();
    return start(UnconfinedArgv(view, job.argv));
  }
  ConverterCommand command = ConfinedArgv(view, job.argv);
  try {
    return start(std::move(command));
  } catch (const IdentityInUse&) {
    throw;
  } catch (const Exception& e) {
    throw Exception(std::string(kMsgSandboxUnavailable) + ": " + e.what());
  }
}

// How many leased ids a start tries that turn out to be in use by processes no lease here shows.
constexpr int kLeaseAttempts = 8;

// Starts the job as Start does, as a user of its own where converters run so (user holds its lease): an id
// that turns out to be in use (another daemon's conversion, which leases elsewhere) is passed over for
// another.
ChildProcess StartAsOwnUser(const ConverterJob& job, const PrivateFolder& folder, uint64_t fileSizeLimit,
                            const std::optional<MemoryGroup>& group, std::optional<ConverterUser>& user) {
  if (!ConvertersRunAsOwnUsers()) return Start(job, folder, fileSizeLimit, group, user);
  for (int attempt = 1;; ++attempt) {
    user = ConverterUser::Lease();
    try {
      return Start(job, folder, fileSizeLimit, group, user);
    } catch (const IdentityInUse& e) {
      if (attempt == kLeaseAttempts)
        throw Exception(std::string("cannot lease a user id for the converter: ") + e.what());
    }
  }
}

// The in-memory folders (/tmp, /dev/shm) of the converter's own (sandboxed or isolated), held open from
// outside once they are made, so their fill is read where no process of the converter can hide it (one
// that ended, or a zombie).
class SandboxFolders {
 public:
  // Opens them through the first process of the converter's PID namespace (bwrap's init, or the isolated
  // start's), which lives as long as the namespace and below the supervisor and bwrap (or the relay), once
  // the program below it runs: its root and mounts are then the converter's.
  void Open(int supervisor) {
    if (folders_[0]) return;
    const std::vector<int> sandbox = ChildrenOf(supervisor);
    const std::vector<int> init = sandbox.empty() ? sandbox : ChildrenOf(sandbox.front());
    if (init.empty() || ChildrenOf(init.front()).empty()) return;
    const std::string root = "/proc/" + std::to_string(init.front()) + "/root";
    std::array<UniqueFd, 2> opened;
    for (size_t i = 0; i < kFolders.size(); ++i) {
      opened[i] = UniqueFd(open((root + kFolders[i].first).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
      // A tmpfs of exactly the size the sandbox gives it: not a folder of the host's.
      if (!opened[i] || !IsSandboxFolder(opened[i].Get(), kFolders[i].second)) return;
    }
    folders_ = std::move(opened);
  }

  // The bytes they hold, their files' contents and their entries alike; 0 until they are open.
  [[nodiscard]] uint64_t UsedBytes() const {
    uint64_t used = 0;
    for (const UniqueFd& folder : folders_) {
      struct statfs info {};
      if (folder && fstatfs(folder.Get(), &info) == 0)
        used += static_cast<uint64_t>(info.f_blocks - info.f_bfree) * info.f_bsize +
                static_cast<uint64_t>(info.f_files - info.f_ffree) * kEntryBytes;
    }
    return used;
  }

 private:
  static constexpr std::array kFolders{std::pair{"/tmp", kSandboxTmpBytes},
                                       std::pair{"/dev/shm", kSandboxShmBytes}};
  // What an entry (a file, however small, or a folder) of such a folder holds in memory: tmpfs charges
  // each 1 KiB of its room for entries, which extended attributes draw on as well.
  static constexpr uint64_t kEntryBytes = 1024;

  static bool IsSandboxFolder(int folder, uint64_t size) {
    struct statfs info {};
    return fstatfs(folder, &info) == 0 && info.f_type == TMPFS_MAGIC &&
           static_cast<uint64_t>(info.f_blocks) * info.f_bsize == size;
  }

  std::array<UniqueFd, 2> folders_;
};

// What the watch looks at besides the process tree: the sandbox's folders and the memory group; and what
// the tree's last look counted.
struct JobMeasures {
  SandboxFolders folders;
  std::optional<MemoryGroup> group;
  uint64_t lastUsed = 0;
  int changedTicks = 0;  // ticks in a row whose looks all found the tree changing under them
};

// How many times a look at the process tree is taken when a process ended while it was read: a converter's
// helper (LibreOffice's Ghostscript) may end under one look, but not under every one of them.
constexpr int kLookAttempts = 4;
// Ticks in a row whose looks all found the tree changing that make it past its bound: a conversion that
// ends (its processes killed as its supervisor leaves) changes the tree under the looks of one tick, and the
// next finds it ended; a tree that keeps changing is no count.
constexpr int kChangedTicks = 2;
// The processor time one process's list of mapped areas may cost a look: LibreOffice's takes about half a
// millisecond.
constexpr std::chrono::milliseconds kMappingTime{20};

// The tree below the supervisor pid in a closed count: a look, taken again while the tree changes under it.
ProcessTreeMemory LookAtTree(int pid, uint64_t mappingCap) {
  ProcessTreeMemory memory;
  for (int attempt = 0; attempt < kLookAttempts; ++attempt) {
    // The supervisor shares the memory of this process: only what is below it counts.
    memory = TreeMemory(pid, false, mappingCap, kMappingTime);
    if (!memory.changed) break;
  }
  return memory;
}

// What stops the run now, looking at everything but the clock.
JobStop Watch(const ConverterJob& job, const PrivateFolder& folder, int pid, JobMeasures& measures,
              JobEnd& end) {
  if (ConvertersStopping()) return JobStop::kStopping;
  if (job.minFreeBytes > 0) {
    const std::optional<uint64_t> free = FreeBytes(folder.Descriptor());
    if (free && *free < job.minFreeBytes) return JobStop::kFreeSpace;
  }
  if (job.memoryBytes > 0 || job.limits.addressSpaceBytes) {
    // Mapped areas are counted as far as they could pass the bound.
    const ProcessTreeMemory memory = LookAtTree(pid, job.memoryBytes / kMappingBytes + 1);
    if (job.limits.addressSpaceBytes &&
        memory.largestAddressSpace >= *job.limits.addressSpaceBytes - *job.limits.addressSpaceBytes / 16)
      end.nearAddressLimit = true;
    measures.folders.Open(pid);
    const uint64_t used = memory.residentBytes + memory.pageTableBytes + memory.mappings * kMappingBytes +
                          measures.folders.UsedBytes();
    // What it grew since the last look, however late this one came, it may grow again before the next: a
    // converter that would so pass the bound unseen is past it now.
    const uint64_t grown = used > measures.lastUsed ? used - measures.lastUsed : 0;
    measures.lastUsed = used;
    // What cannot be read, or not as one count, is taken as past the bound, never as nothing.
    measures.changedTicks = memory.changed ? measures.changedTicks + 1 : 0;
    if (job.memoryBytes > 0 &&
        (used + grown > job.memoryBytes || memory.unreadable || measures.changedTicks >= kChangedTicks))
      return JobStop::kMemory;
  }
  if (measures.group && (measures.group->LimitKilled() || measures.group->HeldBytes() > job.memoryBytes)) {
    return JobStop::kMemory;
  }
  return JobStop::kNone;
}

// While it lives, the calling thread runs before every process of the machine that is not real-time (at the
// lowest real-time priority), so that no busy machine holds up a look at a converter, however many
// processes compete with the daemon's or however the scheduler groups them (Debian gives a converter's
// session a share as large as the daemon's); a look costs milliseconds. What the thread starts gets the
// normal policy. Where this process may not (another user than root, or a control group without real-time
// time), nothing changes.
class WatchPriority {
 public:
  WatchPriority() noexcept {
    const sched_param lowest{sched_get_priority_min(SCHED_FIFO)};
    policy_ = sched_getscheduler(0);
    raised_ = policy_ >= 0 && sched_getparam(0, &before_) == 0 &&
              sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &lowest) == 0;
  }
  ~WatchPriority() {
    if (raised_) (void)sched_setscheduler(0, policy_, &before_);
  }
  WatchPriority(const WatchPriority&) = delete;
  WatchPriority& operator=(const WatchPriority&) = delete;

 private:
  int policy_ = -1;
  sched_param before_{};
  bool raised_ = false;
};

// Every process of a killed converter has SIGKILL pending and runs nothing more of its own, but a busy
// machine may take seconds to tear them down: the run ends without waiting for that, and the folder is
// removed once they are gone (their user id is no other conversion's until then: ProcessOptions::soleUser).
// Without a way to learn their end later, it is waited for here.
void LeaveToTheEnd(ChildProcess& child, PrivateFolder& folder) {
  UniqueFd end = child.EndNotice();
  if (!end) {
    child.Wait();
    return;
  }
  folder.RemoveOnceEnded(std::move(end));
}

}  // namespace

std::optional<uint64_t> FreeBytes(int folder) noexcept {
  struct statvfs info {};
  if (fstatvfs(folder, &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
}

JobEnd RunJob(const ConverterJob& job, PrivateFolder& folder) {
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
  JobMeasures measures;
  if (job.memoryBytes > 0) measures.group = MemoryGroup::Make(job.memoryBytes);
  std::optional<ConverterUser> user;
  ChildProcess child = StartAsOwnUser(job, folder, end.fileSizeLimit, measures.group, user);
  const WatchPriority watching;
  for (;;) {
    const auto left = std::chrono::ceil<milliseconds>(job.deadline - Clock::now());
    if (left.count() <= 0) {
      end.stop = JobStop::kTimeLimit;
    } else if (child.Wait(std::min(left, kConverterWatchTick))) {
      break;
    } else {
      end.stop = Watch(job, folder, child.Pid(), measures, end);
    }
    if (end.stop != JobStop::kNone) {
      child.Kill();
      if (!child.Wait(kKilledGrace)) LeaveToTheEnd(child, folder);
      break;
    }
  }
  // A process the kernel killed for the group's limit fails the conversion, whatever the rest made of it.
  if (end.stop == JobStop::kNone && measures.group && measures.group->LimitKilled())
    end.stop = JobStop::kMemory;
  end.result = child.Result();
  if (job.sandbox.empty()) return end;
  if (const std::optional<std::string> failure = SandboxFailure(end.result, job.mask))
    throw Exception(*failure);
  end.result = ConfinedEnd(std::move(end.result));
  return end;
}

std::optional<std::string> BoundReason(const ConverterJob& job, const JobEnd& end) {
  switch (end.stop) {
    case JobStop::kMemory:
      return job.tool + " passed its memory limit (" + std::string(kConverterMemorySetting) + " " +
             std::to_string(job.memoryBytes / kMiB) + ") and was stopped";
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
    return job.tool + " passed its memory limit (" + Megabytes(*job.limits.addressSpaceBytes) +
           (job.addressSpaceSource.empty() ? "" : ": " + job.addressSpaceSource) + ")";
  return std::nullopt;
}

}  // namespace zo::platform
