// Tests of the regular expression stand-in: defaults, positions, code units and compile errors.
#include "platform/regex/zoRegex.h"

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// The matched text, or "-" when nothing matches.
String FindText(StringView pattern, StringView subject, size_t from = 0) {
  const auto m = Regex(pattern).Find(subject, from);
  return m ? String(subject.substr(m->position, m->length)) : String(u"-");
}

TEST(Regex, ClassicDefaultsAndPositions) {
  const struct {
    const char16_t* pattern;
    const char16_t* subject;
    size_t from;
    const char16_t* found;
  } cases[] = {
      {u"a.b", u"xa\nb", 0, u"a\nb"},  // "." matches a line break
      {u"ABC", u"abc", 0, u"-"},       // case-sensitive
      {u"^b", u"a\nb", 0, u"-"},       // "^" anchors at the very start only
      {u"a b", u"ab a b", 0, u"a b"},  // blanks in the pattern count
      {u"\\d+", u"a1b22", 2, u"22"},   // search from a position
      {u"\\d+", u"a1b22", 6, u"-"},    // a start beyond the end
      {u"(?i)straße", u"STRAßE", 0, u"STRAßE"},
      {u"ü+", u"xüüy", 0, u"üü"},  // non-ASCII code units
      {u"x*", u"abc", 0, u""},     // an empty match is a match
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindText(c.pattern, c.subject, c.from), c.found) << StringToUtf8(c.pattern);
  }
  const auto m = Regex(u"b+").Find(u"abbbc");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->position, 1u);
  EXPECT_EQ(m->length, 3u);
}

TEST(Regex, BadPatternRaisesWithReasonAndOffset) {
  try {
    Regex r(u"a(b");
    FAIL() << "compiled";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()).rfind(std::string(kMsgRegexCompile) + " (", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("at 3)"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zo::platform
