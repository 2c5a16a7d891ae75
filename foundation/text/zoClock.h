// zoClock.h: the injectable clock (foundation/text).
// The process reads "now" through CurrentClock(); tests install a FixedClock to fix the instant.
// Installing and reading are thread-safe; an installed clock must outlive its installation.
#pragma once

#include <atomic>
#include <chrono>

namespace zo {

class Clock {
 public:
  virtual ~Clock() = default;
  // The current instant.
  [[nodiscard]] virtual std::chrono::system_clock::time_point Now() const = 0;
};

// The operating system's clock.
class SystemClock final : public Clock {
 public:
  [[nodiscard]] std::chrono::system_clock::time_point Now() const override {
    return std::chrono::system_clock::now();
  }
};

// A clock that answers a set instant until it is moved.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::chrono::system_clock::time_point at) : at_(at) {}
  [[nodiscard]] std::chrono::system_clock::time_point Now() const override { return at_.load(); }
  void Set(std::chrono::system_clock::time_point at) { at_.store(at); }
  void Advance(std::chrono::system_clock::duration by) { at_.store(at_.load() + by); }

 private:
  std::atomic<std::chrono::system_clock::time_point> at_;
};

// The clock the process reads; the system clock unless one was installed.
[[nodiscard]] const Clock& CurrentClock() noexcept;

// Installs a clock (nullptr restores the system clock) and returns the one it replaces.
const Clock* InstallClock(const Clock* clock) noexcept;

// Installs a clock for the lifetime of the guard; tests use it.
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& clock) : previous_(InstallClock(&clock)) {}
  ~ScopedClock() { InstallClock(previous_); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace zo
