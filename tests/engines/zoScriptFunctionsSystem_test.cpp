// Tests of the script functions for processes, pauses, message boxes, the environment, names and ini
// files, run through real scripts on the common library.
#include <filesystem>
#include <string>

#include "foundation/system/zoCommandLine.h"
#include "foundation/text/zoTypes.h"
#include "tests/engines/zoScriptTestSupport.h"

namespace zo {
namespace {

String Quoted(const std::string& text) { return u"'" + Utf8ToString(text) + u"'"; }

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(ScriptFunctionsSystem, ExecuteRunsExistingProgramsAndWaits) {
  test::TempDir dir;
  const String out = Quoted(dir.Folder() + "out.txt");
  // One argument: no parameters; the program has ended when Execute returns.
  EXPECT_EQ(test::RunLibraryScript(u"R := Execute('/bin/true');"), Variant(true));
  EXPECT_EQ(test::RunLibraryScript(u"R := Execute('/bin/sh', '-c \"echo ran > " + Utf8ToString(dir.Folder()) +
                                   u"out.txt\"');"),
            Variant(true));
  EXPECT_EQ(test::ReadFileBytes(dir.Folder() + "out.txt"), "ran\n");
  // The exit code does not decide the result.
  EXPECT_EQ(test::RunLibraryScript(u"R := Execute('/bin/false', '', SW_HIDE, '/');"), Variant(true));
  // A file that does not exist starts nothing.
  EXPECT_EQ(test::RunLibraryScript(u"R := Execute(" + Quoted(dir.Folder() + "missing") + u");"),
            Variant(false));
  EXPECT_EQ(test::RunLibraryScript(u"R := Execute(" + Quoted(dir.Folder()) + u");"), Variant(false));
}

TEST(ScriptFunctionsSystem, ExecuteExtReportsTheExitCodeInTheWorkDirectory) {
  test::TempDir dir;
  Variant s;
  EXPECT_EQ(test::RunLibraryScript(u"R := ExecuteExt('/bin/sh', '-c \"pwd > here.txt; exit 3\"', SW_SHOW, " +
                                       Quoted(dir.Folder()) + u", S);",
                                   &s),
            Variant(true));
  EXPECT_EQ(s, Variant::UInt32(3));
  EXPECT_EQ(Trimmed(test::ReadFileBytes(dir.Folder() + "here.txt")),
            std::filesystem::canonical(dir.Path()).string());

  // A missing program leaves the script's variable as it was.
  s = Variant::Int32(77);
  EXPECT_EQ(test::RunLibraryScript(u"R := ExecuteExt('/no/such/program', '', 5, '', S);", &s),
            Variant(false));
  EXPECT_EQ(s, Variant::Int32(77));
  // A variable the call introduces receives the code.
  EXPECT_EQ(test::RunLibraryScript(u"ExecuteExt('/bin/sh', '-c \"exit 300\"', 5, '', code); R := code;"),
            Variant::UInt32(44));
}

TEST(ScriptFunctionsSystem, ShellExecuteStartsWithoutWaiting) {
  EXPECT_EQ(test::RunLibraryScript(u"R := ShellExecute('/bin/true');"), Variant(true));
  EXPECT_EQ(test::RunLibraryScript(u"R := ShellExecute('');"), Variant(false));
  EXPECT_EQ(test::RunLibraryScript(u"R := ShellExecuteExt('/bin/true', '-x', SW_SHOW);"), Variant(true));
  EXPECT_EQ(test::RunLibraryScript(u"R := ShellExecuteExt('/no/such/program', '', SW_SHOW);"),
            Variant(false));
}

TEST(ScriptFunctionsSystem, DelayAndSleepReturnTrue) {
  EXPECT_EQ(test::RunLibraryScript(u"R := Delay(0) and Sleep(1);"), Variant(true));
  // A negative time returns at once instead of waiting for ever.
  EXPECT_EQ(test::RunLibraryScript(u"R := Sleep(-1);"), Variant(true));
}

TEST(ScriptFunctionsSystem, EnvironmentAndNames) {
  test::ScopedEnv env("ZO_SCRIPT_TEST_VALUE", "a value");
  EXPECT_EQ(test::RunLibraryScript(u"R := GetEnvironmentVar('ZO_SCRIPT_TEST_VALUE');"),
            Variant(String(u"a value")));
  EXPECT_EQ(test::RunLibraryScript(u"R := GetEnvironmentVar('ZO_SCRIPT_TEST_UNSET');"), Variant(String()));

  const std::string user = Trimmed(test::RunProgram({"id", "-un"}).out);
  const std::string host = Trimmed(test::Python("import socket; print(socket.gethostname().split('.')[0])"));
  EXPECT_EQ(test::RunLibraryScript(u"R := GetUserName;"), Variant(Utf8ToString(user)));
  EXPECT_EQ(test::RunLibraryScript(u"R := GetComputerName();"), Variant(Utf8ToString(host)));
  EXPECT_EQ(test::RunLibraryScript(u"R := GetUserNameEx(WUFT_NAME_UNKNOWN);"), Variant(Utf8ToString(user)));
  EXPECT_EQ(test::RunLibraryScript(u"R := GetComputerNameEx(WCFT_NETBIOS);"), Variant(Utf8ToString(host)));
  // A format the system cannot answer ends the run with the routine's error, unless the script catches it.
  EXPECT_NE(test::LibraryScriptError(u"R := GetComputerNameEx(99);"), "no error");
  EXPECT_EQ(test::RunLibraryScript(u"try R := GetComputerNameEx(99); except R := 'caught'; end;"),
            Variant(String(u"caught")));
}

TEST(ScriptFunctionsSystem, IniFilesAreReadAndWritten) {
  test::TempDir dir;
  const std::string file = dir.Folder() + "settings.ini";
  const String f = Quoted(file);
  EXPECT_EQ(test::RunLibraryScript(u"R := WriteIni(" + f + u", 'Main', 'Name', 'Wert ä') and WriteIni(" + f +
                                   u", 'Main', 'Count', '3');"),
            Variant(true));
  // Python's ini reader is the oracle for the file written.
  EXPECT_EQ(test::Python("import configparser; c=configparser.ConfigParser(); c.optionxform=str; "
                         "c.read('" +
                         file +
                         "', encoding='utf-8'); "
                         "print(c['Main']['Name'] + '|' + c['Main']['Count'])"),
            "Wert ä|3\n");
  EXPECT_EQ(test::RunLibraryScript(u"R := ReadIni(" + f + u", 'main', 'NAME', 'none');"),
            Variant(String(u"Wert ä")));
  EXPECT_EQ(test::RunLibraryScript(u"R := ReadIni(" + f + u", 'Main', 'Other', 'none');"),
            Variant(String(u"none")));
  // A missing file reads as empty.
  EXPECT_EQ(
      test::RunLibraryScript(u"R := ReadIni(" + Quoted(dir.Folder() + "none.ini") + u", 'A', 'B', 'dflt');"),
      Variant(String(u"dflt")));
  // A folder that does not exist makes the write fail without an error.
  EXPECT_EQ(
      test::RunLibraryScript(u"R := WriteIni(" + Quoted(dir.Folder() + "no/such.ini") + u", 'A', 'B', 'C');"),
      Variant(false));
  // A file that cannot be read ends the run of ReadIni with the reader's error.
  std::filesystem::create_directory(dir.Folder() + "folder.ini");
  EXPECT_NE(
      test::LibraryScriptError(u"R := ReadIni(" + Quoted(dir.Folder() + "folder.ini") + u", 'A', 'B', 'C');"),
      "no error");
}

TEST(ScriptFunctionsSystem, MessageBoxesAreLoggedAndAnsweredAtOnceOutsideServiceMode) {
  {
    ScopedCommandLine line(u"zostowgatesrv");
    testing::internal::CaptureStderr();
    const Variant shown = test::RunLibraryScript(u"R := 1; ShowMessage('hello ' + IntToStr(2));");
    const Variant answer =
        test::RunLibraryScript(u"R := ShowMessageExt('Proceed?', 'Question', MB_YESNO + MB_ICONQUESTION);");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Information: hello 2\nQuestion: Proceed?\n");
    EXPECT_EQ(answer, Variant::Int32(6));
    EXPECT_EQ(shown, Variant::Int32(1));
    const struct {
      int32_t flags;
      int32_t button;
    } buttons[] = {{0, 1}, {1, 1}, {1 + 256, 2}, {3 + 512, 2}, {4 + 256, 7}, {5, 4}, {2 + 512, 5}, {64, 1}};
    testing::internal::CaptureStderr();
    for (const auto& b : buttons) {
      EXPECT_EQ(test::RunLibraryScript(u"R := ShowMessageExt('t', 'c', " +
                                       AnsiToString(std::to_string(b.flags)) + u");"),
                Variant::Int32(b.button))
          << b.flags;
    }
    (void)testing::internal::GetCapturedStderr();
  }
  for (const char16_t* serviceLine : {u"zostowgatesrv --svcmode=1", u"zostowgatesrv --SVCMODE=true"}) {
    ScopedCommandLine line(serviceLine);
    testing::internal::CaptureStderr();
    EXPECT_EQ(test::RunLibraryScript(u"R := 1; R := ShowMessageExt('x', 'y', MB_OK);"), Variant());
    (void)test::RunLibraryScript(u"ShowMessage('quiet');");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  // A service-mode value that reads as false still shows the box.
  ScopedCommandLine line(u"zostowgatesrv --svcmode=0");
  testing::internal::CaptureStderr();
  EXPECT_EQ(test::RunLibraryScript(u"R := ShowMessageExt('x', 'y', MB_OKCANCEL);"), Variant::Int32(1));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "y: x\n");
}

}  // namespace
}  // namespace zo
