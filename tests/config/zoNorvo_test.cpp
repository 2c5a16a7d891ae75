/*
 * Tests installation folders, configuration-database discovery, registry switches and version
 * text. Each fixture test gets its own temp folder, points the registry variable, config home,
 * home and temp at it, and unsets the data home and the root override. It also runs with a fixed
 * command line, so registry writes and created folders stay in the temp folder and vanish with it.
 * Helpers write machine or user registry values, set the root to <temp>/inst, add the marker files
 * and write a UTF-16 data-link file through Python. Each test then compares what the class derives
 * with text built from the same temp folder.
 */
#include "config/zoNorvo.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoVariant.h"
#include "platform/db/zoDbConnectionString.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// Sets (or, with nullopt, removes) an environment variable for the guard's lifetime.
class ScopedEnv {
 public:
  // The old value is saved before the change so the destructor can restore it; saved_ being
  // optional keeps "unset" apart from "set to empty".
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  // Restores the value seen at construction, or removes the variable if it did not exist then.
  ~ScopedEnv() {
    if (saved_) {
      setenv(name_, saved_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the same variable twice, so copying is forbidden.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept; every caller shown passes a string literal, which lives as long as
  // the program.
  const char* name_;
  std::optional<std::string> saved_;
};

using test::U;

class TzoNorvoTest : public ::testing::Test {
 protected:
  // ASSERT_TRUE in a void helper ends only the helper, so the test goes on after a failed write.
  void SetMachine(StringView name, const Variant& value) {
    ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, kNorvoSystemKey, name, value, true));
  }
  void SetUser(StringView name, const Variant& value) {
    ASSERT_TRUE(TzoRegistry::SetValue(HKEY_CURRENT_USER, kNorvoSystemKey, name, value, true));
  }
  // Points the registry Path at <temp>/inst and returns that root.
  String UseInstallRoot() {
    // The Path value has no trailing slash, while the returned root has one, matching how the
    // class reports folders.
    fs::create_directories(dir_.Path() / "inst");
    SetMachine(u"Path", Variant::Text(U(dir_.Folder() + "inst")));
    return U(dir_.Folder() + "inst/");
  }
  // Adds the two files that mark an installation.
  void CompleteInstallation(const String& root) {
    // Both marker files are empty: their presence is all that is checked.
    fs::create_directories(StringToUtf8(root) + "cfg");
    fs::create_directories(StringToUtf8(root) + "sys");
    test::WriteFileBytes(StringToUtf8(root) + "cfg/zosyscfg.udl", "");
    test::WriteFileBytes(StringToUtf8(root) + "sys/zokelvansrv", "");
  }
  // Writes the data-link file as the platform's editor does: UTF-16 with BOM.
  void WriteUdl(const String& root, const std::string& connection) {
    fs::create_directories(StringToUtf8(root) + "cfg");
    // Python's "utf-16" codec writes a byte-order mark in native byte order; the CRLF line ends
    // and the comment line copy the editor's output.
    const std::string bytes = test::Python(
        "import sys\n"
        "text = '[oledb]\\r\\n; Everything after this line is an OLE DB initstring\\r\\n' + "
        "sys.stdin.read() + '\\r\\n'\n"
        "sys.stdout.buffer.write(text.encode('utf-16'))\n",
        connection);
    test::WriteFileBytes(StringToUtf8(root) + "cfg/zosyscfg.udl", bytes);
  }

  // dir_ is declared first so it exists before the guards read its Folder(), and is destroyed only
  // after they have restored the environment.
  test::TempDir dir_;
  ScopedEnv registry_{"NORVO_REGISTRY", dir_.Folder() + "machine"};
  ScopedEnv config_{"XDG_CONFIG_HOME", dir_.Folder() + "config"};
  ScopedEnv home_{"HOME", dir_.Folder() + "home"};
  // Unsetting these keeps a fallback root on the test machine from leaking into the results.
  ScopedEnv data_{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv sys_{"NORVOSYS", std::nullopt};
  ScopedEnv tmp_{"TMPDIR", dir_.Folder() + "tmp"};
  // A fixed command line keeps the test runner's own arguments from acting as switches.
  ScopedCommandLine cmd_{u"prog"};
};

TEST_F(TzoNorvoTest, FoldersFollowTheRegistryPath) {
  fs::create_directories(dir_.Path() / "inst");
  // Leading and trailing blanks and the missing slash check that the class trims the value and
  // appends "/".
  SetMachine(u"Path", Variant::Text(U("  " + dir_.Folder() + "inst  ")));  // blanks, no trailing "/"
  const String r = U(dir_.Folder() + "inst/");
  const struct {
    String got;
    String rel;
  } cases[] = {
      {TzoNorvo::GetSysPath(), u""},
      {TzoNorvo::GetBinaryPath(), u"sys/"},
      {TzoNorvo::GetConfigPath(), u"cfg/"},
      {TzoNorvo::GetLogPath(), u"log/"},
      {TzoNorvo::GetBatchLogPath(), u"log/batch/"},
      {TzoNorvo::GetDebugPath(), u"log/debug/"},
      {TzoNorvo::GetDataPath(), u"data/"},
      {TzoNorvo::GetDataBackupPath(), u"backup/"},
      {TzoNorvo::GetBlobPath(), u"data/blobs/"},
      {TzoNorvo::GetDocPath(), u"doc/"},
      {TzoNorvo::GetPackagesPath(), u"packages/"},
      {TzoNorvo::GetPubRootPath(), u"sys/pub/"},
      {TzoNorvo::GetSupplyPath(), u"sys/pub/supply/"},
      {TzoNorvo::GetComponentPath(-1), u"sys/com/"},
      {TzoNorvo::GetComponentPath(12), u"sys/com/12/"},
      {TzoNorvo::GetPluginsPath(), u"sys/plugins/"},
      {TzoNorvo::GetPluginsUploadPath(zoOSP_Win64), u"sys/plugins/upload/Win64/"},
      {TzoNorvo::GetPluginsUpdatePath(zoOSP_Win32), u"sys/plugins/updates/Win32/"},
      {TzoNorvo::GetPluginsSupplyPath(zoOSP_Win64, zoET_ConversionEngine), u"sys/plugins/supply/conversion/Win64/"},
      {TzoNorvo::GetPluginsSupplyPath(zoOSP_Common, zoET_ImportEngine), u"sys/plugins/supply//Common/"},
      {TzoNorvo::GetFineReaderEnginePath(), u""},  // replaced below: falls back to the program folder
  };
  // The last case is skipped here because its expectation depends on the program folder and is
  // checked on its own.
  for (size_t i = 0; i + 1 < std::size(cases); ++i) {
    SCOPED_TRACE(StringToUtf8(cases[i].rel));
    EXPECT_EQ(cases[i].got, r + cases[i].rel);
  }
  EXPECT_EQ(TzoNorvo::GetFineReaderEnginePath(), TzoNorvo::GetProgramPath() + u"FREngine.dll");
  // Only the backup folder is created by asking.
  EXPECT_FALSE(fs::exists(dir_.Path() / "inst/sys/backup"));
  // Asking for the path creates the folder, as the next check confirms.
  EXPECT_EQ(TzoNorvo::GetBackupPath(), r + u"sys/backup/");
  EXPECT_TRUE(fs::is_directory(dir_.Path() / "inst/sys/backup"));
}

TEST_F(TzoNorvoTest, RootFallsBackToNorvosysThenToTheDefault) {
  SetMachine(u"Path", Variant::Text(u"   "));  // blanks count as empty
  {
    // With Path blank, the environment root wins, but without marker files the installation still
    // does not count as installed.
    const ScopedEnv sys("NORVOSYS", dir_.Folder() + "fromenv");
    EXPECT_EQ(TzoNorvo::GetSysPath(), U(dir_.Folder() + "fromenv/"));
    EXPECT_FALSE(TzoNorvo::IsNorvoInstalled());
  }
  // A writable system default folder would win over the home fallback, so the test cannot check
  // that fallback there.
  if (access("/var/lib/norvo", W_OK) == 0) GTEST_SKIP() << "/var/lib/norvo exists here and is the default";
  // Without XDG_DATA_HOME the root sits under HOME's .local/share; once it is set, under it, and
  // the other folders move with the root.
  EXPECT_EQ(TzoNorvo::GetSysPath(), U(dir_.Folder() + "home/.local/share/norvo/"));
  const ScopedEnv data("XDG_DATA_HOME", dir_.Folder() + "xdg");
  EXPECT_EQ(TzoNorvo::GetSysPath(), U(dir_.Folder() + "xdg/norvo/"));
  EXPECT_EQ(TzoNorvo::GetDataPath(), U(dir_.Folder() + "xdg/norvo/data/"));
}

TEST_F(TzoNorvoTest, InstalledNeedsPathFolderDataLinkAndSiblingDaemon) {
  // No Path value at all.
  EXPECT_FALSE(TzoNorvo::IsNorvoInstalled());
  const String root = UseInstallRoot();
  EXPECT_FALSE(TzoNorvo::IsNorvoInstalled());  // folder exists, files missing: still uses that root
  // Before the installation is complete, temp and OCR data fall back to the system temp folder and
  // the program folder.
  EXPECT_EQ(TzoNorvo::GetTempPath(false, false), TzoFiles::GetTempPath());
  EXPECT_EQ(TzoNorvo::GetOCRDataPath(zoOCR_Tesseract), TzoNorvo::GetProgramPath() + u"ocr/tesseract/");
  CompleteInstallation(root);
  EXPECT_TRUE(TzoNorvo::IsNorvoInstalled());
  // Once both marker files exist, the same calls resolve under the root.
  EXPECT_EQ(TzoNorvo::GetTempPath(false, false), root + u"sys/temp/");
  EXPECT_EQ(TzoNorvo::GetOCRDataPath(zoOCR_FineReader), root + u"sys/com/ocr/finereader/data/");
  EXPECT_EQ(TzoNorvo::GetOCRDataPath(zoOCR_MSO), root + u"sys/com/ocr/");
  // Removing only the daemon marker undoes the installed state, so both files are required.
  fs::remove(StringToUtf8(root) + "sys/zokelvansrv");
  EXPECT_FALSE(TzoNorvo::IsNorvoInstalled());
}

TEST_F(TzoNorvoTest, DataLinkFileWrittenByPythonIsReadBack) {
  const String root = UseInstallRoot();
  // The password is quoted because it holds a ";"; the round trip must keep the quotes and the
  // text intact.
  const std::string pg = "Provider=PostgreSQL;Host=db.local;Port=5433;Database=cfg;User ID=zo;Password=\"a;b\"";
  WriteUdl(root, pg);
  EXPECT_EQ(TzoNorvo::GetConnectionString(false), U(pg));
  // true asks for a reference to the file instead of its content.
  EXPECT_EQ(TzoNorvo::GetConnectionString(true), u"FILE NAME=" + root + u"cfg/zosyscfg.udl");
  // Without a DatabaseType value the provider names the kind.
  EXPECT_EQ(TzoNorvo::GetDatabaseType(true, zoDBT_Unknown), zoDBT_PostgreSQL);
  EXPECT_EQ(TzoNorvo::GetDatabaseType(false, zoDBT_Unknown), zoDBT_PostgreSQL);
}

TEST_F(TzoNorvoTest, MissingDataLinkFileMeansSQLiteInTheDataFolder) {
  const String root = UseInstallRoot();
  // The fallback string is parsed, so the check is on provider and data source rather than on
  // exact text.
  const platform::DbConnectionSettings settings =
      platform::ParseConnectionString(StringToUtf8(TzoNorvo::GetConnectionString(false)));
  EXPECT_EQ(settings.provider, platform::DbProvider::SQLite);
  EXPECT_EQ(U(settings.dataSource), root + u"data/zosyscfg.db");
  EXPECT_EQ(TzoNorvo::GetDatabaseType(true, zoDBT_Unknown), zoDBT_SQLite);
  // Not available, because the installation is incomplete.
  EXPECT_FALSE(TzoNorvo::IsDatabaseAvailable());  // not installed

  // A data-link file that is a link to a share not mounted is no missing file: no SQLite in its place.
  fs::create_directories(StringToUtf8(root) + "cfg");
  fs::create_symlink(dir_.Folder() + "share/zosyscfg.udl", StringToUtf8(root) + "cfg/zosyscfg.udl");
  // A dangling link gives a connection string with an empty provider, not the SQLite fallback.
  EXPECT_EQ(TzoNorvo::GetConnectionString(false), u"Provider=");
}

TEST_F(TzoNorvoTest, DatabaseVersionAsksTheConfiguredDatabase) {
  const String root = UseInstallRoot();
  CompleteInstallation(root);
  // The data-link file names a SQLite file in the temp folder.
  WriteUdl(root, "Provider=SQLite;Data Source=" + dir_.Folder() + "cfg.db");
  EXPECT_TRUE(TzoNorvo::IsDatabaseAvailable());
  // The test expects Python's sqlite3 module to report the same library version the class reports.
  const std::string version = test::Python("import sqlite3; print(sqlite3.sqlite_version, end='')");
  EXPECT_EQ(TzoNorvo::GetDatabaseVersion(), U("SQLite (" + version + ")"));
  // A registry DatabaseType overrides the provider; an unknown name yields message text instead of
  // an exception.
  SetMachine(u"DatabaseType", Variant::Text(u"DB2"));
  EXPECT_EQ(TzoNorvo::GetDatabaseVersion(),
            u"Unable to get database version for DB2 (invalid database type (DB2)!)");
}

TEST_F(TzoNorvoTest, DatabaseTypeReadsTheRegistryTextExactlyOrByPrefix) {
  // exact compares the whole name case-insensitively and falls back to the default passed in;
  // common matches by prefix. A version-suffixed name therefore finds its family only in common
  // mode, and "Postgres" matches neither.
  const struct {
    const char16_t* value;
    TzoDatabaseType exact;
    TzoDatabaseType common;
  } cases[] = {
      {u"mssql2012", zoDBT_MSSQL2012, zoDBT_MSSQL},
      {u"MSSQL", zoDBT_MSSQL, zoDBT_MSSQL},
      {u"Postgres", zoDBT_Informix, zoDBT_Informix},  // the default, in both
      {u"PostgreSQL", zoDBT_PostgreSQL, zoDBT_PostgreSQL},
      {u"Oracle12", zoDBT_Informix, zoDBT_Oracle},
      {u"n4", zoDBT_N4, zoDBT_N4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.value));
    SetMachine(u"DatabaseType", Variant::Text(c.value));
    EXPECT_EQ(TzoNorvo::GetDatabaseType(false, zoDBT_Informix), c.exact);
    EXPECT_EQ(TzoNorvo::GetDatabaseType(true, zoDBT_Informix), c.common);
  }
}

TEST_F(TzoNorvoTest, DebugSwitchesComeFromCommandLineAndRegistry) {
  const String root = UseInstallRoot();
  EXPECT_FALSE(TzoNorvo::IsDevModeActive());
  {
    // Switch names match whatever their case, and the quoted path value is trimmed and given a
    // trailing "/".
    const ScopedCommandLine cmd(u"prog --DEBUG=yes --debugpath=\" /var/tmp/dbg \"");
    EXPECT_TRUE(TzoNorvo::IsDevModeActive());
    EXPECT_EQ(TzoNorvo::GetDebugPath(), u"/var/tmp/dbg/");
  }
  {
    // An explicit false on the command line does not stop the registry Development value from
    // turning dev mode on.
    const ScopedCommandLine cmd(u"prog --Debug=false");
    EXPECT_FALSE(TzoNorvo::IsDevModeActive());
    SetMachine(u"Development", Variant::Bool(true));
    EXPECT_TRUE(TzoNorvo::IsDevModeActive());
  }
  SetMachine(u"DebugPath", Variant::Text(u"/srv/debug"));
  EXPECT_EQ(TzoNorvo::GetDebugPath(), u"/srv/debug/");
  SetMachine(u"DebugPath", Variant::Text(u""));  // empty: the default, not the working folder
  EXPECT_EQ(TzoNorvo::GetDebugPath(), root + u"log/debug/");
}

TEST_F(TzoNorvoTest, UserValuesOverrideMachineSwitches) {
  // With no registry values, both switches are off.
  EXPECT_FALSE(TzoNorvo::IsDocuModeActive());
  EXPECT_EQ(TzoNorvo::IsNorvoThemeActive(), zoTO_Disabled);
  SetMachine(u"DocuMode", Variant::Bool(true));
  SetMachine(u"ThemeActive", Variant::Bool(true));
  EXPECT_TRUE(TzoNorvo::IsDocuModeActive());
  EXPECT_EQ(TzoNorvo::IsNorvoThemeActive(), zoTO_Enabled);
  // A user value beats the machine value, even when it is false.
  SetUser(u"DocuMode", Variant::Bool(false));
  EXPECT_FALSE(TzoNorvo::IsDocuModeActive());

  SetMachine(u"Language", Variant::Text(u"de"));
  // The result is upper-cased; the argument is used only when no value is set.
  EXPECT_EQ(TzoNorvo::GetLanguage(u"EN"), u"DE");
  SetUser(u"Language", Variant::Text(u"fr"));
  EXPECT_EQ(TzoNorvo::GetLanguage(u"EN"), u"FR");

  String name;
  // Without a proxy, the name is still set to "Default".
  EXPECT_FALSE(TzoNorvo::IsProxy(name));
  EXPECT_EQ(name, u"Default");
  SetMachine(u"Proxy", Variant::Bool(true));
  SetMachine(u"ProxyName", Variant::Text(u"corp"));
  EXPECT_TRUE(TzoNorvo::IsProxy(name));
  EXPECT_EQ(name, u"corp");
}

TEST_F(TzoNorvoTest, ClusterNodeAndItsPaths) {
  // A missing or negative value gives 0, numeric text is parsed, and other text throws.
  EXPECT_EQ(TzoNorvo::GetClusterNode(), 0);
  SetMachine(u"ClusterNode", Variant::Int32(-4));
  EXPECT_EQ(TzoNorvo::GetClusterNode(), 0);
  SetMachine(u"ClusterNode", Variant::Text(u"7"));
  EXPECT_EQ(TzoNorvo::GetClusterNode(), 7);
  SetMachine(u"ClusterNode", Variant::Text(u"seven"));
  EXPECT_THROW((void)TzoNorvo::GetClusterNode(), Exception);

  EXPECT_EQ(TzoNorvo::GetN4ClusterNodePath(2), u"/norvo/Software/norvo kelvan daemon/Cluster/Node 2");
  // An instance of -1 leaves out the instance segment; 0 adds "Instance 0".
  EXPECT_EQ(TzoNorvo::GetN4ClusterNodeServicePath(u"Stowgate", 1, -1),
            u"/norvo/Software/norvo kelvan daemon/Services/Stowgate/Cluster/Node 1");
  EXPECT_EQ(TzoNorvo::GetN4ClusterNodeServicePath(u"Stowgate", 1, 0),
            u"/norvo/Software/norvo kelvan daemon/Services/Stowgate/Cluster/Node 1/Instance 0");
  EXPECT_EQ(TzoNorvo::GetDefaultServicePort(zoESVC_KELVAN), 4040);
}

TEST_F(TzoNorvoTest, ServiceSpecificTempFolderUsesTheInstanceId) {
  const String tech = TzoNorvo::GetProgramTechName();
  {
    const ScopedCommandLine cmd(u"prog --instanceid=7");
    // The instance id is padded to three digits (7 gives "007", 1234 stays whole); with the first
    // argument true the folder is created.
    const String path = TzoNorvo::GetTempPath(true, true);
    EXPECT_EQ(path, U(dir_.Folder() + "tmp/") + tech + u"-007~~~/");
    EXPECT_TRUE(fs::is_directory(StringToUtf8(path)));
  }
  {
    const ScopedCommandLine cmd(u"prog --instanceid=1234");
    EXPECT_EQ(TzoNorvo::GetTempPath(false, true), U(dir_.Folder() + "tmp/") + tech + u"-1234~~~/");
  }
  const ScopedCommandLine cmd(u"prog --instanceid=seven");
  // An instance id that is not a number throws.
  EXPECT_THROW((void)TzoNorvo::GetTempPath(false, true), Exception);
}

TEST_F(TzoNorvoTest, WorkFoldersAreCreatedAndDistinct) {
  // Each call makes a new folder, so two calls never give the same path.
  const String a = TzoNorvo::GetTempWorkPath();
  const String b = TzoNorvo::GetTempWorkPath();
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::is_directory(StringToUtf8(a)));
  EXPECT_TRUE(a.starts_with(U(dir_.Folder() + "tmp/work-")) && a.ends_with(u"~~~/")) << StringToUtf8(a);
  // Temp folder, "tmp/work-" (9 characters), 32 characters of unique name, then "~~~/" (4
  // characters).
  EXPECT_EQ(a.size(), U(dir_.Folder()).size() + std::string("tmp/work-").size() + 32 + 4);

