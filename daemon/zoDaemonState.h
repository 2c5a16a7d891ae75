// zoDaemonState.h: the daemon's process-wide objects, values, flags and locks (daemon).
// The program block owns the objects and hands every thread one DaemonState; the state itself owns
// only values, counters, flags and locks.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "daemon/zoClientLog.h"
#include "daemon/zoLibraryBuffer.h"
#include "daemon/zoLibraryCodes.h"
#include "daemon/zoStampOptions.h"
#include "daemon/zoStopGuard.h"
#include "foundation/system/zoSpool.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "host/zoHttpHostNames.h"
#include "platform/posix/zoFileMarks.h"

namespace zo {
class TzoClassFactory;
class TzoConsoleTools;
class TzoConfigManager;
class TzoEngineManager;
}  // namespace zo

namespace zo::daemon {

// One name and value of the ArcLibConfig node, as handed to the archive library.
struct TArcLibConfigItem {
  String Name;
  String Value;
};

// The single values of the Basics node that requests and the HTTP interface read. A load builds a new
// snapshot and swaps it in whole, so a reader sees all old or all new values.
struct TBaseSettings {
  String DefaultConversionScheme;
  bool AlwaysConvertInput = false;
  bool AlwaysConvertOutput = false;
  int32_t WorkThreadPriority = 3;
  bool AcceptExternalRequests = false;
  bool UseTrustedIpList = true;
  std::vector<String> TrustedIps;
  int32_t TcpListenerPort = 5001;
  // Bounds of one request: its bytes on the wire, and what all its parts decode to, in MiB.
  int32_t MaxRequestMB = kDefaultMaxRequestMB;
  int32_t MaxDecodedRequestMB = kDefaultMaxDecodedRequestMB;
  // What all requests being read and decoded at once may keep in memory, in MiB; beyond it their
  // bytes go to spool files in TempPath.
  int32_t RequestMemoryMB = kDefaultRequestMemoryMB;

  // The defaults take a 1 GiB document in any of the protocol's forms (a Base64 part of a Base64
  // message on the wire; its Base64 text as a plain "#" part once decoded).
  static constexpr int32_t kDefaultMaxRequestMB = 2048;
  static constexpr int32_t kDefaultMaxDecodedRequestMB = 1536;
  static constexpr int32_t kDefaultRequestMemoryMB = 256;

  // Minutes after which the work thread removes the daemon's own files from TempPath; 0 keeps them.
  double TempFileRetentionMinutes = kDefaultTempFileRetentionMinutes;
  // MiB a document request must leave free on TempPath's file system, or it is refused; 0: no floor.
  int32_t MinFreeTempMB = kDefaultMinFreeTempMB;

  static constexpr double kDefaultTempFileRetentionMinutes = 1440;
  static constexpr int32_t kDefaultMinFreeTempMB = 1024;
};

// Bytes of a setting given in MiB.
[[nodiscard]] constexpr uint64_t MebiBytes(int32_t Value) noexcept { return static_cast<uint64_t>(Value) << 20; }

// One loaded business logic library: the configured path, the name it reported (upper-cased and
// trimmed) and its resolved entry.
struct TBusLogicLibraries {
  String Path;
  String Name;
  TBusLogicLibrary Func = nullptr;
};

// Calls that other threads queue for the main thread, which runs them from its 10 ms loop.
class MainThreadQueue final {
 public:
  void Queue(std::function<void()> Call);
  // Runs the calls queued so far, in order, without waiting for more. Returns how many ran.
  size_t RunQueued();

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> calls_;
};

class DaemonState final {
 public:
  DaemonState() = default;
  DaemonState(const DaemonState&) = delete;
  DaemonState& operator=(const DaemonState&) = delete;

  // ---- objects of the program block (not owned here; set at start-up, cleared at shutdown) ----
  TzoClassFactory* ClassFactory = nullptr;
  TzoConsoleTools* ConsoleTools = nullptr;
  TzoConfigManager* ConfigManager = nullptr;
  TzoEngineManager* EngineManager = nullptr;

  // ---- values fixed at start-up, before any server thread runs ----
  String TempPath;  // ends with "/"
  int32_t HttpPort = 4470;
  int32_t TcpPort = 5001;
  TDateTime StartTime = 0;
  // The same on the system clock, which files' times are read on.
  std::chrono::system_clock::time_point Started;
  // This run, as the files of its requests in flight are marked (RequestTempFiles).
  platform::RunMark Run;
  // The public web folder that "/pub/" files are served from (ends with "/"); empty: the product's
  // TzoNorvo::GetPubRootPath().
  String PublicPath;
  // The program that stamps PDFs in a child process; empty: zostamphelper beside the running program.
  std::string StampHelper;
  // The names besides IP addresses and "localhost" that a request on the HTTP port may give as its
  // Host (TzoIndy::ServerHostNames); set before the HTTP server starts, read again at a refresh.
  HttpHostNameSet HttpHostNames;

