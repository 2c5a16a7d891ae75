// zoConfigManager.cpp: construction, connection, check thread and failure rule of the tree (config).
#include "config/zoConfigManager.h"

#include <pwd.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <utility>

#include "config/zoDataLink.h"
#include "config/zoNorvo.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "platform/db/zoDbError.h"

namespace zo {
namespace {

// Every number in ConfigManagerSettings::FromRegistry is read from this key below
// HKEY_LOCAL_MACHINE.
constexpr StringView kSystemKey = u"SOFTWARE\\norvo\\System\\";
// A nice value of 5 is higher than the default 0, so the check thread runs below the caller's
// threads.
constexpr int kThreadNice = 5;  // the lower thread priority

// A negative number is clamped to 0 (for example -3 gives 0), and a value that cannot be converted
// gives the fallback's number.
uint32_t ReadRegistryNumber(StringView name, const Variant& fallback) {
  const Variant value = TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, kSystemKey, name, fallback, false);
  try {
    const int64_t n = TzoTypes::VarToInt64(value);
    return n < 0 ? 0U : static_cast<uint32_t>(n);
  } catch (const std::exception&) {
    return static_cast<uint32_t>(TzoTypes::VarToInt64(fallback));
  }
}

// Milliseconds of the monotonic clock cut to 32 bits, so the count wraps; callers take differences
// as uint32_t so that a wrap between two readings still gives the right span.
uint32_t SystemTicks() {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// Looks up the effective user; a failed lookup or a user with no entry gives the empty string.
String ProcessUserName() {
  std::array<char, 4096> buffer{};
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    return Utf8ToString(found->pw_name);
  }
  return String();
}

// Letters, digits and "_", optionally one "schema." in front; nothing else reaches a statement.
bool IsPlainIdentifier(StringView name) {
  // Only names of 1 to 128 characters can pass.
  if (name.empty() || name.size() > 128) return false;
  // segmentStart is true at the start and after the dot, so a segment can neither begin with a
  // digit nor be empty.
  bool segmentStart = true;
  int dots = 0;
  for (const char16_t c : name) {
    const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'_';
    const bool digit = c >= u'0' && c <= u'9';
    if (c == u'.') {
      // ".cfg", "a..b" and "a.b.c" are rejected here: a dot at a segment start, or a second dot.
      if (segmentStart || ++dots > 1) return false;
      segmentStart = true;
      continue;
    }
    if (!letter && !(digit && !segmentStart)) return false;
    segmentStart = false;
  }
  // A trailing dot leaves segmentStart set, so "cfg." is rejected while "cfg_1" and "s.cfg" pass.
  return !segmentStart;
}

// The server kind a connection string names; zoDBT_Unknown when it names none (opening reports why).
TzoDatabaseType DatabaseTypeOf(StringView connectionString) {
  // A parse failure gives zoDBT_Unknown, and any parsed provider other than PostgreSQL counts as
  // SQLite.
  try {
    const platform::DbConnectionSettings parsed =
        platform::ParseConnectionString(StringToUtf8(connectionString));
    return parsed.provider == platform::DbProvider::PostgreSQL ? zoDBT_PostgreSQL : zoDBT_SQLite;
  } catch (const std::exception&) {
    return zoDBT_Unknown;
  }
}

}  // namespace

ConfigManagerSettings ConfigManagerSettings::FromRegistry() {
  ConfigManagerSettings s;
  s.readRetries = ReadRegistryNumber(u"DbConReadRetries", Variant::UInt8(2));
  s.connectTimeoutSeconds = ReadRegistryNumber(u"DbConTimeout", Variant::UInt8(120));
  // The dataset's default (120), which every statement of this layer runs under.
  s.commandTimeoutSeconds = ReadRegistryNumber(u"DbConCmdTimeout", Variant::UInt8(120));
  // Counted in check-thread ticks of tickLength (1000 ms by default), so 1800 means one connection
  // check every 30 minutes.
  s.checkIntervalTicks = ReadRegistryNumber(u"DbConCheckInterval", Variant::UInt16(1800));
  return s;
}

