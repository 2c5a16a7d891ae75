// Tests of the conversion, variant, number and date script functions, run through small scripts.
#include <gtest/gtest.h>

#include "engines/zoScriptFunctions.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoFormatSettings.h"
#include "tests/engines/zoScriptFunctionsTestSupport.h"

namespace zo {
namespace {

using test::Eval;
using test::EvalText;
using test::RunFamilyScript;

// Every helper call below takes this family, so the test scripts can call the functions that
// DefineConversionScriptFunctions registers.
constexpr test::ScriptFamily kConversionFamily = DefineConversionScriptFunctions;

// Each row compares the script result as text: ' yes ' counts as true despite its blanks,
// '1.234,5' reads the dot as a thousands mark and the comma as the decimal mark to give 1234.5,
// 1.125 at two digits becomes 1.13, a negative digit count switches RealToStr to exponent form
// with a leading blank, '12abc' yields its leading 12, and a date parsed with an explicit mask
// prints as yyyy-mm-dd.
TEST(ConversionScriptFunctions, TextBooleanAndNumberConversions) {
  const struct {
    const char16_t* expression;
    const char16_t* text;
  } cases[] = {
      {u"StrToBool(' yes ')", u"True"},
      {u"StrToBool('nope')", u"False"},
      {u"BoolToStr(1 = 1)", u"True"},
      {u"StrToReal('1.234,5')", u"1234.5"},
      {u"RealToStr(1.125, 2)", u"1.13"},
      {u"RealToStr(1.5, -1)", u" 1.50000000000000E+0000"},
      {u"VarToStr(12)", u"12"},
      {u"VarToInteger('12abc')", u"12"},
      {u"VarToInt64(2.5)", u"2"},
      {u"VarToBoolean(0)", u"False"},
      {u"VarToFloat('1,5')", u"1.5"},
      {u"VarToStrExt(StrToDateExt('24.12.2023', 'dd.mm.yyyy'))", u"2023-12-24"},
      {u"VarType(StrToVarExt('12', 3))", u"20"},
      {u"VarType(StrToDateExt('24.12.2023', 'dd.mm.yyyy'))", u"7"},
  };
  // Streaming the expression into the failure message shows which row of the table failed.
  for (const auto& c : cases)
    EXPECT_EQ(EvalText(kConversionFamily, c.expression), c.text) << StringToUtf8(c.expression);
  // Even a whole-number argument gives a string variant, not a number.
  EXPECT_EQ(Eval(kConversionFamily, u"RealToStr(1, 2)").VarType(), kVarString);
}

// An unparsable date and the zero date both raise the same message, which names the expected mask
// in brackets.
TEST(ConversionScriptFunctions, InvalidDatesAndNumbersRaise) {
  EXPECT_EQ(test::ScriptError(kConversionFamily, u"R := StrToDateExt('x', 'dd.mm.yyyy');"),
            "invalid date AnsiString (dd.mm.yyyy)");
  // The date value 0 counts as no date.
  EXPECT_EQ(test::ScriptError(kConversionFamily, u"R := StrToDateExt('30.12.1899', 'dd.mm.yyyy');"),
            "invalid date AnsiString (dd.mm.yyyy)");
  // For these two only the presence of an error is checked, not its text.
  EXPECT_NE(test::ScriptError(kConversionFamily, u"R := StrToReal('abc');"), "no error");
  EXPECT_NE(test::ScriptError(kConversionFamily, u"R := VarToDateTime('no date');"), "no error");
  // A script catches it like any other exception.
  EXPECT_EQ(EvalText(kConversionFamily, u"0; try R := StrToReal('abc'); except R := 'caught'; end"),
            u"caught");
}

// The second argument picks the mode, as the results show: mode 0 sends ties to the even neighbour
// (2.5 to 2, 3.5 to 4), modes 3 and 7 also leave 2.5 at 2, mode 1 takes -2.5 away from zero to -3,
// and mode 2 lifts 2.1 to 3. The text '2.5' is converted before rounding, and every result is an
// Int64 variant.
TEST(ConversionScriptFunctions, RoundingModesAndTies) {
  const struct {
    const char16_t* call;
    int64_t expected;
  } cases[] = {
      {u"RoundExt(2.5, 0)", 2},   {u"RoundExt(3.5, 0)", 4},   {u"RoundExt(2.5, 7)", 2},
      {u"RoundExt(2.5, 3)", 2},   {u"RoundExt(-2.5, 1)", -3}, {u"RoundExt(2.1, 2)", 3},
      {u"RoundExt('2.5', 0)", 2},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Eval(kConversionFamily, c.call), Variant::Int64(c.expected)) << StringToUtf8(c.call);
  // Unlike RoundExt, the result stays a float variant: 1.125 with mode 0 at two places yields
  // 1.13.
  EXPECT_EQ(Eval(kConversionFamily, u"RoundToExt(1.125, 0, 2)"), Variant(1.13));
}

TEST(ConversionScriptFunctions, MinMaxCompareNumbersAndRandomStaysInRange) {
  // Text arguments compare as numbers, so '9' is the minimum although it sorts after '10' as text,
  // and the result is a float.
  EXPECT_EQ(Eval(kConversionFamily, u"Min('10', '9')"), Variant(9.0));
  EXPECT_EQ(Eval(kConversionFamily, u"Max('10', '9')"), Variant(10.0));
  // An integer and an equal float give the float 3.0.
  EXPECT_EQ(Eval(kConversionFamily, u"Min(3, 3.0)"), Variant(3.0));
  // Fifty draws of RandomEx(1) summing to 0 show the range is 0 to n-1, so a limit of 1 only ever
  // yields 0.
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := 0; for i := 1 to 50 do R := R + RandomEx(1);").r,
            Variant::Int32(0));
  // Four hundred draws of RandomEx(3) must all fall in 0..2; R starts True and turns False on any
  // draw outside that range.
  EXPECT_EQ(RunFamilyScript(
                kConversionFamily,
                u"R := True; for i := 1 to 200 do if (RandomEx(3) < 0) or (RandomEx(3) > 2) then R := False;")
                .r,
            Variant(true));
}

TEST(ConversionScriptFunctions, VariantTestsAndTypeCodes) {
  // An unsigned byte constant, as the registry root ids are stored.
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarType(X);", Variant::UInt8(2)).r, Variant::Int32(17));
  // An unsigned 16-bit value reports 18, next to the unsigned byte's 17.
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarType(X);", Variant::UInt16(4096)).r,
            Variant::Int32(18));
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarIsNull(X);", Variant::Null()).r, Variant(true));
  // With no value passed, X starts as an empty variant.
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarIsEmpty(X);").r, Variant(true));
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarIsInitial(X);", Variant::Null()).r, Variant(true));
  // An empty string counts as a set value, so VarIsInitial reports False where Null gave True.
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarIsInitial(X);", Variant(u"")).r, Variant(false));
  const Variant array = Variant::Array(kVarVariant, {Variant::Int32(1)});
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarIsArray(X);", array).r, Variant(true));
  // An array reports the array flag combined with its element type.
  EXPECT_EQ(RunFamilyScript(kConversionFamily, u"R := VarType(X);", array).r,
            Variant::Int32(kVarArray | kVarVariant));
}

