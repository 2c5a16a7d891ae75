// Tests of the child node listings and node property lists of TzoConfigManager on both back-ends.
#include <memory>
#include <string>
#include <vector>

#include "config/zoConfigManager.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "tests/config/zoConfigTreeFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Backend;

// Each TEST_P below runs once per back-end through the instantiation at the end of the file, and
// uses Open, Sql, Count, InsertNode, Row and table_ unqualified.
class ConfigNodesTest : public test::ConfigTreeFixture {};

// Keeps the listing's order, so one vector comparison checks both the members and their sequence.
std::vector<String> RelKeys(const TConfigNodes& nodes) {
  std::vector<String> out;
  for (const TConfigNode& n : nodes) out.push_back(n.RelKey);
  return out;
}

// Like RelKeys, but for property names, again in list order.
std::vector<String> Names(const TProperties& props) {
  std::vector<String> out;
  for (const TProperty& p : props) out.push_back(p.Name);
  return out;
}

TEST_P(ConfigNodesTest, ChildNodesAreOrderedEncodedAndCached) {
  auto m = Open();
  // Passing true as the second argument makes GetParentTreeId create each missing path, so "/p"
  // gets three TREE children; the expected list below treats "a%2Fx" as the name "a/x".
  for (const auto* k : {u"/p/b", u"/p/a%2Fx", u"/p/C"}) ASSERT_FALSE(m->GetParentTreeId(k, true, false).empty());
  // Gives "/p" a property, which the child listing below must leave out.
  ASSERT_TRUE(m->SetConfigValue(u"/p", u"value", 1)) << "a value is no child node";

  // A second manager starts with nothing cached, so GetChildNodes has to read the table instead of
  // reusing what the writer "m" already resolved.
  auto reader = Open();  // a cold cache
  TConfigNodes nodes;
  ASSERT_TRUE(reader->GetChildNodes(u"/p", nodes, false)) << StringToUtf8(reader->Message());
  struct Expected {
    StringView name, key, visible;
  };
  // KEYNAME order of both back-ends here (code order): "C" < "a/x" < "b".
  const Expected expected[] = {{u"C", u"p/C/", u"/p/C"}, {u"a%2Fx", u"p/a%2Fx/", u"/p/a%2Fx"}, {u"b", u"p/b/", u"/p/b"}};
  // Three entries, not four: the "value" property set on "/p" is not counted as a child.
  ASSERT_EQ(nodes.size(), std::size(expected));
  for (size_t i = 0; i < nodes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(nodes[i].Name, expected[i].name);
    EXPECT_EQ(nodes[i].Key, expected[i].key);
    // For a direct child, RelKey is just the name, while Key is the full path with no leading
    // slash and a trailing one.
    EXPECT_EQ(nodes[i].RelKey, expected[i].name);
    // The id from the reader's listing must match the id the writer resolved for the same visible
    // path.
    EXPECT_EQ(nodes[i].Id, m->GetParentTreeId(expected[i].visible, false, false));
  }
  // The listing fed the cache: the reader still finds a node that is gone from the table.
  Sql("DELETE FROM " + table_ + " WHERE KEYNAME = 'b'");
  // "b" was deleted straight from the table, yet the reader still returns its old id, so the
  // listing must have filled the reader's path cache.
  EXPECT_EQ(reader->GetParentTreeId(u"/p/b", false, false), nodes[2].Id);

  // Stable ordinal sort by name.
  TConfigNodes shuffled = {nodes[2], nodes[0], nodes[1], nodes[0]};
  // Marks the second copy of "C" so the check below can tell the two copies apart after sorting.
  shuffled[3].Id = "SECOND";
  // Ordinal order puts uppercase "C" before any lowercase name; the SECOND mark staying at index 1
  // shows that equal names keep their input order.
  ASSERT_TRUE(TzoConfigManager::SortNodes(shuffled));
  EXPECT_EQ(RelKeys(shuffled), (std::vector<String>{u"C", u"C", u"a%2Fx", u"b"}));
  EXPECT_EQ(shuffled[1].Id, "SECOND");

  // A missing key: true and empty, created only when asked.
  nodes = {TConfigNode{}};
  // The list was pre-filled with one node, so an empty result shows that the call clears its
  // output even when the key does not exist.
  EXPECT_TRUE(m->GetChildNodes(u"/none", nodes, false));
  EXPECT_TRUE(nodes.empty());
  // Count returns its result as text, so it is compared with "0" rather than 0.
  EXPECT_EQ(Count("KEYNAME = 'none'"), "0");
  // With create set, the missing key becomes a TREE row, but it has no children, so the list stays
  // empty.
  EXPECT_TRUE(m->GetChildNodes(u"/none", nodes, true));
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(Count("KEYNAME = 'none' AND DATATYPE = 'TREE'"), "1");

  // Root nodes, including one written with a NULL parent (the change marker lives below "norvo").
  Sql("INSERT INTO " + table_ + " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES ('NULLROOT', NULL, 'r', 'TREE', '')");
  // The 'NULLROOT' row has a NULL parent; it must still be listed among the root nodes.
  ASSERT_TRUE(m->GetRootNodes(nodes));
  // Roots come back in ordinal name order: "none" and "p" were created by this test, and "r" is
  // the row with a NULL parent.
  EXPECT_EQ(RelKeys(nodes), (std::vector<String>{u"none", u"norvo", u"p", u"r"}));
  // A root's Key is its name with a trailing slash and no leading one.
  EXPECT_EQ(nodes[3].Key, u"r/");
  EXPECT_EQ(nodes[3].Id, "NULLROOT");
}

