#include "platform/process/zoMemoryGroup.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/zoProcess.h"
#include "platform/process/zoProcessTable.h"

namespace zo::platform {
namespace {

using std::chrono::milliseconds;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kLimit = 64 * kMiB;

TEST(MemoryGroup, TheOwnGroupIsFoundInEitherHierarchy) {
  constexpr const char* kV1Mounts =
      "30 25 0:26 / /sys/fs/cgroup/unified rw,nosuid - cgroup2 cgroup2 rw\n"
      "31 25 0:27 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
      "32 25 0:28 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n";
  constexpr const char* kV2Mounts = "28 22 0:25 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";
  const struct {
    const char* cgroups;
    const char* mounts;
    std::optional<std::string> folder;
    bool unified;
  } cases[] = {
      // v1 with its memory hierarchy: that one, whatever v2 shows.
      {"4:memory:/api/ab12\n1:cpu:/\n0::/\n", kV1Mounts, "/sys/fs/cgroup/memory/api/ab12", false},
      {"4:cpuacct,memory:/\n0::/\n", kV1Mounts, "/sys/fs/cgroup/memory", false},
      // v2 alone (systemd): the unified hierarchy.
      {"0::/system.slice/stowgate.service\n", kV2Mounts, "/sys/fs/cgroup/system.slice/stowgate.service",
       true},
      // A container's mount shows its part of the hierarchy from its root on.
      {"0::/ctr/one/inner\n", "40 30 0:25 /ctr/one /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       "/sys/fs/cgroup/inner", true},
      {"0::/ctr/oneself\n", "40 30 0:25 /ctr/one /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n", std::nullopt,
       false},
      // No hierarchy mounted, or the memory controller in a v1 hierarchy that is not mounted.
      {"0::/x\n", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n", std::nullopt, false},
      {"4:memory:/x\n", "31 25 0:27 / /sys/fs/cgroup/cpu rw - cgroup cgroup rw,cpu\n", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cgroups);
    const std::optional<MemoryHierarchy> found = FindMemoryHierarchy(c.cgroups, c.mounts);
    ASSERT_EQ(found.has_value(), c.folder.has_value());
    if (!found) continue;
    EXPECT_EQ(found->folder, *c.folder);
    EXPECT_EQ(found->unified, c.unified);
  }
}

// Unix socket pairs with the largest buffers filled both ways: kernel memory no process has resident.
constexpr const char* kSocketFill = R"(
import socket
held = 0
pairs = []
for _ in range(40):
    a, b = socket.socketpair()
    pairs.append((a, b))
    for s in (a, b):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 8 << 20)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
        s.setblocking(False)
        while True:
            try:
                held += s.send(b"x" * 65536)
            except (BlockingIOError, OSError):
                break
print(held >> 20)
)";

// What the start says agrees with what Make gives.
TEST(MemoryGroup, PreparingSaysWhetherGroupsAreMadeAndWhere) {
  const MemoryGroupSupport support = PrepareMemoryGroups();
  const bool made = MemoryGroup::Make(kLimit).has_value();
  EXPECT_EQ(support.available, made) << support.text;
  EXPECT_TRUE(support.text.starts_with(made ? "conversions run in memory groups below /"
                                            : "conversions run without memory groups: "))
      << support.text;
}

TEST(MemoryGroup, HoldsKernelMemoryToItsLimit) {
  std::optional<MemoryGroup> group = MemoryGroup::Make(kLimit);
  if (!group) GTEST_SKIP() << "the system gives this process no memory control group";
  ProcessOptions options;
  options.joinGroup = group->Processes();
  const ProcessResult result = RunProcess({"python3", "-c", kSocketFill}, options);
  ASSERT_TRUE(result.started) << result.error;
  if (result.exited) {
    // Sends that find no memory in the group fail: what was queued stayed within the limit.
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_LE(std::stoull(result.out) * kMiB, kLimit) << result.out;
  } else {
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_TRUE(group->LimitKilled());
  }
}

// Shared anonymous memory dropped from the page table: resident in no process, held all the same.
constexpr const char* kSharedHidden = R"(
import mmap, sys, time
size = 32 << 20
area = mmap.mmap(-1, size, flags=mmap.MAP_SHARED)
step = b"x" * (1 << 20)
for at in range(0, size, len(step)):
    area.write(step)
    area.madvise(mmap.MADV_DONTNEED, at, len(step))
print("held", flush=True)
time.sleep(600)
)";

TEST(MemoryGroup, CountsWhatNoProcessHasResident) {
  std::optional<MemoryGroup> group = MemoryGroup::Make(kLimit);
  if (!group) GTEST_SKIP() << "the system gives this process no memory control group";
  const uint64_t before = group->HeldBytes();
  ProcessOptions options;
  options.joinGroup = group->Processes();
  ChildProcess child = StartProcess({"python3", "-c", kSharedHidden}, options);
  while (!child.Wait(milliseconds(20)) && child.Result().out.find('\n') == std::string::npos) {
  }
  ASSERT_EQ(child.Result().out, "held\n") << child.Result().err << " signal " << child.Result().signal;
  EXPECT_GE(group->HeldBytes(), before + 32 * kMiB);
  EXPECT_FALSE(group->LimitKilled());
  child.Kill();
  child.Wait();
}

std::string ProcText(const char* path) {
  std::ifstream file(path);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Groups of processes that ended go with what still runs in them, also one named by a process whose id went
// to another process since (its start time differs); the group of a process that runs stays.
TEST(MemoryGroup, GroupsLeftByEndedProcessesGo) {
  if (!MemoryGroup::Make(kLimit)) GTEST_SKIP() << "the system gives this process no memory control group";
  const std::optional<MemoryHierarchy> own =
      FindMemoryHierarchy(ProcText("/proc/self/cgroup"), ProcText("/proc/self/mountinfo"));
  ASSERT_TRUE(own);
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  ASSERT_GT(ended, 0);
  ASSERT_EQ(waitpid(ended, nullptr, 0), ended);
  const std::string parent = own->unified ? own->folder.substr(0, own->folder.rfind('/')) : own->folder;
  const std::string prefix = parent + "/zo-conversion-";
  const std::string left = prefix + std::to_string(ended) + "-7";
  const std::string reused = prefix + std::to_string(getppid()) + "-1-7";
  const std::string running =
      prefix + std::to_string(getppid()) + "-" + std::to_string(ProcessStartTime(getppid()).value_or(0)) + "-7";
  for (const std::string& group : {left, reused, running}) {
    if (mkdir(group.c_str(), 0755) != 0) GTEST_SKIP() << "no group can be made at " << group;
  }
  const int procs = open((left + "/cgroup.procs").c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(procs, 0);
  ProcessOptions options;
  options.joinGroup = procs;
  ChildProcess sleeper = StartProcess({"sleep", "60"}, options);
  close(procs);
  // Ended here, unless a daemon that another test started meanwhile swept it first.
  const bool alive = !sleeper.Wait(milliseconds(0));
  const size_t swept = EndProcessesOfEndedGroups();
  if (alive) {
    EXPECT_GE(swept, 1u);
  }
  EXPECT_TRUE(sleeper.Wait(milliseconds(1000)));
  EXPECT_EQ(sleeper.Result().signal, SIGKILL);
  EXPECT_FALSE(std::filesystem::exists(left));
  EXPECT_FALSE(std::filesystem::exists(reused));
  EXPECT_TRUE(std::filesystem::exists(running)) << "the group of a process that runs stays";
  EXPECT_TRUE(MemoryGroup::Make(kLimit));
  EXPECT_TRUE(std::filesystem::exists(running));
  rmdir(running.c_str());
}

}  // namespace
}  // namespace zo::platform
