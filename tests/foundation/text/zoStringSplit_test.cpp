/*
 * Checks the padding, plural, position, cut, split, numeric and charset helpers of TzoStrings,
 * mostly through case tables run under SCOPED_TRACE. FakeList stands in for the system's string
 * lists: the split functions push each field through its Add. Setting refuseDuplicates makes Add
 * throw, so the tests can watch a split stop and return false. Several tables run the 8-bit and
 * wide variants against the same rows, converting with StringToAnsi.
 */
#include "foundation/text/zoStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using S = TSEARCH_TYPE;

// A vector-backed string list with the Add of the system's lists: it appends and, when told to,
// refuses duplicates with an exception.
template <class Text>
struct FakeList {
  // Fields in the order Add received them; tests may preload items to prove a split appends.
  std::vector<Text> items;
  // When set, Add throws on an equal item before appending, so the refused text never lands in
  // items.
  bool refuseDuplicates = false;
  // Returns the index of the new item.
  int Add(const Text& text) {
    if (refuseDuplicates && std::find(items.begin(), items.end(), text) != items.end()) {
      throw Exception("String list does not allow duplicates", "EStringListError");
    }
    items.push_back(text);
    return static_cast<int>(items.size()) - 1;
  }
};

TEST(TzoStrings, PaddingNeverCutsAndLimitsZeros) {
  // Zero padding never cuts a longer number. The zeros added are capped: width 100 gives 61 zeros
  // plus 5, and FillStrNullW to 70 also adds 61.
  EXPECT_EQ(TzoStrings::FillIntNull(42, 7), "0000042");
  EXPECT_EQ(TzoStrings::FillIntNull(12345678, 7), "12345678");
  EXPECT_EQ(TzoStrings::FillIntNull(5, 100), std::string(61, '0') + "5");
  // The zeros go in front of the sign, so -5 at width 4 becomes 00-5. A width of 0 or below adds
  // nothing.
  EXPECT_EQ(TzoStrings::FillIntNull(-5, 4), "00-5");
  EXPECT_EQ(TzoStrings::FillIntNull(INT64_MIN, 0), "-9223372036854775808");
  EXPECT_EQ(TzoStrings::FillIntNullW(42, 7), u"0000042");
  EXPECT_EQ(TzoStrings::FillIntNullW(7, -3), u"7");
  EXPECT_EQ(TzoStrings::FillStrNull("ab", 4), "00ab");
  EXPECT_EQ(TzoStrings::FillStrNullW(u"ab", 70), String(61, u'0') + u"ab");
  EXPECT_EQ(TzoStrings::FillBlankFront("ab", 4), "  ab");
  // Blank padding has no cap: 68 blanks bring ab to 70 units. FillBlankBack pads on the right and
  // never cuts.
  EXPECT_EQ(TzoStrings::FillBlankFront(u"ab", 70), String(68, u' ') + u"ab");
  EXPECT_EQ(TzoStrings::FillBlankBack(u"ab", 4), u"ab  ");
  EXPECT_EQ(TzoStrings::FillBlankBack("abcde", 4), "abcde");
}

TEST(TzoStrings, PluralSuffix) {
  // Only exactly 1 takes no suffix; 0 and -1 count as plural.
  for (const int count : {0, -1, 2, 1}) {
    SCOPED_TRACE(count);
    const bool one = count == 1;
    EXPECT_EQ(TzoStrings::ShowPluralS(count), one ? "" : "s");
    EXPECT_EQ(TzoStrings::Sps(count), one ? "" : "s");
    EXPECT_EQ(TzoStrings::ShowPluralSW(count), one ? u"" : u"s");
    EXPECT_EQ(TzoStrings::SpsW(count), one ? u"" : u"s");
    EXPECT_EQ(TzoStrings::ShowPluralStr(count, "en"), one ? "" : "en");
    EXPECT_EQ(TzoStrings::ShowPluralStrW(count, u"en"), one ? u"" : u"en");
  }
}

