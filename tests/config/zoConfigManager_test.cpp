// Tests of TzoConfigManager on both back-ends: SQLite files in a temp folder and the PostgreSQL test
// server; the sqlite3 and psql clients read the rows as oracles.
#include "config/zoConfigManager.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "config/zoConfigCache.h"
#include "foundation/text/zoTypes.h"
#include "platform/db/zoDbConnectionString.h"
#include "tests/config/zoBackendCli.h"
#include "tests/config/zoConfigTreeFixture.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoPgTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// ---- key forms and texts (no database) ---------------------------------------------------------------

TEST(TzoConfigManager, KeyFormsConvert) {
  struct Case {
    StringView in, prepared, visible, namedRel;
  };
  const Case cases[] = {
      {u"/a/b", u"a/b/", u"/a/b", u"a/b"},
      {u"a/b/", u"a/b/", u"/a/b", u"a/b"},
      {u"/a/b/", u"a/b/", u"/a/b", u"a/b"},
      {u"/", u"", u"", u""},
      {u"", u"", u"", u""},
      {u" \u3000/a\u00A0\t", u"a/", u"/a", u"a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.in)));
    EXPECT_EQ(TzoConfigManager::PrepareKey(c.in), c.prepared);
    EXPECT_EQ(TzoConfigManager::Convert2VisKey(c.in), c.visible);
    EXPECT_EQ(TzoConfigManager::Convert2NamedRelKey(c.in), c.namedRel);
  }
  // Encoding turns every slash into %2F, while decoding turns back only the upper-case %2F; the
  // lower-case %2f stays as written.
  EXPECT_EQ(TzoConfigManager::EncodeKeyPart(u"x/y/z"), u"x%2Fy%2Fz");
  EXPECT_EQ(TzoConfigManager::DecodeKeyPart(u"x%2Fy%2fz"), u"x/y%2fz");
  EXPECT_EQ(TzoConfigManager::GetNextLowerKey(u"/a/b/c"), u"/a/b");
  // The next lower key of a one-level key is the empty root.
  EXPECT_EQ(TzoConfigManager::GetNextLowerKey(u"a/"), u"");
  EXPECT_EQ(TzoConfigManager::N4PathToWindowsPath(u"a/b/"), u"a\\b\\");
  // A TId made only of blanks and tabs counts as empty; one visible character makes it non-empty.
  EXPECT_TRUE(TzoConfigManager::IsTIdStringEmpty(" \t"));
  EXPECT_FALSE(TzoConfigManager::IsTIdStringEmpty(" x"));
}

TEST(TzoConfigManager, CompareKeys) {
  struct Case {
    StringView a, b;
    TzoKeyCompareResult expected;
  };
  const Case cases[] = {
      {u"/a/*", u"/a/b/c", zoKCR_OneLevelLower}, {u"/a", u"/a/b/c", zoKCR_MoreThanOneLevelLower},
      {u"/a/b", u"/a", zoKCR_NoMatch},           {u"/A", u"/a", zoKCR_NoMatch},
      {u"a/b/", u"/a/b", zoKCR_Identical},       {u"/a/x", u"/a/b/c", zoKCR_NoMatch},
      {u"/*", u"/q/r", zoKCR_OneLevelLower},     {u"", u"/a", zoKCR_NoMatch},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(String(c.a) + u" vs " + String(c.b)));
    EXPECT_EQ(TzoConfigManager::CompareKeys(c.a, c.b), c.expected);
  }
}

TEST(TzoConfigManager, EnumerationTexts) {
  EXPECT_EQ(GetExportFormatVersion(u"1.5"), zoEFV_V1_5);
  // Texts are matched exactly: a trailing space makes the version unknown instead of being
  // trimmed.
  EXPECT_EQ(GetExportFormatVersion(u"1.5 "), zoEFV_Unknown);
  EXPECT_EQ(GetExportFormatVersionStr(zoEFV_Unknown), u"Unknown");
  EXPECT_EQ(GetPackageDescriptionType(u"markdown"), zoPDT_MarkDown);
  EXPECT_EQ(GetPackageDescriptionType(u"html"), zoPDT_Unknown);
  EXPECT_EQ(GetPackageDescriptionTypeStr(zoPDT_RichText), u"RichText");
}