// The second argument of VarArrayReDim is the new inclusive high bound, and the resized array is
// read back through X after the script ends.
TEST(ConversionScriptFunctions, VarArrayReDimKeepsElementsAndWritesBack) {
  std::vector<Variant> items;
  for (int32_t i = 0; i < 5; ++i) items.emplace_back(Variant::Int32(i * 10));
  const Variant grown =
      RunFamilyScript(kConversionFamily, u"VarArrayReDim(X, 9);", Variant::Array(kVarVariant, items)).x;
  ASSERT_TRUE(grown.IsArray());
  EXPECT_EQ(grown.LowBound(), 0);
  // Growing five elements to a high bound of 9 yields ten slots, 0..9.
  EXPECT_EQ(grown.HighBound(), 9);
  for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(grown.At(i), Variant::Int32(i * 10));
  // Slots past the old elements start empty.
  EXPECT_TRUE(grown.At(9).IsEmpty());
  const Variant shrunk =
      RunFamilyScript(kConversionFamily, u"VarArrayReDim(X, 1);", Variant::Array(kVarInt, items)).x;
  // Shrinking to high bound 1 keeps the first two elements and the integer element type.
  EXPECT_EQ(shrunk, Variant::Array(kVarInt, {Variant::Int32(0), Variant::Int32(10)}));
  // A scalar X is refused with this message.
  EXPECT_EQ(test::ScriptError(kConversionFamily, u"X := 1; VarArrayReDim(X, 3);"), "Invalid argument");
}

