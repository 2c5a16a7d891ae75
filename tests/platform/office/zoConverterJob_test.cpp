// Tests of the watch over a running converter: the bounds no per-file limit can keep (the free space
// over many files, the memory of many processes), the file size limit under the floor, the stop, and a
// killed converter that is slow to end.
#include "platform/office/zoConverterJob.h"

#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "platform/office/zoPrivateFolder.h"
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
       "probe passed its memory limit (256 MB) and was stopped"},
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

}  // namespace
}  // namespace zo::platform
