// Tests of DbConnection on both back-ends: SQLite in a temp folder and PostgreSQL from ZO_TEST_PG
// (scripts/test.sh starts a throw-away cluster). The command-line clients sqlite3 and psql are the
// oracles for what was written.
#include "platform/db/zoDbConnection.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zoPgTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using test::Hex;
using test::kPgSkipText;
using test::PgAvailable;
using test::PgConnectionString;

// Strips every trailing CR and LF, not just one, so output with CRLF line ends compares equal too.
std::string TrimNewline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// What each back-end calls the column types of the test tables.
struct Dialect {
  const char* integer;
  const char* real;
  const char* blob;
  const char* hexOfText;  // printf pattern of an expression giving the upper-case hex of a text column
  const char* hexOfBlob;
};

// Each test runs once per back-end, against a table of its own.
class DbConnectionTest : public ::testing::TestWithParam<DbProvider> {
 protected:
  void SetUp() override {
    if (Pg()) {
      if (!PgAvailable()) {
        // If the availability check has already recorded a failure, setup returns without
        // skipping, so that failure is reported.
        if (HasFailure()) return;
        GTEST_SKIP() << kPgSkipText;
      }
      connectionString_ = PgConnectionString();
    } else {
      file_ = dir_.Path() / "cfg.db";
      connectionString_ = "Provider=SQLite;Data Source=" + file_.string();
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    // The process id plus a hash of the test name, taken modulo 1000000, keeps the tables apart
    // when tests or parallel runs share one PostgreSQL server, e.g. zot_4242_123456.
    table_ = "zot_" + std::to_string(getpid()) + "_" +
             std::to_string(std::hash<std::string>{}(std::string(info->name())) % 1000000);
    db_.Open(connectionString_, 10);
    // Drops any table left over from an earlier run, so that CREATE cannot fail.
    db_.Execute("DROP TABLE IF EXISTS " + table_);
    db_.Execute("CREATE TABLE " + table_ + " (ID " + D().integer + " PRIMARY KEY, NAME VARCHAR(200), R " +
                D().real + ", B " + D().blob + ", N VARCHAR(10))");
  }

  void TearDown() override {
    // Only PostgreSQL needs cleanup. A broken connection is skipped, because Execute on it would
    // throw out of TearDown.
    if (Pg() && db_.IsConnected()) db_.Execute("DROP TABLE IF EXISTS " + table_);
  }

  bool Pg() const { return GetParam() == DbProvider::PostgreSQL; }

  const Dialect& D() const {
    static constexpr Dialect kSqlite = {"INTEGER", "REAL", "BLOB", "hex(%s)", "hex(%s)"};
    static constexpr Dialect kPg = {"BIGINT", "DOUBLE PRECISION", "BYTEA",
                                    "upper(encode(convert_to(%s, 'UTF8'), 'hex'))",
                                    "upper(encode(%s, 'hex'))"};
    return Pg() ? kPg : kSqlite;
  }

  std::string HexExpr(const char* pattern, const char* column) const {
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, pattern, column);
    // A pattern expanded to more than 127 characters would be cut short by snprintf; the patterns
    // and column names used here fit.
    return buffer;
  }

  // Runs sql through the back-end's own command-line client; returns its output without the last
  // newline (one row per line, fields separated by "|").
  std::string Cli(const std::string& sql) const {
    test::ProgramResult r;
    if (Pg()) {
      const DbConnectionSettings s = ParseConnectionString(connectionString_);
      // -X skips psqlrc, -q quiets psql, -A and -t print bare unaligned rows, and ON_ERROR_STOP
      // makes a failing statement give a non-zero exit.
      r = test::RunProgram({"psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-h", s.host, "-p",
                            s.port, "-U", s.user, "-d", s.database, "-c", sql});
    } else {
      r = test::RunProgram({"sqlite3", file_.string(), sql});
    }
    // A failing client call is reported with its SQL, but its output is still returned.
    EXPECT_EQ(r.exitCode, 0) << sql;
    return TrimNewline(r.out);
  }

  void Insert(int64_t id, const std::string& name) {
    db_.Execute("INSERT INTO " + table_ + " (ID, NAME) VALUES (:ID, :NAME)",
                {{"ID", DbValue::Integer(id)}, {"NAME", DbValue::Text(name)}});
  }

