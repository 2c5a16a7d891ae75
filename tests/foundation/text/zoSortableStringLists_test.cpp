/*
 * Tests a keyed list of object pointers that finds keys without regard to case, including letters
 * beyond ASCII. Duplicate keys are allowed, and lookups and removals take the first of them. An
 * ownership switch makes the list delete objects as their entries leave. The tests also cover
 * lookup by similarity and sorting by number, text or date under the current format settings.
 * Tracked objects count their own destruction in a shared counter, so each test can check how many
 * objects the list deleted, and KeysOf reads the keys back in list order after a sort.
 */
#include "foundation/text/zoSortableStringLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoFormatSettings.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Counts its own destruction so ownership shows.
struct Tracked {
  // Holds a reference to the caller's counter, so the counter must outlive every Tracked that
  // points at it.
  explicit Tracked(int& deaths, int id = 0) : deaths_(deaths), id(id) {}
  ~Tracked() { ++deaths_; }
  int& deaths_;
  int id;
};

using List = TzoObjectHashList<Tracked>;

// Reads keys by index from 0 to Count() - 1, which is the order SortW leaves behind.
std::vector<String> KeysOf(const List& list) {
  std::vector<String> keys;
  for (int32_t i = 0; i < list.Count(); ++i) keys.push_back(list.Keys(i));
  return keys;
}

TEST(TzoObjectHashList, DuplicateKeysAreFoundWithoutCaseFirstOneFirst) {
  int deaths = 0;
  Tracked first(deaths, 1), second(deaths, 2);
  List list;
  list.Put(u"Alpha", &first, false);
  // With false as the last argument, a key that differs only in case adds a second entry instead
  // of replacing the first, so Count becomes 2.
  list.Put(u"ALPHA", &second, false);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(u"alpha"), &first);
  // Remove hands back the removed object, and afterwards the remaining duplicate answers Get.
  EXPECT_EQ(list.Remove(u"alpha"), &first);
  EXPECT_EQ(list.Get(u"alpha"), &second);
  EXPECT_EQ(list.Remove(u"nothing"), nullptr);
  EXPECT_EQ(list.Get(u"nothing"), nullptr);
  // Case beyond ASCII follows the case rule as well.
  list.Put(u"\u00E4rger", &first, false);
  EXPECT_EQ(list.Get(u"\u00C4RGER"), &first);
  EXPECT_EQ(deaths, 0);  // the list does not own its objects
}

TEST(TzoObjectHashList, OwnedObjectsDieWhenTheyLeave) {
  int deaths = 0;
  {
    List list(true);
    list.Put(u"k", new Tracked(deaths, 1), false);
    // Replacing in an owning list deletes the displaced object, so deaths goes from 0 to 1 before
    // any removal.
    list.Put(u"K", new Tracked(deaths, 2), true);  // replaces and destroys the first
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(u"k")->id, 2);
    list.Put(u"nil", nullptr, false);
    // The returned pointer is only compared, never used, because the owning list has already
    // destroyed the object and deaths reaches 2.
    EXPECT_NE(list.Remove(u"k"), nullptr);  // only says that an entry went
    EXPECT_EQ(deaths, 2);
    // An entry that holds nullptr also yields nullptr, so this return value cannot tell a null
    // entry apart from a missing key.
    EXPECT_EQ(list.Remove(u"nil"), nullptr);
    list.Put(u"a", new Tracked(deaths), false);
    list.Put(u"b", new Tracked(deaths), false);
  }
  // The two objects under "a" and "b" die with the list, taking deaths from 2 to 4, and the null
  // entry adds nothing.
  EXPECT_EQ(deaths, 4);  // destruction releases the rest

  // The switch at the moment of removal decides.
  Tracked kept(deaths);
  List list(true);
  list.Put(u"x", &kept, false);
  // Ownership is switched off before Clear, so the stack object is not deleted, and Clear returns
  // the number of entries it removed.
  list.SetOwnObjects(false);
  EXPECT_EQ(list.Clear(), 1);
  EXPECT_EQ(deaths, 4);
}

