// Tests of the watch over a running converter: the bounds no per-file limit can keep (the free space
// over many files, the memory of many processes), the file size limit under the floor, the stop, and a
// killed converter that is slow to end.
#include "platform/office/zoConverterJob.h"

#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterRun.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoConverterUser.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/process/zoMemoryGroup.h"
#include "platform/process/zoProcessTable.h"
#include "tests/platform/office/zoOfficeTestFiles.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

constexpr uint64_t kMB = uint64_t{1} << 20;

// A converter of the python body, run confined in a job folder of a small file system of its own until
// it ends or the watch stops it.
class Watched : public ::testing::Test {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: needs root to mount a file system of its own";
    ASSERT_TRUE(small_.Mounted());
    fs::create_directory(Temp());
  }
  // The job folders' parent, below the small file system's root (so a job folder's mount shows it).
  [[nodiscard]] std::string Temp() const { return Small() + "/temp"; }
  [[nodiscard]] std::string Small() const { return dir_.Folder() + "small"; }

  ConversionOutcome Run(const std::string& body, const ConverterBounds& bounds,
                        const std::string& sandbox = std::string(kSandboxProgram),
                        std::chrono::milliseconds timeLimit = seconds(60)) const {
    const std::string program = dir_.Folder() + "converter";
    test::WriteFileBytes(program,
                         "#!/usr/bin/python3\nimport os, signal, sys, time\n"
                         "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n" +
                             body);
    EXPECT_EQ(chmod(program.c_str(), 0755), 0);
    ConverterSettings settings{program, timeLimit, Temp(), sandbox};
    settings.bounds = bounds;
    PrivateFolder job(Temp(), "job-");
    return RunConverter({program}, job, {}, settings, "probe", ConversionDeadline(settings));
  }
  [[nodiscard]] uint64_t Free() const { return FreeBytes(PrivateFolder(Temp()).Descriptor()).value_or(0); }

  test::TempDir dir_;
  test::SmallFileSystem small_{Small(), 96 * kMB};
};

TEST_F(Watched, AConverterPastABoundIsStoppedSayingWhich) {
  // Writes files of size MB each, count of them; or keeps MB touched in each of count processes.
  const auto files = [](int size, int count) {
    return "for i in range(" + std::to_string(count) + "):\n    open('f%d' % i, 'wb').write(b'x' * (" +
           std::to_string(size) + " << 20))\n";
  };
  const std::string processes =
      "for i in range(4):\n    if os.fork() == 0:\n        held = b'x' * (100 << 20)\n        "
      "time.sleep(60)\n"
      "time.sleep(60)\n";
  const uint64_t free = Free();
  ASSERT_GT(free, 90 * kMB);
  const struct {
    const char* note;
    std::string body;
    ConverterBounds bounds;
    std::string reason;  // the start of it
    bool floorMayStopFirst = false;
  } cases[] = {
      // Each file is below the file size limit; together they pass the floor (and are kept: on a tmpfs
      // they are written faster than the watch looks).
      {"files",
       files(4, 20) + "time.sleep(60)\n",
       {1024 * kMB, 1024 * kMB, free - 30 * kMB},
       "probe was stopped: fewer than " + std::to_string((free - 30 * kMB) / kMB) + " MB stayed free"},
      // One file is cut where it would pass the floor, unless the watch sees the floor reached first.
      {"one file",
       files(60, 1),
       {1024 * kMB, 1024 * kMB, free - 20 * kMB},
       "probe wrote a file larger than ",
       true},
      // Each process is below the address-space limit; together they pass the memory bound.
      {"processes",
       processes,
       {1024 * kMB, 256 * kMB, 0},
       "probe passed its memory limit (ConverterMemoryMB 256) and was stopped"},
  };
  const std::string floorReached = "probe was stopped: fewer than ";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const auto started = std::chrono::steady_clock::now();
    const ConversionOutcome outcome = Run(c.body, c.bounds);
    EXPECT_FALSE(outcome.done);
    EXPECT_TRUE(outcome.reason.starts_with(c.reason) ||
                (c.floorMayStopFirst && outcome.reason.starts_with(floorReached)))
        << outcome.reason;
    EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(30));
    EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
  }
}

