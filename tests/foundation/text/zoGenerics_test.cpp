/*
 * Tests TzoDictionary's lookup, add, remove and rename operations with a small header record as
 * value, and with a dictionary built on case-insensitive hash and equality. ExpectListError runs a
 * call that must throw and checks both the message and the exception's class name. After each
 * failing call the test checks that the dictionary still holds its earlier entries and values.
 */
#include "foundation/text/zoGenerics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoText.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// A header-like record whose empty value has empty fields.
struct Header {
  String name;
  String value;
  bool operator==(const Header&) const = default;
};

// Case-insensitive keys, as the HTTP header dictionaries use them.
struct CaseInsensitiveHash {
  // Hashing the upper-cased key gives the same hash to any keys that CaseInsensitiveEqual treats
  // as equal, as an unordered lookup needs.
  size_t operator()(const String& key) const { return std::hash<String>{}(UpperCaseText(key)); }
};
struct CaseInsensitiveEqual {
  bool operator()(const String& a, const String& b) const { return UpperCaseText(a) == UpperCaseText(b); }
};

using Dictionary = TzoDictionary<String, Header>;

// Builds a fresh two-entry dictionary for each test, so changes in one test never reach another.
Dictionary TwoEntries() {
  Dictionary d;
  d.Add(u"a", {u"A", u"1"});
  d.Add(u"b", {u"B", u"2"});
  return d;
}

// A normal return is reported as a failure; an exception whose type is not Exception is not caught
// here and fails the test from outside.
void ExpectListError(const std::function<void()>& call, std::string_view message) {
  try {
    call();
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string_view(e.what()), message);
    EXPECT_EQ(e.ClassName(), kDictionaryErrorClass);
  }
}

TEST(TzoDictionary, GetValueGivesStoredValueOrDefaultWithoutAdding) {
  const Dictionary d = TwoEntries();
  EXPECT_EQ(d.GetValue(u"a", {u"x", u"y"}), (Header{u"A", u"1"}));
  // The fallback comes back for an absent key, and the Count and ContainsKey checks show it was
  // not stored.
  EXPECT_EQ(d.GetValue(u"zz", {u"x", u"y"}), (Header{u"x", u"y"}));
  EXPECT_EQ(d.Count(), 2u);
  EXPECT_FALSE(d.ContainsKey(u"zz"));
}

TEST(TzoDictionary, PlatformOperations) {
  Dictionary d = TwoEntries();
  ExpectListError([&] { d.Add(u"a", {}); }, kMsgDuplicateKey);
  EXPECT_EQ(d.Item(u"a").value, u"1");  // the failed add kept the old value
  ExpectListError([&] { (void)d.Item(u"zz"); }, kMsgItemNotFound);
  d.AddOrSetValue(u"a", {u"A", u"9"});
  d.Item(u"b") = {u"B", u"8"};  // the reference writes through
  Header h{u"keep", u""};
  EXPECT_FALSE(d.TryGetValue(u"zz", h));
  EXPECT_EQ(h.name, u"keep");
  ASSERT_TRUE(d.TryGetValue(u"a", h));
  EXPECT_EQ(h.value, u"9");
  EXPECT_EQ(d.Item(u"b").value, u"8");
  d.Remove(u"a");
  // Removing an absent key throws nothing, so the count drops only for a, from 2 to 1.
  d.Remove(u"zz");
  EXPECT_EQ(d.Count(), 1u);
}

TEST(TzoDictionary, RenameKeyMovesTheValue) {
  Dictionary d = TwoEntries();
  d.RenameKey(u"a", u"c");
  EXPECT_FALSE(d.ContainsKey(u"a"));
  EXPECT_EQ(d.Item(u"c"), (Header{u"A", u"1"}));
  EXPECT_EQ(d.Count(), 2u);

  d.RenameKey(u"c", u"c");  // to itself: entry and value stay
  EXPECT_EQ(d.Item(u"c"), (Header{u"A", u"1"}));
  EXPECT_EQ(d.Count(), 2u);

  d.RenameKey(u"absent", u"new");  // an absent key adds the new key with the empty value
  EXPECT_EQ(d.Item(u"new"), Header{});
  EXPECT_FALSE(d.ContainsKey(u"absent"));
  EXPECT_EQ(d.Count(), 3u);
}

TEST(TzoDictionary, RenameKeyOntoPresentKeyFailsAndLosesNothing) {
  Dictionary d = TwoEntries();
  // Renaming onto a present key throws the same duplicate-key error as Add does.
  ExpectListError([&] { d.RenameKey(u"a", u"b"); }, kMsgDuplicateKey);
  EXPECT_EQ(d.Count(), 2u);
  EXPECT_EQ(d.Item(u"a"), (Header{u"A", u"1"}));
  EXPECT_EQ(d.Item(u"b"), (Header{u"B", u"2"}));

  // An absent source fails too when the target exists, and no empty entry is added for it.
  ExpectListError([&] { d.RenameKey(u"absent", u"b"); }, kMsgDuplicateKey);
  EXPECT_EQ(d.Count(), 2u);
  EXPECT_EQ(d.Item(u"b"), (Header{u"B", u"2"}));
  EXPECT_FALSE(d.ContainsKey(u"absent"));
}

TEST(TzoDictionary, RenameKeyFollowsTheDictionarysComparer) {
  TzoDictionary<String, String, CaseInsensitiveHash, CaseInsensitiveEqual> d;
  d.Add(u"content-type", u"text/plain");
  d.Add(u"Host", u"example");
  ExpectListError([&] { d.Add(u"HOST", u""); }, kMsgDuplicateKey);

  // Equal under the comparer: the same entry, now spelt as asked.
  d.RenameKey(u"CONTENT-TYPE", u"Content-Type");
  // Still two entries: the rename replaced the key's spelling instead of adding a second entry.
  ASSERT_EQ(d.Count(), 2u);
  // Searched by value because a key lookup matches any spelling and cannot show which one is
  // stored.
  const auto entry =
      std::find_if(d.begin(), d.end(), [](const auto& e) { return e.second == u"text/plain"; });
  ASSERT_NE(entry, d.end());
  EXPECT_EQ(entry->first, u"Content-Type");

  // hOST equals Host under the comparer, so this rename is a duplicate although the spelling
  // differs.
  ExpectListError([&] { d.RenameKey(u"content-type", u"hOST"); }, kMsgDuplicateKey);
  EXPECT_EQ(d.GetValue(u"Content-Type", u""), u"text/plain");
  EXPECT_EQ(d.GetValue(u"host", u""), u"example");
}

}  // namespace
}  // namespace zo
