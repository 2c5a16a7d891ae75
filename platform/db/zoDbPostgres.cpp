// zoDbPostgres.cpp: the PostgreSQL back-end over libpq.
// Statements go through PQexecParams with every value as a parameter. Text, numbers and nulls are sent
// as text without a type, so the server types them from their context as it would a literal; blobs
// are sent as binary bytea. Results come back as text and are typed from the column's type.
#include <libpq-fe.h>

#include <charconv>
#include <memory>
#include <vector>

#include "platform/db/zoDbBackend.h"
#include "platform/db/zoDbError.h"
#include "platform/db/zoDbStatement.h"

namespace zo::platform {
namespace {

// These deleters let unique_ptr release libpq objects with libpq's own functions on every path,
// including thrown exceptions.
struct ConnFinisher {
  void operator()(PGconn* conn) const noexcept { PQfinish(conn); }
};
using PgConn = std::unique_ptr<PGconn, ConnFinisher>;

struct ResultClearer {
  void operator()(PGresult* result) const noexcept { PQclear(result); }
};
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

struct MemFreer {
  void operator()(unsigned char* p) const noexcept { PQfreemem(p); }
};

// Type OIDs of the server's built-in types (fixed in its catalogue).
constexpr Oid kOidBool = 16;
constexpr Oid kOidBytea = 17;
constexpr Oid kOidInt8 = 20;
constexpr Oid kOidInt2 = 21;
constexpr Oid kOidInt4 = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kOidFloat4 = 700;
constexpr Oid kOidFloat8 = 701;
constexpr Oid kOidNumeric = 1700;

// bool maps to Integer, and Query turns its 't'/'f' text into 1 or 0 itself. numeric maps to Real,
// and every type not listed, such as varchar or timestamp, arrives as Text.
DbType TypeOf(Oid oid) noexcept {
  switch (oid) {
    case kOidBool:
    case kOidInt8:
    case kOidInt2:
    case kOidInt4:
    case kOidOid:
      return DbType::Integer;
    case kOidFloat4:
    case kOidFloat8:
    case kOidNumeric:
      return DbType::Real;
    case kOidBytea:
      return DbType::Blob;
    default:
      return DbType::Text;
  }
}

// Notices ("table does not exist, skipping") are not errors; libpq would print them to stderr.
void IgnoreNotice(void*, const PGresult*) {}

// Every statement goes through Run, and every failure goes through Fail or a DbFailure built on
// the spot, then through RaiseDbError, so the password is scrubbed and the mapping to exceptions
// happens in one place.
class PostgresBackend final : public DbBackend {
 public:
  PostgresBackend(const DbConnectionSettings& settings, int connectTimeout, int commandTimeout);

  // This reads libpq's cached status without a round trip, so it turns false only after some call
  // has noticed the loss.
  bool Alive() const noexcept override { return PQstatus(conn_.get()) == CONNECTION_OK; }
  bool Ping() noexcept override;
  std::string ServerVersion() const override;
  void SetCommandTimeout(int seconds) override;
  int64_t Execute(std::string_view sql, const DbParams& params) override;
  DbResult Query(std::string_view sql, const DbParams& params) override;
  // Begin and Rollback go through Run, so their failures map like any other statement's.
  void Begin() override { Run("BEGIN", {}); }
  void Commit() override;
  void Rollback() override { Run("ROLLBACK", {}); }
  bool InTransaction() const noexcept override;

 private:
  // Runs one statement; returns its successful result or throws the DbError of its failure.
  PgResult Run(std::string_view sql, const DbParams& params);
  [[noreturn]] void Fail(const PGresult* result) const;

