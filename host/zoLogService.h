// zoLogService.h: the log service: level filter, counters, the queue for the writer and the in-memory
// rings of recent lines (host).
// LogService is a base of TzoConsoleTools (zoConsoleTools.h). Log may be called from any thread: it
// renders the line without a lock, then takes LogLock only to append to the queue and the rings.
// Counters, levels and limits are atomics; the rings are read through copies taken under LogLock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class SecretMask;

// One queued log entry.
struct TzoLogRecord {
  TDateTime TimeStamp = 0;
  String Address;                              // client address or "localhost"
  TzoLogInfoType LogInfoType = zoLog_Unknown;  // kind of the entry
  String LogType;                              // the type text as logged (lower-case)
  String Text;                                 // the message
  String DocId;                                // document log only
  String StackId;                              // document log only
  String User;                                 // "SYSTEM" for entries made by Log
  String Application;                          // document log only
  TzoMetaData MetaData;                        // document log only
};
using TzoLogRecords = std::vector<TzoLogRecord>;

// The shapes of the two callbacks other components can be given (LogCallback, StatusCallback).
using TzoWStringLogCallback = std::function<void(StringView Typ, StringView Msg)>;
using TzoWStringStatusCallback = std::function<void(StringView CurNode)>;

inline constexpr int32_t kDefaultLogLevel = 4;
inline constexpr int32_t kDefaultMaxIntLog = 500;
// Entries the queue holds before further ones are counted as dropped (the writer drains it every
// 100 ms, so only a stalled writer reaches it).
inline constexpr size_t kDefaultMaxLogQueue = 100000;
inline constexpr char16_t kLogUserSystem[] = u"SYSTEM";
inline constexpr char16_t kLogLocalhost[] = u"localhost";
inline constexpr char16_t kLogStatusType[] = u"status";

class LogService {
 public:
  // Starts the service clock: StartDate is now (GetNow), the daily counters belong to today's local
  // date. GMTDateTime: time stamps in UTC instead of local time.
  explicit LogService(bool GMTDateTime);
  LogService(const LogService&) = delete;
  LogService& operator=(const LogService&) = delete;

  // ---- settings ----
  const bool UseGMTDateTime;
  const TDateTime StartDate;
  // Level filter of Log (CheckLogLevel).
  std::atomic<int32_t> LogLevel{kDefaultLogLevel};
  // Capacity of each ring. A ring that holds more after the limit was lowered keeps its size: each
  // addition then removes one old line.
  std::atomic<int32_t> MaxIntLog{kDefaultMaxIntLog};
  // Capacity of the queue; 0 means no limit.
  std::atomic<size_t> MaxLogQueue{kDefaultMaxLogQueue};
  // Log calls since start, filtered ones included.
  std::atomic<uint64_t> LogCount{0};

  // ---- logging ----

  // Counts, filters, renders and queues one entry; returns the rendered line (address whole), or
  // empty text when the level filter drops it. The message is written with LogMask's secret masked in
  // every form a reader could decode (SecretMask), wherever it stands. Typ is lower-cased; a word that names
  // no kind counts as zoLog_Unknown and is printed as it stands. An error whose message holds "access
  // violation" (also in German or Italian, any case) is counted and logged as critical. TimeStamp 0 means
  // now. Empties Message. Throws only for allocation or a TimeStamp outside the years 1 to 9999.
  String Log(StringView Typ, StringView Msg, StringView Address = kLogLocalhost, TDateTime TimeStamp = 0,
             TzoLogOriginType Origin = zoLOT_System);
  // The same with the kind's word as the type text.
  String Log(TzoLogInfoType Typ, StringView Msg, StringView Address = kLogLocalhost, TDateTime TimeStamp = 0,
             TzoLogOriginType Origin = zoLOT_System);

  // Logs Msg with the type text Typ (passed through Windows-1252) from "localhost".
  void WStringLogCallbackProc(StringView Typ, StringView Msg);
  // Logs CurNode with the free type word "status" from "localhost".
  void WStringStatusCallbackProc(StringView CurNode);
  // The two procedures bound to this object; the object must outlive every copy.
  [[nodiscard]] TzoWStringLogCallback LogCallback();
  [[nodiscard]] TzoWStringStatusCallback StatusCallback();

