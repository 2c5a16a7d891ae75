// zoDbConnection.h: one connection to the configuration database (platform/db).
// Stands in for an ADO connection with its datasets and commands: SQLite (an embedded file shared by
// every process of the machine) or PostgreSQL (a server shared by instances and machines), chosen by
// the connection string's "Provider". Values always travel as bound parameters, never inside the SQL.
// A DbConnection is not thread-safe: one thread at a time (its owner's lock serialises the callers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/zoDbConnectionString.h"
#include "platform/db/zoDbError.h"
#include "platform/db/zoDbValue.h"

namespace zo::platform {

// Closed: never opened or closed by the owner. Open: usable. Broken: it was open but the database
// went away (or a reconnect failed); statements throw until Reconnect() succeeds.
enum class DbState { Closed, Open, Broken };

class DbBackend;

class DbConnection {
 public:
  DbConnection() noexcept;
  ~DbConnection();
  DbConnection(DbConnection&&) noexcept;
  DbConnection& operator=(DbConnection&&) noexcept;
  DbConnection(const DbConnection&) = delete;
  DbConnection& operator=(const DbConnection&) = delete;

  // Closes any open connection and opens the one the string names, waiting at most
  // connectTimeoutSeconds for the server (0: the client library's own limit). SQLite creates a
  // missing file with mode 0600 and uses the WAL journal. Throws DbUsageError for a bad string,
  // DbConnectError when the database cannot be opened or reached; the state is then Closed.
  void Open(std::string_view connectionString, int connectTimeoutSeconds);
  // Closes the connection; an open transaction is rolled back. Never throws.
  void Close() noexcept;
  // Closes and opens again with the last string, connect time-out and command time-out. Throws as
  // Open; the state is then Broken.
  void Reconnect();

  [[nodiscard]] DbState State() const noexcept;
  // True while the state is Open. Cheap and local: it notices a lost server only after a statement
  // or Ping() found it gone.
  [[nodiscard]] bool IsConnected() const noexcept { return State() == DbState::Open; }
  // Runs a trivial statement; false (and the state Broken) when the database does not answer.
  // False without a statement when the state is not Open. Never throws.
  [[nodiscard]] bool Ping() noexcept;

  // "SQLite" or "PostgreSQL" after an Open (also a failed one that named the provider); else "".
  [[nodiscard]] std::string_view ProviderName() const noexcept;
  // The settings of the last Open; use Describe() to show them.
  [[nodiscard]] const DbConnectionSettings& Settings() const noexcept { return settings_; }
  // The library version for SQLite, the server's version for PostgreSQL. Requires: IsConnected().
  [[nodiscard]] std::string ServerVersion() const;

  // The longest a statement may wait for locks (SQLite) or run (PostgreSQL), in seconds; 0 means no
  // limit. Applies to an open connection at once and to later opens. Default 30. Throws as Execute.
  void SetCommandTimeout(int seconds);
  [[nodiscard]] int CommandTimeout() const noexcept { return commandTimeout_; }

  // Runs one statement and returns the number of rows it changed. sql holds at most one statement;
  // its ":NAME" placeholders are bound from params. Throws DbUsageError (kMsgDbMissingParameter,
  // the name as detail) for a placeholder without a value, DbNotConnectedError unless connected, and
  // the DbError of the failure otherwise (DbConnectionLostError also makes the state Broken).
  int64_t Execute(std::string_view sql, const DbParams& params = {});
  // Runs one statement and returns all its rows. Throws as Execute.
  [[nodiscard]] DbResult Query(std::string_view sql, const DbParams& params = {});

  // Transactions. Begin takes the write lock at once on SQLite (so a transaction never fails half
  // way on a lock it could have waited for). Throw as Execute.
  void Begin();
  void Commit();
  void Rollback();
  [[nodiscard]] bool InTransaction() const noexcept;

 private:
  DbBackend& Connected() const;

  std::unique_ptr<DbBackend> backend_;
  DbConnectionSettings settings_;
  bool opened_ = false;  // settings_ came from a string with a known provider
  bool broken_ = false;  // the last Reconnect failed
  int connectTimeout_ = 0;
  int commandTimeout_ = 30;
};

}  // namespace zo::platform
