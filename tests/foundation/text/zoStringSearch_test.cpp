/*
 * Pins down the 1-based search, compare, replace and cut rules of the TzoStrings helpers, mostly
 * through case tables whose rows run under SCOPED_TRACE so a failing row names itself. Positions
 * count UTF-16 units and 0 means not found. The 8-bit variants take AnsiString and split between
 * a-to-z folding and Windows-1252 folding. IndexedList feeds the overloads that read a caller list
 * through Count and Strings, and plain vectors feed the others. Error paths are checked by
 * catching Exception and comparing what() with the library's message constants or literal text.
 */
#include "foundation/text/zoStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using S = TSEARCH_TYPE;

// A caller list read by index only, as the string list classes offer it.
struct IndexedList {
  // Built by brace initialisation in the calls, e.g. IndexedList{{u".pdf", u".tif"}}, so each call
  // gets its own temporary list.
  std::vector<String> items;
  // Narrows size_t to int32_t to match the int32_t index that Strings takes; the lists built here
  // are tiny.
  [[nodiscard]] int32_t Count() const { return static_cast<int32_t>(items.size()); }
  // No bounds check: callers must keep i within 0 to Count() - 1.
  [[nodiscard]] const String& Strings(int32_t i) const { return items[static_cast<size_t>(i)]; }
};

