#include "platform/mutex/zoMachineMutex.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/mutex/zoLockHolder.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

constexpr uid_t kNobody = 65534;

// A lock folder of this test's own, in a temp folder that another user may pass through.
struct Folder {
  Folder() {
    chmod(dir.Path().c_str(), 0755);
    path = dir.Folder() + "locks";
  }
  test::TempDir dir;
  std::string path;
};

// What a forked process found: the status of `attempt` and its holder or problem.
struct Elsewhere {
  MutexStatus status = MutexStatus::kError;
  std::string text;
};

// Where a forked process runs: as nobody, in a network namespace of its own, in a PID namespace of its own
// with a /proc of its own (which lists no lock of a process outside it, as in a container).
struct Where {
  bool asNobody = false;
  bool ownNetwork = false;
  bool ownPids = false;
};

// Enters the PID namespace of Where (a child goes on as its first process; the caller closes Report, its
// end of the pipe the child reports on, waits for it and ends with its status) and the network namespace,
// then becomes nobody; false on failure.
bool GoElsewhere(const Where& where, int report) {
  if (where.ownPids) {
    if (unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) return false;
    const pid_t first = fork();
    if (first < 0) return false;
    if (first > 0) {
      close(report);
      int status = 0;
      waitpid(first, &status, 0);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 104);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
      return false;
    }
  }
  if (where.ownNetwork && unshare(CLONE_NEWNET) != 0) return false;
  return !where.asNobody || (setgid(kNobody) == 0 && setuid(kNobody) == 0);
}

