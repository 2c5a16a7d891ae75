/*
 * Tests stop-word removal with the word list taken from a file, from a given text or from a
 * per-language cache, and tests that cache, which is a process-wide singleton. The file form
 * detects UTF-8 and UTF-16 byte-order marks and otherwise reads Windows-1252, and it matches words
 * without regard to case. Tests that store lists in the cache remove them again, because the
 * singleton outlives each test.
 */
#include <gtest/gtest.h>

#include <string>

#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoStrings, DeleteStopWordsFromAFile) {
  const test::TempDir dir;
  const auto path = dir.Path() / "stop.txt";
  // The file mixes CRLF and LF line ends, and its upper-case entry still removes the lower-case
  // word in the text.
  test::WriteFileBytes(path, "the\r\nF\xDCR\n");  // Windows-1252 without a byte-order mark
  // A word is removed only with a blank on both sides, so the leading and trailing "the" stay.
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"the cat the", path), u"the cat the");  // only between blanks
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"a the b THE c", path), u"a b c");
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"gut f\u00FCr dich", path), u"gut dich");

  // With a UTF-8 byte-order mark the same word is read as UTF-8, not as Windows-1252.
  test::WriteFileBytes(path,
                       "\xEF\xBB\xBF"
                       "f\xC3\xBCr\n");  // UTF-8
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"gut f\u00FCr dich", path), u"gut dich");
  // The UTF-16 little-endian and big-endian marks each select the matching byte order.
  test::WriteFileBytes(path, std::string("\xFF\xFE"
                                         "f\0\xFC\0r\0",
                                         8));  // UTF-16 LE
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"gut f\u00FCr dich", path), u"gut dich");
  test::WriteFileBytes(path, std::string("\xFE\xFF\0f\0\xFC\0r", 8));  // UTF-16 BE
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"gut f\u00FCr dich", path), u"gut dich");

  try {
    (void)TzoStrings::DeleteStopWords(u"a b", dir.Path() / "missing.txt");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // A missing list file raises EFOpenError instead of returning the text unchanged.
    EXPECT_EQ(e.ClassName(), "EFOpenError");
  }
}

TEST(TzoStrings, DeleteStopWordsFromAListOrTheCache) {
  // In these cases the first flag trims the result, the second lower-cases it, and the third takes
  // the list from the cache for the language instead of the given text. Matching ignores case, so
  // "UND" is removed although the list holds "und".
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"  Ein Hund und eine Katze ", u"de", u"und\r\neine", true, true, false),
            u"ein hund katze");
  EXPECT_EQ(TzoStrings::DeleteStopWords(u" a UND b ", u"de", u"und", false, false, false), u" a b ");
  // No list cached for the language: nothing is removed.
  EXPECT_EQ(TzoStrings::DeleteStopWords(u" a und b", u"zz-none", u"und", true, false, true), u"a und b");

  TzoStopwordCache& cache = TzoStopwordCache::GetInstance();
  // SetListForLanguage returns true when it stores a new list, and the language is later looked up
  // without regard to case ("ZZ-TEST").
  ASSERT_TRUE(cache.SetListForLanguage(u"und\r\noder", u"zz-test"));
  EXPECT_EQ(TzoStrings::DeleteStopWords(u"A und B oder C", u"ZZ-TEST", u"", false, true, true), u"a b c");
  cache.RemoveListForLanguage(u"zz-test");
}

TEST(TzoStopwordCache, KeepsTheFirstListPerLanguage) {
  TzoStopwordCache& cache = TzoStopwordCache::GetInstance();
  EXPECT_EQ(&cache, &TzoStopwordCache::GetInstance());
  EXPECT_TRUE(cache.SetListForLanguage(u"der\r\ndie\r\ndas\r\n", u"zz-de"));
  const TStringList* list = cache.GetListForLanguage(u"ZZ-DE");
  ASSERT_NE(list, nullptr);
  // The trailing CRLF does not add an empty fourth entry.
  EXPECT_EQ(list->Count(), 3);
  // A second list for a cached language is refused, and the first list stays, as Get(0) shows.
  EXPECT_FALSE(cache.SetListForLanguage(u"other", u"zz-de"));
  EXPECT_EQ(cache.GetListForLanguage(u"zz-de")->Get(0), u"der");
  // A list of only blanks is refused and never cached.
  EXPECT_FALSE(cache.SetListForLanguage(u" \r\n ", u"zz-blank"));
  EXPECT_FALSE(cache.IsInCache(u"zz-blank"));
  EXPECT_EQ(cache.GetListForLanguage(u"zz-none"), nullptr);
  EXPECT_TRUE(cache.IsInCache(u"Zz-De"));
  EXPECT_TRUE(cache.RemoveListForLanguage(u"zz-de"));
  EXPECT_FALSE(cache.IsInCache(u"zz-de"));
  // Removing a language that is no longer cached still returns true.
  EXPECT_TRUE(cache.RemoveListForLanguage(u"zz-de"));
}

}  // namespace
}  // namespace zo