// Start positions below 1 behave as 1, and the result is 0 whenever the needle cannot fit in the
// units left from the start.
TEST(TzoStrings, PosWFindsFromPositionWithTheSearchRules) {
  struct Case {
    String content, search;
    int from;
    bool ignoreCase;
    int expected;
    const char* note;
  } cases[] = {
      {u"abcabc", u"bc", 1, false, 2, "first hit"},
      {u"abcabc", u"bc", 3, false, 5, "from behind the first hit"},
      {u"abcabc", u"bc", -5, false, 2, "negative start counts as 1"},
      {u"abcabc", u"bc", 0, false, 2, "zero start counts as 1"},
      {u"abcabc", u"bc", 6, false, 0, "needle no longer fits"},
      {u"abcabc", u"bc", 99, false, 0, "start past the end"},
      {u"abcabc", u"", 1, false, 0, "empty needle"},
      {u"", u"a", 1, false, 0, "empty content"},
      {u"abcABC", u"ABC", 1, false, 4, "case-sensitive"},
      {u"abcABC", u"ABC", 1, true, 1, "ignoring case"},
      {u"Ärger", u"äRGER", 1, true, 1, "umlauts fold unit by unit"},
      {u"straße", u"STRASSE", 1, true, 0, "sharp s does not expand"},
      {u"xstraße", u"STRAßE", 1, true, 2, "sharp s folds to itself"},
      {u"a\U0001F600b", u"b", 1, false, 4, "a surrogate pair counts as two units"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Traced for {abcabc, bc, 3}: the hit at 2 lies before the start, so the next one at 5 is
    // returned. From 6 only one unit remains for a two-unit needle, giving 0. In a😀b the emoji
    // takes units 2 and 3, so b sits at 4.
    EXPECT_EQ(TzoStrings::PosW(c.content, c.search, c.from, c.ignoreCase), c.expected);
  }
}

TEST(TzoStrings, EightBitCaseRules) {
  // PosA and ReplaceA fold only a to z; the other 8-bit operations go through Windows-1252.
  EXPECT_EQ(TzoStrings::PosA("x\xE4rger", "\xC4RGER", 1, true), 0);
  EXPECT_EQ(TzoStrings::PosA("xaRGer", "ARGER", 1, true), 2);
  // PosA clamps a negative start to 1 as PosW does.
  EXPECT_EQ(TzoStrings::PosA("abc", "c", -3, false), 3);
  // ReplaceA cannot fold \xC4 onto \xE4, so nothing is replaced. The next row shows both A and a
  // replaced while \xE4 stays.
  EXPECT_EQ(TzoStrings::ReplaceA("\xE4 a", "\xC4", "x", true), "\xE4 a");
  EXPECT_EQ(TzoStrings::ReplaceA("Aa\xE4", "a", "x", true), "xx\xE4");
  // Here the fourth argument is the ignore-case flag, and Windows-1252 folding matches \xE4 with
  // \xC4.
  EXPECT_TRUE(TzoStrings::EqualsAnsi("\xE4rger", "\xC4RGER", false, true));
  EXPECT_TRUE(TzoStrings::BeginWithA("\x9A" "ab", "\x8A" "A", true));  // š / Š
  EXPECT_TRUE(TzoStrings::EndsWithA("x\xFF", "\x9F", true));           // ÿ / Ÿ
  EXPECT_FALSE(TzoStrings::EqualsAnsi("\xB5", "?", false, true));       // µ has no 8-bit upper case
  EXPECT_TRUE(TzoStrings::EqualsAnsi("\xB5", "\xB5", false, true));
  // With trim on, the leading blank and tab and the trailing \x01 are all stripped, so trimming
  // removes control units as well as blanks.
  EXPECT_TRUE(TzoStrings::EqualsAnsi(" \tab\x01", "ab", true, false));
}

TEST(TzoStrings, TestsAtTheEdges) {
  // An empty needle never counts as a prefix, not even of an empty text; EndsWith and Contains
  // follow the same rule.
  EXPECT_FALSE(TzoStrings::BeginWith(u"abc", u""));
  EXPECT_FALSE(TzoStrings::BeginWith(u"", u""));
  // The fourth argument trims both texts, so the pattern becomes ab and the content becomes abc.
  // Without it the leading blanks block the match.
  EXPECT_TRUE(TzoStrings::BeginWith(u"  abc", u"ab ", false, true));
  EXPECT_FALSE(TzoStrings::BeginWith(u"  abc", u"ab"));
  EXPECT_TRUE(TzoStrings::BeginWith(u"ÄRGER", u"är", true));
  // A needle longer than the text is a plain mismatch, with no error.
  EXPECT_FALSE(TzoStrings::BeginWith(u"ab", u"abc"));
  EXPECT_TRUE(TzoStrings::EndsWith(u"abc", u"abc"));
  EXPECT_FALSE(TzoStrings::EndsWith(u"bc", u"abc"));
  EXPECT_FALSE(TzoStrings::EndsWith(u"abc", u""));
  EXPECT_TRUE(TzoStrings::EndsWith(u"file.PDF", u".pdf", true));
  EXPECT_FALSE(TzoStrings::EndsWith(u"file.PDF ", u".PDF"));  // no trimming
  EXPECT_TRUE(TzoStrings::EndsWithA("abc", "abc"));
  EXPECT_FALSE(TzoStrings::EndsWithA("bc", "abc"));
  EXPECT_TRUE(TzoStrings::Contains(u"xAbCx", u"abc", true));
  EXPECT_FALSE(TzoStrings::Contains(u"xAbCx", u""));
  // The second argument allows trimming: only with it does whitespace alone count as empty.
  EXPECT_TRUE(TzoStrings::IsEmptyW(u" \t\r\n", true));
  EXPECT_FALSE(TzoStrings::IsEmptyW(u" ", false));
  EXPECT_TRUE(TzoStrings::IsNotEmptyA("\x01x\x02", true));
  // With trimming, units 1 to 31 count as blanks along with the space.
  EXPECT_TRUE(TzoStrings::IsEmptyA("\x01 \x1F", true));
  EXPECT_FALSE(TzoStrings::IsEmptyA("\xA0", true));  // code 160 is no blank
  // The untrimmed length is 4, which is above 3. Trimmed to ab the length is 2, so Bigger fails
  // and Smaller holds.
  EXPECT_TRUE(TzoStrings::IsLengthBiggerAsW(u" ab ", 3));
  EXPECT_FALSE(TzoStrings::IsLengthBiggerAsW(u" ab ", 3, true));
  EXPECT_TRUE(TzoStrings::IsLenghtSmallerAsW(u" ab ", 3, true));
}

TEST(TzoStrings, ContainsBetweenLooksInsideTheWindowOnly) {
  // The window runs from FromPos up to but not including ToPos.
  EXPECT_TRUE(TzoStrings::ContainsBetween(u"abcdef", u"cd", 3, 5));
  EXPECT_FALSE(TzoStrings::ContainsBetween(u"abcdef", u"cd", 3, 4));
  // The window starting at 2 misses ab at 1, and an end of 9 past the text is accepted.
  EXPECT_FALSE(TzoStrings::ContainsBetween(u"abcdef", u"ab", 2, 9));
  // A FromPos of 0 still reaches position 1, so with ToPos 3 the window is ab.
  EXPECT_TRUE(TzoStrings::ContainsBetween(u"abcdef", u"AB", 0, 3, true));
}

TEST(TzoStrings, EqualsAndCompare) {
  // The third argument trims and the fourth ignores case.
  EXPECT_TRUE(TzoStrings::EqualsW(u"  abc\t", u"abc", true));
  EXPECT_FALSE(TzoStrings::EqualsW(u"  abc\t", u"abc", false));
  EXPECT_TRUE(TzoStrings::EqualsW(u"Ärger", u"ÄRGER", false, true));
  // Folding is unit by unit, so ß never expands to SS.
  EXPECT_FALSE(TzoStrings::EqualsW(u"straße", u"STRASSE", false, true));
  EXPECT_TRUE(TzoStrings::EqualsW(u"", u"", false, false));

  // Rows fix the StrCompW result as -1, 0 or 1. desc flips the sign, and a proper prefix sorts
  // first. Without upper, B (0x42) sorts before a (0x61); with upper it is compared against A and
  // sorts after.
  struct Case {
    String a, b;
    bool trim, upper, desc;
    int expected;
  } cases[] = {
      {u"a", u"b", false, false, false, -1},
      {u"a", u"b", false, false, true, 1},
      {u"ab", u"a", false, false, false, 1},
      {u"B", u"a", false, false, false, -1},
      {u"B", u"a", false, true, false, 1},
      {u" x ", u"X", true, true, false, 0},
      {u"\uFFFF", u"a", false, false, false, 1},  // units compare unsigned
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE takes narrow text, so both strings are joined with | and converted to UTF-8.
    SCOPED_TRACE(StringToUtf8(c.a + u"|" + c.b));
    EXPECT_EQ(TzoStrings::StrCompW(c.a, c.b, c.trim, c.upper, c.desc), c.expected);
  }
}

TEST(TzoStrings, EqualsWithDistanceScoresBySimilarity) {
  // The score is a percentage. Rows: abc to abd is one edit over three units, 66.67. kitten to
  // sitting takes three edits and scores 50. abc to abcdef scores 0, so the score is not measured
  // against the longer string.
  struct Case {
    String a, b;
    bool ignoreCase;
    double percent;
  } cases[] = {
      {u"", u"", false, 100.0},       {u"", u"a", false, 0.0},        {u"abc", u"abd", false, 100.0 - 100.0 / 3},
      {u"abc", u"abcdef", false, 0.0}, {u"abc", u"ABC", true, 100.0},  {u"kitten", u"sitting", false, 50.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.a + u"|" + c.b));
    // Seeded with -1 so the check below shows the call really wrote the score.
    double percent = -1;
    EXPECT_TRUE(TzoStrings::EqualsWithDistanceW(c.a, c.b, false, c.ignoreCase, c.percent, percent));
    EXPECT_NEAR(percent, c.percent, 1e-9);
    // The threshold is inclusive: the exact score passes and 0.01 more fails, with the score still
    // reported.
    EXPECT_FALSE(TzoStrings::EqualsWithDistanceW(c.a, c.b, false, c.ignoreCase, c.percent + 0.01, percent));
  }
}