// Runs `attempt` in a forked process elsewhere, with a runtime and temp folder of its own. `whileHeld` runs
// here while the forked process still lives after its attempt.
Elsewhere RunElsewhere(const std::function<MachineLockResult()>& attempt, const Where& where = {},
                       const std::function<void(pid_t)>& whileHeld = {}) {
  int report[2];
  int release[2];
  if (pipe(report) != 0 || pipe(release) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    close(release[1]);
    setenv("XDG_RUNTIME_DIR", "/nonexistent/runtime", 1);
    setenv("TMPDIR", "/nonexistent/tmp", 1);
    if (!GoElsewhere(where, report[1])) _exit(101);
    const MachineLockResult result = attempt();
    const std::string text = std::string(1, static_cast<char>(result.status)) +
                             (result.status == MutexStatus::kHeld ? result.holder : result.problem);
    if (write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) _exit(102);
    close(report[1]);
    char byte = 0;
    _exit(read(release[0], &byte, 1) >= 0 ? 0 : 103);
  }
  close(report[1]);
  close(release[0]);
  std::string text;
  char buffer[512];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(report[0]);
  if (whileHeld && !text.empty()) whileHeld(pid);
  close(release[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (text.empty()) return {MutexStatus::kError, "exit " + std::to_string(WEXITSTATUS(status))};
  return {static_cast<MutexStatus>(text[0]), text.substr(1)};
}

constexpr Where kAsNobody{true, false, false};

// TryAcquire, held until the forked process ends (it ends with _exit, so nothing releases it before).
std::function<MachineLockResult()> Acquire(const std::string& folder, const std::string& name) {
  return [=] {
    static std::unique_ptr<MachineMutex> kept;
    kept = std::make_unique<MachineMutex>(folder, name);
    return kept->TryAcquire();
  };
}

std::string Holder(pid_t pid) { return DescribeHolder({pid, geteuid()}); }

// What nobody is told to have root run: a file made where there is none, an existing one given in place.
std::string RootGives(const std::string& folder, const std::string& file) {
  return "install -d -m 755 " + folder + " && (umask 077 && touch " + file + ") && chown nobody " + file;
}

TEST(MachineMutex, EveryProcessIsRefusedUntilReleaseAndToldWhoHoldsIt) {
  const Folder folder;
  MachineMutex mutex(folder.path, "zostowgatesrv-0");
  ASSERT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
  EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);  // already ours
  struct stat file {};
  ASSERT_EQ(stat(mutex.FilePath().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 07777, 0600u);

  const std::string us = "process " + std::to_string(getpid()) + ", " + DescribeUser(geteuid());
  const Elsewhere other = RunElsewhere(Acquire(folder.path, "zostowgatesrv-0"), {geteuid() == 0});
  EXPECT_EQ(other.status, MutexStatus::kHeld);
  EXPECT_EQ(other.text, us);
  MachineMutex second(folder.path, "zostowgatesrv-0");
  const MachineLockResult same = second.TryAcquire();
  EXPECT_EQ(same.status, MutexStatus::kHeld);
  EXPECT_EQ(same.holder, us);
  EXPECT_EQ(MachineMutex::IsHeld(folder.path, "zostowgatesrv-0").holder, us);
  EXPECT_EQ(RunElsewhere(Acquire(folder.path, "zostowgatesrv-1")).status,
            MutexStatus::kAcquired);  // other name

  EXPECT_TRUE(mutex.Release());
  EXPECT_FALSE(mutex.Release());
  EXPECT_FALSE(std::filesystem::exists(mutex.FilePath()));  // ours, in a folder of ours
  EXPECT_EQ(MachineMutex::IsHeld(folder.path, "zostowgatesrv-0").status, MutexStatus::kFree);
  EXPECT_EQ(RunElsewhere(Acquire(folder.path, "zostowgatesrv-0")).status, MutexStatus::kAcquired);
}

// The kernel frees the lock of a holder that dies, and a program it started does not hold it for it.
TEST(MachineMutex, NeitherADeadHolderNorItsChildKeepsTheLock) {
  const Folder folder;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    MachineMutex mutex(folder.path, "instance");
    const char ok = mutex.TryAcquire().status == MutexStatus::kAcquired ? 'y' : 'n';
    if (write(ready[1], &ok, 1) != 1) _exit(1);
    close(ready[1]);
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(1);
  }
  close(ready[1]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  close(ready[0]);
  ASSERT_EQ(ok, 'y');
  // The exec closed the descriptor: the sleeping program holds nothing, and its lock file stays behind.
  EXPECT_TRUE(test::Eventually(
      [&] { return MachineMutex::IsHeld(folder.path, "instance").status == MutexStatus::kFree; }));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  MachineMutex holder(folder.path, "instance");
  ASSERT_EQ(holder.TryAcquire().status, MutexStatus::kAcquired);
  EXPECT_EQ(MachineMutex::WaitForRelease(folder.path, "instance", std::chrono::milliseconds(30)).status,
            MutexStatus::kHeld);  // time ran out
  holder.Release();
  EXPECT_EQ(MachineMutex::WaitForRelease(folder.path, "instance", std::chrono::milliseconds(0)).status,
            MutexStatus::kFree);
}

// Root's folder: another user can neither make, replace nor open a lock file there, so it can neither take
// a lock in root's place nor keep root from taking it; it sees root's lock held all the same.
TEST(MachineMutex, NoOtherUserCanTakeOrBlockRootsLock) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const Folder folder;
  const std::string file = folder.path + "/zostowgatesrv-3.lock";
  const Elsewhere squatter = RunElsewhere(
      [&] {
        return MachineMutex(folder.path, "zostowgatesrv-3").TryAcquire();  // the folder is missing
      },
      kAsNobody);
  EXPECT_EQ(squatter.status, MutexStatus::kRefused);
  EXPECT_EQ(squatter.text, "the lock folder " + folder.path +
                               " is not there, and only root may make it; root makes it and a lock file for "
                               "user nobody with: " +
                               RootGives(folder.path, file));

  ASSERT_EQ(mkdir(folder.path.c_str(), 0755), 0);
  const Elsewhere attempts = RunElsewhere(
      [&] {
        if (open(file.c_str(), O_RDONLY | O_CREAT, 0666) >= 0 ||
            symlink("/tmp/elsewhere", file.c_str()) == 0) {
          return MachineLockResult{MutexStatus::kAcquired, 0, {}, "made a file in root's folder"};
        }
        return MachineMutex(folder.path, "zostowgatesrv-3").TryAcquire();
      },
      kAsNobody,
      [&](pid_t) {
        MachineMutex root(folder.path, "zostowgatesrv-3");
        EXPECT_EQ(root.TryAcquire().status, MutexStatus::kAcquired);  // while the squatter still runs
        const Elsewhere seen = RunElsewhere(Acquire(folder.path, "zostowgatesrv-3"), kAsNobody);
        EXPECT_EQ(seen.status, MutexStatus::kHeld);
        EXPECT_EQ(seen.text, "process " + std::to_string(getpid()) + ", user root");
      });
  EXPECT_EQ(attempts.status, MutexStatus::kRefused);
  EXPECT_EQ(attempts.text,
            "the lock file " + file + " is not there; root makes it for user nobody with: " +
                RootGives(folder.path, file));
}

// A file of root's that a process nobody cannot see holds: nobody is told it may be held and how root
// gives it the file in place; root's process keeps the lock through that, nobody is then told the id is
// held, and gets it once root lets go. Root's stop leaves the file nobody's.
TEST(MachineMutex, AHeldFileIsGivenInPlaceAndAnUnseenHolderIsNoFreeId) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for another user and a PID namespace";
  const Folder folder;
  ASSERT_EQ(mkdir(folder.path.c_str(), 0755), 0);
  const std::string file = folder.path + "/zostowgatesrv-13.lock";
  MachineMutex root(folder.path, "zostowgatesrv-13");
  ASSERT_EQ(root.TryAcquire().status, MutexStatus::kAcquired);
  const Where container{true, false, true};

  const Elsewhere refused = RunElsewhere(Acquire(folder.path, "zostowgatesrv-13"), container);
  EXPECT_EQ(refused.status, MutexStatus::kRefused);
  EXPECT_EQ(refused.text, "the lock file " + file +
                              " belongs to user root, not to user nobody, and a process of another PID namespace, "
                              "which this one cannot see, may hold it; root gives it to user nobody in place (a "
                              "holder keeps holding it) with: " +
                              RootGives(folder.path, file));
  const Elsewhere asked =
      RunElsewhere([&] { return MachineMutex::IsHeld(folder.path, "zostowgatesrv-13"); }, container);
  EXPECT_EQ(asked.status, MutexStatus::kHeld);
  EXPECT_EQ(asked.text, "perhaps a process of another PID namespace, which this one cannot see");

  struct stat before {};
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  const std::string command = refused.text.substr(refused.text.find("with: ") + 6);
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct stat after {};
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_uid, kNobody);
  EXPECT_EQ(after.st_mode & 07777, 0600u);

  const Elsewhere unseen = RunElsewhere(Acquire(folder.path, "zostowgatesrv-13"), container);
  EXPECT_EQ(unseen.status, MutexStatus::kHeld);
  EXPECT_EQ(unseen.text, "a process of another PID namespace, which this one cannot see");
  const Elsewhere seen = RunElsewhere(Acquire(folder.path, "zostowgatesrv-13"), kAsNobody);
  EXPECT_EQ(seen.status, MutexStatus::kHeld);
  EXPECT_EQ(seen.text, Holder(getpid()));

  EXPECT_TRUE(root.Release());
  ASSERT_EQ(stat(file.c_str(), &after), 0);  // nobody's now: not root's to remove
  EXPECT_EQ(RunElsewhere(Acquire(folder.path, "zostowgatesrv-13"), container).status, MutexStatus::kAcquired);
}

