#include "foundation/text/zoPlaceholders.h"

#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStrings.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono;

// The date rows, in the order the oracle below prints their values.
const std::vector<std::u16string> kDateRows = {
    u"%timestamp", u"%date",    u"%longdate", u"%shortdate", u"%time", u"%shorttime",
    u"%longtime",  u"%dayname", u"%day",      u"%month",     u"%year", u"%hour",
    u"%minute",    u"%dddddd",  u"%ddddd",    u"%dddd",      u"%ddd",  u"%dd",
    u"%d",         u"%mmmm",    u"%mmm",      u"%mm",        u"%m",    u"%yyyy",
    u"%yy",        u"%hh",      u"%nn",       u"%ss",        u"%zzz",  u"%quarter"};

// Reads each local time "YYYY-MM-DD hh:mm:ss.fff" (TZ of the test), prints its epoch milliseconds and
// the values of kDateRows under the default format settings, tab-separated, one line per time.
constexpr const char* kDateOracle = R"(
import sys, time, datetime
for line in sys.stdin.read().splitlines():
    d = datetime.datetime.strptime(line, '%Y-%m-%d %H:%M:%S.%f')
    ms = int(time.mktime(d.timetuple())) * 1000 + d.microsecond // 1000
    l = datetime.datetime.fromtimestamp(ms // 1000).replace(microsecond=(ms % 1000) * 1000)
    z = '%03d' % (ms % 1000)
    short, long = l.strftime('%d.%m.%Y'), '%s, %d. %s %s' % (l.strftime('%A'), l.day, l.strftime('%B'), l.year)
    hms, hm = l.strftime('%H:%M:%S'), l.strftime('%H:%M')
    values = [l.strftime('%Y%m%d%H%M%S') + z, short, long, short, hms, hm, hms, l.strftime('%A'),
              l.strftime('%A'), l.strftime('%B'), l.strftime('%Y'), l.strftime('%H'), l.strftime('%M'), long, short,
              l.strftime('%A'), l.strftime('%a'), l.strftime('%d'), str(l.day), l.strftime('%B'), l.strftime('%b'),
              l.strftime('%m'), str(l.month), l.strftime('%Y'), l.strftime('%y'), l.strftime('%H'), l.strftime('%M'),
              l.strftime('%S'), z, str((l.month - 1) // 3 + 1)]
    print('\t'.join([str(ms)] + values))
)";

// A clock that moves on by one second every time it is read.
class TickingClock final : public Clock {
 public:
  explicit TickingClock(system_clock::time_point start) : next_(start.time_since_epoch().count()) {}
  [[nodiscard]] system_clock::time_point Now() const override {
    return system_clock::time_point(system_clock::duration(next_.fetch_add(kTick)));
  }

 private:
  static constexpr system_clock::rep kTick = duration_cast<system_clock::duration>(seconds{1}).count();
  mutable std::atomic<system_clock::rep> next_;
};

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::string field;
  std::istringstream in(line);
  while (std::getline(in, field, separator)) fields.push_back(field);
  return fields;
}

std::string FirstLine(const std::vector<std::string>& argv) {
  const test::ProgramResult result = test::RunProgram(argv);
  EXPECT_EQ(result.exitCode, 0);
  return result.out.substr(0, result.out.find('\n'));
}

// Europe/Berlin and the default format settings, clock fixed at local 2024-03-05 14:07:09.042 (CET).
class TzoStringsPlaceholders : public ::testing::Test {
 protected:
  static constexpr sys_time<milliseconds> kMarch5 =
      sys_days{year{2024} / 3 / 5} + hours{13} + minutes{7} + seconds{9} + milliseconds{42};

  static String Expand(StringView text, StringView user = {}, StringView host = {}) {
    return TzoStrings::CheckDefaultPlaceHolders(text, user, host);
  }

  test::ScopedEnv zone_{"TZ", "Europe/Berlin"};
  ScopedFormatSettings settings_{DefaultFormatSettings()};
  FixedClock clock_{kMarch5};
  ScopedClock installed_{clock_};
};

TEST_F(TzoStringsPlaceholders, EveryDateRowMatchesPythonInBothSpellings) {
  const std::string times =
      "2024-03-05 14:07:09.042\n"  // the reference moment
      "2005-12-31 23:59:59.999\n"  // last millisecond of a year, two-digit year "05", quarter 4
      "2024-07-01 00:00:00.000\n"  // midnight in summer time
      "2023-10-09 09:05:03.007\n"  // single-digit day, hour, minute and second
      "1999-06-30 12:30:45.500\n";
  const std::string oracle = test::Python(kDateOracle, times);
  const std::vector<std::string> lines = Split(oracle, '\n');
  ASSERT_EQ(lines.size(), 5u);
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Split(line, '\t');
    ASSERT_EQ(fields.size(), kDateRows.size() + 1);
    clock_.Set(system_clock::time_point(milliseconds(std::stoll(fields[0]))));
    for (std::size_t i = 0; i < kDateRows.size(); ++i) {
      SCOPED_TRACE(StringToUtf8(kDateRows[i]) + " at " + fields[1]);
      const String value = Utf8ToString(fields[i + 1]);
      EXPECT_EQ(Expand(u"<" + kDateRows[i] + u">"), u"<" + value + u">");
      EXPECT_EQ(Expand(u"<" + UpperCaseText(kDateRows[i]) + u">"), u"<" + value + u">");
    }
  }
}