// An owning list that is handed an object it already holds keeps it alive, and deletes it once.
TEST(TzoObjectHashList, OwnedObjectPutAgainStaysAlive) {
  int deaths = 0;
  {
    List list(true);
    auto* object = new Tracked(deaths, 7);
    list.Put(u"k", object, false);
    // Replacing an entry with the object it already holds must not delete it, or the entry would
    // point at a dead object.
    list.Put(u"K", object, true);  // the same object under its own key
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Get(u"k")->id, 7);

    list.Put(u"other", object, false);  // a second entry of the same object
    // Removing one of two entries that share an object leaves the object alive for the other
    // entry.
    EXPECT_NE(list.Remove(u"k"), nullptr);
    EXPECT_EQ(deaths, 0);
    EXPECT_EQ(list.Get(u"other")->id, 7);
    list.Put(u"again", object, false);
  }
  // Two entries still held the object when the list was destroyed, yet it was deleted only once.
  EXPECT_EQ(deaths, 1);
}

TEST(TzoObjectHashList, ContainsIsValueNotNilAndClear) {
  int deaths = 0;
  Tracked object(deaths);
  List list;
  list.Put(u"none", nullptr, false);
  list.Put(u"some", &object, false);
  list.Put(u"more", &object, false);
  // Contains finds the key of a null entry without regard to case, while IsValueNotNil also checks
  // the stored pointer.
  EXPECT_TRUE(list.Contains(u"NONE"));
  EXPECT_FALSE(list.IsValueNotNil(u"none"));
  EXPECT_TRUE(list.IsValueNotNil(u"Some"));
  EXPECT_FALSE(list.Contains(u"other"));
  // Clear counts every entry, including the null one.
  EXPECT_EQ(list.Clear(), 3);
  EXPECT_EQ(list.Count(), 0);
  EXPECT_FALSE(list.Contains(u"some"));
}

TEST(TzoObjectHashList, GetFirstAboutDistance) {
  int deaths = 0;
  Tracked a(deaths, 1), b(deaths, 2), c(deaths, 3);
  List list;
  list.Put(u"  Hello", &a, false);
  list.Put(u"HELLO", &b, false);
  list.Put(u"hellx", &c, false);
  struct Case {
    String key;
    bool trim, ignoreCase;
    double max;
    Tracked* expected;
    double real;
  };
  // Each case gives a threshold in max and the similarity expected back in real. In the third case
  // no entry reaches 100, and "hellx" shares four of five characters with "hello", so the last
  // comparison leaves real at 80. A max of 0 accepts the very first entry compared.
  const Case cases[] = {
      {u"HELLO", false, false, 100, &b, 100},
      {u"hello", true, true, 100, &a, 100},     // trimmed and upper-cased, the first entry matches
      {u"hello", false, false, 100, nullptr, 80},  // no hit: the last entry's similarity stays
      {u"zzz", false, false, 0, &a, 0},         // 0 takes the first entry
      {u"hellx", false, false, 80, &c, 100},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(StringToUtf8(t.key));
    double real = -1;
    const double max = t.max;
    // real is an out parameter that the call overwrites whenever it compares at least one entry.
    EXPECT_EQ(list.GetFirstAboutDistance(t.key, t.trim, t.ignoreCase, max, real), t.expected);
    EXPECT_DOUBLE_EQ(real, t.real);
  }
  List empty;
  double real = -7;
  // With no entries nothing is compared, so real keeps its -7 and the result is nullptr.
  EXPECT_EQ(empty.GetFirstAboutDistance(u"x", false, false, 0, real), nullptr);
  EXPECT_EQ(real, -7);
}

