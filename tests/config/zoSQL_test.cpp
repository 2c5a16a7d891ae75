// Tests of TzoSQL: the text operations by tables of cases, detection and catalog lists against a
// SQLite file written by the sqlite3 client and against the PostgreSQL test server (psql as oracle).
#include "config/zoSQL.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "foundation/text/zoClock.h"
#include "platform/db/zoDbConnection.h"
#include "tests/config/zoBackendCli.h"
#include "tests/support/zoPgTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Items;

using test::PsqlOutput;
using test::SqliteOutput;

// ---- Injection guard -----------------------------------------------------------------------------------

TEST(TzoSQL, SecureSQLGuardsAndEscapes) {
  // Each case names the input, the Convert flag and query type handed to SecureSQL, and whether
  // the call must throw. It also gives the text expected when the call passes, and a note that
  // labels the case in the failure trace.
  struct Case {
    StringView in;
    bool convert;
    TzoSQLQueryType type;
    bool raises;
    StringView out;  // when it passes
    const char* note;
  };
  // Blank runs are collapsed before the guard looks for a follow word, but a tab is not treated as
  // a blank. With DELETE, "12345FROM" ends its follow word on the tenth character and is refused,
  // while one more digit puts it outside the window and passes. Escaping happens only when Convert
  // is true and the type is SELECT, and the guard then sees the escaped text, so "x[;] drop y"
  // passes.
  const Case cases[] = {
      {u"name; DROP TABLE x", false, zoSQT_SELECT, true, u"", "\"; \" becomes \";\" before DROP"},
      {u"x;   drop me", false, zoSQT_SELECT, true, u"", "blank runs collapse, then \";\" precedes DROP"},
      {u"insert    into t", false, zoSQT_INSERT, true, u"", "blank runs collapse before the window"},
      {u"Drop the ball", false, zoSQT_SELECT, false, u"Drop the ball", "no follow word after DROP"},
      {u"select * from t", false, zoSQT_SELECT, true, u"", "FROM follows SELECT"},
      {u"SELECT a, SELECT b FROM t", false, zoSQT_SELECT, false, u"SELECT a, SELECT b FROM t",
       "only the first occurrence is tested"},
      {u"DELETE 12345FROM x", false, zoSQT_DELETE, true, u"", "follow word ends on the 10th character"},
      {u"DELETE 123456FROM x", false, zoSQT_DELETE, false, u"DELETE 123456FROM x", "outside the window"},
      {u"a -- note(", false, zoSQT_SELECT, true, u"", "comment followed by ("},
      {u"a--", false, zoSQT_SELECT, false, u"a--", "comment at the end"},
      {u"drop\ttable x", false, zoSQT_SELECT, false, u"drop\ttable x", "a tab is no blank"},
      {u"O'Neil (x)", true, zoSQT_SELECT, false, u"O''Neil [(]x[)]", "escapes for SELECT"},
      {u"a^b\"c;d", true, zoSQT_SELECT, false, u"a[^]b[\"]c[;]d", "the other escapes"},
      {u"O'Neil (x)", true, zoSQT_UPDATE, false, u"O'Neil (x)", "no escapes but for SELECT"},
      {u"O'Neil (x)", false, zoSQT_SELECT, false, u"O'Neil (x)", "no escapes without Convert"},
      {u"x; drop y", false, zoSQT_SELECT, true, u"", "raw \";\" before DROP"},
      {u"x; drop y", true, zoSQT_SELECT, false, u"x[;] drop y", "the escaped text is tested"},
      {u"", true, zoSQT_SELECT, false, u"", "empty"},
  };
  // SCOPED_TRACE tags every failure inside the loop with the case note, so a failing row can be
  // found in the table.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // A refused text must raise an Exception whose message is exactly kMsgSQLInjection. Reaching
    // ADD_FAILURE means the guard let the text through.
    if (c.raises) {
      try {
        (void)TzoSQL::SecureSQL(c.in, c.convert, c.type);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), kMsgSQLInjection);
      }
    } else {
      // Passing cases compare the whole returned string, so any unexpected escape or change to the
      // text also fails here.
      EXPECT_EQ(TzoSQL::SecureSQL(c.in, c.convert, c.type), c.out);
    }
  }
}

