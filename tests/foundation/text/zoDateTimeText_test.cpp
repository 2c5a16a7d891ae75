/*
 * Checks TzoDateTime's readers: mask-based date, time and date-time parsing, fixed-position digit
 * readers, ISO 8601 with zone offsets, and TTimeStamp texts including their fallback to date
 * reading. Every test runs in the TzoDateTimeText fixture, which fixes the clock, so readers that
 * fill in a missing year or apply the two-digit year window always see 2025. Results are compared
 * as text through Show, which renders kDefaultDate as "default", so a rejected text is visible in
 * the expected column.
 */
#include "foundation/text/zoDateTimeText.h"

#include <stdlib.h>
#include <time.h>

#include <chrono>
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

// -7 is 1899-12-23, a day that no case expects as a real result, so getting it back means the
// reader returned the default it was given.
constexpr TDateTime kDefaultDate = -7;

// Readers take the current year from a clock fixed in 2025 (two-digit years fall in 1955..2054).
class TzoDateTimeText : public ::testing::Test {
 protected:
  // clock_ is declared before scoped_, so it is built first and scoped_ can install it.
  // Destruction runs in reverse, so scoped_ is removed before clock_ goes away.
  TzoDateTimeText() : clock_(sys_days{year{2025} / 6 / 15} + hours{12}), scoped_(clock_) {}