// A holder that lets go removes the name only while it still is the file it locked: a file put in its
// place meanwhile, which another holder locks, stays and stays held.
TEST(MachineMutex, AFileInTheLockFilesPlaceOutlivesTheFormerHoldersStop) {
  const Folder folder;
  MachineMutex first(folder.path, "zostowgatesrv-14");
  ASSERT_EQ(first.TryAcquire().status, MutexStatus::kAcquired);
  const std::string file = first.FilePath();
  const std::string made = folder.path + "/made";
  close(open(made.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600));
  ASSERT_EQ(rename(made.c_str(), file.c_str()), 0);  // what `install` does to an existing file
  const Elsewhere second =
      RunElsewhere(Acquire(folder.path, "zostowgatesrv-14"), {}, [&](pid_t pid) {
        EXPECT_TRUE(first.Release());
        EXPECT_TRUE(std::filesystem::exists(file));
        EXPECT_EQ(MachineMutex::IsHeld(folder.path, "zostowgatesrv-14").holder, Holder(pid));
      });
  EXPECT_EQ(second.status, MutexStatus::kAcquired);
}

// Whoever holds an id is named whatever its folder: a process in a user namespace of its own sees root's
// folder as the unmapped user's nobody, and its start must end as one of a running id.
TEST(MachineMutex, AHolderIsNamedWhateverTheFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  const Folder folder;
  ASSERT_EQ(mkdir(folder.path.c_str(), 0755), 0);
  const std::string file = folder.path + "/zostowgatesrv-15.lock";
  const UniqueFd held(open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600));
  ASSERT_EQ(flock(held.Get(), LOCK_EX), 0);
  ASSERT_EQ(chown(folder.path.c_str(), kNobody, kNobody), 0);
  const MachineLockResult result = MachineMutex(folder.path, "zostowgatesrv-15").TryAcquire();
  EXPECT_EQ(result.status, MutexStatus::kHeld);
  EXPECT_EQ(result.holder, Holder(getpid()));
}

// A folder root made for other purposes under a strict umask: root opens it to others, who look there for
// their own lock files and for root's holders.
TEST(MachineMutex, RootOpensAStrictFolderToOtherUsers) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const Folder folder;
  ASSERT_EQ(mkdir(folder.path.c_str(), 0700), 0);
  MachineMutex mutex(folder.path, "zostowgatesrv-7");
  ASSERT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
  struct stat info {};
  ASSERT_EQ(stat(folder.path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0755u);
  const Elsewhere other = RunElsewhere(Acquire(folder.path, "zostowgatesrv-7"), kAsNobody);
  EXPECT_EQ(other.status, MutexStatus::kHeld);
  EXPECT_EQ(other.text, Holder(getpid()));
}

