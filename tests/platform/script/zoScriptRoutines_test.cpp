// Tests of the standard routines at their edges (the everyday paths run in the Free Pascal fixtures), the
// process format settings they read, and the clock and random routines.
#include <gtest/gtest.h>

#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoFormatSettings.h"
#include "tests/platform/script/zoScriptTestSupport.h"

namespace zo::platform {
namespace {

// One probe: a Pascal expression that must yield a string, and the exact text Emit has to produce
// for it.
struct ExprCase {
  const char16_t* expr;  // a string expression
  const char* text;
};

// Wraps each expression as the single statement Emit(expr); and runs it on a fresh scripter. A
// compile or run error comes back as an "error: line …" text and fails the comparison, and the
// failure message names the expression.
void ExpectTexts(std::initializer_list<ExprCase> cases) {
  for (const ExprCase& c : cases) {
    EXPECT_EQ(test::RunLines(u"Emit(" + String(c.expr) + u");"), c.text) << StringToUtf8(c.expr);
  }
}

// Out-of-range positions and counts are clamped, not rejected. Copy('abc', -5, 2) starts at 1 and
// gives 'ab', while a start past the end or a zero count gives ''. In "00200", Pos with an empty
// needle or haystack gives 0. PosEx('a', 'aa', 2) finds 2, and offsets 3 and -1 give 0. The case
// row shows UpperCase touching only ASCII letters, while the Ansi variants also map 'ä'/'Ä'.
TEST(ScriptRoutines, StringsAtTheirEdges) {
  ExpectTexts({
      {u"Copy('abc', -5, 2) + '|' + Copy('abc', 3, MaxInt) + '|' + Copy('abc', 4, 1) + '|' + Copy('abc', 1, 0)", "ab|c||"},
      {u"IntToStr(Pos('', 'abc')) + IntToStr(Pos('c', '')) + IntToStr(PosEx('a', 'aa', 2)) + IntToStr(PosEx('a', 'aa', 3)) + IntToStr(PosEx('a', 'aa', -1))", "00200"},
      {u"Trim(#0#9' x '#13#10) + '|' + TrimLeft('') + '|' + TrimRight(#1)", "x||"},
      {u"StringReplace('aaa', '', 'x', [rfReplaceAll]) + '|' + StringReplace('abab', 'AB', 'x', [rfIgnoreCase]) + '|' + StringReplace('ab', 'b', '', [rfReplaceAll])", "aaa|xab|a"},
      {u"LeftStr('ab', 5) + '|' + RightStr('ab', 5) + '|' + MidStr('abcd', 0, 2) + '|' + StringOfChar('x', -1) + '|' + DupeString('ab', 0)", "ab|ab|ab||"},
      {u"UpperCase('straße ä') + '|' + AnsiUpperCase('straße ä') + '|' + LowerCase('ÄB') + '|' + AnsiLowerCase('ÄB')", "STRAßE ä|STRAßE Ä|Äb|äb"},
      {u"IntToHex(-1, 2) + '|' + IntToHex(Int64(-1), 4) + '|' + IntToHex(255, 0) + '|' + IntToHex(4096, 2)", "FFFFFFFF|FFFFFFFFFFFFFFFF|FF|1000"},
      {u"IntToStr(StrToIntDef(' 12', 0)) + IntToStr(StrToIntDef('12 ', 0)) + IntToStr(StrToIntDef('$ff', 0)) + IntToStr(StrToIntDef('', 7)) + IntToStr(StrToInt('-0x10'))", "1202557-16"},
      {u"IntToStr(CompareText('a', 'B')) + ' ' + IntToStr(CompareStr('a', 'B')) + ' ' + IntToStr(CompareText('ab', 'abc')) + ' ' + BoolToStr(SameText('Straße', 'STRASSE'), True)", "-1 31 -1 False"},
      {u"QuotedStr('') + AnsiQuotedStr('', '\"') + QuotedStr('''')", "''\"\"''''"},
      {u"BoolToStr(True) + BoolToStr(False) + BoolToStr(StrToBool('-1'), True) + BoolToStr(StrToBool('false'), True)", "-10TrueFalse"},
      {u"ReverseString('') + UpCase('ä') + Chr(65) + IntToStr(Ord(#$20AC))", "äA8364"},
  });
}

// Round rounds halves to even: -2.5 gives -2, 0.5 gives 0 and 1.5 gives 2. Integer results wrap at
// 32 bits: Abs(-MaxInt - 1) stays negative and Sqr(65536) gives 0, but the Int64 form gives
// 4294967296. FloatToStr keeps plain notation down to 1e-5 and switches to an exponent just below
// it (9.99999E-6).
TEST(ScriptRoutines, NumbersAtTheirEdges) {
  ExpectTexts({
      {u"IntToStr(Round(-2.5)) + ' ' + IntToStr(Round(0.5)) + ' ' + IntToStr(Round(1.5)) + ' ' + IntToStr(Trunc(-1.9)) + ' ' + IntToStr(Round(1e15 + 0.5))", "-2 0 2 -1 1000000000000000"},
      {u"FloatToStr(Frac(-2.25)) + ' ' + FloatToStr(Int(-2.75)) + ' ' + IntToStr(Ceil(-0.5)) + ' ' + IntToStr(Floor(-0.5))", "-0.25 -2 0 -1"},
      {u"IntToStr(Abs(-MaxInt - 1)) + ' ' + IntToStr(Sqr(65536)) + ' ' + IntToStr(Sqr(Int64(65536))) + ' ' + FloatToStr(Power(0, 0)) + ' ' + FloatToStr(IntPower(2, -3))",
       "-2147483648 0 4294967296 1 0.125"},
      {u"FloatToStr(Max(1, 2.5)) + ' ' + IntToStr(Min(Int64(5), 3)) + ' ' + BoolToStr(Odd(-3), True) + ' ' + FloatToStr(Pi)", "2.5 3 True 3.14159265358979"},
      {u"FloatToStr(0) + ' ' + FloatToStr(-0.0) + ' ' + FloatToStr(1e-5) + ' ' + FloatToStr(9.99999e-6) + ' ' + FloatToStr(1.5e300) + ' ' + FloatToStr(2/3)",
       "0 0 0.00001 9.99999E-6 1.5E300 0.666666666666667"},
      {u"IntToStr(SizeOf(Integer)) + IntToStr(SizeOf(Int64)) + IntToStr(SizeOf(Char)) + IntToStr(SizeOf(Byte)) + IntToStr(SizeOf(Word)) + IntToStr(SizeOf(Double)) + IntToStr(SizeOf(Boolean)) + IntToStr(SizeOf(Currency))",
       "48212818"},
      {u"Format('%.0f|%.1f|%.3f|%e|%g', [2.5, 0.05, 1.0005, 12.5, 1e-10])", "3|0.1|1.000|1.25000000000000E+001|1E-10"},
      {u"FormatFloat('0.00', -0.001) + '|' + FormatFloat('#,##0', 1234567) + '|' + FormatFloat('0.0;minus 0.0;nothing', -2) + '|' + FormatFloat('0.0;minus 0.0;nothing', 0) + '|' + FormatFloat('', 12.5)",
       "-0.00|1,234,567|minus 2.0|nothing|12.5"},
      // '#' shows no leading zero, not even for zero itself.
      {u"'[' + FormatFloat('#.##', 0) + '|' + FormatFloat('#,##', 0) + '|' + FormatFloat('#.##', 0.5) + '|' + FormatFloat('#0.#', 0) + ']'",
       "[||.5|0]"},
  });
}

// IncMonth and IncYear clamp to the month's last day: Jan 31 + 1 month gives Feb 29, 2024, and Mar
// 31, 2024 − 13 months gives Feb 28, 2023. DayOfWeek gives 1 for Sunday Mar 3 and 7 for Saturday
// Mar 9. DaysBetween counts whole days, so 1.1 days gives 1. d is never declared, and after the
// failed then successful TryEncodeDate it holds Feb 29, 2024.
TEST(ScriptRoutines, DatesAtTheirEdges) {
  ExpectTexts({
      {u"FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 1, 31), 1)) + ' ' + FormatDateTime('yyyy-mm-dd', IncMonth(EncodeDate(2024, 3, 31), -13)) + ' ' + FormatDateTime('yyyy-mm-dd', IncYear(EncodeDate(2024, 2, 29), -4))",
       "2024-02-29 2023-02-28 2020-02-29"},
      {u"IntToStr(DayOfWeek(EncodeDate(2024, 3, 3))) + IntToStr(DayOfWeek(EncodeDate(2024, 3, 9))) + ' ' + IntToStr(DaysBetween(EncodeDate(2024, 1, 1) + 0.9, EncodeDate(2024, 1, 3)))", "17 1"},
      {u"FormatDateTime('hh:nn:ss.zzz', EncodeTime(23, 59, 59, 999)) + ' ' + DateTimeToStr(EncodeDate(2024, 3, 5)) + ' ' + FormatDateTime('c', EncodeDate(2024, 3, 5) + 0.5)",
       "23:59:59.999 05.03.2024 05.03.2024 12:00:00"},
      {u"BoolToStr(TryEncodeDate(2023, 2, 29, d), True) + BoolToStr(TryEncodeDate(2024, 2, 29, d), True) + ' ' + DateToStr(d) + ' ' + IntToStr(DaysInAMonth(2100, 2))",
       "FalseTrue 29.02.2024 28"},
  });
  // TDateTime day 0 is 1899-12-30, so day 42 is 1900-02-10. The %d format adds no padding, giving
  // "1900-2-10".
  EXPECT_EQ(test::RunLines(u"var d: TDateTime; y, m, dd: Word; begin d := 42; DecodeDate(d, y, m, dd); Emit(Format('%d-%d-%d', [y, m, dd])); end."), "1900-2-10");
}

// Scripts read the process format settings when they run. With ',' as decimal and '.' as thousands
// separator, 1234.5 prints as 1.234,50. The '/' in ShortDateFormat stands for DateSeparator, so
// dates print and parse as 2024-03-05. '2.25' no longer parses and raises EConvertError.
TEST(ScriptRoutines, FormatsFollowTheProcessSettings) {
  TFormatSettings settings = DefaultFormatSettings();
  settings.DecimalSeparator = u",";
  settings.ThousandSeparator = u".";
  settings.ShortDateFormat = u"yyyy/mm/dd";
  settings.DateSeparator = u"-";
  const ScopedFormatSettings scoped(settings);
  EXPECT_EQ(test::RunLines(u"Emit(FloatToStr(1.5) + ' ' + Format('%.2f %n', [2.5, 1234.5]) + ' ' + FormatFloat('#,##0.00', 1234.5) + ' ' +\n"
                           u"  FloatToStr(StrToFloat('2,25')) + ' ' + DateToStr(EncodeDate(2024, 3, 5)) + ' ' + FormatDateTime('yyyy', StrToDate('2023-12-24')));\n"
                           u"try StrToFloat('2.25'); except on E: EConvertError do Emit(E.Message); end;"),
            "1,5 2,50 1.234,50 1.234,50 2,25 2024-03-05 2023\n'2.25' is not a valid floating point value");
}

TEST(ScriptRoutines, ClockAndRandom) {
  // The foundation's clock is the reference for Now; Date and Time are its parts.
  const double before = DateTimeCalendar::Now();
  // std::to_string writes the double with six decimals. The script therefore sees before rounded
  // by up to 5e-7 days, about 0.04 s, which is why the lower bound allows a second below zero.
  const std::string out = test::RunLines(u"Emit(FloatToStr(Now - " + Utf8ToString(std::to_string(before)) + u"));"
                                u"Emit(FloatToStr(Frac(Date)));"
                                u"Emit(BoolToStr(Abs(Date + Time - Now) < 1 / 86400, True));");
  // The output has three lines; the first is the elapsed time in days.
  const size_t first = out.find('\n');
  const double elapsedDays = std::stod(out.substr(0, first));
  EXPECT_GE(elapsedDays, -1.0 / 86400);
  // Allows up to a minute between reading the host clock and the script's Now.
  EXPECT_LT(elapsedDays, 60.0 / 86400);
  // Date carries no time part, so its fraction prints as 0. Date + Time must come within one
  // second of Now.
  EXPECT_EQ(out.substr(first + 1), "0\nTrue");

  // Every Random(10) draw in 2000 must lie in 0..9, and together they must hit all ten values.
  // Random with no argument must stay in [0, 1), and both Random(1) and Random(0) give 0.
  EXPECT_EQ(test::RunLines(u"var seen: array[0..9] of Boolean; i, n: Integer; f: Double; ok: Boolean;\n"
                           u"begin Randomize; ok := True;\n"
                           u"  for i := 1 to 2000 do begin n := Random(10); if (n < 0) or (n > 9) then ok := False else seen[n] := True;\n"
                           u"    f := Random; if (f < 0) or (f >= 1) then ok := False; end;\n"
                           u"  for i := 0 to 9 do ok := ok and seen[i]; Emit(BoolToStr(ok, True) + IntToStr(Random(1)) + IntToStr(Random(0))); end."),
            "True00");
}

}  // namespace
}  // namespace zo::platform
