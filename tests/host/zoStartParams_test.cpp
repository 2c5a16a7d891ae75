/*
 * Checks StartParams: how a command line is split into tokens, indexed access to those tokens,
 * direct setting from an argument vector, lookups of prefixed name=value arguments as Variants,
 * typed conversion, collection of every match, building a parameter string that reads back, the
 * help switch, and the fallback to an ini file. Most tests set the command line with
 * ScopedCommandLine. The ini fallback runs through FakeTools, whose two overrides supply the ini
 * path and record the message each lookup leaves.
 */
#include "host/zoStartParams.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/text/zoVariant.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// The console tools' side of the two lookups on the object.
class FakeTools final : public StartParams {
 public:
  // Tests preset this to a non-empty text, so an empty value after a lookup proves the lookup
  // wrote an empty message.
  String Message;
  String DefaultStartParamIni;

 protected:
  void SetStartParamMessage(String Text) override { Message = std::move(Text); }
  // Whatever path the test puts in DefaultStartParamIni, including a missing file, a folder or an
  // empty string.
  [[nodiscard]] String GetDefaultStartParamIni() const override { return DefaultStartParamIni; }
};

// Whitespace and control characters such as \x01 all separate tokens. Quotes group text and are
// dropped wherever they stand, so a""b gives ab and a"b c"d gives "ab cd". A standalone "" yields
// an empty token, and an unclosed quote runs to the end of the line, keeping the trailing space.
TEST(StartParams, TokenizesByTheProgramsRule) {
  struct Case {
    const char16_t* line;
    std::vector<String> tokens;
  };
  const Case cases[] = {
      {u"", {}},
      {u" \t\r\n ", {}},
      {u"  prog  a\tb\x01"
       u"c  ",
       {u"prog", u"a", u"b", u"c"}},
      {u"prog \"--path=/a b\"", {u"prog", u"--path=/a b"}},
      {u"prog --path=\"/a b\" x", {u"prog", u"--path=/a b", u"x"}},
      {u"prog \"\" x", {u"prog", u"", u"x"}},
      {u"a\"\"b a\"b c\"d", {u"ab", u"ab cd"}},
      {u"prog \"open to the end ", {u"prog", u"open to the end "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.line));
    EXPECT_EQ(StartParams::TokenizeCommandLine(c.line), c.tokens);
  }
}

TEST(StartParams, ParamStrWCountsFromTheProgramToken) {
  const ScopedCommandLine cmd(u"\"C:/Program Files/prog\" one \"two 2\"");
  // ParamCount leaves out the program token, so two arguments give 2.
  EXPECT_EQ(StartParams::ParamCount(), 2);
  // Index -1 returns the program token as written, quotes removed. Any other index outside
  // 0..ParamCount, down to INT32_MIN, returns an empty string.
  EXPECT_EQ(StartParams::ParamStrW(-1), u"C:/Program Files/prog");
  EXPECT_EQ(StartParams::ParamStrW(1), u"one");
  EXPECT_EQ(StartParams::ParamStrW(2), u"two 2");
  EXPECT_EQ(StartParams::ParamStrW(3), u"");
  EXPECT_EQ(StartParams::ParamStrW(-2), u"");
  EXPECT_EQ(StartParams::ParamStrW(INT32_MIN), u"");
  // Index 0 is the program file itself, not the token as written.
  const String module = StartParams::ParamStrW(0);
  EXPECT_TRUE(module.starts_with(u"/") && module.ends_with(u"/zo_host_tests")) << StringToUtf8(module);
}

TEST(StartParams, DefaultsToTheProcessArgumentVector) {
  // With no command line set, the lookups read the arguments gtest recorded for this process,
  // element for element.
  const std::vector<std::string> argv = testing::internal::GetArgvs();
  ASSERT_EQ(StartParams::ParamCount(), static_cast<int32_t>(argv.size()) - 1);
  for (size_t i = 1; i < argv.size(); ++i)
    EXPECT_EQ(StartParams::ParamStrW(static_cast<int32_t>(i)), Utf8ToString(argv[i]));
}