TEST(TzoStrings, PositionsFromTheRight) {
  // In archive.tar.gz the last dot is at 12 from the left (the L variants) and 3 from the right,
  // i.e. 14 - 12 + 1.
  EXPECT_EQ(TzoStrings::RightPosWL(u".", u"archive.tar.gz"), 12);
  EXPECT_EQ(TzoStrings::RightPosW(u".", u"archive.tar.gz"), 3);
  EXPECT_EQ(TzoStrings::RightPosL(".", "archive.tar.gz"), 12);
  EXPECT_EQ(TzoStrings::RightPos(".", "archive.tar.gz"), 3);
  EXPECT_EQ(TzoStrings::RightPos("z", "abz"), 1);
  // An absent, two-unit or empty text gives -1, not 0.
  for (const String& z : {String(u".."), String(), String(u"x")}) {
    SCOPED_TRACE(StringToUtf8(z));
    EXPECT_EQ(TzoStrings::RightPosWL(z, u"archive.tar.gz"), -1);
    EXPECT_EQ(TzoStrings::RightPosW(z, u"archive.tar.gz"), -1);
    EXPECT_EQ(TzoStrings::RightPosL(StringToAnsi(z), "archive.tar.gz"), -1);
    EXPECT_EQ(TzoStrings::RightPos(StringToAnsi(z), "archive.tar.gz"), -1);
  }

  // The needle comes first. Overlapping starts count, so aa in aaaa is last found at 3, and an
  // empty or absent needle gives 0.
  EXPECT_EQ(TzoStrings::LastPos("bc", "abcabc"), 5);
  EXPECT_EQ(TzoStrings::LastPos("aa", "aaaa"), 3);
  EXPECT_EQ(TzoStrings::LastPos("", "abc"), 0);
  EXPECT_EQ(TzoStrings::LastPos("x", "abc"), 0);

  struct OptCase {
    std::vector<AnsiString> texts;
    AnsiString s;
    int expected;
  } optCases[] = {
      {{".", ","}, "1.234,5", 2},  // the first text stands before the second
      {{".", ","}, "1,234.5", 2},  // it does not: the second text decides
      {{".", ","}, "1234,5", 5},   {{".", ","}, "1.5", 2}, {{"x"}, "abc", 0}, {{}, "abc", -1},
  };
  for (const OptCase& c : optCases) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(TzoStrings::OptPos(c.texts, c.s), c.expected);
  }

  // The parts are a, b and c. a is absent from xb,y and b is found at 2, so c is never reached.
  EXPECT_EQ(TzoStrings::PartPos(u"a,b,c", u"xb,y", u","), 2);
  EXPECT_EQ(TzoStrings::PartPos(u"a,b", u"b,", u","), -1);  // the last part is never tested
  EXPECT_EQ(TzoStrings::PartPos(u"a,b", u"a,", u""), -1);
  EXPECT_EQ(TzoStrings::PartPos(u",a", u"x,", u","), 2);  // an empty part searches the delimiter
}