TzoConfigManager::TzoConfigManager(bool n4Init, StringView UserConStr, StringView TableName)
    : TzoConfigManager(n4Init, UserConStr, TableName, ConfigManagerSettings::FromRegistry()) {}

TzoConfigManager::TzoConfigManager(bool n4Init, StringView UserConStr, StringView TableName,
                                   ConfigManagerSettings Settings)
    : settings_(std::move(Settings)) {
  try {
    Construct(n4Init, UserConStr, TableName);
  } catch (const std::exception& e) {
    SetMessage(ErrorText(e));
    try {
      RaiseException(Message());
    } catch (...) {  // RaiseExceptions is still false here; construction never throws
    }
  }
}

// The product's configuration database: the data-link file's connection, else the SQLite file in the
// data folder, whose folder a fresh installation may not have yet. A data-link file that cannot be read
// or names no usable database throws, naming the file: it must not pass for a missing one.
TzoConfigManager::ProductConnection TzoConfigManager::DefaultConnectionString() {
  // A value from ReadDataLinkFile means the file gave a connection; the file name is kept so that
  // connect errors can name it.
  String file = TzoNorvo::GetConfigPath() + kNorvoUdlFileName;
  if (std::optional<String> linked = ReadDataLinkFile(file)) return {*std::move(linked), std::move(file)};
  const String connection = TzoNorvo::GetConnectionString(false);
  // The SQLite default needs its data folder to exist before the database file can be opened.
  TzoFiles::CreatePath(TzoNorvo::GetDataPath(), true);
  return {connection, String()};
}

// The file prefix is added only for a DbError of kind Connect on a connection that came from a
// data-link file; any other error is returned as ErrorText gives it.
String TzoConfigManager::ConnectErrorText(const std::exception& error) const {
  const String text = ErrorText(error);
  const auto* db = dynamic_cast<const platform::DbError*>(&error);
  if (dataLinkFile_.empty() || db == nullptr || db->Kind() != platform::DbErrorKind::Connect) return text;
  return u"the data-link file " + dataLinkFile_ + u" names it: " + text;
}

void TzoConfigManager::Construct(bool n4Init, StringView UserConStr, StringView TableName) {
  // The change-marker clock starts at construction time.
  lastDbChangeTicks_ = Ticks();
  tableName_ = String(TableName);
  // An invalid name leaves tableSql_ empty, so every statement fails through Table() while
  // construction itself still completes.
  if (IsPlainIdentifier(TableName)) tableSql_ = StringToUtf8(TableName);
  n4Mode_ = n4Init;
  username_ = settings_.userName.empty() ? ProcessUserName() : settings_.userName;
  maxDbRetry_ = settings_.readRetries;
  databaseType_ = zoDBT_Unknown;  // until a connection string names the server

  try {
    if (UserConStr.empty()) {
      ProductConnection product = DefaultConnectionString();
      connectionString_ = std::move(product.connectionString);
      dataLinkFile_ = std::move(product.dataLinkFile);
    } else {
      connectionString_ = String(UserConStr);
    }
    // The type is set before the empty check and the opening, so it is known even when the
    // connection later fails.
    databaseType_ = DatabaseTypeOf(connectionString_);
    // Thrown into the catch below, so an empty connection string ends up in ConnectError and
    // Message like any failed opening.
    if (connectionString_.empty()) throw Exception(std::string(kMsgNoConnectionString));
    OpenConnection();
  } catch (const std::exception& e) {
    SetConnectError(ConnectErrorText(e));
    SetMessage(u"ado connection exception (" + ErrorText(e) + u")");
  }
  // Without a connection tableReady_ stays false, and the check thread's EnsureTableLate creates
  // the table once the database answers.
  if (connection_.IsConnected()) {
    try {
      EnsureTable();
    } catch (const std::exception& e) {
      SetMessage(ErrorText(e));
    }
  }
  // Probed even without a connection; the failing probe then gives TST_V1 until EnsureTableLate
  // probes again.
  structure_ = GetTableStructureType();

  // These defaults hold for instances without n4Init; LoadCacheSettings replaces them from the
  // tree.
  cacheSize_ = 1000;
  CacheLeaseTime = 600000;
  CacheCheckTime = 5000;
  if (n4Init) {
    LoadClassNodeIds(false);
    LoadCacheSettings();
  }
  // The cache is sized only after the tree's ConfigCacheSize may have been read.
  cache_.Init(static_cast<size_t>(cacheSize_));
  InitCache();
  cacheReady_ = true;
  // Started last, so the thread only ever sees fully initialised members.
  StartCheckThread();
}

