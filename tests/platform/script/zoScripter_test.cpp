// Tests of the Pascal-syntax scripter: expressions, statements, libraries, by-reference arguments, errors.
#include "platform/script/zoScripter.h"

#include <atomic>

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"

namespace zo::platform {
namespace {

// Runs Source with the variable R bound and answers R's text.
String RunScript(const String& source) {
  Variant r;
  Scripter s;
  s.AddVariable(u"R", r);
  s.SetSourceCode(source);
  s.Execute();
  return TzoTypes::VarToStr(r);
}

std::string RunError(const String& source) {
  try {
    (void)RunScript(source);
  } catch (const Exception& e) {
    return StringToAnsi(e.Message());
  }
  return "no error";
}

TEST(Scripter, ExpressionsFollowPascalPrecedenceAndVariantRules) {
  const struct {
    const char16_t* expr;
    const char16_t* text;
  } cases[] = {
      {u"1 + 2 * 3", u"7"},
      {u"(1 + 2) * 3", u"9"},
      {u"7 div 2", u"3"},
      {u"-7 mod 3", u"-1"},
      {u"7 / 2", u"3.5"},
      {u"'ab' + 'cd'", u"abcd"},
      {u"'10' + 5", u"15"},
      {u"'It''s' + #13#10 + 'x'", u"It's\r\nx"},
      {u"$FF", u"255"},
      {u"1 shl 4", u"16"},
      {u"not 0", u"-1"},
      {u"3 > 2", u"True"},
      {u"'abc' < 'abd'", u"True"},
      {u"(1 < 2) and (2 < 3)", u"True"},
      {u"True xor True", u"False"},
      {u"6 and 3", u"2"},
      {u"2147483647 + 1", u"2147483648"},
      {u"1.5e3", u"1500"},
      {u"Copy('abcdef', 2, 3)", u"bcd"},
      {u"Pos('cd', 'abcdef')", u"3"},
      {u"Length('abc')", u"3"},
      {u"UpperCase('aä')", u"AÄ"},
      {u"StrToIntDef('x', 9)", u"9"},
      {u"Chr(65) + IntToStr(Ord('B'))", u"A66"},
      {u"'abc'[2]", u"b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunScript(String(u"R := ") + c.expr + u";"), c.text) << StringToAnsi(c.expr);
  }
}

TEST(Scripter, StatementsLoopsAndControlFlow) {
  EXPECT_EQ(RunScript(u"var i, s: Integer;\nbegin\n  for i := 1 to 10 do s := s + i;\n  R := s;\nend."), u"55");
  EXPECT_EQ(RunScript(u"for i := 3 downto 1 do R := R + IntToStr(i);"), u"321");
  EXPECT_EQ(RunScript(u"for i := 2 to 1 do R := 'ran'; R := R + 'done';"), u"done");
  EXPECT_EQ(RunScript(u"i := 0; while True do begin i := i + 1; if i = 5 then break; end; R := i;"), u"5");
  EXPECT_EQ(RunScript(u"R := ''; for i := 1 to 5 do begin if i mod 2 = 0 then continue; R := R + IntToStr(i) end"),
            u"135");
  EXPECT_EQ(RunScript(u"i := 0; repeat Inc(i, 2) until i >= 7; R := i;"), u"8");
  EXPECT_EQ(RunScript(u"R := 1; if R = 1 then begin R := 2; exit; end; R := 3;"), u"2");
  EXPECT_EQ(RunScript(u"if 1 > 2 then R := 'a' else if 2 > 1 then R := 'b' else R := 'c';"), u"b");
  EXPECT_EQ(RunScript(u"{ braces } (* stars *) // line\nR := 'x'; // trailing"), u"x");
  EXPECT_EQ(RunScript(u"s := 'abc'; s[2] := 'X'; R := s;"), u"aXc");
}

TEST(Scripter, ExceptionsAreCaughtReRaisedAndRunFinally) {
  EXPECT_EQ(RunScript(u"try R := 1 div 0; except R := 'caught: ' + ExceptionMessage; end;"), u"caught: Division by zero");
  EXPECT_EQ(RunScript(u"try raise Exception.Create('own'); except R := ExceptionMessage; end;"), u"own");
  EXPECT_EQ(RunError(u"try raise 'inner'; except raise; end;"), "inner");
  EXPECT_EQ(RunScript(u"try try raise 'x'; finally R := 'cleaned'; end; except end;"), u"cleaned");
  EXPECT_EQ(RunError(u"R := 1; raise 'stop here'; R := 2;"), "stop here");
  EXPECT_EQ(RunError(u"raise;"), "Re-raising an exception only allowed in exception handler");
}

TEST(Scripter, ErrorsNameTheirPlace) {
  EXPECT_EQ(RunError(u"R := 1 +;"), "Script error at line 1, column 9: expression expected");
  EXPECT_EQ(RunError(u"R := 'open"), "Script error at line 1, column 6: unterminated string");
  EXPECT_EQ(RunError(u"\n\nR := Missing(1);"), "Script error at line 3: Unknown identifier: MISSING");
  EXPECT_EQ(RunError(u"R := Copy('a');"), "Script error at line 1: Not enough actual parameters");
  EXPECT_EQ(RunError(u"R := 'abc'[4];"), "Script error at line 1: string index out of bounds");
  EXPECT_EQ(RunError(u"begin R := 1"), "Script error at line 1, column 13: END expected");
  EXPECT_EQ(RunError(u"{ never closed"), "Script error at line 1, column 1: unterminated comment");
}

// A library with an optional argument and a by-reference argument, as function libraries define them.
class TestLibrary final : public ScriptLibrary {
 public:
  void Init(Scripter& s) override {
    s.DefineMethod(u"Greet", 2, ScriptTypeKind::tkWString, [](ScriptMachine& m) {
       const String whom = m.InputArgCount() > 1 ? m.GetInputArgAsWideString(1) : String(u"world");
       m.ReturnOutputArg(Variant(m.GetInputArgAsWideString(0) + u", " + whom));
     }).SetDefaultArgs(1);
    s.DefineMethod(u"Fill", 2, ScriptTypeKind::tkEnumeration, [](ScriptMachine& m) {
       m.SetInputArg(1, Variant(u"filled " + m.GetInputArgAsWideString(0)));
       m.ReturnOutputArg(Variant(true));
     }).SetVarArgs(1);
    s.AddConstant(u"ANSWER", Variant::UInt8(42));
  }
};

TEST(Scripter, LibrariesVariablesAndVarArguments) {
  Variant result;
  Variant counter = Variant::Int32(10);
  Scripter s;
  s.AddLibrary(std::make_unique<TestLibrary>());
  s.AddVariable(u"Result", result);
  s.AddVariable(u"Counter", counter);
  s.SetSourceCode(u"Result := Greet('hello') + '/' + Greet('hi', 'you');\n"
                  u"if Fill('in', x) then Result := Result + '/' + x;\n"
                  u"counter := counter + answer;");
  s.Execute();
  EXPECT_EQ(TzoTypes::VarToStr(result), u"hello, world/hi, you/filled in");
  EXPECT_EQ(counter, Variant::Int32(52));
  // The compiled script runs again on the bound storage.
  s.Execute();
  EXPECT_EQ(counter, Variant::Int32(94));

  s.SetSourceCode(u"ANSWER := 1;");
  EXPECT_THROW(s.Execute(), Exception);
  s.SetSourceCode(u"Fill('x', 'literal');");
  EXPECT_THROW(s.Execute(), Exception);
}

TEST(Scripter, ArraysIndexAndWriteBack) {
  Variant list = Variant::Array(kVarVariant, {Variant::Int32(1), Variant(String(u"two"))});
  Variant out;
  Scripter s;
  s.AddVariable(u"List", list);
  s.AddVariable(u"Out", out);
  s.SetSourceCode(u"List[0] := List[0] + 10; Out := List[1] + IntToStr(Length(List));");
  s.Execute();
  EXPECT_EQ(list.At(0), Variant::Int32(11));
  EXPECT_EQ(TzoTypes::VarToStr(out), u"two2");
}

}  // namespace
}  // namespace zo::platform

namespace zo::platform {
namespace {

TEST(Scripter, TypedHostVariablesConvertAssignedValues) {
  String text = u"start";
  bool flag = false;
  std::atomic<int32_t> number{5};
  Scripter s;
  s.AddVariable(u"Text", text);
  s.AddVariable(u"Flag", flag);
  s.AddVariable(u"Number", number);
  s.SetSourceCode(u"Text := Text + '/' + IntToStr(Number); Number := Number * 2 + '1'; Flag := Number > 10;\n"
                  u"Text[1] := 'S';");
  s.Execute();
  EXPECT_EQ(text, u"Start/5");
  EXPECT_EQ(number.load(), 11);
  EXPECT_TRUE(flag);

  // A value the host type cannot hold leaves the variable as it was and ends the run.
  const struct {
    const char16_t* source;
    const char* message;
  } errors[] = {
      {u"Number := 2147483648;", "Integer overflow"},
      {u"Number := 'many';", "Could not convert variant of type (258) into type (Double)"},
      {u"Flag := 'maybe';", "Could not convert variant to Boolean"},
  };
  for (const auto& c : errors) {
    s.SetSourceCode(c.source);
    try {
      s.Execute();
      ADD_FAILURE() << "no error for " << StringToAnsi(c.source);
    } catch (const Exception& e) {
      EXPECT_EQ(StringToAnsi(e.Message()), c.message);
    }
  }
  EXPECT_EQ(number.load(), 11);
  EXPECT_TRUE(flag);

  // A by-reference argument writes through to a typed host variable as well.
  s.AddLibrary(std::make_unique<TestLibrary>());
  s.SetSourceCode(u"Fill('x', Text);");
  s.Execute();
  EXPECT_EQ(text, u"filled x");
}

}  // namespace
}  // namespace zo::platform
