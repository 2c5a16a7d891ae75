// Tests of the backups, deletions, permission objects, renames, search, XML views and path helpers of
// TzoConfigManager on both back-ends.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "config/zoConfigManager.h"
#include "config/zoNorvo.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "tests/config/zoConfigTreeFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Backend;

// Runs on both back-ends. Open, Count, Row and InsertNode come from ConfigTreeFixture.
class ConfigMaintenanceTest : public test::ConfigTreeFixture {
 protected:
  // Backup files go below the installation root of the temp folder.
  ConfigMaintenanceTest() {
    // With NORVOSYS set to "root", DeleteConfigTree writes its backups to root/sys/backup, the
    // folder BackupFiles lists.
    env_.Set("NORVO_REGISTRY", (dir_.Folder() + "registry").c_str());
    env_.Set("NORVOSYS", (dir_.Folder() + "root").c_str());
  }
  test::ScopedEnv env_;

  std::vector<String> ChildNames(TzoConfigManager& m, StringView key) {
    TConfigNodes nodes;
    // The third argument is false here.
    EXPECT_TRUE(m.GetChildNodes(key, nodes, false));
    std::vector<String> out;
    for (const TConfigNode& n : nodes) out.push_back(n.Name);
    return out;
  }
  String Text(TzoConfigManager& m, StringView key, StringView name) {
    // An empty String default, so a missing value reads as "".
    const Variant v = m.GetConfigValue(key, name, Variant(String()));
    return TzoTypes::VarToStr(v);
  }
  std::vector<std::filesystem::path> BackupFiles() {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path folder = dir_.Folder() + "root/sys/backup";
    // Before any backup the folder does not exist, and the list is empty.
    if (!std::filesystem::exists(folder)) return out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path());
    return out;
  }
};

TEST_P(ConfigMaintenanceTest, DeleteConfigTreeRemovesTheSubtreeAfterItsBackup) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/t/a/b", u"v", Variant::Int32(1)));
  ASSERT_TRUE(m->SetConfigValue(u"/t/a", u"w", Variant::Int32(2)));
  ASSERT_TRUE(m->SetConfigValue(u"/t", u"keep", Variant::Int32(3)));
  // Counts the rows of every node and value of the tree, to show the failed delete left all of
  // them.
  const std::string rows = "KEYNAME IN ('t', 'a', 'b', 'v', 'w', 'keep')";
  const std::string before = Count(rows);

  // An export that cannot write its file deletes nothing.
  std::filesystem::create_directories(dir_.Folder() + "root/sys");
  // A plain file where the backup folder belongs makes the backup fail.
  test::WriteFileBytes(dir_.Folder() + "root/sys/backup", "a file where the folder belongs");
  EXPECT_FALSE(m->DeleteConfigTree(u"/t/a"));
  // When the backup fails, DeleteConfigTree deletes nothing.
  EXPECT_TRUE(m->Message().starts_with(u"backup failed (")) << StringToUtf8(m->Message());
  EXPECT_EQ(Count(rows), before);
  // Removed again so the next backup can create the folder.
  std::filesystem::remove(dir_.Folder() + "root/sys/backup");

  const TIdType a = m->GetParentTreeId(u"/t/a", false, false);
  // A row below b that carries a's id closes a loop: the walk still ends.
  InsertNode(a, m->GetParentTreeId(u"/t/a/b", false, false), "loop");
  ASSERT_TRUE(m->DeleteConfigTree(u"/t/a")) << StringToUtf8(m->Message());
  // The subtree's own row is gone as well as those below it.
  EXPECT_EQ(Count("ID = '" + a + "'"), "0");
  EXPECT_EQ(Count("KEYNAME IN ('a', 'b', 'v', 'w', 'loop')"), "0");
  EXPECT_EQ(Text(*m, u"/t", u"keep"), u"3");
  EXPECT_FALSE(m->NodeExists(u"/t/a/b", false)) << "the cache forgot the deleted keys";
  EXPECT_FALSE(m->DeleteConfigTree(u"/t/a")) << "a missing node";

  // The backup file holds the subtree and brings it back.
  const auto files = BackupFiles();
  ASSERT_EQ(files.size(), 1U);
  // The file name starts with "n4backup_" followed by the node names t and a joined together.
  EXPECT_TRUE(files[0].filename().string().starts_with("n4backup_ta.")) << files[0];
  String info;
  // Importing the backup restores both values of the deleted subtree.
  ASSERT_TRUE(m->Import(u"", Utf8ToString(files[0].string()), info, {}, true, false, false, false, false));
  EXPECT_EQ(Text(*m, u"/t/a/b", u"v"), u"1");
  EXPECT_EQ(Text(*m, u"/t/a", u"w"), u"2");

  // With BackupChanges false, deleting writes no further backup file, so the count stays 1.
  m->BackupChanges = false;
  ASSERT_TRUE(m->DeleteConfigTree(u"/t"));
  EXPECT_EQ(Count("KEYNAME = 't'"), "0");
  EXPECT_EQ(BackupFiles().size(), 1U);
}

