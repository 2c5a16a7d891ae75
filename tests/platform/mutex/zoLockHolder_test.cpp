/*
 * Checks FindLockPid, which searches text laid out like the kernel's lock list for the granted
 * lock on one device and inode and returns its process id. On a real flock it also checks
 * FindLockHolder together with DescribeHolder and DescribeUser.
 */
#include "platform/mutex/zoLockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(LockHolder, FindsTheGrantedLockOfTheFileInTheKernelsList) {
  const dev_t device = makedev(0xfe, 0x01);
  // Devices appear as hex major:minor. A line with -> is a waiter and must not be returned, and
  // the -1 of an open file description lock becomes 0.
  const std::string list =
      "1: POSIX  ADVISORY  WRITE 77 fe:01:99 0 EOF\n"
      "2: FLOCK  ADVISORY  WRITE 4242 fe:01:1234 0 EOF\n"
      "2: -> FLOCK  ADVISORY  WRITE 5151 fe:01:1234 0 EOF\n"
      "3: OFDLCK ADVISORY  READ  -1 fe:01:555 0 EOF\n"
      "4: FLOCK  ADVISORY  WRITE 808 103:0a:1234 0 EOF\n";
  struct Case {
    const char* note;
    dev_t device;
    ino_t inode;
    std::optional<int64_t> pid;
  };
  const Case cases[] = {
      {"flock, its waiter skipped", device, 1234, 4242},
      {"POSIX lock", device, 99, 77},
      {"open file description lock: held, no process", device, 555, 0},
      {"a device with a major above 255", makedev(0x103, 0x0a), 1234, 808},
      {"same inode on another device", makedev(0xfe, 0x02), 1234, std::nullopt},
      {"no lock", device, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(FindLockPid(list, c.device, c.inode), c.pid);
  }
  EXPECT_EQ(FindLockPid("", device, 1234), std::nullopt);
  // Malformed or short lines are skipped rather than ending the search.
  EXPECT_EQ(FindLockPid("garbage\n\n1: FLOCK\n", device, 1234), std::nullopt);
}

TEST(LockHolder, NamesThisProcessAndItsUser) {
  const test::TempDir dir;
  const std::string file = dir.Folder() + "held";
  const UniqueFd fd(open(file.c_str(), O_RDONLY | O_CREAT, 0600));
  ASSERT_EQ(flock(fd.Get(), LOCK_EX), 0);
  struct stat info {};
  ASSERT_EQ(fstat(fd.Get(), &info), 0);
  const std::optional<LockHolder> holder = FindLockHolder(info.st_dev, info.st_ino);
  ASSERT_TRUE(holder.has_value());
  // The flock above makes this process, under its effective user, the one holder found.
  EXPECT_EQ(DescribeHolder(*holder), "process " + std::to_string(getpid()) + ", " + DescribeUser(geteuid()));
  EXPECT_EQ(DescribeUser(0), "user root");
  // A holder whose process and user are both zero is described as an empty string.
  EXPECT_EQ(DescribeHolder({0, 0}), "");
}

}  // namespace
}  // namespace zo::platform
