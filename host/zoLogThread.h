// zoLogThread.h: the log writer thread, the only place log entries leave the process (host).
// One TzoLogThread per TzoConsoleTools, created and started by its constructor and stopped by its
// destructor. Every step drains the owner's queue and hands each entry, oldest first, to the daily
// log file, syslog, an SNMP trap (errors, warnings, critical entries) and the console. No failing
// sink stops the thread or the other sinks: the failure is printed on the owner's standard output
// and the entry goes on. The file, the senders and the console are used by this thread alone.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/text/zoTypeDefs.h"

namespace zo {

namespace platform {
class SnmpTrapSender;
class SyslogSender;
}  // namespace platform

class TzoConsoleTools;

// The pause between two writer steps.
inline constexpr std::chrono::milliseconds kLogWriterInterval{100};
// Longest console line; longer ones keep their first kConsoleLineKeep characters and "...".
inline constexpr size_t kConsoleLineMax = 149;
inline constexpr size_t kConsoleLineKeep = 146;
// The SNMP trap sent for errors, warnings and critical entries.
inline constexpr char kLogTrapEnterprise[] = "1.3.6.1.4.1.58213";
inline constexpr int32_t kLogTrapSpecific = 1;

class TzoLogThread final {
 public:
  // Starts the thread at once. Owner must outlive the object; its identity and forwarding fields
  // must be set before the first entry is logged. Interval: the pause between steps (tests shorten
  // it; a long one leaves only the final step at Terminate).
  explicit TzoLogThread(TzoConsoleTools& Owner, std::chrono::milliseconds Interval = kLogWriterInterval);
  // Terminates the thread (see Terminate).
  ~TzoLogThread();
  TzoLogThread(const TzoLogThread&) = delete;
  TzoLogThread& operator=(const TzoLogThread&) = delete;

  // Wakes the thread, lets it run one last step (so every entry queued before this call is written)
  // and waits for it to end. Later calls do nothing. Never throws.
  void Terminate() noexcept;

  // Entries handled since the thread started.
  [[nodiscard]] uint64_t LogCount() const noexcept { return FLogCount.load(std::memory_order_relaxed); }

  // The RFC 3164 severity of a kind: error 3, warning 4, debug 7, critical 2, note 5, others 6.
  [[nodiscard]] static int32_t GetSysLogSeverity(TzoLogInfoType Kind) noexcept;
  // The console colour of a kind as a console character attribute (info 3, error 12, ...; 15 for
  // kinds without their own).
  [[nodiscard]] static uint8_t GetConsoleAttribute(TzoLogInfoType Kind) noexcept;

 private:
  struct Step;

  void Execute() noexcept;
  // One writer step: drains the queue and writes every entry it took.
  void FlushLogQueue();

  TzoConsoleTools& FOwner;
  std::atomic<uint64_t> FLogCount{0};
  std::unique_ptr<platform::SyslogSender> FSysLogClient;
  std::unique_ptr<platform::SnmpTrapSender> FSnmpClient;
  const std::chrono::milliseconds interval_;

  std::mutex stopLock_;  // guards terminated_
  std::condition_variable stopWake_;
  bool terminated_ = false;
  std::once_flag joined_;
  std::thread thread_;  // last: starts when everything above is ready
};

}  // namespace zo