// ---- Quote fix and transaction statements ---------------------------------------------------------------

TEST(TzoSQL, PrepareSQLTurnsDoubleIntoSingleQuotes) {
  // Every double quote becomes a single quote, and an empty pair "" becomes ''.
  EXPECT_EQ(TzoSQL::PrepareSQL(u"SELECT \"a\" FROM t WHERE x = \"\""), u"SELECT 'a' FROM t WHERE x = ''");

  // The list overload rewrites each entry in place and reports success by its boolean result.
  TStringList list;
  int marker = 0;
  // The object pointer attached to the first entry is checked afterwards, so rewriting must keep
  // each object with its string.
  list.AddObject(u"WHERE a = \"x\"", &marker);
  list.Add(u"plain");
  list.Add(u"\"");
  // A lone double quote as a whole entry must also turn into a single quote.
  EXPECT_TRUE(TzoSQL::PrepareSQL(list));
  EXPECT_EQ(Items(list), (std::vector<String>{u"WHERE a = 'x'", u"plain", u"'"}));
  EXPECT_EQ(list.GetObject(0), &marker);
}

TEST(TzoSQL, GetTransactionStatementPerKind) {
  struct Case {
    TzoDatabaseType kind;
    StringView begin, commit, rollback;
  };
  // MSSQL2016, Unknown, Informix and DB2 expect the same named T1 statements as MSSQL. MySQL,
  // PostgreSQL and SQLite expect statements that do not contain the id at all.
  const Case cases[] = {
      {zoDBT_MySQL, u"START TRANSACTION", u"COMMIT", u"ROLLBACK"},
      {zoDBT_Oracle, u"SAVEPOINT T1", u"COMMIT WORK RELEASE", u"ROLLBACK TO SAVEPOINT T1"},
      {zoDBT_MSSQL, u"BEGIN TRANSACTION T1", u"COMMIT TRANSACTION T1", u"ROLLBACK TRANSACTION T1"},
      {zoDBT_MSSQL2016, u"BEGIN TRANSACTION T1", u"COMMIT TRANSACTION T1", u"ROLLBACK TRANSACTION T1"},
      {zoDBT_Unknown, u"BEGIN TRANSACTION T1", u"COMMIT TRANSACTION T1", u"ROLLBACK TRANSACTION T1"},
      {zoDBT_Informix, u"BEGIN TRANSACTION T1", u"COMMIT TRANSACTION T1", u"ROLLBACK TRANSACTION T1"},
      {zoDBT_DB2, u"BEGIN TRANSACTION T1", u"COMMIT TRANSACTION T1", u"ROLLBACK TRANSACTION T1"},
      {zoDBT_SQLite, u"BEGIN IMMEDIATE TRANSACTION", u"COMMIT TRANSACTION", u"ROLLBACK TRANSACTION"},
      {zoDBT_PostgreSQL, u"START TRANSACTION", u"COMMIT", u"ROLLBACK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    EXPECT_EQ(TzoSQL::GetTransactionStatement(u"T1", c.kind, zoTT_Begin), c.begin);
    EXPECT_EQ(TzoSQL::GetTransactionStatement(u"T1", c.kind, zoTT_Commit), c.commit);
    EXPECT_EQ(TzoSQL::GetTransactionStatement(u"T1", c.kind, zoTT_RollBack), c.rollback);
    // Any transaction type outside Begin, Commit and RollBack (3 here) must give empty text rather
    // than throw.
    EXPECT_EQ(TzoSQL::GetTransactionStatement(u"T1", c.kind, static_cast<TzoTransactionType>(3)), u"");
  }
}

// ---- Transaction ids -----------------------------------------------------------------------------------

TEST(TzoSQL, CreateTransactionIdLayout) {
  // 2021-06-15 13:04:05.007 UTC; the id shows local time, which localtime_r gives independently.
  const auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1623762245007));
  // ScopedClock installs FixedClock for the rest of the test, so CreateTransactionId reads this
  // one instant on every call.
  const FixedClock clock(at);
  const ScopedClock scoped(clock);
  // The expected clock digits come from localtime_r on the same instant, so the test holds in
  // whatever time zone it runs.
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  char clockText[16];
  // The format gives hour, minute and second as two digits each, then the milliseconds 007 of the
  // instant; a local time of 13:04:05 gives "130405007".
  std::snprintf(clockText, sizeof clockText, "%02d%02d%02d007", local.tm_hour, local.tm_min, local.tm_sec);
  const String prefix = u"ZOTA" + Widen(clockText) + u"_";

  struct Case {
    StringView program;
    StringView tail;
    const char* note;
  };
  // "ZOTA", nine clock digits, "_", five hex digits and "_" take 4+9+1+5+1 = 20 characters. That
  // leaves 12 for the upper-cased base name within the 32 the notes count: "ABCDEFGHIJKL" fills it
  // exactly, and "ZOSTOWGATESRV" loses its last letter.
  const Case cases[] = {
      {u"/opt/norvo/bin/tool.bin", u"_TOOL", "folder and extension dropped, upper-cased"},
      {u"abcdefghijkl", u"_ABCDEFGHIJKL", "exactly 32 characters"},
      {u"/usr/sbin/zostowgatesrv", u"_ZOSTOWGATESR", "cut to 32 characters"},
      {u"", u"_", "no program name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const String id = TzoSQL::CreateTransactionId(c.program);
    ASSERT_LE(id.size(), TzoSQL::kTransactionIdMaxLength);
    EXPECT_EQ(id.substr(0, prefix.size()), prefix);
    // The five characters after the prefix vary between calls, so only their character set is
    // checked.
    const String hex = id.substr(prefix.size(), 5);
    EXPECT_EQ(hex.find_first_not_of(u"0123456789ABCDEF"), String::npos) << StringToUtf8(hex);
    EXPECT_EQ(id.substr(prefix.size() + 5), c.tail);
  }
  // The running program: this test binary.
  EXPECT_EQ(TzoSQL::CreateTransactionId().substr(prefix.size() + 5), u"_ZO_CONFIG_TE");
  // Two ids for the same name under the same frozen clock must still differ, so the hex part
  // cannot come from the clock alone.
  EXPECT_NE(TzoSQL::CreateTransactionId(u"x"), TzoSQL::CreateTransactionId(u"x"));
}