TEST(TzoConfigManager, CacheSlotsLeaseAndRemoval) {
  // Init(3) gives three slots; Store, Find and FindById all take the current tick and the lease
  // length so that each call can judge an entry's age.
  ConfigCache cache;
  cache.Init(3);
  EXPECT_TRUE(cache.Store(u"a/", "ID1", 100, 1000));
  // A second Store on a key that already holds a valid entry is refused, so the first ID stays.
  EXPECT_FALSE(cache.Store(u"a/", "ID9", 100, 1000)) << "a key occupies one valid slot";
  EXPECT_TRUE(cache.Store(u"a/b/", "ID2", 100, 1000));
  EXPECT_TRUE(cache.Store(u"ab/", "ID3", 100, 1000));
  // With all three slots in use a fourth key is refused instead of pushing out an older one.
  EXPECT_FALSE(cache.Store(u"c/", "ID4", 100, 1000)) << "full: nothing is evicted";
  // Age is now minus stored tick: 1099 - 100 = 999, below the lease of 1000, so the entry is still
  // valid.
  EXPECT_EQ(cache.Find(u"a/", 1099, 1000), TIdType("ID1"));
  EXPECT_EQ(cache.FindById("ID2", 1099, 1000), String(u"a/b/"));
  // An entry as old as its lease is expired and frees its slot.
  EXPECT_EQ(cache.Find(u"a/", 1100, 1000), std::nullopt);
  // The slot freed by the expired entry takes the new key at tick 1100.
  EXPECT_TRUE(cache.Store(u"c/", "ID4", 1100, 1000));
  // Tick counts wrap: age is unsigned.
  cache.Clear();
  // Stored at 0xFFFFFF00 and read at 0x100, the unsigned 32-bit difference is 0x200, which is 512,
  // inside the lease of 1000, so Find still succeeds.
  EXPECT_TRUE(cache.Store(u"w/", "IDW", 0xFFFFFF00u, 1000));
  EXPECT_EQ(cache.Find(u"w/", 0x100u, 1000), TIdType("IDW"));
  cache.Clear();
  for (const auto* k : {u"a/", u"a/b/", u"ab/"}) ASSERT_TRUE(cache.Store(k, "X", 0, 1000));
  // The prefix "a/" ends with a slash, so it removes "a/" and "a/b/" but not "ab/", which only
  // starts with the same letter.
  cache.RemoveKeyPrefix(u"a/");
  EXPECT_FALSE(cache.Find(u"a/", 0, 1000));
  EXPECT_FALSE(cache.Find(u"a/b/", 0, 1000));
  EXPECT_TRUE(cache.Find(u"ab/", 0, 1000));
}

// ---- both back-ends -----------------------------------------------------------------------------------

using test::Backend;

// Each test runs once against a SQLite file and once against PostgreSQL; the helpers read rows
// through the back-end's own command-line client, not through the manager.
class ConfigTreeTest : public testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::PostgreSQL) {
      if (!test::PgAvailable()) {
        // If PgAvailable already recorded a failure the test ends as failed instead of being
        // marked skipped.
        if (HasFailure()) return;
        GTEST_SKIP() << test::kPgSkipText;
      }
      static std::atomic<int> counter{0};
      // All tests share one PostgreSQL server, so each gets its own table name from the process id
      // and a counter shared by every test in this process.
      table_ = "zo_cfg_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
      conn_ = test::PgConnectionString();
    } else {
      // SQLite needs no unique table name because each test gets its own file in its own temp
      // folder.
      table_ = "zo_configuration";
      conn_ = "Provider=SQLite;Data Source=" + dir_.Folder() + "zocfg.db";
    }
  }
  void TearDown() override {
    // Only PostgreSQL tables outlive the test; an empty table_ or a skipped test leaves nothing to
    // drop.
    if (GetParam() == Backend::PostgreSQL && !table_.empty() && !IsSkipped())
      Sql("DROP TABLE IF EXISTS " + table_);
  }

  ConfigManagerSettings Fast() {
    ConfigManagerSettings s;
    s.connectTimeoutSeconds = 5;
    s.commandTimeoutSeconds = 30;
    s.checkIntervalTicks = 1000000;  // the thread stays out of the way unless a test wants it
    s.tickLength = std::chrono::milliseconds(10);
    s.openRetryPause = std::chrono::milliseconds(10);
    s.rebuildPause = std::chrono::milliseconds(10);
    // Managers read time from ticks_ instead of a real clock, so tests move time by adding to
    // ticks_ and cache expiry happens exactly when a test says.
    s.tickCount = [this] { return ticks_.load(); };
    s.userName = u"tester";
    return s;
  }
  std::unique_ptr<TzoConfigManager> Open(bool n4Init = false) { return OpenWith(Fast(), n4Init); }
  // Each call builds an independent manager, so two calls give two connections with separate
  // caches on the same table.
  std::unique_ptr<TzoConfigManager> OpenWith(ConfigManagerSettings s, bool n4Init = false) {
    return std::make_unique<TzoConfigManager>(n4Init, Utf8ToString(conn_), Utf8ToString(table_),
                                              std::move(s));
  }

  // Runs sql through the back-end's own client; returns its output without the last newline.
  std::string Sql(const std::string& sql) {
    return GetParam() == Backend::SQLite ? test::SqliteOutput(dir_.Folder() + "zocfg.db", sql)
                                         : test::PsqlOutput(sql);
  }
  std::string Count(const std::string& where) {
    return Sql("SELECT COUNT(*) FROM " + table_ + " WHERE " + where);
  }
  // The stored "DATATYPE|KEYVALUE" of the value name below node id.
  std::string Row(const TIdType& node, const std::string& name) {
    // The || operator works in both SQLite and PostgreSQL, so one query returns "TYPE|value" on
    // either back-end; the output is empty when no row matches.
    return Sql("SELECT DATATYPE || '|' || KEYVALUE FROM " + table_ + " WHERE PARENTID = '" + node +
               "' AND KEYNAME = '" + name + "'");
  }

  test::TempDir dir_;
  std::string table_;
  std::string conn_;
  // Atomic because managers may read it from other threads while the test body advances it.
  std::atomic<uint32_t> ticks_{1000000};
};

