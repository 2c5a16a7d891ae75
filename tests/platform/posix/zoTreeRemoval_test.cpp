// Tests of the bounded removal of a folder: any depth within a handful of descriptors, no link followed,
// read-only folders, the deadline and the background remover (which waits for a writer), and the failure
// it names.
#include "platform/posix/zoTreeRemoval.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// The folder name made in dir with a folder below a folder in it, holding that many empty files; its path.
std::string FilledFolder(const test::TempDir& dir, const std::string& name, int files) {
  fs::create_directories(dir.Folder() + name + "/a/b");
  for (int i = 0; i < files; ++i) test::WriteFileBytes(dir.Folder() + name + "/a/b/" + std::to_string(i), "");
  return dir.Folder() + name;
}

// Makes a chain of depth folders "d" below folder, each holding a file, holding one descriptor at a time.
void MakeDeepChain(const std::string& folder, int depth) {
  UniqueFd at(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(at);
  for (int level = 0; level < depth; ++level) {
    ASSERT_EQ(mkdirat(at.Get(), "d", 0700), 0);
    UniqueFd file(openat(at.Get(), "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(file);
    at = UniqueFd(openat(at.Get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(at);
  }
}

// The highest descriptor number open in this process.
int HighestOpenFd() {
  int highest = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd"))
    highest = std::max(highest, std::stoi(entry.path().filename()));
  return highest;
}

// Lets this process open no more than `more` descriptors beyond those it has, for the guard's life.
class FewDescriptors {
 public:
  explicit FewDescriptors(int more) {
    getrlimit(RLIMIT_NOFILE, &old_);
    rlimit few = old_;
    few.rlim_cur = static_cast<rlim_t>(HighestOpenFd() + 1 + more);
    setrlimit(RLIMIT_NOFILE, &few);
  }
  ~FewDescriptors() { setrlimit(RLIMIT_NOFILE, &old_); }
  FewDescriptors(const FewDescriptors&) = delete;
  FewDescriptors& operator=(const FewDescriptors&) = delete;

 private:
  rlimit old_{};
};

TEST(RemoveTree, AFolderOfAnyDepthGoesWithAFewDescriptorsFollowingNoLink) {
  test::TempDir dir;
  const std::string outside = dir.Folder() + "outside";
  fs::create_directory(outside);
  test::WriteFileBytes(outside + "/kept.txt", "kept");
  const std::string top = dir.Folder() + "job";
  fs::create_directory(top);
  MakeDeepChain(top, 2000);  // far more levels than descriptors it may open
  // Links of every kind to what must stay, and folders a converter made unreadable or read-only.
  fs::create_symlink(outside, top + "/to-folder");
  fs::create_symlink(outside + "/kept.txt", top + "/to-file");
  fs::create_hard_link(outside + "/kept.txt", top + "/second-name");
  fs::create_directories(top + "/locked/inner");
  test::WriteFileBytes(top + "/locked/inner/x", "x");
  ASSERT_EQ(chmod((top + "/locked/inner").c_str(), 0), 0);
  ASSERT_EQ(chmod((top + "/locked").c_str(), 0500), 0);

  TreeRemoval removal;
  {
    const FewDescriptors few(4);
    removal = RemoveTree(top);
  }
  EXPECT_TRUE(removal.done);
  EXPECT_FALSE(removal.failure);
  EXPECT_FALSE(fs::exists(top));
  EXPECT_EQ(test::ReadFileBytes(outside + "/kept.txt"), "kept");
  EXPECT_EQ(fs::hard_link_count(outside + "/kept.txt"), 1u);
  // A plain file and a missing entry are removed (or already gone) alike.
  test::WriteFileBytes(dir.Folder() + "plain", "p");
  EXPECT_TRUE(RemoveTree(dir.Folder() + "plain").done);
  EXPECT_TRUE(RemoveTree(dir.Folder() + "plain").done);
}

TEST(RemoveTree, TheDeadlineLeavesTheRestForLaterOrForTheBackground) {
  test::TempDir dir;
  const auto fill = [&dir](const std::string& name) { return FilledFolder(dir, name, 200); };
  const std::string first = fill("first");
  const TreeRemoval stopped = RemoveTree(first, RemovalClock::now());
  EXPECT_FALSE(stopped.done);
  EXPECT_FALSE(stopped.failure);
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(RemoveTree(first).done);

  const std::string second = fill("second");
  EXPECT_FALSE(RemoveTreeBy(second, RemovalClock::now()));
  EXPECT_TRUE(test::Eventually([&second] { return !fs::exists(second); }));
}

// A folder left to the background while its writer still runs waits aside: a folder handed over after it
// goes first, and it goes once the writer has ended.
TEST(RemoveTree, TheBackgroundWaitsForTheWriterToEnd) {
  test::TempDir dir;
  const std::string written = dir.Folder() + "written";
  const std::string plain = dir.Folder() + "plain";
  fs::create_directories(written + "/a");
  fs::create_directories(plain + "/a");
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    pause();
    _exit(0);
  }
  UniqueFd writerEnd(static_cast<int>(syscall(SYS_pidfd_open, writer, 0)));
  ASSERT_TRUE(writerEnd);
  RemoveTreeLater(written, std::move(writerEnd));
  RemoveTreeLater(plain);
  EXPECT_TRUE(test::Eventually([&plain] { return !fs::exists(plain); }));
  EXPECT_TRUE(fs::exists(written + "/a"));
  ASSERT_EQ(kill(writer, SIGKILL), 0);
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
  EXPECT_TRUE(test::Eventually([&written] { return !fs::exists(written); }));
}

// What the background was given is removed before the process ends, and waiting for it is possible: a
// folder whose writer ends meanwhile goes too, and what it holds for the folder stays held until then.
TEST(RemoveTree, TheBackgroundFinishesBeforeTheProcessEnds) {
  test::TempDir dir;
  const auto fill = [&dir](const std::string& name) { return FilledFolder(dir, name, 2000); };
  const std::string lock = dir.Folder() + "lock";
  test::WriteFileBytes(lock, "");
  // A process that hands over two folders, one of a writer that ends a moment later, and ends at once.
  const std::string plain = fill("plain");
  const std::string written = fill("written");
  const test::ProgramResult child = test::RunProgram({ZO_REMOVAL_CHILD, plain, written, lock});
  EXPECT_EQ(child.exitCode, 0) << child.out;
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_FALSE(fs::exists(written));

  // Here: held stays held while the folder waits for its writer, and FinishRemovals waits for them all.
  const std::string waiting = fill("waiting");
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    pause();
    _exit(0);
  }
  std::vector<UniqueFd> held;
  held.emplace_back(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(LockWhole(held.back().Get()));
  RemoveTreeLater(waiting, UniqueFd(static_cast<int>(syscall(SYS_pidfd_open, writer, 0))), std::move(held));
  const UniqueFd other(open(lock.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_FALSE(TryLockWhole(other.Get()));
  EXPECT_FALSE(FinishRemovals(RemovalClock::now() + std::chrono::milliseconds(200)));
  ASSERT_EQ(kill(writer, SIGKILL), 0);
  ASSERT_EQ(waitpid(writer, nullptr, 0), writer);
  EXPECT_TRUE(FinishRemovals(RemovalClock::now() + std::chrono::seconds(30)));
  EXPECT_FALSE(fs::exists(waiting));
  EXPECT_TRUE(TryLockWhole(other.Get()));
}

// Only root can make an entry that resists removal everywhere: a mount point.
TEST(RemoveTree, AnEntryThatStaysIsNamedWithTheReason) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: needs root to mount a file system";
  test::TempDir dir;
  const std::string top = dir.Folder() + "job";
  fs::create_directories(top + "/a/mounted");
  test::WriteFileBytes(top + "/a/file", "f");
  ASSERT_EQ(mount("zo-test", (top + "/a/mounted").c_str(), "tmpfs", 0, "size=64k"), 0);
  test::WriteFileBytes(top + "/a/mounted/inside", "i");
  const TreeRemoval removal = RemoveTree(top);
  umount2((top + "/a/mounted").c_str(), MNT_DETACH);
  EXPECT_FALSE(removal.done);
  ASSERT_TRUE(removal.failure);
  EXPECT_EQ(removal.failure->name, "job/a/mounted");
  EXPECT_EQ(removal.failure->reason, "Device or resource busy");
  EXPECT_FALSE(fs::exists(top + "/a/file"));
  EXPECT_TRUE(RemoveTree(top).done);
}

}  // namespace
}  // namespace zo::platform