  // An unknown platform gives the Win64 segment, an empty service name gives the program's tech
  // name, and id 0 gives "000".
  const String plugins = TzoNorvo::GetPluginsWorkPath(zoOSP_Unknown, u"", 0);
  EXPECT_EQ(plugins, U(dir_.Folder() + "home/.local/share/norvo/plugins/work/") + TzoNorvo::GetProgramTechName() +
                         u"-000~~~/Win64/");
  EXPECT_TRUE(fs::is_directory(StringToUtf8(plugins)));
  // The service name is lower-cased in the path.
  EXPECT_EQ(TzoNorvo::GetPluginsWorkPath(zoOSP_Win32, u"MySvc", 12),
            U(dir_.Folder() + "home/.local/share/norvo/plugins/work/mysvc-012~~~/Win32/"));
}

TEST(TzoNorvo, PriorityNames) {
  const struct {
    int32_t n;
    const char* text;
  } cases[] = {{0, "Idle"}, {3, "Normal"}, {6, "Timecritical"}, {7, "Timecritical (7)"},
               {99999, "Timecritical (99999)"}, {100000, "Unknown (100000)"}, {-1, "Unknown (-1)"}};
  // 0 to 6 have names; 7 to 99999 show the top name with the number, and 100000 or negatives show
  // Unknown with the number.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TzoNorvo::GetPriorityStr(c.n), c.text);
  }
  // Parsing ignores the number in parentheses and matches names whatever their case; Unknown text
  // and empty text give 0.
  EXPECT_EQ(TzoNorvo::GetPriorityFromStr("Timecritical (12)"), 6);
  EXPECT_EQ(TzoNorvo::GetPriorityFromStr("highest"), 5);
  EXPECT_EQ(TzoNorvo::GetPriorityFromStr("Unknown (-3)"), 0);
  EXPECT_EQ(TzoNorvo::GetPriorityFromStr(""), 0);
}

