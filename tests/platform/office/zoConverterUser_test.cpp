#include "platform/office/zoConverterUser.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/mutex/zoNamedMutex.h"
#include "platform/process/zoProcessTable.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

std::string LockFile(uint32_t id) {
  return std::string(kConverterUserLocks) + "/" + std::to_string(id) + ".lock";
}

// A lease's lock file is there while the lease is held and goes with it.
TEST(ConverterUser, ALeaseRemovesItsLockFileWhenItEnds) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: leases are taken by root alone";
  std::optional<ConverterUser> user = ConverterUser::Lease();
  const std::string file = LockFile(user->Identity().uid);
  EXPECT_TRUE(fs::exists(file));
  EXPECT_GE(user->Identity().uid, kFirstConverterUserId);
  EXPECT_LT(user->Identity().uid, kFirstConverterUserId + kConverterUserIds);
  user.reset();
  EXPECT_FALSE(fs::exists(file));
}

// The sweep of a start ends what a conversion that is no more left running as an id whose lease nobody holds
// (a process above which runs no supervisor), and removes the lock files nobody holds; it spares the
// processes of a held lease, and those below a supervisor: a running conversion of a daemon whose leases lie
// elsewhere.
TEST(ConverterUser, TheSweepEndsOnlyWhatNoRunningConversionHolds) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: leases are taken by root alone";
  const ConverterUser held = ConverterUser::Lease();
  const uint32_t free = ConverterUser::Lease().Identity().uid;
  const uint32_t elsewhere = ConverterUser::Lease().Identity().uid;
  const auto sleepAs = [](uint32_t uid, bool supervised) {
    ProcessOptions options;
    options.identity = ProcessIdentity{uid, uid};
    options.superviseDescendants = supervised;
    options.output = OutputMode::kDiscard;
    return StartProcess({"sleep", "60"}, options);
  };
  ChildProcess leased = sleepAs(held.Identity().uid, false);
  ChildProcess left = sleepAs(free, false);
  ChildProcess supervised = sleepAs(elsewhere, true);
  ASSERT_TRUE(test::Eventually([&] { return ProcessesOfUsers(elsewhere, 1).size() == 1; }));
  // A lock file of nobody's, as a daemon killed while it converted leaves one.
  NamedMutex stale(std::string(kConverterUserLocks), std::to_string(free));
  ASSERT_EQ(stale.TryAcquire().status, MutexStatus::kAcquired);
  ASSERT_TRUE(stale.Release());
  ASSERT_TRUE(fs::exists(LockFile(free)));
  // Ended here, unless a daemon that another test started meanwhile swept it first.
  const bool leftRuns = !left.Wait(std::chrono::milliseconds(0));
  const size_t swept = EndProcessesOfFreeLeases();
  if (leftRuns) {
    EXPECT_GE(swept, 1u);
  }
  EXPECT_TRUE(left.Wait(std::chrono::seconds(1)));
  EXPECT_EQ(left.Result().signal, SIGKILL);
  EXPECT_FALSE(fs::exists(LockFile(free)));
  EXPECT_FALSE(leased.HasEnded());
  EXPECT_EQ(ProcessesOfUsers(held.Identity().uid, 1).size(), 1u);
  EXPECT_FALSE(supervised.Wait(std::chrono::milliseconds(0)));
  EXPECT_EQ(ProcessesOfUsers(elsewhere, 1).size(), 1u);
  EXPECT_TRUE(fs::exists(LockFile(held.Identity().uid)));
  for (ChildProcess* child : {&leased, &supervised}) {
    EXPECT_TRUE(child->Kill());
    EXPECT_TRUE(child->Wait());
  }
}

}  // namespace
}  // namespace zo::platform