// ---- Detection without a server ---------------------------------------------------------------------------

TEST(TzoSQL, GetDatabaseTypeFailuresGiveUnknown) {
  // The SQLite case points into a folder below the temp dir that does not exist. The PostgreSQL
  // case uses port 1, and the last case leaves a quote unterminated.
  const test::TempDir dir;
  const String cases[] = {
      u"",
      u"Provider=SQLOLEDB;Data Source=server;Initial Catalog=norvo",
      u"Provider=SQLite;Data Source=" + Widen(dir.Folder()) + u"missing/folder/x.db",
      u"Provider=PostgreSQL;Host=127.0.0.1;Port=1;Database=x;User ID=x",
      u"Provider=SQLite;Data Source=\"unterminated",
  };
  for (const String& connection : cases) {
    SCOPED_TRACE(StringToUtf8(connection));
    // Version is preset so the test proves that a failed detection overwrites it with "Unknown"
    // instead of leaving it alone.
    String version = u"left over";
    EXPECT_EQ(TzoSQL::GetDatabaseType(connection, version), zoDBT_Unknown);
    EXPECT_EQ(version, u"Unknown");
    // The one-argument overload must give the same answer as the two-argument one.
    EXPECT_EQ(TzoSQL::GetDatabaseType(connection), zoDBT_Unknown);
  }
}

