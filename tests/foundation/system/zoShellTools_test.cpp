/*
 * Tests for shell and desktop helpers on a system without a desktop, where desktop calls give
 * fixed failure or empty results, and for the pure helpers. The pure helpers are the HTML
 * clipboard header, the OS version table, the password generator, config-string and
 * start-parameter parsing, and the quick debug log. Python serves as an independent reference for
 * the processor count, the filesystem type and local-time stamps.
 */
#include "foundation/system/zoShellTools.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

TEST(ShellTools, DesktopOperationsGiveTheirEmptyResults) {
  String user = u"me";
  String password = u"secret";
  // The prompt fails and leaves both reference arguments as they were passed in.
  EXPECT_FALSE(TzoTools::PromptForCredentials(u"c", u"m", user, password));
  EXPECT_EQ(user, u"me");
  EXPECT_EQ(password, u"secret");
  test::TempDir dir;
  const String shot = Utf8ToString(dir.Folder() + "shot.jpg");
  // A failed screenshot must not leave a file behind.
  EXPECT_FALSE(TzoTools::TakeScreenShot(shot, true, 80));
  EXPECT_FALSE(fs::exists(dir.Path() / "shot.jpg"));
  EXPECT_FALSE(TzoTools::CreateLinkFile(u"/bin/true", u"", u"", Utf8ToString(dir.Folder() + "l.lnk"), u"", 0));
  EXPECT_FALSE(TzoTools::RegisterFileType(u"/bin/true", u"T", u"xyz", u"", -1, true));
  EXPECT_FALSE(TzoTools::CopyHTMLToClipBoard(u"a", u"<b>a</b>"));
  EXPECT_FALSE(TzoTools::SystemShutDown(true, true, true, false));
  // Unlike the other desktop calls here, bringing the application to the front reports success.
  EXPECT_TRUE(TzoTools::PushApplicationToFront());
  EXPECT_TRUE(TzoTools::GetActiveWindowTitle().empty());
  EXPECT_EQ(TzoTools::ClearKeyboardBuffer(), 0);
  EXPECT_EQ(TzoTools::GetWindowsVersion(), zoWV_Unknown);
  try {
    (void)TzoTools::GetResource(u"LOGO", u"RCDATA");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Resource LOGO not found");
  }
}

// The header is 81 bytes long, with six-digit offsets and -1 for StartHTML and EndHTML.
// StartFragment is always 81, and EndFragment counts the UTF-8 body and its trailing CRLF. For the
// empty body that gives 81 + 0 + 2 = 83, and for "<b>é</b>" it gives 81 + 9 + 2 = 92.
TEST(ShellTools, HtmlClipboardTextCountsItsBytes) {
  const AnsiString empty = TzoTools::HtmlClipboardText(u"");
  EXPECT_EQ(empty.size(), 83U);
  EXPECT_EQ(empty.substr(0, 81),
            "Version:0.9\r\nStartHTML:-1\r\nEndHTML:-1\r\nStartFragment:000081\r\nEndFragment:000083\r\n");
  // The end value counts UTF-8 bytes, not characters.
  const AnsiString html = TzoTools::HtmlClipboardText(u"<b>\u00E9</b>");
  EXPECT_EQ(html.size(), 81U + 9U + 2U);
  EXPECT_NE(html.find("EndFragment:000092\r\n"), AnsiString::npos);
  EXPECT_EQ(html.substr(81), "<b>\xC3\xA9</b>\r\n");
}