TEST_P(ConfigTreeTest, CreatesTableOnFirstUseWithChangeColumns) {
  auto m = Open();
  EXPECT_TRUE(m->IsConnected()) << StringToUtf8(m->Message());
  EXPECT_EQ(m->Message(), u"database connection is online");
  EXPECT_EQ(m->TableStructureType(), TST_V2);
  EXPECT_EQ(m->DatabaseType(), GetParam() == Backend::SQLite ? zoDBT_SQLite : zoDBT_PostgreSQL);
  // Opening creates the table, which Count can query, but writes no row into it.
  EXPECT_EQ(Count("1=1"), "0");
  EXPECT_EQ(m->Version(), "5.4.0");
}

TEST_P(ConfigTreeTest, OldTableWithoutChangeColumnsWorks) {
  // This table lacks the change-tracking columns, so the manager reports structure V1; with
  // TrackChanges on, writes still succeed and the changed-by-user query answers false.
  Sql("CREATE TABLE " + table_ +
      " (ID VARCHAR(32), PARENTID VARCHAR(32), KEYNAME TEXT, DIMENSION TEXT, DATATYPE VARCHAR(8), KEYVALUE "
      "TEXT)");
  auto m = Open();
  EXPECT_EQ(m->TableStructureType(), TST_V1);
  m->TrackChanges = true;
  EXPECT_TRUE(m->SetConfigValue(u"/old/node", u"v", 7));
  EXPECT_EQ(TzoTypes::VarToStrExt(m->GetConfigValue(u"/old/node", u"v", 0)), u"7");
  EXPECT_FALSE(m->ConfigValueChangedByUser(u"/old/node", u"v"));
}

TEST_P(ConfigTreeTest, PathWalkFindsAndCreatesNodes) {
  auto m = Open();
  m->CacheEnabled = false;
  // Without create, a missing path gives an empty id.
  EXPECT_EQ(m->GetParentTreeId(u"/a/b/c", false, false), "");
  EXPECT_EQ(Count("1=1"), "0") << "a walk without create writes nothing";
  // Creating writes one TREE row per level with an empty KEYVALUE, and the id returned is 32
  // characters long.
  const TIdType c = m->GetParentTreeId(u"/a/b/c", true, false);
  ASSERT_EQ(c.size(), 32U);
  EXPECT_EQ(Count("DATATYPE = 'TREE' AND KEYVALUE = ''"), "3");
  EXPECT_EQ(Count("KEYNAME = 'a' AND PARENTID = ''"), "1") << "a root node gets the empty parent";
  // The trailing-slash form of the same path finds the same node.
  EXPECT_EQ(m->GetParentTreeId(u"a/b/c/", false, false), c);

  // An empty segment between two slashes is stored as a node named Unnamed, so the path spelled
  // with Unnamed reaches it.
  const TIdType unnamed = m->GetParentTreeId(u"/a//b", true, false);
  EXPECT_EQ(m->GetParentTreeId(u"/a/Unnamed/b", false, false), unnamed);
  // %2F in a segment is decoded before storing, so KEYNAME holds a real slash, while the reverse
  // lookup gives the encoded form back.
  const TIdType slash = m->GetParentTreeId(u"/x%2Fy", true, false);
  EXPECT_EQ(Sql("SELECT KEYNAME FROM " + table_ + " WHERE ID = '" + slash + "'"), "x/y");

  // A root row written by someone else with a NULL parent is found all the same.
  Sql("INSERT INTO " + table_ +
      " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES ('NULLROOT', NULL, 'r', 'TREE', '')");
  EXPECT_EQ(m->GetParentTreeId(u"/r", false, false), "NULLROOT");

  EXPECT_EQ(m->GetKeyNameByNodeId(c), u"/a/b/c");
  EXPECT_EQ(m->GetKeyNameByNodeId(slash), u"/x%2Fy");
  ASSERT_TRUE(m->SetConfigValue(u"/a/b", u"val", 1));
  const std::string valueId = Sql("SELECT ID FROM " + table_ + " WHERE KEYNAME = 'val'");
  // A value row's id leads to the path of the node that holds it.
  EXPECT_EQ(m->GetKeyNameByNodeId(valueId), u"/a/b") << "a value row leads to its node";
  EXPECT_EQ(m->GetKeyNameByNodeId("NOSUCHID"), u"");
}

TEST_P(ConfigTreeTest, ReverseLookupStopsOnAParentLoop) {
  auto m = Open();
  // Two rows that name each other as parent would make an endless climb; the lookup must return
  // empty and put "loops" in the message.
  Sql("INSERT INTO " + table_ +
      " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES ('L1', 'L2', 'one', 'TREE', ''), ('L2', 'L1', "
      "'two', 'TREE', '')");
  EXPECT_EQ(m->GetKeyNameByNodeId("L1"), u"");
  EXPECT_NE(m->Message().find(u"loops"), String::npos);
}

