// zoDbError.h: the exceptions of the database layer (platform/db).
// Messages are fixed texts; what the database said, its SQLSTATE and its native code are kept in
// fields. No message or detail ever holds a connection password.
#pragma once

#include <string>
#include <string_view>

#include "foundation/text/zoException.h"

namespace zo::platform {

inline constexpr std::string_view kMsgDbConnectionString = "invalid connection string";
inline constexpr std::string_view kMsgDbUnknownProvider = "unsupported database provider";
inline constexpr std::string_view kMsgDbConnectFailed = "cannot connect to the database";
inline constexpr std::string_view kMsgDbAccessDenied = "database access denied";
inline constexpr std::string_view kMsgDbNotConnected = "database connection is not open";
inline constexpr std::string_view kMsgDbConnectionLost = "database connection lost";
inline constexpr std::string_view kMsgDbTimeout = "database command timed out";
inline constexpr std::string_view kMsgDbConstraint = "database constraint violated";
inline constexpr std::string_view kMsgDbStatementFailed = "database statement failed";
inline constexpr std::string_view kMsgDbMissingParameter = "missing value for SQL parameter";
inline constexpr std::string_view kMsgDbNoSuchField = "no such field";

// What went wrong, one value per exception class below.
enum class DbErrorKind {
  Usage,           // bad connection string, unknown provider, missing parameter, unknown field
  Connect,         // the database cannot be opened or reached, or refused the login
  NotConnected,    // a statement on a connection that is not open
  ConnectionLost,  // the server went away; Reconnect() may bring it back
  Timeout,         // the command time-out elapsed (a lock wait on SQLite, statement_timeout on PostgreSQL)
  Constraint,      // a unique, not-null, foreign-key or check constraint refused the change
  Statement,       // any other failure of a statement (syntax, unknown table or column, ...)
};

// Every failure of the database layer. SqlState() is the five-character SQLSTATE PostgreSQL gave
// (empty for SQLite and for failures without one); NativeCode() the extended SQLite result code (0 for
// PostgreSQL); Detail() the database's own text or the offending name, with any password removed.
class DbError : public zo::Exception {
 public:
  DbError(DbErrorKind kind, std::string_view message, std::string detail = {},
          std::string sqlState = {}, int nativeCode = 0)
      : zo::Exception(std::string(message), "EDatabaseError"),
        kind_(kind),
        detail_(std::move(detail)),
        sqlState_(std::move(sqlState)),
        nativeCode_(nativeCode) {}

  [[nodiscard]] DbErrorKind Kind() const noexcept { return kind_; }
  [[nodiscard]] const std::string& Detail() const noexcept { return detail_; }
  [[nodiscard]] const std::string& SqlState() const noexcept { return sqlState_; }
  [[nodiscard]] int NativeCode() const noexcept { return nativeCode_; }
  // The message followed by ": " and the detail when there is one; for logs and user reports.
  [[nodiscard]] std::string Describe() const;

 private:
  DbErrorKind kind_;
  std::string detail_;
  std::string sqlState_;
  int nativeCode_;
};

// One exception class per kind, so callers can catch just the failures they handle.
template <DbErrorKind K>
class DbErrorOf final : public DbError {
 public:
  explicit DbErrorOf(std::string_view message, std::string detail = {}, std::string sqlState = {},
                     int nativeCode = 0)
      : DbError(K, message, std::move(detail), std::move(sqlState), nativeCode) {}
};

using DbUsageError = DbErrorOf<DbErrorKind::Usage>;
using DbConnectError = DbErrorOf<DbErrorKind::Connect>;
using DbNotConnectedError = DbErrorOf<DbErrorKind::NotConnected>;
using DbConnectionLostError = DbErrorOf<DbErrorKind::ConnectionLost>;
using DbTimeoutError = DbErrorOf<DbErrorKind::Timeout>;
using DbConstraintError = DbErrorOf<DbErrorKind::Constraint>;
using DbStatementError = DbErrorOf<DbErrorKind::Statement>;

}  // namespace zo::platform
