// Tests of the base configuration load and the work thread's refreshes.
#include "daemon/zoBaseConfiguration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <shared_mutex>
#include <thread>

#include "daemon/zoWorkThread.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterSandbox.h"
#include "tests/daemon/zoDaemonFixture.h"

namespace zo::daemon {
namespace {

using namespace std::chrono_literals;

class BaseConfiguration : public testing::Test, protected test::DaemonFixture {
 protected:
  // The value names stored directly below a node, read by the sqlite3 client.
  std::string StoredNames(const std::string& node) const {
    const std::string sql = "SELECT KEYNAME FROM zo_configuration WHERE DATATYPE <> 'TREE' AND PARENTID = "
                            "(SELECT ID FROM zo_configuration WHERE KEYNAME = '" + node +
                            "' AND DATATYPE = 'TREE') ORDER BY KEYNAME;";
    return zo::test::RunProgram({"sqlite3", DatabaseFile(), sql}).out;
  }
  void Set(StringView node, StringView name, const Variant& value) {
    ASSERT_TRUE(Manager().SetConfigValue(node, name, value));
  }
};

TEST_F(BaseConfiguration, AFreshTreeGetsItsDefaultsWrittenBack) {
  LoadBaseConfiguration(State());
  EXPECT_EQ(
      StoredNames("Basics"),
      "AcceptExternalRequests\nAlwaysConvertInput\nAlwaysConvertOutput\nConverterMemoryMB\nConverterSandbox\n"
      "DefaultConversionScheme\nLogLevel\nLogToFile\nMaxConverterOutputMB\nMaxDecodedRequestMB\nMaxRequestMB"
      "\n"
      "MinFreeTempMB\n"
      "RequestMemoryMB\nStampAlpha\nStampBlue\nStampCpuTimeLimit\nStampFont\nStampGreen\nStampLeft\n"
      "StampMemoryFileFactor\nStampMemoryLimit\nStampRed\nStampRotation\nStampSize\nStampText\nStampTim"
      "eLimit\n"
      "StampTop\nTcpListenerPort\nTempFileRetentionMinutes\nTrustedIpList\nUseTrustedIpList\nWorkThread"
      "Priority\n");
  EXPECT_TRUE(Manager().NodeExists(kArcLibConfigNode, false));
  EXPECT_FALSE(Manager().NodeExists(kStampsNode, false));
  const auto settings = State().Settings();
  EXPECT_EQ(settings->TcpListenerPort, 5001);
  EXPECT_TRUE(settings->UseTrustedIpList);
  EXPECT_EQ(State().StampOptions.Rotation, 450);
  EXPECT_EQ(State().StampOptions.Blue, 255);
  EXPECT_EQ(Tools().LogLevel, 4);
  EXPECT_EQ(LogLinesWith(u"loading base service configuration"), 1U);
  EXPECT_EQ(LogLinesWith(u"stamp definition"), 0U);
}

// The request bounds are read at every load; the memory budget follows at once; a size below 1 MiB
// would refuse every request and reads as the default.
TEST_F(BaseConfiguration, RequestBoundsAndTheMemoryBudget) {
  LoadBaseConfiguration(State());
  EXPECT_EQ(State().Settings()->MaxRequestMB, 2048);
  EXPECT_EQ(State().Settings()->MaxDecodedRequestMB, 1536);
  EXPECT_EQ(State().RequestMemory.Limit(), 256U << 20);
  Set(kBasicsNode, u"MaxRequestMB", Variant::Int32(64));
  Set(kBasicsNode, u"MaxDecodedRequestMB", Variant::Int32(0));
  Set(kBasicsNode, u"RequestMemoryMB", Variant::Int32(32));
  LoadBaseConfiguration(State());
  EXPECT_EQ(State().Settings()->MaxRequestMB, 64);
  EXPECT_EQ(State().Settings()->MaxDecodedRequestMB, 1536);
  EXPECT_EQ(State().RequestMemory.Limit(), 32U << 20);
}

// Retention in minutes, fractions taken; a negative value or floor reads as the default, 0 stands.
TEST_F(BaseConfiguration, TempFolderSettings) {
  LoadBaseConfiguration(State());
  EXPECT_EQ(State().Settings()->TempFileRetentionMinutes, 1440);
  EXPECT_EQ(State().Settings()->MinFreeTempMB, 1024);
  const struct {
    Variant retention;
    int32_t floor;
    double retentionRead;
    int32_t floorRead;
  } cases[] = {
      {Variant::Int32(0), 0, 0, 0},
      {Variant::Text(u"0.05"), 64, 0.05, 64},
      {Variant::Int32(-3), -1, 1440, 1024},
      {Variant::Double(1e30), 1, 100.0 * 366 * 24 * 60, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.retentionRead);
    Set(kBasicsNode, u"TempFileRetentionMinutes", c.retention);
    Set(kBasicsNode, u"MinFreeTempMB", Variant::Int32(c.floor));
    LoadBaseConfiguration(State());
    EXPECT_DOUBLE_EQ(State().Settings()->TempFileRetentionMinutes, c.retentionRead);
    EXPECT_EQ(State().Settings()->MinFreeTempMB, c.floorRead);
  }
}

// The bounds of every converter run follow their settings and the temp folder's floor at every load; a
// size below 1 MiB reads as the default.
TEST_F(BaseConfiguration, ConverterBoundsFollowTheSettings) {
  constexpr uint64_t kMiB = uint64_t{1} << 20;
  LoadBaseConfiguration(State());
  platform::ConverterBounds bounds = platform::CurrentConverterBounds();
  EXPECT_EQ(bounds.outputBytes, 1024 * kMiB);
  EXPECT_EQ(bounds.memoryBytes, 2048 * kMiB);
  EXPECT_EQ(bounds.minFreeBytes, 1024 * kMiB);
  Set(kBasicsNode, u"MaxConverterOutputMB", Variant::Int32(16));
  Set(kBasicsNode, u"ConverterMemoryMB", Variant::Int32(0));
  Set(kBasicsNode, u"MinFreeTempMB", Variant::Int32(64));
  LoadBaseConfiguration(State());
  bounds = platform::CurrentConverterBounds();
  EXPECT_EQ(bounds.outputBytes, 16 * kMiB);
  EXPECT_EQ(bounds.memoryBytes, 2048 * kMiB);
  EXPECT_EQ(bounds.minFreeBytes, 64 * kMiB);
  platform::SetConverterBounds({});  // the rest of the suite converts within the defaults
}

TEST(TrustedIpList, SplitsOnCommasKeepingEmptyEntries) {
  const struct {
    const char16_t* text;
    std::vector<String> entries;
  } cases[] = {
      {u"10.0.0.1, 10.0.0.2", {u"10.0.0.1", u"10.0.0.2"}},
      {u"a,,b", {u"a", u"", u"b"}},
      {u"a,", {u"a", u""}},
      {u"", {}},
      {u"  127.0.0.1  ", {u"127.0.0.1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(SplitTrustedIpList(c.text), c.entries);
  }
}

TEST_F(BaseConfiguration, TrustedListOnlyWhenSwitchedOn) {
  Set(kBasicsNode, u"TrustedIpList", Variant::Text(u"127.0.0.1, ::1"));
  LoadBaseConfiguration(State());
  EXPECT_TRUE(State().IsTrusted(u"::1"));
  Set(kBasicsNode, u"UseTrustedIpList", Variant::Bool(false));
  LoadBaseConfiguration(State());
  EXPECT_TRUE(State().Settings()->TrustedIps.empty());
}

TEST_F(BaseConfiguration, StampValuesAreNarrowedAsStored) {
  Set(kBasicsNode, u"StampRed", Variant::Int32(300));
  Set(kBasicsNode, u"StampRotation", Variant::Double(22.5));
  Set(kBasicsNode, u"StampEngine", Variant::Text(u"amyuni"));
  LoadBaseConfiguration(State());
  EXPECT_EQ(State().StampOptions.Red, 44);
  EXPECT_EQ(State().StampOptions.Rotation, 225);
  EXPECT_EQ(State().StampOptions.Engine, zoSE_GdPicture);
  EXPECT_EQ(StampEngineFromText(u"AMYUNI"), zoSE_Amyuni);
  EXPECT_EQ(StampEngineFromText(u"ADULTPDF"), zoSE_AdultPDF);
}

TEST_F(BaseConfiguration, StampHelperLimitsAreReadAndNonsenseTakesTheDefault) {
  LoadBaseConfiguration(State());
  const TStampLimits defaults;
  EXPECT_EQ(State().StampLimits.MemoryBaseMB, 512);
  EXPECT_EQ(State().StampLimits.TimeSeconds, 30);
  Set(kBasicsNode, u"StampMemoryLimit", Variant::Int32(300));
  Set(kBasicsNode, u"StampMemoryFileFactor", Variant::Int32(0));
  Set(kBasicsNode, u"StampCpuTimeLimit", Variant::Int32(0));
  Set(kBasicsNode, u"StampTimeLimit", Variant::Int32(-5));
  LoadBaseConfiguration(State());
  EXPECT_EQ(State().StampLimits.MemoryBaseMB, 300);
  EXPECT_EQ(State().StampLimits.MemoryFileFactor, 0);
  EXPECT_EQ(State().StampLimits.CpuSeconds, defaults.CpuSeconds);
  EXPECT_EQ(State().StampLimits.TimeSeconds, defaults.TimeSeconds);
}

// The converter sandbox is on unless ConverterSandbox says otherwise; switching it off is logged.
TEST_F(BaseConfiguration, ConverterSandboxOffIsWarnedAbout) {
  LoadBaseConfiguration(State());
  EXPECT_TRUE(platform::ConverterSandboxEnabled());
  Set(kBasicsNode, u"ConverterSandbox", Variant::Bool(false));
  LoadBaseConfiguration(State());
  LoadBaseConfiguration(State());
  EXPECT_FALSE(platform::ConverterSandboxEnabled());
  EXPECT_EQ(platform::DefaultSandboxProgram(), "");
  EXPECT_EQ(LogLinesWith(u"ConverterSandbox is off"), 1U);
  Set(kBasicsNode, u"ConverterSandbox", Variant::Bool(true));
  LoadBaseConfiguration(State());
  EXPECT_EQ(platform::DefaultSandboxProgram(), platform::kSandboxProgram);
}

TEST_F(BaseConfiguration, StampDefinitionsAndArchiveLibraryPairs) {
  const String stamps = kStampsNode;
  Set(stamps + u"/First", u"TextPart", Variant::Text(u"COPY"));
  Set(stamps + u"/First", u"Font", Variant::Text(u"Helvetica"));
  Set(stamps + u"/Second", u"MaxFontSize", Variant::Int32(40));
  Set(kArcLibConfigNode, u"ArchivePath", Variant::Text(u"/srv/archive"));
  Set(kArcLibConfigNode, u"Depth", Variant::Int32(3));
  LoadBaseConfiguration(State());
  ASSERT_EQ(State().StampRemoveDefs.size(), 2U);
  EXPECT_EQ(State().StampRemoveDefs[0].Font, u"HELVETICA");
  EXPECT_EQ(State().StampRemoveDefs[0].TextPart, u"COPY");
  EXPECT_EQ(State().StampRemoveDefs[1].Font, u"ARIAL");
  EXPECT_EQ(State().StampRemoveDefs[1].MaxFontSize, 40);
  EXPECT_EQ(LogLinesWith(u"2 stamp definitions loaded"), 1U);
  ASSERT_EQ(State().ArcLibConfig.size(), 2U);
  EXPECT_EQ(State().ArcLibConfig[0].Name, u"ArchivePath");
  EXPECT_EQ(State().ArcLibConfig[0].Value, u"/srv/archive");
  EXPECT_EQ(State().ArcLibConfig[1].Value, u"3");
}

// The work thread's tick is shortened to 10 ms in these tests.
class WorkThreadTest : public BaseConfiguration {};

TEST_F(WorkThreadTest, RefreshReloadsOnceAndShutdownReportsTheEnd) {
  TWorkThread thread(State(), 10ms);
  thread.Start(3);
  EXPECT_TRUE(State().WorkThreadActive);
  State().RefreshRequested = true;
  ASSERT_TRUE(zo::test::Eventually([&] { return LogLinesWith(u"loading base service configuration") == 1; }));
  EXPECT_FALSE(State().RefreshRequested);

  State().ShutdownRequested = true;
  State().RefreshRequested = true;  // after a stop request a refresh is not served
  State().LiveThreadCount = 1;
  thread.Terminate();
  thread.Join();
  EXPECT_FALSE(State().WorkThreadActive);
  EXPECT_EQ(LogLinesWith(u"loading base service configuration"), 1U);
  EXPECT_EQ(State().MainQueue.RunQueued(), 1U);
  EXPECT_EQ(State().LiveThreadCount, 0);
  EXPECT_EQ(LogLinesWith(u"thread TWorkThread finished"), 1U);
}

// A refresh asked for while one runs is served after it: the running one read the value before it
// changed. The running refresh is held at the configuration lock, which it takes after reading the
// service settings.
TEST_F(WorkThreadTest, ARefreshAskedForWhileOneRunsIsServedAfterIt) {
  Set(kBasicsNode, u"MaxRequestMB", Variant::Int32(101));
  TWorkThread thread(State(), 10ms);
  thread.Start(3);
  {
    const std::shared_lock held(State().ConfigLock);
    State().RefreshRequested = true;
    ASSERT_TRUE(zo::test::Eventually([&] { return State().Settings()->MaxRequestMB == 101; }));
    Set(kBasicsNode, u"MaxRequestMB", Variant::Int32(102));
    State().RefreshRequested = true;
  }
  EXPECT_TRUE(zo::test::Eventually([&] { return State().Settings()->MaxRequestMB == 102; }));
  EXPECT_EQ(LogLinesWith(u"loading base service configuration"), 2U);
  State().ShutdownRequested = true;
  thread.Terminate();
}

// With the configuration database out of reach, the failure names it.
TEST_F(WorkThreadTest, AFailingRefreshIsLoggedOnceAndNotRetried) {
  auto broken = std::make_unique<TzoConfigManager>(
      false, Utf8ToString("Provider=SQLite;Data Source=" + Dir().Folder() + "missing/dir/x.db"), u"zo_configuration");
  broken->RaiseExceptions = true;
  State().ConfigManager = broken.get();
  TWorkThread thread(State(), 10ms);
  thread.Start(1);
  State().RefreshRequested = true;
  ASSERT_TRUE(zo::test::Eventually([&] { return LogLinesWith(u"work thread processing exception (") == 1; }));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(LogLinesWith(u"work thread processing exception ("), 1U);
  // The database's own reason, not what the failed statement says.
  EXPECT_EQ(LogLinesWith(
                u"work thread processing exception (configuration database not reachable, the SQLite file " +
                Utf8ToString(Dir().Folder()) + u"missing/dir/x.db: cannot connect to the database: "),
            1U);
  EXPECT_FALSE(State().RefreshRequested);
  State().ShutdownRequested = true;
  thread.Terminate();
}

// The work thread sweeps the daemon's own files from TempPath: none with retention 0; at its first
// pass once retention is set, sparing what the request in flight may use; then again, as the
// retention time passes. Other files stay.
TEST_F(WorkThreadTest, SweepsOwnOldTempFilesAtStartAndAsTheyAge) {
  namespace fs = std::filesystem;
  const fs::path temp = StringToUtf8(State().TempPath);
  const auto name = [](int n) {
    return "0123456789ABCDEF-000000" + std::to_string(n) + "-0123456789ABCDEF0123456789ABCDEF.pdf";
  };
  for (int n = 1; n <= 3; ++n) zo::test::WriteFileBytes(temp / name(n), "own");
  zo::test::WriteFileBytes(temp / "foreign.pdf", "foreign");
  test::SetModifiedAgo(temp / name(1), 4h);
  test::SetModifiedAgo(temp / name(2), 2h);
  test::SetModifiedAgo(temp / "foreign.pdf", 4h);
  const auto setRetention = [&](double minutes) {
    auto settings = std::make_shared<TBaseSettings>(*State().Settings());
    settings->TempFileRetentionMinutes = minutes;
    State().SetSettings(settings);
  };
  setRetention(0);
  State().TempFilesInUseSince = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    (std::chrono::system_clock::now() - 3h).time_since_epoch())
                                    .count();
  TWorkThread thread(State(), 10ms);
  thread.Start(3);
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(zo::test::FileNamesIn(temp).size(), 4U);

  setRetention(60);
  ASSERT_TRUE(zo::test::Eventually([&] { return !fs::exists(temp / name(1)); }));
  EXPECT_TRUE(fs::exists(temp / name(2)));  // changed after the request in flight began
  EXPECT_TRUE(fs::exists(temp / name(3)));
  // The line follows the removal through the log thread.
  EXPECT_TRUE(zo::test::Eventually(
      [&] { return LogLinesWith(u"1 temp file(s) older than the retention time removed") == 1U; }));

  State().TempFilesInUseSince = 0;
  setRetention(0.005);  // 0.3 s
  ASSERT_TRUE(zo::test::Eventually([&] { return zo::test::FileNamesIn(temp).size() == 1; }));
  EXPECT_EQ(zo::test::ReadFileBytes(temp / "foreign.pdf"), "foreign");
  State().ShutdownRequested = true;
  thread.Terminate();
}

}  // namespace
}  // namespace zo::daemon
