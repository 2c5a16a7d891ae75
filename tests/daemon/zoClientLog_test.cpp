#include "daemon/zoClientLog.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/system/zoSpool.h"
#include "foundation/text/zoSecret.h"
#include "host/zoConsoleTools.h"
#include "tests/daemon/zoDaemonFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

using std::chrono::seconds;
using Clock = RefusalLog::Clock;
using namespace std::string_view_literals;

const SecretMask kNoSecret;

TEST(ClientTextForLog, KeepsAFewHundredCharactersAndNotesTheLength) {
  const String at = String(kLoggedClientChars, u'a');
  struct Case {
    String text;
    String logged;
    const char* note;
  };
  const Case cases[] = {
      {u"", u"", "empty"},
      {at, at, "at the limit"},
      {at + u"b", at + u"... (257 characters)", "one more"},
      {String(16384, u'p'), String(kLoggedClientChars, u'p') + u"... (16384 characters)",
       "a target's whole length"},
      // A pair is one character, kept or cut whole.
      {String(kLoggedClientChars - 1, u'a') + u"\U0001F600" + u"zz",
       String(kLoggedClientChars - 1, u'a') + u"\U0001F600... (258 characters)", "surrogate pair at the cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(ClientTextForLog(c.text, kNoSecret), c.logged);
  }
  // 8-bit values of the tagged protocol are Windows-1252, one character a byte; other bounds for counts
  // and messages.
  EXPECT_EQ(ClientTextForLog(AnsiString("\x80\xE9z"), kNoSecret), u"\u20AC\u00E9z");
  EXPECT_EQ(ClientTextForLog(AnsiString(100000, '\xE9'), kNoSecret),
            String(kLoggedClientChars, u'\u00E9') + u"... (100000 characters)");
  EXPECT_EQ(ClientTextForLog(AnsiString(40, '9'), kNoSecret, kLoggedCountChars),
            String(32, u'9') + u"... (40 characters)");
  EXPECT_EQ(MessageForLog(String(600, u'm'), kNoSecret),
            String(kLoggedMessageChars, u'm') + u"... (600 characters)");
  EXPECT_EQ(MessageForLog(u"short", kNoSecret), u"short");
}

// What would start a line of its own or hide one is written out, the same from 8-bit protocol values
// (Windows-1252, where 0x81 stands for no character) as from text; escapes count toward the bound.
TEST(ClientTextForLog, WritesOutWhatWouldStartOrHideALine) {
  EXPECT_EQ(ClientTextForLog(AnsiStringView("/\r14.12.26 11:00:00-000 127.0.0.1 shutdown\x1b[K\x81\0"sv),
                             kNoSecret),
            u"/\\x0D14.12.26 11:00:00-000 127.0.0.1 shutdown\\x1B[K\\xC2\\x81\\x00");
  EXPECT_EQ(
      ClientTextForLog(u"x\u0085y\u2028z\u2029\u202E\u2066\t\v\f\b\a", kNoSecret),
      u"x\\xC2\\x85y\\xE2\\x80\\xA8z\\xE2\\x80\\xA9\\xE2\\x80\\xAE\\xE2\\x81\\xA6\\x09\\x0B\\x0C\\x08\\x07");
  String overrides;
  for (int i = 0; i < 85; ++i) overrides += u"\\xE2\\x80\\xAE";
  EXPECT_EQ(ClientTextForLog(String(200, u'\u202E'), kNoSecret), overrides + u"... (200 characters)");
  EXPECT_EQ(MessageForLog(u"the value of \u202Eevil holds a zero byte", kNoSecret),
            u"the value of \\xE2\\x80\\xAEevil holds a zero byte");
}

// HTTP values are bytes meant as UTF-8: what is no UTF-8 is written byte for byte, a character counts
// once whatever its length.
TEST(ClientUtf8ForLog, WritesOutBytesThatAreNoUtf8) {
  EXPECT_EQ(ClientUtf8ForLog("/\xFF\xFE\xC0\xAF ok \xC3\xA9\r", kNoSecret),
            u"/\\xFF\\xFE\\xC0\\xAF ok \u00E9\\x0D");
  EXPECT_EQ(ClientUtf8ForLog("a\\x0Db", kNoSecret),
            u"a\\x5Cx0Db");  // a client's text that reads like an escape
  EXPECT_EQ(ClientUtf8ForLog(std::string(300, 'a'), kNoSecret),
            String(kLoggedClientChars, u'a') + u"... (300 characters)");
  EXPECT_EQ(ClientUtf8ForLog(std::string(10, '\xFF'), kNoSecret, 4),
            u"\\xFF\\xFF\\xFF\\xFF... (10 characters)");
  EXPECT_EQ(ClientUtf8ForLog("\xC3\xA9\xC3\xA9\xC3\xA9", kNoSecret, 3), u"\u00E9\u00E9\u00E9");
  EXPECT_EQ(ClientUtf8ForLog("\xC3\xA9\xC3\xA9\xC3\xA9x", kNoSecret, 3),
            u"\u00E9\u00E9\u00E9... (4 characters)");
}

// A value quoted in an exception's message is cut but left as it is: MessageForLog escapes the message
// once, where it is logged.
TEST(ClientTextForMessage, CutsWithoutEscaping) {
  EXPECT_EQ(ClientTextForMessage("a\rb\\x0D", kNoSecret), u"a\rb\\x0D");
  EXPECT_EQ(ClientTextForMessage(AnsiString(300, 'X'), kNoSecret),
            String(kLoggedClientChars, u'X') + u"... (300 characters)");
  EXPECT_EQ(
      MessageForLog(u"unknown request (" + ClientTextForMessage("NO\r\\x0D", kNoSecret) + u")", kNoSecret),
      u"unknown request (NO\\x0D\\x5Cx0D)");
}

// Every character of Text as a percent escape, as a client may send it.
std::string PercentEscaped(std::string_view Text) {
  std::string out;
  for (const char c : Text) {
    out += '%';
    out += "0123456789ABCDEF"[static_cast<unsigned char>(c) >> 4];
    out += "0123456789ABCDEF"[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

// The token's runs of eight characters a line holds, in any case.
std::vector<std::string> TokenRuns(const String& line, std::string_view token) {
  std::string lower = StringToUtf8(line);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> found;
  for (size_t i = 0; i + 8 <= token.size(); ++i) {
    if (lower.find(token.substr(i, 8)) != std::string::npos) found.emplace_back(token.substr(i, 8));
  }
  return found;
}

// The token is masked before a value is cut: wherever it lies around the cut, in whatever case or
// escape, not eight of its characters in a row are left, and where it begins before the cut its mask
// shows in its place.
TEST(ClientTextForLog, MasksTheTokenBeforeTheCut) {
  constexpr std::string_view kToken = "5f0c2a9e41d84b7c9e3a61f2d0b8c7a4";
  const SecretMask mask(kToken);
  const std::string escaped = PercentEscaped(kToken);
  for (const std::string& form :
       {std::string(kToken), std::string("5F0C2A9E41D84B7C9E3A61F2D0B8C7A4"), escaped}) {
    for (size_t before = 200; before <= 270; ++before) {
      SCOPED_TRACE(form.substr(0, 4) + " after " + std::to_string(before));
      const std::string value = std::string(before, 'P') + form + "/tail";
      const bool shown = before + std::string_view("***c7a4").size() <= kLoggedClientChars;
      const std::vector<String> lines = {
          ClientTextForLog(AnsiStringView(value), mask),
          ClientTextForLog(Utf8ToString(value), mask),
          ClientUtf8ForLog(value, mask),
          ClientTextForMessage(value, mask),
          MessageForLog(u"failed (" + Utf8ToString(value) + u")", mask),
          TaggedTextForLog(value, value.size(), kLoggedClientChars, mask),
      };
      for (const String& line : lines) {
        EXPECT_EQ(TokenRuns(line, kToken), std::vector<std::string>()) << StringToUtf8(line);
        if (shown) {
          EXPECT_NE(line.find(u"***c7a4"), String::npos) << StringToUtf8(line);
        }
      }
    }
  }
  // A part read from its start, its value where a parse left it.
  ComParts parts;
  const AnsiString value = AnsiString(240, 'P') + AnsiString(kToken);
  parts.Add("IDXA", value);
  EXPECT_EQ(PartTextForLog(parts[0], mask), u"IDXA=" + String(240, u'P') + u"***c7a4");
  // The whole token within the bound is masked and nothing is cut.
  EXPECT_EQ(ClientTextForLog(u"id=" + Utf8ToString(kToken), mask), u"id=***c7a4");
}

// A source that shows no view of its bytes, as a request in a spool file.
class ReadOnlySource final : public ByteSource {
 public:
  explicit ReadOnlySource(std::string_view Bytes) noexcept : bytes_(Bytes) {}
  [[nodiscard]] uint64_t Size() const noexcept override { return bytes_.size(); }
  size_t ReadAt(uint64_t pos, char* dst, size_t n) const override {
    return bytes_.copy(dst, n, static_cast<size_t>(pos));
  }

 private:
  std::string_view bytes_;
};

// A request line is read only as far as its masking may need, not the token's longest form past the cut,
// and shows what the whole request would show: the token across the cut, as itself or escaped, and
// masked before the cut, so that the masking reads on past where it first cut.
TEST(TaggedHead, ReadsWhatTheLineNeedsAndShowsWhatTheWholeRequestWould) {
  constexpr std::string_view kToken = "5f0c2a9e41d84b7c9e3a61f2d0b8c7a4";
  constexpr size_t kKeep = 300;
  const SecretMask mask(kToken);
  const std::string token(kToken);
  const std::string escaped = PercentEscaped(kToken);
  const std::string tail(40000, 'Q');
  struct Case {
    std::string text;
    const char* note;
  };
  const Case cases[] = {
      {"<CREATEDOCEXT><IDXTITLE=" + std::string(500, 'P') + tail, "nothing to mask"},
      {std::string(280, 'P') + token + tail, "the token across the cut"},
      {std::string(250, 'P') + escaped + tail, "the token escaped across the cut"},
      {std::string(250, 'P') + PercentEscaped(escaped) + tail, "escaped twice across the cut"},
      {"<DOCID=" + PercentEscaped(escaped) + ">" + std::string(290, 'P') + escaped + tail,
       "masked before the cut, escaped across the next"},
      {"<DOCID=" + token + token + token + ">" + std::string(210, 'P') + token + "/" + tail,
       "masked thrice before the cut"},
      {std::string(290, 'P') + std::string(30000, 'a') + tail, "a run past the longest form"},
      {"<ALIVE>" + token + "</ALIVE>", "shorter than the cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const String whole = TaggedTextForLog(c.text, c.text.size(), kKeep, mask);
    for (const AnsiString& head :
         {TaggedHead(MemorySource(c.text), kKeep, mask), TaggedHead(ReadOnlySource(c.text), kKeep, mask)}) {
      EXPECT_TRUE(c.text.starts_with(head));
      EXPECT_EQ(TaggedTextForLog(head, c.text.size(), kKeep, mask), whole);
    }
  }
  EXPECT_LT(TaggedHead(MemorySource(cases[0].text), kKeep, mask).size(), TaggedHeadBytes(kKeep, mask) / 10);
  EXPECT_EQ(TaggedHead(ReadOnlySource(cases[0].text), kKeep, SecretMask::None()),
            cases[0].text.substr(0, kKeep));
}

// A part's line is the same wherever its value lies, and the same as its text's whole.
TEST(PartTextForLog, ReadsASpooledValueAsOneInMemory) {
  constexpr std::string_view kToken = "5f0c2a9e41d84b7c9e3a61f2d0b8c7a4";
  const SecretMask mask(kToken);
  const zo::test::TempDir dir;
  const auto file = std::make_shared<SpoolFile>(dir.Folder());
  const AnsiString values[] = {
      "",
      "short",
      AnsiString(240, 'P') + AnsiString(kToken) + AnsiString(5000, 'Q'),
      AnsiString(230, 'P') + PercentEscaped(kToken) + AnsiString(5000, 'Q'),
      AnsiString(100000, 'a'),
  };
  for (const AnsiString& value : values) {
    SCOPED_TRACE(value.substr(0, 8));
    ComParts parts;
    parts.Add("IDXA", value);
    const uint64_t at = file->Append(value.data(), value.size());
    parts.AddSpooled("IDXA", "IDXA", SpoolSlice(file, at, value.size()));
    const String whole = ClientTextForLog(AnsiStringView("IDXA=" + value), mask);
    EXPECT_EQ(PartTextForLog(parts[0], mask), whole);
    EXPECT_EQ(PartTextForLog(parts[1], mask), whole);
  }
}

TEST(RefusalLog, LogsTheFirstOfAMinuteAndSumsTheRest) {
  RefusalLog refusals;
  const Clock::time_point t0{seconds(1000)};
  EXPECT_TRUE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0));
  EXPECT_FALSE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0 + seconds(1)));
  EXPECT_FALSE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0 + seconds(59)));
  EXPECT_TRUE(refusals.Note(u"10.0.0.2", RefusalKind::kForeignHost, zoLog_Warning,
                            t0 + seconds(30)));  // its own window
  EXPECT_TRUE(refusals.TakeDue(t0 + seconds(59)).empty());

  // The first window ends after a minute; the second counted nothing beyond its first.
  const auto due = refusals.TakeDue(t0 + seconds(60));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].Address, u"10.0.0.1");
  EXPECT_EQ(due[0].Count, 2u);
  EXPECT_EQ(due[0].Kind, zoLog_Debug);
  EXPECT_TRUE(refusals.TakeDue(t0 + seconds(95)).empty());

  // After its window the address is logged in full again.
  EXPECT_TRUE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0 + seconds(96)));
}