  std::string password_;  // kept only to scrub it from server texts
  PgConn conn_;
};

// Builds the parallel, null-terminated key and value arrays that PQconnectdbParams takes. Settings
// that are empty, and a connect time-out of 0, are left out, so libpq falls back to its own
// defaults for them.
PostgresBackend::PostgresBackend(const DbConnectionSettings& settings, int connectTimeout,
                                 int commandTimeout)
    : password_(settings.password) {
  std::vector<const char*> keys;
  std::vector<const char*> values;
  // The pointers stay valid: they point into settings, timeout and literals.
  const auto add = [&](const char* key, const char* value) {
    if (*value == '\0') return;
    keys.push_back(key);
    values.push_back(value);
  };
  // Declared before the add calls so its buffer stays alive until PQconnectdbParams has read it.
  const std::string timeout = connectTimeout > 0 ? std::to_string(connectTimeout) : std::string();
  add("host", settings.host.c_str());
  add("port", settings.port.c_str());
  add("dbname", settings.database.c_str());
  add("user", settings.user.c_str());
  add("password", settings.password.c_str());
  add("sslmode", settings.sslMode.c_str());
  add("connect_timeout", timeout.c_str());
  add("client_encoding", "UTF8");
  add("fallback_application_name", "stowgate");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  // An expand_dbname of 0 makes libpq take dbname literally rather than parse it as a connection
  // string.
  conn_.reset(PQconnectdbParams(keys.data(), values.data(), 0));
  // A connect failure is marked connectionBad and raised through RaiseDbError, which throws, so
  // the constructor never returns a half-open back-end.
  if (conn_ == nullptr || PQstatus(conn_.get()) != CONNECTION_OK) {
    DbFailure f;
    f.provider = DbProvider::PostgreSQL;
    f.phase = DbFailure::Phase::Connect;
    f.connectionBad = true;
    f.detail = conn_ != nullptr ? PQerrorMessage(conn_.get()) : "out of memory";
    RaiseDbError(std::move(f), password_);
  }
  PQsetNoticeReceiver(conn_.get(), &IgnoreNotice, nullptr);
  try {
    // If setting the command time-out fails, that failure is raised again as a Connect-phase
    // failure. The caller then sees DbConnectError: access denied for SQLSTATE class 28, otherwise
    // connect failed. conn_ is finished as the constructor unwinds.
    SetCommandTimeout(commandTimeout);
  } catch (const DbError& e) {
    DbFailure f;
    f.provider = DbProvider::PostgreSQL;
    f.phase = DbFailure::Phase::Connect;
    f.sqlState = e.SqlState();
    f.detail = e.Detail();
    RaiseDbError(std::move(f), password_);
  }
}

// connectionBad comes from the status after the failed call. The server's primary message is
// preferred, and libpq's connection message is the fallback when there is no result or no field.
void PostgresBackend::Fail(const PGresult* result) const {
  DbFailure f;
  f.provider = DbProvider::PostgreSQL;
  f.connectionBad = PQstatus(conn_.get()) != CONNECTION_OK;
  if (result != nullptr) {
    if (const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE)) f.sqlState = state;
    if (const char* primary = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)) f.detail = primary;
  }
  if (f.detail.empty()) f.detail = PQerrorMessage(conn_.get());
  RaiseDbError(std::move(f), password_);
}

PgResult PostgresBackend::Run(std::string_view sql, const DbParams& params) {
  // Named placeholders become $1, $2, ... in order, and names lists the parameter name for each
  // position.
  const RewrittenSql rewritten = RewriteNamedParameters(sql, PlaceholderStyle::Dollar);
  const size_t count = rewritten.names.size();
  std::vector<Oid> types(count, 0);
  std::vector<const char*> values(count, nullptr);
  std::vector<int> lengths(count, 0);
  std::vector<int> formats(count, 0);
  for (size_t i = 0; i < count; ++i) {
    const DbValue& value = RequireParam(params, rewritten.names[i]);
    // A null value keeps its null pointer, which libpq sends as SQL NULL.
    if (value.IsNull()) continue;
    values[i] = value.AsText().c_str();
    lengths[i] = static_cast<int>(value.AsText().size());
    // Only blobs get an explicit type and binary format, so their bytes need no escaping and their
    // length counts. Every other value has type 0 and text format, and the server infers its type.
    if (value.Type() == DbType::Blob) {
      types[i] = kOidBytea;
      formats[i] = 1;
    }
  }
  PgResult result(PQexecParams(conn_.get(), rewritten.sql.c_str(), static_cast<int>(count),
                               types.data(), values.data(), lengths.data(), formats.data(), 0));
  // A null result is treated as a fatal error; Fail then falls back to PQerrorMessage.
  const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
  // An empty query is accepted, so blank SQL succeeds and changes nothing.
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_EMPTY_QUERY) {
    Fail(result.get());
  }
  return result;
}

void PostgresBackend::SetCommandTimeout(int seconds) {
  // For example, 30 seconds becomes "30000"; 0 leaves statement_timeout at 0, which the server
  // takes as no limit. The false argument makes the setting last for the session, not just the
  // current transaction.
  const int ms = seconds > 0 ? seconds * 1000 : 0;
  Run("SELECT set_config('statement_timeout', :MS, false)",
      DbParams{{"MS", DbValue::Text(std::to_string(ms))}});
}

