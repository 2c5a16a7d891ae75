/*
 * Checks the smaller text-mining helpers of TzoStrings: word and match counts, inserting and
 * grouping, collapsing runs, prefix and suffix tests, number and currency parsing, abbreviations,
 * quoted-printable decoding and HTML to text. Most checks are single expectations on fixed inputs.
 * Quoted-printable decoding is also compared with Python's quopri module on the same samples.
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
using test::ListOf;

TEST(TzoStrings, WordAndElementCounts) {
  // Only the blank separates words, so a tab joins a and b into one word. The word to count after
  // is found without case, and -1 comes back when it is missing.
  EXPECT_EQ(TzoStrings::GetWordCount(u"  a   b  c  "), 3);
  EXPECT_EQ(TzoStrings::GetWordCount(u" \t "), 0);
  EXPECT_EQ(TzoStrings::GetWordCount(u"a\tb"), 1);  // only the blank separates
  EXPECT_EQ(TzoStrings::GetWordCountAfter(u"Total amount 12 EUR", u"AMOUNT", -1), 2);
  EXPECT_EQ(TzoStrings::GetWordCountAfter(u"Total 12 EUR", u"amount", -1), -1);

  String text = u"AaAa";
  // With the flag false, case counts and nothing matches. With true, AA is found three times,
  // overlaps included, and the passed text is lower-cased in place.
  EXPECT_EQ(TzoStrings::GetStrCountExW(text, u"aa", false), 0);
  EXPECT_EQ(text, u"AaAa");
  EXPECT_EQ(TzoStrings::GetStrCountExW(text, u"AA", true), 3);  // overlapping
  EXPECT_EQ(text, u"aaaa");

  // Elements match without case. The empty element and the absent x do not count.
  EXPECT_EQ(TzoStrings::GetIncludedElementCountW(u"Rechnung Nr 5", ListOf({u"RECHNUNG", u"", u"nr", u"x"})), 2);
  EXPECT_EQ(TzoStrings::GetLengthIgnoreLetters(u" a-b.c ", u"-,.", true), 3);
  EXPECT_EQ(TzoStrings::GetLengthIgnoreLetters(u" a-b ", u"-", false), 4);  // a single element
}

TEST(TzoStrings, AddAndFillEachPosition) {
  // The position is zero-based, and a position past the end appends.
  EXPECT_EQ(TzoStrings::Add(u"abc", u"X", 0), u"Xabc");
  EXPECT_EQ(TzoStrings::Add(u"abc", u"X", 2), u"abXc");
  EXPECT_EQ(TzoStrings::Add(u"abc", u"X", 9), u"abcX");

  struct Case {
    String content;
    int32_t letters;
    int32_t times;
    bool fromBehind;
    String expected;
  };
  // Groups are counted from the end when fromBehind is set, and times caps the inserts, so one
  // insert gives 1234.567. When times allows more, a separator also goes at the outer edge, as in
  // .123.456. A zero group size, a zero count or empty content leaves the text as it is.
  const Case cases[] = {
      {u"1234567", 3, 2, true, u"1.234.567"},
      {u"1234567", 3, 2, false, u"123.456.7"},
      {u"1234567", 3, 1, true, u"1234.567"},
      {u"123456", 3, 5, true, u".123.456"},
      {u"123456", 3, 5, false, u"123.456."},
      {u"1234567", 0, 2, true, u"1234567"},
      {u"1234567", 3, 0, true, u"1234567"},
      {u"", 3, 2, true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.expected));
    EXPECT_EQ(TzoStrings::FillEachPosition(c.content, u".", c.letters, c.times, c.fromBehind), c.expected);
  }
  // A longer element keeps its own order from behind.
  EXPECT_EQ(TzoStrings::FillEachPosition(u"1234567", u"ab", 3, 2, true), u"1ab234ab567");
}

TEST(TzoStrings, RemoveMoreThenOnCollapsesRuns) {
  // Each run of the element shrinks to one. With 2 as the third argument, the leading double
  // backslash survives while later runs still shrink. An empty element changes nothing, and a
  // two-character element collapses as a whole.
  EXPECT_EQ(TzoStrings::RemoveMoreThenOn(u"a\\\\\\b\\\\c\\", u"\\"), u"a\\b\\c\\");
  EXPECT_EQ(TzoStrings::RemoveMoreThenOn(u"\\\\srv\\\\share\\\\\\x", u"\\", 2), u"\\\\srv\\share\\x");
  EXPECT_EQ(TzoStrings::RemoveMoreThenOn(u"abab", u""), u"abab");
  EXPECT_EQ(TzoStrings::RemoveMoreThenOn(u"xyxyxyz", u"xy"), u"xyz");
}

TEST(TzoStrings, BeginsOrEndsWithOneOfElements) {
  const TStringList list = ListOf({u"Nr.", u" rg "});
  // The third flag makes the match ignore case. The fourth is needed for the padded element " rg "
  // to match text ending in RG and blanks.
  EXPECT_TRUE(TzoStrings::BeginWithOneOfElements(u"nr. 5", list, true, false));
  EXPECT_FALSE(TzoStrings::BeginWithOneOfElements(u"nr. 5", list, false, false));
  EXPECT_TRUE(TzoStrings::EndsWithOneOfElements(u"Betrag RG  ", list, true, true));
  EXPECT_FALSE(TzoStrings::EndsWithOneOfElements(u"Betrag RG  ", list, true, false));
}

TEST(TzoStrings, StandardizeMinusInNumeric) {
  struct Case {
    String content;
    TSEARCH_TYPE position;
    bool result;
    String after;
  };
  // The content is trimmed in every case. FIRST_POS moves a trailing minus to the front and
  // LAST_POS moves a leading minus to the end, while EACH_POS leaves it in place. Text without a
  // minus gives true, and a minus between digits gives false.
  const Case cases[] = {
      {u" 12,50- ", TSEARCH_TYPE::FIRST_POS, true, u"-12,50"},
      {u"-12,50", TSEARCH_TYPE::LAST_POS, true, u"12,50-"},
      {u" 12,50- ", TSEARCH_TYPE::EACH_POS, true, u"12,50-"},
      {u"12,50", TSEARCH_TYPE::FIRST_POS, true, u"12,50"},
      {u" 1-2 ", TSEARCH_TYPE::FIRST_POS, false, u"1-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    String content = c.content;
    EXPECT_EQ(TzoStrings::StandardizeMinusInNumeric(content, c.position), c.result);
    EXPECT_EQ(content, c.after);
  }
}

TEST(TzoStrings, GetDezimalSignVotes) {
  // The sign used more often as decimal sign wins. Without numbers, and on a tie, the comma is
  // returned.
  EXPECT_EQ(TzoStrings::GetDezimalSign(u"1.234,56 EUR and 99,90 EUR", false, false, false), u",");
  EXPECT_EQ(TzoStrings::GetDezimalSign(u"3.50 and 12.75", false, false, false), u".");
  EXPECT_EQ(TzoStrings::GetDezimalSign(u"no numbers", false, false, false), u",");
  EXPECT_EQ(TzoStrings::GetDezimalSign(u"1.5 and 2,5", false, false, false), u",");  // a tie
  // Recognised letters: O and l read as digits.
  EXPECT_EQ(TzoStrings::GetDezimalSign(u"l2.5O und 3.OO", true, true, false), u".");
  EXPECT_EQ(TzoStrings::GetDezimalSign(u"12 . 50", false, true, false), u".");
}

TEST(TzoStrings, GetAllCurrencies) {
  TStringList codes;
  codes.Add(u"XXX");
  // Codes are appended after what the list already holds. They are not in text order: the three
  // dollar mentions come together, and yen comes last.
  TzoStrings::GetAllCurrencies(
      u"10 Euro, 5 \u20AC, 3 US$, 7 Dollar, 2 Schweizer Franken, 1 yen, 4 Amerikanische Dollar, 8 russischer Rubel",
      codes);
  // Names of two words map to their codes as well.
  EXPECT_EQ(Items(codes),
            (std::vector<String>{u"XXX", u"EUR", u"EUR", u"USD", u"USD", u"USD", u"CHF", u"RUB", u"JPY"}));
  TStringList none;
  TzoStrings::GetAllCurrencies(u"nothing", none);
  EXPECT_EQ(none.Count(), 0);
}

TEST(TzoStrings, GetAbbreviationList) {
  TStringList list;
  // Prefixes shrink one letter at a time down to the minimum, each with a dot when the flag is
  // set. The consonant form Rchnng. follows the prefix of its own length. For a leading umlaut,
  // each length comes first with the umlaut as two letters and then as written.
  TzoStrings::GetAbbreviationList(u"Rechnung", 3, true, list);
  EXPECT_EQ(Items(list),
            (std::vector<String>{u"Rechnun.", u"Rechnu.", u"Rchnng.", u"Rechn.", u"Rech.", u"Rec."}));

  TStringList umlaut;
  TzoStrings::GetAbbreviationList(u"\u00C4rger", 2, false, umlaut);
  EXPECT_EQ(Items(umlaut), (std::vector<String>{u"Aerg", u"\u00C4rge", u"\u00C4rgr", u"Aer", u"\u00C4rg", u"Ae",
                                                u"\u00C4r"}));

  TStringList consonants;
  TzoStrings::GetAbbreviationList(u"Str", 1, false, consonants);
  // A word without vowels is its own consonant form, added first.
  EXPECT_EQ(Items(consonants), (std::vector<String>{u"Str", u"St", u"S"}));
  TStringList noVowel;
  TzoStrings::GetAbbreviationList(u"Strg", 5, true, noVowel);
  // A minimum above the word length leaves only the word with its dot.
  EXPECT_EQ(Items(noVowel), std::vector<String>{u"Strg."});

  TStringList empty;
  TzoStrings::GetAbbreviationList(u"", 1, true, empty);
  EXPECT_EQ(empty.Count(), 0);
}

TEST(TzoStrings, QuotedPrintableMatchesPythonQuopri) {
  const AnsiString samples[] = {
      "Gr=FC=DFe",
      "soft =\r\nbreak and =3D sign",
      "lower =e4 case, line=\nfeed",
      "plain text",
  };
  for (const AnsiString& sample : samples) {
    SCOPED_TRACE(sample);
    const std::string expected =
        test::Python("import quopri,sys;sys.stdout.buffer.write(quopri.decodestring(sys.stdin.buffer.read()))", sample);
    EXPECT_EQ(TzoStrings::ReplaceQuotedPrintable(sample), expected);
  }
}

TEST(TzoStrings, QuotedPrintableEdgeCases) {
  // A bad hex pair is dropped, a single hex digit at the end becomes a line feed, and a lone
  // equals sign at the end goes away.
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintable("a=ZZb"), "ab");
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintable("x=A"), "x\n");
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintable("x="), "x");
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintable("a==\r\n\r\nb"), "ab");  // soft breaks removed until none is left

  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintableSimple("Gr=fc=DFe=20x=2C=2E=0A"), "Gr\xFC\xDF" "ex.");
  // The simple form decodes only some escapes, and these four stay as written.
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintableSimple("=DD=ED=FD=41"), "=DD=ED=FD=41");
  // A decoded "=" can form an escape with what follows for a later pair.
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintableSimple("=3DFC"), "\xFC");
  EXPECT_EQ(TzoStrings::ReplaceQuotedPrintableSimple("ab=\r\ncd"), "abcd");
}

TEST(TzoStrings, HtmlToTextReadsTheBody) {
  // Entities are decoded and tags dropped. Each paragraph but the last ends in a CR LF line break.
  EXPECT_EQ(TzoStrings::HtmlToText(u"<p>Gr&uuml;&szlig;e</p><p>an <b>alle</b></p>"), u"Gr\u00FC\u00DFe\r\nan alle");
  EXPECT_EQ(TzoStrings::HtmlToText(u""), u"");
}

}  // namespace
}  // namespace zo
