/*
 * Tests the 8-bit TAnsiStringList and the UTF-16 TStringList, mostly through a typed suite that
 * runs every case on both. Helpers turn ASCII literals into the list's own string type, so one
 * expectation serves both lists. The shared cases cover capacity growth, line, comma and delimited
 * text, and name=value access. They also cover index and sorted-mode errors with their exact
 * messages, change notifications and update brackets, sorting and copying, and moves, streams and
 * files. A small vector-backed subclass of TAnsiStrings checks that the base class builds its
 * other operations on Count, Get, Insert, Delete and Clear alone. The last two sections test what
 * differs per type: byte-preserving files and collation for the 8-bit list, and UTF-8 files and
 * UTF-16 text for the wide one.
 */
#include "foundation/text/zoAnsiStringList.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// ASCII text in the string type of list L.
template <class L>
auto Lit(std::string_view ascii) {
  using S = std::remove_cvref_t<decltype(std::declval<L>().Get(0))>;
  // S is deduced from what Get returns, with const and reference removed. The literal's type
  // therefore always matches the list under test.
  if constexpr (std::is_same_v<S, AnsiString>) {
    return S(ascii);
  } else {
    return Widen(ascii);
  }
}

// Copies the items through Get by index, so a whole list can be compared in one EXPECT_EQ and
// printed on failure.
template <class S>
std::vector<S> Items(const BasicStrings<S>& list) {
  std::vector<S> items;
  for (int32_t i = 0; i < list.Count(); ++i) items.push_back(list.Get(i));
  return items;
}

template <class L>
std::vector<decltype(Lit<L>(""))> Expect(std::initializer_list<const char*> ascii) {
  // Builds the expected items in the same element type that Items returns.
  std::vector<decltype(Lit<L>(""))> items;
  for (const char* s : ascii) items.push_back(Lit<L>(s));
  return items;
}

template <class L>
void Fill(L& list, std::initializer_list<const char*> ascii) {
  // Goes through Add, so on a sorted list the items end up in sort order, not in the order given.
  for (const char* s : ascii) list.Add(Lit<L>(s));
}

// Records the notifications a list sends, in order: '<' before a change, '>' after it.
template <class L>
std::string& Watch(L& list, std::string& log) {
  // Both handlers capture the log by reference, so the log must stay alive for as long as the list
  // can still notify.
  list.SetOnChanging([&log](auto&) { log += '<'; });
  list.SetOnChange([&log](auto&) { log += '>'; });
  return log;
}

// Runs f, expecting an EStringListError with message.
template <class F>
void ExpectListError(F&& f, const std::string& message) {
  // An exception that is not an Exception passes through, and gtest reports it as a failure of the
  // test.
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EStringListError");
    EXPECT_EQ(std::string(e.what()), message);
  }
}

// ===== Behaviour shared by both string types ===============================================================

template <class L>
class BasicStringListTest : public ::testing::Test {};
using ListTypes = ::testing::Types<TAnsiStringList, TStringList>;
TYPED_TEST_SUITE(BasicStringListTest, ListTypes);

// The recorded capacities show the growth rule. Capacity grows by 4 while it is at most 8 and by
// 16 while it is at most 64. Beyond that it grows by a quarter: 76 plus 19 gives 95, and the 96th
// Add gives 95 plus 23.
TYPED_TEST(BasicStringListTest, CapacityGrowsByTheFixedSteps) {
  TypeParam list;
  std::vector<int32_t> capacities;
  for (int i = 0; i < 95; ++i) {
    list.Add(Lit<TypeParam>("x"));
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 95}));
  list.Add(Lit<TypeParam>("x"));
  EXPECT_EQ(list.Capacity(), 95 + 95 / 4);

  // A capacity below the count is raised to the count, here 96, so no item is lost.
  list.SetCapacity(10);  // below the count: keeps every item
  EXPECT_EQ(list.Capacity(), 96);
  EXPECT_EQ(list.Count(), 96);
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0);
  // A capacity set in advance is not changed by an Add that fits.
  list.SetCapacity(50);
  list.Add(Lit<TypeParam>("x"));
  EXPECT_EQ(list.Capacity(), 50);
}

