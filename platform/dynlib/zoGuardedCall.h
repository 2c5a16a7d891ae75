// zoGuardedCall.h: calls into foreign code with its hardware faults caught (platform/dynlib).
// A guarded call runs a function with SIGSEGV, SIGBUS, SIGFPE and SIGILL turned into a report for the
// caller instead of ending the process. The handlers are installed process-wide on the first guarded
// call (SA_ONSTACK; each calling thread gets an alternate signal stack, so a stack overflow is caught
// too) and only act inside a guarded call of the faulting thread. A fault anywhere else keeps the
// behaviour it had before: the previous handler runs, or the default action ends the process.
// Guarded calls may run on any thread and nest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zo::platform {

enum class FaultKind : uint8_t {
  kAccessViolation,     // SIGSEGV: an address that is not mapped or not allowed
  kBusError,            // SIGBUS: e.g. a mapped file cut short
  kArithmetic,          // SIGFPE: integer division by zero, overflow trap
  kIllegalInstruction,  // SIGILL: an undefined or privileged instruction
};

// How a faulting instruction used the address, where the processor tells (x86-64).
enum class FaultAccess : uint8_t { kUnknown, kRead, kWrite, kExecute };

struct FaultReport {
  FaultKind kind = FaultKind::kAccessViolation;
  int signal = 0;
  int code = 0;                    // si_code: what the kernel says about the cause
  uintptr_t faultAddress = 0;      // si_addr: the address touched (or the instruction for SIGFPE/SIGILL)
  uintptr_t instructionAddress = 0;  // the program counter at the fault; 0 when unknown
  FaultAccess access = FaultAccess::kUnknown;
};

// Runs fn(context) under the guard. Returns std::nullopt when fn returned, the fault report when fn
// faulted. After a fault, fn's frames are abandoned without running destructors and whatever fn had
// done stays done (locks it held stay held): guard only a call into foreign code that owns nothing of
// ours, and never call into that code again before it is reloaded. Throws std::system_error only when
// the handlers or the alternate stack cannot be set up; exceptions thrown by fn pass through.
[[nodiscard]] std::optional<FaultReport> CallGuarded(void (*fn)(void*), void* context);

// The same for any callable; f must stay alive for the call.
template <typename F>
[[nodiscard]] std::optional<FaultReport> RunGuarded(F& f) {
  return CallGuarded([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

// The signal and its cause as a short text: "SIGSEGV", "SIGFPE (integer divide by zero)", ...
[[nodiscard]] std::string FaultSignalText(const FaultReport& report);

// The file of the loaded module that holds address (the program or a shared object), as the loader
// knows it; empty when no module holds it.
[[nodiscard]] std::string ModuleFileOf(uintptr_t address);

}  // namespace zo::platform
