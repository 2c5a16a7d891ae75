// zoScriptStack.h: how deep the script engine may still recurse on this thread (platform/script).
// A StackGuard belongs to the thread that created it; it reads that thread's stack bounds once.
#pragma once

#include <cstdint>

namespace zo::platform::script {

// Knows the lowest stack address the engine may reach on the creating thread: the stack's low end
// plus a reserve for host calls and exception unwinding (an eighth of the stack, 32 KB to 1 MB, at most half of it).
// Without known bounds only the depth counters limit recursion.
class StackGuard {
 public:
  StackGuard() noexcept;
  // The guard of the calling thread, read once per thread.
  [[nodiscard]] static const StackGuard& Current() noexcept;

  // True when the caller's frame lies in the reserve.
  [[nodiscard]] bool Exhausted() const noexcept {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < limit_;
  }

 private:
  uintptr_t limit_ = 0;
};

// Counts nesting (parser, resolver, evaluator, calls) against a maximum and the stack guard.
class DepthCounter {
 public:
  DepthCounter(const StackGuard& guard, int32_t maxDepth) noexcept : guard_(guard), max_(maxDepth) {}

  // False when one more level would pass the maximum or the stack reserve; the level is not taken.
  [[nodiscard]] bool Enter() noexcept {
    if (depth_ >= max_ || guard_.Exhausted()) return false;
    ++depth_;
    return true;
  }
  void Leave() noexcept { --depth_; }
  [[nodiscard]] int32_t Depth() const noexcept { return depth_; }

 private:
  const StackGuard& guard_;
  int32_t max_;
  int32_t depth_ = 0;
};

}  // namespace zo::platform::script
