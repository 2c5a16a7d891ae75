// zoLogThread.cpp: the log writer thread (host).
#include "host/zoLogThread.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoLogText.h"
#include "host/zoConsoleTools.h"
#include "platform/console/zoConsole.h"
#include "platform/posix/zoFileIo.h"
#include "platform/snmp/zoSnmpTrapSender.h"
#include "platform/syslog/zoSyslogSender.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Buffered output is written out once it grows past these sizes (and at the end of every step).
constexpr size_t kFileFlushBytes = 256 * 1024;
constexpr size_t kConsoleFlushBytes = 64 * 1024;
constexpr char16_t kTrapDatePattern[] = u"yyyy-mm-dd hh:nn:ss";
constexpr std::string_view kLogFileLineBreak = "\r\n";

std::string ErrorText(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string Decimal(int64_t value) { return std::to_string(value); }

// The console form of a line: over-long lines keep their head and "..."; neither a surrogate pair nor
// an escape is split, so such a line may come out up to three characters shorter.
String ConsoleLine(const String& line) {
  if (line.size() <= kConsoleLineMax) return line;
  return line.substr(0, LogCutLength(line, kConsoleLineKeep)) + u"...";
}

// A descriptor open for appending, closed by Close or the destructor.
class AppendFile {
 public:
  AppendFile() = default;
  ~AppendFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  [[nodiscard]] bool IsOpen() const noexcept { return fd_ >= 0; }
  // Opens an existing file; false with errno set when that fails.
  bool OpenExisting(const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    return fd_ >= 0;
  }
  // Creates the file when missing, never truncating it; false with errno set when that fails.
  bool Create(const std::string& name) {
    fd_ = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    return fd_ >= 0;
  }
  [[nodiscard]] int Fd() const noexcept { return fd_; }
  // Closes the file; the errno of a failed close, else 0.
  int Close() noexcept {
    const int fd = std::exchange(fd_, -1);
    if (fd < 0) return 0;
    return ::close(fd) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

}  // namespace

// What one step needs besides the entries: the settings copied at its start, the open file and the
// output gathered for the file and the console.
struct TzoLogThread::Step {
  bool toFile = false;
  bool asService = false;
  bool colors = false;
  int32_t logLevel = 0;
  int consoleFd = STDOUT_FILENO;

  AppendFile file;
  std::string fileError;   // why the file is not open
  std::string fileBuffer;  // lines not yet written to the file
  size_t fileBufferLines = 0;
  std::string console;  // console lines and printed failures, in order

  std::string syslogTag;
  std::string serverName;
  std::string serverTechName;
  std::string startDate;
  std::string snmpServer;
  std::string snmpCommunity;

  // A line on the standard output (also when running as a service).
  void Print(std::string_view text) {
    console.append(text);
    console.push_back('\n');
  }
  void FlushConsole() {
    if (!console.empty()) platform::WriteAll(consoleFd, console);
    console.clear();
  }
  void FlushFile() {
    if (fileBuffer.empty()) return;
    if (!platform::WriteAll(file.Fd(), fileBuffer)) {
      const std::string message = "EXCEPTION: writing logfile exception (" + ErrorText(errno) + ")";
      for (size_t i = 0; i < fileBufferLines; ++i) Print(message);
    }
    fileBuffer.clear();
    fileBufferLines = 0;
  }
};

TzoLogThread::TzoLogThread(TzoConsoleTools& Owner, std::chrono::milliseconds Interval)
    : FOwner(Owner),
      FSysLogClient(std::make_unique<platform::SyslogSender>()),
      FSnmpClient(std::make_unique<platform::SnmpTrapSender>()),
      interval_(Interval) {
  // Sets MIBS in the environment: here, before this thread runs.
  platform::SnmpTrapSender::InitializeLibrary();
  thread_ = std::thread([this] { Execute(); });
}

TzoLogThread::~TzoLogThread() { Terminate(); }

void TzoLogThread::Terminate() noexcept {
  {
    const std::scoped_lock lock(stopLock_);
    terminated_ = true;
  }
  stopWake_.notify_all();
  try {
    std::call_once(joined_, [this] {
      if (thread_.joinable()) thread_.join();
    });
  } catch (...) {
    // join fails only for a thread that cannot be joined; nothing is left to wait for
  }
}

int32_t TzoLogThread::GetSysLogSeverity(TzoLogInfoType Kind) noexcept {
  switch (Kind) {
    case zoLog_Error: return 3;
    case zoLog_Warning: return 4;
    case zoLog_Debug: return 7;
    case zoLog_Critical: return 2;
    case zoLog_Note: return 5;
    default: return 6;
  }
}

uint8_t TzoLogThread::GetConsoleAttribute(TzoLogInfoType Kind) noexcept {
  switch (Kind) {
    case zoLog_Info: return 3;
    case zoLog_Error: return 12;
    case zoLog_Warning: return 14;
    case zoLog_Success: return 10;
    case zoLog_Debug: return 7;
    case zoLog_Trace: return 8;
    case zoLog_Critical: return 4;
    default: return 15;
  }
}

void TzoLogThread::Execute() noexcept {
  // Pause first: entries logged while the owner is still being set up wait for the first step, and
  // a thread told to terminate goes straight to its final step.
  for (;;) {
    try {
      {
        std::unique_lock lock(stopLock_);
        if (stopWake_.wait_for(lock, interval_, [this] { return terminated_; })) break;
      }
      FlushLogQueue();
    } catch (const std::exception& e) {
      platform::WriteAll(FOwner.StdOutputHandle, std::string("EXCEPTION: ") + e.what() + "\n");
    } catch (...) {
      platform::WriteAll(FOwner.StdOutputHandle, "EXCEPTION: unknown exception in the log writer\n");
    }
  }
  // Entries queued before termination.
  try {
    FlushLogQueue();
  } catch (...) {
    platform::WriteAll(FOwner.StdOutputHandle, "EXCEPTION: the final log writer step failed\n");
  }
}

void TzoLogThread::FlushLogQueue() {
  if (FOwner.LogQueueLength() == 0) return;
  TzoLogRecords records;
  FOwner.FetchLogQueue(records);
  if (records.empty()) return;

  Step step;
  step.toFile = FOwner.LogToFile.load();
  step.asService = FOwner.AsService.load();
  step.logLevel = FOwner.LogLevel.load();
  step.consoleFd = static_cast<int>(FOwner.StdOutputHandle);
  // UseConsoleColors asks about standard output; a redirected handle is asked itself.
  step.colors = step.consoleFd == STDOUT_FILENO ? FOwner.UseConsoleColors()
                                                : !step.asService && ::isatty(step.consoleFd) == 1;

  const String activeLogFile = FOwner.PrepareLogFile(FLogCount.load(std::memory_order_relaxed));
  if (step.toFile) {
    const std::string name = StringToUtf8(activeLogFile);
    if (!step.file.OpenExisting(name)) {
      const int appendError = errno;
      std::error_code ec;
      const fs::path folder = fs::path(name).parent_path();
      if (!folder.empty()) fs::create_directories(folder, ec);
      if (fs::exists(name, ec)) {
        step.Print("could not append file for write operation (" + Decimal(appendError) + ")");
        step.fileError = ErrorText(appendError);
      } else if (!step.file.Create(name)) {
        const int createError = errno;
        step.Print("rewrite file exception (" + Decimal(createError) + ")");
        step.fileError = ErrorText(createError);
      }
    }
  }

  const bool syslogActive = FOwner.SysLogActive.load();
  const int32_t syslogLevel = FOwner.SysLogLevel.load();
  const bool snmpActive = FOwner.SNMPActive.load();
  if (syslogActive) step.syslogTag = StringToUtf8(UpperCaseText(FOwner.ServerTechName));
  if (snmpActive) {
    step.serverName = StringToUtf8(FOwner.ServerName);
    step.serverTechName = StringToUtf8(FOwner.ServerTechName);
    step.startDate = StringToUtf8(TzoDateTime::FormatDateTime(kTrapDatePattern, FOwner.StartDate));
    step.snmpServer = StringToUtf8(FOwner.SNMPServer);
    step.snmpCommunity = StringToUtf8(FOwner.SNMPCommunity);
  }

  for (const TzoLogRecord& record : records) {
    FLogCount.fetch_add(1, std::memory_order_relaxed);
    const TzoLogInfoType kind = record.LogInfoType;
    String line;
    std::string lineBytes;
    try {
      line = TzoConsoleTools::CreateLogTextW(record.LogType, record.Text, record.TimeStamp, record.Address, true);
      lineBytes = StringToUtf8(line);
    } catch (const std::exception& e) {
      step.Print(std::string("EXCEPTION: ") + e.what());
      continue;
    }

    // File
    if (step.toFile) {
      if (step.file.IsOpen()) {
        step.fileBuffer += lineBytes;
        step.fileBuffer += kLogFileLineBreak;
        ++step.fileBufferLines;
        if (step.fileBuffer.size() >= kFileFlushBytes) step.FlushFile();
      } else {
        step.Print("EXCEPTION: writing logfile exception (" + step.fileError + ")");
      }
    }

    // Syslog: traces never go there.
    if (syslogActive && kind != zoLog_Trace && TzoConsoleTools::CheckLogLevel(syslogLevel, kind)) {
      platform::SyslogStatus status;
      if (!FSysLogClient->Connected()) {
        FSysLogClient->SetHost(StringToUtf8(FOwner.SysLogServer));
        FSysLogClient->SetPort(FOwner.SysLogPort);
        FSysLogClient->SetReceiveTimeout(FOwner.SysLogTimeOut);
        status = FSysLogClient->Connect();
      }
      if (status) {
        const std::string text = StringToUtf8(record.Text);
        platform::SyslogMessage message;
        message.facility =
            platform::SyslogFacilityFromNumber(FOwner.SysLogFacility).value_or(platform::SyslogFacility::kLocal0);
        message.severity = static_cast<platform::SyslogSeverity>(GetSysLogSeverity(kind));
        message.tag = step.syslogTag;
        message.text = text;
        status = FSysLogClient->Send(message);
      }
      if (!status) step.Print("EXCEPTION: could not contact syslog server (" + status.message + ")");
    }

    // SNMP trap for errors, warnings and critical entries.
    if (snmpActive && (kind == zoLog_Error || kind == zoLog_Warning || kind == zoLog_Critical)) {
      platform::SnmpTrap trap;
      trap.enterprise = kLogTrapEnterprise;
      trap.genericTrap = platform::SnmpTrap::kEnterpriseSpecific;
      trap.specificTrap = kLogTrapSpecific;
      // TimeTicks wrap at 2^32 hundredths.
      trap.upTimeHundredths = static_cast<uint32_t>(uint64_t{FOwner.GetServiceUpTime()} * 100);
      const int64_t upSeconds = std::llround((FOwner.GetNow() - FOwner.StartDate) * 86400.0);
      const std::string oid = std::string(kLogTrapEnterprise) + ".";
      trap.bindings = {
          {oid + "0", step.serverName},
          {oid + "1", step.serverTechName},
          {oid + "2", step.startDate},
          {oid + "3", Decimal(upSeconds)},
          {oid + "4", StringToUtf8(TzoConsoleTools::GetLogTypeText(kind))},
          {oid + "5", StringToUtf8(record.Text)},
      };
      if (FSnmpClient->Community() != step.snmpCommunity) FSnmpClient->SetCommunity(step.snmpCommunity);
      const platform::SnmpStatus status = FSnmpClient->Send(step.snmpServer, FOwner.SNMPPort, trap);
      if (!status) step.Print("EXCEPTION: could not contact snmp server (" + status.message + ")");
    }

    // Console
    if (!step.asService) {
      const bool shown = kind == zoLog_Debug ? step.logLevel > 3 : kind == zoLog_Trace ? step.logLevel > 4 : true;
      if (shown) {
        const std::string consoleBytes = line.size() <= kConsoleLineMax ? std::move(lineBytes)
                                                                        : StringToUtf8(ConsoleLine(line));
        platform::AppendColoredText(step.console, consoleBytes,
                                    static_cast<platform::ConsoleColor>(GetConsoleAttribute(kind)), step.colors);
        step.console.push_back('\n');
      }
    }
    if (step.console.size() >= kConsoleFlushBytes) step.FlushConsole();
  }

  if (step.toFile && step.file.IsOpen()) {
    step.FlushFile();
    if (const int error = step.file.Close(); error != 0) {
      step.Print("EXCEPTION: closefile exception (ioresult " + Decimal(error) + ")");
    }
  }
  step.FlushConsole();
}

}  // namespace zo
