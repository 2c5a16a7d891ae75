// zoProgram.h: the daemon's program block: start-up, main loop and shutdown (daemon).
#pragma once

#include <memory>

#include "daemon/zoDaemonState.h"
#include "daemon/zoLibraryBridge.h"
#include "daemon/zoStopGuard.h"
#include "host/zoConsoleTools.h"

namespace zo {
class TzoClassFactory;
class TzoConfigManager;
class TzoEngineManager;
}  // namespace zo

namespace zo::platform {
class ShutdownSignals;
}

namespace zo::daemon {

class TClientManager;
class TWorkThread;

inline constexpr char kDaemonDisplayName[] = "NORVO STOWGATE DAEMON";
inline constexpr char kDaemonTechName[] = "zostowgatesrv";
inline constexpr char16_t kConfigurationTable[] = u"zo_configuration";
inline constexpr int32_t kDefaultHttpPort = 4470;

// Exit codes of a run.
inline constexpr int kExitStopped = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitNotBegun = 2;
inline constexpr int kExitInstanceRunning = 3;

// One run of the daemon. Run returns the process exit code: kExitStopped after an orderly stop (or, with
// --checkinstance=true, when the instance id is free), kExitFailed when start-up or shutdown failed,
// kExitInstanceRunning when another process already serves the instance id and kExitNotBegun when this
// process may not take the instance lock (both with one line on stderr and in the log).
class TProgram final {
 public:
  TProgram();
  ~TProgram();
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;

  int Run();

 private:
  void StartUp();
  void MainLoop();
  void ShutDown();
  void WaitForWorkThread();
  // Removes the copies GETDOCEXT delivered in this run that no GETBLOB fetched, once the stop closed
  // the port and answered every request it took; logs how many went.
  void RemoveUnfetchedCopies();
  // Ends the process when Step of a stop did not end within Bound: logs which step and which requests it
  // could not finish, writes the log and exits with kExitFailed, freeing nothing.
  [[noreturn]] void EndStuckStop(const String& Step, StopGuard::Clock::duration Bound) noexcept;
  void LogStartupIdentity();
  // Logs which configuration database the configuration manager uses (never its password).
  void LogConfigurationDatabase();
  // Logs Line (unless it is logged already), releases the mutex, logs "done", frees the console tools and
  // writes Line whole on stderr.
  int EndAfterFailure(const String& Line, bool Log);
  // Ends a start that did not get the instance lock: the line that says why, on stderr and (unless only
  // checking) in the log; frees the console tools and the class factory.
  int EndRefusedStart(const TzoConsoleTools::MutexRefusal& Refusal, bool Log);

  DaemonState state_;
  std::unique_ptr<platform::ShutdownSignals> signals_;
  int32_t httpPort_ = kDefaultHttpPort;
  std::unique_ptr<TzoClassFactory> factory_;
  std::unique_ptr<TzoConsoleTools> tools_;
  std::unique_ptr<TzoConfigManager> config_;
  std::unique_ptr<TzoEngineManager> engines_;
  TLibraryBridge libraries_;
  std::unique_ptr<TClientManager> clients_;
  std::unique_ptr<TWorkThread> workThread_;
};

}  // namespace zo::daemon
