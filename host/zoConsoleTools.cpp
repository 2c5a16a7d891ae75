// zoConsoleTools.cpp: the console tools object (host).
#include "host/zoConsoleTools.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoStringCore.h"
#include "platform/console/zoConsole.h"
#include "platform/mutex/zoLockHolder.h"
#include "platform/mutex/zoMachineMutex.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Keeps the console program's log-file naming and rollover, its machine-wide instance locks and a
// few console helpers. The constructor takes the bare program name from the program file; it gives
// the log base, the mutex name and the default technical name. The constructor then creates the
// log writer. Log files are named base-yyyymmdd[-n].txt, and PrepareLogFile picks the file for
// each write and publishes it under fileLock_. Instance locks live in mutexes_ under mutexLock_,
// and each is held while its MachineMutex object exists.
constexpr std::chrono::milliseconds kKeyPollInterval{500};

fs::path ToPath(StringView text) { return fs::path(StringToUtf8(text)); }

String WithSlash(String folder) {
  // An empty folder stays empty, so the log base is then a bare name relative to the working
  // folder.
  if (!folder.empty() && folder.back() != u'/') folder.push_back(u'/');
  return folder;
}

// The file name without folder and extension ("/opt/x/zostowgatesrv" gives "zostowgatesrv").
String BareProgramName(StringView fileName) {
  const size_t slash = fileName.find_last_of(u'/');
  // For example "/opt/x/tool.sh" gives "tool"; "dot > 0" keeps a leading-dot name such as
  // ".profile" whole.
  StringView name = slash == StringView::npos ? fileName : fileName.substr(slash + 1);
  const size_t dot = name.find_last_of(u'.');
  if (dot != StringView::npos && dot > 0) name = name.substr(0, dot);
  // A name ending in "/" leaves nothing, which falls back to "norvo".
  return String(name.empty() ? u"norvo" : name);
}

String SystemTempFolder() {
  std::error_code ec;
  const fs::path temp = fs::temp_directory_path(ec);
  // Falls back to "/tmp" when the system temp folder cannot be found.
  return WithSlash(Utf8ToString(ec ? std::string("/tmp") : temp.string()));
}

bool IsLogFile(const fs::path& file) {
  std::error_code ec;
  // The error_code form turns a missing or unreadable file into false instead of an exception.
  return fs::is_regular_file(file, ec);
}

uint64_t SizeOfFile(const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  // A missing file counts as size 0, so it never triggers the size rollover.
  return ec ? 0 : static_cast<uint64_t>(size);
}

// Creates the folder of a file name with every missing level; failures show when the file is opened.
void CreateFolderOf(StringView fileName) {
  const fs::path folder = ToPath(fileName).parent_path();
  if (folder.empty()) return;
  std::error_code ec;
  fs::create_directories(folder, ec);
}


int32_t LastLogFileNumber(StringView base, TDateTime day) {
  // Numbered files count only when the day's unnumbered file exists, and counting stops at the
  // first gap: with files for the day unnumbered, -1 and -2 but no -3 this returns 2.
  if (!IsLogFile(ToPath(TzoConsoleTools::LogFileNameFor(base, day, 0)))) return 0;
  int32_t number = 0;
  while (IsLogFile(ToPath(TzoConsoleTools::LogFileNameFor(base, day, number + 1)))) ++number;
  return number;
}

}  // namespace

TzoConsoleTools::TzoConsoleTools(bool GMTDateTime, TzoConsoleToolsSettings Settings)
    : LogService(GMTDateTime),
      ConnectionString(std::move(Settings.ConnectionString)),
      mutexFolder_(Settings.MutexFolder.empty() ? Utf8ToString(platform::MachineMutex::kMachineFolder)
                                                : std::move(Settings.MutexFolder)) {
  const String programFile = Settings.ProgramFileName.empty() ? ParamStrW(0) : Settings.ProgramFileName;
  const String bareName = BareProgramName(programFile);
  // The log folder is LogPath, else TempPath, else the system temp folder.
  String logPath = Settings.LogPath.empty() ? Settings.TempPath : Settings.LogPath;
  if (logPath.empty()) logPath = SystemTempFolder();
  logFile_ = WithSlash(std::move(logPath)) + bareName;
  MutexName = bareName;
  // Resuming at the day's highest existing number keeps appending to the newest file instead of
  // starting over at the first.
  logFileNumber_ = LastLogFileNumber(logFile_, GetNow());
  activeLogFile_ = LogFileNameFor(logFile_, GetNow(), logFileNumber_);
  logFileDate_ = TzoDateTime::Today();

  ServerTechName =
      Settings.ProgramTechName.empty() ? LowerCaseText(bareName) : std::move(Settings.ProgramTechName);
  ServerName = Settings.ProgramName.empty() ? ServerTechName : std::move(Settings.ProgramName);
  LogTimeStampLen = static_cast<uint8_t>(TzoDateTime::FormatDateTime(kLogTimeStampPattern, GetNow()).size());
  StdOutputHandle = STDOUT_FILENO;
  // Created last, once the fields the writer reads are set.
  logThread_ = std::make_unique<TzoLogThread>(*this, Settings.LogWriterInterval);
}

