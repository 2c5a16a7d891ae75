/*
 * Tests how TzoConsoleTools derives its names from the program file, picks and rolls over the
 * dated, numbered log file, creates folders, reads start parameters and manages named instance
 * mutexes across processes. Every test builds the object from Settings(), which points the log and
 * lock folders into a fresh temporary directory. The fixture pins TZ to UTC and installs a fixed
 * clock 100 ms before midnight, so a test can cross the date with a single Advance. Log files are
 * named base-YYYYMMDD.txt, followed by base-YYYYMMDD-N.txt for N from 1 upward.
 */
#include "host/zoConsoleTools.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoVariant.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

using test::ScopedEnv;

// Members are built in declaration order, so TZ is set before the clock is made and installed, and
// the temporary directory is removed first on teardown.
class TzoConsoleToolsTest : public testing::Test {
 protected:
  // 2024-03-05 23:59:59.900 in UTC, the process zone here.
  TzoConsoleToolsTest()
      : clock_(sys_days{year{2024} / 3 / 5} + hours{23} + minutes{59} + milliseconds{59900}) {}

  // LogPath ends in a slash and MutexFolder does not; the log base name comes from the program
  // file without its extension.
  TzoConsoleToolsSettings Settings() const {
    TzoConsoleToolsSettings settings;
    settings.LogPath = Utf8ToString(dir_.Folder()) + u"log/";
    settings.MutexFolder = Utf8ToString(dir_.Folder()) + u"locks";
    settings.ProgramFileName = u"/opt/norvo/bin/zoStowgateSrv.bin";
    return settings;
  }
  fs::path LogName(const char* suffix) const {
    return dir_.Path() / "log" / (std::string("zoStowgateSrv-") + suffix);
  }
  // The file starts empty and is then resized, so a test can put it exactly at kLogFileSizeLimit.
  void MakeFile(const char* suffix, uintmax_t size = 0) const {
    fs::create_directories(dir_.Path() / "log");
    test::WriteFileBytes(LogName(suffix), "");
    fs::resize_file(LogName(suffix), size);  // sparse: no real disk use
  }
  String Name(const char* suffix) const { return Utf8ToString(LogName(suffix).string()); }

  ScopedEnv zone_{"TZ", "UTC"};
  FixedClock clock_;
  ScopedClock scoped_{clock_};
  test::TempDir dir_;
};

// The mutex name keeps the case of the file name, while both server names are lower-cased; with no
// log file on disk the number is 0 and the plain daily file is active.
TEST_F(TzoConsoleToolsTest, IdentityFromTheProgramFile) {
  const TzoConsoleTools tools(false, Settings());
  EXPECT_EQ(tools.LogFile(), Utf8ToString((dir_.Path() / "log" / "zoStowgateSrv").string()));
  EXPECT_EQ(tools.MutexName, u"zoStowgateSrv");
  EXPECT_EQ(tools.ServerTechName, u"zostowgatesrv");
  EXPECT_EQ(tools.ServerName, u"zostowgatesrv");
  EXPECT_EQ(tools.MutexFolder(), Utf8ToString(dir_.Folder()) + u"locks");
  EXPECT_EQ(tools.LogTimeStampLen, 21);
  EXPECT_EQ(tools.ActiveLogFile(), Name("20240305.txt"));
  EXPECT_EQ(tools.LogFileNumber(), 0);
}

