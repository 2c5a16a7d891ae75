// zoMachineMutex.h: named locks that every process of the machine sees (platform/mutex).
// A machine mutex is a unix socket bound to "<scope>/<name>" in the abstract namespace, which the kernel
// keeps one per network namespace: every process of the machine finds the name taken, whatever its user,
// its environment (XDG_RUNTIME_DIR, TMPDIR) or its view of the file system, and the kernel frees it when
// the holding descriptor closes, so a crashed holder never leaves a stale lock and nothing is written to
// disk. The descriptor is not inherited by child processes. One object is not for concurrent use by
// several threads; distinct objects are independent and exclude each other like two processes do.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "platform/mutex/zoNamedMutex.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {

class MachineMutex final {
 public:
  // The scope the products of the family share.
  static constexpr std::string_view kDefaultScope = "norvo";

  // Names the mutex; nothing is taken yet.
  MachineMutex(std::string scope, std::string name);
  // Releases the mutex when held.
  ~MachineMutex();
  MachineMutex(const MachineMutex&) = delete;
  MachineMutex& operator=(const MachineMutex&) = delete;

  // True for a scope and name that make an abstract socket name: neither empty, no zero byte and no
  // control character, and "<scope>/<name>" at most kLongestName bytes.
  static constexpr size_t kLongestName = 107;
  [[nodiscard]] static bool IsValidName(std::string_view scope, std::string_view name) noexcept;

  // Takes the mutex without waiting: kAcquired when this object holds it (also when it already did),
  // kHeld when another holder has it, kInvalidName for a name IsValidName refuses. Never throws.
  MutexResult TryAcquire();
  // Gives the mutex up; false when this object did not hold it.
  bool Release() noexcept;
  [[nodiscard]] bool Held() const noexcept { return static_cast<bool>(fd_); }

  // kHeld when some holder has the mutex now, kFree otherwise. The test takes the name for a moment
  // when it is free, so a TryAcquire racing with it elsewhere can see kHeld. Never throws.
  [[nodiscard]] static MutexResult IsHeld(std::string_view scope, std::string_view name);
  // Waits up to `wait` for the mutex to be free (polling every 10 ms): kFree as soon as it is, kHeld
  // when the time ran out. Does not take it. Never throws.
  [[nodiscard]] static MutexResult WaitForRelease(std::string_view scope, std::string_view name,
                                                  std::chrono::milliseconds wait);

 private:
  std::string scope_;
  std::string name_;
  UniqueFd fd_;
};

}  // namespace zo::platform