  // The value as "yyyy-mm-dd hh:nn:ss.zzz", or "default" for kDefaultDate.
  static std::string Show(TDateTime value) {
    if (value == kDefaultDate) return "default";
    // InvariantFormatSettings keeps the separators in the shown text fixed, whatever settings the
    // process has.
    return StringToUtf8(TzoDateTime::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", value, InvariantFormatSettings()));
  }

 private:
  FixedClock clock_;
  ScopedClock scoped_;
};

// One reader input and its expected Show text.
struct ReadCase {
  const char16_t* text;
  const char* expected;
};

TEST_F(TzoDateTimeText, StrToDateExtByMasks) {
  const std::vector<String> masks = {u"yyyy-mm-dd", u"dd.mm.yyyy"};
  // Leading and trailing blanks, spaces around separators and a single trailing separator are
  // accepted. Two-digit years map into 1955..2054 (55 gives 1955, 54 gives 2054), while four
  // digits are kept as written (0023). A missing year takes 2025 from the clock, but "17.05."
  // fails, as do foreign separators, trailing time text and 29 February of a non-leap year.
  const ReadCase cases[] = {
      {u"2023-05-17", "2023-05-17 00:00:00.000"},
      {u"17.05.2023", "2023-05-17 00:00:00.000"},
      {u"  17.05.2023\t", "2023-05-17 00:00:00.000"},
      {u"2023 - 05 - 17", "2023-05-17 00:00:00.000"},
      {u"17.05.2023.", "2023-05-17 00:00:00.000"},
      {u"17.05.23", "2023-05-17 00:00:00.000"},
      {u"17.05.55", "1955-05-17 00:00:00.000"},
      {u"17.05.54", "2054-05-17 00:00:00.000"},
      {u"1.2.0023", "0023-02-01 00:00:00.000"},
      {u"17.05", "2025-05-17 00:00:00.000"},
      {u"2023/05/17", "default"},
      {u"2023-05-17 14:00", "default"},
      {u"2023-02-29", "default"},
      {u"2024-02-29", "2024-02-29 00:00:00.000"},
      {u"17.05.", "default"},
      {u"", "default"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(Show(TzoDateTime::StrToDateExt(c.text, masks, kDefaultDate)), c.expected);
  }
}

TEST_F(TzoDateTimeText, StrToDateExtMaskForms) {
  struct Case {
    const char16_t* text;
    std::vector<AnsiString> masks;
    const char* expected;
  };
  // A compact mask needs every digit, so 7 digits fail, and masks match in any case. With several
  // masks the first that gives a valid date wins: 17/05/2023 fails as mm/dd (month 17) and
  // succeeds as dd/mm.
  const Case cases[] = {
      {u"20230517", {"yyyymmdd"}, "2023-05-17 00:00:00.000"},
      {u"2023051", {"yyyymmdd"}, "default"},
      {u"20231317", {"YYYYMMDD"}, "default"},
      {u"05/17/2023", {"mm/dd/yyyy"}, "2023-05-17 00:00:00.000"},
      {u"05/17", {"mm/dd/yyyy"}, "2025-05-17 00:00:00.000"},
      {u"2023/05/17", {"YYYY/MM/DD"}, "2023-05-17 00:00:00.000"},
      {u"17/05/2023", {"mm/dd/yyyy", "dd/mm/yyyy"}, "2023-05-17 00:00:00.000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(Show(TzoDateTime::StrToDateExt(c.text, c.masks, kDefaultDate)), c.expected);
  }
  EXPECT_EQ(Show(TzoDateTime::StrToDate_ISO(u"2023-05-17")), "2023-05-17 00:00:00.000");
  // Without masks, StrToDate accepts both "dd.mm.yyyy" and the ISO form but not month names.
  EXPECT_EQ(Show(TzoDateTime::StrToDate(u"17.05.2023", kDefaultDate)), "2023-05-17 00:00:00.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDate(u"2023-05-17", kDefaultDate)), "2023-05-17 00:00:00.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDate(u"May 17", kDefaultDate)), "default");
}

TEST_F(TzoDateTimeText, StrToTimeExtByMasks) {
  const std::vector<String> masks = {u"hh:nn:ss"};
  // am/pm may stand before or after the time, in any case. 12 am is hour 0 and 12 pm stays 12,
  // while 13 with PM is rejected. A fraction is read only after seconds, as a decimal fraction, so
  // ".5" is 500 ms. A time alone has day value 0, shown as 1899-12-30.
  const ReadCase cases[] = {
      {u"14:30", "1899-12-30 14:30:00.000"},
      {u"14:30:05", "1899-12-30 14:30:05.000"},
      {u"2:30 PM", "1899-12-30 14:30:00.000"},
      {u"pm 2:30", "1899-12-30 14:30:00.000"},
      {u"12:15 am", "1899-12-30 00:15:00.000"},
      {u"12:15 PM", "1899-12-30 12:15:00.000"},
      {u"13:00 PM", "default"},
      {u"25:00", "default"},
      {u"14:60", "default"},
      {u"14", "default"},  // the separator must occur
      {u"14:30:05.5", "1899-12-30 14:30:05.500"},
      {u"14:30:05.25", "1899-12-30 14:30:05.250"},
      {u"14:30:05.123", "1899-12-30 14:30:05.123"},
      {u"14:30.5", "default"},
      {u"14:30 x", "default"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(Show(TzoDateTime::StrToTimeExt(c.text, masks, kDefaultDate)), c.expected);
  }
  // Masks without separators, or with "." as the separator, work too, and a zzz part reads the
  // milliseconds.
  EXPECT_EQ(Show(TzoDateTime::StrToTimeExt(u"143005", {u"hhnnss"}, kDefaultDate)), "1899-12-30 14:30:05.000");
  EXPECT_EQ(Show(TzoDateTime::StrToTimeExt(u"14.30.05", {u"hh.nn.ss"}, kDefaultDate)),
            "1899-12-30 14:30:05.000");
  EXPECT_EQ(Show(TzoDateTime::StrToTimeExt(u"14:30:05.125", {u"hh:nn:ss.zzz"}, kDefaultDate)),
            "1899-12-30 14:30:05.125");
}

TEST_F(TzoDateTimeText, StrToDateTimeExtByMaskPairs) {
  const std::vector<String> dates = {u"yyyy-mm-dd", u"dd.mm.yyyy"};
  const std::vector<String> times = {u"hh:nn:ss"};
  // The date may be followed by a blank or "T". Leading words before a date are skipped, but a
  // time alone after words is rejected. A time that fails its checks rejects the whole text
  // instead of keeping the date.
  const ReadCase cases[] = {
      {u"2023-05-17 14:30:05", "2023-05-17 14:30:05.000"},
      {u"2023-05-17T14:30:05", "2023-05-17 14:30:05.000"},
      {u"17.05.2023 14:30", "2023-05-17 14:30:00.000"},
      {u"14:30:05", "1899-12-30 14:30:05.000"},
      {u"2023-05-17", "2023-05-17 00:00:00.000"},
      {u"Date: 2023-05-17 14:30", "2023-05-17 14:30:00.000"},
      {u"2023-05-17 PM 2:30", "2023-05-17 14:30:00.000"},
      {u"2023-05-17 2:30 pm", "2023-05-17 14:30:00.000"},
      {u"2023-05-17 14:30:05.5", "2023-05-17 14:30:05.500"},
      {u"2023-05-17 5", "2023-05-17 00:00:00.000"},  // a digit that ends the text is no time
      {u"2023-05-17 25:00", "default"},
      {u"Date: 14:30", "default"},
      {u"nothing", "default"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(Show(TzoDateTime::StrToDateTimeExt(c.text, dates, times, kDefaultDate)), c.expected);
  }
  const std::vector<AnsiString> ansiDates = {"dd.mm.yyyy"};
  const std::vector<AnsiString> ansiTimes = {"hh:nn:ss"};
  EXPECT_EQ(Show(TzoDateTime::StrToDateTimeExt(u"17.05.2023 08:00", ansiDates, ansiTimes, kDefaultDate)),
            "2023-05-17 08:00:00.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_ISO(u"2023-05-17 14:30:05")), "2023-05-17 14:30:05.000");
  // StrToDateTime_ISO takes no default and returns 0 for unreadable text.
  EXPECT_EQ(TzoDateTime::StrToDateTime_ISO(u"junk"), 0);
}

TEST_F(TzoDateTimeText, FixedPositionReaders) {
  // Missing time fields read as zero, and a non-digit pair in the hour position reads as hour 0
  // ("xx3005" gives 00:30:05). Invalid dates, out-of-range fields, non-digit date fields and empty
  // text throw.
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_YYYYMMDDHHNNSS(u"20230517143005")), "2023-05-17 14:30:05.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_YYYYMMDDHHNNSS(u"2023051714")), "2023-05-17 14:00:00.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_YYYYMMDDHHNNSS(u"20230517")), "2023-05-17 00:00:00.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_YYYYMMDDHHNNSS(u"20230517xx3005")), "2023-05-17 00:30:05.000");
  for (const char16_t* bad : {u"20231317000000", u"20230517250000", u"2023xx17", u"", u"abcd0517"}) {
    SCOPED_TRACE(StringToUtf8(bad));
    EXPECT_THROW((void)TzoDateTime::StrToDateTime_YYYYMMDDHHNNSS(bad), Exception);
  }
  // YYYYMMDD ignores anything after the first eight characters and raises a convert error for
  // short, non-digit or impossible dates.
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_YYYYMMDD(u"20230517")), "2023-05-17 00:00:00.000");
  EXPECT_EQ(Show(TzoDateTime::StrToDateTime_YYYYMMDD(u"20230517143005")), "2023-05-17 00:00:00.000");
  for (const char16_t* bad : {u"2023xx17", u"202305", u"20230230", u"2023-5-1"}) {
    SCOPED_TRACE(StringToUtf8(bad));
    try {
      (void)TzoDateTime::StrToDateTime_YYYYMMDD(bad);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.ClassName(), kConvertErrorClass);
    }
  }
}