// The writer drains the queue and must stop before any field it reads goes away.
TzoConsoleTools::~TzoConsoleTools() { logThread_.reset(); }

void TzoConsoleTools::FinishLogging() noexcept {
  // Stops the writer but keeps the object; the destructor frees it.
  if (logThread_) logThread_->Terminate();
}

// ---- log files ----

String TzoConsoleTools::LogFileNameFor(StringView Base, TDateTime Day, int32_t Number) {
  String name(Base);
  name += u'-';
  name += TzoDateTime::FormatDateTime(u"yyyymmdd", Day);
  // Number 0 has no suffix: base "/tmp/srv" gives "/tmp/srv-yyyymmdd.txt", and Number 2 gives
  // "/tmp/srv-yyyymmdd-2.txt".
  if (Number > 0) {
    name += u'-';
    name += Widen(std::to_string(Number));
  }
  name += u".txt";
  return name;
}

String TzoConsoleTools::LogFile() const {
  const std::scoped_lock lock(fileLock_);
  return logFile_;
}

void TzoConsoleTools::SetLogFile(String Value) {
  // The disk scan runs outside the lock, and only the three stored values are swapped under it;
  // logFileDate_ is left unchanged.
  const TDateTime now = GetNow();
  const int32_t number = LastLogFileNumber(Value, now);
  String active = LogFileNameFor(Value, now, number);
  const std::scoped_lock lock(fileLock_);
  logFile_ = std::move(Value);
  logFileNumber_ = number;
  activeLogFile_ = std::move(active);
}

String TzoConsoleTools::ActiveLogFile() const {
  const std::scoped_lock lock(fileLock_);
  return activeLogFile_;
}

int32_t TzoConsoleTools::LogFileNumber() const {
  const std::scoped_lock lock(fileLock_);
  return logFileNumber_;
}

TDateTime TzoConsoleTools::LogFileDate() const {
  const std::scoped_lock lock(fileLock_);
  return logFileDate_;
}

String TzoConsoleTools::GetLogFileName() const {
  String base;
  int32_t number = 0;
  {
    const std::scoped_lock lock(fileLock_);
    // Copied under the lock and formatted outside it, so the lock is held only briefly.
    base = logFile_;
    number = logFileNumber_;
  }
  return LogFileNameFor(base, GetNow(), number);
}

// Scans the disk again rather than returning the stored number.
int32_t TzoConsoleTools::GetLastLogFileNumber() const { return LastLogFileNumber(LogFile(), GetNow()); }

String TzoConsoleTools::PrepareLogFile(uint64_t WrittenCount) {
  String base;
  int32_t number = 0;
  TDateTime fileDate = 0;
  {
    // Works on a snapshot and writes the result back under the lock at the end, so no disk work
    // runs while the lock is held.
    const std::scoped_lock lock(fileLock_);
    base = logFile_;
    number = logFileNumber_;
    fileDate = logFileDate_;
  }
  const TDateTime now = GetNow();
  const TDateTime today = TzoDateTime::Today();
  const bool checkStep = WrittenCount % kLogFileCheckInterval == 0;
  // The first write rescans the disk for the day's highest number.
  if (WrittenCount == 0) number = LastLogFileNumber(base, now);
  // The folder is recreated every kLogFileCheckInterval writes (count 0 included) and on a new
  // day, in case it was removed.
  if (checkStep || today != fileDate) CreateFolderOf(base);
  if (today != fileDate) {
    fileDate = today;
    // A new day starts again at the unnumbered file.
    number = 0;
  }
  String active = LogFileNameFor(base, now, number);
  // The size is checked only on check steps; a file at or over the limit moves on to the next
  // number.
  if (checkStep && SizeOfFile(ToPath(active)) >= kLogFileSizeLimit) {
    ++number;
    fileDate = today;
    active = LogFileNameFor(base, now, number);
  }
  const std::scoped_lock lock(fileLock_);
  logFileNumber_ = number;
  logFileDate_ = fileDate;
  activeLogFile_ = active;
  return active;
}

// ---- instance mutexes ----

std::string TzoConsoleTools::LockName(StringView Name) const { return StringToUtf8(Name); }

