// zoConverterJob.h: one run of an outside converter in its job folder, started confined (while the
// sandbox is on), bounded and watched until it ends (platform/office). Stateless; runs on distinct
// threads do not meet.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/text/zoSecret.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/process/zoProcess.h"

namespace zo::platform {

class PrivateFolder;

// The setting that bounds a converter's memory (ConverterJob::memoryBytes), named in a run's failure.
inline constexpr std::string_view kConverterMemorySetting = "ConverterMemoryMB";
// How long the watch sleeps between two looks at a running converter.
inline constexpr std::chrono::milliseconds kConverterWatchTick{50};
// What the kernel keeps for one mapped area of a converter's process, counted toward its memory beside its
// resident pages and page tables: the area, and for a file its open file, name and inode, which a mapping
// keeps after the descriptor closed (measured below 0.7 KiB on Linux 6).
inline constexpr uint64_t kMappingBytes = 1024;
// How long a run the watch stopped waits for the end of the processes it killed (mostly a few
// milliseconds) before it returns without it.
inline constexpr std::chrono::milliseconds kKilledGrace{1000};

struct ConverterJob {
  // The name the messages give the converter ("LibreOffice").
  std::string tool;
  // argv[0] is the program; paths in the arguments name the job folder as JobView does.
  std::vector<std::string> argv;
  // The environment inside the sandbox (besides its own few variables), or, unconfined, the variables
  // added to this process's.
  std::vector<std::pair<std::string, std::string>> environment;
  // The sandbox program (zoConverterSandbox.h); empty runs the converter unconfined.
  std::string sandbox;
  // What masks a secret in the converter's text before a message quotes it escaped; empty: none.
  SecretMask mask;
  // Address space, CPU time and the like; the file size limit is set from outputBytes and the free space.
  ProcessLimits limits;
  // What sets limits.addressSpaceBytes, for the message of a run that passed it ("StampMemoryLimit plus ...").
  std::string addressSpaceSource;
  // Bytes kept of each of the converter's output streams.
  size_t outputCap = 64 * 1024;
  // After this the converter and everything it started are killed.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
  // The largest file the converter may write.
  uint64_t outputBytes = 0;
  // Bytes that stay free on the job folder's file system: no file may grow into them, and the
  // converter is stopped when the free space falls below them all the same; 0 keeps no floor.
  uint64_t minFreeBytes = 0;
  // The resident memory of all the converter's processes together, with their page tables and mapped
  // areas (kMappingBytes each) and what it holds in the sandbox's in-memory folders, in a closed count
  // (TreeMemory); past it they are stopped, and so they are where what they hold plus what they grew since
  // the last look passes it, or where they cannot be counted. Where the system gives a memory control group
  // (zoMemoryGroup.h), everything the kernel holds for them as well (socket and pipe buffers, shared memory,
  // IPC objects), which the kernel itself keeps within it. 0: none.
  uint64_t memoryBytes = 0;
  // The processes and threads the converter and everything it starts may have at once, and the
  // descriptors each of its processes may hold.
  uint64_t processes = ConverterBounds::kDefaultProcesses;
  uint64_t descriptors = ConverterBounds::kDefaultDescriptors;
  // Tests alone: where the start stops itself (ProcessOptions::pauseAt).
  StartPause pauseAt = StartPause::kNone;
};

// Why the watch ended a run early.
enum class JobStop { kNone, kTimeLimit, kMemory, kFreeSpace, kStopping };

struct JobEnd {
  // The converter's end as if it had run unconfined (ConfinedEnd); started is false when it was not
  // started (the time was up or converters are stopping), and neither exited nor signal is set for a
  // stopped run whose processes had not ended within kKilledGrace.
  ProcessResult result;
  JobStop stop = JobStop::kNone;
  // The largest file the converter could write.
  uint64_t fileSizeLimit = 0;
  // One of its processes came within a sixteenth of the address-space limit of job.limits.
  bool nearAddressLimit = false;
};

// Runs job in folder (its own private folder) and waits for its end, the deadline, a bound passed or
// converters stopping (zoConverterBounds.h), whatever comes first, checking every kConverterWatchTick (at the
// lowest real-time priority where this process may take it, so a busy machine does not hold a look up). Where
// converters run as users of their own, the converter runs as a leased id (zoConverterUser.h) that no other
// process of the machine runs as.
// Whatever the converter left running is killed when it ends, and RunJob returns only once no process
// it started is left, so nothing changes the job folder afterwards. When the watch stops it, every
// process it started is killed at once; when they have not all ended within kKilledGrace, RunJob
// returns without waiting for them and leaves folder to be removed once they have (the object then holds
// no folder, as after RemoveBy). Throws zo::Exception when the converter cannot start
// (kMsgSandboxUnavailable and the sandbox's reason when the sandbox cannot be set up) or when the job
// folder's file system has no room above minFreeBytes.
[[nodiscard]] JobEnd RunJob(const ConverterJob& job, PrivateFolder& folder);

// The text for a run that the watch stopped for a bound or for the stop of all converters, or that
// ended by passing its file size limit or by a signal near its address-space limit; nothing for any
// other end, the time limit included, which callers word their own way. A memory bound is named by its
// setting: "LibreOffice passed its memory limit (ConverterMemoryMB 2048) and was stopped".
[[nodiscard]] std::optional<std::string> BoundReason(const ConverterJob& job, const JobEnd& end);

// Bytes an unprivileged writer may still use on the file system of the folder fd; nothing when that
// cannot be told.
[[nodiscard]] std::optional<uint64_t> FreeBytes(int folder) noexcept;

}  // namespace zo::platform
