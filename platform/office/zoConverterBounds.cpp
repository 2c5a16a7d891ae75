// zoConverterBounds.cpp: the bounds behind a mutex, the stop flag an atomic.
#include "platform/office/zoConverterBounds.h"

#include <atomic>
#include <mutex>

namespace zo::platform {
namespace {

// Every read and write of the bounds takes this mutex, so no caller sees a copy half written.
struct SharedBounds {
  std::mutex mutex;
  ConverterBounds bounds;
};

// Made on first call, so it is ready even when called during another file's static initialisation.
SharedBounds& Shared() noexcept {
  static SharedBounds shared;
  return shared;
}

std::atomic<bool> stoppingFlag{false};

}  // namespace

void SetConverterBounds(const ConverterBounds& bounds) noexcept {
  SharedBounds& shared = Shared();
  const std::scoped_lock lock(shared.mutex);
  shared.bounds = bounds;
}

// Returns a copy taken under the lock, which stays valid after the lock is released.
ConverterBounds CurrentConverterBounds() noexcept {
  SharedBounds& shared = Shared();
  const std::scoped_lock lock(shared.mutex);
  return shared.bounds;
}

void SetConvertersStopping(bool stopping) noexcept {
  // Release pairs with the acquire load, so a thread that sees the flag also sees what the setter
  // wrote before it.
  stoppingFlag.store(stopping, std::memory_order_release);
}

bool ConvertersStopping() noexcept { return stoppingFlag.load(std::memory_order_acquire); }

}  // namespace zo::platform
