#include "platform/mutex/zoMachineMutex.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A scope of this test's own, so that tests running side by side never meet.
std::string OwnScope(const test::TempDir& dir) { return "zo-test" + dir.Folder(); }

// TryAcquire in a forked process, run as another user (nobody, when this one is root) with a runtime and
// temp folder of its own; its status as seen there.
MutexStatus TryAcquireElsewhere(const std::string& scope, const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("XDG_RUNTIME_DIR", "/nonexistent/runtime", 1);
    setenv("TMPDIR", "/nonexistent/tmp", 1);
    if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    MachineMutex mutex(scope, name);
    _exit(static_cast<int>(mutex.TryAcquire().status));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<MutexStatus>(WEXITSTATUS(status)) : MutexStatus::kError;
}

TEST(MachineMutex, EveryProcessOfTheMachineIsRefusedUntilRelease) {
  const test::TempDir dir;
  const std::string scope = OwnScope(dir);
  MachineMutex mutex(scope, "zostowgatesrv-0");
  ASSERT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
  EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);  // already ours
  EXPECT_EQ(TryAcquireElsewhere(scope, "zostowgatesrv-0"), MutexStatus::kHeld);
  EXPECT_EQ(TryAcquireElsewhere(scope, "zostowgatesrv-1"), MutexStatus::kAcquired);             // other name
  EXPECT_EQ(TryAcquireElsewhere(scope + "-other", "zostowgatesrv-0"), MutexStatus::kAcquired);  // other scope
  MachineMutex second(scope, "zostowgatesrv-0");
  EXPECT_EQ(second.TryAcquire().status, MutexStatus::kHeld);
  EXPECT_EQ(MachineMutex::IsHeld(scope, "zostowgatesrv-0").status, MutexStatus::kHeld);

  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
  EXPECT_EQ(MachineMutex::IsHeld(scope, "zostowgatesrv-0").status, MutexStatus::kFree);
  EXPECT_EQ(TryAcquireElsewhere(scope, "zostowgatesrv-0"), MutexStatus::kAcquired);
}

// A holder that dies leaves nothing behind, and a program it started does not hold the name for it.
TEST(MachineMutex, NeitherADeadHolderNorItsChildKeepsTheName) {
  const test::TempDir dir;
  const std::string scope = OwnScope(dir);
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    MachineMutex mutex(scope, "instance");
    const char ok = mutex.TryAcquire().status == MutexStatus::kAcquired ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    close(ready[1]);
    // The program that follows keeps running after the holder is gone.
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  // The exec closed the socket: the sleeping program holds nothing.
  EXPECT_TRUE(
      test::Eventually([&] { return MachineMutex::IsHeld(scope, "instance").status == MutexStatus::kFree; }));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  MachineMutex holder(scope, "instance");
  ASSERT_EQ(holder.TryAcquire().status, MutexStatus::kAcquired);
  EXPECT_EQ(MachineMutex::WaitForRelease(scope, "instance", std::chrono::milliseconds(30)).status,
            MutexStatus::kHeld);  // time ran out
  holder.Release();
  EXPECT_EQ(MachineMutex::WaitForRelease(scope, "instance", std::chrono::milliseconds(0)).status,
            MutexStatus::kFree);
}

TEST(MachineMutex, NamesThatMakeNoSocketNameAreRefused) {
  const std::string bad[] = {"", "tab\there", std::string("nul\0x", 5), "del\x7F", std::string(100, 'n')};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MachineMutex::IsValidName("zo-test", name));
    MachineMutex mutex("zo-test", name);
    EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kInvalidName);
    EXPECT_EQ(MachineMutex::IsHeld("zo-test", name).status, MutexStatus::kInvalidName);
  }
  EXPECT_FALSE(MachineMutex::IsValidName("", "x"));
  EXPECT_TRUE(MachineMutex::IsValidName("zo-test", std::string(99, 'n')));  // 107 bytes with "zo-test/"
  EXPECT_TRUE(MachineMutex::IsValidName("zo-test", "a/b"));                 // no folder to leave
}

}  // namespace
}  // namespace zo::platform
