/*
 * Checks the TzoDateTime calendar functions: day numbers counted from 1899-12-30, weekdays, ISO
 * weeks, week-to-date, millisecond time stamps, local/UTC conversion, the clock-driven Now and
 * Today readers, day names, second texts and Unix times. Several tests build input lines, run them
 * through test::Python and read the oracle's output back line by line in the same order, so the
 * input stream and the answer stream must stay aligned. Tests that read the clock install a
 * FixedClock through ScopedClock and set TZ with test::ScopedEnv, so their results do not depend
 * on the host's time or zone.
 */
#include "foundation/text/zoDateTimeCalendar.h"

#include <stdlib.h>
#include <time.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono;

// Builds a UTC instant for FixedClock by adding h, n, s and ms to midnight of the given day, so
// parts past their range carry into the next units; for example, Utc(2024, 3, 31, 22, 30) is 22:30
// on 31 March.
sys_time<milliseconds> Utc(int y, unsigned m, unsigned d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{n} + seconds{s} + milliseconds{ms};
}

// Compares values through their TTimeStamp, written as "Date/Time" with Time in milliseconds. A
// sum such as EncodeDate + EncodeTime can differ from a clock reading in the last bits of the
// double, and this comparison still matches; a mismatch prints readable numbers.
std::string StampText(TDateTime value) {
  const TTimeStamp stamp = TzoDateTime::DateTimeToTimeStamp(value);
  return std::to_string(stamp.Date) + "/" + std::to_string(stamp.Time);
}

TEST(TzoDateTime, CalendarMatchesPythonDates) {
  // Day numbers, weekdays and ISO weeks for the year ends where weeks 52 and 53 meet week 1.
  std::ostringstream dates;
  // Covers 20 December through 10 January over 41 years, where ISO weeks switch from 52 or 53 back
  // to 1 and the ISO year can differ from the calendar year.
  for (int y = 1995; y <= 2035; ++y) {
    for (int d = 20; d <= 31; ++d) dates << y << " 12 " << d << "\n";
    for (int d = 1; d <= 10; ++d) dates << y << " 1 " << d << "\n";
  }
  // Fixed edges: the first day of the calendar, days -1 and 0 of the scale, the non-leap years
  // 1900 and 2100, a leap day in 2000, and the last day of 9999.
  dates << "1 1 1\n1899 12 29\n1899 12 30\n1900 2 28\n1900 3 1\n2000 2 29\n2100 3 1\n9999 12 31\n";
  // Each output line gives the day offset from 1899-12-30, the weekday mapped to 1 = Sunday
  // through 7 = Saturday (isoweekday 7 gives 1, 1 gives 2), the ISO week and the ISO year.
  const std::string expected = test::Python(
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "  y, m, d = map(int, line.split())\n"
      "  t = datetime.date(y, m, d)\n"
      "  iy, w, _ = t.isocalendar()\n"
      "  print((t - datetime.date(1899, 12, 30)).days, t.isoweekday() % 7 + 1, w, iy)\n",
      dates.str());
  std::istringstream in(dates.str());
  std::istringstream want(expected);
  int y = 0, m = 0, d = 0;
  while (in >> y >> m >> d) {
    long days = 0;
    int dow = 0, week = 0, isoYear = 0;
    want >> days >> dow >> week >> isoYear;
    SCOPED_TRACE(std::to_string(y) + "-" + std::to_string(m) + "-" + std::to_string(d));
    const TDateTime value = TzoDateTime::EncodeDate(y, m, d);
    EXPECT_EQ(value, static_cast<double>(days));
    // A time of 0.75 (18:00) is added, so DayOfWeek and DecodeDateTime are checked on non-whole
    // values, where the fraction must not shift the day.
    EXPECT_EQ(TzoDateTime::DayOfWeek(TzoDateTime::ComposeDateTime(value, 0.75)), dow);
    int32_t gotYear = 0;
    EXPECT_EQ(TzoDateTime::ISOWeekOfYear(value, gotYear), week);
    EXPECT_EQ(gotYear, isoYear);
    const TDateTimeParts parts = TzoDateTime::DecodeDateTime(TzoDateTime::ComposeDateTime(value, 0.75));
    // 0.75 of a day decodes to exactly 18:00:00.000; for example, 2000-02-29 plus 0.75 gives
    // {2000, 2, 29, 18, 0, 0, 0}.
    EXPECT_EQ(parts, (TDateTimeParts{y, m, d, 18, 0, 0, 0}));
  }
}