TEST(ConversionScriptFunctions, TimeStampsRoundTrip) {
  // The script's stamp must equal the library's own conversion with false as second argument, and
  // feeding it back must restore the exact date and time.
  const TDateTime when = TzoDateTime::EncodeDate(2023, 12, 24) + TzoDateTime::EncodeTime(10, 30, 15, 0);
  const Variant stamp =
      RunFamilyScript(kConversionFamily, u"R := DateTimeToTimeStampStr(X);", Variant::Date(when)).r;
  EXPECT_EQ(stamp.VarType(), kVarString);
  EXPECT_EQ(stamp.AsAnsiString(), TzoDateTime::DateTimeToTimeStampStr(when, false));
  const Variant back = RunFamilyScript(kConversionFamily, u"R := TimeStampStrToDateTime(X);", stamp).r;
  EXPECT_EQ(back, Variant::Date(when));
}

TEST(ConversionScriptFunctions, ReformatDateTimeReadsProcessSettingsAndKeepsNonDates) {
  // Parsing the dotted dates depends on the process format settings, so the default ones are held
  // for this test's scope.
  const ScopedFormatSettings settings(DefaultFormatSettings());
  EXPECT_EQ(EvalText(kConversionFamily, u"ReformatDateTime('yyyy-mm-dd hh:nn', '24.12.2023 10:30:00')"),
            u"2023-12-24 10:30");
  EXPECT_EQ(EvalText(kConversionFamily, u"ReformatDateTime('yyyy', '24.12.2023')"), u"2023");
  // Text that is not a date comes back unchanged instead of raising, and an empty string stays
  // empty.
  EXPECT_EQ(EvalText(kConversionFamily, u"ReformatDateTime('yyyy', 'no date at all')"), u"no date at all");
  EXPECT_EQ(EvalText(kConversionFamily, u"ReformatDateTime('yyyy', '')"), u"");
}

TEST(ConversionScriptFunctions, StartOfAWeekFollowsIsoWeeks) {
  // python's ISO calendar is the oracle for the valid weeks.
  const struct {
    int year, week, day;
  } valid[] = {{2024, 1, 1}, {2020, 53, 5}, {2021, 1, 1}, {2015, 53, 7}, {2026, 52, 3}};
  // For each valid year, week and day, Python's date.fromisocalendar prints the expected
  // yyyy-mm-dd text that VarToStrExt must reproduce.
  for (const auto& c : valid) {
    const std::string args =
        std::to_string(c.year) + ", " + std::to_string(c.week) + ", " + std::to_string(c.day);
    const std::string iso =
        test::Python("import datetime; print(datetime.date.fromisocalendar(" + args + "), end='')");
    EXPECT_EQ(EvalText(kConversionFamily, u"VarToStrExt(StartOfAWeek(" + AnsiToString(args) + u"))"),
              AnsiToString(iso))
        << args;
  }
  // 2021 has only 52 ISO weeks, and week 0 and day 8 fall outside 1..53 and 1..7, so all three
  // calls must raise.
  for (const char16_t* bad :
       {u"StartOfAWeek(2021, 53, 1)", u"StartOfAWeek(2024, 0, 1)", u"StartOfAWeek(2024, 1, 8)"}) {
    // rfind starting at 0 only tests whether the message begins with the prefix.
    EXPECT_EQ(
        test::ScriptError(kConversionFamily, u"R := " + String(bad) + u";").rfind("Invalid date week: ", 0),
        0u)
        << StringToUtf8(bad);
  }
}

}  // namespace
}  // namespace zo
