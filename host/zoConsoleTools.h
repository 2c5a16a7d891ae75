// zoConsoleTools.h: the console tools object that hosts a console daemon: instance identity, log
// file names, the single-instance mutex and the console window (host).
// One object per process, shared by every thread. The log service (LogService) and the start
// parameters (StartParams) are its bases, the line renderer (LogLine) its class-level base. The
// identity and forwarding fields are set at start-up before the first entry is logged and only read
// afterwards; flags, levels and counters are atomics; the log file fields are read and replaced
// through accessors under their own lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoText.h"
#include "host/zoLogLine.h"
#include "host/zoLogService.h"
#include "host/zoLogThread.h"
#include "host/zoStartParams.h"

namespace zo {

namespace platform {
class MachineMutex;
}

inline constexpr char16_t kConsoleToolsVersion[] = u"4.4.0";
// A log file of this size or more is continued in the next numbered file (checked by the writer).
inline constexpr uint64_t kLogFileSizeLimit = 104857600;
// The writer looks at the file's size (and makes sure its folder exists) when the count of entries
// it has written is a multiple of this.
inline constexpr uint64_t kLogFileCheckInterval = 1000;

// What the product environment supplies to the console tools; the owner fills it. Empty fields
// take the defaults named.
struct TzoConsoleToolsSettings {
  // The product log folder, ending in "/"; empty: TempPath.
  String LogPath;
  // The product temp folder, ending in "/"; empty: the system temp folder.
  String TempPath;
  // The folder of the instance mutexes' lock files; empty: the machine's (platform::MachineMutex::
  // kMachineFolder), which every process of the machine shares (tests give one of their own).
  String MutexFolder;
  // The program's full file name; empty: ParamStrW(0).
  String ProgramFileName;
  // The display name (ServerName); empty: ProgramTechName.
  String ProgramName;
  // The technical name (ServerTechName); empty: the program file name without folder and extension,
  // lower-cased.
  String ProgramTechName;
  // The document log's database connection (ConnectionString).
  String ConnectionString;
  // The pause between two steps of the log writer thread (tests shorten or lengthen it).
  std::chrono::milliseconds LogWriterInterval = kLogWriterInterval;
};

class TzoConsoleTools final : public LogLine, public LogService, public StartParams {
 public:
  // Sets up identity, log file names and the log service, then starts the log writer thread.
  // GMTDateTime: time stamps in UTC. Throws only for allocation, when the local time zone cannot be
  // queried or when the thread cannot be started.
  explicit TzoConsoleTools(bool GMTDateTime, TzoConsoleToolsSettings Settings = {});
  // Stops the log writer after it has written every entry queued so far, then frees the rest.
  ~TzoConsoleTools() override;
  // Writes every entry queued so far and stops the log writer; what is logged later is not written. For a
  // process that must end at once, without freeing what threads still use. Never throws.
  void FinishLogging() noexcept;

  // ---- identity and settings ----
  const String Version = kConsoleToolsVersion;
  // Length of a formatted time stamp (21 with the default time separator).
  uint8_t LogTimeStampLen = 21;
  // The descriptor console output goes to.
  uint32_t StdOutputHandle = 1;
  String ConnectionString;
  std::atomic<uint64_t> DocLogCount{0};
  std::atomic<bool> LogToFile{true};
  // True: no console output (running as a service).
  std::atomic<bool> AsService{false};
  int32_t InstanceId = 0;
  // A secret: never log or show it in the clear (every log line has it masked, LogMask).
  [[nodiscard]] const AnsiString& InstanceToken() const noexcept { return instanceToken_; }
  // Sets the instance token and builds its mask. Call it before other threads log or read it (the class
  // factory does, before the log writer has anything to write).
  void SetInstanceToken(AnsiString Token);
  // What masks the instance token in a text: no log line carries it.
  [[nodiscard]] const SecretMask& LogMask() const noexcept override { return tokenMask_; }
  String ServerName;
  String ServerTechName;
  String MutexName;
  String DefaultStartParamIni;

  // ---- document log ----
  bool WriteDocLogDatabase = true;
  bool WriteDocMetaDatabase = false;
  std::vector<String> DocLogMetaFields;
  int32_t DocLogRetention = 30;
  std::atomic<int32_t> DocLogLevel{4};

  // ---- forwarding (read by the writer) ----
  std::atomic<bool> SysLogActive{false};
  String SysLogServer = u"localhost";
  int32_t SysLogPort = 514;
  int32_t SysLogFacility = 16;  // local use 0
  std::atomic<int32_t> SysLogLevel{2};
  uint32_t SysLogTimeOut = 2000;  // milliseconds
  std::atomic<bool> SNMPActive{false};
  String SNMPServer;
  int32_t SNMPPort = 0;  // 0: the standard trap port 162
  // The community of the traps; a setting so it need not stay the well-known default.
  String SNMPCommunity = u"public";

  // ---- log files ----
  // Names are LogFile "-" yyyymmdd ".txt" for number 0 and LogFile "-" yyyymmdd "-" number ".txt"
  // above it; the date is GetNow's, the day checks use the local date.