// The constructor counts upward from the plain file of today and stops at the first missing
// number: with plain, -1 and -3 present, -2 is missing, so the result is 1.
TEST_F(TzoConsoleToolsTest, RestartContinuesTheHighestNumberedFile) {
  struct Case {
    const char* note;
    std::vector<const char*> files;
    int32_t number;
  };
  const Case cases[] = {
      {"no file", {}, 0},
      {"plain only", {"20240305.txt"}, 0},
      {"up to three", {"20240305.txt", "20240305-1.txt", "20240305-2.txt", "20240305-3.txt"}, 3},
      {"a gap ends the search", {"20240305.txt", "20240305-1.txt", "20240305-3.txt"}, 1},
      {"no plain file", {"20240305-1.txt", "20240305-2.txt"}, 0},
      {"other days do not count", {"20240304.txt", "20240304-1.txt"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Clearing the folder keeps files from the previous case out of the search.
    fs::remove_all(dir_.Path() / "log");
    for (const char* file : c.files) MakeFile(file);
    TzoConsoleTools tools(false, Settings());
    EXPECT_EQ(tools.GetLastLogFileNumber(), c.number);
    EXPECT_EQ(tools.LogFileNumber(), c.number);
    EXPECT_EQ(tools.ActiveLogFile(), tools.GetLogFileName());
    // All files are empty, so step 0 finds none full and keeps the found number.
    EXPECT_EQ(tools.PrepareLogFile(0), c.number == 0
                                           ? Name("20240305.txt")
                                           : Name(("20240305-" + std::to_string(c.number) + ".txt").c_str()));
  }
}

// Size is checked only on steps that are multiples of 1000 (0, 1000, 2000), and a file at exactly
// the limit counts as full.
TEST_F(TzoConsoleToolsTest, SizeRolloverOnlyOnCheckSteps) {
  MakeFile("20240305.txt", kLogFileSizeLimit - 1);
  TzoConsoleTools tools(false, Settings());
  EXPECT_EQ(tools.PrepareLogFile(0), Name("20240305.txt"));
  fs::resize_file(LogName("20240305.txt"), kLogFileSizeLimit);
  EXPECT_EQ(tools.PrepareLogFile(1), Name("20240305.txt"));  // not a check step
  EXPECT_EQ(tools.PrepareLogFile(999), Name("20240305.txt"));
  EXPECT_EQ(tools.PrepareLogFile(1000), Name("20240305-1.txt"));
  EXPECT_EQ(tools.LogFileNumber(), 1);
  // The -1 file is made over the limit here; step 1001 ignores that, and step 2000 moves on to -2.
  MakeFile("20240305-1.txt", kLogFileSizeLimit + 5);
  EXPECT_EQ(tools.PrepareLogFile(1001), Name("20240305-1.txt"));
  EXPECT_EQ(tools.PrepareLogFile(2000), Name("20240305-2.txt"));

  // A restart whose highest file is full moves on at its first step.
  TzoConsoleTools restarted(false, Settings());
  // The -2 file was only named and never written, so the highest file on disk is the full -1.
  EXPECT_EQ(restarted.ActiveLogFile(), Name("20240305-1.txt"));
  EXPECT_EQ(restarted.PrepareLogFile(0), Name("20240305-2.txt"));
}

// A full plain file sends the first step to -1; 23:59:59.900 plus 200 ms is 00:00:00.100 on the
// next day.
TEST_F(TzoConsoleToolsTest, MidnightStartsThePlainFileOfTheNewDay) {
  MakeFile("20240305.txt", kLogFileSizeLimit);
  TzoConsoleTools tools(false, Settings());
  EXPECT_EQ(tools.PrepareLogFile(0), Name("20240305-1.txt"));
  EXPECT_EQ(tools.LogFileDate(), TzoDateTime::EncodeDate(2024, 3, 5));
  clock_.Advance(milliseconds{200});                          // 2024-03-06 00:00:00.100
  EXPECT_EQ(tools.GetLogFileName(), Name("20240306-1.txt"));  // the number is the writer's to reset
  // Only PrepareLogFile notices the new date; it drops the number back to 0 and stores the new
  // date.
  EXPECT_EQ(tools.PrepareLogFile(7), Name("20240306.txt"));
  EXPECT_EQ(tools.LogFileNumber(), 0);
  EXPECT_EQ(tools.LogFileDate(), TzoDateTime::EncodeDate(2024, 3, 6));
  EXPECT_EQ(tools.ActiveLogFile(), Name("20240306.txt"));
}

// Construction creates no folder; the first PrepareLogFile creates the whole nested path.
TEST_F(TzoConsoleToolsTest, FoldersAreMadeAndANewBaseStartsOver) {
  TzoConsoleToolsSettings settings = Settings();
  settings.LogPath = Utf8ToString(dir_.Folder()) + u"deep/er/";
  TzoConsoleTools tools(false, settings);
  EXPECT_FALSE(fs::exists(dir_.Path() / "deep"));
  tools.PrepareLogFile(0);
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "deep" / "er"));

  MakeFile("20240305.txt");
  MakeFile("20240305-1.txt");
  // Setting a new base searches again: with the plain and -1 files present, the number becomes 1.
  tools.SetLogFile(Utf8ToString((dir_.Path() / "log" / "zoStowgateSrv").string()));
  EXPECT_EQ(tools.LogFileNumber(), 1);
  EXPECT_EQ(tools.ActiveLogFile(), Name("20240305-1.txt"));
}

