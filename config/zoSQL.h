// zoSQL.h: SQL helpers for the database servers the family runs on (config).
// TzoSQL is stateless and reentrant: transaction ids and statements per server kind, the injection
// guard and quote fix for callers that build statements as text, server-kind detection and catalog
// lists. The catalog lists and the detection open their own connection for the call.
#pragma once

#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

inline constexpr std::string_view kMsgSQLInjection = "possible SQL injection attack detected!";
inline constexpr std::string_view kMsgUnsupportedDatabaseType = "unsupported database type";

class TzoSQL final {
 public:
  TzoSQL() = delete;

  // The longest text CreateTransactionId returns.
  static constexpr size_t kTransactionIdMaxLength = 32;
  // How long the detection and the catalog lists wait for a server to accept the connection.
  static constexpr int kConnectTimeoutSeconds = 15;

  // Returns "ZOTA" + local time "hhnnsszzz" + "_" + 5 characters of a new id + "_" + the running
  // program's file name without folder and extension, upper-cased; cut to 32 characters.
  [[nodiscard]] static String CreateTransactionId();
  // As above with the program file named by ProgramFile (a path or a bare name).
  [[nodiscard]] static String CreateTransactionId(StringView ProgramFile);

  // Returns the statement that begins, commits or rolls back a transaction on a server of
  // DatabaseType. MySQL and PostgreSQL use plain transactions, Oracle a savepoint named
  // TransactionId, SQLite an immediate (write-locking) transaction; every other kind the named
  // MSSQL forms. Empty for a TransactionType outside the three. TransactionId is spliced as it
  // stands: pass ids made by CreateTransactionId.
  [[nodiscard]] static String GetTransactionStatement(StringView TransactionId, TzoDatabaseType DatabaseType,
                                                      TzoTransactionType TransactionType);

  // Replaces every double quote by a single quote in each line of SQL, in place. Returns true.
  static bool PrepareSQL(TStrings& SQL);
  // Returns Statement with every double quote replaced by a single quote.
  [[nodiscard]] static String PrepareSQL(StringView Statement);

  // With Convert and zoSQT_SELECT, returns InStr with "'", "(", ")", "^", '"' and ";" escaped for a
  // LIKE-style pattern ("''", "[(]", "[)]", "[^]", "[\"]", "[;]"); otherwise InStr unchanged.
  // Throws Exception(kMsgSQLInjection) when that text looks like an injected statement: a
  // statement word ("SELECT ", "DROP ", "--", ...) whose first occurrence follows ";" or is followed
  // within 10 characters by a follow word ("FROM ", "TABLE ", "(", ";", ...), compared upper-cased
  // with runs of blanks collapsed and blanks after ";" dropped. This guard is a heuristic: code that
  // runs statements binds its values instead.
  [[nodiscard]] static String SecureSQL(StringView InStr, bool Convert, TzoSQLQueryType SQLQueryType);

  // Connects with ConnectionString and probes the server: PostgreSQL, SQLite, MSSQL, MySQL, Oracle,
  // DB2, in this order; the first probe that answers gives the kind, and DatabaseVersion becomes its
  // upper-case prefix ("POSTGRESQL", "SQLITE", "MSSQL", ...) followed by a blank and the text of each
  // field of the probe's first row. Without an answer (also when the string or the connection
  // fails) returns zoDBT_Unknown with DatabaseVersion "Unknown". Never throws.
  [[nodiscard]] static TzoDatabaseType GetDatabaseType(StringView ConnectionString, String& DatabaseVersion);
  // As above, dropping the version text.
  [[nodiscard]] static TzoDatabaseType GetDatabaseType(StringView ConnectionString);

  // Appends the names of the tables and views of the database (SQLite: the main schema without its
  // internal tables; PostgreSQL: the schemas on the search path) to Tables, ordered by name.
  // Returns true. Throws Exception(kMsgUnsupportedDatabaseType) for a kind without a catalog
  // statement (zoDBT_Unknown, zoDBT_N4, the numbered MSSQL kinds, zoDBT_Informix) before connecting;
  // connection and statement failures pass as platform::DbError.
  static bool GetTables(StringView ConnectionString, TzoDatabaseType DatabaseType, TStrings& Tables);
  // Appends the column names of Table to Columns in the order the server gives them (column order on
  // SQLite and PostgreSQL); nothing when there is no such table. The name is bound as a parameter, never spliced. SQLite matches it as SQLite matches
  // table names (without regard to ASCII case); PostgreSQL exactly, in the first schema of the
  // search path that holds it. Returns true; throws as GetTables.
  static bool GetColumns(StringView ConnectionString, TzoDatabaseType DatabaseType, StringView Table,
                         TStrings& Columns);
};

}  // namespace zo
