/*
 * Checks NamedMutex, a lock known by a file in a given folder, named after it with .lock added.
 * TryAcquire takes it, Release or ReleaseAndRemove gives it up, and the static IsHeld and
 * WaitForRelease probe it without holding it. Forked processes test the lock from outside and
 * report back through an exit code or a pipe. The tests show it is kept apart between processes
 * and between objects of one process, and that the kernel frees it when its holder dies.
 * IsValidName decides which names may be used at all.
 */
#include "platform/mutex/zoNamedMutex.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// Runs TryAcquire in a forked process and returns its status as seen there.
MutexStatus TryAcquireInChild(const std::string& folder, const std::string& name) {
  const pid_t pid = fork();
  if (pid == 0) {
    NamedMutex mutex(folder, name);
    // The status travels as the exit code, so only its low 8 bits arrive. A child ended by a
    // signal is reported as kError.
    _exit(static_cast<int>(mutex.TryAcquire().status));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? static_cast<MutexStatus>(WEXITSTATUS(status)) : MutexStatus::kError;
}

TEST(NamedMutex, SecondProcessIsRefusedUntilRelease) {
  const test::TempDir dir;
  // The trailing slash is accepted and both run and locks are created, with mode 0700 as checked
  // below.
  const std::string folder = dir.Folder() + "run/locks/";  // missing levels are created
  NamedMutex mutex(folder, "zostowgatesrv-0");
  ASSERT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
  EXPECT_TRUE(mutex.Held());
  // A second TryAcquire on the holding object reports kAcquired again, not kHeld.
  EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);  // already ours
  EXPECT_EQ(TryAcquireInChild(folder, "zostowgatesrv-0"), MutexStatus::kHeld);
  EXPECT_EQ(TryAcquireInChild(folder, "zostowgatesrv-1"), MutexStatus::kAcquired);  // other name

  // Another object of this process is refused as well (a second registration fails).
  NamedMutex second(folder, "zostowgatesrv-0");
  EXPECT_EQ(second.TryAcquire().status, MutexStatus::kHeld);
  EXPECT_FALSE(second.Held());

  EXPECT_TRUE(mutex.Release());
  // Only the first Release reports true; the second finds nothing held.
  EXPECT_FALSE(mutex.Release());
  EXPECT_EQ(TryAcquireInChild(folder, "zostowgatesrv-0"), MutexStatus::kAcquired);

  struct stat info{};
  ASSERT_EQ(stat((dir.Folder() + "run/locks").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_EQ(stat(mutex.FilePath().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The path is the folder followed by the name and .lock.
  EXPECT_EQ(mutex.FilePath(), dir.Folder() + "run/locks/zostowgatesrv-0.lock");
}

TEST(NamedMutex, DeadHolderLeavesNoLock) {
  const test::TempDir dir;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    NamedMutex mutex(dir.Folder(), "instance");
    const char ok = mutex.TryAcquire().status == MutexStatus::kAcquired ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    pause();  // held until killed
    _exit(0);
  }
  close(ready[1]);
  char ok = 0;
  // Waiting for the child's byte makes every check below run only after the child has taken the
  // lock.
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');

  NamedMutex mutex(dir.Folder(), "instance");
  EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kHeld);
  EXPECT_EQ(NamedMutex::IsHeld(dir.Folder(), "instance").status, MutexStatus::kHeld);
  // With the holder alive, a 30 ms wait ends with kHeld.
  EXPECT_EQ(NamedMutex::WaitForRelease(dir.Folder(), "instance", std::chrono::milliseconds(30)).status,
            MutexStatus::kHeld);  // time ran out

  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  // SIGKILL runs no cleanup in the child, so the lock is free here only because the kernel dropped
  // the dead process's lock.
  EXPECT_EQ(NamedMutex::IsHeld(dir.Folder(), "instance").status, MutexStatus::kFree);
  EXPECT_EQ(NamedMutex::WaitForRelease(dir.Folder(), "instance", std::chrono::milliseconds(0)).status,
            MutexStatus::kFree);
  EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
}

// A holder that removes its lock file as it lets go never lets two holders in at once: one that locked the
// file on its way out sees it gone and takes the new one. Threads race for the name and count themselves in.
TEST(NamedMutex, RemovingTheLockFileKeepsHoldersApart) {
  const test::TempDir dir;
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      // Eight threads run 2000 rounds each, and a round that loses the race simply moves on.
      for (int round = 0; round < 2000; ++round) {
        NamedMutex mutex(dir.Folder(), "raced");
        if (mutex.TryAcquire().status != MutexStatus::kAcquired) continue;
        // inside counts the current holders and most keeps the largest count seen, which must stay
        // 1.
        most = std::max(most.load(), ++inside);
        ++taken;
        --inside;
        EXPECT_TRUE(mutex.ReleaseAndRemove());
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(most, 1);
  EXPECT_GT(taken, 100) << "the threads took turns rather than raced";
  // The last ReleaseAndRemove leaves no lock file behind.
  EXPECT_FALSE(std::filesystem::exists(dir.Folder() + "raced.lock"));
}

TEST(NamedMutex, ProbesOfAMissingMutexCreateNothing) {
  const test::TempDir dir;
  const std::string folder = dir.Folder() + "none";
  EXPECT_EQ(NamedMutex::IsHeld(folder, "x").status, MutexStatus::kFree);
  EXPECT_EQ(NamedMutex::IsHeld(dir.Folder(), "x").status, MutexStatus::kFree);
  // Asking about a missing folder or a missing file reports kFree and creates neither.
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "x.lock"));
}

TEST(NamedMutex, NamesThatCouldLeaveTheFolderAreRefused) {
  const test::TempDir dir;
  const std::string bad[] = {"", "/", "a/b", "..", "../escape", "a..b", "tab\there", "nl\n",
                             std::string("nul\0x", 5), "del\x7F", std::string(251, 'n')};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(NamedMutex::IsValidName(name));
    NamedMutex mutex(dir.Folder(), name);
    EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kInvalidName);
    EXPECT_EQ(NamedMutex::IsHeld(dir.Folder(), name).status, MutexStatus::kInvalidName);
  }
  // Each refusal happened before anything touched the folder, so it stays empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.Path()));
  // A leading dot and non-ASCII UTF-8 bytes are allowed.
  const std::string good[] = {"zostowgatesrv-12", ".hidden", "Gr\xC3\xBC\xC3\x9F" "e", std::string(250, 'n')};
  for (const std::string& name : good) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(NamedMutex::IsValidName(name));
    NamedMutex mutex(dir.Folder(), name);
    EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
  }
}

TEST(NamedMutex, SymbolicLinkAtTheLockNameIsAnError) {
  const test::TempDir dir;
  // The link points at a path that does not exist yet.
  std::filesystem::create_symlink(dir.Path() / "target", dir.Path() / "linked.lock");
  NamedMutex mutex(dir.Folder(), "linked");
  const MutexResult result = mutex.TryAcquire();
  EXPECT_EQ(result.status, MutexStatus::kError);
  EXPECT_NE(result.errorCode, 0);
  // TryAcquire did not follow the link, so it did not create the link's target.
  EXPECT_FALSE(std::filesystem::exists(dir.Path() / "target"));
}

}  // namespace
}  // namespace zo::platform
