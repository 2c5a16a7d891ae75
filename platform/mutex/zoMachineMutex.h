// zoMachineMutex.h: named locks that every process of the machine sees (platform/mutex).
// A machine mutex is an flock on "<folder>/<name>.lock" in a folder that only its owner may write: root,
// for the daemons' folder /run/norvo, or a test's own user. Every process of the machine finds the lock
// taken whatever its user, its environment or its network namespace, and the kernel frees it when the
// holding descriptor closes, so a crashed holder leaves nothing that keeps the next start from it. Only
// the folder's owner makes lock files, each with mode 0600: root makes its own, and a process of another
// user uses a file root made for that user or gave it in place. No other user can create, replace or open
// one, so no other user can take a lock in its holder's place or keep it from being taken. The descriptor
// is not inherited by child processes. One object is not for concurrent use by several threads; distinct
// objects exclude each other like two processes do.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/mutex/zoNamedMutex.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

struct MachineLockResult {
  MutexStatus status = MutexStatus::kError;
  int errorCode = 0;
  // kHeld: who holds the lock ("process 1234, user root"), empty where the system does not tell.
  std::string holder;
  // kRefused and kError: why this process cannot take the lock, naming the folder or file.
  std::string problem;
};

class MachineMutex final {
 public:
  // The folder of the daemons' instance locks.
  static constexpr std::string_view kMachineFolder = "/run/norvo";

  // Names the mutex in `folder` (with or without a trailing "/"); nothing is taken yet.
  MachineMutex(std::string folder, std::string name);
  // Releases the mutex when held.
  ~MachineMutex();
  MachineMutex(const MachineMutex&) = delete;
  MachineMutex& operator=(const MachineMutex&) = delete;

  // True for a name NamedMutex::IsValidName takes: one file name in the folder.
  [[nodiscard]] static bool IsValidName(std::string_view name) noexcept;

  // Takes the mutex without waiting: kAcquired when this object holds it (also when it already did), kHeld
  // when another holder has it, kInvalidName for a name IsValidName refuses, kRefused when this process
  // may not take it here. Makes the folder (mode 0755) and the lock file (mode 0600) when they are missing
  // and this process may, and never replaces an existing one; root lets other users pass through a folder
  // of its own that lacks it. Refuses a folder that is a symbolic link, belongs to another user than root
  // and this process's, or that group or others may write (unless IsHeld finds a holder there), and a lock
  // file that is not a plain file with one name. A process of another user than root without a file of its
  // own is told the command with which root gives it one in place; where it cannot see every holder
  // (SeesEveryLockHolder), another user's file is one a holder may have. Never throws but for allocation.
  MachineLockResult TryAcquire();
  // Gives the mutex up; false when this object did not hold it. A lock file of this process's user that it
  // made (in a folder it may make files in) is removed while its name still is the file this object
  // locked.
  bool Release() noexcept;
  [[nodiscard]] bool Held() const noexcept { return static_cast<bool>(fd_); }
  // "<folder>/<name>.lock".
  [[nodiscard]] std::string FilePath() const;

  // kHeld (with the holder) when some holder has the mutex now, kFree otherwise (also when there is no
  // lock file). A file this process may not open is judged by the kernel's list of locks, and is kHeld
  // ("perhaps a process of another PID namespace, ...") where that list may leave its holder out. The test
  // takes the lock for a moment when it is free, so a TryAcquire racing with it elsewhere can see kHeld.
  // Creates nothing. Never throws but for allocation.
  [[nodiscard]] static MachineLockResult IsHeld(std::string_view folder, std::string_view name);
  // Waits up to `wait` for the mutex to be free (polling every 10 ms): kFree as soon as it is, kHeld
  // when the time ran out. Does not take it. Never throws but for allocation.
  [[nodiscard]] static MutexResult WaitForRelease(std::string_view folder, std::string_view name,
                                                  std::chrono::milliseconds wait);

 private:
  std::string folder_;
  std::string name_;
  UniqueFd fd_;
  UniqueFd folderFd_;  // while held: the folder the lock file was found in
  bool removeAtRelease_ = false;
};

}  // namespace zo::platform
