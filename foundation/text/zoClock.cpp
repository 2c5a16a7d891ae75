// zoClock.cpp: the process's clock slot.
#include "foundation/text/zoClock.h"

namespace zo {
namespace {

const SystemClock kSystemClock;
std::atomic<const Clock*> gClock{nullptr};

}  // namespace

const Clock& CurrentClock() noexcept {
  const Clock* clock = gClock.load(std::memory_order_acquire);
  // A null slot means nothing is installed, so the system clock answers.
  return clock != nullptr ? *clock : kSystemClock;
}

const Clock* InstallClock(const Clock* clock) noexcept {
  // Returning the replaced pointer lets ScopedClock put it back when it ends.
  return gClock.exchange(clock, std::memory_order_acq_rel);
}

}  // namespace zo