TEST_P(ConfigMaintenanceTest, DeleteNodePropertiesKeepsChildNodes) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/n", u"x", Variant::Int32(1)));
  ASSERT_TRUE(m->SetConfigValue(u"/n", u"y", Variant::Int32(2)));
  ASSERT_TRUE(m->SetConfigValue(u"/n/c", u"z", Variant::Int32(3)));
  // This backup goes to the program path's "backup" folder, not below NORVOSYS.
  const std::filesystem::path folder = StringToUtf8(TzoNorvo::GetProgramPath() + u"backup");
  // Remembered so the test removes the folder only if it created it.
  const bool hadFolder = std::filesystem::exists(folder);
  const auto filesIn = [&] {
    std::vector<std::filesystem::path> out;
    if (std::filesystem::exists(folder)) {
      for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path());
    }
    return out;
  };
  const auto before = filesIn();
  ASSERT_TRUE(m->DeleteNodeProperties(u"/n")) << StringToUtf8(m->Message());
  // The node's values are gone while its child and the child's value remain.
  EXPECT_TRUE(m->IsNodeEmpty(u"/n"));
  EXPECT_EQ(Text(*m, u"/n/c", u"z"), u"3");
  // The values went to a backup file in the program's folder first.
  std::vector<std::filesystem::path> added;
  for (const auto& f : filesIn()) {
    if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
  }
  ASSERT_EQ(added.size(), 1U);
  // The new backup file holds the deleted value y.
  EXPECT_NE(test::ReadFileBytes(added[0]).find("Name=\"y\""), std::string::npos);
  std::filesystem::remove(added[0]);
  if (!hadFolder) std::filesystem::remove(folder);

  m->BackupChanges = false;
  // On a node that does not exist, DeleteNodeProperties creates it and succeeds.
  EXPECT_TRUE(m->DeleteNodeProperties(u"/fresh")) << "a missing node is created";
  EXPECT_TRUE(m->NodeExists(u"/fresh", false));
}