TEST_P(ConfigNodesTest, RecursiveChildNodesFollowTheFlags) {
  auto m = Open();
  // Builds a/b/c and a/d; a/d then gets a property, and b is the only node with a child.
  ASSERT_FALSE(m->GetParentTreeId(u"/a/b/c", true, false).empty());
  ASSERT_FALSE(m->GetParentTreeId(u"/a/d", true, false).empty());
  ASSERT_TRUE(m->SetConfigValue(u"/a/d", u"v", 1));
  struct Case {
    bool parents, roots, rootKey;
    std::vector<String> relKeys;
    const char* note;
  };
  // The cases read as follows: parents adds nodes that have children (b), roots adds leaves
  // directly below the key (d), and rootKey adds the key itself as the empty RelKey; with all
  // three off, only b/c remains.
  const Case cases[] = {
      {true, false, true, {u"", u"b", u"b/c", u"d"}, "parents and the root key"},
      {true, false, false, {u"b", u"b/c", u"d"}, "every node below"},
      {false, true, false, {u"b/c", u"d"}, "leaves, one level down included"},
      {false, false, false, {u"b/c"}, "deeper leaves only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TConfigNodes nodes;
    ASSERT_TRUE(m->GetRecursiveChildNodes(u"/a", nodes, c.parents, c.roots, c.rootKey));
    EXPECT_EQ(RelKeys(nodes), c.relKeys);
  }
  TConfigNodes nodes;
  // "a/" is the stored key form; it resolves to the same node as "/a".
  ASSERT_TRUE(m->GetRecursiveChildNodes(u"a/", nodes, true, true, true));
  ASSERT_EQ(nodes.size(), 4U);
  // The root-key entry comes first, with an empty Name and the key "a/".
  EXPECT_EQ(nodes[0].Key, u"a/");
  EXPECT_EQ(nodes[0].Name, u"");
  EXPECT_EQ(nodes[0].Id, m->GetParentTreeId(u"/a", false, false));
  // Index 2 is b/c: Key holds the full stored path, and Name holds only the last segment.
  EXPECT_EQ(nodes[2].Key, u"a/b/c/");
  EXPECT_EQ(nodes[2].Name, u"c");
  EXPECT_EQ(nodes[2].Id, m->GetParentTreeId(u"/a/b/c", false, false));

  // A missing root key is created.
  ASSERT_TRUE(m->GetRecursiveChildNodes(u"/fresh/root", nodes, true, true, true));
  // Only the root key is listed, because "/fresh/root" has no children, but the call has created
  // it.
  ASSERT_EQ(nodes.size(), 1U);
  EXPECT_FALSE(m->GetParentTreeId(u"/fresh/root", false, false).empty());

  // A row below c that carries a's id closes a loop: every node is listed once and the walk ends.
  InsertNode(m->GetParentTreeId(u"/a", false, false), m->GetParentTreeId(u"/a/b/c", false, false), "back");
  ASSERT_TRUE(m->GetRecursiveChildNodes(u"/a", nodes, true, false, false));
  // Even with the cycle, b, b/c and d each appear exactly once.
  EXPECT_EQ(RelKeys(nodes), (std::vector<String>{u"b", u"b/c", u"d"}));
  TProperties props;
  // The property walk also ends; it finds only "v" from a/d.
  ASSERT_TRUE(m->GetRecursiveNodeProperties(u"/a", props, true, false));
  EXPECT_EQ(Names(props), std::vector<String>{u"v"});
}

TEST_P(ConfigNodesTest, ExistenceAndEmptiness) {
  auto m = Open();
  // "/e/x" has no children, so the answer is false, but the call has created the path on its way.
  EXPECT_FALSE(m->ChildNodesExists(u"/e/x"));
  EXPECT_EQ(Count("KEYNAME = 'x' AND DATATYPE = 'TREE'"), "1") << "the path is created";
  EXPECT_TRUE(m->ChildNodesExists(u"/e"));
  // The Fast variant takes a tree id instead of a path; "/e" has the child x.
  EXPECT_TRUE(m->ChildNodesExistsFast(m->GetParentTreeId(u"/e", false, false)));
  EXPECT_FALSE(m->ChildNodesExistsFast(m->GetParentTreeId(u"/e/x", false, false)));
  // An empty id yields false rather than matching rows with no parent.
  EXPECT_FALSE(m->ChildNodesExistsFast(""));

  // A plain check leaves a missing node missing; the second call creates it and then reports true.
  EXPECT_FALSE(m->NodeExists(u"/e/new", false));
  EXPECT_TRUE(m->NodeExists(u"/e/new", true));
  // The stored form "e/new/" finds the node created by the call above.
  EXPECT_TRUE(m->NodeExists(u"e/new/", false));

  // "/e" has children but no properties, so it counts as empty.
  EXPECT_TRUE(m->IsNodeEmpty(u"/e")) << "child nodes do not count";
  ASSERT_TRUE(m->SetConfigValue(u"/e", u"v", 1));
  EXPECT_FALSE(m->IsNodeEmpty(u"e/"));
  // A missing key counts as empty and is not created.
  EXPECT_TRUE(m->IsNodeEmpty(u"/missing"));
  EXPECT_EQ(Count("KEYNAME = 'missing'"), "0");
}

TEST_P(ConfigNodesTest, NodePropertiesByFlags) {
  auto m = Open();
  // With TrackChanges on, each write records User and Changed, which are checked below.
  m->TrackChanges = true;
  const TDateTime before = TzoDateTime::Now();
  ASSERT_TRUE(m->SetConfigValue(u"/props", u"b", 2));
  // The name is trimmed to "42"; that gives it an ordinal sort key of "42" and a numeric one of
  // 42.
  ASSERT_TRUE(m->SetConfigValue(u"/props", u" 42 ", Variant::Text(u"x")));
  // The explicit type "BINARY" is stored as the property's DataType.
  ASSERT_TRUE(m->SetConfigValue(u"/props", u"bin", Variant::Text(u"AAEC"), u"BINARY"));
  // A child node, which must not appear among the properties.
  ASSERT_FALSE(m->GetParentTreeId(u"/props/sub", true, false).empty());

  TProperties props;
  // The arguments read: with values, not raw, no create, no name prefix, no list extension, with
  // binaries.
  ASSERT_TRUE(m->GetNodeProperties(u"props/", props, true, false, false, u"", "", false, true, false));
  // Ordinal name order puts "42" before the letters; the sub node is absent.
  ASSERT_EQ(Names(props), (std::vector<String>{u"42", u"b", u"bin"}));
  const TProperty& p = props[0];
  EXPECT_EQ(p.Value, Variant::Text(u"x"));
  EXPECT_EQ(p.DataType, u"UCS4STR");
  EXPECT_EQ(p.SORTL, u"42");
  EXPECT_EQ(p.SORTLN, 42U);
  EXPECT_EQ(p.Path, u"/props");
  EXPECT_EQ(p.User, u"tester");
  // Changed must fall within 1/24 of the TDateTime unit of the time taken before the write.
  EXPECT_NEAR(p.Changed, before, 1.0 / 24);
  EXPECT_EQ(p.Id, Sql("SELECT ID FROM " + table_ + " WHERE KEYNAME = '42'"));
  // The integer 2 reads back typed as Int64.
  EXPECT_EQ(props[1].Value, Variant::Int64(2));
  EXPECT_EQ(props[2].DataType, u"BINARY");

  struct Case {
    bool withValues, raw, withBinaries;
    std::vector<String> names;
    Variant bValue;
    const char* note;
  };
  // Raw mode returns stored text in place of typed values; without binaries "bin" is dropped;
  // without values all three names stay but every value is Null.
  const Case cases[] = {
      {true, true, true, {u"42", u"b", u"bin"}, Variant::WideText(u"2"), "raw text"},
      {true, false, false, {u"42", u"b"}, Variant::Int64(2), "values without binaries"},
      {false, false, false, {u"42", u"b", u"bin"}, Variant::Null(), "names only: binaries listed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    ASSERT_TRUE(m->GetNodeProperties(u"/props", props, c.withValues, c.raw, false, u"", "", false, c.withBinaries, false));
    EXPECT_EQ(Names(props), c.names);
    // Index 1 is "b" in every case, because "42" always sorts first.
    EXPECT_EQ(props[1].Value, c.bValue);
  }

  // A missing node: the list is emptied; true without create, the node made with it.
  EXPECT_TRUE(m->GetNodeProperties(u"/none", props, true, false, false, u"", "", false, true, false));
  // The list filled above has been cleared.
  EXPECT_TRUE(props.empty());
  EXPECT_EQ(Count("KEYNAME = 'none'"), "0");
  // The create argument makes the node, while the call still returns true with an empty list.
  EXPECT_TRUE(m->GetNodeProperties(u"/none", props, true, false, true, u"", "", false, true, false));
  EXPECT_EQ(Count("KEYNAME = 'none'"), "1");
}

TEST_P(ConfigNodesTest, NodePropertyPrefixIsLiteralAndListsExtend) {
  auto m = Open();
  // The names contain '_' and '%', which are wildcards in SQL LIKE; the cases below check that the
  // prefix matches them only as plain characters.
  for (const auto* name : {u"a_c", u"axc", u"a%d", u"ab"}) ASSERT_TRUE(m->SetConfigValue(u"/pre", name, 1));
  struct Case {
    StringView prefix;
    std::vector<String> names;
  };
  // The empty prefix lists all four in ordinal order: '%' sorts before '_', which sorts before
  // 'b', which sorts before 'x'.
  const Case cases[] = {{u"a_", {u"a_c"}}, {u"a%", {u"a%d"}}, {u"ab", {u"ab"}}, {u"", {u"a%d", u"a_c", u"ab", u"axc"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.prefix)));
    TProperties props;
    ASSERT_TRUE(m->GetNodeProperties(u"/pre", props, true, false, false, c.prefix, "", false, true, false));
    EXPECT_EQ(Names(props), c.names);
  }

  ASSERT_TRUE(m->SetConfigValue(u"/n1", u"x", 1));
  ASSERT_TRUE(m->SetConfigValue(u"/n1", u"y", 1));
  ASSERT_TRUE(m->SetConfigValue(u"/n2", u"x", 2));
  TProperties merged;
  // The extend flag keeps what the list already holds; entries whose names match are replaced in
  // place.
  ASSERT_TRUE(m->GetNodeProperties(u"/n1", merged, true, false, false, u"", "", true, true, false));
  ASSERT_TRUE(m->GetNodeProperties(u"/n2", merged, true, false, false, u"", "", true, true, false));
  // "x" from "/n2" took the place of "x" from "/n1", so the list still holds two names.
  EXPECT_EQ(Names(merged), (std::vector<String>{u"x", u"y"}));
  EXPECT_EQ(merged[0].Value, Variant::Int64(2)) << "the later node's value";
  EXPECT_EQ(merged[0].Path, u"/n2");
  // The last flag appends matching names as extra entries instead of replacing them.
  ASSERT_TRUE(m->GetNodeProperties(u"/n2", merged, true, false, false, u"", "", true, true, true));
  EXPECT_EQ(Names(merged), (std::vector<String>{u"x", u"y", u"x"}));
}

TEST_P(ConfigNodesTest, TableWithoutChangeColumns) {
  const std::string v1 = table_ + "_v1";
  // This table has none of the user or change-time columns, which makes the manager treat it as
  // the TST_V1 structure.
  Sql("CREATE TABLE " + v1 + " (ID VARCHAR(32), PARENTID VARCHAR(32), KEYNAME TEXT, DIMENSION TEXT, DATATYPE VARCHAR(8), KEYVALUE TEXT)");
  auto m = Open(v1);
  ASSERT_EQ(m->TableStructureType(), TST_V1);
  // Tracking is requested, but the table has no columns for it, so User comes back empty and
  // Changed comes back 0.
  m->TrackChanges = true;
  ASSERT_TRUE(m->SetConfigValue(u"/v1", u"a", 5));
  TProperties props;
  ASSERT_TRUE(m->GetNodeProperties(u"/v1", props, true, false, false, u"", "", false, false, false));
  ASSERT_EQ(props.size(), 1U);
  EXPECT_EQ(props[0].Value, Variant::Int64(5));
  EXPECT_EQ(props[0].User, u"");
  EXPECT_EQ(props[0].Changed, 0);
  // The entry already in the list stays, and the walk adds the one property again, which gives
  // two.
  ASSERT_TRUE(m->GetRecursiveNodeProperties(u"/v1", props, false, true));
  EXPECT_EQ(props.size(), 2U);
  // The manager is released before its table is dropped.
  m.reset();
  Sql("DROP TABLE " + v1);
}

TEST_P(ConfigNodesTest, RecursivePropertiesSaveIntoAnotherKey) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/r", u"v0", 0));
  ASSERT_TRUE(m->SetConfigValue(u"/r/b", u"v1", 1));
  ASSERT_TRUE(m->SetConfigValue(u"/r/b/c", u"v2", Variant::Text(u"two")));
  ASSERT_TRUE(m->SetConfigValue(u"/r/d", u"v3", 3.5));
  // One entry is already in the list before the call; it must survive untouched.
  TProperties props(1);
  props[0].Name = u"kept";
  props[0].Path = u"/keep/me";
  ASSERT_TRUE(m->GetRecursiveNodeProperties(u"/r", props, true, true));
  ASSERT_EQ(Names(props), (std::vector<String>{u"kept", u"v0", u"v1", u"v2", u"v3"}));
  std::vector<String> paths;
  for (const TProperty& p : props) paths.push_back(p.Path);
  // Paths of the new entries are relative to "/r", so v0 on "/r" itself gets "", while the kept
  // entry keeps its absolute path.
  EXPECT_EQ(paths, (std::vector<String>{u"/keep/me", u"", u"/b", u"/b/c", u"/d"}))
      << "only this call's entries become relative";

  // Removes the kept entry so that only the four walked properties are saved.
  props.erase(props.begin());
  std::vector<String> visited;
  // With paths used, each property goes to "copy" plus its relative path; the callback gets each
  // written node and name in list order.
  ASSERT_TRUE(m->SaveNodeProperties(u"copy/", props, true, true, [&](StringView node) { visited.emplace_back(node); }));
  EXPECT_EQ(visited, (std::vector<String>{u"/copy/v0", u"/copy/b/v1", u"/copy/b/c/v2", u"/copy/d/v3"}));
  // Row returns the stored data type and the value joined by '|'.
  EXPECT_EQ(Row(*m, u"/copy/b/c", "v2"), "UCS4STR|two");
  EXPECT_EQ(Row(*m, u"/copy/d", "v3"), "DOUBLE|3.5");
  EXPECT_EQ(Row(*m, u"/copy", "v0"), "INT|0");
  // Without property paths everything lands in the key itself.
  ASSERT_TRUE(m->SaveNodeProperties(u"/flat", props, false, false, {}));
  // With paths off, all four properties land directly under "/flat".
  EXPECT_EQ(Count("PARENTID = '" + m->GetParentTreeId(u"/flat", false, false) + "'"), "4");
}