TEST(TzoDateTime, EncodeRejectsInvalidParts) {
  // out starts at 42 so that the check below proves every failing Try call leaves its output
  // untouched.
  TDateTime out = 42;
  // 2023 is no leap year, years 0 and 10000 lie outside 1..9999, and hour 24 is out of range.
  EXPECT_FALSE(TzoDateTime::TryEncodeDate(2023, 2, 29, out));
  EXPECT_FALSE(TzoDateTime::TryEncodeDate(0, 1, 1, out));
  EXPECT_FALSE(TzoDateTime::TryEncodeDate(10000, 1, 1, out));
  EXPECT_FALSE(TzoDateTime::TryEncodeTime(24, 0, 0, 0, out));
  EXPECT_EQ(out, 42);
  // The throwing EncodeDate must raise the convert error class with the invalid-date message;
  // FAIL() catches the case where no exception is raised at all.
  try {
    (void)TzoDateTime::EncodeDate(2023, 13, 1);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kConvertErrorClass);
    EXPECT_EQ(std::string(e.what()), kMsgInvalidDate);
  }
}

TEST(TzoDateTime, WeekToDateGivesIsoMondays) {
  // Oracle: date.fromisocalendar; a week the year lacks gives the Monday of the week of 1 January.
  std::ostringstream in;
  for (int y = 1995; y <= 2035; ++y) {
    // Weeks 0 through 54 include numbers that a year never has (0, 54, and 53 in 52-week years),
    // and these exercise the fallback to the week of 1 January.
    for (int w = 0; w <= 54; ++w) in << w << " " << y << "\n";
  }
  const std::string expected = test::Python(
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "  w, y = map(int, line.split())\n"
      "  try: t = datetime.date.fromisocalendar(y, w, 1)\n"
      "  except ValueError:\n"
      "    j = datetime.date(y, 1, 1); t = j - datetime.timedelta(days=j.isoweekday() - 1)\n"
      "  print((t - datetime.date(1899, 12, 30)).days)\n",
      in.str());
  std::istringstream cases(in.str());
  std::istringstream want(expected);
  int w = 0, y = 0;
  while (cases >> w >> y) {
    long days = 0;
    want >> days;
    SCOPED_TRACE("week " + std::to_string(w) + " of " + std::to_string(y));
    EXPECT_EQ(TzoDateTime::WeekToDate(w, y), static_cast<double>(days));
  }
}

TEST(TzoDateTime, TimeStampsOfValues) {
  struct Case {
    TDateTime value;
    TTimeStamp stamp;
  };
  // Each stamp is {Time in ms, Date}. Value 0 is Date 693594, value -693593 is Date 1, and
  // 43200000 ms is half a day.
  const Case cases[] = {
      {0, {0, 693594}},
      {1.5, {43200000, 693595}},
      {-1.5, {43200000, 693593}},        // the day before day -1 keeps its time of day as magnitude
      {-0.25, {21600000, 693594}},       // truncation towards zero: still day 0
      {45063.0 + 0.999999999, {0, 738658}},  // rounds into the next day
      {-693593, {0, 1}},                 // 0001-01-01
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(TzoDateTime::DateTimeToTimeStamp(c.value), c.stamp);
  }
  // In the reverse direction, Date 693593 (day -1) with half a day gives -1.5, not -0.5: for
  // negative days the time moves the value away from zero. Date 693595 with 6 h gives 1.25.
  EXPECT_EQ(TzoDateTime::TimeStampToDateTime({43200000, 693593}), -1.5);
  EXPECT_EQ(TzoDateTime::TimeStampToDateTime({21600000, 693595}), 1.25);
  // A negative time, Date 0, NaN and a value far beyond year 9999 must throw instead of producing
  // a stamp or a value.
  EXPECT_THROW((void)TzoDateTime::TimeStampToDateTime({-1, 693594}), Exception);
  EXPECT_THROW((void)TzoDateTime::TimeStampToDateTime({0, 0}), Exception);
  EXPECT_THROW((void)TzoDateTime::DateTimeToTimeStamp(NAN), Exception);
  EXPECT_THROW((void)TzoDateTime::DateTimeToTimeStamp(1e12), Exception);
}

