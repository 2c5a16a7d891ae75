// zoConverterUser.h: user ids of their own for the converters of a process running as root
// (platform/office). Each running conversion leases one id of a reserved range through a lock file in
// kConverterUserLocks, and its first process takes the id only where no other process of the machine runs
// as it (ProcessOptions::soleUser), which the kernel tells whatever mount or PID namespace a daemon and its
// /run are in: no two conversions, of this process or another, share an id, none can read, write or signal
// another's files and processes, and the kernel's per-user bounds (processes, pending signals, pipe buffers)
// count each conversion alone. A process of an id is ended as a leftover only where nothing of a running
// conversion is above it (its supervisor, kSupervisorName, which every process of a conversion's user runs
// below) and its lease here is free. Leases on distinct threads do not meet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/posix/zoUniqueFd.h"
#include "platform/process/zoProcess.h"

namespace zo::platform {

// The range: ids that no account and no container range takes (the unused range from 0x70000000).
inline constexpr uint32_t kFirstConverterUserId = 0x70005A00;
inline constexpr uint32_t kConverterUserIds = 4096;
// Where the leases' lock files are ("<id>.lock"), each there while its id is leased.
inline constexpr std::string_view kConverterUserLocks = "/run/norvo/converter-users";

// Whether converters run as users of their own: in a process running as root.
[[nodiscard]] bool ConvertersRunAsOwnUsers() noexcept;

// Ends every process running as an id of the range that a conversion which is no more left (one that runs
// below no supervisor, its lease free), waiting a while for their end, and removes the lock files of the
// leases no process holds; the count of processes killed. For the start of a process that runs converters
// as users of their own. Never throws.
size_t EndProcessesOfFreeLeases() noexcept;

class ConverterUser final {
 public:
  // A free id of the range, leased until the object ends, its group the same number. What a conversion
  // that is no more left running as the id is ended first; an id whose processes belong to a running
  // conversion (another daemon's, whose lease this process may not see) or do not end in time is passed
  // over. Throws zo::Exception when every id is leased or the lock files cannot be made.
  [[nodiscard]] static ConverterUser Lease();

  // Ends the lease and removes its lock file. Processes of the conversion that outlive it (killed, and slow
  // to end) keep their id from every other conversion all the same (ProcessOptions::soleUser).
  ~ConverterUser();
  ConverterUser(ConverterUser&&) noexcept = default;
  ConverterUser& operator=(ConverterUser&&) noexcept = default;
  ConverterUser(const ConverterUser&) = delete;
  ConverterUser& operator=(const ConverterUser&) = delete;

  [[nodiscard]] ProcessIdentity Identity() const noexcept { return {id_, id_}; }

 private:
  ConverterUser(uint32_t id, UniqueFd lock) noexcept : id_(id), lock_(std::move(lock)) {}

  uint32_t id_ = 0;
  UniqueFd lock_;
};

}  // namespace zo::platform
