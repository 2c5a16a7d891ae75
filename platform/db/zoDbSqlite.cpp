// zoDbSqlite.cpp: the SQLite back-end.
// Every connection runs in WAL mode with a busy time-out, so connections of several processes (and
// several in one process) share one file: readers never block, writers queue for the write lock up to
// the command time-out. Transactions take the write lock when they begin (BEGIN IMMEDIATE), because a
// deferred transaction that later wants to write may fail at once instead of waiting.
#include <fcntl.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <unordered_map>

#include "platform/db/zoDbBackend.h"
#include "platform/db/zoDbError.h"
#include "platform/db/zoDbStatement.h"

namespace zo::platform {
namespace {

using Clock = std::chrono::steady_clock;

struct DbCloser {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
using SqliteDb = std::unique_ptr<sqlite3, DbCloser>;

struct StmtFinalizer {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using SqliteStmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// Prepared statements are kept for reuse up to this many distinct texts; then the cache starts over.
constexpr size_t kMaxCachedStatements = 64;
// How many virtual machine steps pass between two looks at the clock.
constexpr int kProgressSteps = 10000;

// Creates the file with mode 0600 unless it exists, so the database never exists with wider rights
// (SQLite gives its -wal and -shm files the mode of the database file).
void CreatePrivateFile(const std::string& path) {
  if (path.empty() || path == ":memory:") return;
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) {
    close(fd);
    return;
  }
  if (errno == EEXIST) return;
  DbFailure f;
  f.phase = DbFailure::Phase::Connect;
  f.sqliteCode = SQLITE_CANTOPEN;
  f.detail = "unable to create database file: " + path + " (" + std::strerror(errno) + ")";
  RaiseDbError(std::move(f), {});
}

class SqliteBackend final : public DbBackend {
 public:
  SqliteBackend(const DbConnectionSettings& settings, int connectTimeout, int commandTimeout);

  bool Alive() const noexcept override { return true; }
  bool Ping() noexcept override;
  std::string ServerVersion() const override { return sqlite3_libversion(); }
  void SetCommandTimeout(int seconds) override;
  int64_t Execute(std::string_view sql, const DbParams& params) override;
  DbResult Query(std::string_view sql, const DbParams& params) override;
  void Begin() override { Execute("BEGIN IMMEDIATE", {}); }
  void Commit() override { Execute("COMMIT", {}); }
  void Rollback() override { Execute("ROLLBACK", {}); }
  bool InTransaction() const noexcept override { return sqlite3_get_autocommit(db_.get()) == 0; }

 private:
  struct Prepared {
    SqliteStmt stmt;  // null for a text without a statement
    std::vector<std::string> names;
  };

  // Resets a cached statement when its use ends, so it releases its locks even after a throw.
  class Use {
   public:
    explicit Use(sqlite3_stmt* stmt) noexcept : stmt_(stmt) {}
    ~Use() {
      if (stmt_ != nullptr) {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
      }
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    sqlite3_stmt* stmt_;
  };

  [[noreturn]] void Fail(int code, DbFailure::Phase phase = DbFailure::Phase::Statement) const;
  [[noreturn]] void FailToOpen(int code, const std::string& path) const;
  void Check(int code, DbFailure::Phase phase = DbFailure::Phase::Statement) const {
    if (code != SQLITE_OK) Fail(code, phase);
  }
  const Prepared& Prepare(std::string_view sql);
  void Bind(const Prepared& prepared, const DbParams& params);
  // Steps once under the command time-out; returns SQLITE_ROW or SQLITE_DONE, throws otherwise.
  int Step(sqlite3_stmt* stmt);
  static int OnProgress(void* self) noexcept;

  // Looked up by the statement's text as given, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>()(text); }
  };