// Local wall-clock times and their UTC instants in Europe/Berlin, oracle zoneinfo with fold=0.
TEST(TzoDateTime, LocalTimeToGmtUsesTheOffsetOfThatDate) {
  // All conversions in this test follow TZ, which is set to Berlin for the test's scope, so the
  // offset comes from that zone's rules.
  const test::ScopedEnv zone("TZ", "Europe/Berlin");
  const char* locals[] = {
      "2024-01-15 12:00:00",  // winter, +1
      "2024-07-15 12:00:00",  // summer, +2
      "2024-03-31 01:59:59",  // just before the spring change
      "2024-03-31 02:30:00",  // skipped hour: offset before the change
      "2024-03-31 03:00:00",
      "2024-10-27 02:30:00",  // occurs twice: the first occurrence
      "2024-10-27 03:30:00",
      "1850-06-01 12:00:00",  // before the zone had summer time
      "1899-12-29 18:00:00",  // a negative day value
  };
  std::string input;
  for (const char* text : locals) input += std::string(text) + "\n";
  // The oracle writes naive UTC text in the same "yyyy-mm-dd hh:nn:ss" shape that DateTimeToISOStr
  // produces, so the lines compare directly.
  const std::string expected = test::Python(
      "import sys, datetime, zoneinfo\n"
      "z = zoneinfo.ZoneInfo('Europe/Berlin')\n"
      "for line in sys.stdin:\n"
      "  t = datetime.datetime.fromisoformat(line.strip()).replace(tzinfo=z)\n"
      "  u = t.astimezone(datetime.timezone.utc).replace(tzinfo=None)\n"
      "  print(u.isoformat(' '))\n",
      input);
  std::istringstream want(expected);
  for (const char* text : locals) {
    std::string utc;
    std::getline(want, utc);
    SCOPED_TRACE(text);
    const TDateTime local = TzoDateTime::StrToDateTime_ISO(Widen(text));
    // The offset is taken for the local moment being converted, not for the current date, so the
    // winter and summer rows differ by one hour.
    const TDateTime gmt = TzoDateTime::LocaleDateTimeToGMT(local);
    EXPECT_EQ(TzoDateTime::DateTimeToISOStr(gmt), Widen(utc));
  }
}

TEST(TzoDateTime, GmtToLocalAcrossTheAutumnChange) {
  const test::ScopedEnv zone("TZ", "Europe/Berlin");
  struct Case {
    const char16_t* utc;
    const char16_t* local;
  };
  // Both 00:30 and 01:30 UTC show as local 02:30, once at +2 and once at +1, so the repeated hour
  // cannot be inverted uniquely. 01:00 UTC on 31 March lands at 03:00, the first minute after the
  // skipped hour.
  const Case cases[] = {
      {u"2024-10-27 00:30:00", u"2024-10-27 02:30:00"},  // still summer time
      {u"2024-10-27 01:30:00", u"2024-10-27 02:30:00"},  // the repeated hour, now +1
      {u"2024-03-31 01:00:00", u"2024-03-31 03:00:00"},
      {u"2024-12-31 23:30:00", u"2025-01-01 00:30:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.utc));
    const TDateTime local = TzoDateTime::GMTToLocaleDateTime(TzoDateTime::StrToDateTime_ISO(c.utc));
    EXPECT_EQ(TzoDateTime::DateTimeToISOStr(local), c.local);
  }
}

TEST(TzoDateTime, NowFollowsTheClockAndTheZone) {
  const test::ScopedEnv zone("TZ", "Europe/Berlin");
  // 2024-10-27 01:30 UTC is the second 02:30 in Berlin: GMTNow must still give the clock's instant.
  FixedClock clock(Utc(2024, 10, 27, 1, 30, 0, 250));
  const ScopedClock scoped(clock);
  // At 01:30:00.250 UTC Berlin is already at +1, so Now gives 02:30:00.250, while GMTNow keeps the
  // clock's UTC reading.
  EXPECT_EQ(StampText(TzoDateTime::Now()),
            StampText(TzoDateTime::EncodeDate(2024, 10, 27) + TzoDateTime::EncodeTime(2, 30, 0, 250)));
  EXPECT_EQ(StampText(TzoDateTime::GMTNow()),
            StampText(TzoDateTime::EncodeDate(2024, 10, 27) + TzoDateTime::EncodeTime(1, 30, 0, 250)));
  EXPECT_EQ(TzoDateTime::Today(), TzoDateTime::EncodeDate(2024, 10, 27));
  // 22:30 UTC on 31 March is 00:30 on 1 April at +2, so Today and GetQuarter both follow the local
  // date, not the UTC date.
  clock.Set(Utc(2024, 3, 31, 22, 30));  // 1 April local
  EXPECT_EQ(TzoDateTime::Today(), TzoDateTime::EncodeDate(2024, 4, 1));
  EXPECT_EQ(TzoDateTime::GetQuarter(), 2);
  // The last millisecond of summer time and the first of winter time, read one after the other.
  clock.Set(Utc(2024, 10, 27, 0, 59, 59, 999));
  EXPECT_EQ(StampText(TzoDateTime::Now()),
            StampText(TzoDateTime::EncodeDate(2024, 10, 27) + TzoDateTime::EncodeTime(2, 59, 59, 999)));
  clock.Set(Utc(2024, 10, 27, 1, 0, 0, 0));
  EXPECT_EQ(StampText(TzoDateTime::Now()),
            StampText(TzoDateTime::EncodeDate(2024, 10, 27) + TzoDateTime::EncodeTime(2, 0, 0, 0)));
  // Another zone at the same instant is seen at once.
  const test::ScopedEnv other("TZ", "America/New_York");
  EXPECT_EQ(StampText(TzoDateTime::Now()),
            StampText(TzoDateTime::EncodeDate(2024, 10, 26) + TzoDateTime::EncodeTime(21, 0, 0, 0)));
}

TEST(TzoDateTime, QuarterAndTodayByDayName) {
  const test::ScopedEnv zone("TZ", "UTC");
  FixedClock clock(Utc(2024, 1, 1));
  const ScopedClock scoped(clock);
  // The quarter of month m is (m - 1) / 3 + 1; for example, month 4 gives 2 and month 12 gives 4.
  const int quarters[] = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};
  for (unsigned m = 1; m <= 12; ++m) {
    clock.Set(Utc(2024, m, 15));
    EXPECT_EQ(TzoDateTime::GetQuarter(), quarters[m - 1]) << "month " << m;
  }
  clock.Set(Utc(2024, 5, 16, 12));  // a Thursday
  // German ("do") and English ("Thursday") names both match today; another day's name or an empty
  // text gives false.
  EXPECT_TRUE(TzoDateTime::StrIsToday("do"));
  EXPECT_TRUE(TzoDateTime::StrIsToday("Thursday"));
  EXPECT_FALSE(TzoDateTime::StrIsToday("Fr"));
  EXPECT_FALSE(TzoDateTime::StrIsToday(""));
}

