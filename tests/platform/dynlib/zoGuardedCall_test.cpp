// Tests of the fault guard: faults inside a guarded call come back as reports, on any thread and
// nested; faults outside one still end the process with the signal's default action.
#include "platform/dynlib/zoGuardedCall.h"

#include <signal.h>

#include <stdexcept>
#include <thread>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// The pointer and divisor come through volatiles, so the compiler must emit the faulting instructions.
void WriteNull() {
  volatile int* volatile target = nullptr;
  *target = 1;
}
int ReadNull() {
  volatile int* volatile source = nullptr;
  return *source;
}
void DivideByZero() {
  volatile int zero = 0;
  volatile int dividend = 7;
  volatile int quotient = dividend / zero;
  (void)quotient;
}
void IllegalInstruction() { __builtin_trap(); }

// Recursion that only ends when the stack does.
volatile int gNoLimit = -1;
__attribute__((noinline)) int Deep(int depth) {
  if (depth == gNoLimit) return 0;
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return Deep(depth + 1) + frame[0];
}

TEST(GuardedCall, FaultsBecomeReports) {
  struct Case {
    const char* note;
    void (*fn)();
    FaultKind kind;
    int signal;
    FaultAccess access;
    const char* text;
  };
  const Case cases[] = {
      {"null write", WriteNull, FaultKind::kAccessViolation, SIGSEGV, FaultAccess::kWrite, "SIGSEGV (access violation)"},
      {"null read", [] { (void)ReadNull(); }, FaultKind::kAccessViolation, SIGSEGV, FaultAccess::kRead,
       "SIGSEGV (access violation)"},
      {"division by zero", DivideByZero, FaultKind::kArithmetic, SIGFPE, FaultAccess::kUnknown,
       "SIGFPE (integer divide by zero)"},
      {"trap", IllegalInstruction, FaultKind::kIllegalInstruction, SIGILL, FaultAccess::kUnknown,
       "SIGILL (illegal instruction)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    auto call = [&] { c.fn(); };
    const std::optional<FaultReport> report = RunGuarded(call);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->kind, c.kind);
    EXPECT_EQ(report->signal, c.signal);
    EXPECT_EQ(FaultSignalText(*report), c.text);
#if defined(__x86_64__)
    EXPECT_EQ(report->access, c.access);
    EXPECT_NE(report->instructionAddress, 0u);
#endif
    if (c.signal == SIGSEGV) {
      EXPECT_EQ(report->faultAddress, 0u);
    }
  }
  // The guard is gone again and the process keeps working normally.
  int value = 0;
  auto fine = [&] { value = 42; };
  EXPECT_FALSE(RunGuarded(fine).has_value());
  EXPECT_EQ(value, 42);
}

TEST(GuardedCall, StackOverflowIsCaughtOnTheAlternateStack) {
  auto call = [] { (void)Deep(0); };
  const std::optional<FaultReport> report = RunGuarded(call);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->kind, FaultKind::kAccessViolation);
}

TEST(GuardedCall, NestsAndWorksOnOtherThreads) {
  bool innerFaulted = false;
  bool afterInner = false;
  auto outer = [&] {
    auto inner = [] { WriteNull(); };
    innerFaulted = RunGuarded(inner).has_value();
    afterInner = true;
    DivideByZero();
  };
  const std::optional<FaultReport> report = RunGuarded(outer);
  EXPECT_TRUE(innerFaulted);
  EXPECT_TRUE(afterInner);
  ASSERT_TRUE(report.has_value());
  EXPECT_EQ(report->kind, FaultKind::kArithmetic);

  std::optional<FaultReport> fromThread;
  std::thread worker([&] {
    auto call = [] { WriteNull(); };
    fromThread = RunGuarded(call);
  });
  worker.join();
  ASSERT_TRUE(fromThread.has_value());
  EXPECT_EQ(fromThread->signal, SIGSEGV);
}

TEST(GuardedCall, ExceptionsPassThrough) {
  auto call = [] { throw std::runtime_error("thrown"); };
  EXPECT_THROW((void)RunGuarded(call), std::runtime_error);
  // The guard was taken down: a later fault outside any guard is not caught (next test), and a new
  // guard works.
  auto fault = [] { WriteNull(); };
  EXPECT_TRUE(RunGuarded(fault).has_value());
}

TEST(GuardedCallDeathTest, FaultOutsideAGuardKeepsTheDefaultAction) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto installAndFault = [](void (*fn)()) {
    auto nothing = [] {};
    (void)RunGuarded(nothing);
    fn();
  };
  EXPECT_EXIT(installAndFault(WriteNull), testing::KilledBySignal(SIGSEGV), "");
  EXPECT_EXIT(installAndFault(DivideByZero), testing::KilledBySignal(SIGFPE), "");
  EXPECT_EXIT(installAndFault([] { raise(SIGBUS); }), testing::KilledBySignal(SIGBUS), "");
}

}  // namespace
}  // namespace zo::platform
