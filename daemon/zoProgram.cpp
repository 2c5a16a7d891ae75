// zoProgram.cpp: the daemon's program block: start-up, main loop and shutdown (daemon).
#include "daemon/zoProgram.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "config/zoConfigManager.h"
#include "config/zoDataLink.h"
#include "config/zoNorvo.h"
#include "daemon/zoBaseConfiguration.h"
#include "daemon/zoClientManager.h"
#include "daemon/zoStartParameterCheck.h"
#include "daemon/zoTempFolder.h"
#include "daemon/zoWorkThread.h"
#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoTypes.h"
#include "host/zoClassFactory.h"
#include "host/zoConsoleTools.h"
#include "platform/console/zoConsole.h"
#include "platform/console/zoServiceNotify.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterUser.h"
#include "platform/posix/zoTreeRemoval.h"
#include "platform/process/zoMemoryGroup.h"

namespace zo::daemon {
namespace {

constexpr auto kMainLoopTick = std::chrono::milliseconds(10);
constexpr char16_t kCheckInstanceParameter[] = u"checkinstance";
// How long a stop waits for the removal of stopped converters' job folders, within a service manager's
// usual time-out.
constexpr auto kRemovalsAtStop = std::chrono::seconds(20);
// What a step of a stop may take beyond the bound of its own waits, and the bound of a step without one.
constexpr auto kStepSlack = std::chrono::seconds(5);
constexpr auto kStepBound = std::chrono::seconds(20);

// Ends a start whose configuration database cannot be opened, after the line that says why.
class ConfigurationUnavailable final : public std::exception {
 public:
  explicit ConfigurationUnavailable(String Line) : line_(std::move(Line)) {}
  [[nodiscard]] const char* what() const noexcept override { return "configuration database unavailable"; }
  [[nodiscard]] const String& Line() const noexcept { return line_; }

