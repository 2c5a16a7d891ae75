// zoConverterUser.h: user ids of their own for the converters of a process running as root
// (platform/office). Each running conversion leases one id of a reserved range through a lock file that
// every process of the machine sees, so no two conversions, of this process or another, share an id:
// none can read, write or signal another's files and processes, and the kernel's per-user bounds
// (processes, pending signals, pipe buffers) count each conversion alone. Leases on distinct threads do
// not meet.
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

// Ends every process running as an id of the range whose lease no process holds (what a daemon killed
// while it converted left), waiting a while for their end, and removes those leases' lock files; the count
// of processes killed. For the start of a process that runs converters as users of their own. Never throws.
size_t EndProcessesOfFreeLeases() noexcept;

class ConverterUser final {
 public:
  // A free id of the range, leased until the object ends (or the descriptor of Keep closes), its group
  // the same number. A process still running as the id (left by a daemon that died) is ended first; an id
  // whose processes do not end in time is passed over. Throws zo::Exception when every id is leased or
  // the lock files cannot be made.
  [[nodiscard]] static ConverterUser Lease();

  // Ends the lease and removes its lock file, unless Keep handed the lease over.
  ~ConverterUser();
  ConverterUser(ConverterUser&&) noexcept = default;
  ConverterUser& operator=(ConverterUser&&) noexcept = default;
  ConverterUser(const ConverterUser&) = delete;
  ConverterUser& operator=(const ConverterUser&) = delete;

  [[nodiscard]] ProcessIdentity Identity() const noexcept { return {id_, id_}; }
  // Hands over the descriptor that holds the lease, for whatever must keep the id from other conversions
  // until processes of this one have ended; the object then holds nothing. The lock file stays when the
  // descriptor closes, for the next lease of the id to take up and remove.
  [[nodiscard]] UniqueFd Keep() noexcept { return std::move(lock_); }

 private:
  ConverterUser(uint32_t id, UniqueFd lock) noexcept : id_(id), lock_(std::move(lock)) {}

  uint32_t id_ = 0;
  UniqueFd lock_;
};

}  // namespace zo::platform
