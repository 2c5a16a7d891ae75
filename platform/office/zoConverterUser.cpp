// zoConverterUser.cpp: a lock file per id, taken without waiting, tried from a random id on.
#include "platform/office/zoConverterUser.h"

#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

// Kills every process running as id (a lease of it being held) and waits for their end.
ListedEnd EndProcessesOf(uint32_t id) {
  return EndAllListed(
      [id] {
        std::vector<int> pids;
        for (const UserProcess& process : ProcessesOfUsers(id, 1)) pids.push_back(process.pid);
        return pids;
      },
      kLeftProcessesEnd);
}

}  // namespace

size_t EndProcessesOfFreeLeases() noexcept {
  size_t ended = 0;
  try {
    std::vector<uint32_t> ids;
    for (const UserProcess& process : ProcessesOfUsers(kFirstConverterUserId, kConverterUserIds))
      if (std::find(ids.begin(), ids.end(), process.uid) == ids.end()) ids.push_back(process.uid);
    for (const uint32_t id : ids) {
      NamedMutex lock = LeaseLock(id);
      if (lock.TryAcquire().status != MutexStatus::kAcquired) continue;  // a running conversion's
      const ListedEnd end = EndProcessesOf(id);
      ended += end.killed;
      if (end.allEnded) (void)lock.ReleaseAndRemove();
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
    if (taken.status == MutexStatus::kAcquired && EndProcessesOf(id).allEnded)
      return ConverterUser(id, lock.TakeDescriptor());
    if (taken.status != MutexStatus::kHeld)
      throw Exception("cannot lease a user id for the converter: " + std::string(kConverterUserLocks) + ": " +
                      std::generic_category().message(taken.errorCode));
  }
  throw Exception("cannot lease a user id for the converter: all " + std::to_string(kConverterUserIds) +
                  " are in use");
}

}  // namespace zo::platform
