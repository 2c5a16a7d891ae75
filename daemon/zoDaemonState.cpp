// zoDaemonState.cpp: the daemon's process-wide objects, values, flags and locks (daemon).
#include "daemon/zoDaemonState.h"

#include <algorithm>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoSecret.h"
#include "host/zoConsoleTools.h"

namespace zo::daemon {

void MainThreadQueue::Queue(std::function<void()> Call) {
  const std::lock_guard lock(mutex_);
  calls_.push_back(std::move(Call));
}

// Calls are swapped out under the lock and run outside it. A call may therefore Queue again
// without deadlock; such calls wait for the next RunQueued.
size_t MainThreadQueue::RunQueued() {
  std::vector<std::function<void()>> calls;
  {
    const std::lock_guard lock(mutex_);
    calls.swap(calls_);
  }
  for (auto& call : calls) call();
  return calls.size();
}

// The caller gets its own reference to the snapshot, which stays valid even if SetSettings swaps
// in a new one.
std::shared_ptr<const TBaseSettings> DaemonState::Settings() const {
  const std::lock_guard lock(settingsMutex_);
  return settings_;
}

void DaemonState::SetSettings(std::shared_ptr<const TBaseSettings> Value) {
  // A null value is replaced by defaults, so Settings never returns null.
  if (!Value) Value = std::make_shared<const TBaseSettings>();
  const std::lock_guard lock(settingsMutex_);
  // After the swap, the old snapshot is held by Value and released only after the lock is dropped.
  settings_.swap(Value);
}

// Matching is an exact string comparison after upper-casing. Addresses are not otherwise
// normalised.
bool DaemonState::IsTrusted(StringView Address) const {
  const auto settings = Settings();
  const String wanted = UpperCaseText(Address);
  return std::any_of(settings->TrustedIps.begin(), settings->TrustedIps.end(),
                     [&](const String& ip) { return UpperCaseText(ip) == wanted; });
}

const SecretMask& DaemonState::LogMask() const noexcept {
  return ConsoleTools != nullptr ? ConsoleTools->LogMask() : SecretMask::None();
}

DocTurn::DocTurn(DaemonState& State) : state_(State) {
  // Looked at every so often: a stop needs no answer at once from a request that has not begun.
  constexpr auto kLook = std::chrono::milliseconds(50);
  // This polls in 50 ms steps. If Stopping is set first, held_ stays false and the destructor does
  // not unlock.
  while (!state_.Stopping) {
    if (state_.DocLock.try_lock_for(kLook)) {
      held_ = true;
      return;
    }
  }
}

DocTurn::~DocTurn() {
  if (held_) state_.DocLock.unlock();
}

}  // namespace zo::daemon