TEST_P(ConfigNodesTest, SubPropertiesByPrefix) {
  auto m = Open();
  // "Fieldx" has no number after the prefix, and "Other3" has a different prefix; neither appears
  // among the sub-properties below.
  for (const auto* name : {u"Field 2", u"Field_10", u"Field1", u"Fieldx", u"Other3"})
    ASSERT_TRUE(m->SetConfigValue(u"/sub", name, 1));
  TProperties props;
  ASSERT_TRUE(m->GetNodeSubProperties(u"/sub", props, u"Field", true, false));
  std::vector<String> subs;
  for (const TProperty& p : props) subs.push_back(p.SubName);
  // Without sorting, the listing keeps KEYNAME order: a space sorts before '1', which sorts before
  // '_', so the order is "Field 2", "Field1", "Field_10".
  EXPECT_EQ(subs, (std::vector<String>{u"2", u"1", u"10"})) << "KEYNAME order";
  // The last argument sorts by the numeric part, giving 1, 2, 10 instead of the text order.
  ASSERT_TRUE(m->GetNodeSubProperties(u"/sub", props, u"Field", true, true));
  subs.clear();
  std::vector<uint32_t> numbers;
  for (const TProperty& p : props) {
    subs.push_back(p.SubName);
    numbers.push_back(p.SORTLN);
  }
  EXPECT_EQ(subs, (std::vector<String>{u"1", u"2", u"10"}));
  EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 2, 10}));
  // The sort key is the whole name in upper case.
  EXPECT_EQ(props[2].SORTL, u"FIELD_10");
  // A missing node gives true and an empty list.
  EXPECT_TRUE(m->GetNodeSubProperties(u"/nosuch", props, u"Field", true, true));
  EXPECT_TRUE(props.empty());
}