// A converter that leaves a writer running in a session of its own, its parent gone: when the run
// returns, the writer is gone too, confined or not, so nothing changes the job folder afterwards.
TEST_F(Watched, NothingTheConverterStartedOutlivesIt) {
  const std::string marker = "zo-writer-" + dir_.Path().filename().string();
  const std::string body =
      "if os.fork() == 0:\n    os.setsid()\n    if os.fork() == 0:\n"
      "        os.execvp('sh', ['sh', '-c', 'while :; do echo x >> grown; done', '" +
      marker + "'])\n    os._exit(0)\nos.wait()\nwhile not os.path.exists('grown'): time.sleep(0.01)\n";
  for (const std::string sandbox : {"bwrap", ""}) {
    SCOPED_TRACE(sandbox);
    EXPECT_TRUE(Run(body, {}, sandbox).done);
    EXPECT_EQ(test::ProcessesNaming(marker), 0);
    EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
  }
}

// Holds on to a process as a debugger does: once it has died it stays a zombie that only the debugger may
// reap, so everything above it waits for its end, as a busy machine can make it wait for seconds.
class Debugger final {
 public:
  explicit Debugger(int pid) : pid_(ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 ? pid : 0) {}
  ~Debugger() { Release(); }
  Debugger(const Debugger&) = delete;
  Debugger& operator=(const Debugger&) = delete;

  [[nodiscard]] bool Holds() const noexcept { return pid_ > 0; }
  // Lets the process end: kills it, if it still runs, and reaps its report.
  void Release() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, __WALL);
    pid_ = 0;
  }

 private:
  int pid_;
};

// A converter stopped by the watch (here for the stop of all converters; its time limit and bounds stop it
// the same way) whose end is held up: the run returns soon all the same, and its job folder stays until the
// converter has ended, then goes.
TEST_F(Watched, AKilledConverterSlowToEndIsNotWaitedFor) {
  std::atomic<bool> returned = false;
  ConversionOutcome outcome;
  std::promise<void> looked;
  std::thread run([&, lookedAt = looked.get_future()] {
    outcome =
        Run("import ctypes\nctypes.CDLL(None).prctl(15, b'zo-held', 0, 0, 0)\n"  // PR_SET_NAME
            "open('ready', 'w').close()\ntime.sleep(60)\n",
            {}, "");
    returned = true;
    // The supervisor ends with the thread that started it: this one outlives the look at the folder.
    lookedAt.wait();
  });
  // The id the converter knows itself by is one of its PID namespace: it is found by the name it took.
  int converter = 0;
  EXPECT_TRUE(test::Eventually([&] {
    for (const auto& job : fs::directory_iterator(Temp())) {
      if (!fs::exists(job.path() / "ready")) continue;
      for (const auto& entry : fs::directory_iterator("/proc")) {
        if (test::ReadFileBytes(entry.path() / "comm") == "zo-held\n")
          converter = std::atoi(entry.path().filename().c_str());
      }
    }
    return converter > 0;
  }));
  Debugger debugger(converter);
  EXPECT_TRUE(debugger.Holds());
  SetConvertersStopping(true);
  // Without the debugger's release the converter never ends: a run that waited for it would not return.
  EXPECT_TRUE(test::Eventually([&returned] { return returned.load(); }, kKilledGrace + seconds(10)));
  SetConvertersStopping(false);
  const bool folderKept = !fs::is_empty(Temp());
  looked.set_value();
  debugger.Release();
  run.join();
  EXPECT_EQ(outcome.reason, "probe was stopped: the program is shutting down");
  EXPECT_TRUE(folderKept);
  EXPECT_TRUE(test::Eventually([this] { return fs::is_empty(Temp()); }));
}