TEST(TzoDateTime, DayNumbersFromNames) {
  struct Case {
    const char* name;
    int32_t number;
  };
  // Numbers run from 1 = Sunday to 7 = Saturday for German or English names in any case. An
  // ambiguous single letter gives the first match in that order ("S" is Sunday, not Saturday; "T"
  // is Tuesday, not Thursday). Text longer than a name ("Sundays") or unknown text gives 0.
  const Case cases[] = {{"Sunday", 1}, {"mo", 2}, {"DIENSTAG", 3}, {"Mi", 4}, {"do", 5}, {"fr", 6},
                        {"Sa", 7},     {"S", 1},  {"T", 3},        {"", 0},   {"Xy", 0}, {"Sundays", 0}};
  for (const Case& c : cases) EXPECT_EQ(TzoDateTime::GetDayNumberFromStr(c.name), c.number) << c.name;
}

TEST(TzoDateTime, SecondsAsTexts) {
  struct Case {
    int64_t seconds;
    const char* clock;
    const char* words;
  };
  // The clock form adds "N day" or "N days" only when days are non-zero and always shows hh:nn:ss.
  // The word form drops zero units, uses the singular for 1, joins the last two units with "and"
  // and earlier ones with commas, and is empty for 0.
  const Case cases[] = {
      {0, "00:00:00", ""},
      {65, "00:01:05", "1 minute and 5 seconds"},
      {3661, "01:01:01", "1 hour, 1 minute and 1 second"},
      {7200, "02:00:00", "2 hours"},
      {86400, "1 day 00:00:00", "1 day"},
      {90061, "1 day 01:01:01", "1 day, 1 hour, 1 minute and 1 second"},
      {2 * 86400 + 3 * 3600 + 4, "2 days 03:00:04", "2 days, 3 hours and 4 seconds"},
      {100 * 86400 + 59, "100 days 00:00:59", "100 days and 59 seconds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(TzoDateTime::SecToTimeExt(static_cast<int32_t>(c.seconds)), c.clock);
    EXPECT_EQ(TzoDateTime::SecToLangTime(static_cast<uint32_t>(c.seconds)), c.words);
  }
}

TEST(TzoDateTime, UnixTimeInSecondsOrMilliseconds) {
  // The same instant in seconds (1700000000) and in milliseconds (1700000000000) must give the
  // same stamp; 25569 is the day value of the Unix epoch.
  const TDateTime seconds = TzoDateTime::UnixTimeToDateTime(1700000000);
  EXPECT_EQ(StampText(seconds), StampText(TzoDateTime::UnixTimeToDateTime(1700000000000)));
  EXPECT_EQ(TzoDateTime::DateTimeToISOStr(seconds), u"2023-11-14 22:13:20");
  EXPECT_EQ(TzoDateTime::UnixTimeToDateTime(0), 25569);
  // 999999999999 still counts seconds (year 33658 is beyond the calendar, so compare raw values).
  EXPECT_EQ(TzoDateTime::UnixTimeToDateTime(999999999999), 25569 + 999999999999.0 / 86400);
  EXPECT_EQ(TzoDateTime::UnixTimeToDateTime(1000000000000), 25569 + 1000000000000.0 / 86400000);
}

}  // namespace
}  // namespace zo