TEST_P(ConfigTreeTest, ValuesOfEveryStoredTypeRoundTrip) {
  struct Case {
    Variant value;
    std::string row;  // DATATYPE|KEYVALUE as the client reads it
    const char* name;
  };
  // Each case pairs a Variant type with the DATATYPE tag and KEYVALUE text the client reads back;
  // SINGLE and CURRENCY come out with two decimals.
  const Case cases[] = {
      {Variant::Int32(-42), "INT|-42", "int"},
      {Variant::Int16(-7), "SMALLINT|-7", "smallint"},
      {Variant::Int8(-8), "SHORTINT|-8", "shortint"},
      {Variant::UInt8(200), "BYTE|200", "byte"},
      {Variant::UInt16(1000), "WORD|1000", "word"},
      {Variant::UInt32(4000000000u), "LONGWORD|4000000000", "longword"},
      {Variant::Int64(-9000000000LL), "INT64|-9000000000", "int64"},
      {Variant::Double(3.25), "DOUBLE|3.25", "double"},
      {Variant::Single(0.5f), "SINGLE|0.50", "single"},
      {Variant::FromCurrency(12.5), "CURRENCY|12.50", "currency"},
      {Variant::Date(45351.5729166667), "DATE|2024-02-29 13:45:00", "date"},
      {Variant::Bool(true), "BOOLEAN|True", "boolean"},
      {Variant::Text(u"gr\u00FC\u00DF \u20AC 'q' %_"), "UCS4STR|gr\u00FC\u00DF \u20AC 'q' %_", "ucs4str"},
      {Variant::WideText(u"wide"), "UCS2STR|wide", "ucs2str"},
      {Variant::Ansi("ansi"), "STRING|ansi", "string"},
  };
  auto writer = Open();
  for (const Case& c : cases)
    ASSERT_TRUE(writer->SetConfigValue(u"/types", Widen(c.name), c.value)) << c.name;
  const TIdType node = writer->GetParentTreeId(u"/types", false, false);
  // This manager has not seen the writes, so its reads come from the table and not from a cache
  // the writer filled.
  auto reader = Open();  // a cold cache on a second connection
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Row(node, c.name), c.row);
    const Variant back = reader->GetConfigValue(u"/types", Widen(c.name), Variant());
    EXPECT_EQ(TzoTypes::VarToStrExt(back), TzoTypes::VarToStrExt(c.value));
    // The read value must equal what StrToVarExt builds from the written value's text and type
    // name, because the stored row is turned back through those two.
    EXPECT_EQ(back, TzoTypes::StrToVarExt(TzoTypes::VarToStrExt(c.value),
                                          TzoTypes::GetVarTypeStr(c.value.VarType())));
  }
  // The typed write stores the given type; "bool" becomes BOOLEAN.
  ASSERT_TRUE(writer->SetConfigValue(u"/types", u"bin", Variant::Text(u"AAEC"), u"binary"));
  ASSERT_TRUE(writer->SetConfigValue(u"/types", u"flag", Variant::Text(u"True"), u" bool"));
  EXPECT_EQ(Row(node, "bin"), "BINARY|AAEC");
  // Passing the node id in place of a path reads the value directly; the guard keeps an empty id
  // from turning into a path.
  EXPECT_EQ(reader->GetConfigValue(node.empty() ? u"x" : AnsiToString(node), u"flag", 0), Variant::Bool(true))
      << "a node id reads without a walk";
}

TEST_P(ConfigTreeTest, GetConfigValueDefaultsAndCreate) {
  auto m = Open();
  // Without the create flag the default comes back, and nothing, not even the path's nodes, is
  // written.
  EXPECT_EQ(m->GetConfigValue(u"/d/n", u"Size", Variant::UInt16(1000)), Variant::UInt16(1000));
  EXPECT_EQ(Count("KEYNAME IN ('d', 'n', 'Size')"), "0") << "no create: nothing written, not even the node";
  // With create the default is written under its own type, so UInt16 lands as WORD.
  EXPECT_EQ(m->GetConfigValue(u"/d/n", u"Size", Variant::UInt16(1000), true), Variant::UInt16(1000));
  const TIdType node = m->GetParentTreeId(u"/d/n", false, false);
  EXPECT_EQ(Row(node, "Size"), "WORD|1000");
  // The name is trimmed, the stored row wins over the new default and comes back as Int64, not as
  // the UInt16 it was written as; no second Size row appears.
  EXPECT_EQ(m->GetConfigValue(u"/d/n", u"  Size ", Variant::UInt16(5), true), Variant::Int64(1000))
      << "the stored value, by its stored type";
  EXPECT_EQ(Count("KEYNAME = 'Size'"), "1");
  // A row added behind the manager's back is read by its stored INT type, whatever type the
  // default has.
  Sql("INSERT INTO " + table_ + " (ID, PARENTID, KEYNAME, DATATYPE, KEYVALUE) VALUES ('V42', '" + node +
      "', 'n', 'INT', '42')");
  EXPECT_EQ(m->GetConfigValue(u"/d/n", u"n", Variant::Text(u"text")), Variant::Int64(42));
  EXPECT_TRUE(m->ConfigValueExists(u"/d/n", u"n"));
  EXPECT_FALSE(m->ConfigValueExists(u"/d/n", u"missing"));
  EXPECT_FALSE(m->ConfigValueExists(u"/d/none", u"n"));
  // The third argument selects the raw KEYVALUE text instead of the typed value; an unknown id
  // gives the default.
  EXPECT_EQ(m->GetConfigValueById("V42", 0, false), Variant::Int64(42));
  EXPECT_EQ(m->GetConfigValueById("V42", 0, true), Variant(String(u"42")));
  EXPECT_EQ(m->GetConfigValueById("NONE", 5, false), Variant(5));
}