  // ---- refused requests, summed per client address and minute, each port on its own: a port probe
  // must not hide the first refusal of the HTTP port ----
  RefusalLog HttpRefusals;
  RefusalLog TcpRefusals;

  // ---- memory of the requests being read and decoded (RequestMemoryMB) ----
  MemoryBudget RequestMemory{MebiBytes(TBaseSettings::kDefaultRequestMemoryMB)};
  // Blocks that requests too large for the request thread's own memory are read into, kept from
  // request to request and counted in RequestMemory while a request holds one: a request that fits is
  // never written to a spool file nor read back from it.
  static constexpr size_t kKeptRequestBlocks = 4;
  static constexpr size_t kKeptRequestBlockBytes = 2 << 20;
  KeptBlocks RequestBlocks{kKeptRequestBlocks, kKeptRequestBlockBytes};
  // The process's resident bytes when the request threads' heaps were last given back to the system.
  std::atomic<uint64_t> ResidentAfterHeapTrim{0};

  // ---- the temp folder ----
  // When the document request in flight began (nanoseconds of the system clock since the epoch; 0
  // when none runs): the sweep leaves every file changed since alone. Set by RequestTempFiles.
  std::atomic<int64_t> TempFilesInUseSince{0};

  // ---- counters (milliseconds for the averages) ----
  std::atomic<uint32_t> HttpRequestCount{0};
  std::atomic<uint32_t> SocketRequestCount{0};
  std::atomic<uint32_t> AverageArchiveTime{0};
  std::atomic<uint32_t> AverageGetDocTime{0};

  // ---- flags ----
  std::atomic<bool> ShutdownRequested{false};
  // Set when an orderly stop begins: a document request that has not begun its work by then is answered
  // with the refusal of a stopping daemon instead.
  std::atomic<bool> Stopping{false};
  std::atomic<bool> RefreshRequested{false};
  // Main thread only.
  int32_t LiveThreadCount = 0;
  // The work thread's state for the status XML.
  std::atomic<bool> WorkThreadActive{false};
  std::atomic<int32_t> WorkThreadPriority{3};

  // The requests the server threads serve, for a stop that cannot wait for one to name it.
  RequestsAtWork AtWork;

  // ---- locks ----
  // Held for the whole of each QUERYEXT, GETDOCEXT and CREATEDOCEXT request (taken through DocTurn).
  std::timed_mutex DocLock;
  // Written by the base configuration load; read by PDF stamping. Guards ArcLibConfig,
  // StampRemoveDefs, StampOptions and StampLimits.
  std::shared_mutex ConfigLock;
  std::vector<TArcLibConfigItem> ArcLibConfig;
  TStampRemoveDefs StampRemoveDefs;
  TStampOptions StampOptions;
  TStampLimits StampLimits;

  // ---- base configuration snapshot ----
  [[nodiscard]] std::shared_ptr<const TBaseSettings> Settings() const;
  void SetSettings(std::shared_ptr<const TBaseSettings> Value);
  // True when Address is in the trusted list (letter case ignored).
  [[nodiscard]] bool IsTrusted(StringView Address) const;
  // What masks the instance token, which no log line may carry in any form (zoClientLog.h masks it
  // before a value is cut); an empty mask without console tools.
  [[nodiscard]] const SecretMask& LogMask() const noexcept;

  // ---- library state (filled by the library loader; requests use it under DocLock) ----
  TBusLogicLibrary ArchiveRequestFunc = nullptr;
  std::vector<TBusLogicLibraries> BusLogicLibraryList;
  std::optional<LibraryBuffer> RequestBuffer;
  std::optional<LibraryBuffer> MessageBuffer;

  // ---- synchronised calls for the main thread ----
  MainThreadQueue MainQueue;

 private:
  mutable std::mutex settingsMutex_;
  std::shared_ptr<const TBaseSettings> settings_ = std::make_shared<const TBaseSettings>();
};

// One document request's turn at DocLock: waits until DocLock is free or an orderly stop begins, whichever
// comes first, so a request waiting behind one that never ends is still answered at a stop. Holds DocLock
// while it lives when Held().
class DocTurn final {
 public:
  explicit DocTurn(DaemonState& State);
  ~DocTurn();
  DocTurn(const DocTurn&) = delete;
  DocTurn& operator=(const DocTurn&) = delete;

  // False when the stop began before DocLock was free.
  [[nodiscard]] bool Held() const noexcept { return held_; }

 private:
  DaemonState& state_;
  bool held_ = false;
};

}  // namespace zo::daemon
