// Tests of the scripter's host side: libraries, host variables and classes, errors with their place,
// limits and the cancel flag.
#include "platform/script/zoScripter.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "tests/platform/script/zoScriptTestSupport.h"

namespace zo::platform {
namespace {

using test::RunLines;

// A library with an optional argument, a by-reference argument, a failing function and a constant.
class TestLibrary final : public ScriptLibrary {
 public:
  // Registers four host routines and two constants on the scripter that takes this library. The
  // two-argument definitions chain a call that changes how their last argument is passed.
  void Init(Scripter& s) override {
    // SetDefaultArgs(1) lets a script leave out the second argument. InputArgCount is then 1, and
    // the callback supplies "world" itself.
    s.DefineMethod(u"Greet", 2, ScriptTypeKind::tkWString, [](ScriptMachine& m) {
       const String whom = m.InputArgCount() > 1 ? m.GetInputArgAsWideString(1) : String(u"world");
       m.ReturnOutputArg(Variant(m.GetInputArgAsWideString(0) + u", " + whom));
     }).SetDefaultArgs(1);
    // SetInputArg(1, …) writes back into the caller's second argument. The test shows this for an
    // undeclared variable and for a typed string, and the boolean result lets Fill stand as an if
    // condition.
    s.DefineMethod(u"Fill", 2, ScriptTypeKind::tkEnumeration, [](ScriptMachine& m) {
       m.SetInputArg(1, Variant(u"filled " + m.GetInputArgAsWideString(0)));
       m.ReturnOutputArg(Variant(true));
     }).SetVarArgs(1);
    // A host Exception carries its class name, "EConvertError". Scripts can catch it under that
    // class, and when nothing catches it the run ends with a ScriptError placed at the call.
    s.DefineMethod(u"Fail", 1, ScriptTypeKind::tkNone, [](ScriptMachine& m) {
      throw Exception(m.GetInputArgAsWideString(0), "EConvertError");
    });
    // Reports the variant type code the argument arrives with, so the test can see which types
    // survive the trip into the host.
    s.DefineMethod(u"TypeOf", 1, ScriptTypeKind::tkInteger,
                   [](ScriptMachine& m) { m.ReturnOutputArg(Variant::Int32(m.GetInputArg(0).VarType())); });
    s.AddConstant(u"ANSWER", Variant::UInt8(42));
    s.AddConstant(u"GREETING", Variant::Ansi("hi"));
  }
};

// In "17 256 5 258 11 3", ANSWER and ANSWER + 1 give different codes, so the constant keeps its
// narrow type but the sum does not. GREETING and the literal 'x' also differ, so the Ansi constant
// stays distinct from script strings.
TEST(Scripter, LibrariesTakeOptionalAndVarArgumentsAndKeepVariantTypes) {
  test::EmitScripter e;
  e.scripter.AddLibrary(std::make_unique<TestLibrary>());
  EXPECT_EQ(e.Run(u"Emit(Greet('hello') + '/' + Greet('hi', 'you'));\n"
                  u"if Fill('in', x) then Emit(x);\n"
                  u"var s: string; Fill('typed', s); Emit(s);\n"
                  u"Emit(IntToStr(TypeOf(ANSWER)) + ' ' + IntToStr(TypeOf(GREETING)) + ' ' + IntToStr(TypeOf(1.5)) + ' ' +\n"
                  u"  IntToStr(TypeOf('x')) + ' ' + IntToStr(TypeOf(True)) + ' ' + IntToStr(TypeOf(ANSWER + 1)));"),
            "hello, world/hi, you\nfilled in\nfilled typed\n17 256 5 258 11 3");
  // A by-reference argument must be a variable; counts are checked when the script compiles.
  EXPECT_EQ(e.Run(u"Fill('x', 'literal');"), "error: line 1, column 11: Variable required");
  // Greet needs at least its first argument and takes at most two. The column is that of Greet
  // inside Emit(, which is 6.
  EXPECT_EQ(e.Run(u"Emit(Greet);"), "error: line 1, column 6: Not enough actual parameters");
  EXPECT_EQ(e.Run(u"Emit(Greet(1, 2, 3));"), "error: line 1, column 6: Too many actual parameters");
  // Constants added by a library cannot be assigned to.
  EXPECT_EQ(e.Run(u"ANSWER := 1;"), "error: line 1, column 1: Left side cannot be assigned to");
}

TEST(Scripter, HostErrorsCarryTheirClassIntoTheScriptAndThePlaceOutOfIt) {
  test::EmitScripter e;
  e.scripter.AddLibrary(std::make_unique<TestLibrary>());
  // Inside the script, E.ClassName is the class name the host exception carried.
  EXPECT_EQ(e.Run(u"try Fail('bad input'); except on E: EConvertError do Emit(E.ClassName + ': ' + E.Message); end;"),
            "EConvertError: bad input");
  e.scripter.SetSourceCode(u"Emit('a');\n\n  Fail('stop here');\nEmit('never');");
  try {
    e.scripter.Execute();
    FAIL() << "no error";
  } catch (const ScriptError& err) {
    EXPECT_EQ(err.ErrorMessage(), "stop here");
    EXPECT_EQ(err.ClassName(), "EConvertError");
    EXPECT_EQ(err.Line(), 3);
    EXPECT_EQ(err.Column(), 3);
    EXPECT_STREQ(err.what(), "line 3, column 3: stop here");
  }
}

// AddVariable binds each name to the given C++ object, so script writes land in that storage and
// the test reads them back directly.
TEST(Scripter, HostVariablesReadAndWriteTheirStorage) {
  Variant result;
  Variant list = Variant::Array(kVarVariant, {Variant::Int32(1), Variant(String(u"two"))});
  String text = u"start";
  bool flag = false;
  std::atomic<int32_t> number{5};
  Scripter s;
  s.AddVariable(u"Result", result);
  s.AddVariable(u"List", list);
  s.AddVariable(u"Text", text);
  s.AddVariable(u"Flag", flag);
  s.AddVariable(u"Number", number);
  // Trace: List[0] becomes 1 + 10 = 11. Length(List) is 2, so Result is 'two' + '2'. Text becomes
  // 'start/5'. Number becomes 5 * 2 + '1' = 11, with the string converted to a number. Flag is 11
  // > 10, and Text[1] := 'S' gives 'Start/5'.
  s.SetSourceCode(u"List[0] := List[0] + 10; Result := List[1] + IntToStr(Length(List));\n"
                  u"Text := Text + '/' + IntToStr(Number); Number := Number * 2 + '1'; Flag := Number > 10;\n"
                  u"Text[1] := 'S';");
  s.Execute();
  EXPECT_EQ(list.At(0), Variant::Int32(11));
  EXPECT_EQ(TzoTypes::VarToStr(result), u"two2");
  EXPECT_EQ(text, u"Start/5");
  EXPECT_EQ(number.load(), 11);
  EXPECT_TRUE(flag);
  // The compiled script runs again on the bound storage.
  s.Execute();
  EXPECT_EQ(number.load(), 23);

  // A value the host type cannot hold leaves the variable as it was and ends the run.
  const struct {
    const char16_t* source;
    const char* message;
  } errors[] = {
      {u"Number := 2147483648;", "Integer overflow"},
      {u"Number := 'many';", "Could not convert variant of type (UnicodeString) into type (Integer)"},
      {u"Flag := 'maybe';", "Could not convert variant of type (UnicodeString) into type (Boolean)"},
  };
  // SetSourceCode replaces only the program; the host bindings made above stay in place for each
  // new source.
  for (const auto& c : errors) {
    s.SetSourceCode(c.source);
    try {
      s.Execute();
      ADD_FAILURE() << "no error for " << StringToUtf8(c.source);
    } catch (const ScriptError& e) {
      EXPECT_EQ(e.ErrorMessage(), c.message);
    }
  }
  EXPECT_EQ(number.load(), 23);
  EXPECT_TRUE(flag);
}

// A host class: a counter with a constructor argument, a method, a property and an indexed default
// property.
class Counter final : public ScriptObject {
 public:
  // The script object's state; the constructor callback below sets the start value.
  Counter(const ScriptClass& cls, int32_t start) : ScriptObject(cls), value(start) {}
  int32_t value;
};

// Registers TCounter with one constructor, a method, a read-write property and a read-only indexed
// property. Times becomes the default property, so c[3] means c.Times[3]. ECounterError is defined
// with EConvertError as parent, so handlers for EConvertError catch it.
void DefineCounter(Scripter& s) {
  ScriptClass& c = s.DefineClass(u"TCounter");
  // The constructor returns the new object as a unique_ptr to the scripter.
  c.DefineConstructor(u"Create", 1, [](const ScriptClass& cls, ScriptMachine& m) {
    return std::make_unique<Counter>(cls, m.GetInputArgAsInteger(0));
  });
  // SetDefaultArgs(1) makes the step optional; a bare c.Step adds 1.
  c.DefineMethod(u"Step", 1, ScriptTypeKind::tkInteger, [](ScriptObject& self, ScriptMachine& m) {
     auto& counter = static_cast<Counter&>(self);
     counter.value += m.InputArgCount() > 0 ? m.GetInputArgAsInteger(0) : 1;
     m.ReturnOutputArg(Variant::Int32(counter.value));
   }).SetDefaultArgs(1);
  c.DefineProperty(
      u"Value", ScriptTypeKind::tkInteger, [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant::Int32(static_cast<Counter&>(self).value)); },
      [](ScriptObject& self, ScriptMachine& m) { static_cast<Counter&>(self).value = m.GetInputArgAsInteger(0); });
  // The empty setter makes Times read-only, and the trailing 1 gives it one index argument.
  c.DefineProperty(
      u"Times", ScriptTypeKind::tkInteger,
      [](ScriptObject& self, ScriptMachine& m) { m.ReturnOutputArg(Variant::Int32(static_cast<Counter&>(self).value * m.GetInputArgAsInteger(0))); }, {}, 1);
  c.SetDefaultProperty(u"Times");
  s.DefineExceptionClass(u"ECounterError", u"EConvertError");
}

// Trace: Create(10), then Step gives 11, Step(5) gives 16, and Value := 17. c[3] is 51 and
// Times[2] is 34, and Step(100) inside with gives 117. The undeclared v counts 1 → 2. After Free,
// c.Step raises EAccessViolation, and FreeAndNil leaves c unassigned.
TEST(Scripter, HostClassesHaveConstructorsMethodsAndProperties) {
  test::EmitScripter e;
  DefineCounter(e.scripter);
  EXPECT_EQ(e.Run(u"var c: TCounter;\n"
                  u"begin\n"
                  u"  c := TCounter.Create(10);\n"
                  u"  c.Step; c.Step(5); c.Value := c.Value + 1;\n"
                  u"  Emit(IntToStr(c.Value) + ' ' + IntToStr(c[3]) + ' ' + IntToStr(c.Times[2]) + ' ' + c.ClassName);\n"
                  u"  with c do Emit(IntToStr(Step(100)));\n"
                  u"  v := TCounter.Create(1); v.Step; Emit(IntToStr(v.Value) + ' ' + v.ClassName);\n"
                  u"  if (c is TCounter) and Assigned(c) then c.Free;\n"
                  u"  try c.Step; except on E: EAccessViolation do Emit(E.Message); end;\n"
                  u"  FreeAndNil(c); Emit(BoolToStr(Assigned(c), True));\n"
                  u"  try raise ECounterError.Create('own'); except on E: EConvertError do Emit(E.ClassName + ' ' + E.Message); end;\n"
                  u"end."),
            "17 51 34 TCounter\n117\n2 TCounter\nAccess violation\nFalse\nECounterError own");
  // With c typed as TCounter, the unknown member is a compile error at its own column, 51.
  EXPECT_EQ(e.Run(u"var c: TCounter; begin c := TCounter.Create(1); c.Missing; end."),
            "error: line 1, column 51: Undeclared identifier: 'Missing'");
  // With the untyped v the member is looked up only when the line runs, so the error comes at run
  // time in automation wording.
  EXPECT_EQ(e.Run(u"v := TCounter.Create(1);\nv.Missing;"),
            "error: line 2, column 3: Method 'Missing' not supported by automation object");
  // Naming a parent class that does not exist makes DefineClass throw.
  EXPECT_THROW(e.scripter.DefineClass(u"TBad", u"TNoSuchParent"), Exception);
}

TEST(Scripter, CompileErrorsNameLineAndColumn) {
  const struct {
    const char16_t* source;
    const char* error;
  } cases[] = {
      {u"x := 1 +;", "line 1, column 9: Expression expected but ';' found"},
      {u"x := 'open", "line 1, column 6: Unterminated string"},
      {u"{ never closed", "line 1, column 1: Unterminated comment"},
      {u"begin\n  x := 1\n", "line 3, column 1: 'END' expected but end of file found"},
      {u"var i: Integer\nbegin end.", "line 2, column 1: ';' expected but 'BEGIN' found"},
      {u"\n\n  x := Missing(1);", "line 3, column 8: Undeclared identifier: 'Missing'"},
      {u"var i: Integer;\nbegin\n  i := 'text';\nend.", "line 3, column 8: Incompatible types: 'Integer' and 'string'"},
      {u"var i: Integer; i: string;", "line 1, column 17: Identifier redeclared: 'i'"},
      {u"if 1 then x := 2;", "line 1, column 4: Type of expression must be BOOLEAN, not Integer"},
      {u"break;", "line 1, column 1: BREAK or CONTINUE outside of loop"},
      {u"x := Copy('a');", "line 1, column 6: Not enough actual parameters"},
      {u"procedure P; forward; begin end.", "line 1, column 11: Unsatisfied forward or external declaration: 'P'"},
      {u"x := 1 ? 2;", "line 1, column 8: Illegal character in input file: '?' ($003F)"},
      {u"var a: array[1..3] of Integer; x := a['a'];", "line 1, column 39: Incompatible types: '1..3' and 'Char'"},
      {u"case 1 of 1: x := 1; 1: x := 2; end;", "line 1, column 22: Duplicate case label"},
      {u"goto x;", "line 1, column 1: GOTO is not supported"},
  };
  // Each source compiles on a fresh scripter and must fail with exactly this place and message.
  for (const auto& c : cases) {
    EXPECT_EQ(RunLines(c.source), std::string("error: ") + c.error) << StringToUtf8(c.source);
  }
}

TEST(Scripter, RuntimeErrorsNameTheirLineAndAreCaughtWithTheRuntimeMessages) {
  EXPECT_EQ(RunLines(u"var a, b: Integer;\nbegin\n  a := 1; b := 0;\n  a := a div b;\nend."),
            "error: line 4, column 10: Division by zero");
  // The column is that of the div operator: 8 here and 10 in the indented line above.
  EXPECT_EQ(RunLines(u"x := 0;\n\nx := 3 div x;"), "error: line 3, column 8: Division by zero");
  const struct {
    const char16_t* expr;
    const char* caught;
  } cases[] = {
      {u"StrToInt('abc')", "EConvertError: 'abc' is not a valid integer value"},
      {u"StrToInt('99999999999')", "EConvertError: '99999999999' is not a valid integer value"},
      {u"StrToFloat('1,5x')", "EConvertError: '1,5x' is not a valid floating point value"},
      {u"StrToDate('31.02.2024')", "EConvertError: '31.02.2024' is not a valid date"},
      {u"EncodeDate(2024, 13, 1)", "EConvertError: Invalid argument to date encode"},
      {u"StrToBool('maybe')", "EConvertError: 'maybe' is not a valid boolean value"},
      {u"1 / d", "EZeroDivide: Floating point division by zero"},
      {u"d / d", "EInvalidOp: Invalid floating point operation"},
      {u"Sqrt(-1)", "EInvalidOp: Invalid floating point operation"},
      {u"s[4]", "ERangeError: Range check error"},
      {u"a[3]", "ERangeError: Range check error"},
      {u"Format('%d', ['x'])", "EConvertError: Format '%d' invalid or incompatible with argument"},
      {u"Format('%d %d', [1])", "EConvertError: No argument for format '%d %d'"},
      {u"v + 1", "EVariantTypeCastError: Could not convert variant of type (UnicodeString) into type (Double)"},
  };
  // Each expression runs inside try and is assigned to x. d starts at 0.0, so 1 / d divides by
  // zero and d / d is invalid. s has three characters and a has indexes 0..2, so s[4] and a[3] are
  // out of range, and v holds text that cannot become a Double.
  for (const auto& c : cases) {
    const String source = u"var d: Double; s: string; a: array of Integer; v: Variant;\n"
                          u"begin s := 'abc'; SetLength(a, 3); v := 'text';\n"
                          u"  try x := " + String(c.expr) + u"; Emit('no error');\n"
                          u"  except on E: Exception do Emit(E.ClassName + ': ' + E.Message); end;\nend.";
    EXPECT_EQ(RunLines(source), c.caught) << StringToUtf8(c.expr);
  }
}

// The loop swallows every exception with an empty except. The step budget still ends the run as an
// EAbort ScriptError, so budget errors are beyond a script's reach.
TEST(Scripter, BudgetsAndTheCancelFlagEndARunThatScriptsCannotCatch) {
  Scripter s;
  s.SetSourceCode(u"var i: Integer; begin while True do try Inc(i); except end; end.");
  s.SetLimits(ScriptLimits{10000, std::chrono::milliseconds(0), 4000});
  try {
    s.Execute();
    FAIL() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Script step budget exhausted");
    EXPECT_EQ(e.ClassName(), "EAbort");
  }
  // Here the step field is 0 and the 50 ms time field alone has to end the same endless loop.
  s.SetLimits(ScriptLimits{0, std::chrono::milliseconds(50), 4000});
  EXPECT_THROW(s.Execute(), ScriptError);

  // Default limits and a cancel flag set from another thread after 50 ms. The scripter must notice
  // the flag while the loop spins and end with "Script stopped".
  std::atomic<bool> stop{false};
  s.SetLimits(ScriptLimits{});
  s.SetCancelFlag(&stop);
  s.SetSourceCode(u"repeat until False;");
  std::thread stopper([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  try {
    s.Execute();
    ADD_FAILURE() << "no error";
  } catch (const ScriptError& e) {
    EXPECT_EQ(e.ErrorMessage(), "Script stopped");
  }
  stopper.join();

  // The third limit field at 50 stops the endless recursion with EStackOverflow, which this script
  // can catch, so Execute returns. R is added after the source is set, and the run still binds it.
  s.SetCancelFlag(nullptr);
  s.SetLimits(ScriptLimits{0, std::chrono::milliseconds(0), 50});
  s.SetSourceCode(u"function F(n: Integer): Integer; begin Result := F(n + 1); end;\n"
                  u"var d: Integer; begin try d := F(0); except on E: EStackOverflow do R := E.Message; end; end.");
  Variant r;
  s.AddVariable(u"R", r);
  s.Execute();
  EXPECT_EQ(r, Variant(String(u"Stack overflow")));
}

// Compile once and run twice: n and x start fresh on each run, so both runs emit "11". The added
// constant x makes the next run recompile. The assignment x := x + 1 at column 31 then fails,
// because x is now a constant.
TEST(Scripter, EachRunStartsWithFreshVariablesAndNewDefinitionsRecompile) {
  test::EmitScripter e;
  e.scripter.SetSourceCode(u"var n: Integer; begin Inc(n); x := x + 1; Emit(IntToStr(n) + VarToStr(x)); end.");
  e.scripter.Compile();
  e.scripter.Execute();
  e.scripter.Execute();
  EXPECT_EQ(e.lines, (std::vector<std::string>{"11", "11"}));
  e.scripter.AddConstant(u"x", Variant::Int32(5));
  EXPECT_EQ(e.Run(e.scripter.SourceCode()), "error: line 1, column 31: Left side cannot be assigned to");
}

}  // namespace
}  // namespace zo::platform
