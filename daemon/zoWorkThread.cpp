// zoWorkThread.cpp: the work thread that serves configuration refreshes (daemon).
#include "daemon/zoWorkThread.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

#include "config/zoConfigManager.h"
#include "daemon/zoBaseConfiguration.h"
#include "daemon/zoHttpAdmin.h"
#include "daemon/zoTempFolder.h"
#include "foundation/text/zoTypes.h"
#include "host/zoConsoleTools.h"

namespace zo::daemon {
namespace {

// Niceness per priority; raising above normal needs privileges the daemon does not ask for, so those
// levels stay at normal.
int NiceFor(TzoThreadPriority priority) noexcept {
  switch (priority) {
    case tpIdle:
      return 19;
    case tpLowest:
      return 10;
    case tpLower:
      return 5;
    default:
      return 0;
  }
}

}  // namespace

String TWorkThread::RefreshFailure(const std::exception& Error) const {
  String message = Utf8ToString(Error.what());
  // A refresh reads nothing but the configuration database: when it is out of reach, say which one, with
  // the server's own reason rather than what the failed statement says ("database connection is not
  // open").
  const std::optional<String> database = UnreachableConfigurationDatabase(state_.ConfigManager);
  if (!database) return message;
  const String reason = state_.ConfigManager->ConnectError();
  return u"configuration database not reachable, " + *database + u": " + (reason.empty() ? message : reason);
}

TWorkThread::TWorkThread(DaemonState& state, std::chrono::milliseconds Tick) : state_(state), tick_(Tick) {}

TWorkThread::~TWorkThread() {
  abandoned_ = true;
  Join();
}

void TWorkThread::Start(int32_t ConfiguredPriority) {
  const TzoThreadPriority priority = TzoTypes::GetThreadPriority(ConfiguredPriority);
  state_.WorkThreadPriority = priority;
  state_.WorkThreadActive = true;
  thread_ = std::thread([this, priority] {
    const int nice = NiceFor(priority);
    if (nice != 0) setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
    Execute();
    state_.WorkThreadActive = false;
    state_.MainQueue.Queue([&state = state_] { WorkThreadTerminated(state); });
  });
}

void TWorkThread::Join() noexcept {
  if (thread_.joinable()) thread_.join();
}

void TWorkThread::Execute() {
  while (!abandoned_ && !(terminated_ && state_.ShutdownRequested)) {
    std::optional<String> failure;
    // Taken before it is served: a refresh asked for while this one runs is served after it, since
    // this one may already have read the value it changed.
    if (!state_.ShutdownRequested && state_.RefreshRequested.exchange(false)) {
      try {
        ServeRefresh();
      } catch (const std::exception& e) {
        failure = RefreshFailure(e);
      } catch (...) {
        failure = u"unknown exception";
      }
    }
    if (!state_.ShutdownRequested) {
      try {
        SweepWhenDue();
      } catch (const std::exception& e) {
        failure = Utf8ToString(e.what());
      }
    }
    for (RefusalLog* refusals : {&state_.HttpRefusals, &state_.TcpRefusals})
      LogRefusalSummaries(*state_.ConsoleTools, *refusals, RefusalLog::Clock::now());
    std::this_thread::sleep_for(tick_);
    if (failure)
      state_.ConsoleTools->Log(zoLog_Error, u"work thread processing exception (" + *failure + u")!");
  }
  // The windows still open at shutdown are summed up as they stand.
  for (RefusalLog* refusals : {&state_.HttpRefusals, &state_.TcpRefusals})
    LogRefusalSummaries(*state_.ConsoleTools, *refusals, RefusalLog::Clock::time_point::max());
}

void TWorkThread::ServeRefresh() {
  state_.ConfigManager->ResetCache();
  LoadBaseConfiguration(state_);
  state_.ConfigManager->PublishReadyState(state_.ConsoleTools->InstanceId);
  RefreshHttpHostNames(state_);
}

void TWorkThread::SweepWhenDue() {
  using namespace std::chrono;
  const double retentionMinutes = state_.Settings()->TempFileRetentionMinutes;
  const auto retention = duration_cast<system_clock::duration>(
      duration<double, std::ratio<60>>(std::max(retentionMinutes, 0.0)));
  const auto now = steady_clock::now();
  const auto due = [now](const std::optional<steady_clock::time_point>& last, steady_clock::duration period) {
    return !last || now - *last >= period;
  };
  const bool oldDue =
      retentionMinutes > 0 && due(lastSweep_, std::min<steady_clock::duration>(retention / 4, minutes(1)));
  // What ended processes left goes at the first tick and every minute, whether old files are swept or not.
  const bool leftDue = due(lastLeftSweep_, minutes(1));
  if (!oldDue && !leftDue) return;
  if (oldDue) lastSweep_ = now;
  lastLeftSweep_ = now;
  system_clock::time_point cutoff =
      oldDue ? system_clock::now() - retention : system_clock::time_point::min();
  // Files of the request in flight are in use, however old.
  const int64_t inUseSince = state_.TempFilesInUseSince.load();
  if (inUseSince != 0) {
    cutoff = std::min(
        cutoff, system_clock::time_point(duration_cast<system_clock::duration>(nanoseconds(inUseSince))));
  }
  const std::string tempPath = StringToUtf8(state_.TempPath);
  TempSweep sweep =
      SweepTempFolder(tempPath, cutoff, platform::RemovalClock::now() + kSweepTime, &state_.Run);
  // The converters' private folders are made in the system's temp folder, where it is another.
  std::error_code error;
  const std::filesystem::path systemTemp = std::filesystem::temp_directory_path(error);
  if (!error && !std::filesystem::equivalent(systemTemp, tempPath, error))
    sweep.Abandoned += SweepTempFolder(systemTemp.string(), system_clock::time_point::min()).Abandoned;
  if (sweep.Removed > 0) {
    state_.ConsoleTools->Log(zoLog_Delete, DecimalText(static_cast<int64_t>(sweep.Removed)) +
                                               u" temp file(s) older than the retention time removed");
  }
  if (sweep.Abandoned > 0) {
    state_.ConsoleTools->Log(zoLog_Delete, DecimalText(static_cast<int64_t>(sweep.Abandoned)) +
                                               u" job folder(s) and temp file(s) of ended processes removed");
  }
  if (sweep.Unanswered > 0) {
    state_.ConsoleTools->Log(zoLog_Delete,
                             DecimalText(static_cast<int64_t>(sweep.Unanswered)) +
                                 u" temp file(s) of requests that ended processes never answered removed");
  }
  for (const String& line : sweepFailures_.Untold(sweep)) state_.ConsoleTools->Log(zoLog_Warning, line);
}

void WorkThreadTerminated(DaemonState& state) {
  state.LiveThreadCount -= 1;
  state.ConsoleTools->Log(zoLog_Debug, u"thread TWorkThread finished");
}

}  // namespace zo::daemon
