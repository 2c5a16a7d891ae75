// The engine against Free Pascal: each fixture is a recognition-style program that fpc compiles in
// Delphi mode and our engine runs; both outputs must be the same. The format settings of the fpc
// program are set to the process defaults our engine reads.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "foundation/text/zoFormatSettings.h"
#include "tests/platform/script/zoScriptTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

std::string PascalText(const String& text) {
  std::string out = "'";
  for (const char c : StringToUtf8(text)) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The unit every fixture uses: Emit writes a line, and the format settings are the process defaults.
std::string OracleUnit() {
  const TFormatSettings s = DefaultFormatSettings();
  std::ostringstream u;
  u << "unit ScriptOracle;\n{$mode delphi}{$H+}\ninterface\nprocedure Emit(const S: string);\nimplementation\n"
    << "uses SysUtils;\nprocedure Emit(const S: string);\nbegin\n  WriteLn(S);\nend;\ninitialization\n"
    << "  FormatSettings.ShortDateFormat := " << PascalText(s.ShortDateFormat) << ";\n"
    << "  FormatSettings.LongDateFormat := " << PascalText(s.LongDateFormat) << ";\n"
    << "  FormatSettings.ShortTimeFormat := " << PascalText(s.ShortTimeFormat) << ";\n"
    << "  FormatSettings.LongTimeFormat := " << PascalText(s.LongTimeFormat) << ";\n"
    << "  FormatSettings.DateSeparator := " << PascalText(s.DateSeparator) << ";\n"
    << "  FormatSettings.TimeSeparator := " << PascalText(s.TimeSeparator) << ";\n"
    << "  FormatSettings.DecimalSeparator := " << PascalText(s.DecimalSeparator) << ";\n"
    << "  FormatSettings.ThousandSeparator := " << PascalText(s.ThousandSeparator) << ";\n"
    << "end.\n";
  return u.str();
}

class ScriptOracle : public ::testing::TestWithParam<const char*> {};

TEST_P(ScriptOracle, EngineMatchesFreePascal) {
  if (::zo::test::RunProgram({"fpc", "-iV"}).exitCode != 0) {
    GTEST_SKIP() << "*** fpc (Free Pascal) is not installed: the script oracle tests did not run ***";
  }
  const ScopedFormatSettings settings(DefaultFormatSettings());
  const std::string name = GetParam();
  const std::string source = ::zo::test::ReadFileBytes(test::ScriptFixtureFolder() / (name + ".pas"));
  ASSERT_FALSE(source.empty()) << name;

  const ::zo::test::TempDir dir;
  ::zo::test::WriteFileBytes(dir.Path() / "ScriptOracle.pas", OracleUnit());
  ::zo::test::WriteFileBytes(dir.Path() / (name + ".pas"), source);
  const auto compiled = ::zo::test::RunProgram({"fpc", "-Mdelphi", "-O1", "-v0", "-FE" + dir.Path().string(),
                                                "-Fu" + dir.Path().string(), (dir.Path() / (name + ".pas")).string()});
  ASSERT_EQ(compiled.exitCode, 0) << compiled.out;
  const auto expected = ::zo::test::RunProgram({(dir.Path() / name).string()});
  ASSERT_EQ(expected.exitCode, 0);

  std::string ours = test::RunLines(Utf8ToString(source));
  EXPECT_EQ(ours + "\n", expected.out);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ScriptOracle,
                         ::testing::Values("invoice_header", "amounts", "check_digits", "dates", "zones", "text_cleanup"));

}  // namespace
}  // namespace zo::platform