TEST_P(ConfigMaintenanceTest, BackupsKeepTheNewestAndEveryPersistentOne) {
  auto m = Open();
  m->BackupChanges = false;
  ASSERT_TRUE(m->SetConfigValue(u"/b", u"v", Variant::Int32(1)));
  // The node's ChangeDate becomes the backup's Date, as the check below shows.
  ASSERT_TRUE(m->SetConfigValue(u"/b", u"ChangeDate", Variant::Date(45000)));
  TStringList names;
  names.Add(u"v");
  // A listed name with no value is skipped, not stored empty.
  names.Add(u"missing");
  const StringView backups = u"/norvo/Classes/Backups/b";
  // The comment "first" and persistence apply to this backup only; the four after it are neither.
  ASSERT_TRUE(m->CreateBackup(u"/b", names, u"first", -1, true));
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(m->CreateBackup(u"/b", names, u"", -1, false));
  std::vector<String> five = ChildNames(*m, backups);
  ASSERT_EQ(five.size(), 5U) << "backups of one millisecond get names of their own";
  // five[0] is the persistent backup made first.
  const String oldest = String(backups) + u"/" + five[0];
  EXPECT_EQ(Text(*m, oldest, u"v"), u"1");
  EXPECT_EQ(Text(*m, oldest, u"Comment"), u"first");
  EXPECT_EQ(Text(*m, oldest, u"Persistent"), u"True");
  EXPECT_EQ(TzoTypes::VarToDateTime(m->GetConfigValue(oldest, u"Date", Variant())), 45000.0);
  EXPECT_FALSE(m->ConfigValueExists(oldest, u"missing"));
  EXPECT_FALSE(m->ConfigValueExists(String(backups) + u"/" + five[1], u"Comment"));

  // A limit of 3 keeps the persistent backup plus the three newest others. That is six backups, of
  // which five[1] and five[2] go, leaving four.
  ASSERT_TRUE(m->CreateBackup(u"/b", names, u"", 3, false));
  std::vector<String> kept = ChildNames(*m, backups);
  ASSERT_EQ(kept.size(), 4U);
  EXPECT_EQ((std::vector<String>{kept[0], kept[1], kept[2]}),
            (std::vector<String>{five[0], five[3], five[4]}));

  // A limit of 0 still keeps the persistent one and the backup just made.
  ASSERT_TRUE(m->CreateBackup(u"/b", names, u"", 0, false));
  kept = ChildNames(*m, backups);
  ASSERT_EQ(kept.size(), 2U);
  EXPECT_EQ(kept[0], five[0]);
}

TEST_P(ConfigMaintenanceTest, RenamesRefuseTakenAndEmptyNames) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/r/old/c", u"v", Variant::Int32(1)));
  ASSERT_TRUE(m->SetConfigValue(u"/r/taken", u"w", Variant::Int32(2)));
  // Resolving the path fills the cache that the rename must clear.
  ASSERT_FALSE(m->GetParentTreeId(u"/r/old/c", false, false).empty());  // cached

  EXPECT_FALSE(m->RenameKey(u"/r/old", u"taken"));
  EXPECT_EQ(m->Message(), u"configuration node with name taken already exists!");
  // A name of only whitespace counts as empty.
  EXPECT_FALSE(m->RenameKey(u"/r/old", u" \t"));
  EXPECT_EQ(m->Message(), u"empty node names not allowed here!");
  EXPECT_FALSE(m->RenameKey(u"/r/none", u"x"));
  // The refused renames left the node in place.
  EXPECT_TRUE(m->NodeExists(u"/r/old", false));

  ASSERT_TRUE(m->RenameKey(u"/r/old", u"new%2Fname")) << StringToUtf8(m->Message());
  // "%2F" in the new name is stored as a real '/'.
  EXPECT_EQ(Count("KEYNAME = 'new/name'"), "1");
  EXPECT_EQ(Text(*m, u"/r/new%2Fname/c", u"v"), u"1");
  EXPECT_FALSE(m->NodeExists(u"/r/old/c", false)) << "the old keys left the cache";
}

