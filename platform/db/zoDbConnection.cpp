// zoDbConnection.cpp: the connection object over the back-ends.
#include "platform/db/zoDbConnection.h"

#include "platform/db/zoDbBackend.h"

namespace zo::platform {

// The special members are defaulted here rather than in the header because DbBackend is only
// forward-declared there, and destroying or move-assigning the unique_ptr needs its complete type.
DbConnection::DbConnection() noexcept = default;
DbConnection::~DbConnection() = default;
DbConnection::DbConnection(DbConnection&&) noexcept = default;
DbConnection& DbConnection::operator=(DbConnection&&) noexcept = default;

// The flags are cleared before parsing, so a string that throws leaves opened_ false (ProviderName
// empty, Reconnect refusing) and settings_ as it was, since the assignment never happens. Once
// parsing succeeds, opened_ stays true even if the back-end then fails to open; the state is then
// Closed and Reconnect can retry with these settings.
void DbConnection::Open(std::string_view connectionString, int connectTimeoutSeconds) {
  Close();
  opened_ = false;
  broken_ = false;
  settings_ = ParseConnectionString(connectionString);
  opened_ = true;
  // A negative or zero time-out becomes 0, for example -5 gives 0; the back-ends then apply no
  // limit of their own.
  connectTimeout_ = connectTimeoutSeconds > 0 ? connectTimeoutSeconds : 0;
  backend_ = settings_.provider == DbProvider::PostgreSQL
                 ? OpenPostgres(settings_, connectTimeout_, commandTimeout_)
                 : OpenSqlite(settings_, connectTimeout_, commandTimeout_);
}

// broken_ is cleared too, so an explicit Close turns a Broken state back into Closed.
void DbConnection::Close() noexcept {
  backend_.reset();
  broken_ = false;
}

void DbConnection::Reconnect() {
  if (!opened_) throw DbNotConnectedError(kMsgDbNotConnected);
  backend_.reset();
  // Set before opening, so if the open throws, backend_ is null with broken_ true and State()
  // reports Broken rather than Closed.
  broken_ = true;  // until the new connection stands
  backend_ = settings_.provider == DbProvider::PostgreSQL
                 ? OpenPostgres(settings_, connectTimeout_, commandTimeout_)
                 : OpenSqlite(settings_, connectTimeout_, commandTimeout_);
  broken_ = false;
}

DbState DbConnection::State() const noexcept {
  if (backend_ == nullptr) return broken_ ? DbState::Broken : DbState::Closed;
  // A back-end object that still exists reports Broken once it has found its database gone.
  return backend_->Alive() ? DbState::Open : DbState::Broken;
}

bool DbConnection::Ping() noexcept {
  return backend_ != nullptr && backend_->Alive() && backend_->Ping();
}

std::string_view DbConnection::ProviderName() const noexcept {
  return opened_ ? DbProviderName(settings_.provider) : std::string_view();
}

// Every statement path goes through here: no back-end gives DbNotConnectedError, and a back-end
// that is no longer alive gives DbConnectionLostError.
DbBackend& DbConnection::Connected() const {
  if (backend_ == nullptr) throw DbNotConnectedError(kMsgDbNotConnected);
  if (!backend_->Alive()) throw DbConnectionLostError(kMsgDbConnectionLost);
  return *backend_;
}

std::string DbConnection::ServerVersion() const { return Connected().ServerVersion(); }

void DbConnection::SetCommandTimeout(int seconds) {
  // The value is stored even while closed, so the next Open or Reconnect passes it to the new
  // back-end.
  commandTimeout_ = seconds > 0 ? seconds : 0;
  if (backend_ != nullptr && backend_->Alive()) backend_->SetCommandTimeout(commandTimeout_);
}

int64_t DbConnection::Execute(std::string_view sql, const DbParams& params) {
  return Connected().Execute(sql, params);
}

DbResult DbConnection::Query(std::string_view sql, const DbParams& params) {
  return Connected().Query(sql, params);
}

void DbConnection::Begin() { Connected().Begin(); }
void DbConnection::Commit() { Connected().Commit(); }
void DbConnection::Rollback() { Connected().Rollback(); }

bool DbConnection::InTransaction() const noexcept {
  return backend_ != nullptr && backend_->Alive() && backend_->InTransaction();
}

}  // namespace zo::platform
