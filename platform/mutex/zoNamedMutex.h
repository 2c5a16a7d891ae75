// zoNamedMutex.h: named locks shared between processes (platform/mutex).
// A named mutex is an flock(LOCK_EX) on "<lock folder>/<name>.lock". The kernel drops it when the
// holding descriptor closes, so a crashed holder never leaves a stale lock. Two NamedMutex objects of
// one process exclude each other like two processes do. One object is not for concurrent use by
// several threads; distinct objects are independent.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

enum class MutexStatus : uint8_t {
  kAcquired,     // TryAcquire: this object holds the mutex
  kFree,         // IsHeld, WaitForRelease: nobody holds it
  kHeld,         // another holder (another process or another object) has it
  kInvalidName,  // the name could leave the lock folder; nothing was touched
  kError,        // a system call failed; errorCode holds its errno
  kRefused,      // this process may not take the lock: its folder or file is not one it may use
};

struct MutexResult {
  MutexStatus status = MutexStatus::kError;
  int errorCode = 0;
};

// Polls IsHeld every 10 ms for up to Wait: its result as soon as that is not kHeld, kHeld when the time
// ran out. The wait of both kinds of named lock.
[[nodiscard]] MutexResult WaitWhileHeld(const std::function<MutexResult()>& IsHeld,
                                        std::chrono::milliseconds Wait);

class NamedMutex final {
 public:
  static constexpr std::string_view kFileSuffix = ".lock";

  // Names the mutex; nothing is opened yet. `lockFolder` may end with "/" or not.
  NamedMutex(std::string lockFolder, std::string name);
  // Releases the mutex when held.
  ~NamedMutex();
  NamedMutex(const NamedMutex&) = delete;
  NamedMutex& operator=(const NamedMutex&) = delete;

  // True for a name that stays inside the folder: not empty, no "/", no "..", no control
  // characters (bytes below 0x20 and 0x7F), and short enough for a file name with the suffix.
  [[nodiscard]] static bool IsValidName(std::string_view name) noexcept;

  // Takes the mutex without waiting. Creates the lock folder (each missing level with mode 0700)
  // and the lock file (mode 0600, symbolic links refused) when missing. kAcquired when this object
  // holds it (also when it already did), kHeld when another holder has it. Never throws.
  MutexResult TryAcquire();
  // Gives the mutex up; false when this object did not hold it. The lock file stays.
  bool Release() noexcept;
  // Gives the mutex up and removes its lock file; false when this object did not hold it. A TryAcquire
  // elsewhere that locked the file meanwhile sees it gone and makes a new one.
  bool ReleaseAndRemove() noexcept;
  // Hands over the descriptor that holds the mutex, which stays held until that descriptor closes; the
  // object then holds nothing. An empty descriptor when it did not hold it.
  [[nodiscard]] UniqueFd TakeDescriptor() noexcept { return std::move(fd_); }
  [[nodiscard]] bool Held() const noexcept { return static_cast<bool>(fd_); }

  [[nodiscard]] const std::string& Name() const noexcept { return name_; }
  // "<lock folder>/<name>.lock".
  [[nodiscard]] std::string FilePath() const;

  // kHeld when some holder has the mutex now, kFree otherwise (also when no lock file exists).
  // The test takes the lock for a moment when it is free, so a TryAcquire racing with it elsewhere
  // can see kHeld. Creates nothing. Never throws.
  [[nodiscard]] static MutexResult IsHeld(std::string_view lockFolder, std::string_view name);
  // Waits up to `wait` for the mutex to be free (polling every 10 ms): kFree as soon as it is,
  // kHeld when the time ran out. Does not take it. Never throws.
  [[nodiscard]] static MutexResult WaitForRelease(std::string_view lockFolder, std::string_view name,
                                                  std::chrono::milliseconds wait);

 private:
  std::string folder_;
  std::string name_;
  UniqueFd fd_;
};

}  // namespace zo::platform