int64_t PostgresBackend::Execute(std::string_view sql, const DbParams& params) {
  const PgResult result = Run(sql, params);
  // A query's row count is not a number of changed rows.
  if (std::string_view(PQcmdStatus(result.get())).starts_with("SELECT")) return 0;
  // PQcmdTuples gives the row count as digits, for example "3" after "UPDATE 3", and an empty
  // string for commands without one. from_chars then leaves changed at 0.
  const std::string_view tuples = PQcmdTuples(result.get());
  int64_t changed = 0;
  std::from_chars(tuples.data(), tuples.data() + tuples.size(), changed);
  return changed;
}

DbResult PostgresBackend::Query(std::string_view sql, const DbParams& params) {
  const PgResult result = Run(sql, params);
  PGresult* res = result.get();
  const int columns = PQnfields(res);
  // A statement without columns, such as an UPDATE without RETURNING, gives an empty result.
  if (columns == 0) return {};
  const int rows = PQntuples(res);
  std::vector<std::string> names;
  std::vector<DbType> types;
  names.reserve(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    names.emplace_back(PQfname(res, c));
    types.push_back(TypeOf(PQftype(res, c)));
  }
  std::vector<DbValue> values;
  // Values are stored flat, row by row: row r, column c sits at r * columns + c.
  values.reserve(static_cast<size_t>(rows) * static_cast<size_t>(columns));
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (PQgetisnull(res, r, c)) {
        values.emplace_back();
        continue;
      }
      const char* text = PQgetvalue(res, r, c);
      const size_t size = static_cast<size_t>(PQgetlength(res, r, c));
      // bytea arrives in its text escape form, which PQunescapeBytea decodes into a buffer that
      // MemFreer releases. A null buffer means the allocation failed.
      if (types[c] == DbType::Blob) {
        size_t length = 0;
        const std::unique_ptr<unsigned char, MemFreer> bytes(
            PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length));
        if (!bytes) throw std::bad_alloc();
        values.push_back(DbValue::Blob(std::string(reinterpret_cast<const char*>(bytes.get()), length)));
      } else if (PQftype(res, c) == kOidBool) {
        values.push_back(DbValue::Integer(text[0] == 't' ? 1 : 0));
      } else {
        values.push_back(DbValue::FromText(types[c], std::string(text, size)));
      }
    }
  }
  return DbResult(std::move(names), std::move(values));
}

void PostgresBackend::Commit() {
  // Passed to RaiseDbError as a Statement-phase failure with SQLSTATE class 25, so it becomes
  // DbStatementError with the generic statement-failed message.
  const PgResult result = Run("COMMIT", {});
  // The server ends a failed transaction with a rollback and still reports success.
  if (std::string_view(PQcmdStatus(result.get())) == "ROLLBACK") {
    DbFailure f;
    f.provider = DbProvider::PostgreSQL;
    f.sqlState = "25P02";
    f.detail = "the transaction had failed and was rolled back";
    RaiseDbError(std::move(f), password_);
  }
}

bool PostgresBackend::InTransaction() const noexcept {
  const PGTransactionStatusType status = PQtransactionStatus(conn_.get());
  // A failed transaction (INERROR) still counts, because it still needs a Rollback; so does a
  // command that is running (ACTIVE).
  return status == PQTRANS_INTRANS || status == PQTRANS_INERROR || status == PQTRANS_ACTIVE;
}

std::string PostgresBackend::ServerVersion() const {
  // This reads the value the server reported at connect time, with no round trip; it is empty if
  // the server sent none.
  const char* version = PQparameterStatus(conn_.get(), "server_version");
  return version != nullptr ? version : std::string();
}

bool PostgresBackend::Ping() noexcept {
  if (PQstatus(conn_.get()) != CONNECTION_OK) return false;
  // The round trip is what notices a server that went away; the answer itself does not matter
  // (inside a failed transaction the server refuses it, yet the connection works).
  const PgResult result(PQexec(conn_.get(), "SELECT 1"));
  return PQstatus(conn_.get()) == CONNECTION_OK;
}

}  // namespace

std::unique_ptr<DbBackend> OpenPostgres(const DbConnectionSettings& settings, int connectTimeout,
                                        int commandTimeout) {
  // The constructor throws on any failure, so this either returns a connected back-end or
  // propagates the DbError.
  return std::make_unique<PostgresBackend>(settings, connectTimeout, commandTimeout);
}

}  // namespace zo::platform