TEST(StartParams, SetCommandLineKeepsEachElementAsDelivered) {
  const ScopedCommandLine restore(u"");
  const char* const argv[] = {"/usr/bin/prog", "--path=/a b", "--q=\"x\"", "--name=Gr\xC3\xBCn", ""};
  // Elements are taken as they are, without tokenizing, so spaces and quotes stay inside values.
  // The trailing empty element still counts, which makes ParamCount 4 while index 4 reads back
  // empty.
  StartParams::SetCommandLine(5, argv);
  EXPECT_EQ(StartParams::ParamCount(), 4);
  EXPECT_EQ(StartParams::GetStartParam(u"path", Variant(), "--"), Variant::Text(u"/a b"));
  EXPECT_EQ(StartParams::GetStartParam(u"q", Variant(), "--"), Variant::Text(u"\"x\""));
  EXPECT_EQ(StartParams::GetStartParam(u"name", Variant(), "--"), Variant::Text(u"Grün"));
  EXPECT_EQ(StartParams::ParamStrW(4), u"");
}

TEST(StartParams, GetStartParamMatchesNamePrefixAndSeparator) {
  struct Case {
    const char16_t* line;
    const char16_t* name;
    const char* prefix;
    Variant expected;
  };
  // Returned unchanged, with its type, whenever no argument matches.
  const Variant dflt = Variant::Int32(7);
  // Only arguments after token 0 that carry a separator are considered, and the first match wins.
  // Everything after the first "=" is the value, even when empty. The argument is upper-cased
  // before comparing but the prefix is not, so a prefix with lower-case letters never matches. The
  // name part is not trimmed.
  const Case cases[] = {
      {u"p --svcmode", u"svcmode", "--", dflt},  // no separator: never a match
      {u"p --svcmode=true", u"svcmode", "--", Variant::Text(u"true")},
      {u"p --SVCMODE=true", u"svcmode", "--", Variant::Text(u"true")},
      {u"p --svcmode=true", u"SvcMode", "--", Variant::Text(u"true")},
      {u"p --instanceid=2 --instanceid=5", u"instanceid", "--", Variant::Text(u"2")},
      {u"p --instancetoken=a=b", u"instancetoken", "--", Variant::Text(u"a=b")},
      {u"p --empty=", u"empty", "--", Variant::Text(u"")},
      {u"p \"--path=/a b\"", u"path", "--", Variant::Text(u"/a b")},
      {u"p --path=\"/a b\"", u"path", "--", Variant::Text(u"/a b")},
      {u"p --port =1", u"port", "--", dflt},  // the name part is not trimmed
      {u"p -port=1", u"port", "--", dflt},
      {u"p --port=1", u"port", "-", dflt},
      {u"p /port=1", u"port", "/", Variant::Text(u"1")},
      {u"p --svcmode=1", u"mode", "--svc", dflt},  // the prefix is not upper-cased, the argument is
      {u"p --SVCmode=1", u"mode", "--SVC", Variant::Text(u"1")},
      {u"--port=1 x", u"port", "--", dflt},  // token 0 is the program
      {u"p", u"port", "--", dflt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(String(c.line) + u" / " + c.name + u" / ") + c.prefix);
    const ScopedCommandLine cmd(c.line);
    EXPECT_EQ(StartParams::GetStartParam(c.name, dflt, c.prefix), c.expected);
  }
  const ScopedCommandLine cmd(u"p");
  EXPECT_EQ(StartParams::GetStartParam(u"x", Variant::Bool(false), "--"), Variant::Bool(false));
  // An empty default comes back as kVarEmpty, not as an empty text.
  EXPECT_EQ(StartParams::GetStartParam(u"x", Variant(), "--").VarType(), kVarEmpty);
}