void TzoConfigManager::OpenConnection() {
  // databaseLock_ is held across the whole retry loop, so every other operation waits until the
  // opening succeeds or gives up.
  const std::scoped_lock guard(databaseLock_);
  connection_.SetCommandTimeout(static_cast<int>(settings_.commandTimeoutSeconds));
  const uint32_t start = Ticks();
  while (true) {
    connection_.Open(StringToUtf8(connectionString_), static_cast<int>(settings_.connectTimeoutSeconds));
    if (connection_.IsConnected()) return;
    std::this_thread::sleep_for(settings_.openRetryPause);
    // Elapsed whole seconds against the time-out: with 120 s and a 5 s pause, the loop stops at
    // the first failed try after more than 120 s (each Open may itself take up to the time-out).
    if (static_cast<uint32_t>(Ticks() - start) / 1000 > settings_.connectTimeoutSeconds) return;
  }
}

void TzoConfigManager::EnsureTable() {
  const std::scoped_lock guard(databaseLock_);
  // tableReady_ is set only after every CREATE succeeded; a throw leaves it false for a later
  // retry.
  CreateTable();
  tableReady_ = true;
}

void TzoConfigManager::EnsureTableLate() noexcept {
  if (tableReady_) return;
  try {
    EnsureTable();
    // Re-probed because a probe made at construction without a connection gave TST_V1.
    structure_ = GetTableStructureType();
  } catch (const std::exception&) {  // the operations report it by the failure rule; the next check retries
  }
}

void TzoConfigManager::CreateTable() {
  const std::string& t = Table();
  // No uniqueness is enforced by the table; the indexes only keep lookups off full scans.
  const std::string columns =
      " (ID VARCHAR(32) NOT NULL, PARENTID VARCHAR(32), KEYNAME TEXT NOT NULL DEFAULT '', DIMENSION TEXT, "
      "DATATYPE VARCHAR(8) NOT NULL DEFAULT '', KEYVALUE TEXT, CHANGEUSER TEXT, CHANGEDATE TIMESTAMP)";
  std::string indexPrefix = t;
  for (char& c : indexPrefix) {
    if (c == '.') c = '_';
  }
  // IF NOT EXISTS makes repeat calls harmless, but an existing older table is left without the
  // change columns and is then probed as TST_V1.
  connection_.Execute("CREATE TABLE IF NOT EXISTS " + t + columns);
  // An index name lives in the table's schema on PostgreSQL and must not carry the schema prefix.
  const size_t dot = t.find('.');
  // For "cfg.items" bare is "items", giving "items_PK_IDX ON cfg.items"; a name without a dot is
  // used whole.
  const std::string bare = dot == std::string::npos ? t : t.substr(dot + 1);
  connection_.Execute("CREATE INDEX IF NOT EXISTS " + bare + "_PK_IDX ON " + t + " (PARENTID, KEYNAME)");
  connection_.Execute("CREATE INDEX IF NOT EXISTS " + bare + "_ID_IDX ON " + t + " (ID)");
}