TEST(TzoObjectHashList, SortOrders) {
  ScopedFormatSettings settings(DefaultFormatSettings());  // "." decimal, "dd.mm.yyyy"
  struct Case {
    TSORT_TYPE type;
    std::vector<String> keys;
    std::vector<String> expected;
  };
  // In the NUMBER cases, keys that do not parse ("x", "y") sort after the numbers in text order,
  // and " 3 " parses after trimming. ALPHA_NUM compares text, so "10" comes before "2" and "B"
  // comes before "a". The TRIM and UPPER variants compare trimmed or upper-cased keys, and DATE
  // reads keys in the dd.mm.yyyy form.
  const Case cases[] = {
      {TSORT_TYPE::NUMBER, {u"2", u"10", u"1.5"}, {u"1.5", u"2", u"10"}},
      {TSORT_TYPE::ALPHA_NUM, {u"2", u"10", u"1.5"}, {u"1.5", u"10", u"2"}},
      {TSORT_TYPE::ALPHA_NUM_DESC, {u"2", u"10", u"1.5"}, {u"2", u"10", u"1.5"}},
      {TSORT_TYPE::NUMBER, {u"x", u" 3 ", u"-1e1", u"y", u"2"}, {u"-1e1", u"2", u" 3 ", u"x", u"y"}},
      {TSORT_TYPE::ALPHA_NUM, {u"b", u"B", u"ab", u"a"}, {u"B", u"a", u"ab", u"b"}},
      {TSORT_TYPE::ALPHA_NUM_TRIM, {u" b", u"a", u"  c"}, {u"a", u" b", u"  c"}},
      {TSORT_TYPE::ALPHA_NUM_UPPER, {u"b", u"A", u"c"}, {u"A", u"b", u"c"}},
      {TSORT_TYPE::ALPHA_NUM_TRIM_UPPER_DESC, {u" a", u"B", u"c "}, {u"c ", u"B", u" a"}},
      {TSORT_TYPE::DATE, {u"01.02.2024", u"31.12.2023", u"15.01.2024"}, {u"31.12.2023", u"15.01.2024", u"01.02.2024"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    List list;
    for (const String& key : c.keys) list.Put(key, nullptr, false);
    // SortW returns true for every sort type it knows.
    EXPECT_TRUE(list.SortW(c.type));
    EXPECT_EQ(KeysOf(list), c.expected);
  }
}

TEST(TzoObjectHashList, SortFollowsFormatSettingsAndKeepsLookupsRight) {
  TFormatSettings comma = DefaultFormatSettings();
  comma.DecimalSeparator = String(1, u',');
  ScopedFormatSettings settings(comma);
  int deaths = 0;
  Tracked a(deaths, 1), b(deaths, 2);
  List list;
  // With a comma as the decimal separator, "2,5" reads as 2.5 and "1,5" as 1.5, so NUMBER puts
  // "1,5" first.
  list.Put(u"2,5", &a, false);
  list.Put(u"1,5", &b, false);
  EXPECT_TRUE(list.SortW(TSORT_TYPE::NUMBER));
  EXPECT_EQ(KeysOf(list), (std::vector<String>{u"1,5", u"2,5"}));
  EXPECT_EQ(list.Get(u"2,5"), &a);  // the index follows the new order
  EXPECT_EQ(list.Get(u"1,5"), &b);
}

TEST(TzoObjectHashList, SortErrors) {
  ScopedFormatSettings settings(DefaultFormatSettings());
  List list;
  list.Put(u"b", nullptr, false);
  list.Put(u"a", nullptr, false);
  // A sort type value outside the enumeration makes SortW return false rather than throw.
  EXPECT_FALSE(list.SortW(static_cast<TSORT_TYPE>(7)));
  try {
    (void)list.SortW(TSORT_TYPE::DATE);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    // The DATE sort raises EConvertError that names the first key it cannot read as a date.
    EXPECT_STREQ(e.what(), "'b' is not a valid date");
    EXPECT_EQ(e.ClassName(), "EConvertError");
  }
  // After the failed sort the entries keep their earlier order.
  EXPECT_EQ(KeysOf(list), (std::vector<String>{u"b", u"a"}));
}

}  // namespace
}  // namespace zo