  SqliteDb db_;
  std::unordered_map<std::string, Prepared, TextHash, std::equal_to<>> cache_;
  int commandTimeout_ = 0;
  Clock::time_point deadline_{};
  bool timedOut_ = false;
};

SqliteBackend::SqliteBackend(const DbConnectionSettings& settings, int connectTimeout,
                             int commandTimeout) {
  const std::string& path = settings.dataSource;
  if (path.empty()) {
    DbFailure f;
    f.phase = DbFailure::Phase::Connect;
    f.sqliteCode = SQLITE_CANTOPEN;
    f.detail = "no Data Source";
    RaiseDbError(std::move(f), {});
  }
  CreatePrivateFile(path);
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX |
                                     SQLITE_OPEN_EXRESCODE,
                                 nullptr);
  db_.reset(raw);  // owned even when opening failed
  if (rc != SQLITE_OK) FailToOpen(rc, path);
  sqlite3_progress_handler(db_.get(), kProgressSteps, &SqliteBackend::OnProgress, this);
  // Switching to WAL may wait for other connections: that wait is part of connecting.
  SetCommandTimeout(connectTimeout > 0 ? connectTimeout : commandTimeout);
  try {
    Query("PRAGMA journal_mode=WAL", {});
    Execute("PRAGMA synchronous=NORMAL", {});
    Execute("PRAGMA foreign_keys=OFF", {});
  } catch (const DbError& e) {
    DbFailure f;
    f.phase = DbFailure::Phase::Connect;
    f.sqliteCode = e.NativeCode();
    f.detail = e.Detail() + ": " + path;
    RaiseDbError(std::move(f), {});
  }
  SetCommandTimeout(commandTimeout);
}

void SqliteBackend::Fail(int code, DbFailure::Phase phase) const {
  DbFailure f;
  f.provider = DbProvider::SQLite;
  f.phase = phase;
  f.sqliteCode = code;
  if (db_ != nullptr) {
    f.sqliteCode = sqlite3_extended_errcode(db_.get());
    if ((f.sqliteCode & 0xff) != (code & 0xff)) f.sqliteCode = code;
    f.detail = sqlite3_errmsg(db_.get());
  } else {
    f.detail = sqlite3_errstr(code);
  }
  if (timedOut_ && (code & 0xff) == SQLITE_INTERRUPT) f.detail = "command time-out elapsed";
  RaiseDbError(std::move(f), {});
}

void SqliteBackend::FailToOpen(int code, const std::string& path) const {
  // SQLite's own text names neither the file nor the system's reason ("unable to open database
  // file"); an operator needs both, e.g. a file the service user may not read.
  DbFailure f;
  f.phase = DbFailure::Phase::Connect;
  f.sqliteCode = code;
  f.detail = (db_ != nullptr ? sqlite3_errmsg(db_.get()) : sqlite3_errstr(code)) + std::string(": ") + path;
  const int systemError = db_ != nullptr ? sqlite3_system_errno(db_.get()) : 0;
  if (systemError != 0) f.detail += " (" + std::string(std::strerror(systemError)) + ")";
  RaiseDbError(std::move(f), {});
}

void SqliteBackend::SetCommandTimeout(int seconds) {
  commandTimeout_ = seconds > 0 ? seconds : 0;
  // 0 means no limit: wait for locks as long as a lock can be held.
  const int busyMs = commandTimeout_ > 0 ? commandTimeout_ * 1000 : 0x7fffffff;
  Check(sqlite3_busy_timeout(db_.get(), busyMs));
}

int SqliteBackend::OnProgress(void* self) noexcept {
  auto* backend = static_cast<SqliteBackend*>(self);
  if (backend->commandTimeout_ == 0 || Clock::now() < backend->deadline_) return 0;
  backend->timedOut_ = true;
  return 1;  // interrupts the statement
}

const SqliteBackend::Prepared& SqliteBackend::Prepare(std::string_view sql) {
  if (const auto it = cache_.find(sql); it != cache_.end()) return it->second;
  if (cache_.size() >= kMaxCachedStatements) cache_.clear();
  RewrittenSql rewritten = RewriteNamedParameters(sql, PlaceholderStyle::Question);
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v3(db_.get(), rewritten.sql.data(),
                                    static_cast<int>(rewritten.sql.size()),
                                    SQLITE_PREPARE_PERSISTENT, &raw, &tail);
  SqliteStmt stmt(raw);
  if (rc != SQLITE_OK) Fail(rc);
  // One statement per call, as the server back-end allows; the rest may only be blanks and ";".
  for (const char* p = tail; p != nullptr && p < rewritten.sql.data() + rewritten.sql.size(); ++p) {
    if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
      DbFailure f;
      f.sqliteCode = SQLITE_ERROR;
      f.detail = "more than one statement";
      RaiseDbError(std::move(f), {});
    }
  }
  Prepared& prepared = cache_[std::string(sql)];
  prepared.stmt = std::move(stmt);
  prepared.names = std::move(rewritten.names);
  return prepared;
}

void SqliteBackend::Bind(const Prepared& prepared, const DbParams& params) {
  sqlite3_stmt* stmt = prepared.stmt.get();
  for (size_t i = 0; i < prepared.names.size(); ++i) {
    const DbValue& value = RequireParam(params, prepared.names[i]);
    const int index = static_cast<int>(i + 1);
    const std::string& text = value.AsText();
    int rc = SQLITE_OK;
    switch (value.Type()) {
      case DbType::Null:
        rc = sqlite3_bind_null(stmt, index);
        break;
      case DbType::Integer:
        rc = sqlite3_bind_int64(stmt, index, value.AsInteger());
        break;
      case DbType::Real:
        rc = sqlite3_bind_double(stmt, index, value.AsReal());
        break;
      case DbType::Text:
        // The params outlive the statement's use, so SQLite need not copy.
        rc = sqlite3_bind_text64(stmt, index, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      case DbType::Blob:
        rc = sqlite3_bind_blob64(stmt, index, text.data(), text.size(), SQLITE_STATIC);
        break;
    }
    Check(rc);
  }
}

int SqliteBackend::Step(sqlite3_stmt* stmt) {
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc;
  Fail(rc);
}

int64_t SqliteBackend::Execute(std::string_view sql, const DbParams& params) {
  const Prepared& prepared = Prepare(sql);
  sqlite3_stmt* stmt = prepared.stmt.get();
  if (stmt == nullptr) return 0;
  Use use(stmt);
  Bind(prepared, params);
  deadline_ = Clock::now() + std::chrono::seconds(commandTimeout_);
  timedOut_ = false;
  const int64_t before = sqlite3_total_changes64(db_.get());
  while (Step(stmt) == SQLITE_ROW) {
  }
  return sqlite3_total_changes64(db_.get()) - before;
}

DbResult SqliteBackend::Query(std::string_view sql, const DbParams& params) {
  const Prepared& prepared = Prepare(sql);
  sqlite3_stmt* stmt = prepared.stmt.get();
  if (stmt == nullptr) return {};
  Use use(stmt);
  Bind(prepared, params);
  const int columns = sqlite3_column_count(stmt);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) names.emplace_back(sqlite3_column_name(stmt, c));
  std::vector<DbValue> values;
  deadline_ = Clock::now() + std::chrono::seconds(commandTimeout_);
  timedOut_ = false;
  while (Step(stmt) == SQLITE_ROW) {
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          values.push_back(DbValue::Integer(sqlite3_column_int64(stmt, c)));
          break;
        case SQLITE_FLOAT:
          values.push_back(DbValue::Real(sqlite3_column_double(stmt, c)));
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          const size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt, c));
          values.push_back(DbValue::Text(std::string(text, size)));
          break;
        }
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, c));
          const size_t size = static_cast<size_t>(sqlite3_column_bytes(stmt, c));
          values.push_back(DbValue::Blob(bytes == nullptr ? std::string() : std::string(bytes, size)));
          break;
        }
        default:
          values.emplace_back();
          break;
      }
    }
  }
  if (columns == 0) return {};
  return DbResult(std::move(names), std::move(values));
}

bool SqliteBackend::Ping() noexcept {
  try {
    return Query("SELECT 1", {}).RecordCount() == 1;
  } catch (...) {  // the probe's answer is the result
    return false;
  }
}

}  // namespace

std::unique_ptr<DbBackend> OpenSqlite(const DbConnectionSettings& settings, int connectTimeout,
                                      int commandTimeout) {
  return std::make_unique<SqliteBackend>(settings, connectTimeout, commandTimeout);
}

}  // namespace zo::platform
