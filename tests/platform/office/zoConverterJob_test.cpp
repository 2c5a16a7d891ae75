// Tests of the watch over a running converter: the bounds no per-file limit can keep (the free space
// over many files, the memory of many processes), the file size limit under the floor, and the stop.
#include "platform/office/zoConverterJob.h"

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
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

// A converter of the python body, run confined in a job folder of dir's temp until it ends or the watch
// stops it.
class Watched : public ::testing::Test {
 protected:
  Watched() { fs::create_directory(Temp()); }
  [[nodiscard]] std::string Temp() const { return dir_.Folder() + "temp"; }

  ConversionOutcome Run(const std::string& body, const ConverterBounds& bounds) const {
    const std::string program = dir_.Folder() + "converter";
    test::WriteFileBytes(program,
                         "#!/usr/bin/python3\nimport os, signal, sys, time\n"
                         "signal.signal(signal.SIGXFSZ, signal.SIG_DFL)\n" +
                             body);
    EXPECT_EQ(chmod(program.c_str(), 0755), 0);
    ConverterSettings settings{program, seconds(60), Temp(), std::string(kSandboxProgram)};
    settings.bounds = bounds;
    const PrivateFolder job(Temp(), "job-");
    return RunConverter({program}, job, {}, settings, "probe", ConversionDeadline(settings));
  }
  [[nodiscard]] uint64_t Free() const { return FreeBytes(PrivateFolder(Temp()).Descriptor()).value_or(0); }

  test::TempDir dir_;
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
  ASSERT_GT(free, 2048 * kMB);
  const struct {
    const char* note;
    std::string body;
    ConverterBounds bounds;
    std::string reason;  // the start of it
    bool floorMayStopFirst = false;
  } cases[] = {
      // Each file is below the file size limit; together they pass the floor.
      {"files",
       files(20, 40),
       {1024 * kMB, 1024 * kMB, free - 300 * kMB},
       "probe was stopped: fewer than " + std::to_string((free - 300 * kMB) / kMB) + " MB stayed free"},
      // One file is cut where it would pass the floor, unless the watch sees the floor reached first.
      {"one file",
       files(400, 1),
       {1024 * kMB, 1024 * kMB, free - 200 * kMB},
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
    EXPECT_TRUE(fs::is_empty(Temp()));
  }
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