  // True when an entry of Kind passes Level: every entry at 5 or more, none at 0 or less; otherwise
  // the kind's threshold (errors and critical 1, warnings and notes 2, debug, blob, meta, subject and
  // unknown 4, trace 5, every other kind 3). Serves the log, syslog and document log levels.
  [[nodiscard]] static bool CheckLogLevel(int32_t Level, TzoLogInfoType Kind) noexcept;
  // LogTypeTrue when Selection, else LogTypeFalse.
  [[nodiscard]] static TzoLogInfoType SelectLogType(bool Selection, TzoLogInfoType LogTypeTrue,
                                                    TzoLogInfoType LogTypeFalse) noexcept;

  // A record of the fields given; TimeStamp 0 is replaced by GetNow.
  [[nodiscard]] TzoLogRecord BuildLogRecord(TzoLogInfoType Kind, String LogType, String Text,
                                            TDateTime TimeStamp, String Address, String DocId, String StackId,
                                            String User, String Application, TzoMetaData MetaData) const;

  // ---- counters ----

  // Entries of each kind since start and since the last change of the local date (the daily ones
  // call CheckErrWarnReset first, so they read 0 on a new day before its first entry).
  [[nodiscard]] uint32_t SysErrors();
  [[nodiscard]] uint32_t SysWarnings();
  [[nodiscard]] uint32_t SysCriticals();
  [[nodiscard]] uint32_t SysErrorsToday();
  [[nodiscard]] uint32_t SysWarningsToday();
  [[nodiscard]] uint32_t SysCriticalsToday();
  // True when the local date changed since the last check; the daily counters are then reset.
  bool CheckErrWarnReset();
  // Whole seconds since StartDate, at least 1.
  [[nodiscard]] uint32_t GetServiceUpTime() const;

  // ---- the queue (for the log writer) ----

  // Moves every queued record, oldest first, to the end of Target and empties the queue. When
  // entries were dropped because the queue was full, a warning record saying how many follows them.
  void FetchLogQueue(TzoLogRecords& Target);
  // The queue's length, read without the lock (the writer's cheap test before FetchLogQueue).
  [[nodiscard]] size_t LogQueueLength() const noexcept {
    return queueLength_.load(std::memory_order_relaxed);
  }
  // Entries not queued since start because the queue was full.
  [[nodiscard]] uint64_t LogQueueDropped() const noexcept {
    return queueDropped_.load(std::memory_order_relaxed);
  }

  // ---- the rings ----

  // Copies of the recent lines and of the recent error and critical lines, oldest first.
  [[nodiscard]] std::vector<String> IntLog() const;
  [[nodiscard]] std::vector<String> IntErrorLog() const;
  // Empties both rings; false when that failed.
  bool ClearIntLog() noexcept;

  // ---- time and message ----

  // Now in UTC when UseGMTDateTime, else local time.
  [[nodiscard]] TDateTime GetNow() const;
  // The last error text of the start-parameter lookups; every log call empties it.
  [[nodiscard]] String Message() const;
  void SetMessage(String Text);

 protected:
  ~LogService() = default;

  // What masks the secret no line may carry (the instance token); an empty mask: none. Read on every log
  // call.
  [[nodiscard]] virtual const SecretMask& LogMask() const noexcept;

 private:
  String LogEntry(TzoLogInfoType kind, String type, StringView msg, StringView address, TDateTime timeStamp);
  void CountEntry(TzoLogInfoType kind) noexcept;
  void ClearMessage();

  mutable std::mutex LogLock;  // guards the queue, the rings and droppedSinceFetch_
  TzoLogRecords logQueue_;
  std::deque<String> intLog_;
  std::deque<String> intErrorLog_;
  uint64_t droppedSinceFetch_ = 0;
  std::atomic<size_t> queueLength_{0};
  std::atomic<uint64_t> queueDropped_{0};

  std::atomic<uint32_t> isysErrors_{0};
  std::atomic<uint32_t> isysWarnings_{0};
  std::atomic<uint32_t> isysCriticals_{0};
  std::atomic<uint32_t> isysErrorsToday_{0};
  std::atomic<uint32_t> isysWarningsToday_{0};
  std::atomic<uint32_t> isysCriticalsToday_{0};
  std::atomic<int64_t> checkDate_;  // local day number of the last daily reset

  mutable std::mutex messageLock_;
  String message_;
  std::atomic<bool> hasMessage_{false};
};

}  // namespace zo
