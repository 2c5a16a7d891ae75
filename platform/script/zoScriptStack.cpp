// zoScriptStack.cpp: the stack bounds of the calling thread (platform/script).
#include "platform/script/zoScriptStack.h"

#include <pthread.h>

#include <algorithm>
#include <cstddef>

namespace zo::platform::script {

namespace {

// Reads the calling thread's stack bounds once per thread through pthreads and sets the address
// below which Exhausted reports the stack as used up. For an 8 MB stack the reserve is 1 MB; for a
// 128 KB stack it is 32 KB.
constexpr size_t kMinReserve = 32 * 1024;
constexpr size_t kMaxReserve = 1024 * 1024;

}  // namespace

StackGuard::StackGuard() noexcept {
  pthread_attr_t attr;
  // When the bounds are unknown, limit_ stays 0 and Exhausted is never true.
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  void* low = nullptr;
  size_t size = 0;
  const bool known = pthread_attr_getstack(&attr, &low, &size) == 0 && low != nullptr && size > 0;
  pthread_attr_destroy(&attr);
  if (!known) return;
  const size_t reserve = std::min({std::clamp(size / 8, kMinReserve, kMaxReserve), size / 2});
  limit_ = reinterpret_cast<uintptr_t>(low) + reserve;
}

const StackGuard& StackGuard::Current() noexcept {
  thread_local const StackGuard guard;
  return guard;
}

}  // namespace zo::platform::script
