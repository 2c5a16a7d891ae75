#include "foundation/system/zoServiceTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

// A stand-in systemctl: logs its arguments, answers `show` from a state file ("" = no such unit) and
// lets start/stop change that state. "deactivating-once" reads as deactivating once, then inactive;
// start writes the text of the ".next" file when there is one, else "active".
constexpr const char* kFakeSystemctl = R"(#!/bin/sh
echo "$*" >> "$0.log"
state=$(cat "$0.state" 2>/dev/null)
case "$1" in
  show)
    if [ -z "$state" ]; then printf 'LoadState=not-found\nActiveState=inactive\n'; exit 0; fi
    if [ "$state" = deactivating-once ]; then echo inactive > "$0.state"; state=deactivating; fi
    printf 'Id=x\nLoadState=loaded\nActiveState=%s\n' "$state";;
  start) if [ -f "$0.next" ]; then cat "$0.next" > "$0.state"; else echo active > "$0.state"; fi;;
  stop) echo deactivating-once > "$0.state";;
esac
)";

// Each test gets its own temp folder, so the script's state, log and ".next" files never leak
// between tests.
class TzoToolsServices : public ::testing::Test {
 protected:
  TzoToolsServices() {
    settings_.systemctl = (dir_.Path() / "systemctl").string();
    settings_.servicesFile = (dir_.Path() / "services").string();
    settings_.hostsFile = (dir_.Path() / "hosts").string();
    // With a zero pause, the loops in StartService and StopService poll back to back, so the tests
    // stay fast.
    settings_.pause = std::chrono::milliseconds(0);
    test::WriteFileBytes(settings_.systemctl, kFakeSystemctl);
    // owner_all sets the execute bit; without it the helpers could not run the script.
    fs::permissions(settings_.systemctl, fs::perms::owner_all);
  }
  // An empty state writes just a newline, which $(cat) strips to "", and the script then answers
  // not-found.
  void SetState(const std::string& state) {
    test::WriteFileBytes(settings_.systemctl + ".state", state + "\n");
  }
  // The script creates the log on its first call, so "" means systemctl was never run.
  std::string Log() const {
    return fs::exists(settings_.systemctl + ".log") ? test::ReadFileBytes(settings_.systemctl + ".log") : "";
  }

  test::TempDir dir_;
  ServiceTools::SystemSettings settings_;
};

// The "--" before the unit name ends systemctl's options, so a name can never be read as a flag.
constexpr const char* kShow = "show --property=LoadState,ActiveState -- ";

