#include "platform/office/zoConverterUser.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/process/zoProcessTable.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

std::string LockFile(const ConverterUser& user) {
  return std::string(kConverterUserLocks) + "/" + std::to_string(user.Identity().uid) + ".lock";
}

// A lease's lock file is there while the lease is held and goes with it; a lease handed over keeps its file
// until the next lease of the id takes it up.
TEST(ConverterUser, ALeaseRemovesItsLockFileWhenItEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: leases are taken by root alone";
  std::optional<ConverterUser> user = ConverterUser::Lease();
  const std::string file = LockFile(*user);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_GE(user->Identity().uid, kFirstConverterUserId);
  EXPECT_LT(user->Identity().uid, kFirstConverterUserId + kConverterUserIds);
  user.reset();
  EXPECT_FALSE(fs::exists(file));

  ConverterUser kept = ConverterUser::Lease();
  const std::string keptFile = LockFile(kept);
  UniqueFd lease = kept.Keep();
  EXPECT_TRUE(fs::exists(keptFile));
  lease.Reset();
  EXPECT_TRUE(fs::exists(keptFile)) << "left for the next lease of the id";
  fs::remove(keptFile);
}

// The sweep of a start ends the processes of ids whose lease nobody holds (what a killed daemon left), and
// leaves those of a held lease running.
TEST(ConverterUser, TheSweepEndsProcessesOfFreeLeasesAlone) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: leases are taken by root alone";
  const ConverterUser held = ConverterUser::Lease();
  const uint32_t free = ConverterUser::Lease().Identity().uid;
  const auto sleepAs = [](uint32_t uid) {
    ProcessOptions options;
    options.identity = ProcessIdentity{uid, uid};
    options.output = OutputMode::kDiscard;
    return StartProcess({"sleep", "60"}, options);
  };
  ChildProcess leased = sleepAs(held.Identity().uid);
  ChildProcess left = sleepAs(free);
  ASSERT_TRUE(test::Eventually([&] { return ProcessesOfUsers(free, 1).size() == 1; }));
  // Ended here, unless a daemon that another test started meanwhile swept it first.
  const bool running = !left.Wait(std::chrono::milliseconds(0));
  const size_t swept = EndProcessesOfFreeLeases();
  if (running) {
    EXPECT_GE(swept, 1u);
  }
  EXPECT_TRUE(left.Wait(std::chrono::seconds(1)));
  EXPECT_EQ(left.Result().signal, SIGKILL);
  EXPECT_FALSE(leased.HasEnded());
  EXPECT_EQ(ProcessesOfUsers(held.Identity().uid, 1).size(), 1u);
  EXPECT_TRUE(leased.Kill());
  EXPECT_TRUE(leased.Wait());
}

}  // namespace
}  // namespace zo::platform