TEST(TzoStrings, LastPositionCountsOverlaps) {
  // Overlapping starts count, so the last aa in aaaa starts at 3 rather than 2.
  EXPECT_EQ(TzoStrings::GetLastPosW(u"aaaa", u"aa"), 3);
  EXPECT_EQ(TzoStrings::GetLastPosW(u"xAbxaB", u"ab", true), 5);
  // Case-sensitive, xAbxaB holds no lowercase ab, so the result is 0. Empty content or an empty
  // needle also gives 0.
  EXPECT_EQ(TzoStrings::GetLastPosW(u"xAbxaB", u"ab"), 0);
  EXPECT_EQ(TzoStrings::GetLastPosW(u"", u"a"), 0);
  EXPECT_EQ(TzoStrings::GetLastPosW(u"a", u""), 0);
}

TEST(TzoStrings, PiecesFollowTheCutRule) {
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", 3), u"cdef");
  // A start below 1 yields the whole text, and a start past the end (7 for six units) yields an
  // empty text.
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", -2), u"abcdef");
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", 7), u"");
  // The first flag trims before cutting (trimmed ab cd from 2 gives b cd). The second trims after
  // cutting (ab  cd from 3 gives "  cd", then cd).
  EXPECT_EQ(TzoStrings::SubStringW(u"  ab cd ", 2, true, false), u"b cd");
  EXPECT_EQ(TzoStrings::SubStringW(u"ab  cd", 3, false, true), u"cd");
  // With two numbers the end is exclusive (2 to 4 gives bc), an end before the start gives
  // nothing, and an end past the text is clipped.
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", 2, 4), u"bc");
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", 4, 2), u"");
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", 0, 3), u"abc");  // start counts as 1, count stays 3
  EXPECT_EQ(TzoStrings::SubStringW(u"abcdef", 5, 100), u"ef");
  EXPECT_EQ(TzoStrings::SubStringA("abcdef", 2, 4), "bc");
  EXPECT_EQ(TzoStrings::SubStringA(" abc ", 1, false, true), "abc");

  // Returns the given count of units just before the match. xyz is found at 5 ignoring case, so
  // the two units at 3 and 4 give cd.
  EXPECT_EQ(TzoStrings::GetCharsBeforeString(u"abcdXYZ", u"xyz", 1, 2, true), u"cd");
  // The match is at 2, so three units before it would start at -1. The cut starts at 1 instead but
  // keeps its count of 3, reaching into the match.
  EXPECT_EQ(TzoStrings::GetCharsBeforeString(u"aXYZ", u"XYZ", 1, 3), u"aXY");  // cut from position 1
  EXPECT_EQ(TzoStrings::GetCharsBeforeString(u"abcd", u"XYZ", 1, 2), u"");
}