  // The base name of the log files (folder and program name).
  [[nodiscard]] String LogFile() const;
  // Sets the base name and continues in the highest numbered file of today under it.
  void SetLogFile(String Value);
  // The file the writer appends to.
  [[nodiscard]] String ActiveLogFile() const;
  // The running number of the active file, 0 for the plain one.
  [[nodiscard]] int32_t LogFileNumber() const;
  // The local day the active file belongs to.
  [[nodiscard]] TDateTime LogFileDate() const;
  // The name of today's file with the current number.
  [[nodiscard]] String GetLogFileName() const;
  // Probes today's names plain, 1, 2, ... up to the first missing one; the number of the last one
  // found, 0 when only the plain file or none exists (a missing plain file ends the search).
  [[nodiscard]] int32_t GetLastLogFileNumber() const;
  // The file one writer step appends to, given the entries the writer has written so far: on its
  // first step it continues the highest numbered file of today; a new local day starts at the plain
  // file; on a multiple of kLogFileCheckInterval a file of kLogFileSizeLimit bytes or more moves on
  // to the next number. Creates the base name's folder on the first step, every interval and on a
  // new day. Updates ActiveLogFile, LogFileNumber and LogFileDate. For the writer thread only.
  String PrepareLogFile(uint64_t WrittenCount);
  // The same file name rule for any base, day and number.
  [[nodiscard]] static String LogFileNameFor(StringView Base, TDateTime Day, int32_t Number);

  // ---- instance mutexes ----
  // A mutex is a lock every process of the machine sees, whatever its user, environment and network
  // namespace (platform::MachineMutex), held until CloseMutex or the object ends (at the latest when the
  // process ends). Names that make no lock file name are refused (false).

  // Why RegisterMutex did not take a mutex. Held: another holder has it, and Text names the holder
  // ("process 1234, user root") or is empty where the system does not tell. Otherwise Text says why this
  // process may not take it (its lock folder or file).
  struct MutexRefusal {
    bool Held = false;
    String Text;
  };

  // True when this call took the mutex; false when anyone (this object included) holds it.
  bool RegisterMutex(StringView Name) { return !RegisterMutexOrRefusal(Name).has_value(); }
  // RegisterMutex with the reason of a refusal: nullopt when this call took the mutex.
  std::optional<MutexRefusal> RegisterMutexOrRefusal(StringView Name);
  // Releases a mutex this object holds; true when the mutex exists (one held elsewhere is left
  // alone), false when nobody holds it.
  bool CloseMutex(StringView Name);
  // True when anyone holds the mutex.
  [[nodiscard]] bool IsMutexActive(StringView Name) const;
  // Waits up to Wait milliseconds (negative: without limit) for the mutex to be free; true also
  // after a time-out, false only when the wait itself failed.
  bool WaitForMutex(StringView Name, int32_t Wait) const;
  [[nodiscard]] const String& MutexFolder() const noexcept { return mutexFolder_; }

  // ---- console window ----

  // Console window settings are kept by the terminal here: does nothing, true.
  bool RegisterConsoleSettings() noexcept { return true; }
  // Sets the terminal title to GetConsoleTitleText when standard output is a terminal and not
  // AsService; false only when writing the title failed.
  bool SetConsoleTitle();
  // ServerName, followed by " (instance id " InstanceId ")" when InstanceId is above 0.
  [[nodiscard]] String GetConsoleTitleText() const;
  // True when console output may carry colours: standard output is a terminal and not AsService.
  [[nodiscard]] bool UseConsoleColors() const;
  // Blanks the terminal and puts the cursor top left when standard output is a terminal; true
  // unless writing failed.
  static bool ClsConsole();
  // True when input is waiting on standard input (it is consumed).
  static bool KeyPressed();
  // Polls KeyPressed every 500 ms until a key comes or, with WaitSeconds above 0, the waited time
  // exceeds WaitSeconds. Always true.
  static bool WaitForKeypressed(int32_t WaitSeconds);
  // The program's full file name and every argument, joined by single blanks and trimmed.
  [[nodiscard]] static String GetOwnCommandLine();

 protected:
  void SetStartParamMessage(String Text) override;
  [[nodiscard]] String GetDefaultStartParamIni() const override;

 private:
  [[nodiscard]] std::string LockName(StringView Name) const;

  AnsiString instanceToken_;
  SecretMask tokenMask_;

  mutable std::mutex fileLock_;  // guards the four log file fields
  String logFile_;
  String activeLogFile_;
  int32_t logFileNumber_ = 0;
  TDateTime logFileDate_ = 0;

  const String mutexFolder_;
  mutable std::mutex mutexLock_;  // guards mutexes_
  std::map<std::string, std::unique_ptr<platform::MachineMutex>> mutexes_;

  // Last: started when everything above is set up, stopped first.
  std::unique_ptr<TzoLogThread> logThread_;
};

}  // namespace zo
