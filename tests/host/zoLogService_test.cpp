/*
 * Tests LogService by feeding it entries and reading back the returned line, the two in-memory
 * rings, the counters and the record queue. CheckLogLevel is tested on its own across every kind
 * and level. Every other test goes through Log, which formats the line, masks secrets, updates the
 * counters, pushes onto the rings and appends a record to the queue. FetchLogQueue then empties
 * that queue into a vector. Time tests pin the zone with ScopedEnv and the clock with
 * FixedClock/ScopedClock, so day changes and time stamps have exact values.
 */
#include "host/zoLogService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoSecret.h"
#include "host/zoLogLine.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono;

// Only inherits the constructors; the bool picks UTC stamps when true and local ones when false,
// as the time test shows.
class Service final : public LogService {
 public:
  using LogService::LogService;
};

// FetchLogQueue appends behind what the target holds and empties the queue, so a fresh vector
// receives exactly the records queued since the last fetch.
TzoLogRecords Fetch(LogService& service) {
  TzoLogRecords records;
  service.FetchLogQueue(records);
  return records;
}

TEST(LogService, LevelThresholds) {
  // The lowest level at which each kind passes.
  const int32_t threshold[] = {
      3,                 // info
      1,                 // error
      2,                 // warning
      3,                 // success
      4,                 // debug
      5,                 // trace
      3, 3, 3,           // process, startup, shutdown
      1,                 // critical
      2,                 // note
      3, 3, 3, 3, 3, 3,  // user, verify, create, modify, delete, input
      4, 4, 4,           // blob, meta, subject
      3, 3, 3,           // register, import, export
      4,                 // unknown
  };
  // The threshold array is indexed by kind, so its order must follow the enum from zoLog_Info to
  // zoLog_Unknown. Levels -1 to 6 cover the values below and above the meaningful range.
  for (int kind = zoLog_Info; kind <= zoLog_Unknown; ++kind) {
    for (int32_t level = -1; level <= 6; ++level) {
      SCOPED_TRACE(testing::Message() << "kind " << kind << " level " << level);
      // Level 5 or more passes every kind, and level 0 or below passes none; between them the
      // level must reach the kind's threshold. For example a warning (2) fails at 1 and passes at
      // 2, while unknown (4) fails at 3.
      const bool expected = level >= 5 || (level > 0 && level >= threshold[kind]);
      EXPECT_EQ(LogService::CheckLogLevel(level, static_cast<TzoLogInfoType>(kind)), expected);
    }
  }
}

TEST(LogService, FilterCountsFirstAndKeepsOnlyWhatPasses) {
  Service service(false);
  // At level 2 errors and warnings pass, but info (threshold 3) is filtered, so the first Log
  // returns an empty string.
  service.LogLevel = 2;
  EXPECT_EQ(service.Log(zoLog_Info, u"dropped"), u"");
  // The type word is matched without regard to case. In the line the address is padded to 16
  // columns and the type word to ten with dots, followed by ": ".
  const String line = service.Log(u"ERROR", u"kept", u"10.0.0.1");
  EXPECT_NE(line.find(u" 10.0.0.1        error.....: kept"), String::npos);
  // An error goes into both the general ring and the error ring.
  EXPECT_EQ(service.IntLog(), std::vector<String>{line});
  EXPECT_EQ(service.IntErrorLog(), std::vector<String>{line});
  const TzoLogRecords records = Fetch(service);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].LogInfoType, zoLog_Error);
  EXPECT_EQ(records[0].LogType, u"error");
  EXPECT_EQ(records[0].Text, u"kept");
  EXPECT_EQ(records[0].Address, u"10.0.0.1");
  // With no user given, the record is filled in as SYSTEM.
  EXPECT_EQ(records[0].User, u"SYSTEM");

  // Level 0 stops all output, but the counters still rise: one error kept earlier plus this one
  // gives 2, and this is the first warning of the day.
  service.LogLevel = 0;
  EXPECT_EQ(service.Log(zoLog_Error, u"counted only"), u"");
  EXPECT_EQ(service.Log(zoLog_Warning, u"counted only"), u"");
  EXPECT_EQ(service.SysErrors(), 2u);
  EXPECT_EQ(service.SysWarningsToday(), 1u);
  EXPECT_EQ(service.LogQueueLength(), 0u);
  EXPECT_EQ(service.IntLog().size(), 1u);
  // LogCount counts all four calls, including the three whose output was filtered.
  EXPECT_EQ(service.LogCount, 4u);
}