TEST_F(TzoDateTimeText, ISO8601WithZonesMatchesPython) {
  const char* texts[] = {
      "2023-05-17T14:30:05Z",         "2023-05-17T14:30:05.5Z",     "2023-05-17T14:30:05.123456+02:00",
      "2023-05-17T00:30:00-01:30",    "2023-05-17T23:30+01:00",     "2023-05-17T14:30:05",
      "2024-02-29T23:59:59.999-0100", "2023-05-17T14:30:05,25+00:00",
  };
  std::string input;
  for (const char* text : texts) input += std::string(text) + "\n";
  // The oracle converts zoned values to UTC, leaves unzoned ones as written, and rounds
  // microseconds to the nearest millisecond. For example, .123456+02:00 gives 12:30:05.123, and
  // 23:59:59.999-0100 crosses into 1 March.
  const std::string expected = test::Python(
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "  t = datetime.datetime.fromisoformat(line.strip())\n"
      "  if t.tzinfo: t = t.astimezone(datetime.timezone.utc)\n"
      "  us = round(t.microsecond / 1000) * 1000\n"
      "  t = t.replace(microsecond=0) + datetime.timedelta(microseconds=us)\n"
      "  print(t.strftime('%Y-%m-%d %H:%M:%S.%f')[:-3])\n",
      input);
  std::istringstream want(expected);
  for (const char* text : texts) {
    std::string line;
    std::getline(want, line);
    SCOPED_TRACE(text);
    EXPECT_EQ(Show(TzoDateTime::ISO8601ToDateTime(Widen(text), true)), line);
  }
}

TEST_F(TzoDateTimeText, ISO8601OtherFormsAndFailures) {
  // A time without a date gets day 0, and fraction digits form a decimal fraction, so ".05" is 50
  // ms.
  const ReadCase cases[] = {
      {u"2023-05-17", "2023-05-17 00:00:00.000"},
      {u"2023-05-17 14:30:05", "2023-05-17 14:30:05.000"},
      {u"12:30:00", "1899-12-30 12:30:00.000"},
      {u"12:30:00.5", "1899-12-30 12:30:00.500"},  // a fraction, not 5 ms
      {u"12:30:00.05", "1899-12-30 12:30:00.050"},
      {u"12:30:00.123", "1899-12-30 12:30:00.123"},
      {u"12:30", "1899-12-30 12:30:00.000"},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(Show(TzoDateTime::ISO8601ToDateTime(c.text, true)), c.expected);
  }
  // Each bad text gives 0 when raising is off, and a convert error with kMsgInvalidISO8601 when it
  // is on. The list covers non-digit and negative fractions, month 13, offset +25:00, text after
  // "Z", hour 24, words, empty text and a bare 25:00.
  for (const char16_t* bad : {u"12:30:00.abc", u"12:30:00.-1", u"2023-13-17T10:00:00Z", u"2023-05-17T14:30:05+25:00",
                              u"2023-05-17T14:30:05Zjunk", u"2023-05-17T24:00:00", u"nonsense", u"", u"25:00"}) {
    SCOPED_TRACE(StringToUtf8(bad));
    EXPECT_EQ(TzoDateTime::ISO8601ToDateTime(bad, false), 0);
    try {
      (void)TzoDateTime::ISO8601ToDateTime(bad, true);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), kMsgInvalidISO8601);
      EXPECT_EQ(e.ClassName(), kConvertErrorClass);
    }
  }
}