  test::TempDir dir_;
  std::filesystem::path file_;
  std::string connectionString_;
  std::string table_;
  DbConnection db_;
};

INSTANTIATE_TEST_SUITE_P(Backends, DbConnectionTest,
                         ::testing::Values(DbProvider::SQLite, DbProvider::PostgreSQL),
                         [](const auto& info) { return std::string(DbProviderName(info.param)); });

// After Close, Ping is false and Query throws instead of opening again on its own; Reconnect
// restores the connection from the settings kept from Open.
TEST_P(DbConnectionTest, ReportsProviderAndState) {
  EXPECT_EQ(db_.ProviderName(), Pg() ? "PostgreSQL" : "SQLite");
  EXPECT_EQ(db_.State(), DbState::Open);
  EXPECT_TRUE(db_.Ping());
  EXPECT_FALSE(db_.ServerVersion().empty());
  db_.Close();
  EXPECT_EQ(db_.State(), DbState::Closed);
  EXPECT_FALSE(db_.Ping());
  EXPECT_THROW((void)db_.Query("SELECT 1"), DbNotConnectedError);
  db_.Reconnect();
  EXPECT_TRUE(db_.IsConnected());
}

// Quotes, statement separators, placeholder-like tokens, multi-byte UTF-8 and the empty string
// must all be bound as values, never read as SQL.
TEST_P(DbConnectionTest, TextParametersStayData) {
  const std::string texts[] = {
      "O'Neil; DROP TABLE " + table_ + "; --",
      "x'); DELETE FROM " + table_ + " WHERE ('1' = '1",
      "\"quoted\" :NAME $1 ?1 \\ backslash",
      "Gr\xC3\xBC\xC3\x9F" "e \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x98\x80",  // Grüße, two CJK, an emoji
      "",
  };
  // Each text's index in the array is its row ID.
  for (size_t i = 0; i < std::size(texts); ++i) Insert(static_cast<int64_t>(i), texts[i]);

  const DbResult rows = db_.Query("SELECT ID, NAME FROM " + table_ + " ORDER BY ID");
  ASSERT_EQ(rows.RecordCount(), std::size(texts));
  for (size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows.Field(i, "NAME").Type(), DbType::Text);
    EXPECT_EQ(rows.Field(i, "NAME").AsText(), texts[i]);
    // The client sees exactly the bytes that were bound.
    EXPECT_EQ(Cli("SELECT " + HexExpr(D().hexOfText, "NAME") + " FROM " + table_ +
                  " WHERE ID = " + std::to_string(i)),
              Hex(texts[i]));
    // Selecting by the text as a parameter finds the row.
    const DbResult found = db_.Query("SELECT ID FROM " + table_ + " WHERE NAME = :name",
                                     {{"NAME", DbValue::Text(texts[i])}});
    ASSERT_EQ(found.RecordCount(), 1u);
    EXPECT_EQ(found.Value(0, 0).AsInteger(), static_cast<int64_t>(i));
  }
  // AsString converts the UTF-8 back to UTF-16, including the emoji; the field name is given in
  // lower case.
  EXPECT_EQ(rows.Field(3, "name").AsString(), u"Gr\u00FC\u00DFe \u6F22\u5B57 \U0001F600");
}