void TzoConfigManager::LoadCacheSettings() {
  // Read with Create set, so missing values are written into the tree with these defaults.
  const String common = u"/norvo/Software/Basics/Common";
  const int64_t size =
      TzoTypes::VarToInt64(GetConfigValue(common, u"ConfigCacheSize", Variant::UInt16(1000), true));
  // A negative size is a misconfiguration: keep the default.
  cacheSize_ = size < 0 ? 1000 : static_cast<int32_t>(size >= 100000 ? 100000 : size);
  CacheLeaseTime = static_cast<uint32_t>(
      TzoTypes::VarToInt64(GetConfigValue(common, u"ConfigCacheLeaseTime", Variant::UInt32(600000), true)));
  CacheCheckTime = static_cast<uint32_t>(
      TzoTypes::VarToInt64(GetConfigValue(common, u"ConfigCacheCheckTime", Variant::UInt16(5000), true)));
}

TzoConfigManager::~TzoConfigManager() {
  {
    // stopping_ is set under threadLock_, so the predicates of both the tick wait and the rebuild
    // pause see it after the notify.
    const std::scoped_lock guard(threadLock_);
    stopping_ = true;
  }
  threadWake_.notify_all();
  // Joined before the connection is closed, so no check can reopen it afterwards.
  if (helperThread_.joinable()) helperThread_.join();
  try {
    // Taking databaseLock_ waits for any operation still using the connection.
    const std::scoped_lock guard(databaseLock_);
    connection_.Close();
  } catch (...) {  // a destructor lets nothing out
  }
}

// ---- check thread ----

void TzoConfigManager::StartCheckThread() {
  helperThread_ = std::thread([this] { CheckThreadLoop(); });
}

void TzoConfigManager::CheckThreadLoop() {
  // Lower this thread only; Linux applies a per-thread nice value to the thread id.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kThreadNice);
  uint32_t timerTicks = 0;
  std::unique_lock lock(threadLock_);
  while (!stopping_) {
    threadWake_.wait_for(lock, settings_.tickLength, [this] { return stopping_; });
    if (stopping_) break;
    // With 1800 the callback runs on every 1800th wake-up; values 0 and 1 both give a check on
    // every tick.
    if (++timerTicks < settings_.checkIntervalTicks) continue;
    timerTicks = 0;
    // threadLock_ is released for the check because CheckADOConnection takes it for its pause and
    // the destructor needs it to set stopping_.
    lock.unlock();
    try {
      WStringCheckCallBackProc();
    } catch (...) {  // a thread entry point lets nothing out; the check reports through Message
    }
    lock.lock();
  }
}

void TzoConfigManager::WStringCheckCallBackProc() { (void)CheckADOConnection(); }

// ---- connection state ----

std::string TzoConfigManager::ConnectionState() {
  switch (connection_.State()) {
    case platform::DbState::Closed:
      return "0";
    case platform::DbState::Broken:
      return "2";
    case platform::DbState::Open:
      break;
  }
  // An open connection that does not answer a ping counts as broken ("2").
  return connection_.Ping() ? "1" : "2";
}

std::string TzoConfigManager::ProviderName() const {
  const std::string_view name = connection_.ProviderName();
  return name.empty() ? std::string("database") : std::string(name);
}