// Only error messages that contain an access violation phrase, in any case and in one of the
// languages listed, are raised to critical. Warnings and other error texts keep their kind.
TEST(LogService, AccessViolationsArePromotedToCritical) {
  struct Case {
    TzoLogInfoType kind;
    const char16_t* msg;
    TzoLogInfoType logged;
  };
  const Case cases[] = {
      {zoLog_Error, u"Access violation at address 0040", zoLog_Critical},
      {zoLog_Error, u"eine zugriffsverletzung", zoLog_Critical},
      {zoLog_Error, u"Violazione di accesso", zoLog_Critical},
      {zoLog_Error, u"access denied", zoLog_Error},
      {zoLog_Warning, u"ACCESS VIOLATION", zoLog_Warning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.msg));
    Service service(false);
    const String line = service.Log(c.kind, c.msg);
    const TzoLogRecords records = Fetch(service);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].LogInfoType, c.logged);
    EXPECT_EQ(records[0].LogType, LogLine::GetLogTypeText(c.logged));
    EXPECT_NE(line.find(LogLine::GetLogTypeText(c.logged)), String::npos);
    EXPECT_EQ(service.SysCriticals(), c.logged == zoLog_Critical ? 1u : 0u);
    EXPECT_EQ(service.SysErrors(), c.logged == zoLog_Error ? 1u : 0u);
    // The error ring follows the kind that was passed in, not the promoted one, so a promoted
    // critical still lands there.
    EXPECT_EQ(service.IntErrorLog().size(), c.kind == zoLog_Error ? 1u : 0u);
  }
}

// A word that names no kind becomes zoLog_Unknown (threshold 4). It is therefore dropped at level
// 3 and kept at level 4.
TEST(LogService, FreeTypeWordsAreUnknownAndPrintedAsLogged) {
  Service service(false);
  service.LogLevel = 3;
  EXPECT_EQ(service.Log(u"createdocext", u"m"), u"");
  service.LogLevel = 4;
  const String line = service.Log(u"CreateDocExt", u"m");
  // The line carries the word lower-cased and cut to ten characters, while the record keeps the
  // whole lower-cased word.
  EXPECT_NE(line.find(u"createdoce: m"), String::npos);
  const TzoLogRecords records = Fetch(service);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].LogType, u"createdocext");
  EXPECT_EQ(records[0].LogInfoType, zoLog_Unknown);
}

class ServiceWithSecret final : public LogService {
 public:
  using LogService::LogService;

 protected:
  // Hands Log this instance's mask in place of the base one, so only this subclass masks the
  // secret.
  [[nodiscard]] const SecretMask& LogMask() const noexcept override { return mask_; }

 private:
  const SecretMask mask_{"5f4ae99dec5166aa8caea269bb83f8d7"};
};

// The line, the queued record (the file, syslog, SNMP) and the rings carry the secret masked.
TEST(LogService, NoLineCarriesTheSecret) {
  ServiceWithSecret service(false);
  // The secret appears behind a percent escape, yet the line still shows only three stars and its
  // last four characters.
  const String line = service.Log(zoLog_Error, u"/x?a=1;AuthCode=%35f4ae99dec5166aa8caea269bb83f8d7 failed");
  EXPECT_TRUE(line.ends_with(u"error.....: /x?a=1;AuthCode=***c7a4 failed")) << StringToUtf8(line);
  const TzoLogRecords records = Fetch(service);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Text, u"/x?a=1;AuthCode=***c7a4 failed");
  EXPECT_EQ(service.IntLog(), std::vector<String>{line});
  EXPECT_EQ(service.IntErrorLog(), std::vector<String>{line});
  // What a cut left of it elsewhere is masked as well, once it holds eight of its characters in a row.
  const String cut = service.Log(zoLog_Info, u"docid=PPP5f0c2a9e41d8... (300 characters), tail 0b8c7a4");
  // The PPP prefix stays and only the fragment from the secret's start on is replaced. The
  // seven-character tail is too short to match and is left alone.
  EXPECT_TRUE(cut.ends_with(u"docid=PPP***c7a4... (300 characters), tail 0b8c7a4")) << StringToUtf8(cut);
}