TEST(StartParams, GetStartParamExConvertsTheValue) {
  // 2023-05-17 as a day number, from an outside oracle.
  const double may17 = std::stod(
      test::Python("import datetime; print((datetime.date(2023,5,17)-datetime.date(1899,12,30)).days)"));
  struct Case {
    const char16_t* value;
    Variant dflt;
    TVarType type;
    Variant expected;
  };
  // With kVarNull the default's type picks the conversion, and an integer result comes back as
  // Int64. Integers accept "$" hex and whole decimals such as "12.0", and give -1 for "abc" or
  // "1.5". Doubles read "." as thousands and "," as the decimal mark, and an unreadable date gives
  // Date(0). An empty default gives Null for an empty value and Text otherwise, while kVarString
  // keeps the text.
  const Case cases[] = {
      {u"4490", Variant::Int32(4470), kVarNull, Variant::Int64(4490)},
      {u"$1F", Variant::Int32(0), kVarNull, Variant::Int64(31)},
      {u"abc", Variant::Int32(0), kVarInt, Variant::Int64(-1)},
      {u"12.0", Variant::Int32(0), kVarInt, Variant::Int64(12)},
      {u"1.5", Variant::Int32(0), kVarInt, Variant::Int64(-1)},
      {u"yes", Variant::Bool(false), kVarNull, Variant::Bool(true)},
      {u"nein", Variant::Bool(true), kVarNull, Variant::Bool(false)},
      {u"1.234,56", Variant::Int32(0), kVarDouble, Variant::Double(1234.56)},
      {u"2023-05-17", Variant(), kVarDate, Variant::Date(may17)},
      {u"17.05.2023 12:00:00", Variant(), kVarDate, Variant::Date(may17 + 0.5)},
      {u"someday", Variant(), kVarDate, Variant::Date(0)},
      {u"", Variant(), kVarNull, Variant::Null()},  // the empty default's type
      {u"x", Variant(), kVarNull, Variant::Text(u"x")},
      {u"4490", Variant::Int32(0), kVarString, Variant::Text(u"4490")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.value));
    // The quotes keep values with spaces, such as a date with a time, in one token.
    const ScopedCommandLine cmd(u"p \"--v=" + String(c.value) + u"\"");
    EXPECT_EQ(StartParams::GetStartParamEx(u"v", c.dflt, "--", c.type), c.expected);
  }
  const ScopedCommandLine cmd(u"p");
  // With no match the default comes back as Int32, not converted to Int64.
  EXPECT_EQ(StartParams::GetStartParamEx(u"v", Variant::Int32(4470), "--", kVarNull), Variant::Int32(4470));
}

TEST(StartParams, GetStartParamsCollectsEveryMatchInOrder) {
  // The final --instanceid has no separator, so it is skipped.
  const ScopedCommandLine cmd(u"p --instanceid=2 --other=3 --INSTANCEID=5 --instanceid");
  TStringList values;
  values.Add(u"stale");
  // The list is cleared first, so "stale" goes, and values are added in command-line order
  // whatever the case of the name.
  EXPECT_TRUE(StartParams::GetStartParams(u"instanceid", values, "--"));
  EXPECT_EQ(values.Text(), u"2\r\n5\r\n");
  FakeTools tools;
  // True is returned even with no match, and the list is left empty.
  EXPECT_TRUE(tools.GetStartParameters(u"none", values, "--"));
  EXPECT_EQ(values.Count(), 0);
}

TEST(StartParams, BuildParamStringQuotesEachElement) {
  const std::vector<String> two = {u"a=1", u"b=2"};
  // Each element gets the prefix and is quoted whole, elements are joined by single spaces, and an
  // empty list gives an empty string.
  EXPECT_EQ(StartParams::BuildParamString(two, "--"), u"\"--a=1\" \"--b=2\"");
  EXPECT_EQ(StartParams::BuildParamString({}, "--"), u"");
  // What it builds reads back through the tokenizer and the lookups.
  const std::vector<String> spaced = {u"path=/a b", u"port=4470"};
  const ScopedCommandLine cmd(u"p " + StartParams::BuildParamString(spaced, "--"));
  EXPECT_EQ(StartParams::GetStartParam(u"path", Variant(), "--"), Variant::Text(u"/a b"));
  EXPECT_EQ(StartParams::GetStartParam(u"port", Variant(), "--"), Variant::Text(u"4470"));
}

TEST(StartParams, HelpStateNeedsExactlyOneHelpArgument) {
  struct Case {
    const char16_t* line;
    bool expected;
  };
  // True needs exactly one argument after the program, and it must be "?" after "/", "-" or "--",
  // quoted or not.
  for (const Case& c : {Case{u"p /?", true},
                        {u"p -?", true},
                        {u"p --?", true},
                        {u"p \"/?\"", true},
                        {u"p /? x", false},
                        {u"p", false},
                        {u"p /h", false},
                        {u"p /?x", false},
                        {u"p ---?", false}}) {
    SCOPED_TRACE(StringToUtf8(c.line));
    const ScopedCommandLine cmd(c.line);
    EXPECT_EQ(StartParams::GetHelpStartParamState(), c.expected);
  }
}

