/*
 * Tests the regular-expression helpers of TzoStrings: collecting matches, testing and rating a
 * match, picking one capture group, and pulling IDs and numbers out of text. Results are appended
 * to the list passed in. A bad pattern raises an Exception.
 */
#include "foundation/text/zoStrings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Items;

TEST(TzoStrings, GetAllRegExResultsSkipsBlankMatchesAndKeepsTheRestUntrimmed) {
  TStringList results;
  results.Add(u"earlier");
  // The pattern can match empty or blank text almost anywhere; those matches are skipped. So only
  // " 12 " is added, blanks kept, after the existing entry, and the three blanks before "c" are
  // dropped.
  TzoStrings::GetAllRegExResults(u"a 12 b   c", u" *[0-9]* *", results);
  EXPECT_EQ(Items(results), (std::vector<String>{u"earlier", u" 12 "}));

  TAnsiStringList bytes;
  // The byte-string overload works on single bytes, so the class finds both two-byte runs.
  TzoStrings::GetAllRegExResults(AnsiStringView("Gr\xFC\xDF" "e gr\xFC\xDF"), AnsiStringView("[\xDF\xFC]+"), bytes);
  ASSERT_EQ(bytes.Count(), 2);
  EXPECT_EQ(bytes.Get(0), "\xFC\xDF");
}

TEST(TzoStrings, InvalidExpressionsRaiseTheEngineError) {
  TStringList results;
  try {
    TzoStrings::GetAllRegExResults(u"abc", u"[a-", results);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "ERegExpr");
  }
  EXPECT_THROW((void)TzoStrings::CheckRegularExpressionOnStr(u"(", u"x"), Exception);
}

TEST(TzoStrings, CheckAndEqualsRegEx) {
  EXPECT_TRUE(TzoStrings::CheckRegularExpressionOnStr(u"[0-9]+", u"ab 7"));
  EXPECT_FALSE(TzoStrings::CheckRegularExpressionOnStr(u" +", u"a b"));  // blank matches do not count
  int32_t percent = -1;
  // percent is 100 on a match and 0 otherwise.
  EXPECT_TRUE(TzoStrings::EqualsRegExW(u"abc123", u"[0-9]+", percent));
  EXPECT_EQ(percent, 100);
  EXPECT_FALSE(TzoStrings::EqualsRegExW(u"abc123", u"x*", percent));  // the first match is empty
  EXPECT_EQ(percent, 0);
  EXPECT_TRUE(TzoStrings::EqualsRegExW(u"a b", u" ", percent));  // a blank counts here
}

TEST(TzoStrings, FirstRegExResultFromList) {
  TStringList phases;
  phases.Add(u"  ");
  phases.Add(u"[A-Z]{3}");
  phases.Add(u"[0-9]+");
  int32_t index = 7;
  // Patterns are tried in list order, and the first that matches gives the text and its index. The
  // two-blank pattern never matches the single blank.
  EXPECT_EQ(TzoStrings::GetFirstRegExResultAndIndexFromList(u"abc 42", phases, index), u"42");
  EXPECT_EQ(index, 2);
  // A negative start index begins at the first pattern; a start past the last pattern gives empty
  // text and index -1.
  EXPECT_EQ(TzoStrings::GetFirstRegExResultAndIndexFromList(u"ABC 42", phases, -5, index), u"ABC");
  EXPECT_EQ(index, 1);
  EXPECT_EQ(TzoStrings::GetFirstRegExResultAndIndexFromList(u"ABC 42", phases, 3, index), u"");
  EXPECT_EQ(index, -1);
}

TEST(TzoStrings, GetFromRegularExpressionExPicksOneGroup) {
  const String pattern = u"(Nr\\.)( [0-9]+)(/[0-9]{2})";
  struct Case {
    int32_t elementNo;
    String expected;
  };
  for (const Case& c : {Case{2, u" 4711"}, Case{1, u"Nr."}, Case{3, u"/24"}}) {
    SCOPED_TRACE(c.elementNo);
    TStringList results;
    // elementNo counts capture groups from 1, so 2 gives " 4711" with its leading blank.
    TzoStrings::GetFromRegularExpressionEx(pattern, u"Invoice Nr. 4711/24.", c.elementNo, 0, 0, results);
    EXPECT_EQ(Items(results), std::vector<String>{c.expected});
  }
  // An earlier entry is cut as well; one the side expressions do not match stays as it is.
  TStringList results;
  results.Add(u"Nr. 1/99");
  results.Add(u"unrelated");
  TzoStrings::GetFromRegularExpressionEx(AnsiStringView("(Nr\\.)( [0-9]+)(/[0-9]{2})"), AnsiStringView("Nr. 5/01"), 2,
                                         0, 0, results);
  // The existing "Nr. 1/99" is cut to group 2 and the non-matching entry stays; the new result is
  // appended after them.
  EXPECT_EQ(Items(results), (std::vector<String>{u" 1", u"unrelated", u" 5"}));
}

TEST(TzoStrings, GetFromRegularExpressionExNeedsTheGroup) {
  TStringList results;
  try {
    TzoStrings::GetFromRegularExpressionEx(u"(a)(b)(c)", u"abc", 4, 0, 0, results);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kMsgElementNoNotFound);
  }
}

TEST(TzoStrings, GetAllIDsAndNumbers) {
  TStringList ids;
  // Separators inside an ID are removed, and its length, prefix included, must lie from 5 to 8:
  // "R12-34" becomes "R1234".
  TzoStrings::GetAllIDs(u"R12-34 R9 R1-2-3-4-5-6-7-8-9", u"R", u"", u"-", 5, 8, ids);
  EXPECT_EQ(Items(ids), std::vector<String>{u"R1234"});  // R9 too short, the last too long
  TStringList ids2;
  TzoStrings::GetAllIDs(u"ID:1 2 3; ID:4", u"ID:", u";", u" ,,", 1, 10, ids2);
  EXPECT_EQ(Items(ids2), std::vector<String>{u"ID:123;"});

  struct Case {
    bool point;
    bool comma;
    std::vector<String> expected;
  };
  // The flags let a point or a comma stay inside a number; a trailing one, as in "7." or "12,", is
  // never taken.
  const Case cases[] = {
      {true, true, {u"1.234,50", u"7", u"12"}},
      {false, true, {u"1", u"234,50", u"7", u"12"}},
      {false, false, {u"1", u"234", u"50", u"7", u"12"}},
  };
  for (const Case& c : cases) {
    TStringList numbers;
    TzoStrings::GetAllNumbers(u"Summe 1.234,50 EUR, Nr. 7. und 12,", c.point, c.comma, numbers);
    EXPECT_EQ(Items(numbers), c.expected);
  }
}

}  // namespace
}  // namespace zo