TEST_P(ConfigMaintenanceTest, SearchMatchesNamesAndValuesWithExcerpts) {
  auto m = Open();
  String longText(120, u'a');
  // The hit starts at index 79; the expected excerpt substr(59, 50) takes 20 characters before it,
  // the 6 of "needle" and 24 after.
  longText.replace(79, 6, u"needle");  // the hit at position 80
  ASSERT_TRUE(m->SetConfigValue(u"/s/n1", u"long", Variant(longText)));
  ASSERT_TRUE(m->SetConfigValue(u"/s/n1", u"short", Variant(String(u"a needle"))));
  ASSERT_TRUE(m->SetConfigValue(u"/s/needlenode", u"other", Variant(String(u"x"))));
  ASSERT_TRUE(m->SetConfigValue(u"/s", u"bin", Variant(String(u"needle")), u"BINARY"));
  // The hit starts at index 130, so the excerpt is 20 'b's, "needle" and 24 'b's, with "..." on
  // both sides.
  ASSERT_TRUE(m->SetConfigValue(u"/s", u"head", Variant(String(130, u'b') + u"needle" + String(30, u'b'))));

  TSearchResults results;
  // A limit of 0 returns every hit; the BINARY value "bin" is not among them.
  ASSERT_TRUE(m->Search(u"needle", 0, results)) << StringToUtf8(m->Message());
  ASSERT_EQ(results.size(), 4U);
  struct Expected {
    String name, key, value;
  };
  const Expected expected[] = {
      {u"head", u"/s", u"..." + String(20, u'b') + u"needle" + String(24, u'b') + u"..."},
      {u"long", u"/s/n1", u"..." + longText.substr(59, 50) + u"..."},
      {u"", u"/s/needlenode", u""},
      {u"short", u"/s/n1", u"a needle"},
  };
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(results[i].Name, expected[i].name);
    EXPECT_EQ(results[i].Key, expected[i].key);
    EXPECT_EQ(results[i].Value, expected[i].value);
    EXPECT_EQ(results[i].Id.size(), 32U);
  }
  // A limit of 2 cuts the same search to two results.
  ASSERT_TRUE(m->Search(u"needle", 2, results));
  EXPECT_EQ(results.size(), 2U);
  // Only "needlenode" begins with "need"; "a needle" and the long values begin otherwise.
  ASSERT_TRUE(m->Search(u"need*", 0, results));  // a pattern of its own: names and values that begin so
  ASSERT_EQ(results.size(), 1U);
  EXPECT_EQ(results[0].Key, u"/s/needlenode");
  ASSERT_TRUE(m->Search(u"*", 0, results));
  // "*" matches every row that is not BINARY.
  EXPECT_EQ(std::to_string(results.size()), Count("NOT DATATYPE = 'BINARY'"));
  // A quote in the search text is only text.
  ASSERT_TRUE(m->Search(u"x' OR '1'='1", 0, results));
  EXPECT_TRUE(results.empty());
}

TEST_P(ConfigMaintenanceTest, PermissionObjectsMirrorTheSource) {
  auto m = Open();
  m->BackupChanges = false;
  ASSERT_TRUE(m->SetConfigValue(u"/src/a", u"Roles", Variant(String(u"r1"))));
  ASSERT_TRUE(m->SetConfigValue(u"/src/a/off", u"Active", Variant(false)));
  ASSERT_TRUE(m->SetConfigValue(u"/src/c", u"SingleInstance", Variant(true)));
  const String target = u"/norvo/Permissions/Objects/obj";
  // Entries that exist at the target before publishing; the publish either drops or keeps each of
  // them.
  ASSERT_TRUE(m->SetConfigValue(target + u"/stale", u"Roles", Variant(String(u"x"))));
  ASSERT_TRUE(m->SetConfigValue(target + u"/session", u"SessionToken", Variant(String(u"t"))));
  ASSERT_TRUE(m->SetConfigValue(target + u"/a/off", u"Roles", Variant(String(u"y"))));

  ASSERT_TRUE(m->PublishPermissionObjects(u"/src", u"obj", false, true));
  // "stale" has no source and is gone, while "session", which holds a SessionToken, stays.
  EXPECT_EQ(ChildNames(*m, target), (std::vector<String>{u"a", u"c", u"session"}));
  // The source node with Active false is not mirrored, and its old copy is removed.
  EXPECT_EQ(ChildNames(*m, target + u"/a"), std::vector<String>{});
  EXPECT_EQ(Row(*m, target + u"/a", "Roles"), "UCS2STR|r1");
  // A missing SingleInstance is written as False.
  EXPECT_EQ(Row(*m, target + u"/a", "SingleInstance"), "BOOLEAN|False");
  EXPECT_EQ(Row(*m, target + u"/c", "SingleInstance"), "BOOLEAN|True");
}