TEST(ShellTools, WindowsVersionTable) {
  struct Case {
    uint32_t major, minor;
    bool workstation, r2;
    TzoWindowsVersion expected;
  };
  // These cases show that the workstation flag picks between entries that share a version number,
  // and the R2 flag does so for the server 5.2 entry. A 5.2 workstation, a 5.0 server, an unknown
  // minor or an old major all give Unknown.
  const Case cases[] = {
      {6, 3, false, false, zoWV_WinServer2012R2}, {5, 2, true, false, zoWV_Unknown},
      {5, 2, false, true, zoWV_WinServer2003R2},  {5, 2, false, false, zoWV_WinServer2003},
      {10, 0, true, false, zoWV_Win10},           {10, 0, false, false, zoWV_WinServer2016},
      {5, 0, true, false, zoWV_Win2000},          {5, 0, false, false, zoWV_Unknown},
      {6, 103, true, false, zoWV_Unknown},        {4, 0, true, false, zoWV_Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
    EXPECT_EQ(TzoTools::WindowsVersionOf(c.major, c.minor, c.workstation, c.r2), c.expected);
  }
}

TEST(ShellTools, SystemFacts) {
  // The processor count must match the online count that os.sysconf reports.
  EXPECT_EQ(std::to_string(TzoTools::GetNumberOfProcessors()),
            test::Python("import os; print(os.sysconf('SC_NPROCESSORS_ONLN'), end='')", ""));
  EXPECT_EQ(TzoTools::GetDriveTypeStr("/no/such/path"), u"Unknown");
  EXPECT_EQ(TzoTools::GetDriveTypeStr(""), u"Unknown");
  EXPECT_EQ(TzoTools::GetDriveTypeStr("/proc"), u"Unknown");
  // The RAM-disk check runs only where /dev/shm really is tmpfs.
  if (test::Python("import subprocess; print(subprocess.run(['stat','-f','-c','%T','/dev/shm'],"
                   "capture_output=True, text=True).stdout.strip(), end='')",
                   "") == "tmpfs") {
    EXPECT_EQ(TzoTools::GetDriveTypeStr("/dev/shm"), u"RAM Disk");
  }
  EXPECT_TRUE(TzoTools::GetVolumeLabel(u"/no/such/path").empty());
}

TEST(ShellTools, GeneratePasswordDrawsFromItsKinds) {
  // A zero or negative length gives an empty password.
  EXPECT_TRUE(TzoTools::GeneratePassword(0, true).empty());
  EXPECT_TRUE(TzoTools::GeneratePassword(-3, true).empty());
  for (const bool highSec : {false, true}) {
    SCOPED_TRACE(highSec);
    // The 4000 characters make it overwhelmingly likely that every kind of character appears.
    const AnsiString password = TzoTools::GeneratePassword(4000, highSec);
    ASSERT_EQ(password.size(), 4000U);
    bool digit = false, upper = false, lower = false, special = false;
    for (const char c : password) {
      digit |= c >= '0' && c <= '9';
      upper |= c >= 'A' && c <= 'Z';
      lower |= c >= 'a' && c <= 'z';
      special |= std::string_view("!%#$+?*").find(c) != std::string_view::npos;
      EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || (highSec && special)) << c;
    }
    EXPECT_TRUE(digit && upper && lower);
    // Special characters from "!%#$+?*" appear only in high-security mode; otherwise the password
    // is alphanumeric.
    EXPECT_EQ(special, highSec);
  }
  EXPECT_NE(TzoTools::GeneratePassword(32, true), TzoTools::GeneratePassword(32, true));
}