TEST(TzoSQL, CatalogListsRefuseKindsWithoutStatementsBeforeConnecting) {
  TStringList list;
  // The connection string "Provider=Nope" would fail on its own. Because the expected error is
  // kMsgUnsupportedDatabaseType, the kind must be refused before any connection attempt.
  for (const TzoDatabaseType kind :
       {zoDBT_Unknown, zoDBT_N4, zoDBT_MSSQL2000, zoDBT_MSSQL2016, zoDBT_Informix}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The connection string is bad too: the kind is refused first.
    try {
      (void)TzoSQL::GetTables(u"Provider=Nope", kind, list);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), kMsgUnsupportedDatabaseType);
    }
    try {
      (void)TzoSQL::GetColumns(u"Provider=Nope", kind, u"t", list);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), kMsgUnsupportedDatabaseType);
    }
  }
  // Refused calls must add nothing to the list.
  EXPECT_EQ(list.Count(), 0);
}

// ---- SQLite ----------------------------------------------------------------------------------------------

class TzoSQLSqlite : public ::testing::Test {
 protected:
  // The sqlite3 client builds a file whose AUTOINCREMENT creates sqlite_sequence. It also holds a
  // quoted mixed-case column, a table name containing a quote, a view over Alpha, an index and one
  // row, which the tests below rely on.
  void SetUp() override {
    file_ = dir_.Folder() + "cfg.db";
    connection_ = u"Provider=SQLite;Data Source=" + Utf8ToString(file_);
    SqliteOutput(file_,
                 "CREATE TABLE zeta (id INTEGER PRIMARY KEY AUTOINCREMENT, \"Name\" TEXT, b);"
                 "CREATE TABLE Alpha (x, y);"
                 "CREATE TABLE \"it's\" (q);"
                 "CREATE VIEW v AS SELECT x FROM Alpha;"
                 "CREATE INDEX zeta_b ON zeta (b);"
                 "INSERT INTO zeta (b) VALUES (1);");
  }

  // dir_ is declared first, so the folder exists before file_ and connection_ are built from it in
  // SetUp.
  test::TempDir dir_;
  std::string file_;
  String connection_;
};

TEST_F(TzoSQLSqlite, GetDatabaseTypeReportsTheLibraryVersion) {
  String version;
  EXPECT_EQ(TzoSQL::GetDatabaseType(connection_, version), zoDBT_SQLite);
  // The expected text is "SQLITE " followed by whatever sqlite_version() prints through the client
  // on the same file.
  EXPECT_EQ(version, u"SQLITE " + Utf8ToString(SqliteOutput(file_, "SELECT sqlite_version()")));
}

// "kept" is placed first to show that GetTables appends to the list rather than clearing it.
TEST_F(TzoSQLSqlite, GetTablesListsTablesAndViewsByName) {
  TStringList tables;
  tables.Add(u"kept");
  EXPECT_TRUE(TzoSQL::GetTables(connection_, zoDBT_SQLite, tables));
  // sqlite_sequence (from AUTOINCREMENT) and the index are not listed.
  EXPECT_EQ(Items(tables), (std::vector<String>{u"kept", u"Alpha", u"it's", u"v", u"zeta"}));
}