TEST_F(TzoStringsPlaceholders, CombinedTextsAndLongerNamesFirst) {
  struct Case {
    std::u16string_view text;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {u"%yyyy-%mm-%dd", u"2024-03-05"},
      {u"%timestamp", u"20240305140709042"},
      {u"%d.%m.%yy", u"5.3.24"},
      {u"%hh%nn%ss", u"140709"},
      {u"%quarter", u"1"},
      // Mixed spellings match neither form of their own row; the row "%d" then takes "%D" or "%d".
      {u"%DATE %date %Date %dATE", u"05.03.2024 05.03.2024 5ate 5ATE"},
      {u"%dayname|%DAYNAME|%day", u"Tuesday|Tuesday|Tuesday"},
      {u"%ddddddd", u"Tuesday, 5. March 2024d"},
      {u"%timestamps %times", u"20240305140709042s 14:07:09s"},
      {u"%yyyyy %mmmmm %ddd%d", u"2024y Marchm Tue5"},
      {u"%shorttime %longtime %time", u"14:07 14:07:09 14:07:09"},
      {u"%hour:%minute %year %month", u"14:07 2024 March"},
      {u"%zzz%zz", u"042%zz"},
      {u"%%dd%", u"%05%"},
      {u"", u""},
      {u"no placeholders 100% here", u"no placeholders 100% here"},
      {u"%Id %Guid %User %Host", u"%Id %Guid %User %Host"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(Expand(c.text), c.expected);
  }
}

TEST_F(TzoStringsPlaceholders, InsertedTextMeetsOnlyTheLaterRows) {
  // A user name is inserted after the date rows and before the host rows; nothing is rescanned inside
  // the text its own row has just inserted.
  EXPECT_EQ(Expand(u"%user", u"%yyyy-%host", u"box"), u"%yyyy-box");
  EXPECT_EQ(Expand(u"%username", u"<%user>", u"box"), u"<<%user>>");
  EXPECT_EQ(Expand(u"%user", u"%user", u"box"), u"%user");

  // A day name from the settings that holds a later placeholder is expanded again.
  TFormatSettings odd = DefaultFormatSettings();
  odd.LongDayNames[2] = u"Tue%mm";  // Tuesday
  const ScopedFormatSettings scoped(odd);
  EXPECT_EQ(Expand(u"%dayname"), u"Tue03");
}

TEST_F(TzoStringsPlaceholders, ReadsTheClockOnceSoNoCallMixesTwoDays) {
  // Local 2024-12-31 23:59:59.999; any second reading of this clock lands in 2025.
  const TickingClock ticking(sys_days{year{2024} / 12 / 31} + hours{22} + minutes{59} + seconds{59} +
                             milliseconds{999});
  const ScopedClock installed(ticking);
  EXPECT_EQ(Expand(u"%date|%dd.%mm.%yyyy|%time|%timestamp|%quarter|%dayname"),
            u"31.12.2024|31.12.2024|23:59:59|20241231235959999|4|Tuesday");
}

TEST_F(TzoStringsPlaceholders, OneIdAndGuidPerCallSharedByItsOccurrences) {
  const String first = Expand(u"%id|%ID|%id|%guid|%GUID");
  const std::vector<std::string> parts = Split(StringToUtf8(first), '|');
  ASSERT_EQ(parts.size(), 5u);
  const std::regex id("[0-9A-F]{32}");
  const std::regex guid("\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}");
  EXPECT_TRUE(std::regex_match(parts[0], id)) << parts[0];
  EXPECT_EQ(parts[1], parts[0]);
  EXPECT_EQ(parts[2], parts[0]);
  EXPECT_TRUE(std::regex_match(parts[3], guid)) << parts[3];
  EXPECT_EQ(parts[4], parts[3]);

  std::set<String> seen;
  for (int i = 0; i < 100; ++i) seen.insert(Expand(u"%id %guid"));
  EXPECT_EQ(seen.size(), 100u);
}

TEST_F(TzoStringsPlaceholders, NamesOfTheRunningAccountAndHost) {
  const std::string user = FirstLine({"id", "-un"});
  std::string host = FirstLine({"hostname"});
  host = host.substr(0, host.find('.'));
  const std::string fullyQualified = FirstLine({"hostname", "-f"});
  const std::string principal = StringToUtf8(UpperCaseText(Utf8ToString(host))) + "_" + user;

  EXPECT_EQ(StringToUtf8(Expand(u"%username|%user|%USER")), user + "|" + user + "|" + user);
  EXPECT_EQ(StringToUtf8(Expand(u"%computername|%computer|%host|%HOST")),
            host + "|" + host + "|" + host + "|" + host);
  EXPECT_EQ(StringToUtf8(Expand(u"%hostdnsfullqualified")), fullyQualified);
  EXPECT_EQ(StringToUtf8(Expand(u"%userprincipal")), principal);

  // The arguments replace the plain names only; the principal and the DNS name still ask the system.
  EXPECT_EQ(StringToUtf8(Expand(u"%username|%user|%userprincipal", u"alice", u"box")),
            "alice|alice|" + principal);
  EXPECT_EQ(StringToUtf8(Expand(u"%computername|%computer|%host|%hostdnsfullqualified", u"alice", u"box")),
            "box|box|box|" + fullyQualified);
}

TEST_F(TzoStringsPlaceholders, NamesCannotLeadAPathOutOfItsFolder) {
  struct Case {
    std::u16string_view user;
    std::u16string_view host;
    std::u16string_view expected;
  };
  const Case cases[] = {
      {u"../../etc", u"..\\..\\etc", u"/base/.._.._etc/.._.._etc/f"},
      {u"..", u".", u"/base/__/_/f"},
      {u"/", u"a/b", u"/base/_/a_b/f"},
      {u"...", u"a..b", u"/base/.../a..b/f"},  // not a folder step: kept
      {u"x%host", u"../y", u"/base/x.._y/.._y/f"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.user) + " / " + StringToUtf8(c.host));
    EXPECT_EQ(Expand(u"/base/%user/%host/f", c.user, c.host), c.expected);
  }
}

}  // namespace
}  // namespace zo
