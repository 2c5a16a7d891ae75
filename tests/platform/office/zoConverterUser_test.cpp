#include "platform/office/zoConverterUser.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace zo::platform