TEST_P(DbConnectionTest, NumbersNullsAndBlobsRoundTrip) {
  std::string blob;
  for (int b = 0; b < 256; ++b) blob.push_back(static_cast<char>(b));
  // -9007199254740993 is -(2^53 + 1), which no double can hold exactly, so the round trip proves
  // that integers stay 64-bit. The blob holds all 256 byte values, zero included.
  db_.Execute("INSERT INTO " + table_ + " (ID, NAME, R, B, N) VALUES (:ID, :NAME, :R, :B, :N)",
              {{"ID", DbValue::Integer(-9007199254740993)},
               {"NAME", DbValue::Null()},
               {"R", DbValue::Real(0.1)},
               {"B", DbValue::Blob(blob)},
               {"N", DbValue::Null()}});
  // The second row leaves NAME and N unset, so they are null as well.
  db_.Execute("INSERT INTO " + table_ + " (ID, B) VALUES (:ID, :B)",
              {{"ID", DbValue::Integer(2)}, {"B", DbValue::Blob("")}});

  const DbResult rows = db_.Query("SELECT ID, NAME, R, B, N FROM " + table_ + " ORDER BY ID");
  ASSERT_EQ(rows.RecordCount(), 2u);
  EXPECT_EQ(rows.Field(0, "ID"), DbValue::Integer(-9007199254740993));
  EXPECT_EQ(rows.Field(0, "R"), DbValue::Real(0.1));
  // AsText gives 0.1 rather than a long decimal expansion of the double.
  EXPECT_EQ(rows.Field(0, "R").AsText(), "0.1");
  EXPECT_EQ(rows.Field(0, "B"), DbValue::Blob(blob));
  EXPECT_TRUE(rows.Field(0, "N").IsNull());
  EXPECT_TRUE(rows.Field(0, "NAME").IsNull());
  EXPECT_EQ(rows.Field(1, "B"), DbValue::Blob("")) << "an empty blob is not null";
  // Only the first row has a negative ID, so the client shows its 256 bytes.
  EXPECT_EQ(Cli("SELECT " + HexExpr(D().hexOfBlob, "B") + " FROM " + table_ + " WHERE ID < 0"),
            Hex(blob));
  EXPECT_EQ(Cli("SELECT count(*) FROM " + table_ + " WHERE N IS NULL AND NAME IS NULL"), "2");
  // A null parameter compares as SQL null: it matches nothing with "=".
  EXPECT_EQ(db_.Query("SELECT ID FROM " + table_ + " WHERE NAME = :NAME", {{"NAME", DbValue::Null()}})
                .RecordCount(),
            0u);
}

