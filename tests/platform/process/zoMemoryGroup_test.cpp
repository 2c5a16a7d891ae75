#include "platform/process/zoMemoryGroup.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process/zoProcess.h"

namespace zo::platform {
namespace {

using std::chrono::milliseconds;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kLimit = 64 * kMiB;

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
  while (!child.Wait(milliseconds(20)) && child.Result().out.empty()) {
  }
  ASSERT_EQ(child.Result().out, "held\n") << child.Result().err << " signal " << child.Result().signal;
  EXPECT_GE(group->HeldBytes(), before + 32 * kMiB);
  EXPECT_FALSE(group->LimitKilled());
  child.Kill();
  child.Wait();
}

}  // namespace
}  // namespace zo::platform