TEST_F(Watched, AConverterIsStoppedWhenConvertersStop) {
  std::thread stopper([this] {
    EXPECT_TRUE(test::Eventually([this] { return test::ProcessesNaming(Temp()) > 0; }));
    SetConvertersStopping(true);
  });
  const auto started = std::chrono::steady_clock::now();
  const ConversionOutcome outcome = Run("time.sleep(60)\n", {});
  stopper.join();
  EXPECT_EQ(outcome.reason, "probe was stopped: the program is shutting down");
  EXPECT_LT(std::chrono::steady_clock::now() - started, seconds(20));
  // Stopping, nothing starts.
  EXPECT_EQ(Run("open('started', 'w')\n", {}).reason, "probe was stopped: the program is shutting down");
  SetConvertersStopping(false);
  EXPECT_TRUE(test::Eventually([this] { return test::ProcessesNaming(Temp()) == 0; }));
  EXPECT_TRUE(Run("pass\n", {}).done);
}

// Every process below pid, each before its children.
std::vector<int> Descendants(int pid) {
  std::vector<int> found;
  for (std::vector<int> waiting = ChildrenOf(pid); !waiting.empty();) {
    const int next = waiting.back();
    waiting.pop_back();
    found.push_back(next);
    for (const int child : ChildrenOf(next)) waiting.push_back(child);
  }
  return found;
}

char StateOf(int pid) {
  const std::string stat = test::ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? 0 : stat[close + 2];
}

// A starter of a converter that dies at any step of the start (before the program joins its memory group,
// before its filter is loaded, in a stopped program inside the sandbox, which bwrap set up) leaves no
// process behind, confined or not: the supervisor takes the starter's end as a stop and ends everything
// below it, and the next start's sweep finds nothing of the conversion's user id either.
TEST(KilledStarter, LeavesNoProcessAtAnyStepOfTheStart) {
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  for (const std::string sandbox : {"bwrap", ""}) {
    for (const std::string step : {"group", "filter", "program"}) {
      SCOPED_TRACE(step + (sandbox.empty() ? ", unconfined" : ", confined"));
      ProcessOptions options;
      options.output = OutputMode::kDiscard;
      ChildProcess starter = StartProcess({ZO_JOB_STARTER, "run", dir.Folder(), sandbox, step}, options);
      int stopped = 0;
      ASSERT_TRUE(test::Eventually([&] {
        for (const int pid : Descendants(starter.Pid()))
          if (StateOf(pid) == 'T') stopped = pid;
        return stopped != 0;
      }));
      const std::vector<int> below = Descendants(starter.Pid());
      std::vector<uint32_t> leased;
      for (const UserProcess& process : ProcessesOfUsers(kFirstConverterUserId, kConverterUserIds))
        if (std::find(below.begin(), below.end(), process.pid) != below.end()) leased.push_back(process.uid);
      ASSERT_TRUE(TerminateProcess(starter.Pid()));
      EXPECT_TRUE(starter.Wait(seconds(30)));
      (void)kill(stopped, SIGCONT);  // what nothing killed goes on with its start
      EXPECT_TRUE(test::Eventually([&below] {
        return std::none_of(below.begin(), below.end(), [](int pid) { return IsProcessRunning(pid); });
      }));
      (void)EndProcessesOfEndedGroups();
      if (ConvertersRunAsOwnUsers()) (void)EndProcessesOfFreeLeases();
      for (const uint32_t uid : leased) EXPECT_TRUE(ProcessesOfUsers(uid, 1).empty()) << uid;
    }
  }
}

