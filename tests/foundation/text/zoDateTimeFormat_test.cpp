/*
 * Checks TzoDateTime text output: FormatDateTime patterns with explicit and process-wide
 * TFormatSettings, English day and month names against Python's strftime, the fixed ISO and ISO
 * 8601 forms, both text forms of TTimeStamp, clock-based stamp texts, and the short date patterns
 * of settings and locales. Process settings are replaced only through ScopedFormatSettings, and
 * the clock only through ScopedClock, each within one test's scope.
 */
#include "foundation/text/zoDateTimeFormat.h"

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <utility>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono;

// Builds a day value plus a time-of-day fraction; for example, Moment(2024, 3, 5, 14, 7, 9, 42) is
// 2024-03-05 14:07:09.042.
TDateTime Moment(int y, int m, int d, int h, int n, int s, int ms) {
  return TzoDateTime::EncodeDate(y, m, d) + TzoDateTime::EncodeTime(h, n, s, ms);
}

TEST(TzoDateTime, FormatDateTimePatterns) {
  // The default settings use "." as the date separator and ":" as the time separator, and several
  // expected texts below rely on this.
  const TFormatSettings settings = DefaultFormatSettings();
  const TDateTime moment = Moment(2024, 3, 5, 14, 7, 9, 42);  // a Tuesday
  struct Case {
    const char16_t* pattern;
    const char16_t* expected;
  };
  // Codes match in any case. One letter gives the unpadded number, two letters the zero-padded
  // one, and zzz gives three-digit milliseconds. m and mm after an hour code mean minutes, and
  // month elsewhere. Quoted text and unknown characters pass through unchanged.
  const Case cases[] = {
      {u"yyyy-mm-dd", u"2024-03-05"},
      {u"d.m.yy", u"5.3.24"},
      {u"hhnnss", u"140709"},
      {u"yyyymmddhhnnsszzz", u"20240305140709042"},
      {u"dd.mm.yyyy hh:nn:ss-zzz", u"05.03.2024 14:07:09-042"},
      {u"h:n:s.z", u"14:7:9.42"},
      {u"YYYY/MM/DD", u"2024.03.05"},  // "/" is the date separator
      {u"hh:mm", u"14:07"},            // m right after an hour is the minute
      {u"ddd, d mmm", u"Tue, 5 Mar"},
      {u"dddd, mmmm", u"Tuesday, March"},
      {u"ddddd", u"05.03.2024"},
      {u"dddddd", u"Tuesday, 5. March 2024"},
      {u"c", u"05.03.2024 14:07:09"},
      {u"t|tt", u"14:07|14:07:09"},
      {u"h:nn am/pm", u"2:07 pm"},
      {u"h:nn AM/PM", u"2:07 PM"},
      {u"hh a/p", u"02 p"},
      {u"hh ampm", u"02 PM"},
      {u"'yyyy' \"dd\" yyyy", u"yyyy dd 2024"},
      {u"yyyy-mm-dd\"T\"hh", u"2024-03-05T14"},
      {u"#[x]", u"#[x]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.pattern));
    EXPECT_EQ(TzoDateTime::FormatDateTime(c.pattern, moment, settings), c.expected);
  }
  // With "c", a value with no time fraction shows only the date.
  EXPECT_EQ(TzoDateTime::FormatDateTime(u"c", TzoDateTime::EncodeDate(2024, 3, 5), settings), u"05.03.2024");
  // In 12-hour forms, hour 0 shows as 12 am and hour 12 as 12 pm.
  EXPECT_EQ(TzoDateTime::FormatDateTime(u"h:nn am/pm", Moment(2024, 3, 5, 0, 30, 0, 0), settings), u"12:30 am");
  EXPECT_EQ(TzoDateTime::FormatDateTime(u"h:nn am/pm", Moment(2024, 3, 5, 12, 0, 0, 0), settings), u"12:00 pm");
  // -1.5 is day -1 plus half a day, so the date is 1899-12-29, the day before day 0.
  EXPECT_EQ(TzoDateTime::FormatDateTime(u"yyyy-mm-dd", -1.5, settings), u"1899-12-29");
}

TEST(TzoDateTime, DayAndMonthNamesMatchPython) {
  std::ostringstream in;
  // Fourteen dates in 2024: months 1..12 and then 1..2 again, on days 1, 3, ..., 27. Every month
  // name and a spread of weekdays are compared, and the script prints the fields in the pattern's
  // order.
  for (int i = 0; i < 14; ++i) in << 2024 << " " << (i % 12 + 1) << " " << (i * 2 + 1) << "\n";
  const std::string expected = test::Python(
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "  y, m, d = map(int, line.split())\n"
      "  print(datetime.date(y, m, d).strftime('%A %a %d %B %b %Y'))\n",
      in.str());
  std::istringstream cases(in.str());
  std::istringstream want(expected);
  int y = 0, m = 0, d = 0;
  while (cases >> y >> m >> d) {
    std::string line;
    std::getline(want, line);
    EXPECT_EQ(StringToUtf8(TzoDateTime::FormatDateTime(u"dddd ddd dd mmmm mmm yyyy", TzoDateTime::EncodeDate(y, m, d),
                                                       DefaultFormatSettings())),
              line);
  }
}

TEST(TzoDateTime, FixedTextsIgnoreTheProcessSeparators) {
  TFormatSettings odd = DefaultFormatSettings();
  odd.TimeSeparator = u".";
  odd.DateSeparator = u"/";
  // The scoped settings replace the separators for the process until scoped is destroyed, so
  // FormatDateTime without settings puts "." between hour and minute.
  const ScopedFormatSettings scoped(odd);
  const TDateTime moment = Moment(2024, 3, 5, 14, 7, 9, 999);
  // The ISO text cuts to whole seconds, so 09.999 stays 09.
  EXPECT_EQ(TzoDateTime::DateTimeToISOStr(moment), u"2024-03-05 14:07:09");  // not rounded up
  EXPECT_EQ(TzoDateTime::FormatDateTime(u"hh:nn", moment), u"14.07");
  struct Case {
    TDateTime value;
    const char16_t* expected;
  };
  // The ISO 8601 form drops the time for whole days and drops the date for values below one day
  // (0.5 gives time only), yet 0 gives the date 1899-12-30. Times carry three millisecond digits
  // and "Z".
  const Case cases[] = {
      {Moment(2024, 3, 5, 14, 7, 9, 42), u"2024-03-05T14:07:09.042Z"},
      {Moment(2024, 3, 5, 0, 0, 0, 1), u"2024-03-05T00:00:00.001Z"},
      {TzoDateTime::EncodeDate(2024, 3, 5), u"2024-03-05"},
      {0.5, u"12:00:00"},
      {0, u"1899-12-30"},
  };
  for (const Case& c : cases) EXPECT_EQ(TzoDateTime::DateTimeToISO8601Str(c.value), c.expected) << c.value;
}

TEST(TzoDateTime, TimeStampTextForms) {
  const TTimeStamp stamp{43200123, 738657};
  // The compatible form is "#Date#Time" in decimal. The other form writes Date and Time as eight
  // hexadecimal digits each, each closed by "h" (738657 is B4561, 43200123 is 2932E7B).
  EXPECT_EQ(TzoDateTime::TimeStampToStr(stamp, true), "#738657#43200123");
  EXPECT_EQ(TzoDateTime::TimeStampToStr(stamp, false), "000B4561h02932E7Bh");
  // 2023-05-17 12:00:00.123 is the same stamp, so the DateTime wrapper must give the same texts.
  const TDateTime moment = Moment(2023, 5, 17, 12, 0, 0, 123);
  EXPECT_EQ(TzoDateTime::DateTimeToTimeStampStr(moment, true), "#738657#43200123");
  EXPECT_EQ(TzoDateTime::DateTimeToTimeStampStr(moment, false), "000B4561h02932E7Bh");
}

TEST(TzoDateTime, CreateTimeStampStrReadsTheClockOnce) {
  const test::ScopedEnv zone("TZ", "Europe/Berlin");
  {
    // 10:00:00.005 UTC in July is 12:00:00.005 in Berlin (+2), so the local and GMT texts in
    // yyyymmddhhnnsszzz form differ only by those two hours.
    const FixedClock clock(sys_days{year{2024} / 7 / 1} + hours{10} + milliseconds{5});
    const ScopedClock scoped(clock);
    EXPECT_EQ(TzoDateTime::CreateTimeStampStr(), u"20240701120000005");
    EXPECT_EQ(TzoDateTime::CreateGMTTimeStampStr(), u"20240701100000005");
  }
}

TEST(TzoDateTime, ShortDateFormatUsesTheDateSeparator) {
  // Default settings give "dd.mm.yyyy". Each "/" of a pattern is replaced by the settings' date
  // separator, and the overload without arguments reads the process settings installed by
  // ScopedFormatSettings.
  EXPECT_EQ(TzoDateTime::ShortDateFormat(), u"dd.mm.yyyy");
  TFormatSettings us = DefaultFormatSettings();
  us.ShortDateFormat = u"mm/dd/yyyy";
  us.DateSeparator = u"-";
  EXPECT_EQ(TzoDateTime::ShortDateFormat(us), u"mm-dd-yyyy");
  const ScopedFormatSettings scoped(us);
  EXPECT_EQ(TzoDateTime::ShortDateFormat(), u"mm-dd-yyyy");
}

// Codes of two or three letters name the first language table row with an identifier that holds
// them; other texts are locale names.
TEST(TzoDateTime, ShortDateFormatOfALocale) {
  struct Case {
    const char16_t* locale;
    const char16_t* pattern;
  };
  const Case cases[] = {
      {u"DE", u"dd.mm.yyyy"},          // German - Germany (0407)
      {u" des ", u"dd.mm.yyyy"},       // German - Switzerland (0807), trimmed, any case
      {u"ger", u"dd.mm.yyyy"},         // the ISO 639-2 code of the German row
      {u"ENU", u"mm/dd/yyyy"},         // English - United States
      {u"EN", u"dd/mm/yyyy"},          // the English row is English - United Kingdom (0809)
      {u"JPN", u"yyyy/mm/dd"},
      {u"SVE", u"yyyy-mm-dd"},
      {u"fr-FR", u"dd/mm/yyyy"},       // a locale name
      {u"de_AT", u"dd.mm.yyyy"},
      {u"hu-HU", u"yyyy. mm. dd."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.locale));
    EXPECT_EQ(TzoDateTime::ShortDateFormat(StringView(c.locale)), c.pattern);
  }
  // The language table's rows without an identifier do not count; unknown names fail the same way.
  for (const auto& [locale, shown] : {std::pair{u"aa", "AA"}, {u"XYZ", "XYZ"}, {u"x", "x"}, {u"xx-YY", "xx-YY"}}) {
    try {
      (void)TzoDateTime::ShortDateFormat(StringView(locale));
      ADD_FAILURE() << shown << " was found";
    } catch (const Exception& e) {
      // The message is kMsgLcidForLocale, then the shown text, then kMsgNotFound.
      EXPECT_EQ(e.what(), std::string(kMsgLcidForLocale) + shown + std::string(kMsgNotFound));
    }
  }
}

}  // namespace
}  // namespace zo
