// Tests of text written so that a log line can carry it.
#include "foundation/text/zoLogText.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::string_literals;

TEST(LogSafeUtf8, HiddenCharactersAndNonUtf8AreWrittenOutAndTheTextIsCut) {
  const struct {
    std::string text;
    size_t cap;
    std::string safe;
  } cases[] = {
      {"plain words", 100, "plain words"},
      {"cr\rlf\nesc\x1b[2Jtab\tdel\x7f nul\0vt\x0b ff\x0c bs\x08 bel\x07"s, 100,
       "cr\\x0Dlf\\x0Aesc\\x1B[2Jtab\\x09del\\x7F nul\\x00vt\\x0B ff\\x0C bs\\x08 bel\\x07"},
      // C1 controls in UTF-8 (U+0085 ends a line for some readers, U+009B is a CSI on some terminals);
      // other characters stay whole.
      {"a\xc2\x85\xc2\x9b b \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80", 100,
       "a\\xC2\\x85\\xC2\\x9B b \xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80"},
      // Line and paragraph separators and the bidi controls; their neighbours (U+2027, U+202F, U+2065,
      // U+206A) stay.
      {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae\xe2\x80\xaa\xe2\x81\xa6\xe2\x81\xa9\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", 200,
       "\\xE2\\x80\\xA8\\xE2\\x80\\xA9\\xE2\\x80\\xAE\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\x8E"
       "\\xE2\\x80\\x8F\\xD8\\x9C"},
      {"\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa", 100, "\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa"},
      // Bytes that are no UTF-8: stray, overlong, a surrogate, cut short.
      {"\x80 \xc0\xaf \xed\xa0\x80 \xe2\x82", 100, "\\x80 \\xC0\\xAF \\xED\\xA0\\x80 \\xE2\\x82"},
      // A backslash is written out, so text that reads like an escape never passes for one.
      {"\\x0D\\x0A \\ \\\\", 100, "\\x5Cx0D\\x5Cx0A \\x5C \\x5C\\x5C"},
      // Cut at a whole character or escape, "..." within the cap.
      {std::string(20, 'x'), 20, std::string(20, 'x')},
      {std::string(21, 'x'), 20, std::string(17, 'x') + "..."},
      {"xxxxxxxxxxxxxxx\xe2\x82\xac\xe2\x82\xac", 20, "xxxxxxxxxxxxxxx..."},
      {"xxxxxxxxxxxxxx\r\r\r", 20, "xxxxxxxxxxxxxx..."},
      {"xxxxxxxxxxxxxxx\\\\", 20, "xxxxxxxxxxxxxxx..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LogSafeUtf8(c.text, c.cap), c.safe);
  }
  EXPECT_EQ(LogSafeUtf8(std::string(1 << 14, '\x1b'), 1024).size(), 1023U);
}

// A cut at any position of a line keeps whole escapes and characters only: what is left reads back into
// the same bytes as the line's start.
TEST(LogCutLength, SplitsNoEscapeAndNoCharacter) {
  const std::string line =
      LogSafeUtf8("a\\x0D\r\xC3\xA9\x1b[2J\xF0\x9F\x98\x80 \xE2\x80\xAE\xFF" + std::string(3, '\\'), 1000);
  const String text = Utf8ToString(line);
  // Where a whole escape or character begins.
  const auto boundary = [](const auto& s, size_t at) {
    if (at == 0 || at >= s.size()) return true;
    for (size_t back = 1; back <= 3 && back <= at; ++back) {
      const size_t start = at - back;
      if (s[start] == '\\' && start + 4 <= s.size() && s[start + 1] == 'x' && at < start + 4) return false;
    }
    if constexpr (sizeof(s[0]) == 1) {
      return (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
    } else {
      return !(s[at] >= 0xDC00 && s[at] <= 0xDFFF);
    }
  };
  for (size_t limit = 0; limit <= line.size() + 1; ++limit) {
    SCOPED_TRACE(limit);
    const size_t cut = LogCutLength(line, limit);
    EXPECT_LE(cut, std::min(limit, line.size()));
    EXPECT_GE(cut + 3, std::min(limit, line.size()));
    EXPECT_TRUE(boundary(line, cut)) << line.substr(0, cut);
  }
  for (size_t limit = 0; limit <= text.size() + 1; ++limit) {
    SCOPED_TRACE(limit);
    const size_t cut = LogCutLength(StringView(text), limit);
    EXPECT_LE(cut, std::min(limit, text.size()));
    EXPECT_GE(cut + 3, std::min(limit, text.size()));
    EXPECT_TRUE(boundary(text, cut)) << StringToUtf8(text.substr(0, cut));
  }
}

TEST(LogSafeText, WritesOutWhatWouldStartOrHideALine) {
  EXPECT_EQ(LogSafeText(u"a\rb\u0085c\u2028d\u202Ee\u00E9\U0001F600"),
            u"a\\x0Db\\xC2\\x85c\\xE2\\x80\\xA8d\\xE2\\x80\\xAEe\u00E9\U0001F600");
  EXPECT_EQ(LogSafeText(String(u"x\0y", 3)), u"x\\x00y");
  EXPECT_EQ(LogSafeText(String(1, u'\xD800')), u"\uFFFD");  // an unpaired surrogate
  // A client's literal escape and the escape of a carriage return differ.
  EXPECT_EQ(LogSafeText(u"x\\x0Dy\rz"), u"x\\x5Cx0Dy\\x0Dz");
}

}  // namespace
}  // namespace zo