TEST(ShellTools, ConfigStringParameters) {
  struct Case {
    const char16_t* text;
    const char16_t* parameter;
    const char16_t* expected;
  };
  // Items are split on ';' and, judging by the cases, trimmed at their ends. The key runs to the
  // first '=' and is compared after ASCII upper-casing, and the first matching item wins.
  const Case cases[] = {
      {u"a=1; b = 2", u"b", u"dflt"},      // the key is "b " with its blank
      {u"a=1; b = 2", u"A", u"1"},         // ASCII upper-casing
      {u"a=1; b = 2", u"b ", u" 2"},       // blanks inside an item are kept
      {u"x=1;x=2", u"x", u"1"},            // the first match
      {u"  plain  ;k=v", u"", u"plain"},   // no "=": empty key, the whole item as value
      {u"k=a=b", u"k", u"a=b"},            // the value runs past further "="
      {u"", u"k", u"dflt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoTools::GetConfigStringParameter(c.text, c.parameter, u"dflt"), c.expected);
  }
  TStringList values;
  values.Add(u"kept");
  // Matches are appended after the entries already in the list, and the comparison ignores case,
  // so X=3 matches too.
  EXPECT_TRUE(TzoTools::GetConfigStringParameters(u"x=1;y=2;X=3", u"x", values));
  EXPECT_EQ(values.Text(), u"kept\r\n1\r\n3\r\n");
  TStringList all;
  // An empty parameter collects every item.
  EXPECT_TRUE(TzoTools::GetConfigStringParameters(u"x=1;y=2", u"", all));
  EXPECT_EQ(all.Count(), 2);
}

TEST(ShellTools, GetStartParamMatchesPrefixAndName) {
  struct Case {
    const char16_t* line;
    Variant expected;
  };
  // The prefix and name are matched in any case, and the first occurrence wins. A bare flag or a
  // missing prefix gives the default.
  const Case cases[] = {
      {u"prog --PORT=8080", Variant::Int64(8080)},  // StrToVarExt reads integers as 64-bit
      {u"prog --port=8080 --port=9", Variant::Int64(8080)},
      {u"prog --port", Variant::Int32(1)},
      {u"prog port=8080", Variant::Int32(1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.line));
    // ScopedCommandLine replaces the process command line that GetStartParam reads, but only for
    // this iteration.
    const ScopedCommandLine line(c.line);
    EXPECT_EQ(TzoTools::GetStartParam(u"port", Variant::Int32(1), "--", kVarNull), c.expected);
  }
  const ScopedCommandLine line(u"prog --port=8080");
  // kVarDouble forces the type of the value, while kVarNull lets the text decide it.
  EXPECT_EQ(TzoTools::GetStartParam(u"port", Variant::Int32(1), "--", kVarDouble), Variant(8080.0));
}

TEST(ShellTools, QuickDebugLogAppendsLines) {
  test::TempDir dir;
  // A fixed clock at the epoch makes the stamp predictable, and Python renders that same moment in
  // local time.
  const FixedClock clock(std::chrono::system_clock::from_time_t(0));  // the line's time is local time
  const ScopedClock scoped(clock);
  const String log = Utf8ToString(dir.Folder() + "q.log");
  ASSERT_TRUE(TzoTools::qdl(Variant(String(u"first")), log));
  ASSERT_TRUE(TzoTools::qdl(Variant(String(u"two\r\nlines")), log));
  const std::string expectedStamp = test::Python(
      "import time; print(time.strftime('%d.%m.%Y %H:%M:%S', time.localtime(0)) + '-000', end='')", "");
  // Each line is a bracketed stamp, a blank and the text, then CRLF, and any CRLF inside the text
  // becomes two blanks.
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "q.log"),
            "[" + expectedStamp + "] first\r\n[" + expectedStamp + "] two  lines\r\n");
  // The log is created readable and writable by its owner only.
  EXPECT_EQ(fs::status(dir.Path() / "q.log").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // A link in place of the log is never followed.
  test::WriteFileBytes(dir.Path() / "target", "");
  fs::create_symlink(dir.Path() / "target", dir.Path() / "link.log");
  EXPECT_FALSE(TzoTools::qdl(Variant(String(u"x")), Utf8ToString(dir.Folder() + "link.log")));
  EXPECT_EQ(test::ReadFileBytes(dir.Path() / "target"), "");
  // A missing folder makes qdl return false rather than create the folder.
  EXPECT_FALSE(TzoTools::qdl(Variant(String(u"x")), Utf8ToString(dir.Folder() + "missing/q.log")));
}

}  // namespace
}  // namespace zo
