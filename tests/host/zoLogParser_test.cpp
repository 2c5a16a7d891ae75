/*
 * Tests LogParser, which reads lines in LogLine's format back into TzoLogRecord fields. It accepts
 * them as a String or as UTF-8 bytes, and also reads an older form with a four-digit year and the
 * address in angle brackets. ParseLogFile reads a whole file, filters records by level and a
 * maximum count, and appends their message texts to a list.
 */
#include "host/zoLogParser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "host/zoLogLine.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// 2024-03-05 13:45:12.123
const TDateTime kStamp = TzoDateTime::EncodeDate(2024, 3, 5) + TzoDateTime::EncodeTime(13, 45, 12, 123);

TEST(LogParser, ReadsBackTheLinesTheRendererWrites) {
  // With shorten set, every address here fits 15 characters. The parsed type is lower-cased and
  // cut to ten like the rendered column, a word without a kind gives zoLog_Unknown, and the text
  // is trimmed.
  struct Case {
    const char16_t* type;
    const char16_t* message;
    const char16_t* address;
    const char16_t* logType;
    TzoLogInfoType kind;
    const char16_t* text;
    const char* note;
  } const cases[] = {
      {u"info", u"started", u"localhost", u"info", zoLog_Info, u"started", "plain"},
      {u"error", u"bad: very: bad", u"10.1.2.3", u"error", zoLog_Error, u"bad: very: bad",
       "message with colons"},
      {u"Freewordlonger", u"x", u"localhost", u"freewordlo", zoLog_Unknown, u"x", "free word cut to ten"},
      {u"critical", u"  padded  ", u"fe80::1", u"critical", zoLog_Critical, u"padded",
       "IPv6 address, trimmed text"},
      {u"debug", u"Grüße \u20AC", u"localhost", u"debug", zoLog_Debug, u"Grüße \u20AC", "non-ASCII message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const String wide = LogLine::CreateLogTextW(c.type, c.message, kStamp, c.address, true);
    const AnsiString utf8 = LogLine::CreateLogText(c.type, c.message, kStamp, c.address, true);
    // The wide and the UTF-8 line must give the same record.
    for (const TzoLogRecord& r : {LogParser::ParseLogLineW(wide), LogParser::ParseLogLine(utf8)}) {
      // The stamp holds whole milliseconds, so times compare within a small tolerance.
      EXPECT_NEAR(r.TimeStamp, kStamp, 1e-9);
      EXPECT_EQ(r.Address, c.address);
      EXPECT_EQ(r.LogType, c.logType);
      EXPECT_EQ(r.LogInfoType, c.kind);
      EXPECT_EQ(r.Text, c.text);
      // Lines of this form carry no user, so User stays empty.
      EXPECT_TRUE(r.User.empty());
    }
  }
}

TEST(LogParser, ReadsTheOlderForm) {
  const TzoLogRecord r =
      LogParser::ParseLogLineW(u"05.03.2024 13:45:12-123 <192.168.0.7> Warning...: disk: almost full ");
  EXPECT_NEAR(r.TimeStamp, kStamp, 1e-9);
  EXPECT_EQ(r.Address, u"192.168.0.7");
  EXPECT_EQ(r.LogType, u"warning");
  EXPECT_EQ(r.LogInfoType, zoLog_Warning);
  EXPECT_EQ(r.Text, u"disk: almost full");
}

TEST(LogParser, MalformedTimesRaise) {
  // A non-numeric hour, a line ending after the date, an empty line and hour 25 each throw instead
  // of yielding a record.
  for (const char16_t* line : {u"05.03.24 xx:45:12-123 localhost       info......: m", u"05.03.24", u"",
                               u"05.03.24 25:00:00-000 localhost       info......: m"}) {
    SCOPED_TRACE(StringToUtf8(line));
    EXPECT_THROW((void)LogParser::ParseLogLineW(line), Exception);
  }
}

class LogParserFile : public testing::Test {
 protected:
  void SetUp() override {
    // Writes eight lines ending in CR LF, one per type word, including "other", which has no kind.
    std::ofstream out(path_, std::ios::binary);
    const std::pair<const char16_t*, const char16_t*> entries[] = {
        {u"info", u"one"},   {u"error", u"two"}, {u"note", u"three"},    {u"critical", u"four"},
        {u"trace", u"five"}, {u"debug", u"six"}, {u"warning", u"seven"}, {u"other", u"eight"},
    };
    for (const auto& [type, text] : entries) {
      out << LogLine::CreateLogText(type, text, kStamp, u"localhost", true) << "\r\n";
    }
  }
  test::TempDir dir_;
  std::string path_ = dir_.Folder() + "log.txt";
};

TEST_F(LogParserFile, FiltersByLevelAndStopsAtMaxRecords) {
  struct Case {
    int32_t max, level;
    std::vector<String> expected;
  } const cases[] = {
      {0, 1, {u"two", u"four"}},
      {0, 2, {u"two", u"four", u"seven"}},
      {0, 3, {u"one", u"two", u"three", u"four", u"seven", u"eight"}},
      {0, 5, {u"one", u"two", u"three", u"four", u"five", u"six", u"seven", u"eight"}},
      {2, 5, {u"one", u"two"}},
      {1, 1, {u"two"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "max " << c.max << " level " << c.level);
    TStringList list;
    // ParseLogFile appends, so this first entry must survive every call.
    list.Add(u"kept");
    ASSERT_TRUE(LogParser::ParseLogFile(Utf8ToString(path_), list, c.max, c.level));
    std::vector<String> got;
    for (int32_t i = 1; i < list.Count(); ++i) got.push_back(list.Get(i));
    EXPECT_EQ(list.Get(0), u"kept");
    EXPECT_EQ(got, c.expected);
  }
}

TEST_F(LogParserFile, MissingFileIsFalseAndBadLineRaises) {
  TStringList list;
  // A missing file is reported as false, not as an exception.
  EXPECT_FALSE(LogParser::ParseLogFile(Utf8ToString(dir_.Folder() + "none.txt"), list, 0, 5));
  // One line that does not parse makes the whole call throw, though the lines before it are valid.
  std::ofstream(path_, std::ios::app | std::ios::binary) << "not a log line\n";
  EXPECT_THROW(LogParser::ParseLogFile(Utf8ToString(path_), list, 0, 5), Exception);
}

}  // namespace
}  // namespace zo