bool TzoConfigManager::CheckADOConnection() {
  // databaseLock_ is recursive, so a thread already holding it may call this check again.
  const std::scoped_lock guard(databaseLock_);
  try {
    const int32_t count = ++checkCount_;
    // Even a healthy connection is rebuilt on the 5th, 10th, 15th... call, because the count also
    // includes calls made through Fail.
    if (ConnectionState() == "1" && count % 5 != 0) {
      EnsureTableLate();
      return true;
    }
    connection_.Close();
    {
      // The pause ends early when the object is being destroyed.
      std::unique_lock lock(threadLock_);
      // threadLock_ is taken while databaseLock_ is held; this is safe because the check thread
      // never holds threadLock_ while it waits for databaseLock_.
      threadWake_.wait_for(lock, settings_.rebuildPause, [this] { return stopping_; });
    }
    try {
      connection_.SetCommandTimeout(static_cast<int>(settings_.commandTimeoutSeconds));
      // Only a DbError is handled here; any other exception reaches the outer catch and its
      // message.
      connection_.Open(StringToUtf8(connectionString_), static_cast<int>(settings_.connectTimeoutSeconds));
    } catch (const platform::DbError& e) {
      SetConnectError(ConnectErrorText(e));  // the message below says only that it is still offline
    }
    const String provider = Utf8ToString(ProviderName());
    if (connection_.IsConnected()) {
      // A successful reopening clears the previous reason.
      SetConnectError(u"");
      EnsureTableLate();
      SetMessage(u"database connection to " + provider + u" successful restored");
      return true;
    }
    SetMessage(u"database connection to " + provider +
               u" is still offline - possible network or database problem");
    return false;
  } catch (const std::exception& e) {
    SetMessage(u"error during database connection check (" + ErrorText(e) + u")");
    return false;
  }
}

// Only reports the state; unlike CheckADOConnection it neither counts nor reopens.
bool TzoConfigManager::IsConnected() {
  const std::scoped_lock guard(databaseLock_);
  try {
    const std::string state = ConnectionState();
    if (state == "1") {
      SetMessage(u"database connection is online");
      return true;
    }
    SetMessage(u"database connection to " + Utf8ToString(ProviderName()) + u" is offline (state = " +
               Utf8ToString(state) + u")");
    return false;
  } catch (const std::exception& e) {
    SetMessage(u"error during database connection check (" + ErrorText(e) + u")");
    return false;
  }
}

// Selecting the change columns for an id that cannot match reads no row; a missing column, no
// connection or an invalid table name all throw and give TST_V1.
TTableStructureType TzoConfigManager::GetTableStructureType() {
  const std::scoped_lock guard(databaseLock_);
  try {
    (void)connection_.Query(
        "SELECT ID,PARENTID,KEYNAME,DIMENSION,DATATYPE,KEYVALUE,CHANGEUSER,CHANGEDATE FROM " + Table() +
            " WHERE ID = :FAKEID",
        {{"FAKEID", platform::DbValue::Text("NIL")}});
    return TST_V2;
  } catch (const std::exception&) {
    return TST_V1;
  }
}

// ---- failure rule ----

void TzoConfigManager::RaiseException(StringView MyMessage) const {
  if (RaiseExceptions) throw Exception(StringToUtf8(MyMessage));
}

String TzoConfigManager::ErrorText(const std::exception& error) {
  if (const auto* db = dynamic_cast<const platform::DbError*>(&error)) return Utf8ToString(db->Describe());
  return Utf8ToString(error.what());
}

// The check overwrites Message with its connection report, so the operation's own text is set
// again before the exception.
void TzoConfigManager::Fail(const std::exception& error) {
  const String text = ErrorText(error);
  SetMessage(text);
  (void)CheckADOConnection();
  // The check may have reported on the connection; the caller asks why its operation failed.
  SetMessage(text);
  RaiseException(text);
}

String TzoConfigManager::Message() const {
  const std::scoped_lock guard(messageLock_);
  return message_;
}

// messageLock_ also guards connectError_ and username_, so the check thread and callers may report
// at the same time.
void TzoConfigManager::SetMessage(StringView Text) {
  const std::scoped_lock guard(messageLock_);
  message_.assign(Text);
}

String TzoConfigManager::ConnectError() const {
  const std::scoped_lock guard(messageLock_);
  return connectError_;
}

void TzoConfigManager::SetConnectError(StringView Text) {
  const std::scoped_lock guard(messageLock_);
  connectError_.assign(Text);
}

String TzoConfigManager::Username() const {
  const std::scoped_lock guard(messageLock_);
  return username_;
}

void TzoConfigManager::SetUsername(StringView User) {
  const std::scoped_lock guard(messageLock_);
  username_.assign(User);
}