TEST_F(TzoDateTimeText, TimeStampTextsReadBack) {
  const TDateTime moment = TzoDateTime::EncodeDate(2023, 5, 17) + TzoDateTime::EncodeTime(14, 30, 5, 123);
  const TTimeStamp stamp = TzoDateTime::DateTimeToTimeStamp(moment);
  // Both the decimal "#...#..." form and the hexadecimal form must read back to the same stamp,
  // with the surrounding blanks trimmed.
  for (const bool compMode : {true, false}) {
    const String text = AnsiToString(TzoDateTime::DateTimeToTimeStampStr(moment, compMode));
    SCOPED_TRACE(StringToUtf8(text));
    // Starting at {-1, -1} shows that a successful read overwrites both fields.
    TTimeStamp read{-1, -1};
    EXPECT_TRUE(TzoDateTime::StrToTimeStamp(u"  " + text + u" ", read));
    EXPECT_EQ(read, stamp);
    EXPECT_EQ(Show(TzoDateTime::TimeStampStrToDateTime(text)), "2023-05-17 14:30:05.123");
  }
}

TEST_F(TzoDateTimeText, TimeStampFallbackAndFailure) {
  struct Case {
    const char16_t* text;
    bool ok;
    const char* expected;  // the stamp's value
  };
  const Case cases[] = {
      {u"2023-05-17", true, "2023-05-17 00:00:00.000"},
      {u"2023-05-17 14:30:05", true, "2023-05-17 14:30:05.000"},
      {u"#17.05.2023", true, "2023-05-17 00:00:00.000"},  // what is left after the "#" is a date
      // A rest that fits no date mask reads as a date value does: day 0.
      {u"#738657#", true, "1899-12-30 00:00:00.000"},  // no time part: the empty rest
      {u"garbage", true, "1899-12-30 00:00:00.000"},
      {u"hello", true, "1899-12-30 00:00:00.000"},
      {u"000B4561h0293305B", true, "1899-12-30 00:00:00.000"},  // the closing "h" is missing
      {u"", true, "1899-12-30 00:00:00.000"},
      {u"x#y##0#0", false, ""},  // the rest is a time stamp that is no valid stamp
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    // Starting at {7, 7} shows what a read writes, since a failing read must reset the stamp to
    // {0, 0}.
    TTimeStamp stamp{7, 7};
    EXPECT_EQ(TzoDateTime::StrToTimeStamp(c.text, stamp), c.ok);
    if (c.ok) {
      EXPECT_EQ(Show(TzoDateTime::TimeStampToDateTime(stamp)), c.expected);
    } else {
      EXPECT_EQ(stamp, (TTimeStamp{0, 0}));
      EXPECT_THROW((void)TzoDateTime::TimeStampStrToDateTime(c.text), Exception);
    }
  }
  TTimeStamp stamp;
  // Fallbacks that hold time stamps again are followed only a few levels deep.
  EXPECT_TRUE(TzoDateTime::StrToTimeStamp(String(200000, u'h') + u"17.05.2023", stamp));
  EXPECT_EQ(Show(TzoDateTime::TimeStampToDateTime(stamp)), "2023-05-17 00:00:00.000");
  // Date 693594 with Time 0 is the day value 0, a valid stamp even though it equals the result for
  // unreadable text.
  EXPECT_TRUE(TzoDateTime::StrToTimeStamp(u"#693594#0", stamp));
  EXPECT_EQ(TzoDateTime::TimeStampStrToDateTime(u"#693594#0"), 0);
  // Date 0 and a negative time are invalid stamps, so converting their texts throws.
  EXPECT_THROW((void)TzoDateTime::TimeStampStrToDateTime(u"#0#0"), Exception);
  EXPECT_THROW((void)TzoDateTime::TimeStampStrToDateTime(u"#693594#-1"), Exception);
}

}  // namespace
}  // namespace zo