// Follows a stopped process as a debugger does, from its continuation to its first fork (or clone): the
// moment a sandbox's first process exists and waits for its parent to set it up.
class ForkWatch final {
 public:
  explicit ForkWatch(int pid) : pid_(pid) {
    constexpr long kEvents = PTRACE_O_TRACEFORK | PTRACE_O_TRACEVFORK | PTRACE_O_TRACECLONE | PTRACE_O_TRACEEXEC;
    if (ptrace(PTRACE_SEIZE, pid, nullptr, kEvents) != 0) pid_ = 0;
  }
  ~ForkWatch() {
    for (const int pid : {child_, pid_})
      if (pid > 0) (void)ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
  }
  ForkWatch(const ForkWatch&) = delete;
  ForkWatch& operator=(const ForkWatch&) = delete;

  // Continues the process until it forked; the child, held where it starts, or 0 when it ended first.
  int UntilFork() {
    if (pid_ <= 0 || kill(pid_, SIGCONT) != 0) return 0;
    for (;;) {
      int status = 0;
      if (waitpid(pid_, &status, __WALL) != pid_ || WIFEXITED(status) || WIFSIGNALED(status)) return 0;
      const int event = status >> 16;
      if (event == PTRACE_EVENT_FORK || event == PTRACE_EVENT_VFORK || event == PTRACE_EVENT_CLONE) {
        unsigned long child = 0;
        (void)ptrace(PTRACE_GETEVENTMSG, pid_, nullptr, &child);
        child_ = static_cast<int>(child);
        (void)waitpid(child_, &status, __WALL);  // its first stop
        return child_;
      }
      const int signal = WIFSTOPPED(status) && event == 0 && WSTOPSIG(status) != SIGSTOP ? WSTOPSIG(status) : 0;
      (void)ptrace(PTRACE_CONT, pid_, nullptr, signal);
    }
  }

 private:
  int pid_;
  int child_ = 0;
};

// A starter that dies the moment bwrap made the sandbox's first process, which then waits for bwrap to set
// it up (its user mappings) before it takes bwrap's end as its own: neither is left. Where the supervisor
// dies with the starter (killed as well), that first process is left waiting, and the next start's sweep
// ends it: it runs in the memory group of an ended process and as a user id whose lease nobody holds.
TEST(KilledStarter, LeavesNoSandboxWaitingForItsSetUp) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: following bwrap as a debugger needs root";
  test::TempDir dir;
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  for (const bool withSupervisor : {false, true}) {
    SCOPED_TRACE(withSupervisor ? "the supervisor killed too" : "the starter killed");
    ProcessOptions options;
    options.output = OutputMode::kDiscard;
    ChildProcess starter = StartProcess({ZO_JOB_STARTER, "run", dir.Folder(), "bwrap", "filter"}, options);
    int stopped = 0;
    ASSERT_TRUE(test::Eventually([&] {
      for (const int pid : Descendants(starter.Pid()))
        if (StateOf(pid) == 'T') stopped = pid;
      return stopped != 0;
    }));
    const std::vector<int> supervisor = ChildrenOf(starter.Pid());
    ASSERT_EQ(supervisor.size(), 1u);
    int sandboxInit = 0;
    {
      ForkWatch watch(stopped);
      sandboxInit = watch.UntilFork();
      ASSERT_GT(sandboxInit, 0);
      if (withSupervisor) {
        ASSERT_TRUE(TerminateProcess(supervisor.front()));
      }
      ASSERT_TRUE(TerminateProcess(starter.Pid()));
      EXPECT_TRUE(starter.Wait(seconds(30)));
    }
    const auto ended = [&] { return !IsProcessRunning(sandboxInit) && !IsProcessRunning(stopped); };
    if (withSupervisor) {
      EXPECT_TRUE(test::Eventually([&] { return !IsProcessRunning(stopped); }));
      // Left for the sweep, unless a daemon that another test started meanwhile swept it first.
      const bool left = IsProcessRunning(sandboxInit);
      const size_t swept = EndProcessesOfEndedGroups() + EndProcessesOfFreeLeases();
      if (left) {
        EXPECT_GE(swept, 1u);
      }
      EXPECT_TRUE(test::Eventually(ended));
    } else {
      EXPECT_TRUE(test::Eventually(ended));
    }
  }
}

}  // namespace
}  // namespace zo::platform
