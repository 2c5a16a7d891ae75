// zoScriptRuntime.cpp: frames, limits and exception capture of a script run (platform/script).
#include "platform/script/zoScriptRuntime.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include "foundation/text/zoException.h"
#include "platform/script/zoScriptErrors.h"

namespace zo::platform::script {

namespace {

// Holds the state of one script run. SlotStack hands out frame slots from chunks that never move.
// Runtime counts steps and, every kCheckEvery steps, checks the cancel flag and the step and time
// budgets; it also bounds the total frame weight and nesting and turns C++ exceptions into script
// exception objects at pos.
constexpr uint64_t kCheckEvery = 1024;
// Expression and statement nesting is bounded by the parser; the stack guard is what counts here.
constexpr int32_t kMaxEvalNesting = 1 << 20;

}  // namespace

Value* SlotStack::Push(size_t count, Mark& previous) {
  // previous is recorded before any change; when the current chunk lacks count free slots, the
  // next chunk is used from its start.
  previous = Mark{chunk_, top_};
  const bool fits = !chunks_.empty() && top_ + count <= sizes_[chunk_];
  if (!fits) {
    // The next chunk, made or grown first, so a failure leaves the stack as it was.
    const size_t next = chunks_.empty() ? 0 : chunk_ + 1;
    // A next chunk large enough is reused; otherwise one of max(kChunk, count) slots replaces it
    // or is appended, so a count of 5 gets 8192 slots and a count of 10000 gets 10000.
    if (next == chunks_.size() || sizes_[next] < count) {
      const size_t size = std::max(kChunk, count);
      const size_t freed = next < chunks_.size() ? sizes_[next] : 0;
      // allocated_ counts every slot held in chunks, not only those in use.
      if (allocated_ - freed + size > kMaxSlots) StackOverflow();
      std::unique_ptr<Value[]> chunk(new Value[size]);
      allocated_ = allocated_ - freed + size;
      if (next == chunks_.size()) {
        chunks_.push_back(std::move(chunk));
        sizes_.push_back(size);
      } else {
        chunks_[next] = std::move(chunk);
        sizes_[next] = size;
      }
    }
    chunk_ = next;
    top_ = 0;
  }
  Value* slots = chunks_[chunk_].get() + top_;
  top_ += count;
  return slots;
}

void SlotStack::Pop(const Mark& previous, Value* slots, size_t count) noexcept {
  // Emptying the slots means no value outlives its frame in the stack.
  for (size_t i = 0; i < count; ++i) slots[i] = Value();
  chunk_ = previous.chunk;
  top_ = previous.top;
}

// With maxSteps 100, nextCheck_ is 101, so the first check ends the run as soon as the budget is
// passed; a maxCallDepth below 1 counts as 1.
Runtime::Runtime(ClassTable& classes, const RunLimits& limits)
    : classes_(classes),
      limits_(limits),
      guard_(StackGuard::Current()),
      calls_(guard_, std::max(limits.maxCallDepth, 1)),
      nesting_(guard_, kMaxEvalNesting),
      nextCheck_(limits.maxSteps > 0 ? std::min(kCheckEvery, limits.maxSteps + 1) : kCheckEvery) {
  if (limits_.maxTime.count() > 0) deadline_ = std::chrono::steady_clock::now() + limits_.maxTime;
  frame = &globals;
}

void Runtime::EnterFrame(size_t weight) {
  // The check comes before the addition, so an overflow leaves frameWeight_ unchanged; LeaveFrame
  // must get the same weight.
  if (frameWeight_ + weight > kMaxFrameWeight) StackOverflow();
  frameWeight_ += weight;
}

void Runtime::CheckLimits() {
  if (limits_.cancel != nullptr && limits_.cancel->load(std::memory_order_relaxed)) throw ScriptAbort(kMsgStopped);
  if (limits_.maxSteps > 0 && steps_ > limits_.maxSteps) throw ScriptAbort(kMsgStepBudget);
  if (limits_.maxTime.count() > 0 && std::chrono::steady_clock::now() >= deadline_) throw ScriptAbort(kMsgTimeBudget);
  // The next check comes kCheckEvery steps on, but never past the budget plus one: with maxSteps
  // 1500 and steps_ at 1024, it comes at 1501.
  nextCheck_ = steps_ + kCheckEvery;
  if (limits_.maxSteps > 0) nextCheck_ = std::min(nextCheck_, limits_.maxSteps + 1);
}

ScriptException Runtime::Capture(const std::exception& e) {
  // The engine's own exceptions keep their class, allocation and length errors become out of
  // memory, and any other std::exception uses the root class with its what() text.
  if (const auto* own = dynamic_cast<const Exception*>(&e)) {
    return ScriptException{NewException(classes_.ExceptionClass(own->ClassName()), Utf8ToString(own->what())), pos};
  }
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr || dynamic_cast<const std::length_error*>(&e) != nullptr) {
    return ScriptException{NewException(classes_.ExceptionClass(kClassOutOfMemory), Utf8ToString(kMsgOutOfMemory)), pos};
  }
  return ScriptException{NewException(ExceptionClassRoot(), Utf8ToString(e.what())), pos};
}

ScriptException Runtime::CaptureCurrent() {
  try {
    // Valid only inside a handler: without an exception in flight, throw calls std::terminate, and
    // an exception that is not a std::exception leaves this call.
    throw;
  } catch (const ScriptException& e) {
    return e;
  } catch (const std::exception& e) {
    return Capture(e);
  }
}

void StackOverflow() { RaiseRuntime(kClassStackOverflow, kMsgStackOverflow); }

}  // namespace zo::platform::script