// The name reaches SQLite as a bound value. So a quote in it needs no escaping, and an injection
// attempt just names a table that does not exist and yields no columns.
TEST_F(TzoSQLSqlite, GetColumnsBindsTheTableName) {
  struct Case {
    StringView table;
    std::vector<String> columns;
    const char* note;
  };
  const Case cases[] = {
      {u"zeta", {u"id", u"Name", u"b"}, "column order"},
      {u"ZETA", {u"id", u"Name", u"b"}, "SQLite names ignore case"},
      {u"it's", {u"q"}, "a quote in the name"},
      {u"v", {u"x"}, "a view"},
      {u"nothing", {}, "no such table"},
      {u"zeta') UNION SELECT name FROM sqlite_master --", {}, "text is never spliced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TStringList columns;
    EXPECT_TRUE(TzoSQL::GetColumns(connection_, zoDBT_SQLite, c.table, columns));
    EXPECT_EQ(Items(columns), c.columns);
  }
}

// Statements written for MSSQL and Oracle are sent to SQLite as they are and fail there with the
// platform's DbStatementError, leaving the list empty.
TEST_F(TzoSQLSqlite, OtherKindsStatementsFailOnSQLite) {
  TStringList list;
  EXPECT_THROW((void)TzoSQL::GetTables(connection_, zoDBT_MSSQL, list), platform::DbStatementError);
  EXPECT_THROW((void)TzoSQL::GetColumns(connection_, zoDBT_Oracle, u"zeta", list), platform::DbStatementError);
  EXPECT_EQ(list.Count(), 0);
}

// Begin then RollBack discards row 1, and Begin then Commit keeps row 2. So group_concat over x,
// read by the sqlite3 client, shows only "2".
TEST_F(TzoSQLSqlite, TransactionStatementsRun) {
  platform::DbConnection db;
  db.Open(StringToUtf8(connection_), 5);
  const String id = TzoSQL::CreateTransactionId();
  const auto run = [&](TzoTransactionType type) {
    db.Execute(StringToUtf8(TzoSQL::GetTransactionStatement(id, zoDBT_SQLite, type)));
  };
  run(zoTT_Begin);
  db.Execute("INSERT INTO Alpha VALUES (1, 1)");
  run(zoTT_RollBack);
  run(zoTT_Begin);
  db.Execute("INSERT INTO Alpha VALUES (2, 2)");
  run(zoTT_Commit);
  EXPECT_EQ(SqliteOutput(file_, "SELECT group_concat(x) FROM Alpha"), "2");
}

// ---- PostgreSQL ------------------------------------------------------------------------------------------

// Tables with a per-process prefix, so suites sharing the test database never meet.
class TzoSQLPostgres : public ::testing::Test {
 protected:
  // With no server the test is skipped. If PgAvailable already recorded a failure, returning early
  // keeps that failure visible instead of turning it into a skip.
  void SetUp() override {
    if (!test::PgAvailable()) {
      if (HasFailure()) return;
      GTEST_SKIP() << test::kPgSkipText;
    }
    connection_ = Utf8ToString(test::PgConnectionString());
    // Each process gets its own table prefix from its pid, so parallel runs against one database
    // use distinct names.
    prefix_ = "zq" + std::to_string(getpid()) + "_";
    // Drop runs first to clear leftovers from an earlier run with the same pid. Alpha is created
    // quoted so its capital letter is kept. The hidden schema holds a second zeta and a table only
    // it has, neither of which is on the search path.
    PsqlOutput(Drop() + "CREATE TABLE " + prefix_ +
               "zeta (id BIGINT PRIMARY KEY, \"Name\" TEXT, b INTEGER);" + "CREATE TABLE \"" + prefix_ +
               "Alpha\" (x INTEGER, y INTEGER);" + "CREATE VIEW " + prefix_ + "v AS SELECT x FROM \"" +
               prefix_ + "Alpha\";" + "CREATE SCHEMA " + prefix_ + "hidden;" + "CREATE TABLE " + prefix_ +
               "hidden." + prefix_ + "zeta (other TEXT);" + "CREATE TABLE " + prefix_ + "hidden." + prefix_ +
               "only (other TEXT);");
    // ready_ is set only once the tables exist, so a skipped or failed SetUp leaves TearDown with
    // nothing to drop.
    ready_ = true;
  }

  void TearDown() override {
    if (ready_) PsqlOutput(Drop());
  }

  // CASCADE removes both tables of the hidden schema. The view is dropped before Alpha, which it
  // selects from, because the table drop has no CASCADE.
  std::string Drop() const {
    return "DROP SCHEMA IF EXISTS " + prefix_ + "hidden CASCADE; DROP VIEW IF EXISTS " + prefix_ +
           "v; DROP TABLE IF EXISTS " + prefix_ + "zeta, \"" + prefix_ + "Alpha\";";
  }

  // The entries of list that belong to this test.
  std::vector<String> Ours(const TStrings& list) const {
    // Only names starting with this process's prefix are kept, so other tables in the shared
    // database do not disturb the comparisons.
    std::vector<String> out;
    for (const String& s : Items(list)) {
      if (s.starts_with(Utf8ToString(prefix_))) out.push_back(s);
    }
    return out;
  }

  // For pid 4242, Name("zeta") gives "zq4242_zeta".
  String Name(const char* suffix) const { return Utf8ToString(prefix_ + suffix); }

  String connection_;
  std::string prefix_;
  bool ready_ = false;
};

TEST_F(TzoSQLPostgres, GetDatabaseTypeReportsTheServerVersion) {
  String version;
  // A PostgreSQL server also answers "SELECT VERSION()": it must not pass for MySQL.
  EXPECT_EQ(TzoSQL::GetDatabaseType(connection_, version), zoDBT_PostgreSQL);
  // The expected text is "POSTGRESQL " followed by what psql prints for SHOW server_version.
  EXPECT_EQ(version, u"POSTGRESQL " + Utf8ToString(PsqlOutput("SHOW server_version")));
}

TEST_F(TzoSQLPostgres, GetTablesListsTheSearchPath) {
  TStringList tables;
  EXPECT_TRUE(TzoSQL::GetTables(connection_, zoDBT_PostgreSQL, tables));
  // Ordered by the server's collation (the test cluster uses C); the hidden schema is not listed,
  // and its twin of zeta does not make a second entry.
  EXPECT_EQ(Ours(tables), (std::vector<String>{Name("Alpha"), Name("v"), Name("zeta")}));

  // The generic statement of the information-schema kinds runs as given.
  TStringList generic;
  // The MSSQL statement runs unchanged on PostgreSQL and reaches the hidden schema as well, since
  // "only" is listed. Alpha must still appear just once.
  EXPECT_TRUE(TzoSQL::GetTables(connection_, zoDBT_MSSQL, generic));
  const std::vector<String> ours = Ours(generic);
  EXPECT_EQ(std::count(ours.begin(), ours.end(), Name("Alpha")), 1);
  EXPECT_EQ(std::count(ours.begin(), ours.end(), Name("only")), 1);
}

// As with SQLite, the table name is bound, so a quoted mixed-case name matches only with its exact
// case.
TEST_F(TzoSQLPostgres, GetColumnsBindsTheTableName) {
  struct Case {
    String table;
    std::vector<String> columns;
    const char* note;
  };
  const Case cases[] = {
      {Name("zeta"), {u"id", u"Name", u"b"}, "column order; the hidden twin is not mixed in"},
      {Name("Alpha"), {u"x", u"y"}, "names match exactly"},
      {Name("alpha"), {}, "no case folding"},
      {Name("v"), {u"x"}, "a view"},
      {Name("only"), {}, "not on the search path"},
      {Name("zeta' OR '1'='1"), {}, "text is never spliced"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TStringList columns;
    EXPECT_TRUE(TzoSQL::GetColumns(connection_, zoDBT_PostgreSQL, c.table, columns));
    EXPECT_EQ(Items(columns), c.columns);
  }
  // The generic statement sees every schema.
  TStringList generic;
  // The MySQL statement is not limited to the search path, so zeta's columns come with the hidden
  // twin's "other". Sort puts the result in a fixed order before the compare.
  EXPECT_TRUE(TzoSQL::GetColumns(connection_, zoDBT_MySQL, Name("zeta"), generic));
  generic.Sort();
  EXPECT_EQ(Items(generic), (std::vector<String>{u"b", u"id", u"Name", u"other"}));
}

TEST_F(TzoSQLPostgres, TransactionStatementsRun) {
  platform::DbConnection db;
  db.Open(StringToUtf8(connection_), 10);
  const String id = TzoSQL::CreateTransactionId();
  // The name is quoted so PostgreSQL keeps the capital A of the table created in SetUp.
  const std::string table = "\"" + prefix_ + "Alpha\"";
  const auto run = [&](TzoTransactionType type) {
    db.Execute(StringToUtf8(TzoSQL::GetTransactionStatement(id, zoDBT_PostgreSQL, type)));
  };
  run(zoTT_Begin);
  db.Execute("INSERT INTO " + table + " VALUES (1, 1)");
  run(zoTT_RollBack);
  run(zoTT_Begin);
  db.Execute("INSERT INTO " + table + " VALUES (2, 2)");
  run(zoTT_Commit);
  // After the rolled-back insert and the committed one, psql must see only the value 2.
  EXPECT_EQ(PsqlOutput("SELECT string_agg(x::text, ',') FROM " + table), "2");
}

}  // namespace
}  // namespace zo