// The statements are refused before they reach a database, so one back-end covers the failure paths.
TEST(TzoConfigManager, NodeListingFailuresReportAndRaise) {
  test::TempDir dir;
  // "bad name" contains a space and is refused as a table name, so every statement fails before it
  // reaches the database file.
  auto bad = std::make_unique<TzoConfigManager>(false, Utf8ToString("Provider=SQLite;Data Source=" + dir.Folder() + "c.db"),
                                                u"bad name", test::FastSettings());
  // The list is pre-filled so the check below can show that a failed call empties it.
  TConfigNodes nodes(2);
  EXPECT_FALSE(bad->GetChildNodes(u"/x", nodes, false));
  EXPECT_TRUE(nodes.empty());
  EXPECT_EQ(bad->Message(), u"invalid configuration table name");
  nodes.resize(2);
  EXPECT_FALSE(bad->GetRecursiveChildNodes(u"/x", nodes, true, true, false));
  EXPECT_TRUE(nodes.empty());
  // rfind with position 0 checks for a prefix: the recursive listing wraps the failure of the
  // inner child listing.
  EXPECT_EQ(bad->Message().rfind(u"getchildnodes operation failed (", 0), 0U) << StringToUtf8(bad->Message());
  TProperties props(1);
  props[0].Name = u"v";
  props[0].Value = 1;
  EXPECT_FALSE(bad->SaveNodeProperties(u"/x", props, false, false, {})) << "a failed write is no success";
  EXPECT_EQ(bad->Message(), u"invalid configuration table name");
  EXPECT_FALSE(bad->GetNodeProperties(u"/x", props, true, false, false, u"", "", false, true, false));
  EXPECT_FALSE(bad->GetRecursiveNodeProperties(u"/x", props, true, false));
  // When the query fails, IsNodeEmpty still answers true.
  EXPECT_TRUE(bad->IsNodeEmpty(u"/x"));
  String help = u"old";
  TContextHelpArea area = CH_System;
  // On failure the help text and area are reset, not left at "old" and CH_System.
  EXPECT_FALSE(bad->Check4ContextHelp(u"topic", help, area));
  EXPECT_EQ(help, u"");
  EXPECT_EQ(area, CH_None);

  // From here on, failures throw Exception instead of returning false.
  bad->RaiseExceptions = true;
  // Makes sure the save has one entry to write, whatever the failed reads left in the list.
  props.resize(1);
  EXPECT_THROW((void)bad->GetChildNodes(u"/x", nodes, false), Exception);
  EXPECT_THROW((void)bad->GetRecursiveChildNodes(u"/x", nodes, true, true, true), Exception);
  EXPECT_THROW((void)bad->SaveNodeProperties(u"/x", props, false, false, {}), Exception);
  // Even with exceptions enabled, context-help lookup only returns false.
  EXPECT_FALSE(bad->Check4ContextHelp(u"topic", help, area)) << "never raises";
}