 private:
  String line_;
};

}  // namespace

TProgram::TProgram() = default;

TProgram::~TProgram() = default;

int TProgram::Run() {
  platform::SetConsoleTitle(kDaemonDisplayName, true);
  signals_ = std::make_unique<platform::ShutdownSignals>(state_.ShutdownRequested);

  // Failures up to here are not the general handler's: they leave the process through main's handler.
  factory_ = std::make_unique<TzoClassFactory>();
  factory_->ServerName = kDaemonDisplayName;
  factory_->TechAppName = kDaemonTechName;
  factory_->LoadN4Configuration();
  tools_ = factory_->CreateKelvanServiceConsoleTools();
  state_.ConsoleTools = tools_.get();
  state_.ClassFactory = factory_.get();
  httpPort_ =
      TzoTypes::VarToInteger(tools_->GetStartParameter(u"port", Variant::Int32(kDefaultHttpPort), "--", "="));
  state_.HttpPort = httpPort_;

  // Only asks whether the id is free (scripts/start.sh, before it touches the demo's configuration).
  const bool checkOnly = TzoTypes::VarToBoolean(
      tools_->GetStartParameter(kCheckInstanceParameter, Variant::Bool(false), "--", "="));
  if (const auto refusal = tools_->RegisterMutexOrRefusal(tools_->MutexName)) {
    return EndRefusedStart(*refusal, !checkOnly);
  }
  if (checkOnly) {
    tools_->CloseMutex(tools_->MutexName);
    state_.ConsoleTools = nullptr;
    tools_.reset();
    return kExitStopped;
  }
  try {
    StartUp();
    MainLoop();
    ShutDown();
    return kExitStopped;
  } catch (const LibraryStartupAbort& e) {
    return EndAfterFailure(e.Line(), false);
  } catch (const ConfigurationUnavailable& e) {
    return EndAfterFailure(e.Line(), false);
  } catch (const std::exception& e) {
    // A configuration database lost while starting (the server stopped) is one line that names it.
    if (const std::optional<String> database = UnreachableConfigurationDatabase(config_.get())) {
      return EndAfterFailure(u"configuration database lost during start-up (" + *database + u": " +
                                 Utf8ToString(e.what()) + u")",
                             true);
    }
    return EndAfterFailure(u"unexpected exception (" + Utf8ToString(e.what()) + u")", true);
  }
}

void TProgram::StartUp() {
  state_.TempPath = TzoNorvo::GetTempPath(true, false);
  state_.StartTime = TzoDateTime::Now();
  state_.Started = std::chrono::system_clock::now();
  state_.Run = platform::NewRun(tools_->InstanceId);
  LogStartupIdentity();

  tools_->Log(zoLog_Startup, u"starting config manager version 5.4.0");
  config_ = std::make_unique<TzoConfigManager>(false, u"", kConfigurationTable);
  config_->RaiseExceptions = true;
  config_->CacheEnabled = true;
  state_.ConfigManager = config_.get();
  LogConfigurationDatabase();
  if (!config_->IsConnected()) {
    // Nothing can be served without the configuration: a database that cannot be opened ends the start
    // at once, with the one line that names the file or server and the reason.
    if (const String reason = config_->ConnectError(); !reason.empty()) {
      String line = u"configuration database cannot be opened (" + reason + u")";
      tools_->Log(zoLog_Error, line);
      throw ConfigurationUnavailable(std::move(line));
    }
    tools_->Log(zoLog_Warning, u"configmanager is not connected to database (" + config_->Message() + u")");
  }

  tools_->Log(zoLog_Startup, u"publishing instance token");
  (void)config_->PublishInstanceToken(tools_->InstanceToken(), tools_->InstanceId, httpPort_);

  LoadBaseConfiguration(state_);
  const auto settings = state_.Settings();
  state_.TcpPort = settings->TcpListenerPort;
  // What a daemon killed while it converted left running ends before groups and leases are made anew.
  const size_t left = platform::EndProcessesOfEndedGroups() +
                      (platform::ConvertersRunAsOwnUsers() ? platform::EndProcessesOfFreeLeases() : 0);
  if (left > 0)
    tools_->Log(zoLog_Warning, DecimalText(static_cast<int64_t>(left)) +
                                   u" process(es) of conversions of ended processes ended");
  // Where conversions get no memory group, the kernel memory they may hold is bounded less strictly.
  const platform::MemoryGroupSupport groups = platform::PrepareMemoryGroups();
  tools_->Log(groups.available ? zoLog_Startup : zoLog_Warning, Utf8ToString(groups.text));

  tools_->Log(zoLog_Startup, u"starting engine manager version 8.6.1");
  engines_ = std::make_unique<TzoEngineManager>();
  // Engine messages ("engine message: ...") and the engines' own lines go to the daemon's log.
  engines_->ConsoleTools = tools_.get();
  state_.EngineManager = engines_.get();

  libraries_.LoadArchiveLibrary(state_);
  libraries_.LoadBusinessLogicLibraries(state_);

  tools_->Log(zoLog_Startup, u"starting client manager");
  clients_ = std::make_unique<TClientManager>(state_, *factory_, httpPort_, state_.TcpPort);

  tools_->Log(zoLog_Startup, u"starting threads");
  workThread_ = std::make_unique<TWorkThread>(state_);
  workThread_->Start(settings->WorkThreadPriority);

  (void)config_->PublishReadyState(tools_->InstanceId);
  tools_->Log(zoLog_Startup, u"waiting for some work");
  // Under systemd, `systemctl status` shows whether the listeners run: a daemon without them keeps
  // running and would otherwise look healthy.
  (void)platform::NotifyServiceReady(clients_->ListenerStatus());
}

void TProgram::LogStartupIdentity() {
  tools_->Log(zoLog_Startup, u"welcome to " + Widen(kDaemonDisplayName));
  tools_->Log(zoLog_Startup, u"version " + TzoNorvo::GetProgramVersionString());
  tools_->Log(zoLog_Startup, u"instance id is " + DecimalText(tools_->InstanceId));
  // The token authorises administration requests: only its masked form is logged.
  tools_->Log(zoLog_Startup, u"instance token is " + AnsiToString(MaskSecret(tools_->InstanceToken())));
  // A mistyped parameter (--prot=10304) would otherwise leave its default in force without a word.
  std::vector<String> arguments;
  for (int32_t i = 1; i <= TzoConsoleTools::ParamCount(); ++i)
    arguments.push_back(TzoConsoleTools::ParamStrW(i));
  for (const String& warning : IgnoredStartParameterWarnings(arguments, tools_->LogMask())) {
    tools_->Log(zoLog_Warning, warning);
  }
}

void TProgram::LogConfigurationDatabase() {
  // Without a connection string (a data-link file that cannot be read) the error line below says why.
  if (config_->ConnectionString().empty()) return;
  try {
    tools_->Log(zoLog_Startup,
                u"configuration database is " + DescribeConfigurationDatabase(config_->ConnectionString()));
  } catch (const std::exception&) {  // a string that names no database: the connection error says so
  }
}

void TProgram::MainLoop() {
  // A stop requested while starting (a signal, /ZOSHUTDOWN) is kept: it ends the run once start-up
  // is complete, so a service manager's stop is never lost.
  while (!state_.ShutdownRequested) {
    state_.MainQueue.RunQueued();
    std::this_thread::sleep_for(kMainLoopTick);
  }
  // A stop by a signal says so, as /ZOSHUTDOWN logs its request.
  if (const int signal = platform::ShutdownSignals::Received(); signal != 0)
    tools_->Log(zoLog_Shutdown, u"shutdown request by signal " + Utf8ToString(platform::SignalName(signal)));
}

void TProgram::WaitForWorkThread() {
  try {
    state_.LiveThreadCount = 1;
    workThread_->Terminate();
    while (state_.LiveThreadCount > 0) {
      state_.MainQueue.RunQueued();
      std::this_thread::sleep_for(kMainLoopTick);
    }
    workThread_->Join();
    workThread_.reset();
  } catch (const std::exception& e) {
    tools_->Log(zoLog_Error, u"thread shutdown exception (" + Utf8ToString(e.what()) + u")");
  }
}

void TProgram::ShutDown() {
  // No document request begins its work from now on; those waiting for DocLock are refused with a reason.
  state_.Stopping = true;
  // A request waiting for a converter or the stamp helper must not hold up the stop.
  platform::SetConvertersStopping(true);
  (void)platform::NotifyServiceStopping();
  tools_->Log(zoLog_Shutdown, u"waiting for threads");
  {
    // A step that outlives its bound ends the process: a stuck thread cannot keep the daemon running.
    StopGuard guard(
        [this](const String& Step, StopGuard::Clock::duration Bound) { EndStuckStop(Step, Bound); });
    // Every request taken is answered, with its result or the refusal, before anything it uses is freed;
    // no connection is taken after this.
    guard.Begin(u"answering the requests taken",
                std::max(TClientManager::kStopReadGrace, TClientManager::kStopGrace) + kStepSlack);
    if (clients_) clients_->StopRequests();
    guard.Begin(u"removing the copies no GETBLOB fetched", kSweepTime + kStepSlack);
    RemoveUnfetchedCopies();
    // The work thread may be in a sweep of the temp folder and one of the system's.
    guard.Begin(u"stopping the work thread", 2 * kSweepTime + kStepSlack);
    WaitForWorkThread();
    tools_->Log(zoLog_Shutdown, u"threads finished");
    tools_->Log(zoLog_Shutdown, u"deallocating interfaces und buffers");

    // The listeners stop before the libraries are finalised, so no request reaches a finalised library
    // or a freed buffer.
    guard.Begin(u"stopping the servers", kStepBound);
    clients_.reset();
    guard.Begin(u"finalising the libraries", kStepBound);
    libraries_.FinalizeLibraries(state_);
    libraries_.FreeBuffers(state_);
    // Job folders of converters stopped on the way out are removed before the stop ends; a start removes
    // what a crash leaves.
    guard.Begin(u"removing the job folders of stopped converters", kRemovalsAtStop + kStepSlack);
    if (!platform::FinishRemovals(platform::RemovalClock::now() + kRemovalsAtStop)) {
      tools_->Log(zoLog_Warning,
                  u"job folders of stopped converters are still being removed; the next start "
                  u"removes what is left");
    }

    guard.Begin(u"closing the configuration and engine managers", kStepBound);
    state_.ConfigManager = nullptr;
    config_.reset();
    state_.EngineManager = nullptr;
    engines_.reset();
    state_.SetSettings(nullptr);
    state_.ClassFactory = nullptr;
    factory_.reset();
  }

  signals_.reset();
  tools_->CloseMutex(tools_->MutexName);
  tools_->Log(zoLog_Shutdown, u"done");
  state_.ConsoleTools = nullptr;
  tools_.reset();
}

int TProgram::EndRefusedStart(const TzoConsoleTools::MutexRefusal& Refusal, bool Log) {
  // The holder keeps serving; an operator must be able to tell this end from a start, and whom to ask.
  const String instance = u"instance id " + DecimalText(tools_->InstanceId);
  const String line = Refusal.Held ? instance + u" is already running" +
                                         (Refusal.Text.empty() ? String() : u" (" + Refusal.Text + u")")
                                   : instance + u" cannot be locked: " + Refusal.Text;
  if (Log) tools_->Log(zoLog_Error, line);
  state_.ConsoleTools = nullptr;
  factory_.reset();
  tools_.reset();  // writes what was logged
  std::fprintf(stderr, "%s: %s\n", kDaemonTechName, StringToUtf8(line).c_str());
  return Refusal.Held ? kExitInstanceRunning : kExitNotBegun;
}

void TProgram::EndStuckStop(const String& Step, StopGuard::Clock::duration Bound) noexcept {
  try {
    std::vector<String> lines = {
        u"the stop could not end in order: " + Step + u" did not end within " +
        DecimalText(std::chrono::duration_cast<std::chrono::seconds>(Bound).count()) + u" s"};
    for (const String& request : state_.AtWork.Describe())
      lines.push_back(u"the stop could not finish " + request + u": the process ends without it");
    for (const String& line : lines) {
      tools_->Log(zoLog_Error, line);
      std::fprintf(stderr, "%s: %s\n", kDaemonTechName, StringToUtf8(line).c_str());
    }
    tools_->Log(zoLog_Shutdown, u"done");
    tools_->FinishLogging();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the process ends all the same
  }
  // Nothing is freed: a stuck thread may still use it. The kernel releases the instance lock.
  std::_Exit(kExitFailed);
}

void TProgram::RemoveUnfetchedCopies() {
  // The port is closed and every request it took answered: a GETBLOB of a copy GETDOCEXT delivered
  // cannot come any more, and the copy would only wait for the sweep; unless the operator keeps every
  // file (TempFileRetentionMinutes 0).
  if (state_.Settings()->TempFileRetentionMinutes <= 0) return;
  const size_t removed =
      RemoveCopiesOfRun(StringToUtf8(state_.TempPath), TempFileInstance(tools_->InstanceToken()),
                        state_.Started, platform::RemovalClock::now() + kSweepTime);
  if (removed > 0) {
    tools_->Log(zoLog_Delete,
                DecimalText(static_cast<int64_t>(removed)) +
                    u" blob file(s) GETDOCEXT delivered and no GETBLOB fetched before the stop removed");
  }
}

int TProgram::EndAfterFailure(const String& Line, bool Log) {
  // Stop the threads first: they must not outlive the objects they use.
  platform::SetConvertersStopping(true);
  clients_.reset();
  workThread_.reset();
  if (Log) tools_->Log(zoLog_Error, Line);
  tools_->CloseMutex(tools_->MutexName);
  tools_->Log(zoLog_Shutdown, u"done");
  state_.ConsoleTools = nullptr;
  tools_.reset();
  // The console cuts long lines, a service has none: the reason is also written whole where a terminal
  // and the service manager's journal show it.
  std::fprintf(stderr, "%s: %s\n", kDaemonTechName, StringToUtf8(Line).c_str());
  return kExitFailed;
}

}  // namespace zo::daemon
