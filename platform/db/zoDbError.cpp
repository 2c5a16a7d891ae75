// zoDbError.cpp: the one mapping of SQLite result codes and PostgreSQL SQLSTATEs to DbError.
#include "platform/db/zoDbError.h"

#include <sqlite3.h>

#include "platform/db/zoDbBackend.h"

namespace zo::platform {
namespace {

// Matching resumes after the inserted "***" so the replacement is never matched again; "pw" in
// "xpwypw" gives "x***y***". An empty secret is skipped because find("") matches at every position
// and would loop without end.
void RemoveAll(std::string& text, std::string_view secret) {
  if (secret.empty()) return;
  size_t at = 0;
  while ((at = text.find(secret, at)) != std::string::npos) {
    text.replace(at, secret.size(), "***");
    at += 3;
  }
}

[[noreturn]] void RaiseSqlite(DbFailure& f) {
  // The low eight bits of the extended code are the primary result code; the exception still
  // carries the full extended code.
  const int primary = f.sqliteCode & 0xff;
  const bool connecting = f.phase == DbFailure::Phase::Connect;
  switch (primary) {
    // Busy, locked and interrupted are all treated as a time-out in either phase, since a lock
    // wait that ran out of time ends as one of these.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_INTERRUPT:
      throw DbTimeoutError(kMsgDbTimeout, std::move(f.detail), {}, f.sqliteCode);
    case SQLITE_CONSTRAINT:
      throw DbConstraintError(kMsgDbConstraint, std::move(f.detail), {}, f.sqliteCode);
    case SQLITE_PERM:
    case SQLITE_AUTH:
      if (connecting) throw DbConnectError(kMsgDbAccessDenied, std::move(f.detail), {}, f.sqliteCode);
      throw DbStatementError(kMsgDbAccessDenied, std::move(f.detail), {}, f.sqliteCode);
    default:
      break;
  }
  if (connecting) throw DbConnectError(kMsgDbConnectFailed, std::move(f.detail), {}, f.sqliteCode);
  throw DbStatementError(kMsgDbStatementFailed, std::move(f.detail), {}, f.sqliteCode);
}

// The SQLSTATE class is its first two characters; an empty sqlState gives an empty class and falls
// through to the generic messages.
[[noreturn]] void RaisePostgres(DbFailure& f) {
  const std::string_view state = f.sqlState;
  const std::string_view cls = state.substr(0, 2);
  if (f.phase == DbFailure::Phase::Connect) {
    if (cls == "28") throw DbConnectError(kMsgDbAccessDenied, std::move(f.detail), std::move(f.sqlState));
    throw DbConnectError(kMsgDbConnectFailed, std::move(f.detail), std::move(f.sqlState));
  }
  // A server that ended the session (57P01..57P03: shut down or terminated) or a broken socket.
  if (f.connectionBad || cls == "08" || state == "57P01" || state == "57P02" || state == "57P03") {
    throw DbConnectionLostError(kMsgDbConnectionLost, std::move(f.detail), std::move(f.sqlState));
  }
  if (state == "57014" || state == "55P03") {  // statement_timeout / lock_timeout
    throw DbTimeoutError(kMsgDbTimeout, std::move(f.detail), std::move(f.sqlState));
  }
  if (cls == "23") throw DbConstraintError(kMsgDbConstraint, std::move(f.detail), std::move(f.sqlState));
  if (cls == "28" || state == "42501") {
    throw DbStatementError(kMsgDbAccessDenied, std::move(f.detail), std::move(f.sqlState));
  }
  throw DbStatementError(kMsgDbStatementFailed, std::move(f.detail), std::move(f.sqlState));
}

}  // namespace

std::string DbError::Describe() const {
  std::string text = what();
  if (!detail_.empty()) {
    text.append(": ");
    text.append(detail_);
  }
  return text;
}

void RaiseDbError(DbFailure failure, std::string_view password) {
  // Trailing newlines and spaces are removed from the library text before the password is
  // scrubbed, so no thrown detail holds it.
  while (!failure.detail.empty() &&
         (failure.detail.back() == '\n' || failure.detail.back() == ' ')) {
    failure.detail.pop_back();
  }
  RemoveAll(failure.detail, password);
  if (failure.provider == DbProvider::SQLite) RaiseSqlite(failure);
  // Reached for every provider other than SQLite.
  RaisePostgres(failure);
}

const DbValue& RequireParam(const DbParams& params, std::string_view name) {
  const DbValue* value = params.Find(name);
  // The detail is the placeholder name, which is caller text rather than a secret.
  if (value == nullptr) throw DbUsageError(kMsgDbMissingParameter, std::string(name));
  return *value;
}

}  // namespace zo::platform