// Text ends every item with CR LF, including the last. SetText splits at CR, LF and CR LF. "\n\r"
// is two line ends, so it yields an empty item. A final line end adds no empty item, and empty
// text gives no items.
TYPED_TEST(BasicStringListTest, TextJoinsWithCrLfAndSplitsAtEveryLineEnd) {
  TypeParam list;
  EXPECT_EQ(list.Text(), Lit<TypeParam>(""));
  Fill(list, {"x", "y"});
  EXPECT_EQ(list.Text(), Lit<TypeParam>("x\r\ny\r\n"));
  EXPECT_EQ(list.GetText(), list.Text());

  struct Case {
    const char* text;
    std::initializer_list<const char*> lines;
  } cases[] = {
      {"x\ry\nz", {"x", "y", "z"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    list.SetText(Lit<TypeParam>(c.text));
    EXPECT_EQ(Items(list), Expect<TypeParam>(c.lines));
  }
  // The string_view with an explicit length keeps the NUL inside the literal, and the list must
  // keep it inside the item.
  list.SetText(Lit<TypeParam>(std::string_view("a\0b\nc", 5)));
  EXPECT_EQ(list.Get(0), Lit<TypeParam>(std::string_view("a\0b", 3)));
}

// Items with a space, comma, quote or tab are quoted, and inner quotes are doubled. An empty item
// among others is written as nothing. A lone empty item is written as "" so that it does not read
// back as an empty list.
TYPED_TEST(BasicStringListTest, CommaTextWritesAndQuotes) {
  struct Case {
    std::initializer_list<const char*> items;
    const char* comma;
  } cases[] = {
      {{"a", "b c", ""}, "a,\"b c\","},
      {{""}, "\"\""},
      {{}, ""},
      {{"", ""}, ","},
      {{"say \"hi\"", "x,y", "tab\tz"}, "\"say \"\"hi\"\"\",\"x,y\",\"tab\tz\""},
      {{"\"", "plain"}, "\"\"\"\",plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comma);
    TypeParam list;
    Fill(list, c.items);
    EXPECT_EQ(list.CommaText(), Lit<TypeParam>(c.comma));
  }
}

// Every case starts with an "old" item, so any survivor would show that SetCommaText failed to
// replace the list. Unquoted spaces, tabs and line ends separate items as commas do. A trailing
// comma adds an empty item, and an unclosed quote runs to the end. Text straight after a closing
// quote starts a new item.
TYPED_TEST(BasicStringListTest, CommaTextReads) {
  struct Case {
    const char* comma;
    std::initializer_list<const char*> items;
  } cases[] = {
      {"a, b ,\"c,d\",", {"a", "b", "c,d", ""}},
      {"a b", {"a", "b"}},
      {"  a  ", {"a"}},
      {"", {}},
      {",", {"", ""}},
      {",a", {"", "a"}},
      {"a,,b", {"a", "", "b"}},
      {"\"a\"\"b\"", {"a\"b"}},
      {"\"\"", {""}},
      {"\"open, rest", {"open, rest"}},
      {"\"a\"\"", {"a\""}},
      {"\"x\"y", {"x", "y"}},
      {"a\tb\r\nc", {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comma);
    TypeParam list;
    list.Add(Lit<TypeParam>("old"));
    list.SetCommaText(Lit<TypeParam>(c.comma));
    EXPECT_EQ(Items(list), Expect<TypeParam>(c.items));
  }
}

// With ';' as delimiter and '\'' as quote, the quote inside "it's" is doubled. The delimiter, the
// leading space, the control byte and the NUL each force quoting. Double quotes stay plain because
// they are not the quote character here.
TYPED_TEST(BasicStringListTest, DelimitedTextRoundTripsAnyStrings) {
  const std::string nul("a\0b", 3);
  TypeParam list;
  list.SetDelimiter(';');
  list.SetQuoteChar('\'');
  for (const std::string& s : {std::string("it's"), std::string("a;b"), std::string(" lead"), std::string(""),
                              std::string("\x01"), nul, std::string("\"plain\"")}) {
    list.Add(Lit<TypeParam>(s));
  }
  const auto text = list.DelimitedText();
  EXPECT_EQ(text, Lit<TypeParam>(std::string("'it''s';'a;b';' lead';;'\x01';'") + nul + "';\"plain\""));
  // The comma form leaves the list's own settings alone.
  EXPECT_EQ(list.CommaText().substr(0, 7), Lit<TypeParam>("it's,a;"));
  EXPECT_EQ(list.Delimiter(), ';');

  TypeParam copy;
  // The reader needs the writer's delimiter and quote character, otherwise the items cannot
  // round-trip.
  copy.SetDelimiter(';');
  copy.SetQuoteChar('\'');
  copy.SetDelimitedText(text);
  EXPECT_TRUE(copy.Equals(list));
  // Setting the comma form keeps "," and '"'.
  copy.SetCommaText(Lit<TypeParam>("p,q"));
  // The copy had ';' and '\'' before SetCommaText; afterwards it reports ',' and '"'.
  EXPECT_EQ(copy.Delimiter(), ',');
  EXPECT_EQ(copy.QuoteChar(), '"');
}

// Name lookup ignores case, and the value starts after the first '='. "plain" has an empty name,
// and "=empty" is found by the empty name.
TYPED_TEST(BasicStringListTest, NamesAndValues) {
  TypeParam list;
  Fill(list, {"plain", "key=1", "other=a=b", "=empty"});
  EXPECT_EQ(list.Names(0), Lit<TypeParam>(""));
  EXPECT_EQ(list.Names(2), Lit<TypeParam>("other"));
  EXPECT_EQ(list.Values(Lit<TypeParam>("KEY")), Lit<TypeParam>("1"));
  EXPECT_EQ(list.Values(Lit<TypeParam>("other")), Lit<TypeParam>("a=b"));
  EXPECT_EQ(list.Values(Lit<TypeParam>("")), Lit<TypeParam>("empty"));
  EXPECT_EQ(list.Values(Lit<TypeParam>("plain")), Lit<TypeParam>(""));
  EXPECT_EQ(list.IndexOfName(Lit<TypeParam>("OTHER")), 2);
  EXPECT_EQ(list.IndexOfName(Lit<TypeParam>("plain")), -1);
  EXPECT_EQ(list.ValueFromIndex(2), Lit<TypeParam>("a=b"));
  EXPECT_EQ(list.ValueFromIndex(0), Lit<TypeParam>(""));
  EXPECT_EQ(list.ValueFromIndex(-1), Lit<TypeParam>(""));

  // An existing name is replaced in place, keeping its stored spelling, so the item becomes
  // "KEY=2". A new name is appended. An empty value for a missing name adds nothing.
  list.SetValue(Lit<TypeParam>("KEY"), Lit<TypeParam>("2"));
  list.SetValue(Lit<TypeParam>("new"), Lit<TypeParam>("3"));
  list.SetValue(Lit<TypeParam>("missing"), Lit<TypeParam>(""));
  EXPECT_EQ(Items(list), Expect<TypeParam>({"plain", "KEY=2", "other=a=b", "=empty", "new=3"}));
  // An empty value removes the item: "key" matches "KEY=2", which is deleted. Index 0 holds
  // "plain", whose name is empty, so it becomes "=v". Index -1 appends "=w", and index -1 with an
  // empty value does nothing.
  list.SetValue(Lit<TypeParam>("key"), Lit<TypeParam>(""));
  list.SetValueFromIndex(0, Lit<TypeParam>("v"));
  list.SetValueFromIndex(1, Lit<TypeParam>("c"));
  list.SetValueFromIndex(-1, Lit<TypeParam>("w"));
  list.SetValueFromIndex(-1, Lit<TypeParam>(""));
  EXPECT_EQ(Items(list), Expect<TypeParam>({"=v", "other=c", "=empty", "new=3", "=w"}));
  // An empty value at an index deletes that item, here "=empty", so the count drops from 5 to 4.
  list.SetValueFromIndex(2, Lit<TypeParam>(""));
  EXPECT_EQ(list.Count(), 4);

  // With ':' as separator the split happens at the first ':', so the '=' stays inside the value.
  list.SetNameValueSeparator(':');
  list.Add(Lit<TypeParam>("host:port=1"));
  EXPECT_EQ(list.Values(Lit<TypeParam>("HOST")), Lit<TypeParam>("port=1"));
}

// Every out-of-range index throws and names the offending index. Exchange checks both of its
// indices. Move rejects the count as a target, while Insert accepts it, as the last lines show.
TYPED_TEST(BasicStringListTest, IndexErrorsLeaveTheListUnchanged) {
  TypeParam list;
  Fill(list, {"a", "b", "c"});
  std::string log;
  Watch(list, log);
  const auto s = Lit<TypeParam>("z");
  struct Case {
    std::function<void()> call;
    int32_t index;
    const char* note;
  } cases[] = {
      {[&] { (void)list.Get(-1); }, -1, "Get below"},
      {[&] { (void)list.Get(3); }, 3, "Get at count"},
      {[&] { (void)list.GetObject(3); }, 3, "GetObject"},
      {[&] { list.Put(5, s); }, 5, "Put"},
      {[&] { list.PutObject(-2, nullptr); }, -2, "PutObject"},
      {[&] { list.Delete(3); }, 3, "Delete"},
      {[&] { list.Exchange(0, 3); }, 3, "Exchange second"},
      {[&] { list.Exchange(4, 0); }, 4, "Exchange first"},
      {[&] { list.Insert(4, s); }, 4, "Insert past count"},
      {[&] { list.InsertObject(-1, s, nullptr); }, -1, "InsertObject"},
      {[&] { list.Move(0, 3); }, 3, "Move to count"},
      {[&] { list.Move(7, 0); }, 7, "Move from outside"},
      {[&] { (void)list.Names(3); }, 3, "Names"},
      {[&] { list.SetValueFromIndex(3, s); }, 3, "SetValueFromIndex"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ExpectListError(c.call, "Listenindex überschreitet das Maximum (" + std::to_string(c.index) + ")");
  }
  EXPECT_EQ(Items(list), Expect<TypeParam>({"a", "b", "c"}));
  // The empty log shows the index is checked before OnChanging fires.
  EXPECT_EQ(log, "");
  list.Insert(3, s);  // the count itself is a valid insert position
  EXPECT_EQ(list.Get(3), s);
}

// The cases share one list and run in order, so each depends on the state the previous ones left
// behind. The put and exchange cases, for example, need the items added earlier. A bracket sends
// one '<' and '>' pair at its outermost level, even when it is empty. A stray EndUpdate sends
// nothing, and Clear or Sort of an empty list sends nothing.
TYPED_TEST(BasicStringListTest, NotificationsOncePerChangeOrBracket) {
  TypeParam list;
  std::string log;
  Watch(list, log);
  struct Case {
    std::function<void()> call;
    const char* expected;
    const char* note;
  } cases[] = {
      {[&] { list.Add(Lit<TypeParam>("b")); }, "<>", "add"},
      {[&] {
         list.BeginUpdate();
         list.Add(Lit<TypeParam>("a"));
         list.BeginUpdate();
         list.Insert(0, Lit<TypeParam>("c"));
         list.EndUpdate();
         list.Delete(0);
         list.EndUpdate();
       },
       "<>", "nested bracket"},
      {[&] {
         list.BeginUpdate();
         list.EndUpdate();
       },
       "<>", "empty bracket still notifies"},
      {[&] { list.EndUpdate(); }, "", "unbalanced end is ignored"},
      {[&] { list.PutObject(0, &log); }, "<>", "put object"},
      {[&] { list.Put(0, Lit<TypeParam>("d")); }, "<>", "put"},
      {[&] { list.Exchange(0, 1); }, "<>", "exchange"},
      {[&] { list.Move(0, 1); }, "<>", "move"},
      {[&] { list.Sort(); }, "<>", "sort"},
      {[&] { list.SetCommaText(Lit<TypeParam>("x,y,z")); }, "<>", "comma text"},
      {[&] { list.SetText(Lit<TypeParam>("x\ny")); }, "<>", "text"},
      {[&] { list.AddStrings(list); }, "<>", "add strings"},
      {[&] { list.Clear(); }, "<>", "clear"},
      {[&] { list.Clear(); }, "", "clear of an empty list"},
      {[&] { list.Sort(); }, "", "sort of an empty list"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Clearing the log before each call makes every expectation count only that call's
    // notifications.
    log.clear();
    c.call();
    EXPECT_EQ(log, c.expected);
  }
}

TYPED_TEST(BasicStringListTest, UpdateGuardClosesTheBracketWhenAChangeThrows) {
  using S = decltype(Lit<TypeParam>(""));
  TypeParam list;
  list.SetDuplicates(dupError);
  list.SetSorted(true);
  list.Add(Lit<TypeParam>("a"));
  std::string log;
  Watch(list, log);
  EXPECT_THROW(
      {
        BasicUpdateGuard<S> update(list);
        list.Add(Lit<TypeParam>("b"));
        list.Add(Lit<TypeParam>("a"));  // refused duplicate
        update.End();
      },
      Exception);
  EXPECT_EQ(log, "<>");
  log.clear();
  list.Add(Lit<TypeParam>("c"));  // not left inside a bracket
  EXPECT_EQ(log, "<>");

  // End() hands a change handler's failure to the caller; the destructor alone drops it.
  list.SetOnChange([](auto&) { throw std::runtime_error("handler"); });
  {
    // End() runs the throwing OnChange and lets the exception out. The second guard, closed only
    // by its destructor, must swallow the same failure.
    BasicUpdateGuard<S> update(list);
    EXPECT_THROW(update.End(), std::runtime_error);
  }
  EXPECT_NO_THROW({ const BasicUpdateGuard<S> update(list); });
}

TYPED_TEST(BasicStringListTest, SortedModeByDuplicateRule) {
  int tags[6] = {};
  struct Case {
    TDuplicates rule;
    std::initializer_list<const char*> items;  // after adding "B" with tags[5] to b, a, c
    int32_t index;                             // the index Add returns
    int tagAt;                                 // the index that holds tags[5], -1 when not added
  } cases[] = {
      {dupIgnore, {"a", "b", "c"}, 1, -1},
      {dupAccept, {"a", "B", "b", "c"}, 1, 1},
  };
  // "B" equals "b" when case is ignored. dupIgnore returns the existing item's index, 1, and adds
  // nothing. dupAccept inserts "B" before the equal "b". In both modes the objects stay paired
  // with their strings, so tags[1] follows "a" to index 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.rule));
    TypeParam list;
    list.SetDuplicates(c.rule);
    list.SetSorted(true);
    list.AddObject(Lit<TypeParam>("b"), &tags[0]);
    list.AddObject(Lit<TypeParam>("a"), &tags[1]);
    list.AddObject(Lit<TypeParam>("c"), &tags[2]);
    EXPECT_EQ(list.AddObject(Lit<TypeParam>("B"), &tags[5]), c.index);
    EXPECT_EQ(Items(list), Expect<TypeParam>(c.items));
    EXPECT_EQ(list.IndexOfObject(&tags[5]), c.tagAt);
    EXPECT_EQ(list.IndexOfObject(&tags[1]), 0);
    EXPECT_EQ(list.IndexOf(Lit<TypeParam>("C")), list.Count() - 1);
    EXPECT_EQ(list.IndexOf(Lit<TypeParam>("bb")), -1);
  }

  // A refused duplicate throws and leaves the sorted items as they were.
  TypeParam list;
  list.SetDuplicates(dupError);
  list.SetSorted(true);
  Fill(list, {"b", "a"});
  ExpectListError([&] { list.Add(Lit<TypeParam>("A")); }, "In der Stringliste sind Duplikate nicht erlaubt");
  EXPECT_EQ(Items(list), Expect<TypeParam>({"a", "b"}));
}

// Find searches the sorted items b, b, b, d, f. A match gives the first equal item, index 0 for
// "b". A miss gives the insertion point: 3 for "c" and 5, the count, for "g". The index is written
// in both cases, which is why it is seeded with -7.
TYPED_TEST(BasicStringListTest, FindGivesMatchOrInsertionPoint) {
  TypeParam list;
  list.SetSorted(true);
  list.SetDuplicates(dupAccept);
  Fill(list, {"d", "b", "b", "b", "f"});
  struct Case {
    const char* s;
    bool found;
    int32_t index;
  } cases[] = {{"a", false, 0}, {"b", true, 0}, {"c", false, 3}, {"f", true, 4}, {"g", false, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.s);
    int32_t index = -7;
    EXPECT_EQ(list.Find(Lit<TypeParam>(c.s), index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

// Turning sorting on sorts the items already present. Every positional change is then refused.
// InsertObject at 9 gets the sorted-list message rather than an index error, so the sorted check
// comes first.
TYPED_TEST(BasicStringListTest, SortedListRefusesPositionalChanges) {
  TypeParam list;
  Fill(list, {"b", "a", "c"});
  list.SetSorted(true);
  EXPECT_EQ(Items(list), Expect<TypeParam>({"a", "b", "c"}));
  const std::string message = "Operation für sortierte Listen nicht zulässig";
  ExpectListError([&] { list.Insert(0, Lit<TypeParam>("z")); }, message);
  ExpectListError([&] { list.InsertObject(9, Lit<TypeParam>("z"), nullptr); }, message);
  ExpectListError([&] { list.Put(0, Lit<TypeParam>("z")); }, message);
  ExpectListError([&] { list.Move(0, 2); }, message);
  ExpectListError([&] { list.SetValue(Lit<TypeParam>("k"), Lit<TypeParam>("v")); }, message);
  ExpectListError([&] { list.SetValueFromIndex(-1, Lit<TypeParam>("v")); }, message);
  EXPECT_EQ(Items(list), Expect<TypeParam>({"a", "b", "c"}));
  list.Move(1, 1);  // same index: nothing to do

  // Switching off keeps the order; later adds append.
  list.SetSorted(false);
  // Once sorting is off, "0" goes to the end even though it would sort first.
  list.Add(Lit<TypeParam>("0"));
  EXPECT_EQ(list.Get(3), Lit<TypeParam>("0"));
}

TYPED_TEST(BasicStringListTest, CaseSensitivityChangesComparisonAndResorts) {
  TypeParam list;
  list.SetDuplicates(dupAccept);
  list.SetSorted(true);
  Fill(list, {"a", "A", "b"});
  // Ignoring case, "a" and "A" are equal, and the later Add lands before the earlier one.
  EXPECT_EQ(Items(list), Expect<TypeParam>({"A", "a", "b"}));  // equal ones: the newest goes first
  EXPECT_EQ(list.IndexOf(Lit<TypeParam>("B")), 2);

  // Turning case sensitivity on re-sorts the list and makes IndexOf exact.
  list.SetCaseSensitive(true);
  EXPECT_EQ(Items(list), Expect<TypeParam>({"a", "A", "b"}));  // lower case first
  EXPECT_EQ(list.IndexOf(Lit<TypeParam>("B")), -1);
  EXPECT_EQ(list.IndexOf(Lit<TypeParam>("A")), 1);
}

TYPED_TEST(BasicStringListTest, SortCarriesObjectsAndMatchesTheComparison) {
  TypeParam list;
  // The fixed seed makes the 2000 strings the same on every run. They are 1 to 4 characters from a
  // mix of cases, a dash, a space and a digit.
  std::mt19937 random(7);
  std::vector<int> tags(2000);
  for (int& tag : tags) {
    std::string s;
    for (int n = 1 + static_cast<int>(random() % 4); n > 0; --n) s.push_back("aAbB-c 1"[random() % 8]);
    list.AddObject(Lit<TypeParam>(s), &tag);
  }
  std::vector<std::pair<decltype(Lit<TypeParam>("")), void*>> before;
  for (int32_t i = 0; i < list.Count(); ++i) before.emplace_back(list.Get(i), list.GetObject(i));
  list.Sort();
  std::vector<std::pair<decltype(Lit<TypeParam>("")), void*>> after;
  for (int32_t i = 0; i < list.Count(); ++i) {
    after.emplace_back(list.Get(i), list.GetObject(i));
    if (i > 0) {
      // Each neighbouring pair must be in order under the list's own CompareStrings, not under
      // std::string ordering.
      EXPECT_LE(list.CompareStrings(list.Get(i - 1), list.Get(i)), 0) << i;
    }
  }
  // Sorting both snapshots and comparing them proves that each object moved with its own string
  // and that nothing was lost or duplicated.
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(before, after);

  // A custom comparison: by length, longest first.
  list.CustomSort([](TypeParam& l, int32_t a, int32_t b) {
    // The comparator receives the list and two indices and returns negative, zero or positive.
    // Taking b's length minus a's puts longer strings first.
    return static_cast<int32_t>(l.Get(b).size()) - static_cast<int32_t>(l.Get(a).size());
  });
  for (int32_t i = 1; i < list.Count(); ++i) EXPECT_GE(list.Get(i - 1).size(), list.Get(i).size());

  // Many equal items and an inconsistent comparison still end.
  list.CustomSort([](TypeParam&, int32_t, int32_t) { return -1; });
  EXPECT_EQ(list.Count(), 2000);
}

TYPED_TEST(BasicStringListTest, ExchangeAndMoveCarryObjects) {
  int x = 0, y = 0, z = 0;
  TypeParam list;
  list.AddObject(Lit<TypeParam>("x"), &x);
  list.AddObject(Lit<TypeParam>("y"), &y);
  list.AddObject(Lit<TypeParam>("z"), &z);
  list.Exchange(0, 2);
  EXPECT_EQ(Items(list), Expect<TypeParam>({"z", "y", "x"}));
  EXPECT_EQ(list.Objects(0), &z);
  // Move takes the item out of index 0 and puts it at index 2, so z, y, x becomes y, x, z.
  list.Move(0, 2);
  EXPECT_EQ(Items(list), Expect<TypeParam>({"y", "x", "z"}));
  EXPECT_EQ(list.Objects(2), &z);
  list.Move(2, 0);
  EXPECT_EQ(list.Objects(0), &z);
  EXPECT_EQ(list.IndexOfObject(&y), 1);
  // Every item here was added with an object, so no item matches nullptr.
  EXPECT_EQ(list.IndexOfObject(nullptr), -1);
}

TYPED_TEST(BasicStringListTest, AssignEqualsAndAddStrings) {
  int tag = 0;
  TypeParam source;
  source.SetDelimiter(';');
  source.SetNameValueSeparator(':');
  source.SetQuoteChar('\'');
  Fill(source, {"b", "a"});
  source.PutObject(1, &tag);

  TypeParam target;
  Fill(target, {"old"});
  target.SetSorted(true);
  // Assign copies the strings, their objects and the delimiter, separator and quote settings. The
  // target keeps its own Sorted flag, so b, a arrives as a, b, and the tag follows "a" to index 0.
  target.Assign(source);
  EXPECT_EQ(Items(target), Expect<TypeParam>({"a", "b"}));
  EXPECT_EQ(target.Objects(0), &tag);
  EXPECT_EQ(target.Delimiter(), ';');
  EXPECT_EQ(target.NameValueSeparator(), ':');
  EXPECT_EQ(target.QuoteChar(), '\'');
  EXPECT_FALSE(target.Equals(source));  // same strings, other order

  target.SetSorted(false);
  target.Exchange(0, 1);
  EXPECT_TRUE(target.Equals(source));
  target.Put(0, Lit<TypeParam>("B"));
  // Equals compares strings in order and exactly, so "B" differs from "b" even though the list
  // ignores case.
  EXPECT_FALSE(target.Equals(source));  // byte-wise, whatever the case flag

  source.Assign(source);
  EXPECT_EQ(source.Count(), 2);
  // Adding a list to itself appends one copy of its original two items, objects included.
  source.AddStrings(source);
  EXPECT_EQ(Items(source), Expect<TypeParam>({"b", "a", "b", "a"}));
  EXPECT_EQ(source.Objects(3), &tag);
}

TYPED_TEST(BasicStringListTest, MovedListKeepsItsItems) {
  TypeParam list;
  Fill(list, {"a", "b", "c", "d", "e"});
  TypeParam moved(std::move(list));
  EXPECT_EQ(moved.Count(), 5);
  // The capacity of 8 comes from the growth steps for five items and moves with them.
  EXPECT_EQ(moved.Capacity(), 8);
  list = std::move(moved);
  list.Add(Lit<TypeParam>("f"));
  EXPECT_EQ(list.Text(), Lit<TypeParam>("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n"));
}

TYPED_TEST(BasicStringListTest, StreamsReadFromTheirPosition) {
  TypeParam list;
  std::istringstream in("skip:one\r\ntwo");
  // Loading starts at the stream's current position, so the first five characters are skipped. A
  // last line without a line end still counts.
  in.seekg(5);
  list.LoadFromStream(in);
  EXPECT_EQ(Items(list), Expect<TypeParam>({"one", "two"}));
  std::ostringstream out;
  list.SaveToStream(out);
  EXPECT_EQ(out.str(), "one\r\ntwo\r\n");
}

TYPED_TEST(BasicStringListTest, FileErrorsReachTheCaller) {
  test::TempDir dir;
  TypeParam list;
  // File failures reach the caller as Exception, and their class names tell an open failure from a
  // create failure.
  try {
    list.LoadFromFile(dir.Path() / "missing.txt");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EFOpenError");
  }
  try {
    list.SaveToFile(dir.Path() / "no" / "folder.txt");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EFCreateError");
  }
}

// ===== The abstract list's own operations ======================================================================

// The smallest list: strings only, so the base class's Put, Exchange, Move, Capacity and search run.
class VectorStrings final : public TAnsiStrings {
 public:
  int32_t Count() const override { return static_cast<int32_t>(items_.size()); }
  // Out-of-range indices are meant to be caught by the base class first, which throws
  // EStringListError, as the failed Move below shows.
  const AnsiString& Get(int32_t index) const override { return items_.at(static_cast<size_t>(index)); }
  void Insert(int32_t index, AnsiString s) override { items_.insert(items_.begin() + index, std::move(s)); }
  void Delete(int32_t index) override { items_.erase(items_.begin() + index); }
  void Clear() override { items_.clear(); }

 private:
  std::vector<AnsiString> items_;
};

// This class stores no objects. AddObject still returns the new index 2, but GetObject gives
// nullptr, and Capacity falls back to the count. Put and Exchange turn a, b, c into c, b, x, and
// Move turns that into b, x, c. The failed Move leaves the items as they were.
TEST(TAnsiStrings, BaseOperationsWorkOnTheAbstractOnes) {
  int tag = 0;
  VectorStrings list;
  list.SetCommaText("a,b");
  EXPECT_EQ(list.AddObject("c", &tag), 2);
  EXPECT_EQ(list.GetObject(2), nullptr);
  EXPECT_EQ(list.Capacity(), 3);
  list.Put(0, "x");
  list.Exchange(0, 2);
  EXPECT_EQ(list.Text(), "c\r\nb\r\nx\r\n");
  list.Move(0, 2);
  EXPECT_EQ(list.CommaText(), "b,x,c");
  ExpectListError([&] { list.Move(0, 3); }, "Listenindex überschreitet das Maximum (3)");
  EXPECT_EQ(list.CommaText(), "b,x,c");
  EXPECT_EQ(list.IndexOf("X"), 1);
  list.SetValue("k", "v");
  EXPECT_EQ(list.Values("K"), "v");

  // Equals must hold in both directions between two different list classes.
  TAnsiStringList copy;
  copy.Assign(list);
  EXPECT_TRUE(copy.Equals(list));
  EXPECT_TRUE(list.Equals(copy));
}

// ===== 8-bit list ======================================================================================

TEST(TAnsiStringList, FilesKeepTheirBytes) {
  test::TempDir dir;
  std::string all;
  // The line holds all 254 byte values other than CR and LF, so any byte dropped or changed on
  // load or save would show.
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n') all.push_back(static_cast<char>(b));
  }
  const std::string bytes = "first\r\n" + all + "\rlast\n\n";
  test::WriteFileBytes(dir.Path() / "in.txt", bytes);

  TAnsiStringList list;
  list.LoadFromFile(dir.Path() / "in.txt");
  // A lone CR ends a line. "last\n\n" gives "last" and an empty item, for four items in total.
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Get(1), all);
  EXPECT_EQ(list.Get(3), "");
  list.SaveToFile(dir.Path() / "out.txt");
  // Saving writes CR LF after every item, whatever line end the input used.
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "out.txt"), "first\r\n" + all + "\r\nlast\r\n\r\n");

  // Saving again empties the file first.
  list.SetText("x");
  list.SaveToFile(dir.Path() / "out.txt");
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "out.txt"), "x\r\n");
}

TEST(TAnsiStringList, ComparesAsWindows1252Text) {
  // Byte order would put 0xE4 (a with diaeresis) after "z"; collation puts it beside "a".
  TAnsiStringList list;
  // Sorting and IndexOf use Windows-1252 collation, so 0xE4 sorts beside "a" and matches 0xC4 when
  // case is ignored.
  list.SetCommaText("z,b,\xE4pfel,apfel");
  list.Sort();
  EXPECT_EQ(list.CommaText(), "apfel,\xE4pfel,b,z");
  EXPECT_EQ(list.IndexOf("\xC4PFEL"), 1);
  EXPECT_EQ(list.CompareStrings("\xE4", "\xC4"), 0);
  list.SetCaseSensitive(true);
  // With case sensitivity on, lower case sorts first.
  EXPECT_EQ(list.CompareStrings("\xE4", "\xC4"), -1);
  // Long strings take the other conversion path.
  const std::string longA(300, 'a');
  // Collation still applies on this path: the long string ending in 0xE4 sorts before the one
  // ending in "b".
  EXPECT_EQ(list.CompareStrings(longA + "\xE4", longA + "b"), -1);
}

TEST(TAnsiStringList, ValuesCutAtTheStoredSeparator) {
  // U+0001 is ignored by collation, so the stored name is longer than the one asked for.
  TAnsiStringList list;
  // The literal is split so that the 'e' after \x01 is not read as another hex digit.
  list.Add("k\x01" "ey=1");
  ASSERT_EQ(list.IndexOfName("key"), 0);
  // The value is cut at the '=' found in the stored item, not at the length of the name asked for.
  EXPECT_EQ(list.Values("key"), "1");
}

TEST(TAnsiStringList, ToTStringsConvertsAndAppends) {
  TAnsiStringList list;
  list.SetCommaText("\x80,caf\xE9,\x81");
  TStringList wide;
  wide.Add(u"first");
  // Items are converted as Windows-1252 and appended after the existing "first". The result is the
  // new count, 4. 0x80 becomes "€", and 0x81 becomes U+0081.
  EXPECT_EQ(list.toTStrings(wide), 4);
  EXPECT_EQ(wide.Text(), u"first\r\n€\r\ncafé\r\n\u0081\r\n");
}

// ===== UTF-16 list ========================================================================================

TEST(TStringList, FilesAreUtf8) {
  test::TempDir dir;
  // The literal is split so that the 'e' after \x9F is not read as another hex digit. The leading
  // byte-order mark is dropped on load and not written on save. The four-byte character becomes a
  // single item holding one surrogate pair.
  test::WriteFileBytes(dir.Path() / "in.txt", "\xEF\xBB\xBF" "Gr\xC3\xBC\xC3\x9F" "e\r\n\xF0\x9F\x98\x80");
  TStringList list;
  list.LoadFromFile(dir.Path() / "in.txt");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(0), u"Grüße");
  EXPECT_EQ(list.Get(1), u"\U0001F600");
  list.SaveToFile(dir.Path() / "out.txt");
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "out.txt"), "Gr\xC3\xBC\xC3\x9F" "e\r\n\xF0\x9F\x98\x80\r\n");
}

TEST(TStringList, ComparesAndQuotesUtf16Units) {
  TStringList list;
  // The quoted item keeps its space and its surrogate pair as one string.
  list.SetCommaText(u"\u20AC2,\"\U0001F600 x\",\u00E4pfel,apfel");
  EXPECT_EQ(list.Get(1), u"\U0001F600 x");
  list.Sort();
  // The space forces quotes around the emoji item when it is written back.
  EXPECT_EQ(list.CommaText(), u"\"\U0001F600 x\",\u20AC2,apfel,\u00E4pfel");
  // Ignoring case also covers non-ASCII letters: "ÄPFEL" finds "äpfel".
  EXPECT_EQ(list.IndexOf(u"\u00C4PFEL"), 3);
}

}  // namespace
}  // namespace zo