TEST_P(ConfigTreeTest, UnchangedValuesAreNotWrittenAgain) {
  auto m = Open();
  m->TrackChanges = true;
  // CHANGEUSER records who last wrote the row, so it shows whether a SetConfigValue really wrote.
  const auto changeUser = [&] {
    return Sql("SELECT CHANGEUSER FROM " + table_ + " WHERE KEYNAME = 'v' AND NOT DATATYPE = 'TREE'");
  };
  m->SetUsername(u"u1");
  ASSERT_TRUE(m->SetConfigValue(u"/w", u"v", 42));
  m->SetUsername(u"u2");
  // The same integer with the same type from another user is skipped, so CHANGEUSER stays u1.
  ASSERT_TRUE(m->SetConfigValue(u"/w", u"v", 42));
  EXPECT_EQ(changeUser(), "u1") << "same integer, same type: skipped";
  // Text "42" matches the stored value as text but has another type, so it is rewritten as UCS4STR
  // under the new user.
  ASSERT_TRUE(m->SetConfigValue(u"/w", u"v", Variant::Text(u"42")));
  EXPECT_EQ(changeUser(), "u2") << "same text, other type: rewritten";
  EXPECT_EQ(Row(m->GetParentTreeId(u"/w", false, false), "v"), "UCS4STR|42");
  EXPECT_TRUE(m->ConfigValueChangedByUser(u"/w", u"v"));
  // KeepUserContent leaves a value a user changed.
  ASSERT_TRUE(m->SetConfigValue(u"/w", u"v", 7, true));
  EXPECT_EQ(Row(m->GetParentTreeId(u"/w", false, false), "v"), "UCS4STR|42");
  // An empty name creates the node path and writes no value.
  EXPECT_TRUE(m->SetConfigValue(u"/w/sub", u"  ", 1));
  EXPECT_EQ(Count("KEYNAME = 'sub' AND DATATYPE = 'TREE'"), "1");
  EXPECT_EQ(Count("NOT DATATYPE = 'TREE' AND NOT KEYNAME = 'DatabaseChangeTicks'"), "1");
}

TEST_P(ConfigTreeTest, DeleteValuesNeverTouchesNodes) {
  auto m = Open();
  // The names sit around the prefix "Abc" and the SQL wildcard character "_".
  for (const auto* name : {u"Abc", u"Abc1", u"AbcDef", u"Ab", u"a_c", u"abc"})
    ASSERT_TRUE(m->SetConfigValue(u"/del", name, 1));
  ASSERT_TRUE(m->SetConfigValue(u"/other", u"Abc", 1));
  // With the prefix flag each value under /del whose name starts with "Abc" goes; "Ab" is shorter
  // and stays, and the same name under /other is untouched.
  ASSERT_TRUE(m->DeleteConfigValue(u"/del", u"Abc", true));
  EXPECT_FALSE(m->ConfigValueExists(u"/del", u"Abc1"));
  EXPECT_FALSE(m->ConfigValueExists(u"/del", u"AbcDef"));
  EXPECT_TRUE(m->ConfigValueExists(u"/del", u"Ab"));
  EXPECT_TRUE(m->ConfigValueExists(u"/other", u"Abc"));
  // "_" in a prefix is a character, not a wildcard.
  ASSERT_TRUE(m->SetConfigValue(u"/del", u"axc", 1));
  ASSERT_TRUE(m->DeleteConfigValue(u"/del", u"a_", true));
  EXPECT_TRUE(m->ConfigValueExists(u"/del", u"axc"));
  EXPECT_FALSE(m->ConfigValueExists(u"/del", u"a_c"));
  // A value named like a child node: the node and everything below it stay.
  ASSERT_TRUE(m->SetConfigValue(u"/del/child/deep", u"x", 1));
  // Deleting by name removes only value rows, so the child node and the value below it survive.
  ASSERT_TRUE(m->DeleteConfigValue(u"/del", u"child", false));
  EXPECT_TRUE(m->ConfigValueExists(u"/del/child/deep", u"x"));
  const TIdType child = m->GetParentTreeId(u"/del/child", false, false);
  // Even by id a node row is kept: the call succeeds, yet the path still resolves to the same id.
  ASSERT_TRUE(m->DeleteConfigValueById(child));
  EXPECT_EQ(m->GetParentTreeId(u"/del/child", false, false), child);
  // A node path that does not exist makes the delete fail.
  EXPECT_FALSE(m->DeleteConfigValue(u"/nope", u"x", false));
}