uint32_t TzoConfigManager::Ticks() const {
  // An injected clock lets tests control elapsed time; otherwise the monotonic system clock is
  // used.
  return settings_.tickCount ? settings_.tickCount() : SystemTicks();
}

platform::DbValue TzoConfigManager::IdParam(AnsiStringView id) {
  return platform::DbValue::Text(AnsiToUtf8(id));
}

const std::string& TzoConfigManager::Table() const {
  if (tableSql_.empty()) throw Exception(std::string(kMsgInvalidTableName));
  return tableSql_;
}

// ---- change columns ----

bool TzoConfigManager::ExtendRecord(ChangeColumns& Row) const {
  // Row is left unchanged on TST_V1 tables or without TrackChanges; the result is always true.
  if (structure_ == TST_V2 && TrackChanges) {
    Row.set = true;
    Row.user = Username();
    Row.date = TzoDateTime::Now();
  }
  return true;
}

bool TzoConfigManager::ExtendRecord(ChangeColumns& Row, StringView User, TDateTime Date,
                                    bool ForceTrackChanges) const {
  // An empty User leaves Row unset even when ForceTrackChanges is given.
  if (structure_ == TST_V2 && (TrackChanges || ForceTrackChanges) && !User.empty()) {
    Row.set = true;
    Row.user = String(User);
    Row.date = Date;
  }
  return true;
}

// ---- class nodes ----

void TzoConfigManager::LoadClassNodeIds(bool Force) {
  {
    // idsLock_ is held only for this test and the final assignment, never during the path walk
    // that takes databaseLock_; two threads may both walk, and the last assignment wins.
    const std::scoped_lock guard(idsLock_);
    const bool anyEmpty = IsTIdStringEmpty(classIds_.styleIcons) ||
                          IsTIdStringEmpty(classIds_.contextHelpSys) ||
                          IsTIdStringEmpty(classIds_.contextHelpCus) ||
                          IsTIdStringEmpty(classIds_.statuses) || IsTIdStringEmpty(classIds_.locale);
    if (!anyEmpty && !Force) return;
  }
  // The ids are gathered locally, so a throw from the walk leaves classIds_ unchanged and readers
  // never see a mix of old and new ids.
  ClassNodeIds ids;
  // Create and ForceLoad are set, so missing class nodes are created and the cache is bypassed.
  ids.styleIcons = GetParentTreeId(u"/norvo/Classes/Style/Icons", true, true);
  ids.contextHelpSys = GetParentTreeId(u"/norvo/Classes/Help/Context/System", true, true);
  ids.contextHelpCus = GetParentTreeId(u"/norvo/Classes/Help/Context/Customer", true, true);
  ids.statuses = GetParentTreeId(u"/norvo/Classes/Statuses", true, true);
  ids.locale = GetParentTreeId(u"/norvo/Classes/Behaviour/Local", true, true);
  const std::scoped_lock guard(idsLock_);
  classIds_ = std::move(ids);
}

TIdType TzoConfigManager::KId_ClassesStyleIcons() const {
  // Each getter returns a copy taken under idsLock_, so it cannot race with LoadClassNodeIds.
  const std::scoped_lock guard(idsLock_);
  return classIds_.styleIcons;
}
TIdType TzoConfigManager::KId_ClassesContextHelpSys() const {
  const std::scoped_lock guard(idsLock_);
  return classIds_.contextHelpSys;
}
TIdType TzoConfigManager::KId_ClassesContextHelpCus() const {
  const std::scoped_lock guard(idsLock_);
  return classIds_.contextHelpCus;
}
TIdType TzoConfigManager::KId_ClassesStatus() const {
  const std::scoped_lock guard(idsLock_);
  return classIds_.statuses;
}
TIdType TzoConfigManager::KId_ClassesLocale() const {
  const std::scoped_lock guard(idsLock_);
  return classIds_.locale;
}

}  // namespace zo