TEST(LogService, RingsKeepTheNewestLines) {
  Service service(false);
  service.MaxIntLog = 3;
  // Odd numbers are errors and even ones are info, so the general ring sees 1 to 5 and the error
  // ring sees 1, 3 and 5.
  for (int i = 1; i <= 5; ++i) service.Log(i % 2 ? zoLog_Error : zoLog_Info, Widen(std::to_string(i)));
  const std::vector<String> lines = service.IntLog();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(u": 3") && lines[2].ends_with(u": 5"));
  const std::vector<String> errors = service.IntErrorLog();
  ASSERT_EQ(errors.size(), 3u);
  // Exactly three errors were logged, so the error ring with limit 3 still holds the first one.
  EXPECT_TRUE(errors[0].ends_with(u": 1") && errors[2].ends_with(u": 5"));

  // A lowered limit: each addition removes one old line, so the ring keeps its size.
  service.MaxIntLog = 1;
  service.Log(zoLog_Info, u"6");
  EXPECT_EQ(service.IntLog().size(), 3u);
  EXPECT_TRUE(service.IntLog().back().ends_with(u": 6"));

  // Clearing empties both rings; the queue is left alone because nothing has fetched its six
  // records yet.
  EXPECT_TRUE(service.ClearIntLog());
  EXPECT_TRUE(service.IntLog().empty());
  EXPECT_TRUE(service.IntErrorLog().empty());
  EXPECT_EQ(service.LogQueueLength(), 6u);  // the queue is not a ring
}

TEST(LogService, QueueKeepsEachThreadsOrderWhileTheWriterDrains) {
  Service service(false);
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  std::atomic<bool> done{false};
  TzoLogRecords drained;
  std::thread writer([&] {
    while (!done.load()) {
      // Fetching only when the queue has entries keeps this loop from spinning on empty fetches
      // while it competes with the loggers.
      if (service.LogQueueLength() > 0) service.FetchLogQueue(drained);
      std::this_thread::yield();
    }
    // The loggers have been joined before done is set, so this last fetch collects whatever the
    // loop left behind.
    service.FetchLogQueue(drained);
  });
  std::vector<std::thread> loggers;
  for (int t = 0; t < kThreads; ++t) {
    loggers.emplace_back([&service, t] {
      for (int n = 0; n < kPerThread; ++n) {
        service.Log(zoLog_Warning, Widen(std::to_string(t) + ":" + std::to_string(n)));
      }
    });
  }
  for (std::thread& logger : loggers) logger.join();
  done = true;
  writer.join();

  ASSERT_EQ(drained.size(), size_t{kThreads * kPerThread});
  std::vector<int> next(kThreads, 0);
  for (const TzoLogRecord& record : drained) {
    const std::string text = StringToUtf8(record.Text);
    const int t = std::stoi(text.substr(0, text.find(':')));
    // Records from different threads may interleave, but each thread's numbers must arrive as 0,
    // 1, 2 and so on, with none missing.
    ASSERT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[t]++) << "thread " << t;
  }
  EXPECT_EQ(service.LogCount, uint64_t{kThreads * kPerThread});
  EXPECT_EQ(service.SysWarnings(), uint32_t{kThreads * kPerThread});
  // 2000 lines overflow the ring, which ends at its default size.
  EXPECT_EQ(service.IntLog().size(), size_t{kDefaultMaxIntLog});
  // The default queue limit holds all 2000 entries even with a slow writer.
  EXPECT_EQ(service.LogQueueDropped(), 0u);
}

TEST(LogService, AFullQueueReportsWhatItDropped) {
  Service service(false);
  service.MaxLogQueue = 3;
  // Entries 4 and 5 do not fit in the queue, yet Log still returns their lines and the ring takes
  // all five.
  for (int i = 1; i <= 5; ++i) EXPECT_NE(service.Log(zoLog_Info, Widen(std::to_string(i))), u"");
  EXPECT_EQ(service.IntLog().size(), 5u);
  TzoLogRecords records;
  records.emplace_back();  // fetching appends behind what the target holds
  service.FetchLogQueue(records);
  // One placeholder, three queued records and a warning notice that carries the drop count give
  // five.
  ASSERT_EQ(records.size(), 5u);
  EXPECT_EQ(records[1].Text, u"1");
  EXPECT_EQ(records[3].Text, u"3");
  EXPECT_EQ(records[4].LogInfoType, zoLog_Warning);
  EXPECT_EQ(records[4].Text, u"log queue full: 2 entries were not written");
  EXPECT_EQ(service.LogQueueDropped(), 2u);
  service.Log(zoLog_Info, u"6");
  // Entry 6 is queued alone; the notice is not repeated after its count has been reported.
  EXPECT_EQ(Fetch(service).size(), 1u);  // the notice comes once
}

