// zoSQL.cpp: SQL helpers (config).
#include "config/zoSQL.h"

#include <array>
#include <exception>
#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"
#include "platform/db/zoDbConnection.h"
#include "platform/process/zoProcessTable.h"

namespace zo {
namespace {

// ---- Injection guard ---------------------------------------------------------------------------------

constexpr std::array<StringView, 11> kStatementWords = {
    u"SELECT ", u"INSERT ", u"UPDATE ", u"DELETE ", u"ALTER ", u"CREATE ",
    u"EXEC ",   u"DROP ",   u"MODIFY ", u"DUMP ",   u"--"};
constexpr std::array<StringView, 12> kFollowWords = {u"FROM ", u"TABLE ", u"DATABASE ", u"SET ",
                                                     u"WHERE ", u"INTO ", u"INDEX ", u"VIEW ",
                                                     u"PRIMARY ", u"KEY ", u"(", u";"};
// How many characters after a statement word are searched for a follow word.
constexpr size_t kFollowWindow = 10;

// Escapes of a SELECT pattern, applied in this order, each everywhere.
struct Escape {
  char16_t from;
  StringView to;
};
constexpr std::array<Escape, 6> kSelectEscapes = {{{u'\'', u"''"},
                                                   {u'(', u"[(]"},
                                                   {u')', u"[)]"},
                                                   {u'^', u"[^]"},
                                                   {u'"', u"[\"]"},
                                                   {u';', u"[;]"}}};

// Replaces every occurrence of one unit; the replacements are not searched again.
String ReplaceUnit(StringView text, char16_t from, StringView to) {
  String out;
  out.reserve(text.size());
  for (const char16_t c : text) {
    if (c == from) {
      out.append(to);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// The text the guard inspects: upper-cased, every run of blanks one blank, no blank after ";".
// One pass gives what repeated pair replacements would.
String GuardForm(StringView text) {
  const String upper = UpperCaseText(text);
  String out;
  out.reserve(upper.size());
  for (const char16_t c : upper) {
    if (c == u' ' && !out.empty() && (out.back() == u' ' || out.back() == u';')) continue;
    out.push_back(c);
  }
  return out;
}

bool LooksInjected(StringView u) {
  for (const StringView word : kStatementWords) {
    const size_t p = u.find(word);
    if (p == StringView::npos) continue;
    if (p > 0 && u[p - 1] == u';') return true;
    const StringView after = u.substr(p + word.size(), kFollowWindow);
    for (const StringView follow : kFollowWords) {
      if (after.find(follow) != StringView::npos) return true;
    }
  }
  return false;
}

// ---- Server kinds --------------------------------------------------------------------------------------

// A statement only one kind of server answers, and the prefix of its version text.
struct Probe {
  StringView statement;
  TzoDatabaseType kind;
  StringView prefix;
};

// Our own back-ends come first: a PostgreSQL server also answers MySQL's "SELECT VERSION()", and
// asking them first keeps their logs free of the failed probes meant for other servers.
constexpr std::array<Probe, 6> kProbes = {{
    {u"SELECT current_setting('server_version')", zoDBT_PostgreSQL, u"POSTGRESQL"},
    {u"SELECT sqlite_version()", zoDBT_SQLite, u"SQLITE"},
    {u"SELECT SERVERPROPERTY(\"PRODUCTVERSION\"), SERVERPROPERTY (\"PRODUCTLEVEL\"), "
     u"SERVERPROPERTY (\"EDITION\")",
     zoDBT_MSSQL, u"MSSQL"},
    {u"SELECT VERSION()", zoDBT_MySQL, u"MYSQL"},
    {u"SELECT * FROM V$VERSION", zoDBT_Oracle, u"ORACLE"},
    {u"SELECT SERVICE_LEVEL, FIXPACK_NUM, BLD_LEVEL FROM TABLE (SYSPROC.ENV_GET_INST_INFO()) AS A", zoDBT_DB2,
     u"DB2"},
}};

// The catalog statements; empty for a kind without one.
StringView TablesStatement(TzoDatabaseType kind) {
  switch (kind) {
    case zoDBT_MSSQL:
    case zoDBT_MySQL:
      return u"SELECT TABLE_NAME FROM INFORMATION_SCHEMA.TABLES ORDER BY TABLE_NAME";
    case zoDBT_Oracle:
      return u"SELECT TABLE_NAME FROM DBA_TABLES ORDER BY TABLE_NAME";
    case zoDBT_DB2:
      return u"SELECT TABNAME AS TABLE_NAME FROM SYSCAT.TABLES ORDER BY TABLE_NAME";
    case zoDBT_SQLite:
      // sqlite_sequence, sqlite_stat1 and the like belong to the engine.
      return u"SELECT name AS TABLE_NAME FROM sqlite_master WHERE type IN ('table', 'view') "
             u"AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY TABLE_NAME";
    case zoDBT_PostgreSQL:
      // The names a statement can use without a schema, as the other kinds list their own tables.
      return u"SELECT DISTINCT table_name AS TABLE_NAME FROM information_schema.tables "
             u"WHERE table_schema = ANY (current_schemas(false)) ORDER BY TABLE_NAME";
    default:
      return {};
  }
}

StringView ColumnsStatement(TzoDatabaseType kind) {
  switch (kind) {
    case zoDBT_MSSQL:
    case zoDBT_MySQL:
      return u"SELECT COLUMN_NAME FROM INFORMATION_SCHEMA.COLUMNS WHERE TABLE_NAME = :TABLE_NAME";
    case zoDBT_Oracle:
      return u"SELECT COLUMN_NAME FROM COLS WHERE TABLE_NAME = :TABLE_NAME";
    case zoDBT_DB2:
      return u"SELECT COLNAME AS COLUMN_NAME FROM SYSCAT.COLUMNS WHERE TABNAME = :TABLE_NAME";
    case zoDBT_SQLite:
      return u"SELECT name AS COLUMN_NAME FROM pragma_table_info(:TABLE_NAME) ORDER BY cid";
    case zoDBT_PostgreSQL:
      // The table a statement would reach by the bare name: the first schema on the search path
      // that holds it.
      return u"SELECT column_name AS COLUMN_NAME FROM information_schema.columns "
             u"WHERE table_name = :TABLE_NAME AND table_schema = ("
             u"SELECT p.s FROM unnest(current_schemas(false)) WITH ORDINALITY AS p(s, i) "
             u"WHERE EXISTS (SELECT 1 FROM information_schema.tables t "
             u"WHERE t.table_schema = p.s AND t.table_name = :TABLE_NAME) ORDER BY p.i LIMIT 1) "
             u"ORDER BY ordinal_position";
    default:
      return {};
  }
}

platform::DbConnection Connect(StringView connectionString) {
  platform::DbConnection db;
  db.Open(StringToUtf8(connectionString), TzoSQL::kConnectTimeoutSeconds);
  return db;
}

// Appends the named field of every row to list. Throws the layer's DbError for a missing field.
void AppendField(const platform::DbResult& rows, std::string_view field, TStrings& list) {
  if (rows.Empty()) return;
  const auto index = rows.FieldIndex(field);
  if (!index) {
    (void)rows.Field(0, field);  // throws "no such field" with the name
    return;
  }
  TStringsUpdate update(list);  // also closed when an Add throws (a sorted list refusing a duplicate)
  for (size_t row = 0; row < rows.RecordCount(); ++row) list.Add(rows.Value(row, *index).AsString());
  update.End();
}

}  // namespace

String TzoSQL::CreateTransactionId() {
  return CreateTransactionId(Utf8ToString(platform::ExecutablePath()));
}

String TzoSQL::CreateTransactionId(StringView ProgramFile) {
  String id = u"ZOTA";
  id += TzoDateTime::FormatDateTime(u"hhnnsszzz", TzoDateTime::Now(), InvariantFormatSettings());
  id += u'_';
  id += AnsiToString(TzoStrings::CreateId().substr(0, 5));
  id += u'_';
  id += UpperCaseText(TzoFiles::ExtractPureFileName(ProgramFile));
  if (id.size() > kTransactionIdMaxLength) id.resize(kTransactionIdMaxLength);
  return id;
}

String TzoSQL::GetTransactionStatement(StringView TransactionId, TzoDatabaseType DatabaseType,
                                       TzoTransactionType TransactionType) {
  const String t(TransactionId);
  switch (DatabaseType) {
    case zoDBT_MySQL:
    case zoDBT_PostgreSQL:
      switch (TransactionType) {
        case zoTT_Begin: return u"START TRANSACTION";
        case zoTT_Commit: return u"COMMIT";
        case zoTT_RollBack: return u"ROLLBACK";
      }
      break;
    case zoDBT_Oracle:
      switch (TransactionType) {
        case zoTT_Begin: return u"SAVEPOINT " + t;
        case zoTT_Commit: return u"COMMIT WORK RELEASE";
        case zoTT_RollBack: return u"ROLLBACK TO SAVEPOINT " + t;
      }
      break;
    case zoDBT_SQLite:
      // SQLite ignores transaction names; IMMEDIATE takes the write lock at once, so the
      // transaction cannot fail half way on a lock it could have waited for.
      switch (TransactionType) {
        case zoTT_Begin: return u"BEGIN IMMEDIATE TRANSACTION";
        case zoTT_Commit: return u"COMMIT TRANSACTION";
        case zoTT_RollBack: return u"ROLLBACK TRANSACTION";
      }
      break;
    default:
      switch (TransactionType) {
        case zoTT_Begin: return u"BEGIN TRANSACTION " + t;
        case zoTT_Commit: return u"COMMIT TRANSACTION " + t;
        case zoTT_RollBack: return u"ROLLBACK TRANSACTION " + t;
      }
      break;
  }
  return {};
}

bool TzoSQL::PrepareSQL(TStrings& SQL) {
  TStringsUpdate update(SQL);
  for (int32_t i = 0; i < SQL.Count(); ++i) {
    if (SQL.Get(i).find(u'"') != String::npos) SQL.Put(i, PrepareSQL(SQL.Get(i)));
  }
  update.End();
  return true;
}

String TzoSQL::PrepareSQL(StringView Statement) {
  String out(Statement);
  for (char16_t& c : out) {
    if (c == u'"') c = u'\'';
  }
  return out;
}

String TzoSQL::SecureSQL(StringView InStr, bool Convert, TzoSQLQueryType SQLQueryType) {
  String text(InStr);
  if (Convert && SQLQueryType == zoSQT_SELECT) {
    for (const Escape& e : kSelectEscapes) {
      if (text.find(e.from) != String::npos) text = ReplaceUnit(text, e.from, e.to);
    }
  }
  if (LooksInjected(GuardForm(text))) throw Exception(std::string(kMsgSQLInjection));
  return text;
}

TzoDatabaseType TzoSQL::GetDatabaseType(StringView ConnectionString, String& DatabaseVersion) {
  DatabaseVersion = u"Unknown";
  try {
    platform::DbConnection db = Connect(ConnectionString);
    for (const Probe& probe : kProbes) {
      platform::DbResult rows;
      try {
        rows = db.Query(StringToUtf8(PrepareSQL(probe.statement)));
      } catch (const std::exception&) {
        continue;  // not this kind of server
      }
      String version(probe.prefix);
      if (!rows.Empty()) {
        for (size_t field = 0; field < rows.FieldCount(); ++field) {
          version += u' ';
          version += rows.Value(0, field).AsString();
        }
      }
      DatabaseVersion = std::move(version);
      return probe.kind;
    }
  } catch (const std::exception&) {
    // No connection: the kind stays unknown.
  }
  return zoDBT_Unknown;
}

TzoDatabaseType TzoSQL::GetDatabaseType(StringView ConnectionString) {
  String version;
  return GetDatabaseType(ConnectionString, version);
}

bool TzoSQL::GetTables(StringView ConnectionString, TzoDatabaseType DatabaseType, TStrings& Tables) {
  const StringView statement = TablesStatement(DatabaseType);
  if (statement.empty()) throw Exception(std::string(kMsgUnsupportedDatabaseType));
  platform::DbConnection db = Connect(ConnectionString);
  AppendField(db.Query(StringToUtf8(PrepareSQL(statement))), "TABLE_NAME", Tables);
  return true;
}

bool TzoSQL::GetColumns(StringView ConnectionString, TzoDatabaseType DatabaseType, StringView Table,
                        TStrings& Columns) {
  const StringView statement = ColumnsStatement(DatabaseType);
  if (statement.empty()) throw Exception(std::string(kMsgUnsupportedDatabaseType));
  platform::DbConnection db = Connect(ConnectionString);
  const platform::DbParams params{{"TABLE_NAME", platform::DbValue::Text(Table)}};
  AppendField(db.Query(StringToUtf8(statement), params), "COLUMN_NAME", Columns);
  return true;
}

}  // namespace zo
