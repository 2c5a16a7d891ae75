#include "foundation/system/zoProcessTools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Waits (bounded) for a file that a started program writes; the bound only ends a hung test.
bool AppearsSoon(const fs::path& file) {
  return test::Eventually([&] { return fs::exists(file); });
}

TEST(TzoTools, ExecAndWaitReportsStartAndExitCode) {
  uint32_t exitCode = 99;
  EXPECT_FALSE(TzoTools::ExecAndWait(u"/nonexistent/program", u"", 1, exitCode, u""));
  EXPECT_EQ(exitCode, 0U);
  EXPECT_TRUE(TzoTools::ExecAndWait(u"sh", u"-c \"exit 3\"", 1, exitCode, u""));
  EXPECT_EQ(exitCode, 3U);

  // Arguments reach the program whole (a quoted blank stays inside one), in the work directory.
  test::TempDir dir;
  EXPECT_TRUE(TzoTools::ExecAndWait(u"sh", u"-c \"echo $# $2 > out.txt\" x \"a b;c\" d", 0,
                                    Utf8ToString(dir.Folder())));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "out.txt"), "2 d\n");
}

TEST(TzoTools, ExecProcessStartsWithoutWaiting) {
  test::TempDir dir;
  EXPECT_FALSE(TzoTools::ExecProcess(u"/nonexistent/program", u"", 1, u""));
  EXPECT_TRUE(TzoTools::ExecProcess(u"touch", u"started", 1, Utf8ToString(dir.Folder())));
  EXPECT_TRUE(AppearsSoon(dir.Path() / "started"));
}

TEST(TzoTools, ShellExecuteChecksCommandsAndUrls) {
  EXPECT_FALSE(TzoTools::ShellExecute(u"  \t ", 1, false, true));
  try {
    (void)TzoTools::ShellExecute(u"ftp://example.org/file", 1, true, false);
    ADD_FAILURE() << "an ftp address must throw";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), kMsgInvalidUrl);
  }
  // No shell opens addresses or documents here: a valid address is not started.
  EXPECT_FALSE(TzoTools::ShellExecute(u"https://example.org/", 1, true, false));

  test::TempDir dir;
  const std::string target = dir.Folder() + "made by check";
  EXPECT_TRUE(TzoTools::ShellExecute(Utf8ToString(" touch \"" + target + "\" "), 1, false, true));
  EXPECT_TRUE(AppearsSoon(target));
  // Without Check the whole command is the program name.
  EXPECT_FALSE(TzoTools::ShellExecute(u"touch somefile", 1, false, false));
}

// Waits (bounded) until the process with this id has ended.
bool EndsSoon(uint32_t pid) {
  return test::Eventually([&] { return !TzoTools::ProcessExists(pid); });
}

TEST(TzoTools, ExecProcessHandsOutTheProcessId) {
  uint32_t pid = 99;
  EXPECT_FALSE(TzoTools::ExecProcess(u"/nonexistent/program", u"", 0, 1, pid, u""));
  EXPECT_EQ(pid, 0U);
  test::TempDir dir;
  ASSERT_TRUE(TzoTools::ExecProcess(u"sh", u"-c \"pwd > here.txt\"", 0, 1, pid, Utf8ToString(dir.Folder())));
  EXPECT_NE(pid, 0U);
  ASSERT_TRUE(AppearsSoon(dir.Path() / "here.txt"));
  EXPECT_TRUE(EndsSoon(pid));

  // The command-line form: the first token is the program, quotes keep a blank inside one argument.
  EXPECT_TRUE(TzoTools::ExecProcess(Utf8ToString("touch \"" + dir.Folder() + "a b\""), 1));
  EXPECT_TRUE(AppearsSoon(dir.Path() / "a b"));
  EXPECT_FALSE(TzoTools::ExecProcess(u"  ", 1));
  EXPECT_FALSE(TzoTools::ExecProcess(u"/nonexistent/program arg", 1));
}

TEST(TzoTools, ProcessesAreFoundAndEndedByNameAndId) {
  // Two runs of a copy of sleep under a name no other process has.
  test::TempDir dir;
  const std::string name = "zoProbe" + std::to_string(::getpid());
  fs::copy_file("/bin/sleep", dir.Path() / name);
  fs::permissions(dir.Path() / name, fs::perms::owner_all);
  const String program = Utf8ToString((dir.Path() / name).string());
  uint32_t first = 0;
  uint32_t second = 0;
  ASSERT_TRUE(TzoTools::ExecProcess(program, u"60", 0, 1, first, u""));
  ASSERT_TRUE(TzoTools::ExecProcess(program, u"60", 0, 1, second, u""));

  const String upper = Utf8ToString("ZOPROBE" + std::to_string(::getpid()));
  // A started child may still wear this program's image for a moment before its own replaces it.
  ASSERT_TRUE(test::Eventually([&] {
    return TzoTools::ProcessExists(first, upper) && TzoTools::ProcessExists(second, upper);
  }));
  EXPECT_TRUE(TzoTools::ProcessExists(first));
  EXPECT_TRUE(TzoTools::ProcessExists(upper));                   // name part, any case
  EXPECT_TRUE(TzoTools::ProcessExists(u"/elsewhere/" + upper));  // only the name part counts
  EXPECT_TRUE(TzoTools::ProcessExists(u"C:\\bin\\" + upper));    // also after a Windows separator
  EXPECT_TRUE(TzoTools::ProcessExists(first, upper));
  EXPECT_FALSE(TzoTools::ProcessExists(first, u"sleep"));
  EXPECT_FALSE(TzoTools::ProcessExists(upper + u"x"));
  EXPECT_GT(TzoTools::GetProcessMemoryUsage(first), 0U);

  // By id: only that one ends.
  EXPECT_TRUE(TzoTools::KillProcess(first));
  EXPECT_TRUE(EndsSoon(first));
  EXPECT_TRUE(TzoTools::ProcessExists(second));
  // By name: every match ends.
  EXPECT_TRUE(TzoTools::KillProcess(upper));
  EXPECT_TRUE(EndsSoon(second));
  EXPECT_FALSE(TzoTools::KillProcess(upper));  // nothing left to match

  const uint32_t self = static_cast<uint32_t>(::getpid());
  EXPECT_FALSE(TzoTools::KillProcess(0U));
  EXPECT_FALSE(TzoTools::KillProcess(self));  // never this process
  EXPECT_FALSE(TzoTools::KillProcess(0x80000000U));
  EXPECT_FALSE(TzoTools::ProcessExists(0U));
  EXPECT_TRUE(TzoTools::ProcessExists(self));
  EXPECT_EQ(TzoTools::GetProcessMemoryUsage(0), 0U);
  EXPECT_GT(TzoTools::GetMemoryUsage(), 0U);
}

TEST(TzoTools, GetLastErrorMessageNamesErrno) {
  errno = ENOENT;
  EXPECT_EQ(TzoTools::GetLastErrorMessage(), u"No such file or directory");
}

}  // namespace
}  // namespace zo
