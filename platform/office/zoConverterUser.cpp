// zoConverterUser.cpp: a lock file per id, taken without waiting, tried from a random id on; leftovers told
// by what runs above them.
#include "platform/office/zoConverterUser.h"

#include <dirent.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/mutex/zoNamedMutex.h"
#include "platform/process/zoProcessTable.h"

namespace zo::platform {
namespace {

uint32_t RandomOffset() noexcept {
  uint32_t random = 0;
  if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
    random = static_cast<uint32_t>(getpid());
  return random % kConverterUserIds;
}

NamedMutex LeaseLock(uint32_t id) { return NamedMutex{std::string(kConverterUserLocks), std::to_string(id)}; }

// How long the processes a dead daemon left running as an id may take to end once killed.
constexpr std::chrono::seconds kLeftProcessesEnd{5};
// How many processes above one of a converter's user are looked at: a conversion has at most a few dozen.
constexpr int kMostAbove = 64;

// True when the process pid, of user id, belongs to no running conversion: every process of a conversion's
// user runs below the supervisor that started it (root's, kSupervisorName), which lives as long as any of
// them, so above pid and the processes of id over it is some other process. False also where that cannot
// be told (a process gone meanwhile, or a parent out of this process's sight).
bool Abandoned(int pid, uint32_t id) {
  for (int at = pid, step = 0; step < kMostAbove; ++step) {
    const std::optional<ProcessStatus> status = StatusOf(at);
    if (!status) return false;
    if (at != pid && status->realUid != id) return status->realUid != 0 || status->name != kSupervisorName;
    if (status->parent <= 0) return false;
    at = status->parent;
  }
  return false;
}

// Kills what conversions that are no more left running as id and waits for its end.
ListedEnd EndAbandoned(uint32_t id) {
  return EndAllListed(
      [id] {
        std::vector<int> pids;
        for (const UserProcess& process : ProcessesOfUsers(id, 1))
          if (Abandoned(process.pid, id)) pids.push_back(process.pid);
        return pids;
      },
      kLeftProcessesEnd);
}

// The ids of the range with a lock file in kConverterUserLocks.
std::vector<uint32_t> IdsWithLockFiles() {
  std::vector<uint32_t> ids;
  using DirHandle = std::unique_ptr<DIR, decltype([](DIR* p) { closedir(p); })>;
  const DirHandle listing(opendir(std::string(kConverterUserLocks).c_str()));
  while (const dirent* entry = listing ? readdir(listing.get()) : nullptr) {
    const std::string_view name(entry->d_name);
    uint32_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (error == std::errc() && std::string_view(end) == NamedMutex::kFileSuffix &&
        id >= kFirstConverterUserId && id - kFirstConverterUserId < kConverterUserIds)
      ids.push_back(id);
  }
  return ids;
}

}  // namespace

size_t EndProcessesOfFreeLeases() noexcept {
  size_t ended = 0;
  try {
    std::vector<uint32_t> ids = IdsWithLockFiles();
    for (const UserProcess& process : ProcessesOfUsers(kFirstConverterUserId, kConverterUserIds))
      ids.push_back(process.uid);
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    for (const uint32_t id : ids) {
      NamedMutex lock = LeaseLock(id);
      if (lock.TryAcquire().status != MutexStatus::kAcquired) continue;  // a running conversion's
      ended += EndAbandoned(id).killed;
      (void)lock.ReleaseAndRemove();
    }
  } catch (const std::exception&) {  // no memory for the list: the next lease of each id ends them
  }
  return ended;
}

bool ConvertersRunAsOwnUsers() noexcept { return geteuid() == 0; }

ConverterUser::~ConverterUser() {
  if (!lock_) return;
  try {
    (void)unlink(
        LeaseLock(id_).FilePath().c_str());  // while the lease holds it (NamedMutex::ReleaseAndRemove)
  } catch (const std::exception&) {          // no memory for the path: the file stays for the next lease
  }
}

ConverterUser ConverterUser::Lease() {
  const uint32_t first = RandomOffset();
  for (uint32_t step = 0; step < kConverterUserIds; ++step) {
    const uint32_t id = kFirstConverterUserId + (first + step) % kConverterUserIds;
    NamedMutex lock = LeaseLock(id);
    const MutexResult taken = lock.TryAcquire();
    if (taken.status == MutexStatus::kAcquired) {
      if (EndAbandoned(id).allEnded && ProcessesOfUsers(id, 1).empty())
        return ConverterUser(id, lock.TakeDescriptor());
      (void)lock.ReleaseAndRemove();  // a running conversion's id, leased elsewhere
      continue;
    }
    if (taken.status != MutexStatus::kHeld)
      throw Exception("cannot lease a user id for the converter: " + std::string(kConverterUserLocks) + ": " +
                      std::generic_category().message(taken.errorCode));
  }
  throw Exception("cannot lease a user id for the converter: all " + std::to_string(kConverterUserIds) +
                  " are in use");
}

}  // namespace zo::platform
