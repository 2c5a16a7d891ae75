// zoDbBackend.h: what DbConnection asks of a database back-end (platform/db, internal).
// Only the units of this folder include it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/db/zoDbConnectionString.h"
#include "platform/db/zoDbValue.h"

namespace zo::platform {

// One open connection of one back-end. Not thread-safe.
class DbBackend {
 public:
  virtual ~DbBackend() = default;

  // False once the back-end found its database gone.
  [[nodiscard]] virtual bool Alive() const noexcept = 0;
  // Asks the database for a trivial answer; false when it does not give one. Never throws.
  [[nodiscard]] virtual bool Ping() noexcept = 0;
  [[nodiscard]] virtual std::string ServerVersion() const = 0;
  virtual void SetCommandTimeout(int seconds) = 0;
  virtual int64_t Execute(std::string_view sql, const DbParams& params) = 0;
  virtual DbResult Query(std::string_view sql, const DbParams& params) = 0;
  virtual void Begin() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() = 0;
  [[nodiscard]] virtual bool InTransaction() const noexcept = 0;
};

// Open a back-end or throw the DbError of the failure (zoDbSqlite.cpp, zoDbPostgres.cpp).
std::unique_ptr<DbBackend> OpenSqlite(const DbConnectionSettings& settings, int connectTimeout,
                                      int commandTimeout);
std::unique_ptr<DbBackend> OpenPostgres(const DbConnectionSettings& settings, int connectTimeout,
                                        int commandTimeout);

// A failure as a back-end saw it, before it becomes an exception.
struct DbFailure {
  enum class Phase { Connect, Statement };
  DbProvider provider = DbProvider::SQLite;
  Phase phase = Phase::Statement;
  int sqliteCode = 0;          // extended SQLite result code
  std::string sqlState;        // PostgreSQL SQLSTATE, when the server sent one
  bool connectionBad = false;  // libpq: the connection is unusable afterwards
  std::string detail;          // the library's text
};

// Maps a failure to its DbError subclass and fixed message and throws it. Any occurrence of
// password in the detail is replaced by "***".
[[noreturn]] void RaiseDbError(DbFailure failure, std::string_view password);

// The value of a placeholder name, or throws DbUsageError kMsgDbMissingParameter.
const DbValue& RequireParam(const DbParams& params, std::string_view name);

}  // namespace zo::platform