TEST(RefusalLog, AMoreSevereRefusalIsLoggedAtItsFirstAndSetsTheSummarysKind) {
  RefusalLog refusals;
  const Clock::time_point t0{seconds(1000)};
  // A refused method first, then a hundred requests for another host: the first of those is logged as
  // well, the rest are counted, and the summary is a warning.
  EXPECT_TRUE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0));
  EXPECT_TRUE(refusals.Note(u"10.0.0.1", RefusalKind::kForeignHost, zoLog_Warning, t0 + seconds(1)));
  for (int i = 0; i < 99; ++i)
    EXPECT_FALSE(refusals.Note(u"10.0.0.1", RefusalKind::kForeignHost, zoLog_Warning, t0 + seconds(2)));
  EXPECT_FALSE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0 + seconds(3)));
  // A warning first: the debug ones after it are counted, and an error is logged at once.
  EXPECT_TRUE(refusals.Note(u"10.0.0.2", RefusalKind::kForeignHost, zoLog_Warning, t0));
  EXPECT_FALSE(refusals.Note(u"10.0.0.2", RefusalKind::kMethod, zoLog_Debug, t0 + seconds(1)));
  EXPECT_TRUE(refusals.Note(u"10.0.0.2", RefusalKind::kUnreadable, zoLog_Error, t0 + seconds(2)));
  EXPECT_FALSE(refusals.Note(u"10.0.0.2", RefusalKind::kForeignHost, zoLog_Warning, t0 + seconds(3)));

  auto due = refusals.TakeDue(t0 + seconds(60));
  ASSERT_EQ(due.size(), 2u);
  if (due[0].Address != u"10.0.0.1") std::swap(due[0], due[1]);
  EXPECT_EQ(due[0].Address, u"10.0.0.1");
  EXPECT_EQ(due[0].Count, 100u);
  EXPECT_EQ(due[0].Kind, zoLog_Warning);
  EXPECT_EQ(due[1].Count, 2u);
  EXPECT_EQ(due[1].Kind, zoLog_Error);
}