// A daemon of another user than root takes the lock file root made for it, and root's process is then the
// one refused, told who holds it.
TEST(MachineMutex, AnotherUserTakesTheFileRootMadeForIt) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  const Folder folder;
  ASSERT_EQ(mkdir(folder.path.c_str(), 0755), 0);
  const std::string file = folder.path + "/zostowgatesrv-4.lock";
  const int made = open(file.c_str(), O_RDONLY | O_CREAT | O_EXCL, 0644);
  ASSERT_GE(made, 0);
  ASSERT_EQ(fchown(made, kNobody, kNobody), 0);
  close(made);
  const Elsewhere service =
      RunElsewhere(Acquire(folder.path, "zostowgatesrv-4"), kAsNobody, [&](pid_t pid) {
        const MachineLockResult root = MachineMutex(folder.path, "zostowgatesrv-4").TryAcquire();
        EXPECT_EQ(root.status, MutexStatus::kHeld);
        EXPECT_EQ(root.holder, "process " + std::to_string(pid) + ", user nobody");
      });
  EXPECT_EQ(service.status, MutexStatus::kAcquired);
  struct stat info {};
  ASSERT_EQ(stat(file.c_str(), &info), 0);  // kept for the next start: only root makes it
  EXPECT_EQ(info.st_mode & 07777, 0600u);   // made its owner's alone
  EXPECT_EQ(info.st_uid, kNobody);

  // A user with no file of its own is told whose file it is.
  ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
  const Elsewhere stranger = RunElsewhere(Acquire(folder.path, "zostowgatesrv-4"), kAsNobody);
  EXPECT_EQ(stranger.status, MutexStatus::kRefused);
  EXPECT_TRUE(stranger.text.starts_with("the lock file " + file + " belongs to user root, not to user nobody"))
      << stranger.text;
}

// Another network namespace sees the same lock: it is a file, not a name of the network stack.
TEST(MachineMutex, AnotherNetworkNamespaceFindsTheLockHeld) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root for a network namespace";
  const Folder folder;
  MachineMutex mutex(folder.path, "zostowgatesrv-5");
  ASSERT_EQ(mutex.TryAcquire().status, MutexStatus::kAcquired);
  const Elsewhere second = RunElsewhere(Acquire(folder.path, "zostowgatesrv-5"), {false, true});
  EXPECT_EQ(second.status, MutexStatus::kHeld);
  EXPECT_EQ(second.text, Holder(getpid()));
}

TEST(MachineMutex, FoldersOthersMayChangeAreRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
  struct Case {
    const char* note;
    std::function<void(const std::string&)> make;
    std::string problem;
  };
  const Folder folder;
  const std::string& path = folder.path;
  const Case cases[] = {
      {"writable by all", [](const std::string& f) { mkdir(f.c_str(), 0755), chmod(f.c_str(), 01777); },
       "the lock folder " + path + " may be written by other users (mode 1777)"},
      {"another user's",
       [](const std::string& f) { mkdir(f.c_str(), 0755), chown(f.c_str(), kNobody, kNobody); },
       "the lock folder " + path + " belongs to user nobody, not to root"},
      {"a symbolic link", [](const std::string& f) { symlink("/tmp", f.c_str()); },
       "the lock folder " + path + " is a symbolic link or no folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::filesystem::remove_all(path);
    c.make(path);
    const MachineLockResult result = MachineMutex(path, "zostowgatesrv-6").TryAcquire();
    EXPECT_EQ(result.status, MutexStatus::kRefused);
    EXPECT_EQ(result.problem, c.problem);
  }
}

TEST(MachineMutex, NamesThatLeaveTheFolderAreRefused) {
  const Folder folder;
  const std::string bad[] = {"",        "tab\there",          "a/b", "..", std::string("nul\0x", 5),
                             "del\x7F", std::string(300, 'n')};
  for (const std::string& name : bad) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(MachineMutex::IsValidName(name));
    MachineMutex mutex(folder.path, name);
    EXPECT_EQ(mutex.TryAcquire().status, MutexStatus::kInvalidName);
    EXPECT_EQ(MachineMutex::IsHeld(folder.path, name).status, MutexStatus::kInvalidName);
  }
  EXPECT_TRUE(MachineMutex::IsValidName("zostowgatesrv-12"));
}

}  // namespace
}  // namespace zo::platform
