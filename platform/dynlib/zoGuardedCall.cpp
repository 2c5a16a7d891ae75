// zoGuardedCall.cpp: fault handlers with a per-thread sigsetjmp/siglongjmp guard.
#include "platform/dynlib/zoGuardedCall.h"

#include <dlfcn.h>
#include <signal.h>
#include <setjmp.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

namespace zo::platform {

namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kSignalCount = std::size(kFaultSignals);
constexpr size_t kMinAltStackBytes = 64 * 1024;

// One active guard on this thread; the handler jumps back to the innermost one.
struct GuardFrame {
  sigjmp_buf jump;
  FaultReport report;
  GuardFrame* outer = nullptr;
};

// Read by the signal handler, so it is a plain pointer with constant initialisation (no lazy TLS
// set-up may run inside the handler).
thread_local GuardFrame* tInnermost = nullptr;

// The actions that were in place before ours: written once, before our handlers go live, then only read
// (by faults outside a guarded call). Signal handlers are process-wide, so this is too.
struct PreviousActions {
  struct sigaction action[kSignalCount];
};
PreviousActions gPrevious{};

size_t IndexOf(int signal) noexcept {
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (kFaultSignals[i] == signal) return i;
  }
  return 0;
}

FaultKind KindOf(int signal) noexcept {
  switch (signal) {
    case SIGBUS:
      return FaultKind::kBusError;
    case SIGFPE:
      return FaultKind::kArithmetic;
    case SIGILL:
      return FaultKind::kIllegalInstruction;
    default:
      return FaultKind::kAccessViolation;
  }
}

// Program counter and access type from the interrupted context, where this processor is known.
void ReadContext(const void* context, FaultReport& report) noexcept {
  if (context == nullptr) return;
  const auto* uc = static_cast<const ucontext_t*>(context);
#if defined(__x86_64__)
  report.instructionAddress = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
  if (report.signal == SIGSEGV || report.signal == SIGBUS) {
    // The page-fault error code: bit 1 a write, bit 4 an instruction fetch.
    const auto error = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_ERR]);
    report.access = (error & 0x10) != 0 ? FaultAccess::kExecute
                    : (error & 0x2) != 0 ? FaultAccess::kWrite
                                         : FaultAccess::kRead;
  }
#elif defined(__aarch64__)
  report.instructionAddress = static_cast<uintptr_t>(uc->uc_mcontext.pc);
#elif defined(__i386__)
  report.instructionAddress = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#else
  (void)uc;
#endif
}

// A fault outside every guard: behave as if our handler had never been installed.
void PassOn(int signal, siginfo_t* info, void* context) noexcept {
  const struct sigaction& previous = gPrevious.action[IndexOf(signal)];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) {
      previous.sa_sigaction(signal, info, context);
      return;
    }
  } else if (previous.sa_handler == SIG_IGN) {
    // Only a signal someone sent can be ignored; a real fault would come back at once.
    if (info != nullptr && info->si_code <= 0) return;
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != nullptr) {
    previous.sa_handler(signal);
    return;
  }
  // The default action: restore it and let the signal take effect. The signal is blocked while this
  // handler runs, so a raised one is delivered on return; a hardware fault recurs when the instruction
  // runs again.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  if (info == nullptr || info->si_code <= 0) raise(signal);
}

void OnFault(int signal, siginfo_t* info, void* context) {
  GuardFrame* const frame = tInnermost;
  std::atomic_signal_fence(std::memory_order_acquire);
  if (frame == nullptr) {
    PassOn(signal, info, context);
    return;
  }
  FaultReport& report = frame->report;
  report.kind = KindOf(signal);
  report.signal = signal;
  report.code = info != nullptr ? info->si_code : 0;
  report.faultAddress = info != nullptr ? reinterpret_cast<uintptr_t>(info->si_addr) : 0;
  ReadContext(context, report);
  std::atomic_signal_fence(std::memory_order_release);
  siglongjmp(frame->jump, 1);
}

void InstallHandlers() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < kSignalCount; ++i) {
    if (sigaction(kFaultSignals[i], nullptr, &gPrevious.action[i]) != 0) {
      throw std::system_error(errno, std::generic_category(), "sigaction");
    }
  }
  for (const int signal : kFaultSignals) {
    if (sigaction(signal, &action, nullptr) != 0) throw std::system_error(errno, std::generic_category(), "sigaction");
  }
}

void EnsureHandlers() {
  static std::once_flag once;
  std::call_once(once, InstallHandlers);
}

// The thread's alternate signal stack, made on its first guarded call; a stack the thread already has
// is used as it is. The stack is switched off before its memory goes with the thread.
class AltStack {
 public:
  AltStack() = default;
  ~AltStack() {
    if (!installed_) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;

  void Ensure() {
    if (ready_) return;
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0) throw std::system_error(errno, std::generic_category(), "sigaltstack");
    if ((current.ss_flags & SS_DISABLE) == 0) {
      ready_ = true;
      return;
    }
    const long minimum = sysconf(_SC_MINSIGSTKSZ);
    const size_t size = std::max(kMinAltStackBytes, minimum > 0 ? static_cast<size_t>(minimum) * 4 : size_t{0});
    memory_ = std::make_unique<char[]>(size);
    stack_t stack{};
    stack.ss_sp = memory_.get();
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) throw std::system_error(errno, std::generic_category(), "sigaltstack");
    installed_ = true;
    ready_ = true;
  }

 private:
  std::unique_ptr<char[]> memory_;
  bool installed_ = false;
  bool ready_ = false;
};

thread_local AltStack tAltStack;

}  // namespace

std::optional<FaultReport> CallGuarded(void (*fn)(void*), void* context) {
  EnsureHandlers();
  tAltStack.Ensure();
  GuardFrame frame;
  frame.outer = tInnermost;
  // Saving the signal mask lets the jump unblock the signal the handler was running for.
  if (sigsetjmp(frame.jump, 1) != 0) {
    std::atomic_signal_fence(std::memory_order_acquire);
    tInnermost = frame.outer;
    return frame.report;
  }
  tInnermost = &frame;
  std::atomic_signal_fence(std::memory_order_release);
  try {
    fn(context);
  } catch (...) {
    tInnermost = frame.outer;
    throw;
  }
  tInnermost = frame.outer;
  return std::nullopt;
}

std::string FaultSignalText(const FaultReport& report) {
  switch (report.signal) {
    case SIGFPE:
      switch (report.code) {
        case FPE_INTDIV:
          return "SIGFPE (integer divide by zero)";
        case FPE_INTOVF:
          return "SIGFPE (integer overflow)";
        default:
          return "SIGFPE (arithmetic fault)";
      }
    case SIGILL:
      return "SIGILL (illegal instruction)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGSEGV:
      return "SIGSEGV (access violation)";
    default:
      return "signal " + std::to_string(report.signal);
  }
}

std::string ModuleFileOf(uintptr_t address) {
  Dl_info info{};
  if (address == 0 || dladdr(reinterpret_cast<void*>(address), &info) == 0 || info.dli_fname == nullptr) return {};
  return info.dli_fname;
}

}  // namespace zo::platform
