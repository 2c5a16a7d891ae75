/*
 * Tests static helpers that work on TStringList entries of the form name=value. They find entries
 * by value, look up attached objects by name without regard to case, and replace text or delete
 * entries by matching the whole entry, its name part or its value part. They also join ranges of
 * entries and drop empty lines. Entries without "=" have no name or value and are left alone by
 * the name and value modes.
 */
#include "foundation/text/zoStringLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Items;
using test::ListOf;

TEST(TzoStringLists, FindValueAndObject) {
  const TStringList list = ListOf({u"a=1", u"b=2", u"c=2", u"plain"});
  // Two entries hold the value 2. With the last flag false the first index, 1, is returned, and
  // with it true the last index, 2. The third flag trims the search text, so " 1 " finds index 0.
  EXPECT_EQ(TzoStringLists::FindValueInStringList(u"2", list, false, false, false), 1);
  EXPECT_EQ(TzoStringLists::FindValueInStringList(u"2", list, false, false, true), 2);
  EXPECT_EQ(TzoStringLists::FindValueInStringList(u"3", list, false, false, false), -1);
  EXPECT_EQ(TzoStringLists::FindValueInStringList(u" 1 ", list, true, false, false), 0);

  TStringList objects;
  int marker = 0;
  objects.AddObject(u"Key", &marker);
  EXPECT_EQ(TzoStringLists::GetObjectByNameFromStringList(u"KEY", objects), &marker);
  EXPECT_EQ(TzoStringLists::GetObjectByNameFromStringList(u"other", objects), nullptr);
}

TEST(TzoStringLists, ReplaceWholeEntries) {
  TStringList whole = ListOf({u"O", u"1O5"});
  // The fifth argument selects whole-entry matching, so only "O" itself is replaced. When it is
  // false, the O inside "1O5" is replaced too.
  TzoStringLists::ReplaceInStringList(whole, u"O", u"", false, true, kWholeEntry);
  EXPECT_EQ(Items(whole), (std::vector<String>{u"", u"1O5"}));
  TStringList parts = ListOf({u"O", u"1O5"});
  TzoStringLists::ReplaceInStringList(parts, u"O", u"", false, false, kWholeEntry);
  EXPECT_EQ(Items(parts), (std::vector<String>{u"", u"15"}));
}

TEST(TzoStringLists, ReplaceNamesAndValues) {
  TStringList names = ListOf({u"ab=ab", u"plain", u"xab=1"});
  // The fourth argument ignores case, so "AB" matches "ab" inside names.
  TzoStringLists::ReplaceInStringList(names, u"AB", u"Z", true, false, kNamesPart);
  // An entry without a name is not rewritten.
  EXPECT_EQ(Items(names), (std::vector<String>{u"Z=ab", u"plain", u"xZ=1"}));

  // Values that become empty remove their entries; the walk still visits every entry.
  TStringList values = ListOf({u"a=x", u"b=x", u"c=y", u"plain"});
  // Whole matching empties the two "x" values, and those entries are deleted.
  TzoStringLists::ReplaceInStringList(values, u"x", u"", false, true, kValuePart);
  EXPECT_EQ(Items(values), (std::vector<String>{u"c=y", u"plain"}));

  // The wide form reads and sets the value of the first entry with the name.
  TStringList wide = ListOf({u"k=1", u"k=2"});
  // Both entries are named k. The wide form reads and writes the value by name, so only the first
  // one changes.
  TzoStringLists::ReplaceInWideStringList(wide, u"1", u"9", false, false, kValuePart);
  EXPECT_EQ(Items(wide), (std::vector<String>{u"k=9", u"k=2"}));
}

TEST(TzoStringLists, DeleteByMatch) {
  TStringList list = ListOf({u"a=Rechnung", u"b=Mahnung", u"c=rechnung 2", u""});
  // Case is ignored and the match is by containment, so "rechnung 2" is deleted as well. The empty
  // entry has no value and stays.
  TzoStringLists::DeleteWhenEqualsInStringList(list, u"RECHNUNG", true, false, kValuePart);
  EXPECT_EQ(Items(list), (std::vector<String>{u"b=Mahnung", u""}));
  // A whole match on "" deletes the empty entry.
  TzoStringLists::DeleteWhenEqualsInStringList(list, u"", false, true, kWholeEntry);
  EXPECT_EQ(Items(list), std::vector<String>{u"b=Mahnung"});
  TzoStringLists::DeleteWhenEqualsInStringList(list, u"", false, false, kWholeEntry);  // contained nowhere
  EXPECT_EQ(list.Count(), 1);

  TStringList wide = ListOf({u"k=1", u"k=2", u"j=2"});
  // The wide form reads each value by name, so "k=2" is also read as the value 1 and deleted.
  TzoStringLists::DeleteWhenEqualsInWideStringList(wide, u"1", false, true, kValuePart);
  EXPECT_EQ(Items(wide), std::vector<String>{u"j=2"});

  TStringList keep = ListOf({u"a=1", u"b=2", u"c=3", u"d=23"});
  // "1, 3" is a list of allowed values. With whole matching, "d=23" is dropped.
  TzoStringLists::DeleteWhenNotEqualsInStringList(keep, u"1, 3", false, true, kValuePart);
  EXPECT_EQ(Items(keep), (std::vector<String>{u"a=1", u"c=3"}));
  TStringList contains = ListOf({u"a=1", u"b=2", u"c=3", u"d=23"});
  // With containment, any value that contains "3" survives, so "d=23" stays.
  TzoStringLists::DeleteWhenNotEqualsInStringList(contains, u"3", false, false, kValuePart);
  EXPECT_EQ(Items(contains), (std::vector<String>{u"c=3", u"d=23"}));
}

TEST(TzoStringLists, JoinAndClean) {
  const TStringList list = ListOf({u"a", u"b", u"c"});
  // The start and end indexes are inclusive and clamped to the list, so -3 to 9 joins every entry,
  // and a start past the end gives "". The last flag places CRLF between entries.
  EXPECT_EQ(TzoStringLists::AddValues(list, 0, 1, true), u"a\r\nb");
  EXPECT_EQ(TzoStringLists::AddValues(list, -3, 9, false), u"abc");
  EXPECT_EQ(TzoStringLists::AddValues(list, 5, 9, true), u"");
  EXPECT_EQ(TzoStringLists::GetCompleteContentWithoutCRLFAtEnd(list), u"abc");

  TStringList lines = ListOf({u"a", u" \t", u"b", u""});
  // Lines of only blanks or tabs count as empty and are removed with the truly empty ones.
  TzoStringLists::RemoveEmptyLines(lines);
  EXPECT_EQ(Items(lines), (std::vector<String>{u"a", u"b"}));
}

}  // namespace
}  // namespace zo