// Unquoted aliases are folded to lower case by PostgreSQL but kept by SQLite, so lookup by name
// must ignore case to work on both.
TEST_P(DbConnectionTest, FieldsByNameIgnoreCaseAndCountRecords) {
  for (int i = 1; i <= 3; ++i) Insert(i, "n" + std::to_string(i));
  const DbResult rows =
      db_.Query("SELECT ID AS MixedCase, NAME FROM " + table_ + " WHERE ID >= :LOW ORDER BY ID",
                {{"low", DbValue::Integer(2)}});
  EXPECT_EQ(rows.RecordCount(), 2u);
  EXPECT_EQ(rows.FieldCount(), 2u);
  for (const char* name : {"MixedCase", "MIXEDCASE", "mixedcase"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(rows.Field(1, name).AsInteger(), 3);
  }
  try {
    (void)rows.Field(0, "NOPE");
    ADD_FAILURE() << "no exception";
  } catch (const DbUsageError& e) {
    EXPECT_EQ(e.what(), kMsgDbNoSuchField);
    // The unknown name is in Detail, not in the message.
    EXPECT_EQ(e.Detail(), "NOPE");
  }
  const DbResult none = db_.Query("SELECT ID, NAME FROM " + table_ + " WHERE ID > 99");
  EXPECT_TRUE(none.Empty());
  // An empty result still reports its columns.
  EXPECT_EQ(none.FieldCount(), 2u);
}

TEST_P(DbConnectionTest, ExecuteCountsChangedRowsOnly) {
  for (int i = 1; i <= 3; ++i) Insert(i, "n");
  EXPECT_EQ(db_.Execute("UPDATE " + table_ + " SET NAME = :V WHERE NAME = :OLD",
                        {{"V", DbValue::Text("m")}, {"OLD", DbValue::Text("n")}}),
            3);
  // A SELECT changes nothing, so Execute returns 0 for it.
  EXPECT_EQ(db_.Execute("SELECT * FROM " + table_), 0);
  EXPECT_EQ(db_.Execute("DELETE FROM " + table_ + " WHERE ID = :ID", {{"ID", DbValue::Integer(2)}}), 1);
  EXPECT_EQ(Cli("SELECT count(*) FROM " + table_), "2");
}

TEST_P(DbConnectionTest, ErrorsMapToTheirClasses) {
  Insert(1, "a");
  try {
    Insert(1, "again");
    ADD_FAILURE() << "duplicate key accepted";
  } catch (const DbConstraintError& e) {
    EXPECT_EQ(e.what(), kMsgDbConstraint);
    // Only PostgreSQL supplies an SQLSTATE; on SQLite the field is empty.
    EXPECT_EQ(e.SqlState(), Pg() ? "23505" : "");
    EXPECT_FALSE(e.Detail().empty());
  }
  try {
    db_.Execute("SELEC nothing");
    ADD_FAILURE() << "syntax error accepted";
  } catch (const DbStatementError& e) {
    EXPECT_EQ(e.what(), kMsgDbStatementFailed);
    EXPECT_EQ(e.SqlState(), Pg() ? "42601" : "");
  }
  try {
    (void)db_.Query("SELECT :A, :B", {{"A", DbValue::Integer(1)}});
    ADD_FAILURE() << "missing parameter accepted";
  } catch (const DbUsageError& e) {
    EXPECT_EQ(e.what(), kMsgDbMissingParameter);
    EXPECT_EQ(e.Detail(), "B");
  }
  // One statement per call: a second one is refused, not run.
  EXPECT_THROW(db_.Execute("DELETE FROM " + table_ + " WHERE ID = 5; DROP TABLE " + table_), DbStatementError);
  // The count is still 1 and the table still exists, which proves the DROP never ran.
  EXPECT_EQ(Cli("SELECT count(*) FROM " + table_), "1");
  EXPECT_TRUE(db_.IsConnected());
}

TEST_P(DbConnectionTest, TransactionsCommitAndRollBack) {
  db_.Begin();
  EXPECT_TRUE(db_.InTransaction());
  Insert(1, "gone");
  db_.Rollback();
  EXPECT_FALSE(db_.InTransaction());
  db_.Begin();
  Insert(2, "kept");
  // The client is a separate process, so it cannot see the uncommitted row.
  EXPECT_EQ(Cli("SELECT count(*) FROM " + table_), "0") << "not visible before commit";
  db_.Commit();
  EXPECT_EQ(Cli("SELECT ID || ':' || NAME FROM " + table_), "2:kept");
}

TEST_P(DbConnectionTest, CommandTimeoutEndsALockWait) {
  Insert(1, "a");
  // The second connection holds the row locked in an open transaction until its rollback below.
  DbConnection other;
  other.Open(connectionString_, 10);
  other.Begin();
  other.Execute("UPDATE " + table_ + " SET NAME = 'b' WHERE ID = 1");
  // The timeout is in seconds, as the PostgreSQL test further down reads back "1s".
  db_.SetCommandTimeout(1);
  try {
    db_.Execute("UPDATE " + table_ + " SET NAME = 'c' WHERE ID = 1");
    ADD_FAILURE() << "no time-out";
  } catch (const DbTimeoutError& e) {
    EXPECT_EQ(e.what(), kMsgDbTimeout);
    EXPECT_EQ(e.SqlState(), Pg() ? "57014" : "");
  }
  other.Rollback();
  // Once the lock is released, the same connection can run the update; the timeout did not break
  // it.
  EXPECT_EQ(db_.Execute("UPDATE " + table_ + " SET NAME = 'c' WHERE ID = 1"), 1);
  EXPECT_EQ(Cli("SELECT NAME FROM " + table_), "c");
}

TEST_P(DbConnectionTest, TwoConnectionsWriteConcurrently) {
  constexpr int kRows = 100;
  // Each writer opens its own connection and commits every ten rows. The ID ranges 0 to 99 and
  // 1000 to 1099 never overlap, so no insert can clash.
  const auto writer = [this](int base) {
    DbConnection c;
    c.Open(connectionString_, 10);
    for (int i = 0; i < kRows; ++i) {
      if (i % 10 == 0) c.Begin();
      c.Execute("INSERT INTO " + table_ + " (ID, NAME) VALUES (:ID, :NAME)",
                {{"ID", DbValue::Integer(base + i)}, {"NAME", DbValue::Text("w")}});
      if (i % 10 == 9) c.Commit();
    }
  };
  std::thread first(writer, 0);
  std::thread second(writer, 1000);
  first.join();
  second.join();
  EXPECT_EQ(Cli("SELECT count(*) FROM " + table_), std::to_string(2 * kRows));
}

// --- SQLite only -------------------------------------------------------------------------------

class SqliteFileTest : public ::testing::Test {
 protected:
  std::string ConnectionString() const {
    return "Provider=SQLite;Data Source=" + (dir_.Path() / "cfg.db").string();
  }
  test::TempDir dir_;
};

TEST_F(SqliteFileTest, CreatesPrivateFilesInWalMode) {
  // With umask 0, only the code under test can keep the files private.
  const mode_t oldMask = umask(0);  // even a permissive umask must not widen the files
  DbConnection db;
  db.Open(ConnectionString(), 5);
  umask(oldMask);
  db.Execute("CREATE TABLE T (A TEXT)");
  db.Execute("INSERT INTO T VALUES ('x')");
  for (const char* name : {"cfg.db", "cfg.db-wal", "cfg.db-shm"}) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(stat((dir_.Path() / name).c_str(), &st), 0);
    // The data file and the WAL and shared-memory files must all be 0600.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  // The sqlite3 client confirms that the database uses WAL journaling.
  EXPECT_EQ(test::RunProgram({"sqlite3", (dir_.Path() / "cfg.db").string(), "PRAGMA journal_mode"}).out,
            "wal\n");
}

TEST_F(SqliteFileTest, OpenFailuresAreConnectErrors) {
  DbConnection db;
  try {
    // Its folder does not exist, so opening fails.
    db.Open("Provider=SQLite;Data Source=" + dir_.Folder() + "missing/cfg.db", 5);
    ADD_FAILURE() << "opened";
  } catch (const DbConnectError& e) {
    EXPECT_EQ(e.what(), kMsgDbConnectFailed);
  }
  // The failed Open leaves the connection Closed, not Broken.
  EXPECT_EQ(db.State(), DbState::Closed);
  test::WriteFileBytes(dir_.Path() / "junk.db", std::string(4096, 'x'));
  // 4096 bytes of "x" are not a database, and the fault is found at Open rather than at the first
  // statement.
  EXPECT_THROW(db.Open("Provider=SQLite;Data Source=" + dir_.Folder() + "junk.db", 5), DbConnectError);
}

TEST_F(SqliteFileTest, TwoProcessesWriteTheSameFile) {
  constexpr int kRows = 200;
  {
    // This connection is closed before the fork, so no child inherits an open SQLite handle.
    DbConnection db;
    db.Open(ConnectionString(), 5);
    db.Execute("CREATE TABLE T (WHO INTEGER, N INTEGER)");
  }
  std::vector<pid_t> children;
  for (int who = 0; who < 2; ++who) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int rc = 0;
      try {
        DbConnection db;
        db.Open(ConnectionString(), 5);
        for (int n = 0; n < kRows; ++n) {
          // With n % 20 < 10, rows 0 to 9, 20 to 29 and so on are written in ten-row transactions,
          // and the rest one by one.
          const bool batch = n % 20 < 10;  // half in transactions, half one by one
          if (batch && n % 10 == 0) db.Begin();
          db.Execute("INSERT INTO T VALUES (:WHO, :N)", {{"WHO", DbValue::Integer(who)}, {"N", DbValue::Integer(n)}});
          if (batch && n % 10 == 9) db.Commit();
        }
      } catch (const std::exception& e) {
        std::fprintf(stderr, "writer %d: %s\n", who, e.what());
        rc = 1;
      }
      // _exit ends the child without running the parent's exit handlers or the test framework's
      // teardown.
      _exit(rc);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::string file = (dir_.Path() / "cfg.db").string();
  // N stays below 200, so WHO * 1000 + N is unique per row; 400 distinct values mean no row was
  // lost or doubled.
  EXPECT_EQ(test::RunProgram({"sqlite3", file, "SELECT count(*), count(DISTINCT WHO * 1000 + N) FROM T"}).out,
            std::to_string(2 * kRows) + "|" + std::to_string(2 * kRows) + "\n");
  EXPECT_EQ(test::RunProgram({"sqlite3", file, "PRAGMA integrity_check"}).out, "ok\n");
}

// --- PostgreSQL only ---------------------------------------------------------------------------

class PgServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!PgAvailable()) {
      if (HasFailure()) return;
      GTEST_SKIP() << kPgSkipText;
    }
    db_.Open(PgConnectionString(), 10);
  }
  DbConnection db_;
};

