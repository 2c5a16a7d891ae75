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

// One run of the daemon. Run returns the process exit code: 0 after an orderly stop and when another
// process already serves the instance id (silently); 1 when start-up or shutdown failed.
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
  void LogStartupIdentity();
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