TEST_P(ConfigTreeTest, CacheServesRepeatedKeysUntilTheMarkerMoves) {
  auto m = Open();
  const TIdType id = m->GetParentTreeId(u"/c/k", true, false);
  ASSERT_FALSE(id.empty());
  const std::string marker = "KEYNAME = 'DatabaseChangeTicks'";
  // The rows are removed directly, past the manager, so only its cache still knows the path.
  Sql("DELETE FROM " + table_ + " WHERE KEYNAME IN ('c', 'k')");
  EXPECT_EQ(m->GetParentTreeId(u"c/k/", false, false), id) << "served from the cache";
  ticks_ += 6000;  // past CacheCheckTime: the next lookup reads the marker
  EXPECT_EQ(m->GetParentTreeId(u"/c/k", false, false), id) << "marker unchanged";
  // Finding no marker row, the check writes one as LONGWORD holding LastDbChangeTicks, so exactly
  // one row matches.
  EXPECT_EQ(Count(marker + " AND DATATYPE = 'LONGWORD' AND KEYVALUE = '" +
                  std::to_string(m->LastDbChangeTicks()) + "'"),
            "1")
      << "a missing marker is created with this instance's ticks";
  // Another process moves the marker: the next check empties the cache.
  Sql("UPDATE " + table_ + " SET KEYVALUE = '12345' WHERE " + marker);
  // The marker now differs from the value the manager holds, but no check is due yet, so the stale
  // id is still served.
  EXPECT_EQ(m->GetParentTreeId(u"/c/k", false, false), id) << "within CacheCheckTime";
  ticks_ += 6000;
  // This check sees 12345, empties the cache and adopts that value, so the deleted path now
  // resolves to nothing.
  EXPECT_EQ(m->GetParentTreeId(u"/c/k", false, false), "");
  EXPECT_EQ(m->LastDbChangeTicks(), 12345U);

  // A second manager (n4Init) on its own connection writes the marker.
  const TIdType again = m->GetParentTreeId(u"/c/k", true, false);
  auto writer = Open(true);
  Sql("DELETE FROM " + table_ + " WHERE KEYNAME IN ('c', 'k')");
  ticks_ += 10;
  // The writer moves the marker; m keeps serving its cached id until its next check is due.
  ASSERT_TRUE(writer->SetDatabaseChangeState());
  EXPECT_EQ(m->GetParentTreeId(u"/c/k", false, false), again);
  ticks_ += 6000;
  // Once the check is due, m reads the moved marker and drops the cache.
  EXPECT_EQ(m->GetParentTreeId(u"/c/k", false, false), "");
}

TEST_P(ConfigTreeTest, DisabledCacheAsksTheDatabase) {
  auto m = Open();
  m->CacheEnabled = false;
  ASSERT_FALSE(m->GetParentTreeId(u"/nc/k", true, false).empty());
  // With the cache off SetCacheKeyId refuses, and each lookup goes to the table, so the row
  // deleted directly is missed at once.
  EXPECT_FALSE(m->SetCacheKeyId(u"/nc/k", "X"));
  Sql("DELETE FROM " + table_ + " WHERE KEYNAME = 'k'");
  EXPECT_EQ(m->GetParentTreeId(u"/nc/k", false, false), "");
  EXPECT_EQ(Count("KEYNAME = 'DatabaseChangeTicks'"), "0") << "the marker is never read";
}

TEST_P(ConfigTreeTest, InitInstanceLoadsClassNodesAndCacheSettings) {
  {
    // A plain manager creates no class nodes; it only stores a cache size in the Common node for
    // the next manager to load.
    auto plain = Open();
    EXPECT_EQ(Count("KEYNAME = 'Common'"), "0");
    ASSERT_TRUE(plain->SetConfigValue(u"/norvo/Software/Basics/Common", u"ConfigCacheSize", 250000));
  }
  auto m = Open(true);
  // The n4Init manager reads the stored 250000, yet reports a cache size of 100000.
  EXPECT_EQ(m->CacheSize(), 100000);
  EXPECT_EQ(m->KId_ClassesStatus(), m->GetParentTreeId(u"/norvo/Classes/Statuses", false, false));
  EXPECT_FALSE(m->KId_ClassesLocale().empty());
  const TIdType common = m->GetParentTreeId(u"/norvo/Software/Basics/Common", false, false);
  // Loading also leaves the lease and check-time rows in the Common node with these types and
  // values.
  EXPECT_EQ(Row(common, "ConfigCacheLeaseTime"), "LONGWORD|600000");
  EXPECT_EQ(Row(common, "ConfigCacheCheckTime"), "WORD|5000");
}

TEST_P(ConfigTreeTest, UnreachableDatabaseFailsByTheRule) {
  if (GetParam() == Backend::SQLite) {
    // A folder that does not exist makes the SQLite open fail; port 1 has no PostgreSQL server.
    conn_ = "Provider=SQLite;Data Source=" + dir_.Folder() + "missing/folder/x.db";
  } else {
    conn_ = "Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=zotest;User ID=postgres";
  }
  ConfigManagerSettings s = Fast();
  s.connectTimeoutSeconds = 2;
  auto m = OpenWith(s);
  // rfind from position 0 tests that the message starts with this text.
  EXPECT_EQ(m->Message().rfind(u"ado connection exception (", 0), 0U) << StringToUtf8(m->Message());
  EXPECT_FALSE(m->IsConnected());
  EXPECT_NE(m->Message().find(u"is offline (state = "), String::npos);
  EXPECT_TRUE(m->GetConfigValue(u"/a", u"b", 5).IsEmpty()) << "a failed read is unassigned, not the default";
  EXPECT_FALSE(m->Message().empty());
  EXPECT_FALSE(m->SetConfigValue(u"/a", u"b", 5));
  EXPECT_THROW((void)m->GetParentTreeId(u"/a", false, false), Exception) << "the walk raises regardless";
  // Without the cache no change check (with its own class-node walks) runs inside the walk.
  m->CacheEnabled = false;
  const int32_t checks = m->ADOConCheckCount();
  EXPECT_THROW((void)m->GetParentTreeId(u"/a", false, false), Exception);
  EXPECT_EQ(m->ADOConCheckCount() - checks, 2) << "MaxDbRetry failed checks end the walk";
  // With RaiseExceptions set, the read that gave an empty Variant now throws.
  m->RaiseExceptions = true;
  EXPECT_THROW((void)m->GetConfigValue(u"/a", u"b", 5), Exception);
}