TEST(RefusalLog, AWindowEndedByANewRefusalIsSummedBeforeIt) {
  RefusalLog refusals;
  const Clock::time_point t0{seconds(1000)};
  EXPECT_TRUE(refusals.Note(u"::1", RefusalKind::kForeignHost, zoLog_Warning, t0));
  EXPECT_FALSE(refusals.Note(u"::1", RefusalKind::kForeignHost, zoLog_Warning, t0 + seconds(10)));
  // No sweep ran between: the new window's first refusal ends the old one, whose summary is due at once.
  EXPECT_TRUE(refusals.Note(u"::1", RefusalKind::kForeignHost, zoLog_Warning, t0 + seconds(61)));
  const auto due = refusals.TakeDue(t0 + seconds(61));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].Count, 1u);
  // At shutdown every window is summed as it stands.
  EXPECT_FALSE(refusals.Note(u"::1", RefusalKind::kForeignHost, zoLog_Warning, t0 + seconds(62)));
  EXPECT_EQ(refusals.TakeDue(Clock::time_point::max()).at(0).Count, 1u);
}

TEST(RefusalLog, AddressesBeyondTheTableAreCountedTogether) {
  RefusalLog refusals(std::chrono::minutes(1), 2);
  const Clock::time_point t0{seconds(1000)};
  EXPECT_TRUE(refusals.Note(u"10.0.0.1", RefusalKind::kMethod, zoLog_Debug, t0));
  EXPECT_TRUE(refusals.Note(u"10.0.0.2", RefusalKind::kMethod, zoLog_Debug, t0));
  for (int i = 3; i < 103; ++i) {
    EXPECT_FALSE(
        refusals.Note(u"10.0.0." + DecimalText(i), RefusalKind::kMethod, zoLog_Debug, t0 + seconds(1)));
  }
  const auto due = refusals.TakeDue(t0 + seconds(61));
  ASSERT_EQ(due.size(), 1u);
  EXPECT_EQ(due[0].Address, u"");
  EXPECT_EQ(due[0].Count, 100u);
  // The ended windows made room again.
  EXPECT_TRUE(refusals.Note(u"10.0.0.50", RefusalKind::kMethod, zoLog_Debug, t0 + seconds(62)));
}