std::optional<TzoConsoleTools::MutexRefusal> TzoConsoleTools::RegisterMutexOrRefusal(StringView Name) {
  // Returns nullopt once the lock is taken; a refusal's first field is true when the lock is held,
  // by this process or another.
  std::string name = LockName(Name);
  if (!platform::MachineMutex::IsValidName(name)) {
    return MutexRefusal{false, u"no lock file can be named " + String(Name)};
  }
  const std::scoped_lock lock(mutexLock_);
  if (mutexes_.contains(name)) {
    // Already held through this object, the refusal names this process's own pid and effective
    // user.
    return MutexRefusal{true, Utf8ToString(platform::DescribeHolder({getpid(), geteuid()}))};
  }
  auto mutex = std::make_unique<platform::MachineMutex>(StringToUtf8(mutexFolder_), name);
  const platform::MachineLockResult result = mutex->TryAcquire();
  if (result.status == platform::MutexStatus::kHeld) return MutexRefusal{true, Utf8ToString(result.holder)};
  if (result.status != platform::MutexStatus::kAcquired)
    return MutexRefusal{false, Utf8ToString(result.problem)};
  // Kept in the map, so the lock stays held until CloseMutex or destruction.
  mutexes_.emplace(std::move(name), std::move(mutex));
  return std::nullopt;
}

bool TzoConsoleTools::CloseMutex(StringView Name) {
  const std::string name = LockName(Name);
  {
    const std::scoped_lock lock(mutexLock_);
    if (const auto it = mutexes_.find(name); it != mutexes_.end()) {
      mutexes_.erase(it);  // the destructor releases the lock
      return true;
    }
  }
  // Not held here, the result only tells whether another holder still has it.
  return IsMutexActive(Name);
}

bool TzoConsoleTools::IsMutexActive(StringView Name) const {
  const std::string name = LockName(Name);
  {
    const std::scoped_lock lock(mutexLock_);
    if (mutexes_.contains(name)) return true;
  }
  // Checks the lock on disk, so a holder in another process counts too.
  return platform::MachineMutex::IsHeld(StringToUtf8(mutexFolder_), name).status ==
         platform::MutexStatus::kHeld;
}

bool TzoConsoleTools::WaitForMutex(StringView Name, int32_t Wait) const {
  const std::string folder = StringToUtf8(mutexFolder_);
  const std::string name = LockName(Name);
  // A negative wait is the platform's "infinite": wait in long rounds until the mutex is free.
  const std::chrono::milliseconds round = Wait < 0 ? std::chrono::hours(1) : std::chrono::milliseconds(Wait);
  for (;;) {
    const platform::MutexStatus status = platform::MachineMutex::WaitForRelease(folder, name, round).status;
    if (status == platform::MutexStatus::kFree) return true;
    // Any status other than free or held, an error, ends the wait with false.
    if (status != platform::MutexStatus::kHeld) return false;
    if (Wait >= 0) return true;  // a time-out counts as success
  }
}

// ---- console window ----

void TzoConsoleTools::SetInstanceToken(AnsiString Token) {
  // The mask is taken before Token is moved into the field.
  tokenMask_ = SecretMask(Token);
  instanceToken_ = std::move(Token);
}

String TzoConsoleTools::GetConsoleTitleText() const {
  if (InstanceId <= 0) return ServerName;
  // For example ServerName "srv" with InstanceId 3 gives "srv (instance id 3)".
  return ServerName + u" (instance id " + Widen(std::to_string(InstanceId)) + u")";
}

bool TzoConsoleTools::SetConsoleTitle() {
  return platform::SetConsoleTitle(StringToUtf8(GetConsoleTitleText()), !AsService.load());
}

bool TzoConsoleTools::UseConsoleColors() const { return !AsService.load() && platform::IsStdoutTty(); }

bool TzoConsoleTools::ClsConsole() { return platform::ClearConsole(true); }

bool TzoConsoleTools::KeyPressed() { return platform::KeyPressed(); }

bool TzoConsoleTools::WaitForKeypressed(int32_t WaitSeconds) {
  std::chrono::milliseconds waited{0};
  for (;;) {
    // Sleeps before the first check, so each call takes at least one 500 ms interval.
    std::this_thread::sleep_for(kKeyPollInterval);
    waited += kKeyPollInterval;
    if (KeyPressed()) return true;
    // WaitSeconds 0 or less waits for a key without end; with 2 the strict comparison returns
    // after 2.5 s, and the result is true either way.
    if (WaitSeconds > 0 && waited > std::chrono::seconds(WaitSeconds)) return true;
  }
}

String TzoConsoleTools::GetOwnCommandLine() {
  // Arguments are joined with single spaces and no quoting.
  String line = ParamStrW(0);
  const int32_t count = ParamCount();
  for (int32_t i = 1; i <= count; ++i) {
    line += u' ';
    line += ParamStrW(i);
  }
  return String(strings_detail::TrimView(StringView(line)));
}

// ---- start-parameter hooks ----

void TzoConsoleTools::SetStartParamMessage(String Text) { SetMessage(std::move(Text)); }

String TzoConsoleTools::GetDefaultStartParamIni() const { return DefaultStartParamIni; }

}  // namespace zo
