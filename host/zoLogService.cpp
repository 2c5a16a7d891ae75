// zoLogService.cpp: the log service: level filter, counters, the queue and the rings (host).
#include "host/zoLogService.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoTypes.h"
#include "host/zoLogLine.h"

namespace zo {
namespace {

// Error texts of the runtime's access violation in the languages the system meets.
constexpr StringView kAccessViolationWords[] = {u"ACCESS VIOLATION", u"ZUGRIFFSVERLETZUNG",
                                                u"VIOLAZIONE DI ACCESSO"};

// The message is upper-cased first, so the words are found in any case anywhere in it.
bool IsAccessViolation(StringView msg) {
  const String upper = UpperCaseText(msg);
  return std::any_of(std::begin(kAccessViolationWords), std::end(kAccessViolationWords),
                     [&upper](StringView word) { return upper.find(word) != String::npos; });
}

// This is the whole-day part of TzoDateTime::Today(); a change in this number triggers the daily
// reset.
int64_t LocalDayNumber() { return static_cast<int64_t>(std::floor(TzoDateTime::Today())); }

// Adds the line and removes one old line when the ring is then over its capacity.
void AddToRing(std::deque<String>& ring, const String& line, int32_t capacity) {
  // At most one line is removed per add; a capacity of 0 or less leaves the ring empty after every
  // add.
  ring.push_back(line);
  if (static_cast<int64_t>(ring.size()) > capacity) ring.pop_front();
}

// The kind as a valid member of the enumeration (a cast integer may lie outside it).
TzoLogInfoType ValidKind(TzoLogInfoType kind) noexcept { return kind > zoLog_Unknown ? zoLog_Unknown : kind; }

}  // namespace

// StartDate calls GetNow, which reads UseGMTDateTime, so UseGMTDateTime must stay declared ahead
// of StartDate for the initialisation to see it.
LogService::LogService(bool GMTDateTime)
    : UseGMTDateTime(GMTDateTime), StartDate(GetNow()), checkDate_(LocalDayNumber()) {}

// ---- logging ----

String LogService::Log(StringView Typ, StringView Msg, StringView Address, TDateTime TimeStamp,
                       TzoLogOriginType /*Origin*/) {
  // Each log call empties the message first, whether or not the entry passes the level filter.
  ClearMessage();
  // LogCount counts every call, including entries the level filter drops.
  LogCount.fetch_add(1, std::memory_order_relaxed);
  // The word is lower-cased, so the line and the record carry one form.
  String type = LowerCaseText(Typ);
  const TzoLogInfoType kind = TzoTypes::GetLogTypeFromText(type);
  return LogEntry(kind, std::move(type), Msg, Address, TimeStamp);
}

String LogService::Log(TzoLogInfoType Typ, StringView Msg, StringView Address, TDateTime TimeStamp,
                       TzoLogOriginType /*Origin*/) {
  ClearMessage();
  LogCount.fetch_add(1, std::memory_order_relaxed);
  // An integer cast outside the enumeration becomes zoLog_Unknown before its word is looked up.
  const TzoLogInfoType kind = ValidKind(Typ);
  return LogEntry(kind, TzoTypes::GetLogTypeText(kind), Msg, Address, TimeStamp);
}

// The line and the queued record carry one time, so the file shows what the rings show.
String LogService::LogEntry(TzoLogInfoType kind, String type, StringView msg, StringView address,
                            TDateTime timeStamp) {
  // A time stamp of 0 means now, and that one time is used for the line, the record and the rings.
  const TDateTime time = timeStamp == 0 ? GetNow() : timeStamp;
  // The daily reset runs before counting, so the first entry of a new day lands in the new day's
  // counts.
  CheckErrWarnReset();
  // An error whose text names an access violation is raised to critical, word included, so it is
  // counted, filtered and shown as critical.
  if (kind == zoLog_Error && IsAccessViolation(msg)) {
    kind = zoLog_Critical;
    type = TzoTypes::GetLogTypeText(zoLog_Critical);
  }
  // Counting comes before the level filter, so the counters include entries that are then dropped
  // with an empty return.
  CountEntry(kind);
  if (!CheckLogLevel(LogLevel.load(std::memory_order_relaxed), kind)) return String();

  // The mask is applied once, and the masked text feeds both the line and the record.
  String text = LogMask().Apply(msg);
  String line = LogLine::CreateLogTextW(type, text, time, address, false);
  TzoLogRecord record = BuildLogRecord(kind, std::move(type), std::move(text), time, String(address),
                                       String(), String(), kLogUserSystem, String(), TzoMetaData());
  // Capacity and queue limit are read before the lock is taken, so a change made in between
  // applies from the next entry.
  const int32_t capacity = MaxIntLog.load(std::memory_order_relaxed);
  const size_t queueLimit = MaxLogQueue.load(std::memory_order_relaxed);
  const std::scoped_lock lock(LogLock);
  // A queue limit of 0 means no limit; when the queue is full, the record is dropped and counted,
  // both for the next fetch's warning and in the running total.
  if (queueLimit == 0 || logQueue_.size() < queueLimit) {
    logQueue_.push_back(std::move(record));
    queueLength_.store(logQueue_.size(), std::memory_order_relaxed);
  } else {
    ++droppedSinceFetch_;
    queueDropped_.fetch_add(1, std::memory_order_relaxed);
  }
  // The rings receive the line even when the queue has dropped the record.
  AddToRing(intLog_, line, capacity);
  if (kind == zoLog_Error || kind == zoLog_Critical) AddToRing(intErrorLog_, line, capacity);
  return line;
}

const SecretMask& LogService::LogMask() const noexcept { return SecretMask::None(); }

void LogService::WStringLogCallbackProc(StringView Typ, StringView Msg) {
  // Entries from the callback come from localhost, at the current time, with system origin.
  Log(AnsiToString(StringToAnsi(Typ)), Msg, kLogLocalhost, 0, zoLOT_System);
}

void LogService::WStringStatusCallbackProc(StringView CurNode) {
  Log(kLogStatusType, CurNode, kLogLocalhost, 0, zoLOT_System);
}

TzoWStringLogCallback LogService::LogCallback() {
  // The lambda captures this, so the returned callback must not be called after the service is
  // destroyed.
  return [this](StringView Typ, StringView Msg) { WStringLogCallbackProc(Typ, Msg); };
}

TzoWStringStatusCallback LogService::StatusCallback() {
  return [this](StringView CurNode) { WStringStatusCallbackProc(CurNode); };
}

bool LogService::CheckLogLevel(int32_t Level, TzoLogInfoType Kind) noexcept {
  // Level 5 and above let every kind through; a level of 0 or below lets none through, since every
  // threshold is at least 1.
  if (Level >= 5) return true;
  // Kinds not listed in the switch need level 3: at level 2, only errors, criticals, warnings and
  // notes pass.
  int32_t threshold = 3;
  switch (Kind) {
    case zoLog_Error:
    case zoLog_Critical:
      threshold = 1;
      break;
    case zoLog_Warning:
    case zoLog_Note:
      threshold = 2;
      break;
    case zoLog_Debug:
    case zoLog_Blob:
    case zoLog_Meta:
    case zoLog_Subject:
    case zoLog_Unknown:
      threshold = 4;
      break;
    case zoLog_Trace:
      threshold = 5;
      break;
    default:
      break;
  }
  return Level >= threshold;
}

TzoLogInfoType LogService::SelectLogType(bool Selection, TzoLogInfoType LogTypeTrue,
                                         TzoLogInfoType LogTypeFalse) noexcept {
  return Selection ? LogTypeTrue : LogTypeFalse;
}

TzoLogRecord LogService::BuildLogRecord(TzoLogInfoType Kind, String LogType, String Text, TDateTime TimeStamp,
                                        String Address, String DocId, String StackId, String User,
                                        String Application, TzoMetaData MetaData) const {
  TzoLogRecord record;
  // A time stamp of 0 means now here too; the queue-full warning relies on this.
  record.TimeStamp = TimeStamp == 0 ? GetNow() : TimeStamp;
  record.Address = std::move(Address);
  record.LogInfoType = Kind;
  record.LogType = std::move(LogType);
  record.Text = std::move(Text);
  record.DocId = std::move(DocId);
  record.StackId = std::move(StackId);
  record.User = std::move(User);
  record.Application = std::move(Application);
  record.MetaData = std::move(MetaData);
  return record;
}

// ---- counters ----

void LogService::CountEntry(TzoLogInfoType kind) noexcept {
  // Only errors, warnings and criticals are counted, each in a running total and in today's count.
  switch (kind) {
    case zoLog_Error:
      isysErrors_.fetch_add(1, std::memory_order_relaxed);
      isysErrorsToday_.fetch_add(1, std::memory_order_relaxed);
      break;
    case zoLog_Warning:
      isysWarnings_.fetch_add(1, std::memory_order_relaxed);
      isysWarningsToday_.fetch_add(1, std::memory_order_relaxed);
      break;
    case zoLog_Critical:
      isysCriticals_.fetch_add(1, std::memory_order_relaxed);
      isysCriticalsToday_.fetch_add(1, std::memory_order_relaxed);
      break;
    default:
      break;
  }
}

bool LogService::CheckErrWarnReset() {
  const int64_t today = LocalDayNumber();
  int64_t seen = checkDate_.load(std::memory_order_relaxed);
  // One thread wins the change of date and resets; an entry counted by another thread in between
  // may be lost, as with any unguarded daily counter.
  if (seen == today || !checkDate_.compare_exchange_strong(seen, today)) return false;
  isysErrorsToday_.store(0, std::memory_order_relaxed);
  isysWarningsToday_.store(0, std::memory_order_relaxed);
  isysCriticalsToday_.store(0, std::memory_order_relaxed);
  return true;
}

uint32_t LogService::SysErrors() {
  CheckErrWarnReset();
  return isysErrors_.load(std::memory_order_relaxed);
}

uint32_t LogService::SysWarnings() {
  CheckErrWarnReset();
  return isysWarnings_.load(std::memory_order_relaxed);
}

uint32_t LogService::SysCriticals() {
  CheckErrWarnReset();
  return isysCriticals_.load(std::memory_order_relaxed);
}

// The reset runs before the read, so a day without entries reports 0 after the date changes.
uint32_t LogService::SysErrorsToday() {
  CheckErrWarnReset();
  return isysErrorsToday_.load(std::memory_order_relaxed);
}

uint32_t LogService::SysWarningsToday() {
  CheckErrWarnReset();
  return isysWarningsToday_.load(std::memory_order_relaxed);
}

uint32_t LogService::SysCriticalsToday() {
  CheckErrWarnReset();
  return isysCriticalsToday_.load(std::memory_order_relaxed);
}

uint32_t LogService::GetServiceUpTime() const {
  // The elapsed days become milliseconds rounded to whole ones, then whole seconds: 1.4996 s
  // rounds to 1500 ms and gives 1.
  const double ms = std::round((GetNow() - StartDate) * kMSecsPerDay);
  const double seconds = std::floor(ms / 1000);
  // The negated test also gives the minimum of 1 for a clock turned back or a NaN.
  if (!(seconds >= 1)) return 1;
  // An uptime beyond the range of uint32_t seconds reports that type's maximum.
  return seconds >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                         : static_cast<uint32_t>(seconds);
}

// ---- the queue ----

void LogService::FetchLogQueue(TzoLogRecords& Target) {
  uint64_t dropped = 0;
  {
    const std::scoped_lock lock(LogLock);
    // An empty target takes over the queue's storage; otherwise the records are moved onto the
    // target's end.
    if (Target.empty()) {
      Target.swap(logQueue_);
    } else {
      Target.insert(Target.end(), std::make_move_iterator(logQueue_.begin()),
                    std::make_move_iterator(logQueue_.end()));
    }
    // The queue is cleared in both cases: after the swap, it holds the target's former, empty
    // contents.
    logQueue_.clear();
    queueLength_.store(0, std::memory_order_relaxed);
    // The drop count is taken and zeroed under the same lock as the records, so each drop is
    // reported once.
    std::swap(dropped, droppedSinceFetch_);
  }
  // The warning is built outside the lock and appended after the fetched records; it bypasses the
  // level filter, the counters and the rings.
  if (dropped == 0) return;
  const String text = u"log queue full: " + Widen(std::to_string(dropped)) + u" entries were not written";
  Target.push_back(BuildLogRecord(zoLog_Warning, TzoTypes::GetLogTypeText(zoLog_Warning), text, 0,
                                  kLogLocalhost, String(), String(), kLogUserSystem, String(),
                                  TzoMetaData()));
}

// ---- the rings ----

std::vector<String> LogService::IntLog() const {
  const std::scoped_lock lock(LogLock);
  // The ring is copied under the lock, so the caller reads a snapshot while logging goes on.
  return {intLog_.begin(), intLog_.end()};
}

std::vector<String> LogService::IntErrorLog() const {
  const std::scoped_lock lock(LogLock);
  return {intErrorLog_.begin(), intErrorLog_.end()};
}

// A failure to take the lock becomes false here instead of an exception.
bool LogService::ClearIntLog() noexcept {
  try {
    const std::scoped_lock lock(LogLock);
    intLog_.clear();
    intErrorLog_.clear();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- time and message ----

TDateTime LogService::GetNow() const { return UseGMTDateTime ? TzoDateTime::GMTNow() : TzoDateTime::Now(); }

String LogService::Message() const {
  const std::scoped_lock lock(messageLock_);
  return message_;
}

void LogService::SetMessage(String Text) {
  const std::scoped_lock lock(messageLock_);
  message_ = std::move(Text);
  // The flag follows the text, so setting an empty message lets later log calls skip the lock.
  hasMessage_.store(!message_.empty(), std::memory_order_release);
}

// Every log call empties the message; the flag spares them the lock while it is empty.
void LogService::ClearMessage() {
  // The flag is checked without the lock; when it is false, no message is pending and the lock is
  // not taken.
  if (!hasMessage_.load(std::memory_order_acquire)) return;
  const std::scoped_lock lock(messageLock_);
  message_.clear();
  hasMessage_.store(false, std::memory_order_release);
}

}  // namespace zo