TEST_P(ConfigTreeTest, EveryFifthCheckRebuildsAWorkingConnection) {
  auto m = Open();
  // The first four checks leave the message empty; the fifth rebuilds the connection and says so,
  // and writes still work after it.
  for (int i = 1; i <= 4; ++i) {
    m->SetMessage(u"");
    EXPECT_TRUE(m->CheckADOConnection());
    EXPECT_EQ(m->Message(), u"") << i;
  }
  EXPECT_TRUE(m->CheckADOConnection());
  EXPECT_NE(m->Message().find(u"successful restored"), String::npos);
  EXPECT_TRUE(m->SetConfigValue(u"/after", u"v", 1));
}

TEST_P(ConfigTreeTest, WalkGivesUpAfterTenAttemptsWhileTheConnectionStands) {
  // A name with spaces lets the connection open but makes every statement fail, so the walk checks
  // the connection on each of ten attempts and then throws with kMsgInvalidTableName.
  table_ = "not a table";
  auto m = Open();
  ASSERT_TRUE(m->IsConnected());
  m->CacheEnabled = false;
  const int32_t checks = m->ADOConCheckCount();
  EXPECT_THROW((void)m->GetParentTreeId(u"/a", true, false), Exception);
  EXPECT_EQ(m->ADOConCheckCount() - checks, 10);
  EXPECT_EQ(m->Message(), Widen(kMsgInvalidTableName));
  // Clearing the name keeps TearDown from issuing DROP TABLE with it.
  table_.clear();
}

TEST_P(ConfigTreeTest, TwoManagersWriteFromSeveralThreads) {
  auto first = Open();
  auto second = Open();
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    // Even threads share the first manager and odd ones the second, so each manager serves two
    // threads at once while two connections write the same node.
    TzoConfigManager& m = t % 2 == 0 ? *first : *second;
    workers.emplace_back([&m, t] {
      for (int i = 0; i < 25; ++i) {
        // Names are unique per thread and iteration, so 4 threads times 25 writes give 100
        // distinct value rows.
        const String name = Widen("v" + std::to_string(t) + "_" + std::to_string(i));
        EXPECT_TRUE(m.SetConfigValue(u"/mt/node", name, i)) << StringToUtf8(m.Message());
        EXPECT_EQ(m.GetConfigValue(u"/mt/node", name, -1), Variant::Int64(i));
      }
    });
  }
  for (std::thread& w : workers) w.join();
  const TIdType node = first->GetParentTreeId(u"/mt/node", false, false);
  EXPECT_EQ(Count("PARENTID = '" + node + "' AND NOT DATATYPE = 'TREE'"), "100");
}

// BackendName names each instance after its back-end.
INSTANTIATE_TEST_SUITE_P(Backends, ConfigTreeTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         test::BackendName);

