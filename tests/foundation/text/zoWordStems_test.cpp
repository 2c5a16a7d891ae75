/*
 * Checks TzoStrings word splitting and stemming through table cases and single calls.
 * GetEachFragment is fed content, a lower-case flag and the characters to split on. StemStringW is
 * run with a stop-word folder and a language, a folder without its final separator, a missing file
 * and no language at all; its one-word overload returns a string. StemStringUseCacheW takes stop
 * words from the process-wide TzoStopwordCache instead of files. FindSpacedWritingWords joins
 * letters written with blanks between them, with or without a search list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoStrings.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Items;

TEST(TzoStrings, GetEachFragmentSplitsWords) {
  // Each case holds the splitter's three inputs and the exact word list expected, order included.
  struct Case {
    String content;
    bool toLower;
    String ignore;
    std::vector<String> expected;
  };
  // The second case shows that two blanks in a row give no empty word between them, while the
  // third shows that blanks at the ends do.
  const Case cases[] = {
      {u"Don't stop", true, u"'", {u"don", u"t", u"stop"}},
      {u"Don't  stop", false, u"", {u"Don't", u"stop"}},
      {u" a1b2 ", false, u"\r,1,2,\n, ", {u"", u"a", u"b", u""}},  // blanks at either end give empty words
      {u"", true, u"x", {}},
  };
  for (const Case& c : cases) {
    // The trace names the input, so a failing case can be told apart from the others.
    SCOPED_TRACE(StringToUtf8(c.content));
    TStringList words;
    TzoStrings::GetEachFragment(c.content, c.toLower, c.ignore, words);
    EXPECT_EQ(Items(words), c.expected);
  }
}

TEST(TzoStrings, StemStringWithStopWordFile) {
  const test::TempDir dir;
  // The call below passes " EN " and still finds this file, since "the" and "and" drop out of its
  // result.
  test::WriteFileBytes(dir.Path() / "stopList_en.txt", "the\r\nand\r\n");
  TStringList stems;
  // With a minimum of 4, "42" is dropped while "Cats" passes and comes back as "cat".
  TzoStrings::StemStringW(u"Running the Cats and dogs, 42 times", Utf8ToString(dir.Folder()), u" EN ", true, true, 4, stems, true);
  EXPECT_EQ(Items(stems), (std::vector<String>{u"run", u"cat", u"dog", u"time"}));

  // The folder without its final separator, stop words off, digits kept, short words dropped.
  const std::string folder = dir.Path().string();
  TStringList all;
  TzoStrings::StemStringW(u"the cats 42", Utf8ToString(folder), u"en", false, false, 3, all, false);
  // "the" has exactly 3 letters and meets the minimum of 3, while "42" has 2 and is dropped.
  EXPECT_EQ(Items(all), (std::vector<String>{u"the", u"cat"}));
  TStringList stopped;
  TzoStrings::StemStringW(u"x the cats", Utf8ToString(folder), u"en", false, false, 1, stopped, true);
  // The final flag set to true removes "the"; the minimum of 1 keeps "x".
  EXPECT_EQ(Items(stopped), (std::vector<String>{u"x", u"cat"}));

  // A missing stop-word file removes nothing and reports nothing.
  TStringList missing;
  TzoStrings::StemStringW(u"x the cats", Utf8ToString(dir.Folder() + "none/"), u"en", false, false, 1, missing, true);
  // The folder "none/" was never created, so nothing is removed.
  EXPECT_EQ(Items(missing), (std::vector<String>{u"x", u"the", u"cat"}));
}

TEST(TzoStrings, StemStringWithoutALanguageReturnsFlatWords) {
  TStringList words;
  TzoStrings::StemStringW(u"Gr\u00F6\u00DFe-Ma\u00DF x", u"", u"xx", false, false, 10, words, true);
  // The minimum of 10 removes none of these words here.
  EXPECT_EQ(Items(words), (std::vector<String>{u"groesse", u"mass", u"x"}));
}

TEST(TzoStrings, StemStringGermanUsesTheGermanStemmer) {
  TStringList words;
  TzoStrings::StemStringW(u"Katzen", u"", u"de", true, false, 1, words, false);
  EXPECT_EQ(Items(words), std::vector<String>{u"katz"});
}

TEST(TzoStrings, StemOneWord) {
  // The one-word overload returns an empty string when the word is below the minimum, as the
  // second call shows.
  EXPECT_EQ(TzoStrings::StemStringW(u"Running", u"en", true, false, 3), u"run");
  EXPECT_EQ(TzoStrings::StemStringW(u"Running", u"en", true, false, 10), u"");
  EXPECT_EQ(TzoStrings::StemStringW(u"  ", u"en", true, false, 0), u"");
  EXPECT_EQ(TzoStrings::StemStringW(u"Abc123", u"xx", false, true, 10), u"abc");
  // More than one word comes back joined by CRLF.
  EXPECT_EQ(TzoStrings::StemStringW(u"two words", u"xx", false, false, 0), u"two\r\nwords");
}

TEST(TzoStrings, StemStringUseCacheW) {
  TzoStopwordCache& cache = TzoStopwordCache::GetInstance();
  // ASSERT stops the test here, because the expected stems rely on "the" being a Swedish stop
  // word.
  ASSERT_TRUE(cache.SetListForLanguage(u"the", u"sv"));
  TStringList stems;
  TzoStrings::StemStringUseCacheW(u"Fisken THE b\u00E5tarna", u"sv", true, false, 1, stems, true);
  // Flattening blanks out the non-ASCII letter; the Swedish stemmer takes the words.
  EXPECT_EQ(Items(stems), (std::vector<String>{u"fisk", u"b", u"tarn"}));
  // The cache is shared by the whole process, so the list is removed to keep it out of later
  // tests.
  cache.RemoveListForLanguage(u"sv");

  // "sp" belongs to the other family only: no stemming here.
  TStringList plain;
  TzoStrings::StemStringUseCacheW(u"Cantando 12", u"sp", true, true, 1, plain, true);
  EXPECT_EQ(Items(plain), std::vector<String>{u"cantando"});
  TStringList spanish;
  TzoStrings::StemStringUseCacheW(u"Cantando", u"es", true, true, 1, spanish, false);
  EXPECT_EQ(Items(spanish), std::vector<String>{u"cant"});
}

TEST(TzoStrings, FindSpacedWritingWords) {
  TStringList found;
  TzoStrings::FindSpacedWritingWords(u"Bitte R e c h n u n g  senden, x y ab", nullptr, found);
  EXPECT_EQ(Items(found), std::vector<String>{u"Rechnung"});  // a run of two is never judged

  // The empty entry and "Mahnung" don't match; "R e c h n u g" lacks one letter and still matches
  // "Rechnung".
  TStringList search;
  search.Add(u"");
  search.Add(u"Mahnung");
  search.Add(u"Rechnung");
  TStringList matched;
  TzoStrings::FindSpacedWritingWords(u"Bitte R e c h n u g senden", &search, matched);
  EXPECT_EQ(Items(matched), std::vector<String>{u"Rechnung"});  // 85.7 against the threshold 62.5

  TStringList atEnd;
  const TStringList rechnung = [] {
    TStringList list;
    list.Add(u"Rechnung");
    return list;
  }();
  // A spaced run that ends the text is still found.
  TzoStrings::FindSpacedWritingWords(u"Betreff: R e c h n u n g", &rechnung, atEnd);
  EXPECT_EQ(Items(atEnd), std::vector<String>{u"Rechnung"});
}

}  // namespace
}  // namespace zo