// SQLSTATE 57014 is PostgreSQL's query_canceled, raised here when the 1 s statement timeout ends a
// 5 s sleep.
TEST_F(PgServerTest, StatementTimeoutStopsASlowQuery) {
  db_.SetCommandTimeout(1);
  try {
    (void)db_.Query("SELECT pg_sleep(:S)", {{"S", DbValue::Integer(5)}});
    ADD_FAILURE() << "no time-out";
  } catch (const DbTimeoutError& e) {
    EXPECT_EQ(e.SqlState(), "57014");
  }
  // A timeout cancels the statement but keeps the session usable.
  EXPECT_TRUE(db_.Ping());
  EXPECT_EQ(db_.Query("SELECT current_setting('statement_timeout') AS T").Field(0, "t").AsText(), "1s");
}

TEST_F(PgServerTest, ServerDownAtOpenIsAConnectError) {
  // A port nobody listens on: bind one, note it, release it.
  const std::string port = TrimNewline(test::Python(
      "import socket; s = socket.socket(); s.bind(('127.0.0.1', 0)); print(s.getsockname()[1])"));
  DbConnection down;
  try {
    down.Open("Provider=PostgreSQL;Host=127.0.0.1;Port=" + port +
                  ";Database=zotest;User ID=postgres;Password=Sup3rSecret",
              2);
    ADD_FAILURE() << "connected to a closed port";
  } catch (const DbConnectError& e) {
    EXPECT_EQ(e.what(), kMsgDbConnectFailed);
    EXPECT_FALSE(e.Detail().empty());
    // The password from the connection string must not appear in the error's description.
    EXPECT_EQ(e.Describe().find("Sup3rSecret"), std::string::npos) << e.Describe();
  }
  EXPECT_FALSE(down.IsConnected());
  EXPECT_FALSE(down.Ping());
  EXPECT_EQ(down.ProviderName(), "PostgreSQL");
  EXPECT_EQ(down.Settings().Describe().find("Sup3rSecret"), std::string::npos);
  // Reconnect to a dead server throws and leaves the state Broken.
  EXPECT_THROW(down.Reconnect(), DbConnectError);
  EXPECT_EQ(down.State(), DbState::Broken);
}