TEST_P(ConfigNodesTest, PropertyListsInMemory) {
  auto m = Open();
  TProperties props;
  // false means the name was new and the entry was appended.
  EXPECT_FALSE(m->SetPropertyValueByName(u"Alpha", 1, props)) << "appended";
  EXPECT_FALSE(m->SetPropertyValueByName(u"beta", u"sub", Variant::Text(u"b"), props));
  // The name match ignores case; an update returns true, and the stored name becomes "ALPHA", as
  // the check below shows.
  EXPECT_TRUE(m->SetPropertyValueByName(u"ALPHA", 2, props)) << "any case updates in place";
  ASSERT_EQ(Names(props), (std::vector<String>{u"ALPHA", u"beta"}));
  // The data type comes from the value's type, and the user from the manager.
  EXPECT_EQ(props[0].DataType, u"INT");
  EXPECT_EQ(props[0].User, u"tester");
  EXPECT_EQ(props[1].SubName, u"sub");
  // Entries made in memory have no row id.
  EXPECT_TRUE(props[1].Id.empty());

  // Returns the index of the match, ignoring case, or -1 when there is none.
  EXPECT_EQ(TzoConfigManager::GetPropertyIdByName(u"Beta", props), 1);
  EXPECT_EQ(TzoConfigManager::GetPropertyIdByName(u"gamma", props), -1);
  // With add set to false, the default is returned and the list is not changed.
  EXPECT_EQ(m->GetPropertyValueByName(u"gamma", 7, props, false), Variant(7));
  EXPECT_EQ(props.size(), 2U);
  // With add set to true, the default is stored as a new entry: UInt16 becomes WORD, the sort key
  // is the name in upper case, and a 32-character id is generated.
  EXPECT_EQ(m->GetPropertyValueByName(u"gamma", Variant::UInt16(7), props, true), Variant::UInt16(7));
  ASSERT_EQ(props.size(), 3U);
  EXPECT_EQ(props[2].DataType, u"WORD");
  EXPECT_EQ(props[2].SORTL, u"GAMMA");
  EXPECT_EQ(props[2].Id.size(), 32U);
  // A found entry's value wins over the default passed in.
  EXPECT_EQ(m->GetPropertyValueByName(u"GAMMA", 0, props, false), Variant::UInt16(7));

  // Fills a second list that the static overload below uses as fallback.
  TProperties defaults;
  (void)m->SetPropertyValueByName(u"delta", 4, defaults);
  (void)m->SetPropertyValueByName(u"alpha", 9, defaults);
  // The static overload looks in props first and then in defaults: "alpha" is in props, so it
  // gives 2, not 9.
  EXPECT_EQ(TzoConfigManager::GetPropertyValueByName(u"Delta", 0, props, defaults), Variant(4));
  EXPECT_EQ(TzoConfigManager::GetPropertyValueByName(u"alpha", 0, props, defaults), Variant(2));
  EXPECT_EQ(TzoConfigManager::GetPropertyValueByName(u"none", 5, props, defaults), Variant(5));

  // Deletion matches regardless of case; a second delete finds nothing and returns false.
  EXPECT_TRUE(TzoConfigManager::DeletePropertyValueByName(u"BETA", props));
  EXPECT_EQ(Names(props), (std::vector<String>{u"ALPHA", u"gamma"}));
  EXPECT_FALSE(TzoConfigManager::DeletePropertyValueByName(u"beta", props));
}