TEST_F(TzoToolsServices, GetServiceStatusMapsUnitStates) {
  // This table maps unit states to status codes: an unknown unit is 0, inactive or failed is 1,
  // activating is 2, deactivating is 3, active or reloading is 4, and any other state, such as
  // maintenance, falls back to 0.
  const struct {
    const char* state;
    int32_t expected;
  } cases[] = {{"", 0},       {"active", 4},     {"reloading", 4},    {"inactive", 1},
               {"failed", 1}, {"activating", 2}, {"deactivating", 3}, {"maintenance", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    SetState(c.state);
    EXPECT_EQ(TzoTools::GetServiceStatus(u"", u"web.service", settings_), c.expected);
  }
  // Only the first logged line is compared; it shows the exact `show` command used for a local
  // query.
  EXPECT_EQ(Log().substr(0, Log().find('\n')), std::string(kShow) + "web.service");
  // There is no remote service manager: another machine is never asked.
  const std::string before = Log();
  SetState("active");
  EXPECT_EQ(TzoTools::GetServiceStatus(u"otherhost", u"web.service", settings_), 0);
  EXPECT_EQ(Log(), before);
}

TEST_F(TzoToolsServices, StartAndStopPollUntilTheGoal) {
  SetState("inactive");
  // A start runs one `show` before and one after the `start`, because the unit is already active
  // on the first poll.
  EXPECT_TRUE(TzoTools::StartService(u"web.service", settings_));
  EXPECT_EQ(Log(), std::string(kShow) + "web.service\nstart --no-ask-password -- web.service\n" + kShow +
                       "web.service\n");

  // Stop: the first poll still sees the stop pending, the second the stopped unit.
  fs::remove(settings_.systemctl + ".log");
  EXPECT_TRUE(TzoTools::StopService(u"web.service", settings_));
  EXPECT_EQ(Log(), std::string(kShow) + "web.service\nstop --no-ask-password -- web.service\n" + kShow +
                       "web.service\n" + kShow + "web.service\n");

  // A unit that never gets there: exactly `polls` polls, then false.
  fs::remove(settings_.systemctl + ".log");
  // With a ".next" file, every start leaves the unit in activating, so the goal state is never
  // reached.
  test::WriteFileBytes(settings_.systemctl + ".next", "activating\n");
  // polls caps how many status queries follow the start command before StartService gives up.
  settings_.polls = 3;
  EXPECT_FALSE(TzoTools::StartService(u"web.service", settings_));
  std::string expected = std::string(kShow) + "web.service\nstart --no-ask-password -- web.service\n";
  for (int i = 0; i < 3; ++i) expected += std::string(kShow) + "web.service\n";
  EXPECT_EQ(Log(), expected);
}

TEST_F(TzoToolsServices, UnknownUnitsAndBadNamesRunNothing) {
  // An empty state makes `show` report not-found, so StopService returns false after the first
  // query.
  SetState("");
  EXPECT_FALSE(TzoTools::StopService(u"missing.service", settings_));
  EXPECT_EQ(Log(), std::string(kShow) + "missing.service\n");  // asked once, never stopped

  fs::remove(settings_.systemctl + ".log");
  SetState("active");
  // The bad names include an empty name, option-like names, blanks, a shell separator, a slash, a
  // newline, a non-ASCII character and a command substitution. Each one is refused before anything
  // runs, which is why the log is still empty afterwards.
  for (const char16_t* name :
       {u"", u"-H", u"--now", u"a b", u"a;b", u"x/y", u"a\nb", u"caf\u00E9", u"$(id)"}) {
    SCOPED_TRACE(StringToUtf8(name));
    EXPECT_FALSE(TzoTools::IsValidServiceName(name));
    EXPECT_EQ(TzoTools::GetServiceStatus(u"", name, settings_), 0);
    EXPECT_FALSE(TzoTools::StartService(name, settings_));
    EXPECT_FALSE(TzoTools::StopService(name, settings_));
  }
  EXPECT_EQ(Log(), "");
  // An '@' instance name and a backslash escape are both valid, and the next check refuses a
  // 257-character name.
  EXPECT_TRUE(TzoTools::IsValidServiceName(u"getty@tty1.service"));
  EXPECT_TRUE(TzoTools::IsValidServiceName(u"dev-disk-by\\x2duuid.device"));
  EXPECT_FALSE(TzoTools::IsValidServiceName(String(257, u'a')));
}

TEST_F(TzoToolsServices, GetServicesPortReadsTheFirstLineOfAName) {
  EXPECT_EQ(TzoTools::GetServicesPort(u"echo", settings_), -1);  // no file
  test::WriteFileBytes(settings_.servicesFile,
                       "# services\n"
                       "echo\t\t7/tcp\n"
                       "discard  9/udp  sink null\n"
                       "discard  10/tcp\n"
                       "  http 8%0/tcp www # web\r\n"
                       "empty /tcp\n"
                       "bad x1/tcp\n"
                       "noslash 42");
  // Names match the first field in any case, and the first matching line wins (discard gives 9,
  // not 10). Leading blanks, CRLF and a trailing comment are all tolerated. A line with no
  // protocol still gives its port, and "tcp" matches nothing because only names are compared.
  const struct {
    const char16_t* name;
    int32_t port;
  } cases[] = {{u"ECHO", 7}, {u"discard", 9},  {u"Http", 80},    {u"empty", 0},
               {u"bad", -1}, {u"noslash", 42}, {u"missing", -1}, {u"tcp", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(TzoTools::GetServicesPort(c.name, settings_), c.port);
  }
}

// SetServiceSettings returns false when the services file is missing. Otherwise it replaces only
// the first line whose name matches in any case and keeps every other line.
TEST_F(TzoToolsServices, SetServiceSettingsReplacesOrAppends) {
  EXPECT_FALSE(TzoTools::SetServiceSettings(u"x", 1, u"tcp", u"", settings_));  // no file
  const std::string original = "# head\n\ndiscard\t9/udp\ndiscard 10/tcp\nhttp 80/tcp\n";
  test::WriteFileBytes(settings_.servicesFile, original);
  // The file is set to 0644 so that the check below can show the temp-file rewrite keeps these
  // bits.
  fs::permissions(settings_.servicesFile, fs::perms::owner_read | fs::perms::owner_write |
                                              fs::perms::group_read | fs::perms::others_read);

  EXPECT_TRUE(TzoTools::SetServiceSettings(u"DISCARD", 99, u"tcp", u"sink", settings_));
  // The entry layout is the name as given, padded to 18 columns (7 letters plus 11 blanks), then
  // "99/tcp" padded to 30 columns (6 plus 24 blanks), then '#' and the comment.
  const std::string discardEntry = "DISCARD           99/tcp                        #sink";
  EXPECT_EQ(test::ReadFileBytes(settings_.servicesFile),
            "# head\n\n" + discardEntry + "\ndiscard 10/tcp\nhttp 80/tcp\n");
  // Rewritten through a temp file, yet with the file's own permissions.
  EXPECT_EQ(fs::status(settings_.servicesFile).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

  // A long name and type are not cut; a new name is appended.
  EXPECT_TRUE(TzoTools::SetServiceSettings(u"a-very-long-service-name", 5001,
                                           u"tcp-with-a-very-long-type-name", u"", settings_));
  // When a field is longer than its column, no padding is added, so the name, port and type run
  // together.
  EXPECT_EQ(
      test::ReadFileBytes(settings_.servicesFile),
      "# head\n\n" + discardEntry +
          "\ndiscard 10/tcp\nhttp 80/tcp\na-very-long-service-name5001/tcp-with-a-very-long-type-name#\n");

  // Texts that would break the file's lines are refused and leave it as it was.
  const std::string before = test::ReadFileBytes(settings_.servicesFile);
  // A CR or LF in the comment or the name is refused before the file is written, so no extra entry
  // can be injected.
  EXPECT_FALSE(TzoTools::SetServiceSettings(u"evil", 1, u"tcp", u"x\nroot 1/tcp", settings_));
  EXPECT_FALSE(TzoTools::SetServiceSettings(u"ev\ril", 1, u"tcp", u"", settings_));
  EXPECT_EQ(test::ReadFileBytes(settings_.servicesFile), before);
}

// SetHostSettings returns false and GetHostSettings throws EInOutError when there is no hosts
// file. Otherwise SetHostSettings appends "address  name", and GetHostSettings fills in the
// address only when a name is found.
TEST_F(TzoToolsServices, HostSettingsAppendAndFind) {
  String address = u"unchanged";
  EXPECT_FALSE(TzoTools::SetHostSettings(u"10.0.0.1", u"h", settings_));  // no file
  try {
    (void)TzoTools::GetHostSettings(u"h", address, settings_);
    ADD_FAILURE() << "a missing hosts file must throw";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), "EInOutError");
  }

  test::WriteFileBytes(settings_.hostsFile,
                       "# 10.9.9.9 commented\n127.0.0.1\tlocalhost\n\n  10.0.0.5  build-server.lan");
  EXPECT_TRUE(TzoTools::SetHostSettings(u"10.0.0.7", u"printer", settings_));
  EXPECT_EQ(
      test::ReadFileBytes(settings_.hostsFile),
      "# 10.9.9.9 commented\n127.0.0.1\tlocalhost\n\n  10.0.0.5  build-server.lan\n10.0.0.7  printer\n");
  // A name holding a newline is refused, so it cannot add a second hosts entry.
  EXPECT_FALSE(TzoTools::SetHostSettings(u"10.0.0.8", u"x\n1.2.3.4 bank", settings_));

  const struct {
    const char16_t* host;
    bool found;
    const char16_t* address;
  } cases[] = {{u"localhost", true, u"127.0.0.1"},
               {u"SERVER", true, u"10.0.0.5"},  // inside a longer name, any case
               {u"printer", true, u"10.0.0.7"},
               {u"commented", false, u"unchanged"},
               {u"nowhere", false, u"unchanged"}};
  // address is reset before each lookup, so an unfound host visibly leaves it unchanged, and
  // commented lines are never matched.
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.host));
    address = u"unchanged";
    EXPECT_EQ(TzoTools::GetHostSettings(c.host, address, settings_), c.found);
    EXPECT_EQ(address, c.address);
  }
}

TEST(TzoTools, DataLinkEditorKeepsTheConnectionString) {
  test::TempDir dir;
  const String udl = Utf8ToString(dir.Folder() + "new.udl");
  // A new data-link file gives back "Provider=" and is left on disk.
  EXPECT_EQ(TzoTools::EditUDLFile(udl, false), u"Provider=");
  EXPECT_TRUE(fs::exists(dir.Path() / "new.udl"));  // created, and kept without Temp

  test::TempDir temp;
  // Pointing TMPDIR at a fresh folder lets the test check that the temporary data-link file is
  // removed afterwards.
  const test::ScopedEnv env("TMPDIR", temp.Path().string());
  EXPECT_EQ(TzoTools::EditConnectionString(u"Provider=SQLite;Data Source=/var/lib/x.db"),
            u"Provider=SQLite;Data Source=/var/lib/x.db");
  EXPECT_TRUE(fs::is_empty(temp.Path()));  // the temp data-link file is gone
  // A connection string holding CR or LF gives back an empty result.
  EXPECT_EQ(TzoTools::EditConnectionString(u"Provider=SQLite\r\nx"), u"");
}

}  // namespace
}  // namespace zo