// A forked child holds the mutex. The ready pipe reports whether its registration succeeded, and
// the release pipe tells it when to exit, so the parent can test a mutex held by another process.
TEST_F(TzoConsoleToolsTest, SecondInstanceFindsTheMutexOfAnotherProcess) {
  const String name = u"zostowgatesrv-2";
  int ready[2];
  int release[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(release), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TzoConsoleTools first(false, Settings());
    const char ok = first.RegisterMutex(name) ? '1' : '0';
    char byte = 0;
    const bool sent = write(ready[1], &ok, 1) == 1;
    const bool got = read(release[0], &byte, 1) == 1;
    _exit(sent && got ? 0 : 1);
  }
  // Closing the unused ends lets the parent's read return instead of blocking if the child exits
  // without writing.
  close(ready[1]);
  close(release[0]);
  char ok = 0;
  ASSERT_EQ(read(ready[0], &ok, 1), 1);
  ASSERT_EQ(ok, '1');

  TzoConsoleTools second(false, Settings());
  const auto refusal = second.RegisterMutexOrRefusal(name);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->Held);
  // The refusal text starts with "process " (8 characters) followed by the holder's pid.
  EXPECT_EQ(refusal->Text.substr(0, 8 + std::to_string(child).size()),
            u"process " + Widen(std::to_string(child)));
  EXPECT_TRUE(second.IsMutexActive(name));
  EXPECT_TRUE(second.WaitForMutex(name, 20));  // a time-out still counts as done
  EXPECT_TRUE(second.CloseMutex(name));        // exists, but is not ours to release
  EXPECT_TRUE(second.IsMutexActive(name));

  ASSERT_EQ(write(release[1], "x", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(ready[0]);
  close(release[1]);

  // Once the child has exited, the mutex no longer reads as active, so an unlimited wait returns
  // at once.
  EXPECT_FALSE(second.IsMutexActive(name));
  EXPECT_TRUE(second.WaitForMutex(name, -1));
  EXPECT_TRUE(second.RegisterMutex(name));
  // A name that is already registered in this process is refused.
  EXPECT_FALSE(second.RegisterMutex(name));  // twice in one process
  EXPECT_TRUE(second.IsMutexActive(name));
  EXPECT_TRUE(second.CloseMutex(name));
  EXPECT_FALSE(second.CloseMutex(name));  // no longer exists
  EXPECT_FALSE(second.IsMutexActive(name));
  EXPECT_FALSE(second.RegisterMutex(u"tab\there"));  // no name of the machine's
}

// The instance mutexes are the machine's: no variable of the environment chooses where they live.
TEST_F(TzoConsoleToolsTest, MutexesAreTheMachinesWhateverTheEnvironment) {
  // Both variables point into the temporary directory; with MutexFolder empty the fixed folder is
  // still chosen.
  const ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.Path().c_str());
  const ScopedEnv temp("TMPDIR", dir_.Path().c_str());
  TzoConsoleToolsSettings settings = Settings();
  settings.MutexFolder.clear();
  const TzoConsoleTools tools(false, settings);
  EXPECT_EQ(tools.MutexFolder(), u"/run/norvo");
}

// The command line has no --port, so the default comes back until an ini file with a [Parameters]
// section is set.
TEST_F(TzoConsoleToolsTest, StartParameterHooksReachTheObject) {
  test::WriteFileBytes(dir_.Path() / "start.ini", "[Parameters]\nport=4480\nbig=1\n");
  const ScopedCommandLine cmd(u"prog --other=1");
  TzoConsoleTools tools(false, Settings());
  EXPECT_EQ(tools.GetStartParameter(u"port", Variant::Int32(4470), "--", "="), Variant::Int32(4470));
  tools.DefaultStartParamIni = Utf8ToString((dir_.Path() / "start.ini").string());
  EXPECT_EQ(tools.GetStartParameter(u"port", Variant::Int32(4470), "--", "="), Variant::Int32(4480));
  // With an Int64 default the result is that default unchanged, and Message holds the overflow
  // text.
  const Variant big = Variant::Int64(int64_t{1} << 40);
  EXPECT_EQ(tools.GetStartParameter(u"big", big, "--", "="), big);
  EXPECT_EQ(tools.Message(), Widen(kMsgVarOverflow));
  tools.Log(zoLog_Debug, u"any log call empties the message");
  EXPECT_EQ(tools.Message(), u"");
}

// A set InstanceId adds a suffix to the title; as a service, colors are off while the title and
// console calls still report success.
TEST_F(TzoConsoleToolsTest, ConsoleTitleAndCommandLine) {
  TzoConsoleToolsSettings settings = Settings();
  settings.ProgramName = u"Stowgate Server";
  TzoConsoleTools tools(false, settings);
  EXPECT_EQ(tools.GetConsoleTitleText(), u"Stowgate Server");
  tools.InstanceId = 2;
  EXPECT_EQ(tools.GetConsoleTitleText(), u"Stowgate Server (instance id 2)");
  tools.AsService = true;
  EXPECT_TRUE(tools.SetConsoleTitle());
  EXPECT_FALSE(tools.UseConsoleColors());
  EXPECT_TRUE(tools.RegisterConsoleSettings());

  // Runs of spaces are collapsed, the quotes are dropped, and the first word is replaced by
  // ParamStrW(0).
  const ScopedCommandLine cmd(u"  prog  a \"b c\"  ");
  EXPECT_EQ(TzoConsoleTools::GetOwnCommandLine(), StartParams::ParamStrW(0) + u" a b c");
}

}  // namespace
}  // namespace zo