TEST(TzoStrings, LastWordsAndLastElement) {
  // Words are split on blank runs and rejoined with single blanks. A count of 0, or one above the
  // word count, returns every word.
  EXPECT_EQ(TzoStrings::GetLastWords(u"one two  three", 2), u"two three");
  EXPECT_EQ(TzoStrings::GetLastWords(u"one two  three", 0), u"one two three");
  EXPECT_EQ(TzoStrings::GetLastWords(u"one two  three", 9), u"one two three");
  // A quoted phrase counts as one word and its quotes are dropped.
  EXPECT_EQ(TzoStrings::GetLastWords(u"say \"hello world\" now", 2), u"hello world now");
  EXPECT_EQ(TzoStrings::GetLastWords(u"  ", 2), u"");

  // The element is returned trimmed. Without ignoreLast, a trailing separator yields an empty last
  // element. With ignoreLast the rows skip a final element of zero or one unit ("" and c) but keep
  // cd, and text without any separator comes back whole.
  struct Case {
    String content, separator;
    bool ignoreLast;
    String expected;
  } cases[] = {
      {u"a;b;c", u";", false, u"c"},   {u"a;b;", u";", true, u"b"},     {u"a;b;c", u";", true, u"b"},
      {u"a;b;cd", u";", true, u"cd"},  {u"a;b; c ", u";", false, u"c"}, {u" abc ", u";", false, u"abc"},
      {u"abc", u";", true, u"abc"},    {u"a::b", u"::", false, u"b"},   {u"a;b;", u";", false, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_EQ(TzoStrings::GetLastElement(c.content, c.separator, c.ignoreLast), c.expected);
  }
}

TEST(TzoStrings, ReplaceW) {
  struct Case {
    String content, search, replace;
    bool ignoreCase;
    String expected;
    const char* note;
  } cases[] = {
      {u"aaa", u"aa", u"b", false, u"ba", "left to right without overlap"},
      {u"Hello", u"l", u"L", false, u"Hello", "equal apart from case: unchanged"},
      {u"Hello", u"l", u"L", true, u"HeLLo", "ignoring case has no such rule"},
      {u"aXa", u"x", u"xx", true, u"axxa", "inserted text is not searched again"},
      {u"aXaXa", u"X", u"", true, u"aaa", "removal ignoring case"},
      {u"", u"a", u"b", false, u"", "empty content"},
      {u"abc", u"", u"x", false, u"abc", "empty search"},
      {u"abc", u"", u"x", true, u"abc", "empty search ignoring case"},
      {u"a\u0001b", u"\u0001", u"", false, u"ab", "a control unit can be removed"},
      {u"Straße", u"ß", u"ss", false, u"Strasse", "an expansion is no case difference"},
      {u"e\u0301", u"e\u0301", u"\u00E9", false, u"\u00E9", "a normalisation is no case difference"},
      {u"aaaa", u"aa", u"a", false, u"aa", "one pass only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Traced for aaa with aa to b: the match at 1 consumes units 1 and 2 and scanning resumes at
    // 3, so the result is ba. A single pass means aaaa becomes aa, not a.
    EXPECT_EQ(TzoStrings::ReplaceW(c.content, c.search, c.replace, c.ignoreCase), c.expected);
  }
}

TEST(TzoStrings, FastReplaceRepeatsUntilGone) {
  // Unlike ReplaceW, FastReplaceA and ReplaceA repeat until the search text is gone, so aaaa gives
  // aa and then a.
  EXPECT_EQ(TzoStrings::FastReplaceA("aaaa", "aa", "a"), "a");
  EXPECT_EQ(TzoStrings::ReplaceA("aaaa", "aa", "a"), "a");
  // When the replacement contains the search, a single pass is done, because repeating could never
  // finish.
  EXPECT_EQ(TzoStrings::FastReplaceA("aaaa", "a", "aa"), "aaaaaaaa");  // replacement holds the search
  EXPECT_EQ(TzoStrings::FastReplaceA("abab", "ab", "ab"), "abab");
  EXPECT_EQ(TzoStrings::FastReplaceA("abc", "", "x"), "abc");
  // Three passes: aabb gives abab, then baba, then bbaa, which holds no ab.
  EXPECT_EQ(TzoStrings::FastReplaceA("aabb", "ab", "ba"), "bbaa");  // same length, several passes
  // Two passes: aaaa gives abaaba, whose middle aa then gives abababa.
  EXPECT_EQ(TzoStrings::FastReplaceA("aaaa", "aa", "aba"), "abababa");
  // ab -> bbaa recreates ab on every pass: an error, never a hang.
  try {
    (void)TzoStrings::FastReplaceA("aab", "ab", "bbaa");
    // Reached only if the call returns instead of throwing.
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kMsgEndlessFastReplace);
  }
}

TEST(TzoStrings, ReplaceEachElementWorksOnTheRunningResult) {
  // The pairs are applied in order to the running result: a to b turns ab into bb, then b to d
  // gives dd.
  EXPECT_EQ(TzoStrings::ReplaceEachElementW(u"ab", u"a,b", u"b,d"), u"dd");
  // List items are trimmed, so " b" matches, and the flag ignores case.
  EXPECT_EQ(TzoStrings::ReplaceEachElementW(u"A-B", u"a, b", u"1,2", true), u"1-2");
  EXPECT_EQ(TzoStrings::ReplaceEachElementW(u"x,y", u"\",\"", u";"), u"x;y");  // quoted comma
  EXPECT_EQ(TzoStrings::ReplaceEachElement("ab", "a,b", "b,d"), "dd");
  EXPECT_EQ(TzoStrings::ReplaceEachElement("aaaa", "aa", "a"), "a");  // 8-bit pairs go through ReplaceA
  // Both widths must throw the same error when the search list has three items and the replacement
  // list two.
  for (const bool wide : {true, false}) {
    SCOPED_TRACE(wide);
    try {
      if (wide) {
        (void)TzoStrings::ReplaceEachElementW(u"abc", u"a,b,c", u"x,y");
      } else {
        (void)TzoStrings::ReplaceEachElement("abc", "a,b,c", "x,y");
      }
      FAIL() << "no error";
    } catch (const Exception& e) {
      // The message carries both counts, search first and replacement second.
      EXPECT_EQ(std::string(e.what()), "the two given listStrings has diverent counts... (3/2)");
    }
  }
  const std::vector<String> pairs = {u"a=b", u"b=c", u"noequals", u"x=y=z"};
  // Each item splits at its first =, so x=y=z replaces x with y=z. Traced: abx becomes bbx, then
  // ccx, then ccy=z.
  EXPECT_EQ(TzoStrings::ReplaceEachElementWEx(u"abx", pairs), u"ccy=z");
  EXPECT_EQ(TzoStrings::ReplaceEachElementWEx(u"AB", IndexedList{{u"a=1"}}, true), u"1B");
}

TEST(TzoStrings, ReplaceWithoutPosKeepsChosenOccurrences) {
  // FIRST_POS keeps the first occurrence and LAST_POS the last, replacing the others. EACH_POS
  // keeps both ends, so a,b,c stays unchanged and only the middle comma of a,b,c,d is replaced.
  struct Case {
    String content, search;
    TSEARCH_TYPE pos;
    String expected;
  } cases[] = {
      {u"a,b,c", u",", S::FIRST_POS, u"a,b;c"}, {u"a,b,c", u",", S::LAST_POS, u"a;b,c"},
      {u"a,b,c", u",", S::EACH_POS, u"a,b,c"},  {u"a,b,c,d", u",", S::EACH_POS, u"a,b;c,d"},
      {u",a,", u",", S::FIRST_POS, u",a;"},     {u"abc", u",", S::FIRST_POS, u"abc"},
      {u"", u",", S::FIRST_POS, u""},           {u"abc", u"", S::FIRST_POS, u"abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_EQ(TzoStrings::ReplaceWithoutPos(c.content, c.search, u";", c.pos), c.expected);
  }
}

TEST(TzoStrings, RuleReplaceAndReplaceAfterElement) {
  // Each template places %SEARCH_STRING% in context, and an occurrence is replaced only when some
  // template fits around it.
  const std::vector<AnsiString> rules = {"%SEARCH_STRING% ", " %SEARCH_STRING%."};
  // With 9, which indexes no template, both templates apply anywhere. Dr followed by a blank fits
  // the first, " Dr." fits the second, and Drive fits neither.
  EXPECT_EQ(TzoStrings::RuleReplace(u"Dr Dr. Drive", u"Dr", u"Doctor", rules, 9), u"Doctor Doctor. Drive");
  EXPECT_EQ(TzoStrings::RuleReplace(u"a Dr.", u"Dr", u"Doctor", rules, 9), u"a Doctor.");
  // The template at Pos1RuleId applies only at position 1.
  EXPECT_EQ(TzoStrings::RuleReplace(u"Dr x Dr y", u"Dr", u"Doctor", rules, 0), u"Doctor x Dr y");
  // The first template is now tied to position 1, and the second needs a trailing dot, so this Dr
  // stays.
  EXPECT_EQ(TzoStrings::RuleReplace(u"x Dr y", u"Dr", u"Doctor", rules, 0), u"x Dr y");

  struct Case {
    // Rows: after each after-marker, the next source is replaced by destination, and a value
    // ending without a source gets destination appended, as in x=1;y=2 giving x=1|y=2|. A source
    // not preceded by a marker, like the final ; of a=1;2;, stays.
    String content, after, source, destination, expected;
  } cases[] = {
      {u"x=1;y=2", u"=", u";", u"|", u"x=1|y=2|"},
      {u"plain", u"=", u";", u"|", u"plain"},
      {u"a=1", u"", u";", u"|", u"a=1"},
      {u"a=1;2;", u"=", u";", u"|", u"a=1|2;"},
      {u"a==", u"=", u"", u"|", u"a==|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_EQ(TzoStrings::ReplaceAfterElement(c.content, c.after, c.source, c.destination), c.expected);
  }
}

TEST(TzoStrings, CharsBeforeStringAndBlanks) {
  // The two units before XY become one _. A count of 5 is cut from position 1, a count of -2 acts
  // like 2, and no match leaves the text unchanged.
  EXPECT_EQ(TzoStrings::ReplaceCharsBeforeString(u"abcdXY", u"XY", u"_", 1, 2), u"ab_XY");
  EXPECT_EQ(TzoStrings::ReplaceCharsBeforeString(u"aXY", u"XY", u"_", 1, 5), u"_XY");
  EXPECT_EQ(TzoStrings::ReplaceCharsBeforeString(u"abc", u"XY", u"_", 1, 2), u"abc");
  EXPECT_EQ(TzoStrings::ReplaceCharsBeforeString(u"abXY", u"XY", u"_", 1, -2), u"ab_XY");
  // The fifth argument ignores case, so xy matches XY and the single c before it is removed.
  EXPECT_EQ(TzoStrings::RemoveCharsBeforeString(u"abcdxy", u"XY", 1, 1, true), u"abcxy");

  EXPECT_EQ(TzoStrings::RemoveMoreThenOneBlanks(u"a   b  c d"), u"a b c d");
  // Runs are collapsed, not trimmed, so two blanks leave one.
  EXPECT_EQ(TzoStrings::RemoveMoreThenOneBlanks(u"  "), u" ");
  EXPECT_EQ(TzoStrings::RemoveBlankBetween(u"a =  b = c", u"=", u"%ALL%"), u"a = b =c");
  EXPECT_EQ(TzoStrings::RemoveBlankBetween(u"a  = b =c", u"%ALL%", u"="), u"a = b=c");
  // Only the blank between ( and a goes; the second ( is followed by b, so its blank stays.
  EXPECT_EQ(TzoStrings::RemoveBlankBetween(u"( a ( b", u"(", u"a"), u"(a ( b");
  // An opening quote without a closing one covers the rest of the text, so the comma after d"e is
  // replaced too.
  EXPECT_EQ(TzoStrings::ReplaceElementWhenInQuotationMarks(u"a,\"b,c\",d\"e,", u',', u';'), u"a,\"b;c\",d\"e;");
}

TEST(TzoStrings, ListChecksAndBuilding) {
  const std::vector<String> bad = {u"NULL", u"none"};
  // The third argument trims and the fourth ignores case; null only matches NULL with both on. An
  // empty list never invalidates.
  EXPECT_TRUE(TzoStrings::IsNotValid(u" null ", bad, true, true));
  EXPECT_FALSE(TzoStrings::IsNotValid(u" null ", bad, false, true));
  EXPECT_FALSE(TzoStrings::IsNotValid(u"x", std::vector<String>{}));
  EXPECT_EQ(TzoStrings::ClearIfNotValid(u" none", bad, true), u"");
  // Valid content is returned untrimmed.
  EXPECT_EQ(TzoStrings::ClearIfNotValid(u" ok ", bad, true), u" ok ");
  // The list is given as text split at ;. The last flag decides case, so NONE only clears when
  // case is ignored.
  EXPECT_EQ(TzoStrings::ClearIfNotValid(u"NONE", u"null;none", u";", false, true), u"");
  EXPECT_EQ(TzoStrings::ClearIfNotValid(u"NONE", u"null;none", u";", false, false), u"NONE");
  EXPECT_TRUE(TzoStrings::EndsWith(u"x.TIF", IndexedList{{u".pdf", u".tif"}}, true));
  EXPECT_FALSE(TzoStrings::EndsWith(u"x.TIF", IndexedList{{u".pdf", u".tif"}}, false));
  EXPECT_FALSE(TzoStrings::EndsWith(u"x", std::vector<String>{}));

  // With the flag on, r is joined too: REPLACE_LAST gives c+a+r and REPLACE_FIRST gives r+a+c.
  // With the flag off only c+a remains.
  EXPECT_EQ(TzoStrings::AppendW(u"c", u"a", u"r", true, TAPPEND_TYPE::REPLACE_LAST), u"car");
  EXPECT_EQ(TzoStrings::AppendW(u"c", u"a", u"r", false, TAPPEND_TYPE::REPLACE_LAST), u"ca");
  EXPECT_EQ(TzoStrings::AppendW(u"c", u"a", u"r", true, TAPPEND_TYPE::REPLACE_FIRST), u"rac");

  struct Case {
    String content;
    TSEARCH_TYPE pos;
    String expected;
  } cases[] = {
      {u"a", S::FIRST_POS, u"/a"}, {u"/a", S::FIRST_POS, u"/a"},  {u" /a", S::FIRST_POS, u" /a"},
      {u"a", S::LAST_POS, u"a/"},  {u"a", S::EACH_POS, u"/a/"},   {u"/a/", S::EACH_POS, u"/a/"},
      {u"", S::EACH_POS, u"//"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_EQ(TzoStrings::AddWhenNotBeginOrEnd(c.content, u"/", c.pos), c.expected);
  }
  EXPECT_EQ(TzoStrings::AddWhenNotBeginOrEnd(u"a", u"", S::EACH_POS), u"a");
}

TEST(TzoStrings, SearchesWithTemplates) {
  const std::vector<String> mr = {u"Mr %SEARCH_STRING%"};
  // The only Smith in Mr Smith sits inside the template and yields 0. Adding a free Smith yields
  // 2.
  EXPECT_EQ(TzoStrings::CheckSearchStringWithStringTemplates(u"Mr Smith and Smith", u"Smith", mr), 2);
  EXPECT_EQ(TzoStrings::CheckSearchStringWithStringTemplates(u"Mr Smith", u"Smith", mr), 0);
  EXPECT_EQ(TzoStrings::CheckSearchStringWithStringTemplates(u"none", u"Smith", mr), 0);
  // A template whose front would start before the text cannot hold the occurrence.
  EXPECT_EQ(TzoStrings::CheckSearchStringWithStringTemplates(u"Smith", u"Smith", std::vector<String>{u"M%SEARCH_STRING%"}), 1);

  // EACH_POS needs every a wrapped by < and >, FIRST_POS only the first and LAST_POS only the
  // last. Text without any a passes.
  EXPECT_TRUE(TzoStrings::CheckStringTemplate(u"<a> <a>", u"<", u"a", u">", S::EACH_POS));
  EXPECT_FALSE(TzoStrings::CheckStringTemplate(u"<a> a", u"<", u"a", u">", S::EACH_POS));
  EXPECT_TRUE(TzoStrings::CheckStringTemplate(u"<a> a", u"<", u"a", u">", S::FIRST_POS));
  EXPECT_FALSE(TzoStrings::CheckStringTemplate(u"<a> a", u"<", u"a", u">", S::LAST_POS));
  EXPECT_TRUE(TzoStrings::CheckStringTemplate(u"none", u"<", u"a", u">", S::EACH_POS));

  const std::vector<AnsiString> templates = {"Mr %SEARCH_STRING%"};
  // Returns the first occurrence outside every template. Smith at 4 is inside "Mr ", so 14 is
  // returned. An end of 10 excludes it, giving 0, and an empty template list gives the plain hit
  // at 4.
  EXPECT_EQ(TzoStrings::PosIgnoreTemplateW(u"Mr Smith and Smith", u"Smith", 1, 100, templates), 14);
  EXPECT_EQ(TzoStrings::PosIgnoreTemplateW(u"mr smith and SMITH", u"Smith", 1, 100, templates, true), 14);
  EXPECT_EQ(TzoStrings::PosIgnoreTemplateW(u"Mr Smith and Smith", u"Smith", 1, 10, templates), 0);
  EXPECT_EQ(TzoStrings::PosIgnoreTemplateW(u"Mr Smith", u"Smith", 1, 100, templates), 0);
  EXPECT_EQ(TzoStrings::PosIgnoreTemplateW(u"Mr Smith", u"Smith", 1, 100, {}), 4);
  EXPECT_TRUE(TzoStrings::ContainsBetweenIgnoreTemplates(u"Mr Smith and Smith", u"Smith", 1, 100, templates));
  EXPECT_EQ(TzoStrings::PosIgnoreTemplateW(u"", u"Smith", 1, 100, templates), 0);
  try {
    (void)TzoStrings::PosIgnoreTemplateW(u"", u"Smith", 1, 6, templates);
    FAIL() << "no error";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kMsgEndlessPosIgnoreTemplate);
    EXPECT_EQ(e.ClassName(), "EConvertError");
  }
}

TEST(TzoStrings, WildcardComparison) {
  struct Case {
    String text, pattern;
    bool star, underline, ignoreCase, expected;
    const char* note;
  } cases[] = {
      {u"anything", u"*", true, false, false, true, "star matches every text"},
      {u"", u"*", true, false, false, true, "star matches the empty text"},
      {u"abcdef", u"abc*", true, false, false, true, "prefix"},
      {u"xabc", u"*abc", true, false, false, true, "suffix"},
      {u"abcabc", u"*abc", true, false, false, false, "first occurrence taken, no retry"},
      {u"ab", u"a**b", true, false, false, false, "double star matches nothing"},
      {u"axb", u"a**b", true, false, false, false, "double star matches nothing either"},
      {u"a-middle-b", u"a*middle*b", true, false, false, true, "inner part"},
      {u"ABCdef", u"abc*", true, false, true, true, "ignoring case"},
      {u"ABCdef", u"abc*", true, false, false, false, "case-sensitive"},
      {u"abc", u"abc", true, false, false, true, "no sign: equal"},
      {u"abcd", u"abc", true, false, false, false, "no sign: must equal"},
      {u"abc", u"a_c", false, true, false, true, "one sign"},
      {u"ab", u"a_c", false, true, false, false, "one sign past the text"},
      {u"a_c", u"a_c", false, true, false, true, "sign standing for itself"},
      {u"abc", u"a*", false, true, false, false, "star off: literal"},
      {u"abcde", u"a_c*", true, true, false, true, "one sign in the first part"},
      {u"abxde", u"a_c*", true, true, false, false, "one sign in the first part, wrong letter"},
      {u"", u"", true, false, false, true, "empty pattern, empty text"},
      {u"x", u"", true, false, false, false, "empty pattern"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoStrings::EqualsExW(c.text, c.pattern, false, c.ignoreCase, c.star, c.underline), c.expected);
    // The overload with a percent reports only 100 or 0, matching the bool result.
    int32_t percent = -1;
    EXPECT_EQ(TzoStrings::EqualsExW(c.text, c.pattern, false, c.ignoreCase, c.star, c.underline, percent),
              c.expected);
    EXPECT_EQ(percent, c.expected ? 100 : 0);
  }
  // Trim applies to both sides, so " ab* " matches "  abcd ".
  EXPECT_TRUE(TzoStrings::EqualsExW(u"  abcd ", u" ab* ", true, false, true, false));
}

TEST(TzoStrings, WildcardComparisonWithFileNameSigns) {
  struct Case {
    String text, pattern;
    bool expected;
  } cases[] = {
      {u"abc.txt", u"*.t?t", true},   {u"abc.tat", u"*.t?t", true},    {u"abc.txx", u"*.t?t", false},
      {u"ABC.TXT", u"*.txt", true},   {u"abc.txt", u"*.?", false},     {u"zaqzqc", u"*a?b?c", false},
      {u"zaqbqc", u"*a?b?c", true},   {u"a", u"*x?", false},           {u"file1.pdf", u"file?.*", true},
      {u"file12.pdf", u"file?.*", false}, {u"x.pdf", u"*", true},      {u"readme", u"*.*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text + u" ~ " + c.pattern));
    // Here the signs are passed as texts with trim and ignore case on. ? takes exactly one unit,
    // so file12 fails file?.*, and the dot in *.* is literal, so readme fails.
    EXPECT_EQ(TzoStrings::EqualsExW(c.text, c.pattern, true, true, u"*", u"?"), c.expected);
  }
  // Equal signs: only many-mode; an empty many sign: only one-mode.
  EXPECT_TRUE(TzoStrings::EqualsExW(u"abc", u"a*", false, false, u"*", u"*"));
  // An empty many sign turns * into a literal, so a* no longer matches abc.
  EXPECT_TRUE(TzoStrings::EqualsExW(u"abc", u"a?c", false, false, String(), String(u"?")));
  EXPECT_FALSE(TzoStrings::EqualsExW(u"abc", u"a*", false, false, String(), String(u"?")));
}

TEST(TzoStrings, ScriptStringEscapesAgreeWithJson) {
  // JSON escapes the same units except that it leaves "/", escapes DEL and writes lower-case hex.
  String all;
  // Covers every unit up to 0x17F (controls, ASCII, Latin-1 and beyond), then a surrogate pair and
  // U+FFFD, so each unit of the pair must be escaped separately.
  for (char16_t unit = 0; unit < 0x180; ++unit) all.push_back(unit);
  all += u"\U0001F600\uFFFD";
  // The script reads the UTF-8 text from stdin, strips the quotes that json.dumps adds, and
  // applies the listed adjustments before writing the expected escapes to stdout.
  const std::string expected = test::Python(
      "import sys, json, re\n"
      "s = sys.stdin.buffer.read().decode('utf-8')\n"
      "e = json.dumps(s, ensure_ascii=True)[1:-1].replace('/', '\\\\/')\n"
      "e = re.sub(r'\\\\u([0-9a-f]{4})', lambda m: '\\\\u' + m.group(1).upper(), e)\n"
      "e = e.replace('\\\\u007F', '\\x7f')\n"
      "sys.stdout.write(e)",
      StringToUtf8(all));
  EXPECT_EQ(TzoStrings::StringToJScriptString(all), Widen(expected));
  EXPECT_EQ(TzoStrings::StringToJScriptString(u"\"\t\u00E9\u001F"), u"\\\"\\t\\u00E9\\u001F");
}

TEST(TzoStrings, ByteArraysKeepEveryByte) {
  // The explicit length of 5 keeps the leading NUL, which a C-string constructor would stop at.
  const AnsiString bytes("\x00\x01\xFF a", 5);
  const TbyteArray array = TzoStrings::StringToByteArray(bytes);
  EXPECT_EQ(array, (TbyteArray{0, 1, 255, 32, 97}));
  EXPECT_EQ(TzoStrings::ByteArrayToString(array), bytes);
  EXPECT_EQ(TzoStrings::ByteArrayToString({}), "");
}

}  // namespace
}  // namespace zo
