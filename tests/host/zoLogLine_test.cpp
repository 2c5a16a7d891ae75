/*
 * Tests LogLine, which renders an entry as a fixed-width line. The line holds a 21-character
 * stamp, a blank, the address padded to kLogAddressWidth, a blank, the type padded with dots or
 * cut to ten, ": " and the message. CreateLogTextW returns a String and CreateLogText the same
 * line in UTF-8. Both take a type word or a TzoLogInfoType. GetLogTypeFromText and GetLogTypeText
 * convert between words and kinds.
 */
#include "host/zoLogLine.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// The last argument is milliseconds, shown as "-012" after the seconds; the year has two digits.
const TDateTime kAt = TzoDateTime::EncodeDate(2024, 3, 5) + TzoDateTime::EncodeTime(7, 8, 9, 12);
const String kStamp = u"05.03.24 07:08:09-012";

TEST(LogLine, BuildsTheFixedWidthLine) {
  struct Case {
    const char* note;
    const char16_t* type;
    const char16_t* msg;
    const char16_t* address;
    bool shorten;
    const char16_t* tail;  // everything after the time stamp
  };
  // With shorten set, an address longer than 15 characters keeps its first 12 plus "...", which
  // holds the column. Without it the whole address pushes later columns right. In the message, CR
  // LF and lone LF each become one blank while a lone CR stays, so "\n\n" gives two blanks.
  const Case cases[] = {
      {"plain", u"info", u"hello", u"localhost", false, u" localhost       info......: hello"},
      {"long type cut to ten", u"createdocext", u"m", u"localhost", false, u" localhost       createdoce: m"},
      {"ten-character type gets no dots", u"getdocext1", u"m", u"localhost", false,
       u" localhost       getdocext1: m"},
      {"empty type is all dots", u"", u"m", u"localhost", false, u" localhost       ..........: m"},
      {"empty address is fifteen blanks", u"info", u"m", u"", false, u"                 info......: m"},
      {"fifteen characters: no padding, never cut", u"info", u"m", u"192.168.100.200", true,
       u" 192.168.100.200 info......: m"},
      {"sixteen characters shortened", u"info", u"m", u"2001:db8::1:2:34", true,
       u" 2001:db8::1:... info......: m"},
      {"sixteen characters kept whole", u"info", u"m", u"2001:db8::1:2:34", false,
       u" 2001:db8::1:2:34 info......: m"},
      {"line breaks", u"info", u"a\r\nb\nc\rd\n\ne\r\n\r\nf", u"x", false,
       u" x               info......: a b c\rd  e  f"},
      {"empty message ends with colon and blank", u"error", u"", u"x", false,
       u" x               error.....: "},
      {"type is taken as given", u"Warning", u"m", u"x", false, u" x               Warning...: m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const String line = LogLine::CreateLogTextW(c.type, c.msg, kAt, c.address, c.shorten);
    EXPECT_EQ(line, kStamp + c.tail);
  }
}

TEST(LogLine, ColumnsHoldForEveryShortAddress) {
  // Every address length from 0 to the width gives 53 characters: 21 + 1 + 15 + 1 + 10 + 2 + 3.
  for (size_t length = 0; length <= kLogAddressWidth; ++length) {
    SCOPED_TRACE(length);
    const String line = LogLine::CreateLogTextW(u"debug", u"msg", kAt, String(length, u'a'), true);
    ASSERT_EQ(line.size(), 53u);
    EXPECT_EQ(line.substr(0, 21), kStamp);
    EXPECT_EQ(line[21], u' ');  // position 22
    EXPECT_EQ(line.substr(22, 15), String(length, u'a') + String(15 - length, u' '));
    EXPECT_EQ(line[37], u' ');                      // position 38
    EXPECT_EQ(line.substr(38, 10), u"debug.....");  // positions 39-48
    EXPECT_EQ(line.substr(48, 2), u": ");           // positions 49-50
    EXPECT_EQ(line.substr(50), u"msg");             // from position 51
  }
}

TEST(LogLine, KindFormAndEightBitForm) {
  // The kind form writes the kind's lower-case word, "unknown" included.
  EXPECT_EQ(LogLine::CreateLogTextW(zoLog_Critical, u"m", kAt, u"h", false),
            LogLine::CreateLogTextW(u"critical", u"m", kAt, u"h", false));
  EXPECT_EQ(LogLine::CreateLogTextW(zoLog_Unknown, u"m", kAt, u"h", false),
            kStamp + u" h               unknown...: m");
  // Type text and message as UTF-8 bytes; the fixed parts are ASCII.
  EXPECT_EQ(LogLine::CreateLogText(u"gr\u00f6\u00dfe", u"\u00fcber\n\u20ac", kAt, u"h", false),
            "05.03.24 07:08:09-012 h               gr\xc3\xb6\xc3\x9f"
            "e.....: \xc3\xbc"
            "ber \xe2\x82\xac");
  EXPECT_EQ(LogLine::CreateLogText(zoLog_Note, u"m", kAt, u"2001:db8::1:2:34", true),
            "05.03.24 07:08:09-012 2001:db8::1:... note......: m");
}

TEST(LogLine, TimeStampAgreesWithPython) {
  // Values across the calendar, milliseconds included; Python's datetime renders the same pattern.
  const TDateTime values[] = {0.0, 1.5, 36526.999988, 45356.2969560185, 73050.0000005, 2958465.9999};
  std::ostringstream in;
  in.precision(17);
  for (const TDateTime v : values) in << v << "\n";
  // The script counts days from 30 Dec 1899, rounds to whole milliseconds and then formats, so the
  // renderer must agree with that rounding.
  const std::string expected = test::Python(
      "import sys, datetime\n"
      "for line in sys.stdin:\n"
      "  v = float(line)\n"
      "  ms = round(v * 86400000)\n"
      "  t = datetime.datetime(1899, 12, 30) + datetime.timedelta(milliseconds=ms)\n"
      "  print(t.strftime('%d.%m.%y %H:%M:%S') + '-%03d' % (t.microsecond // 1000))\n",
      in.str());
  std::string actual;
  for (const TDateTime v : values) {
    const String line = LogLine::CreateLogTextW(u"info", u"", v, u"", false);
    // Only the first 21 characters, the stamp, are compared.
    actual += StringToUtf8(line.substr(0, 21)) + "\n";
  }
  EXPECT_EQ(actual, expected);
}

TEST(LogLine, UsesTheProcessTimeSeparatorAndRejectsImpossibleDates) {
  {
    TFormatSettings settings = DefaultFormatSettings();
    // The time separator comes from the process format settings, which are replaced only inside
    // this block.
    settings.TimeSeparator = u".";
    const ScopedFormatSettings scoped(settings);
    EXPECT_EQ(LogLine::CreateLogTextW(u"info", u"m", kAt, u"", false).substr(0, 21),
              u"05.03.24 07.08.09-012");
  }
  // 1e9 days cannot be decoded into a calendar date, so rendering throws Exception instead of
  // writing a stamp.
  EXPECT_THROW((void)LogLine::CreateLogTextW(u"info", u"m", 1e9, u"", false), Exception);
}

TEST(LogLine, TypeWords) {
  struct Case {
    const char16_t* text;
    TzoLogInfoType kind;
  };
  // Lookup trims and ignores case (" ERROR "). Words with no kind, "createdocext" and empty text
  // among them, give zoLog_Unknown.
  const Case cases[] = {{u"info", zoLog_Info},       {u" ERROR ", zoLog_Error},
                        {u"export", zoLog_Export},   {u"createdocext", zoLog_Unknown},
                        {u"unknown", zoLog_Unknown}, {u"", zoLog_Unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(LogLine::GetLogTypeFromText(c.text), c.kind);
  }
  EXPECT_EQ(LogLine::GetLogTypeText(zoLog_Subject), u"subject");
}

}  // namespace
}  // namespace zo