TEST_P(ConfigNodesTest, ContextHelpSystemBeforeCustomer) {
  auto m = Open();
  // "topic" exists under both System and Customer, while "other" exists only under Customer.
  ASSERT_TRUE(m->SetConfigValue(u"/norvo/Classes/Help/Context/System", u"topic", Variant::Text(u"sys")));
  ASSERT_TRUE(m->SetConfigValue(u"/norvo/Classes/Help/Context/Customer", u"topic", Variant::Text(u"cus")));
  ASSERT_TRUE(m->SetConfigValue(u"/norvo/Classes/Help/Context/Customer", u"other", Variant::Text(u"c2")));
  struct Case {
    StringView key;
    bool found;
    StringView text;
    TContextHelpArea area;
  };
  // For "topic" the System area wins over Customer; for "none" the lookup fails, clears the text
  // and sets CH_None.
  const Case cases[] = {{u"topic", true, u"sys", CH_System}, {u"other", true, u"c2", CH_Customer}, {u"none", false, u"", CH_None}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.key)));
    String help = u"old";
    TContextHelpArea area = CH_System;
    EXPECT_EQ(m->Check4ContextHelp(c.key, help, area), c.found);
    EXPECT_EQ(help, c.text);
    EXPECT_EQ(area, c.area);
  }
}

// BackendName supplies readable test names for the two parameter values.
INSTANTIATE_TEST_SUITE_P(Backends, ConfigNodesTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         test::BackendName);

}  // namespace
}  // namespace zo
