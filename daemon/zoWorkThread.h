// zoWorkThread.h: the work thread that serves configuration refreshes (daemon).
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <optional>
#include <thread>

#include "daemon/zoDaemonState.h"
#include "daemon/zoTempFolder.h"

namespace zo::daemon {

// Polls once per tick: when a refresh is requested and no stop is, takes the request (one asked for
// meanwhile is served on a later tick), empties the configuration cache, reloads the base
// configuration and publishes the ready state again. It also sweeps the daemon's own files older than
// TempFileRetentionMinutes from TempPath: on its first pass, then every quarter of the retention time
// (at most a minute apart). Ends when it has been asked to terminate and a stop is requested; its end
// is reported to the main thread (WorkThreadTerminated).
class TWorkThread final {
 public:
  explicit TWorkThread(DaemonState& state, std::chrono::milliseconds Tick = std::chrono::milliseconds(1000));
  // Ends and joins a thread still running, whether or not a stop was requested.
  ~TWorkThread();
  TWorkThread(const TWorkThread&) = delete;
  TWorkThread& operator=(const TWorkThread&) = delete;

  // Starts the thread at the priority of the configuration value (TzoTypes::GetThreadPriority).
  void Start(int32_t ConfiguredPriority);
  void Terminate() noexcept { terminated_ = true; }
  // Waits for the thread's end; no-op when it never started.
  void Join() noexcept;

 private:
  void Execute();
  void ServeRefresh();
  // The text of a failed refresh, naming the configuration database when it is not connected.
  [[nodiscard]] String RefreshFailure(const std::exception& Error) const;
  // Sweeps TempPath when the retention asks for it and a sweep is due; logs what it removed.
  void SweepWhenDue();

  DaemonState& state_;
  std::chrono::milliseconds tick_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> abandoned_{false};
  // The work thread's own: when it last swept old files, and what ended processes left.
  std::optional<std::chrono::steady_clock::time_point> lastSweep_;
  std::optional<std::chrono::steady_clock::time_point> lastLeftSweep_;
  SweepFailureLog sweepFailures_;  // the work thread's own
  std::thread thread_;
};

// The end notification; runs on the main thread: lowers LiveThreadCount and logs the end.
void WorkThreadTerminated(DaemonState& state);

}  // namespace zo::daemon
