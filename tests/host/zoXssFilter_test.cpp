/*
 * Checks TzoNet::XSSProtection in its two roles. As a check, it throws an Exception carrying
 * kMsgXssAttack when the text matches a pattern list. As a quoter, it writes characters as HTML
 * character references. IsAttack turns the check into a bool. The disguise cases show that the
 * text is normalised before the comparison: references are decoded, blanks and a written "&" are
 * dropped, and case is ignored.
 */
#include "host/zoXssFilter.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/zoException.h"
#include "host/zoNet.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Quoting is off, so the only result is whether the call throws. A different Exception message
// still returns true, but EXPECT_STREQ fails the test.
bool IsAttack(StringView text, bool fullTest, StringView flags = {}) {
  try {
    (void)TzoNet::XSSProtection(text, false, false, u"", fullTest, flags);
    return false;
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), kMsgXssAttack.data());
    return true;
  }
}

TEST(TzoNetXss, PatternsAreFoundThroughTheUsualDisguises) {
  struct Case {
    String text;
    bool shortHit;
    bool fullHit;
  };
  // Each case gives the expected verdict for the short list (fullTest false) and for the full list
  // (fullTest true).
  const Case cases[] = {
      {u"a &#60;script&#62; b", true, true},
      {u"&#x3c;SCRIPT", true, true},
      {u"&#0000060;script", true, true},           // leading zeros go with the zero runs
      {u"j a v a s c r i p t", true, true},        // blanks are removed before the comparison
      {u"JaVaScRiPt:alert(1)", true, true},
      {u"<meta http-equiv=refresh>", false, true},
      {u"<MetaHttp-Equiv", false, true},
      {u"&#38;{x}", true, false},                  // only the short list holds "&{"
      {u"&{x}", false, false},                     // a written "&" is removed before the comparison
      {u"<img src=x onerror=y>", false, true},
      {u"a < b and c > d", false, false},
      {u"<b>bold</b>", false, false},
      {u"plain text", false, false},
      {u"", false, false},
      {u"&#100;ocument.cookie", false, false},     // &#100; loses its zero pair and stays "#1"
      {u"document.cookie", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(IsAttack(c.text, false), c.shortHit);
    EXPECT_EQ(IsAttack(c.text, true), c.fullHit);
  }
}

// The flags text is a comma-separated list that replaces both built-in lists.
TEST(TzoNetXss, OwnPatternListReplacesBothBuiltInLists) {
  EXPECT_FALSE(IsAttack(u"javascript:alert(1)", false, u"unrelated"));
  EXPECT_FALSE(IsAttack(u"javascript:alert(1)", true, u"unrelated"));
  // The quoted, padded item "  unrelated " matches the text once its blanks are gone and case is
  // ignored.
  EXPECT_TRUE(IsAttack(u"the UN RE LATED word", false, u"\"  unrelated \",other"));
  // The item keeps its inner blank, but the text loses its blanks, so the two can never be equal.
  EXPECT_FALSE(IsAttack(u"x two words y", false, u"\"two words\""));  // the text has no blanks left
  EXPECT_FALSE(IsAttack(u"anything", false, u"\"\","));  // empty items never hit
}

TEST(TzoNetXss, QuotingWritesCharacterReferences) {
  EXPECT_EQ(TzoNet::XSSProtection(u"<b>", true, false, u"", false, u""), u"&lt;b&gt;");
  // With only a blank exempt, each of ; # & " ' ( ) / becomes a reference.
  EXPECT_EQ(TzoNet::XSSProtection(u"a;b#c&d\"e'f(g)h/i", true, false, u" ", false, u""),
            u"a&#59;b&#35;c&amp;d&quot;e&#39;f&#40;g&#41;h&#47;i");
  EXPECT_EQ(TzoNet::XSSProtection(u"f(a) <x>", true, false, u" () ", false, u""), u"f(a) &lt;x&gt;");
  // With the third flag set, text that quoting leaves unchanged comes back as it is.
  EXPECT_EQ(TzoNet::XSSProtection(u"plain text", true, true, u"", true, u""), u"plain text");
  EXPECT_EQ(TzoNet::XSSProtection(u"", true, true, u"", true, u""), u"");
  EXPECT_EQ(TzoNet::XSSProtection(u"<b>", false, true, u"", false, u""), u"<b>");  // no quoting, no check
  // Quoting would change "<b>", so with the third flag set the call throws.
  EXPECT_THROW((void)TzoNet::XSSProtection(u"<b>", true, true, u"", false, u""), Exception);
  EXPECT_EQ(TzoNet::XSSProtection(u"(a)", true, true, u"()", false, u""), u"(a)");

  // The quoted text reads back to the original through an HTML parser.
  const String quoted = TzoNet::XSSProtection(u"x;y#z&\"'()/<>", true, false, u"", false, u"");
  // The Python script decodes stdin with html.unescape, which proves that every reference written
  // decodes back to its character.
  EXPECT_EQ(test::Python("import html,sys\nsys.stdout.write(html.unescape(sys.stdin.read()))", StringToUtf8(quoted)),
            "x;y#z&\"'()/<>");
}

}  // namespace
}  // namespace zo