TEST(TzoStrings, GetBetweenCutsBetweenMarkers) {
  struct Case {
    AnsiString str, f, l, expected;
    const char* note;
  } cases[] = {
      {"OBJ(pdf)", "(", ")", "pdf", "part name"},
      {"a)b(c)d", "(", ")", "c", "a closing marker in front is skipped"},
      {"a)b)(c)", "(", ")", "c", "several closing markers in front"},
      {"ab", "(", ")", "", "no markers"},
      {"(x", "(", ")", "", "no closing marker"},
      {"()", "(", ")", "", "nothing between"},
      {"x( y )", "(", ")", "y", "trimmed"},
      {"OBJ( pdf)", "(", "", "pdf)", "empty L: the trimmed rest"},
      {"xyz", "((", "", "yz", "empty L and no F: from the length of F"},
      {"ab", "ab", "b", "", "L inside F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoStrings::GetBetween(c.str, c.f, c.l), c.expected);
  }

  // The wide version runs to the last closing marker, giving a)b, and returns empty when no
  // closing marker follows the opening one.
  EXPECT_EQ(TzoStrings::GetBetweenW(u"x(a)b)c", u"(", u")"), u"a)b");
  EXPECT_EQ(TzoStrings::GetBetweenW(u"OBJ( pdf )", u"(", u")"), u"pdf");
  EXPECT_EQ(TzoStrings::GetBetweenW(u"x(a))", u"(", u"))"), u"");
  EXPECT_EQ(TzoStrings::GetBetweenW(u"a)b(c", u"(", u")"), u"");
  EXPECT_EQ(TzoStrings::GetBetweenW(u"abc", u"(", u")"), u"");
  EXPECT_EQ(TzoStrings::GetBetweenW(u"xyz", u"((", u""), u"yz");

  struct PosCase {
    String content, start, stop;
    int s, e;
    String result;
    int begin, end;
  } posCases[] = {
      {u"x[abc]y", u"[", u"]", 1, 1, u"abc", 2, 6},
      {u"x[ abc ]y[d]", u"[", u"]", 3, 3, u"d", 10, 12},
      {u"x[abc", u"[", u"", 1, 1, u"abc", 2, 0},
      {u"x[abc", u"[", u"]", 1, 1, u"", 2, 0},
      {u"x[abc]", u"[", u"]", 2, 1, u"", 0, 0},
      {u"x[abc]", u"[", u"]", 9, 9, u"", 0, 0},
  };
  for (const PosCase& c : posCases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    const TBetweenSearchResult r = TzoStrings::GetBetweenW(c.content, c.start, c.stop, c.s, c.e);
    EXPECT_EQ(r.ResultString, c.result);
    EXPECT_EQ(r.BeginPos, c.begin);
    EXPECT_EQ(r.EndPos, c.end);
  }
}

TEST(TzoStrings, SuffixesFlagsAndZeros) {
  // The suffix is added once: not again when it is present, and not to empty content.
  EXPECT_EQ(TzoStrings::CheckStringSuffixW(u"C:\\dir", u"\\"), u"C:\\dir\\");
  EXPECT_EQ(TzoStrings::CheckStringSuffixW(u"C:\\dir\\", u"\\"), u"C:\\dir\\");
  EXPECT_EQ(TzoStrings::CheckStringSuffixW(u"", u"\\"), u"");
  EXPECT_EQ(TzoStrings::CheckStringSuffixW(u"abc", u""), u"abc");
  EXPECT_EQ(TzoStrings::CheckStringSuffix("/tmp", "/"), "/tmp/");

  EXPECT_EQ(TzoStrings::ClearLeadingZerosW(u"000120"), u"120");
  // Only leading zeros go, and a text made only of zeros comes back unchanged.
  EXPECT_EQ(TzoStrings::ClearLeadingZerosW(u"000"), u"000");
  EXPECT_EQ(TzoStrings::ClearLeadingZerosW(u""), u"");
  EXPECT_EQ(TzoStrings::ClearLeadingZeros("0a0"), "a0");

  struct Case {
    String content, flag;
    TSEARCH_TYPE pos;
    String expected;
  } cases[] = {
      {u",a,b,", u",", S::EACH_POS, u"a,b"}, {u",a,b,", u",", S::FIRST_POS, u"a,b,"},
      {u",a,b,", u",", S::LAST_POS, u",a,b"}, {u",a,b,", u"", S::EACH_POS, u",a,b,"},
      {u",,a,,", u",", S::EACH_POS, u",a,"},  {u",", u",", S::EACH_POS, u""},
      {u" ,a", u",", S::FIRST_POS, u",a"},    {u"a, ", u",", S::LAST_POS, u"a, "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_EQ(TzoStrings::DeleteFlagWhenBeginOrEnd(c.content, c.flag, c.pos), c.expected);
    EXPECT_EQ(TzoStrings::DeleteFlagWhenBeginOrEndA(StringToAnsi(c.content), StringToAnsi(c.flag), c.pos),
              StringToAnsi(c.expected));
  }
}

TEST(TzoStrings, SplitAroundFirstOccurrenceAndNumbers) {
  String left = u"old", right = u"old";
  EXPECT_TRUE(TzoStrings::SplitFirstStringW(u"key=value=x", u"=", left, right));
  EXPECT_EQ(left, u"key");
  EXPECT_EQ(right, u"value=x");
  // On failure the whole text goes left and right is cleared, so both outputs are overwritten even
  // when no separator is found.
  EXPECT_FALSE(TzoStrings::SplitFirstStringW(u"plain", u"=", left, right));
  EXPECT_EQ(left, u"plain");
  EXPECT_EQ(right, u"");
  EXPECT_FALSE(TzoStrings::SplitFirstStringW(u"a=b", u"", left, right));
  EXPECT_EQ(left, u"a=b");
  String source = u"a::b";
  EXPECT_TRUE(TzoStrings::SplitFirstStringW(source, u"::", source, right));  // output aliases the input
  EXPECT_EQ(source, u"a");
  EXPECT_EQ(right, u"b");
  AnsiString l8, r8;
  // A separator at the very end still counts as found and leaves right empty.
  EXPECT_TRUE(TzoStrings::SplitFirstString("a=", "=", l8, r8));
  EXPECT_EQ(l8, "a");
  EXPECT_EQ(r8, "");

  String before = u"untouched", behind = u"untouched";
  // Unlike SplitFirstStringW, a failed number split leaves both outputs as they were.
  EXPECT_FALSE(TzoStrings::SplitBeforeFirstNumber(u"no digits", before, behind));
  EXPECT_FALSE(TzoStrings::SplitAfterLastNumber(u"no digits", before, behind, true, 2));
  EXPECT_EQ(before, u"untouched");
  EXPECT_EQ(behind, u"untouched");
  // The split falls before the first digit, so the digit starts the second part.
  EXPECT_TRUE(TzoStrings::SplitBeforeFirstNumber(u"Page 12 of 30", before, behind));
  EXPECT_EQ(before, u"Page ");
  EXPECT_EQ(behind, u"12 of 30");

  struct Case {
    String content;
    bool allow;
    int typeId;
    String before, behind;
  } cases[] = {
      {u"Date 12.05.", false, 2, u"Date 12.05", u"."},  {u"Date 12.05.", true, 2, u"Date 12.05.", u""},
      {u"Date 12/05/x", true, 2, u"Date 12/05/", u"x"}, {u"Sum 5,- EUR", true, 5, u"Sum 5,", u"- EUR"},
      {u"Sum 5,- EUR", true, 3, u"Sum 5", u",- EUR"},   {u"7", false, 0, u"7", u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_TRUE(TzoStrings::SplitAfterLastNumber(c.content, before, behind, c.allow, c.typeId));
    EXPECT_EQ(before, c.before);
    EXPECT_EQ(behind, c.behind);
  }
}

TEST(TzoStrings, CountOverlapping) {
  // Overlapping starts count, so aa occurs 3 times in aaaa. An empty needle counts 0.
  EXPECT_EQ(TzoStrings::GetStrCount("aaaa", "aa"), 3);
  EXPECT_EQ(TzoStrings::GetStrCountW(u"aaaa", u"aa"), 3);
  EXPECT_EQ(TzoStrings::GetStrCountW(u"a.b.c", u"."), 2);
  EXPECT_EQ(TzoStrings::GetStrCountW(u"abc", u""), 0);
  // Yields one x per element of the comma list, and an empty list still counts as one element.
  EXPECT_EQ(TzoStrings::GetReplacerStringForReplaceEachElement(u"a,b,c", u"x"), u"x,x,x");
  EXPECT_EQ(TzoStrings::GetReplacerStringForReplaceEachElement(u"", u"x"), u"x");
}

TEST(TzoStrings, SplitStringAddsEveryField) {
  struct Case {
    String source, at;
    std::vector<String> fields;
    const char* note;
  } cases[] = {
      {u"a,b,", u",", {u"a", u"b", u""}, "trailing separator gives an empty field"},
      {u"a;;b", u";", {u"a", u"", u"b"}, "empty field kept"},
      {u"", u",", {}, "empty source adds nothing"},
      {u"a,b", u"", {}, "empty separator adds nothing"},
      {u" a , \"b,c\" ", u",", {u" a ", u" \"b", u"c\" "}, "no trimming, no quoting"},
      {u"a::b:", u"::", {u"a", u"b:"}, "longer separator"},
      {u"a", u"aa", {u"a"}, "a tail that overlaps the separator is kept"},
      {u"xa", u"ab", {u"xa"}, "a tail that begins the separator is kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    FakeList<String> list;
    list.items = {u"kept"};
    EXPECT_TRUE(TzoStrings::SplitStringW(c.source, c.at, list));
    std::vector<String> expected = {u"kept"};
    expected.insert(expected.end(), c.fields.begin(), c.fields.end());
    EXPECT_EQ(list.items, expected);
  }

  FakeList<String> refusing;
  refusing.refuseDuplicates = true;
  // The third field a is refused, so the split returns false with a and b added, and c is never
  // reached.
  EXPECT_FALSE(TzoStrings::SplitStringW(u"a,b,a,c", u",", refusing));
  EXPECT_EQ(refusing.items, (std::vector<String>{u"a", u"b"}));

  // 8-bit source: a text list receives Windows-1252 text, a byte list the bytes.
  FakeList<String> wide;
  EXPECT_TRUE(TzoStrings::SplitString("\xE4/\x80", "/", wide));
  EXPECT_EQ(wide.items, (std::vector<String>{u"ä", u"€"}));
  FakeList<AnsiString> bytes;
  EXPECT_TRUE(TzoStrings::SplitString("\xE4/\x80/", "/", bytes));
  // A trailing separator yields a final empty field here too, and a refused duplicate makes the
  // 8-bit split return false.
  EXPECT_EQ(bytes.items, (std::vector<AnsiString>{"\xE4", "\x80", ""}));
  bytes.refuseDuplicates = true;
  EXPECT_FALSE(TzoStrings::SplitString("x/x", "/", bytes));
}

TEST(TzoStrings, NumericTests) {
  struct Case {
    String text;
    bool blanks, related, expected;
  } cases[] = {
      {u"1234", false, false, true},  {u"12 34", false, false, false}, {u"12 34", true, false, true},
      {u"-1,5", true, true, true},    {u"-1,5", false, true, false},   {u"-1,5", true, false, false},
      {u"", false, false, true},      {u"+1.5e3", true, true, false},  {u"\u0661", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoStrings::IsNumeric(c.text, c.blanks, c.related), c.expected);
  }
  EXPECT_TRUE(TzoStrings::IsNumeric("0815"));
  EXPECT_FALSE(TzoStrings::IsNumeric("08 15"));
  EXPECT_TRUE(TzoStrings::IsNumeric("08 15", true));
  EXPECT_TRUE(TzoStrings::IsNumeric(""));
  EXPECT_TRUE(TzoStrings::ContainsNumbers(u"abc1"));
  EXPECT_FALSE(TzoStrings::ContainsNumbers(u"abc"));
}

TEST(TzoStrings, CharacterSets) {
  // The first argument is the allowed set: the second text may use only its units, in any order
  // and repeated, and an empty text passes.
  EXPECT_TRUE(TzoStrings::VerifyCharset(u"abc", u"cab"));
  EXPECT_FALSE(TzoStrings::VerifyCharset(u"abc", u"abd"));
  EXPECT_TRUE(TzoStrings::VerifyCharset(u"abc", u""));
  EXPECT_TRUE(TzoStrings::VerifyCharset(u"a€", u"€a€"));
  EXPECT_FALSE(TzoStrings::VerifyCharset(u"a€", u"a$"));
  // Keeps only units of the set, in text order. An empty set returns the text unchanged.
  EXPECT_EQ(TzoStrings::ApplyCharset(u"ab€", u"xa€yb"), u"a€b");
  EXPECT_EQ(TzoStrings::ApplyCharset(u"", u"xyz"), u"xyz");

  EXPECT_EQ(kFileNameCharSet.Count(), 42);
  for (const char16_t unit : StringView(u"\"*/:<>?\\|\u007F\u0000\u001F", 12)) EXPECT_TRUE(kFileNameCharSet.Contains(unit));
  for (const char16_t unit : String(u" .-_a\u0080\u00FF\u0100")) EXPECT_FALSE(kFileNameCharSet.Contains(unit));
  // With true, set members are removed. With false, only members are kept, so the set built from
  // a, b and 0xE4 keeps abä.
  EXPECT_EQ(TzoStrings::ApplyTzoCharset(u"a:b?c.txt", kFileNameCharSet, true), u"abc.txt");
  EXPECT_EQ(TzoStrings::ApplyTzoCharset(u"x\u20AC\u0001y", kFileNameCharSet, true), u"x\u20ACy");
  const TzoCharSet letters{'a', 'b', 0xE4};
  EXPECT_EQ(TzoStrings::ApplyTzoCharset(u"abäc\u20AC", letters, false), u"abä");
  EXPECT_EQ(TzoStrings::ApplyTzoCharset(u"abäc\u20AC", letters, true), u"c\u20AC");

  struct Case {
    AnsiString text, charset;
    bool controls, blanks;
    AnsiString expected;
  } cases[] = {
      {"a\tb!!c  d", "abcd ", true, false, "a b c d"},
      {"a\tb!!c  d", "abcd ", true, true, "abcd"},
      {"  ab  ", "ab", false, false, "ab"},
      {"\tab\t", "\tab", false, false, "ab"},
      {"a\tb", "\tab", false, false, "a\tb"},
      {"xyz", "", false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TzoStrings::ApplyCharsetA(c.text, c.charset, c.controls, c.blanks), c.expected);
  }
}

TEST(TzoStrings, ControlCharsAndBreaks) {
  // Units below 32 become blanks, and DEL (\x7F) is kept.
  EXPECT_EQ(TzoStrings::DeleteControlChars("a\x01" "b\x1F\x7F"), "a b \x7F");
  // The StringView length of 4 keeps the embedded NUL, which is then turned into a blank.
  EXPECT_EQ(TzoStrings::DeleteControlChars(StringView(u"a\u0000b\n", 4)), String(u"a b "));
  EXPECT_EQ(TzoStrings::DeleteControlCharsW(u"\tx"), u" x");
  EXPECT_EQ(TzoStrings::Breaks2BlanksW(u"a\r\nb\nc\rd"), u"a b c\rd");
  // \r\n and \n each become one blank and a lone \r stays. Traced: \r, then \r\n to a blank, \n to
  // a blank, then \r.
  EXPECT_EQ(TzoStrings::Breaks2BlanksW(u"\r\r\n\n\r"), u"\r  \r");
  EXPECT_EQ(TzoStrings::Breaks2Blanks("a\r\nb\nc\rd"), "a b c\rd");
}

}  // namespace
}  // namespace zo