TEST_F(PgServerTest, LostServerIsNoticedAndReconnectBringsItBack) {
  const int64_t pid = db_.Query("SELECT pg_backend_pid() AS PID").Field(0, "PID").AsInteger();
  ASSERT_GT(pid, 0);
  DbConnection killer;
  killer.Open(PgConnectionString(), 10);
  // A separate session ends db_'s backend process, so db_ loses its server without closing itself.
  const DbResult killed = killer.Query("SELECT pg_terminate_backend(:PID) AS OK", {{"PID", DbValue::Integer(pid)}});
  ASSERT_EQ(killed.Field(0, "ok").AsInteger(), 1);

  // Ping notices the lost server and marks the connection Broken.
  EXPECT_FALSE(db_.Ping());
  EXPECT_FALSE(db_.IsConnected());
  EXPECT_EQ(db_.State(), DbState::Broken);
  EXPECT_THROW((void)db_.Query("SELECT 1"), DbConnectionLostError);

  db_.Reconnect();
  EXPECT_TRUE(db_.Ping());
  // After Reconnect a new backend process serves the session.
  EXPECT_NE(db_.Query("SELECT pg_backend_pid() AS PID").Field(0, "pid").AsInteger(), pid);
}

TEST_F(PgServerTest, LossDuringAStatementIsConnectionLost) {
  const int64_t pid = db_.Query("SELECT pg_backend_pid() AS PID").Field(0, "PID").AsInteger();
  DbConnection killer;
  killer.Open(PgConnectionString(), 10);
  // Here the loss is first met by a statement, not by Ping.
  killer.Execute("SELECT pg_terminate_backend(:PID)", {{"PID", DbValue::Integer(pid)}});
  try {
    db_.Execute("SELECT 1");
    ADD_FAILURE() << "statement on a terminated session succeeded";
  } catch (const DbConnectionLostError& e) {
    EXPECT_EQ(e.what(), kMsgDbConnectionLost);
  }
  EXPECT_EQ(db_.State(), DbState::Broken);
}

TEST_F(PgServerTest, CommitOfAFailedTransactionIsNoSuccess) {
  db_.Begin();
  // The failed statement aborts the whole PostgreSQL transaction.
  EXPECT_THROW(db_.Execute("SELECT * FROM zo_no_such_table"), DbStatementError);
  try {
    db_.Commit();
    ADD_FAILURE() << "a rolled back transaction reported as committed";
  } catch (const DbStatementError& e) {
    // 25P02 is in_failed_sql_transaction. Commit reports it as an error instead of claiming
    // success for a transaction that was rolled back.
    EXPECT_EQ(e.SqlState(), "25P02");
  }
  // Even though Commit failed, the transaction counts as ended.
  EXPECT_FALSE(db_.InTransaction());
}

}  // namespace
}  // namespace zo::platform