TEST(LogService, CallbacksAndMessage) {
  Service service(false);
  service.SetMessage(u"left over");
  const TzoWStringLogCallback log = service.LogCallback();
  const TzoWStringStatusCallback status = service.StatusCallback();
  log(u"Warning", u"from a component");
  // A call through the log callback clears the message left over from before.
  EXPECT_EQ(service.Message(), u"");
  log(u"n\u4e2dte", u"odd type");  // the type passes through the 8-bit code page
  status(u"/Basics/Node");
  const TzoLogRecords records = Fetch(service);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].LogInfoType, zoLog_Warning);
  // Entries made through the callbacks carry the address localhost.
  EXPECT_EQ(records[0].Address, u"localhost");
  // The character that has no 8-bit form comes out as a question mark.
  EXPECT_EQ(records[1].LogType, u"n?te");
  // The status callback logs its text under the word status, with kind zoLog_Unknown.
  EXPECT_EQ(records[2].LogType, u"status");
  EXPECT_EQ(records[2].LogInfoType, zoLog_Unknown);
  EXPECT_EQ(records[2].Text, u"/Basics/Node");
  // SelectLogType returns the first kind when the flag is true and the second when it is false.
  EXPECT_EQ(LogService::SelectLogType(true, zoLog_Success, zoLog_Error), zoLog_Success);
  EXPECT_EQ(LogService::SelectLogType(false, zoLog_Success, zoLog_Error), zoLog_Error);
}

TEST(LogService, TimeCountersAndMidnight) {
  const test::ScopedEnv zone("TZ", "Etc/GMT-2");  // two hours east of UTC
  const sys_days day{year{2024} / 3 / 5};
  // 21:59:59 UTC plus the zone's two hours is 23:59:59 local, one second before midnight.
  FixedClock clock(day + hours{21} + minutes{59} + seconds{59});  // 23:59:59 local
  const ScopedClock scoped(clock);

  Service local(false);
  Service gmt(true);
  // Half a millisecond as a fraction of a day is the tolerance for comparing the stamps.
  constexpr double kHalfMs = 0.5 / kMSecsPerDay;
  EXPECT_NEAR(local.StartDate, TzoDateTime::EncodeDate(2024, 3, 5) + TzoDateTime::EncodeTime(23, 59, 59, 0),
              kHalfMs);
  EXPECT_NEAR(gmt.StartDate, TzoDateTime::EncodeDate(2024, 3, 5) + TzoDateTime::EncodeTime(21, 59, 59, 0),
              kHalfMs);
  EXPECT_EQ(local.GetServiceUpTime(), 1u);

  // A given time stamp is kept; 0 means now.
  local.Log(zoLog_Error, u"given", u"h", TzoDateTime::EncodeDate(2020, 1, 2));
  local.Log(zoLog_Error, u"now");
  TzoLogRecords records = Fetch(local);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].TimeStamp, TzoDateTime::EncodeDate(2020, 1, 2));
  // A stamp of 0 takes the clock, which has not moved since construction, so it equals StartDate.
  EXPECT_EQ(records[1].TimeStamp, local.StartDate);
  // The UTC service stamps lines with UTC time, in the form day.month.year
  // hour:minute:second-millisecond.
  EXPECT_TRUE(gmt.Log(zoLog_Info, u"m").starts_with(u"05.03.24 21:59:59-000"));

  // 23:59:59 plus 90.6 s is 00:01:29.6 on the next local day.
  clock.Advance(milliseconds{90600});  // past local midnight
  EXPECT_EQ(local.GetServiceUpTime(), 90u);
  // The daily error count starts again on the new day, while the total keeps the two earlier
  // errors.
  EXPECT_EQ(local.SysErrorsToday(), 0u);
  EXPECT_EQ(local.SysErrors(), 2u);
  EXPECT_FALSE(local.CheckErrWarnReset());
  local.Log(zoLog_Error, u"new day");
  EXPECT_EQ(local.SysErrorsToday(), 1u);
  EXPECT_EQ(local.SysErrors(), 3u);

  // The first call on a new day reads 0 before its own entry is counted.
  clock.Advance(hours{24});
  local.Log(zoLog_Critical, u"next day");
  // A critical is not counted among the errors, so the daily error count stays 0 on this day.
  EXPECT_EQ(local.SysErrorsToday(), 0u);
  EXPECT_EQ(local.SysCriticalsToday(), 1u);
}

}  // namespace
}  // namespace zo