TEST_P(ConfigMaintenanceTest, XmlViewsOfNodes) {
  auto m = Open();
  ASSERT_TRUE(m->SetConfigValue(u"/x", u"num", Variant::Int32(5)));
  ASSERT_TRUE(m->SetConfigValue(u"/x", u"text", Variant(String(u"a<b"))));
  ASSERT_TRUE(m->SetConfigValue(u"/x/c1/d", u"v", Variant::Int32(1)));
  ASSERT_TRUE(m->SetConfigValue(u"/x/c2", u"v", Variant::Int32(1)));

  // Only the node's values, as an XML string that xmllint reads from stdin.
  const AnsiString values = m->GetNodeXML(u"/x");
  EXPECT_EQ(test::RunProgram({"xmllint", "--noout", "-"}, values).exitCode, 0);
  // The values written at a new key come back with their types.
  ASSERT_TRUE(m->SaveNodeXML(u"/copy", values));
  EXPECT_EQ(TzoTypes::VarToInt64(m->GetConfigValue(u"/copy", u"num", Variant())), 5);
  EXPECT_EQ(Row(*m, u"/copy", "text"), "UCS4STR|a<b");
  // Malformed XML is refused.
  EXPECT_FALSE(m->SaveNodeXML(u"/copy", "<broken"));

  const auto nodes = [&](bool recursive, bool relative, bool justNames) {
    return test::Python(
        "import sys, xml.etree.ElementTree as ET\n"
        "r = ET.fromstring(sys.stdin.read())\nprint(r.tag, [n.text for n in r])\n",
        m->GetNodesXML(u"/x", recursive, relative, justNames));
  };
  // Without recursion, the direct children are listed with the parent's name and a trailing slash.
  EXPECT_EQ(nodes(false, false, false), "zoNodes ['x/c1/', 'x/c2/']\n");
  EXPECT_EQ(nodes(true, true, false), "zoNodes ['c1', 'c1/d', 'c2']\n");
  // With justNames, "c1/d" shrinks to "d".
  EXPECT_EQ(nodes(true, true, true), "zoNodes ['c1', 'd', 'c2']\n");
}

TEST(TzoConfigManagerPaths, PartsTopNamesNameSpacesAndShortPaths) {
  TStringList parts;
  EXPECT_TRUE(TzoConfigManager::GetNodeParts(u"/a/b/c", parts));
  // Each part ends with CR LF, including the last.
  EXPECT_EQ(parts.Text(), u"a\r\nb\r\nc\r\n");
  EXPECT_EQ(TzoConfigManager::GetTopNodeName(u"/a/b/c"), u"c");
  EXPECT_EQ(TzoConfigManager::GetTopNodeName(u"/"), u"");

  // Case does not matter in either of the names compared.
  EXPECT_TRUE(TzoConfigManager::IsNameSpaceNode(u"/norvo/scripts/Fields/x"));
  EXPECT_TRUE(TzoConfigManager::IsNameSpaceNode(u"/NORVO/Resources/r"));
  EXPECT_FALSE(TzoConfigManager::IsNameSpaceNode(u"/norvo/Scripts/Other/x"));
  // The namespace node itself does not count, only nodes below it.
  EXPECT_FALSE(TzoConfigManager::IsNameSpaceNode(u"/norvo/Scripts"));

  const String path = u"/norvo/Classes/Behaviour/Export/Defaults";
  // The path is 40 characters; with a limit of 30 the middle names give way to "..." (27
  // characters). With 40 the path is unchanged, and with 5 the last name is still kept.
  EXPECT_EQ(TzoConfigManager::GetShortPath(path, 30), u"/norvo/Classes/.../Defaults");
  EXPECT_EQ(TzoConfigManager::GetShortPath(path, 40), path);
  EXPECT_EQ(TzoConfigManager::GetShortPath(path, 5), u".../Defaults");
}

// Each test runs once against SQLite and once against PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, ConfigMaintenanceTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), test::BackendName);

}  // namespace
}  // namespace zo
