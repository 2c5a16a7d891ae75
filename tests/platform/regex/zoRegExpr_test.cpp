/*
 * Checks RegExpr against Python's re as an oracle, then covers what the oracle can't settle: how
 * empty matches are stepped over, searching from an offset, and compile errors. The helper All
 * compiles a pattern once and collects every match ForEachMatch reports, so each test compares
 * whole match lists.
 */
#include "platform/regex/zoRegExpr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// Returning true from the callback keeps ForEachMatch going, so the vector holds every match in
// subject order, empty ones included.
std::vector<String> All(StringView pattern, StringView subject) {
  const RegExpr expression(pattern);
  std::vector<String> matches;
  ForEachMatch(expression, subject, [&](StringView m) {
    matches.emplace_back(m);
    return true;
  });
  return matches;
}

// Python's re with DOTALL is the oracle for patterns that never match the empty text (the two
// engines differ only in how they step over empty matches).
TEST(RegExpr, MatchesAsPythonReWithDotAll) {
  struct Case {
    std::string pattern;
    std::string subject;
  };
  const Case cases[] = {
      {"[0-9]{1,1}[0-9.,]{0,200}", "Summe 1.234,50 EUR, Nr. 7. und 12,"},
      {"a.c", "abc a\nc a\r\nc"},                       // "." takes line breaks
      {"^x", "x\nx"},                                   // no multi-line anchors
      {"Abc", "abc ABC Abc"},                           // case matters
      {"(1|2)[0-9]{3,3}", "1999 3000 2021"},
      {"[\u00e4\u00f6]+", "m\u00e4\u00e4rz \u00f6l"},  // units beyond ASCII
      {"(Nr\\.)( [0-9]+)(/[0-9]{2})", "Invoice Nr. 4711/24 and Nr. 1/99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    // The script splits stdin at a NUL, so pattern and subject may both hold newlines or non-ASCII
    // text, and it prints the matches joined by NUL with no trailing newline.
    const std::string script =
        "import re,sys\n"
        "p,s=sys.stdin.read().split('\\x00')\n"
        "print('\\x00'.join(m.group(0) for m in re.finditer(p,s,re.S)),end='')\n";
    // Both sides are UTF-8: got is built the same way below, so the two strings compare byte for
    // byte.
    const std::string expected = test::Python(script, c.pattern + std::string(1, '\0') + c.subject);
    std::string got;
    bool first = true;
    for (const String& m : All(Utf8ToString(c.pattern), Utf8ToString(c.subject))) {
      // A NUL goes only between matches, like the Python join, so no matches gives an empty string
      // on both sides.
      if (!first) got.push_back('\0');
      first = false;
      got += StringToUtf8(m);
    }
    EXPECT_EQ(got, expected);
  }
}

TEST(RegExpr, EmptyMatchesStepOneUnitOn) {
  // Traced over axxb: an empty match at 0 before a, xx at 1..3, an empty match at 3 before b, and
  // an empty match at the end, 4.
  EXPECT_EQ(All(u"x*", u"axxb"), (std::vector<String>{u"", u"xx", u"", u""}));
  // The empty pattern over two units matches at 0, 1 and 2, one more time than the length.
  EXPECT_EQ(All(u"", u"ab"), (std::vector<String>{u"", u"", u""}));
  // A pattern that needs a unit finds nothing in the empty subject.
  EXPECT_EQ(All(u"a", u""), std::vector<String>{});
}

TEST(RegExpr, FindStartsAtOffset) {
  const RegExpr expression(u"[0-9]+");
  // The search starts at the blank, offset 2, so the first match is 345 at position 3 with length
  // 3.
  const auto m = expression.Find(u"12 345", 2);
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->pos, 3u);
  EXPECT_EQ(m->len, 3u);
  // A start at 3 on a two-unit subject yields no match rather than an error.
  EXPECT_FALSE(expression.Find(u"12", 3).has_value());
}

TEST(RegExpr, InvalidPatternThrowsWithClassName) {
  try {
    const RegExpr expression(u"(abc");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kRegExprErrorClass);
    // Offset 4 is the end of the four-unit pattern, where the group is still unclosed.
    EXPECT_NE(std::string(e.what()).find("offset 4"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace zo::platform
