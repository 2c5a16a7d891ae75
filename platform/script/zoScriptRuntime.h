// zoScriptRuntime.h: the state of one script run: frames, limits, the exceptions being handled
// (platform/script). A Runtime lives for one Execute on the calling thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/script/zoScriptClassTable.h"
#include "platform/script/zoScriptLexer.h"
#include "platform/script/zoScriptStack.h"
#include "platform/script/zoScriptValue.h"

namespace zo::platform::script {

// The limits a host sets on a run.
struct RunLimits {
  uint64_t maxSteps = 0;                  // loop iterations and calls; 0: no limit
  std::chrono::milliseconds maxTime{0};   // 0: no limit
  int32_t maxCallDepth = 4000;
  const std::atomic<bool>* cancel = nullptr;
};

// A routine's variables: its slots and the frame of the routine it is declared in.
struct Frame {
  Value* slots = nullptr;
  Frame* parent = nullptr;
};

// A script exception on its way to a handler: the exception object and where it was raised.
struct ScriptException {
  Value object;
  SourcePos pos;
};

// Storage for frames that never moves while a frame lives, so references into it stay valid.
class SlotStack {
 public:
  struct Mark {
    size_t chunk = 0;
    size_t top = 0;
  };

  // Count fresh (empty) slots; previous receives the position to return to. Raises "Stack overflow"
  // when all frames together would pass kMaxSlots.
  [[nodiscard]] Value* Push(size_t count, Mark& previous);
  // Empties the slots and returns to the position before the matching Push.
  void Pop(const Mark& previous, Value* slots, size_t count) noexcept;

 private:
  static constexpr size_t kChunk = 8192;
  static constexpr size_t kMaxSlots = size_t{1} << 22;
  std::vector<std::unique_ptr<Value[]>> chunks_;
  std::vector<size_t> sizes_;
  size_t chunk_ = 0;
  size_t top_ = 0;
  size_t allocated_ = 0;
};

class Runtime {
 public:
  // Limits recursion by the calling thread's stack.
  Runtime(ClassTable& classes, const RunLimits& limits);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Counts one step (a loop turn or a call) and ends the run when the host stopped it or a budget
  // ran out (ScriptAbort, which scripts cannot catch).
  void Tick() {
    if (++steps_ >= nextCheck_) CheckLimits();
  }

  // The exception object of a C++ exception raised by the runtime or the host, raised at pos.
  [[nodiscard]] ScriptException Capture(const std::exception& e);
  // The same for the exception in flight (inside a catch block).
  [[nodiscard]] ScriptException CaptureCurrent();

  [[nodiscard]] ClassTable& Classes() noexcept { return classes_; }
  [[nodiscard]] const StackGuard& Guard() const noexcept { return guard_; }
  [[nodiscard]] DepthCounter& Calls() noexcept { return calls_; }
  [[nodiscard]] DepthCounter& Nesting() noexcept { return nesting_; }
  [[nodiscard]] SlotStack& Slots() noexcept { return slots_; }
  // Counts the values of a new frame; raises "Stack overflow" when all frames together would hold
  // more than kMaxFrameWeight.
  void EnterFrame(size_t weight);
  void LeaveFrame(size_t weight) noexcept { frameWeight_ -= weight; }

  Frame* frame = nullptr;         // the running routine's frame
  Frame globals;                  // the main program's frame
  SourcePos pos;                  // where the running operation stands
  std::vector<ScriptException> handling;  // exceptions whose handlers run, innermost last

 private:
  void CheckLimits();

  ClassTable& classes_;
  RunLimits limits_;
  const StackGuard& guard_;
  DepthCounter calls_;
  DepthCounter nesting_;
  SlotStack slots_;
  static constexpr size_t kMaxFrameWeight = size_t{1} << 22;
  size_t frameWeight_ = 0;
  uint64_t steps_ = 0;
  uint64_t nextCheck_ = 0;
  std::chrono::steady_clock::time_point deadline_;
};

// Raises "Stack overflow" (EStackOverflow) at the runtime's position.
[[noreturn]] void StackOverflow();

// Holds one level of a depth counter for its lifetime; throws "Stack overflow" when none is left.
class DepthScope {
 public:
  explicit DepthScope(DepthCounter& counter) : counter_(counter) {
    if (!counter.Enter()) StackOverflow();
  }
  ~DepthScope() { counter_.Leave(); }
  DepthScope(const DepthScope&) = delete;
  DepthScope& operator=(const DepthScope&) = delete;

 private:
  DepthCounter& counter_;
};

}  // namespace zo::platform::script