// The check thread brings a PostgreSQL session back after the server dropped it.
TEST(TzoConfigManager, CheckThreadReconnectsAfterTerminatedSession) {
  if (!test::PgAvailable()) {
    if (HasFailure()) return;
    GTEST_SKIP() << test::kPgSkipText;
  }
  platform::DbConnectionSettings pg = platform::ParseConnectionString(test::PgConnectionString());
  const std::string role = "zo_cfg_role_" + std::to_string(getpid());
  const std::string table = "zo_cfg_thread_" + std::to_string(getpid());
  const auto psql = test::PsqlOutput;
  // A login superuser role of its own lets the test find and end exactly the manager's sessions by
  // user name.
  psql("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role + " LOGIN SUPERUSER");
  platform::DbConnectionSettings own = pg;
  own.user = role;  // the manager's sessions are the only ones of this role
  {
    ConfigManagerSettings s;
    s.connectTimeoutSeconds = 5;
    // A short check interval and tick length let the check thread run often.
    s.checkIntervalTicks = 2;
    s.tickLength = std::chrono::milliseconds(20);
    s.rebuildPause = std::chrono::milliseconds(10);
    TzoConfigManager m(false, Utf8ToString(platform::FormatConnectionString(own)), Utf8ToString(table), s);
    ASSERT_TRUE(m.SetConfigValue(u"/t", u"v", 1)) << StringToUtf8(m.Message());
    const std::string count = "SELECT COUNT(*) FROM pg_stat_activity WHERE usename = '" + role + "'";
    // Ends every session of the role from the server side, as a dropped connection would.
    psql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE usename = '" + role + "'");
    const int32_t checks = m.ADOConCheckCount();
    // Poll (no timing asserted): the thread must notice the loss and open a new session by itself.
    bool back = false;
    // Up to 600 polls of 50 ms each. Success needs at least two more checks than before, exactly
    // one session of the role again and the manager reporting connected.
    for (int i = 0; i < 600 && !back; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      back = m.ADOConCheckCount() > checks + 1 && psql(count) == "1" && m.IsConnected();
    }
    EXPECT_TRUE(back) << StringToUtf8(m.Message());
    EXPECT_EQ(TzoTypes::VarToStrExt(m.GetConfigValue(u"/t", u"v", 0)), u"1");
    // The table is dropped while the manager still exists; the role follows only after the manager
    // is gone.
    psql("DROP TABLE IF EXISTS " + table);
  }
  psql("DROP ROLE IF EXISTS " + role);
}

// A throw-away PostgreSQL cluster of one test (scripts/pg-cluster.sh), which the test may stop and
// start again; removed with the object.
class PrivateCluster {
 public:
  PrivateCluster() {
    const test::ProgramResult started = test::RunProgram({Script(), "start"});
    EXPECT_EQ(started.exitCode, 0);
    // The start script prints lines like export NAME='value'; the text between the quotes goes to
    // connection_ for ZO_TEST_PG and to dir_ for ZO_PG_CLUSTER_DIR, and a missing line leaves that
    // field empty, which Started reports.
    for (const std::string name : {"ZO_PG_CLUSTER_DIR", "ZO_TEST_PG"}) {
      const std::string prefix = "export " + name + "='";
      const size_t at = started.out.find(prefix);
      if (at == std::string::npos) continue;
      const size_t from = at + prefix.size();
      (name == "ZO_TEST_PG" ? connection_ : dir_) = started.out.substr(from, started.out.find('\'', from) - from);
    }
  }
  ~PrivateCluster() {
    // Stops the cluster only if its folder was learnt at start.
    if (!dir_.empty()) (void)test::RunProgram({Script(), "stop", dir_});
  }
  // Copying would let two objects stop the same cluster.
  PrivateCluster(const PrivateCluster&) = delete;
  PrivateCluster& operator=(const PrivateCluster&) = delete;

  [[nodiscard]] bool Started() const { return !dir_.empty() && !connection_.empty(); }
  [[nodiscard]] const std::string& Connection() const { return connection_; }
  void Halt() const { EXPECT_EQ(test::RunProgram({Script(), "halt", dir_}).exitCode, 0); }
  void Resume() const { EXPECT_EQ(test::RunProgram({Script(), "resume", dir_}).exitCode, 0); }
  // sql run by psql on this cluster.
  [[nodiscard]] std::string Psql(const std::string& sql) const {
    const platform::DbConnectionSettings s = platform::ParseConnectionString(connection_);
    // -X skips the startup file, -A and -t give bare unaligned rows, -q drops notices, and
    // ON_ERROR_STOP makes a failing statement end psql with an error.
    return test::ClientOutput({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", s.host, "-p", s.port,
                               "-U", s.user, "-d", s.database, "-c", sql},
                              sql);
  }

 private:
  static std::string Script() {
    const char* source = std::getenv("ZO_SOURCE_DIR");
    // Without ZO_SOURCE_DIR the script is looked for relative to the working directory.
    return std::string(source != nullptr ? source : ".") + "/scripts/pg-cluster.sh";
  }
  std::string dir_;
  std::string connection_;
};

// A server that is down while the manager is made: its table comes with the first connection.
TEST(TzoConfigManager, TableIsCreatedOnTheFirstConnectionThatSucceeds) {
  if (!test::PgAvailable()) {
    if (HasFailure()) return;
    GTEST_SKIP() << test::kPgSkipText;
  }
  const PrivateCluster cluster;
  ASSERT_TRUE(cluster.Started());
  // The server is halted before the manager is built, so construction can neither connect nor
  // create the table.
  cluster.Halt();
  ConfigManagerSettings s = test::FastSettings();
  s.connectTimeoutSeconds = 1;
  TzoConfigManager m(false, Utf8ToString(cluster.Connection()), u"zo_configuration", s);
  EXPECT_FALSE(m.IsConnected());
  // While the server is down every write fails.
  EXPECT_FALSE(m.SetConfigValue(u"/down", u"v", 1));

  cluster.Resume();
  // The first failing operation's connection check reconnects; the table must be there afterwards.
  EXPECT_TRUE(test::Eventually([&] { return m.SetConfigValue(u"/up", u"v", 2); })) << StringToUtf8(m.Message());
  EXPECT_EQ(TzoTypes::VarToStrExt(m.GetConfigValue(u"/up", u"v", 0)), u"2");
  EXPECT_EQ(m.TableStructureType(), TST_V2);
  // psql counts the row on the private cluster, apart from the manager.
  EXPECT_EQ(cluster.Psql("SELECT COUNT(*) FROM zo_configuration WHERE KEYNAME = 'v' AND KEYVALUE = '2'"), "1");
}

}  // namespace
}  // namespace zo
