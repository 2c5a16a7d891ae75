#include "platform/process/zoProcessTable.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "platform/process/zoProcess.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

bool Contains(const std::vector<int>& pids, int pid) {
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

TEST(ProcessTable, OwnProcessAndModules) {
  EXPECT_EQ(CurrentProcessId(), static_cast<int>(getpid()));
  const std::string exe = ExecutablePath();
  EXPECT_EQ(exe, std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_TRUE(exe.ends_with("/zo_platform_process_tests"));

  static const int kInThisProgram = 0;
  EXPECT_EQ(ModulePath(&kInThisProgram), exe);
  const void* inLibc = dlsym(RTLD_DEFAULT, "getpid");
  ASSERT_NE(inLibc, nullptr);
  const auto libc = ModulePath(inLibc);
  ASSERT_TRUE(libc.has_value());
  EXPECT_NE(libc->find("libc.so"), std::string::npos) << *libc;
  EXPECT_EQ(ModulePath(nullptr), std::nullopt);

  const auto self = ListProcesses();
  const auto it = std::find_if(self.begin(), self.end(), [](const auto& e) { return e.pid == getpid(); });
  ASSERT_NE(it, self.end());
  EXPECT_EQ(it->executable, exe);
  EXPECT_GT(ResidentMemoryBytes(CurrentProcessId()).value_or(0), 0u);
  EXPECT_EQ(ResidentMemoryBytes(0), std::nullopt);
}

TEST(ProcessTable, FindAndTerminateByName) {
  test::TempDir dir;
  // A copy under a name no other process has, not even the same test running elsewhere at once.
  const std::string name = "zo-sleeper-" + std::to_string(CurrentProcessId());
  const auto program = dir.Path() / name;
  std::string sleep = RunProcess({"sh", "-c", "command -v sleep"}).out;
  ASSERT_TRUE(sleep.ends_with("\n"));
  sleep.pop_back();
  std::filesystem::copy_file(sleep, program);
  ChildProcess child = StartProcess({program.string(), "60"});
  const int pid = child.Pid();
  // A started child may still wear this program's image for a moment before its own replaces it.
  ASSERT_TRUE(test::Eventually([&] { return Contains(FindProcessesByName(name), pid); }));
  // The name may be found as the file name or as the whole path; case matters.
  const struct {
    std::string name;
    bool found;
  } cases[] = {
      {name, true},
      {program.string(), true},
      {"/elsewhere/" + name, true},
      {"ZO-SLEEPER-" + std::to_string(CurrentProcessId()), false},
      {"zo-sleeper", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Contains(FindProcessesByName(c.name), pid), c.found);
  }
  EXPECT_TRUE(IsProcessRunning(pid));
  EXPECT_TRUE(TerminateProcess(pid));
  EXPECT_TRUE(child.Wait());
  EXPECT_FALSE(IsProcessRunning(pid));
  EXPECT_TRUE(FindProcessesByName(name).empty());
}

TEST(ProcessTable, IdsThatMustNotBeSignalled) {
  // 0 and -1 would address a process group or every process; our own id would end the test.
  for (const int pid : {0, -1, -2, CurrentProcessId()}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(TerminateProcess(pid));
  }
  EXPECT_FALSE(IsProcessRunning(0));
  EXPECT_FALSE(IsProcessRunning(-1));
  EXPECT_TRUE(IsProcessRunning(CurrentProcessId()));
}

TEST(ProcessTable, AZombieIsNotRunning) {
  ChildProcess child = StartProcess({"true"});
  const int pid = child.Pid();
  // Not reaped yet: once it has exited it is a zombie, which counts as ended.
  EXPECT_TRUE(test::Eventually([&] { return !IsProcessRunning(pid); }));
  EXPECT_TRUE(std::filesystem::exists("/proc/" + std::to_string(pid)));
  EXPECT_TRUE(child.Wait());
  EXPECT_EQ(child.Result().exitCode, 0);
}

}  // namespace
}  // namespace zo::platform