// A summary is logged from its address ("localhost" for those beyond the table) and says what it
// counted: a refused foreign Host logged in full, then a thousand refused shutdowns, and past the table
// a refused shutdown and an unknown command from further addresses.
TEST(RefusalLog, SummariesAreLoggedFromTheirAddressAndNameTheKindsTheyCount) {
  zo::test::TempDir dir;
  const auto tools = test::MakeConsoleTools(dir);
  RefusalLog refusals(std::chrono::minutes(1), 1);
  const Clock::time_point t0{seconds(1000)};
  ASSERT_TRUE(refusals.Note(u"127.0.97.1", RefusalKind::kForeignHost, zoLog_Warning, t0));
  for (int i = 0; i < 1000; ++i)
    ASSERT_FALSE(refusals.Note(u"127.0.97.1", RefusalKind::kShutdown, zoLog_Warning, t0));
  ASSERT_FALSE(refusals.Note(u"127.0.97.1", RefusalKind::kMethod, zoLog_Debug, t0));
  ASSERT_FALSE(refusals.Note(u"10.9.9.9", RefusalKind::kShutdown, zoLog_Warning, t0));
  ASSERT_FALSE(refusals.Note(u"10.9.9.8", RefusalKind::kUnknownCommand, zoLog_Error, t0));
  LogRefusalSummaries(*tools, refusals, Clock::time_point::max());
  std::vector<std::string> lines;
  for (const String& line : tools->IntLog()) lines.push_back(StringToUtf8(line).substr(22));
  const std::vector<std::string> expected = {
      "127.0.97.1      warning...: 1001 more request(s) from 127.0.97.1 refused within a minute: 1 "
      "request(s) "
      "with another method, 1000 unauthorized shutdown request(s)",
      "localhost       error.....: 2 more request(s) from further addresses refused within a minute: 1 "
      "unauthorized shutdown request(s), 1 tagged request(s) with an unknown command",
  };
  EXPECT_EQ(lines, expected);
}

// Without a window every refusal is logged in full and nothing is summed.
TEST(RefusalLog, AWindowOfNothingLogsEveryRefusal) {
  RefusalLog refusals;
  refusals.SetWindow(Clock::duration::zero());
  const Clock::time_point t0{seconds(1000)};
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(refusals.Note(u"10.0.0.1", RefusalKind::kUnreadable, zoLog_Error, t0));
  EXPECT_TRUE(refusals.TakeDue(Clock::time_point::max()).empty());
}

}  // namespace
}  // namespace zo::daemon