TEST(TzoNorvo, VersionResourceRules) {
  TzoFileInfo release;
  release.FileDescription = u"norvo stowgate daemon";
  release.LegalCopyright = u"(c) norvo";
  release.ProductVersion = u"5.4";
  // A release build appends its product version after the architecture.
  EXPECT_EQ(norvo_detail::ProgramVersionStringOf(release, u"5.4.0.12", u"x64"), u"5.4.0.12 (x64) release 5.4");
  EXPECT_EQ(norvo_detail::ProgramNameOf(release, u"/x/zostowgatesrv"), u"norvo stowgate daemon");
  EXPECT_EQ(norvo_detail::ProductCopyrightOf(release), u"(c) norvo");

  TzoFileInfo dev = release;
  dev.ProductVersion = u"9999.9999.1.2";
  // A product version starting 9999.9999 marks a development build in the version string, yet
  // ProductVersionOf returns that text unchanged.
  EXPECT_EQ(norvo_detail::ProgramVersionStringOf(dev, u"1.0.0.0", u"x64"), u"1.0.0.0 (x64) development build");
  EXPECT_EQ(norvo_detail::ProductVersionOf(dev), u"9999.9999.1.2");
  // With a leading "v ", ProductVersionOf reports a development build instead of the text.
  dev.ProductVersion = u"v 9999.9999.9999.9999";
  EXPECT_EQ(norvo_detail::ProductVersionOf(dev), u"development build");

  // With no version info, the version string and product version say unknown.
  EXPECT_EQ(norvo_detail::ProgramVersionStringOf(std::nullopt, u"", u"x64"), u"unknown build (x64)");
  EXPECT_EQ(norvo_detail::ProductVersionOf(std::nullopt), u"unknown");
  TzoFileInfo masked = release;
  masked.FileDescription = u"############################";
  // A description of only "#" characters counts as no name.
  EXPECT_EQ(norvo_detail::ProgramNameOf(masked, u"/x/zostowgatesrv"), u"Unknown");
  // With no version info, the name comes from the executable's file name, whatever its case.
  EXPECT_EQ(norvo_detail::ProgramNameOf(std::nullopt, u"/opt/ZoKelvanSrv"), u"norvo kelvan daemon");
}

}  // namespace
}  // namespace zo
