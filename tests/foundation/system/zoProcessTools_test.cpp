#include "foundation/system/zoProcessTools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Waits (bounded) for a file that a started program writes; the bound only ends a hung test.
bool AppearsSoon(const fs::path& file) {
  for (int i = 0; i < 500 && !fs::exists(file); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return fs::exists(file);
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

TEST(TzoTools, GetLastErrorMessageNamesErrno) {
  errno = ENOENT;
  EXPECT_EQ(TzoTools::GetLastErrorMessage(), u"No such file or directory");
}

}  // namespace
}  // namespace zo
