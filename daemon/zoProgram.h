// zoProgram.h: the daemon's program block: start-up, main loop and shutdown (daemon).
#pragma once

#include <memory>

#include "daemon/zoDaemonState.h"
#include "daemon/zoLibraryBridge.h"

namespace zo {
class TzoClassFactory;
class TzoConsoleTools;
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
inline constexpr int kExitInstanceRunning = 3;

// One run of the daemon. Run returns the process exit code: kExitStopped after an orderly stop,
// kExitFailed when start-up or shutdown failed, kExitInstanceRunning (with one line on stderr) when
// another process already serves the instance id.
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
  void LogStartupIdentity();
  // Logs which configuration database the configuration manager uses (never its password).
  void LogConfigurationDatabase();
  // Logs the failure, releases the mutex, logs "done" and frees the console tools.
  int EndAfterFailure(const String* Message);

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