class StartParameterIni : public testing::Test {
 protected:
  void SetUp() override {
    // Only [Parameters] is read: "only" sits in [Other]. "bad" cannot be read as a number, and
    // "big" serves the overflow test.
    test::WriteFileBytes(
        dir_.Path() / "start.ini",
        "[Parameters]\nport=4480\nsvcmode=1\nname=from ini\nbad=abc\nbig=1\n[Other]\nonly=1\n");
    tools_.DefaultStartParamIni = Utf8ToString((dir_.Path() / "start.ini").string());
    tools_.Message = u"left over";
  }

  // Uses "--" as the prefix and "=" as the separator; the other separator is tested directly.
  Variant Get(const char16_t* name, const Variant& dflt) {
    return tools_.GetStartParameter(name, dflt, "--", "=");
  }

  test::TempDir dir_;
  FakeTools tools_;
};

TEST_F(StartParameterIni, FallsBackToTheIniFileByTheDefaultsType) {
  const ScopedCommandLine cmd(u"p --other=1");
  struct Case {
    const char16_t* name;
    Variant dflt;
    Variant expected;
  };
  // No argument matches, so the value comes from the ini, read by the default's type. Int32 and
  // UInt16 defaults both give Int32, and a Bool default turns "1" into true. Text, Double and
  // empty defaults give the text, while an unreadable value or a missing key gives the default.
  const Case cases[] = {
      {u"port", Variant::Int32(4470), Variant::Int32(4480)},
      {u"PORT", Variant::UInt16(4470), Variant::Int32(4480)},
      {u"bad", Variant::Int32(4470), Variant::Int32(4470)},
      {u"svcmode", Variant::Bool(false), Variant::Bool(true)},
      {u"port", Variant::Text(u"x"), Variant::Text(u"4480")},
      {u"port", Variant::Double(1.5), Variant::Text(u"4480")},
      {u"name", Variant(), Variant::Text(u"from ini")},
      {u"only", Variant::Int32(9), Variant::Int32(9)},  // another section
      {u"missing", Variant::Int32(9), Variant::Int32(9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.name));
    EXPECT_EQ(Get(c.name, c.dflt), c.expected);
    EXPECT_EQ(tools_.Message, u"");
  }
}

TEST_F(StartParameterIni, CommandLineWinsAndMissingFileGivesTheDefault) {
  {
    const ScopedCommandLine cmd(u"p --port=4490 -svcmode:no");
    // A command-line match wins over the ini and converts as in GetStartParamEx, so the result is
    // Int64. The prefix and separator are the caller's choice, and "no" reads as false.
    EXPECT_EQ(Get(u"port", Variant::Int32(4470)), Variant::Int64(4490));
    EXPECT_EQ(tools_.GetStartParameter(u"svcmode", Variant::Bool(true), "-", ":"), Variant::Bool(false));
  }
  const ScopedCommandLine cmd(u"p");
  // A missing file, a folder or an empty path each give the default and leave the message empty.
  tools_.DefaultStartParamIni = Utf8ToString((dir_.Path() / "absent.ini").string());
  EXPECT_EQ(Get(u"port", Variant::Int32(4470)), Variant::Int32(4470));
  tools_.DefaultStartParamIni = Utf8ToString(dir_.Folder());  // a folder is no ini file
  EXPECT_EQ(Get(u"port", Variant::Int32(4470)), Variant::Int32(4470));
  tools_.DefaultStartParamIni.clear();
  EXPECT_EQ(Get(u"port", Variant::Int32(4470)), Variant::Int32(4470));
  EXPECT_EQ(tools_.Message, u"");
}

TEST_F(StartParameterIni, AnErrorLandsInMessageAndKeepsTheResult) {
  const ScopedCommandLine cmd(u"p");
  // A default that does not fit the ini's 32-bit integer read.
  const Variant big = Variant::Int64(int64_t{1} << 40);
  // The lookup keeps the default but writes the overflow text to Message, and the next successful
  // lookup clears it again.
  EXPECT_EQ(Get(u"big", big), big);
  EXPECT_EQ(tools_.Message, Widen(kMsgVarOverflow));
  EXPECT_EQ(Get(u"port", Variant::Int32(1)), Variant::Int32(4480));
  EXPECT_EQ(tools_.Message, u"");
}

}  // namespace
}  // namespace zo
