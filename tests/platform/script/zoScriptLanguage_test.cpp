// Tests of the script language: a table of small programs per feature, each with what it emits.
// Integer arithmetic is Object Pascal's 32-bit arithmetic with overflow checks off.
#include <gtest/gtest.h>

#include "tests/platform/script/zoScriptTestSupport.h"

namespace zo::platform {
namespace {

// Holds one program and its expected output, with each Emit call giving one line and the lines
// joined by newlines. A failing run ends with a line "error: line L, column C: message" after
// whatever was emitted before.
struct Case {
  const char16_t* source;
  const char* emitted;
};

// Failures print the source, since the cases carry no SCOPED_TRACE.
void ExpectAll(std::initializer_list<Case> cases) {
  for (const Case& c : cases) EXPECT_EQ(test::RunLines(c.source), c.emitted) << StringToUtf8(c.source);
}

// Worked numbers: -7 div 2 is -3 and -7 mod 2 is -1, truncating toward zero, while 7 mod -2 is 1.
// And binds tighter than or, so $FF and $0F or $100 is 271. MaxInt + 1 wraps to -2147483648 and
// Cardinal 0 - 1 is 4294967295. Byte 200 + 200 widens to 400 but stores back as 144. Shr shifts -8
// logically to 15, and -8 * MaxInt wraps to 8. Currency keeps four decimals, so 3.015 / 4 prints
// 0.7538. The constant B is 12 div 5 + 97, which is 99.
TEST(ScriptLanguage, OperatorsFollowPascalPrecedenceAndIntegerWidths) {
  ExpectAll({
      {u"Emit(IntToStr(2 + 3 * 4) + ' ' + IntToStr((2 + 3) * 4) + ' ' + IntToStr(-2 * 3 + 1));", "14 20 -5"},
      {u"Emit(IntToStr(-7 div 2) + ' ' + IntToStr(-7 mod 2) + ' ' + IntToStr(7 mod -2) + ' ' + IntToStr(17 div 5 * 5));", "-3 -1 1 15"},
      {u"Emit(IntToStr($FF and $0F or $100) + ' ' + IntToStr(5 xor 3) + ' ' + IntToStr(not 0) + ' ' + IntToStr(1 shl 4 shr 2));", "271 6 -1 4"},
      // Integer operations wrap at 32 bits, Int64 ones at 64, Cardinal ones unsigned; smaller types widen.
      {u"var i: Integer; c: Cardinal; b: Byte; w: Word; l: Int64;\n"
       u"begin i := MaxInt; i := i + 1; c := 0; c := c - 1; b := 200; l := 3000000000;\n"
       u"  Emit(IntToStr(i) + ' ' + IntToStr(c) + ' ' + IntToStr(b + b) + ' ' + IntToStr(l * 3) + ' ' + IntToStr(1 shl 31));\n"
       u"  b := b + b; w := 65535; w := w + 1; i := -8; Emit(IntToStr(b) + ' ' + IntToStr(w) + ' ' + IntToStr(i shr 28) + ' ' + IntToStr(i * MaxInt));\n"
       u"end.",
       "-2147483648 4294967295 400 9000000000 -2147483648\n144 0 15 8"},
      {u"Emit(BoolToStr(True and not False, True) + ' ' + BoolToStr(True xor True, True) + ' ' + BoolToStr(3 > 2, True) + ' ' +\n"
       u"  BoolToStr('abc' < 'abd', True) + ' ' + BoolToStr('B' < 'a', True) + ' ' + BoolToStr('abc' = 'ABC', True) + ' ' + BoolToStr('a' + 'b' = 'ab', True));",
       "True False True True True False True"},
      // and/or stop as soon as the left side decides.
      {u"var x: Integer; begin x := 0; if (x <> 0) and (10 div x > 1) then Emit('no') else Emit('short');\n"
       u"if (x = 0) or (10 div x > 1) then Emit('short too'); end.",
       "short\nshort too"},
      {u"Emit(FloatToStr(7 / 2) + ' ' + FloatToStr(0.1 + 0.2) + ' ' + FloatToStr(1 / 3) + ' ' + FloatToStr(2.5e-3 * 4));", "3.5 0.3 0.333333333333333 0.01"},
      {u"var c: Currency; begin c := 1.005; c := c * 3; Emit(CurrToStr(c) + ' ' + CurrToStr(c / 4)); c := 10; Emit(CurrToStr(c / 3)); end.",
       "3.015 0.7538\n3.3333"},
      {u"Emit('It''s' + #32 + #$41 + #13#10 + 'x' + IntToStr(Length(#13#10)) + IntToStr($10));", "It's A\r\nx216"},
      {u"const A = 3 * 4; B = A div 5 + Ord('a'); S = 'x' + 'y'; var arr: array[1..A] of Integer;\n"
       u"begin Emit(IntToStr(B) + S + IntToStr(High(arr))); end.",
       "99xy12"},
  });
}

TEST(ScriptLanguage, VariantsFollowVariantRules) {
  ExpectAll({
      {u"v := '10'; v := v + 5; Emit(VarToStr(v)); v := 'a'; v := v + 'b'; Emit(v); v := 3; Emit(VarToStr(v / 2));", "15\nab\n1.5"},
      {u"var w: Variant; begin v := Null; Emit('[' + VarToStr(v + 1) + ']'); Emit(VarToStr(w + 1)); v := True; Emit(VarToStr(v and False)); end.",
       "[]\n1\nFalse"},
      {u"v := 7; if v > 5 then Emit('gt'); v := '7'; if v = 7 then Emit('eq'); v := 2.5; Emit(IntToStr(v) + ' ' + FloatToStr(v * 2));", "gt\neq\n2 5"},
      {u"var i: Integer; s: string; begin v := '42'; i := v; s := v + 1; Emit(IntToStr(i + 1) + ' ' + s); end.", "43 43"},
      {u"v := 'abc'; Emit(v[2]); v := StrToInt('3'); case v of 1: Emit('one'); 3: Emit('three'); end;", "b\nthree"},
  });
}

// After 3 downto 1, the empty loop 2 to 1 never runs and leaves i at 1. The repeat takes i from 3
// to 1 to -1. Brackets of ordinals iterate as a sorted set, so [3, 1] gives 1 then 3. The text
// 'charlie' falls in 'beta'..'delta' by text order. Exit in the main block ends the program.
TEST(ScriptLanguage, Statements) {
  ExpectAll({
      {u"for i := 1 to 10 do begin if i mod 2 = 0 then Continue; if i > 7 then Break; Emit(IntToStr(i)); end;", "1\n3\n5\n7"},
      {u"for i := 3 downto 1 do Emit(IntToStr(i)); for i := 2 to 1 do Emit('never'); Emit(IntToStr(i));", "3\n2\n1\n1"},
      {u"i := 0; while i < 3 do Inc(i); repeat Dec(i, 2) until i < 0; Emit(IntToStr(i));", "-1"},
      {u"for c in 'ab' do Emit(c); for x in [3, 1] do Emit(IntToStr(x));", "a\nb\n1\n3"},
      {u"var s: set of 0..9; i: Integer; begin s := [7, 2, 5]; for i in s do Emit(IntToStr(i)); end.", "2\n5\n7"},
      // Brackets of texts, reals or variants are an array in their own order; ordinals make a set.
      {u"function V(const s: string): Variant; begin Result := s + '!'; end;\n"
       u"var s: string; d: Double; begin for s in ['zz', 'a', V('v')] do Emit(s); for d in [2, 0.5] do Emit(FloatToStr(d));\n"
       u"  for s in ['b', 'a'] do Emit(s); end.",
       "zz\na\nv!\n2\n0.5\na\nb"},
      {u"case 'x' of 'a'..'m': Emit('first'); 'n', 'x', 'z': Emit('second'); else Emit('other'); end;", "second"},
      {u"case 15 of 1, 2: Emit('a'); 10..20: begin Emit('b'); Emit('c') end; else Emit('d'); end; case 0 of 1: Emit('e'); end;", "b\nc"},
      {u"case 'charlie' of 'alpha': Emit('1'); 'beta'..'delta': Emit('2'); else Emit('3'); end;", "2"},
      {u"if False then Emit('a') else if True then Emit('b') else Emit('c');;; begin begin end end;", "b"},
      {u"procedure P; begin Emit('in'); Exit; Emit('never'); end; begin P; Emit('after'); Exit; Emit('never'); end.", "in\nafter"},
      {u"function F(x: Integer): string; begin if x > 0 then Exit('positive'); Result := 'other'; end;\n"
       u"begin Emit(F(1) + ' ' + F(0)); end.",
       "positive other"},
  });
}

// In the first case, b := a copies, so a.X stays 1, but e := d shares, so e[0] := 5 shows up as
// d[0]. Copy then detaches e, and SetLength(d, 3) keeps d[0], giving 5630. The char-indexed array
// has Low 'a' and Ord(High) 99. The set s is [1, 3, 7, 9], and s * [1, 9] + [4] - [1] leaves 4 and
// 9. In with p, a[1] the later name wins, so X * Y is 30.
TEST(ScriptLanguage, RecordsArraysEnumerationsAndSets) {
  ExpectAll({
      // Records and static arrays are copied; dynamic arrays are shared until SetLength.
      {u"type TP = record X, Y: Integer; end; var a, b: TP; s, t: array[0..1] of Integer; d, e: array of Integer;\n"
       u"begin a.X := 1; b := a; b.X := 2; s[0] := 1; t := s; t[0] := 2; SetLength(d, 1); e := d; e[0] := 5;\n"
       u"  Emit(IntToStr(a.X) + IntToStr(b.X) + IntToStr(s[0]) + IntToStr(t[0]) + IntToStr(d[0]));\n"
       u"  e := Copy(d); e[0] := 6; SetLength(d, 3); Emit(IntToStr(d[0]) + IntToStr(e[0]) + IntToStr(Length(d)) + IntToStr(High(e))); end.",
       "12125\n5630"},
      {u"var m: array of array of string; g: array[1..2, 'a'..'c'] of Integer;\n"
       u"begin SetLength(m, 2, 3); m[1][2] := 'x'; m[1, 1] := 'y'; g[2, 'b'] := 7;\n"
       u"  Emit(m[1, 2] + m[1][1] + IntToStr(Length(m[0])) + IntToStr(g[2]['b']) + Low(g[1]) + IntToStr(Ord(High(g[1])))); end.",
       "xy37a99"},
      {u"type TColor = (Red, Green, Blue); var c: TColor; n: array[TColor] of string;\n"
       u"begin n[Red] := 'r'; n[Blue] := 'b'; for c := Low(TColor) to High(TColor) do Emit(IntToStr(Ord(c)) + n[c]);\n"
       u"  c := Succ(Red); if c = Green then Emit('green'); Emit(IntToStr(Ord(Pred(Blue)))); end.",
       "0r\n1\n2b\ngreen\n1"},
      {u"type TDigit = 0..9; TDigits = set of TDigit; var d: TDigit; s: TDigits;\n"
       u"begin s := [1..3, 7]; Include(s, 9); Exclude(s, 2); d := 7; if d in s then Emit('in');\n"
       u"  Emit(BoolToStr(s = [1, 3, 7, 9], True) + BoolToStr([1] <= s, True) + BoolToStr(s >= [3, 8], True) + BoolToStr(5 in s, True));\n"
       u"  s := s * [1, 9] + [4] - [1]; for d in s do Emit(IntToStr(d)); end.",
       "in\nTrueTrueFalseFalse\n4\n9"},
      {u"type TP = record X, Y: Integer; Name: string; end; const P: TP = (X: 1; Y: 2; Name: 'p'); Q: array[0..1] of TP = ((X: 3), (Y: 4));\n"
       u"begin Emit(IntToStr(P.X + P.Y) + P.Name + IntToStr(Q[0].X + Q[1].Y)); end.",
       "3p7"},
      {u"type TP = record X, Y: Integer; end; var p: TP; a: array of TP;\n"
       u"begin SetLength(a, 2); with a[1] do begin X := 5; Y := 6; end; with p, a[1] do Emit(IntToStr(X * Y));\n"
       u"  p := a[1]; Emit(IntToStr(p.X)); end.",
       "30\n5"},
  });
}

// Outer gives 30 because the nested routines read and write its local and its parameter: Add(1)
// adds 1 * 10 and Add(2) adds 2 * 10. Sum takes a literal, a static array bounded 5..7 and a
// dynamic array alike. The undeclared x in P belongs to P, leaving the main x at 1. After the
// loop, y and i are both 2, giving 4. In Grow, x still writes to the old element after the array
// is emptied and regrown, so the new a[2] reads 0.
TEST(ScriptLanguage, RoutinesParametersAndNesting) {
  ExpectAll({
      {u"procedure Swap(var a, b: Integer); var t: Integer; begin t := a; a := b; b := t; end;\n"
       u"var x, y: Integer; r: array[0..1] of Integer;\n"
       u"begin x := 1; y := 2; Swap(x, y); r[0] := 7; Swap(r[0], x); Emit(IntToStr(x) + IntToStr(y) + IntToStr(r[0])); end.",
       "712"},
      {u"procedure Fill(out s: string; const a: string = 'def'; n: Integer = 2); begin s := DupeString(a, n); end;\n"
       u"var s: string; begin Fill(s); Emit(s); Fill(s, 'x'); Emit(s); Fill(s, 'y', 3); Emit(s); end.",
       "defdef\nxx\nyyy"},
      {u"function Fib(n: Integer): Integer; begin if n < 2 then Fib := n else Fib := Fib(n - 1) + Fib(n - 2); end;\n"
       u"begin Emit(IntToStr(Fib(20))); end.",
       "6765"},
      {u"function Outer(n: Integer): Integer;\n"
       u"  var total: Integer;\n"
       u"  procedure Add(k: Integer);\n"
       u"    procedure Deeper; begin total := total + k * n; end;\n"
       u"  begin Deeper; end;\n"
       u"begin total := 0; Add(1); Add(2); Result := total; end;\n"
       u"begin Emit(IntToStr(Outer(10))); end.",
       "30"},
      {u"function IsEven(n: Integer): Boolean; forward;\n"
       u"function IsOdd(n: Integer): Boolean; begin if n = 0 then Result := False else Result := IsEven(n - 1); end;\n"
       u"function IsEven(n: Integer): Boolean; begin if n = 0 then Result := True else Result := IsOdd(n - 1); end;\n"
       u"begin Emit(BoolToStr(IsEven(10), True) + BoolToStr(IsOdd(7), True)); end.",
       "TrueTrue"},
      {u"function Sum(const a: array of Integer): Integer; var i: Integer; begin Result := 0; for i := Low(a) to High(a) do Result := Result + a[i]; end;\n"
       u"function Count(const a: array of const): Integer; begin Result := Length(a); end;\n"
       u"var s: array[5..7] of Integer; d: array of Integer;\n"
       u"begin s[5] := 1; s[7] := 2; SetLength(d, 2); d[1] := 4; Emit(IntToStr(Sum([1, 2, 3])) + ' ' + IntToStr(Sum(s)) + ' ' + IntToStr(Sum(d)) + ' ' + IntToStr(Count([1, 'a', 2.5]))); end.",
       "6 3 4 3"},
      // Undeclared names become Variants of the routine they are assigned in; loop variables Integers.
      {u"procedure P; begin x := 'local'; Emit(x); end; begin x := 1; P; Emit(VarToStr(x + 1)); for i := 1 to 2 do y := i; Emit(IntToStr(y * i)); end.",
       "local\n2\n4"},
      // A var parameter naming an element keeps it valid while the routine resizes the array.
      {u"var a: array of Integer;\n"
       u"procedure Grow(var x: Integer); begin SetLength(a, 0); x := 9; SetLength(a, 100000); end;\n"
       u"begin SetLength(a, 3); Grow(a[2]); Emit(IntToStr(Length(a)) + ' ' + IntToStr(a[2])); end.",
       "100000 0"},
  });
}

// EDivByZero is caught by the EIntError handler, not by EMathError. Finally runs before the outer
// handler sees the exception, and a bare raise passes on the same object with its edited message.
// Exit inside try still runs finally before F returns. Raising a text wraps it in Exception, while
// raising a held object keeps its identity. An uncaught raise reports the column of the raise
// keyword, 37, after the f already emitted.
TEST(ScriptLanguage, ExceptionsAreCaughtFilteredReRaisedAndRunFinally) {
  ExpectAll({
      {u"try x := 1 div 0; except on E: EMathError do Emit('math'); on E: EIntError do Emit('int ' + E.ClassName); end;", "int EDivByZero"},
      {u"try try raise Exception.Create('inner'); finally Emit('finally'); end; except on E: Exception do Emit('outer ' + E.Message); end;",
       "finally\nouter inner"},
      {u"try try StrToInt('x'); except on E: EConvertError do begin E.Message := E.Message + '!'; raise; end; end;\n"
       u"except Emit(ExceptionMessage); end;",
       "'x' is not a valid integer value!"},
      {u"try raise EConvertError.CreateFmt('%d items, %s', [3, 'bad']); except on E: EMathError do Emit('no'); else Emit('else: ' + ExceptionMessage); end;",
       "else: 3 items, bad"},
      {u"for i := 1 to 3 do try if i = 2 then raise Exception.Create('two'); Emit(IntToStr(i)); except on E: Exception do Emit(E.Message); end;", "1\ntwo\n3"},
      {u"function F: Integer; begin try Result := 1; Exit; finally Emit('cleanup'); end; end; begin Emit(IntToStr(F)); end.", "cleanup\n1"},
      {u"try raise 'plain text'; except on E: Exception do Emit(E.ClassName + ': ' + E.Message); end;", "Exception: plain text"},
      {u"var e2: Exception; begin e2 := EConvertError.Create('kept'); try raise e2; except on E: Exception do Emit(BoolToStr(E = e2, True) + E.Message); end; end.",
       "Truekept"},
      {u"raise;", "error: line 1, column 1: Re-raising an exception only allowed in exception handler"},
      {u"try x := 1; finally Emit('f'); end; raise EConvertError.Create('uncaught');", "f\nerror: line 1, column 37: uncaught"},
  });
}

// Adding b and a, inserting c at 0 and deleting index 1 leave c,a. After Text is set, IndexOf
// finds Y=2 at 1 ignoring case. Assigning Values['x'] an empty text removes that line, and the
// trailing comma comes from Text's final line break. DelimitedText splits on the delimiter and on
// spaces, giving four items, and quotes d|e when written back. Sorted with dupError rejects the
// second a, and iteration follows sorted order. The undeclared l in the last case is a Variant,
// and FreeAndNil leaves it unassigned.
TEST(ScriptLanguage, StringListsAndObjects) {
  ExpectAll({
      {u"var l: TStringList; begin l := TStringList.Create;\n"
       u"  l.Add('b'); l.Add('a'); l.Insert(0, 'c'); l.Delete(1); Emit(l.CommaText + ' ' + IntToStr(l.Count) + ' ' + l.Strings[1] + l[0]);\n"
       u"  l.Text := 'x=1'#13#10'y=2'; Emit(l.Names[1] + l.Values['x'] + l.ValueFromIndex[1] + IntToStr(l.IndexOf('Y=2')));\n"
       u"  l.Values['z'] := '3'; l.Values['x'] := ''; Emit(StringReplace(l.Text, #13#10, ',', [rfReplaceAll]));\n"
       u"  l.Delimiter := '|'; l.DelimitedText := 'a|b c|\"d|e\"'; Emit(IntToStr(l.Count) + l[2] + ' ' + l.DelimitedText);\n"
       u"  l.Sorted := True; l.Duplicates := dupError; l.Add('a b');\n"
       u"  try l.Add('a'); except on E: EStringListError do Emit(E.Message); end;\n"
       u"  try Emit(l[10]); except on E: EStringListError do Emit(E.Message); end;\n"
       u"  for s in l do Emit(s);\n"
       u"  l.Free; end.",
       "c,a 2 ac\ny121\ny=2,z=3,\n4c a|b|c|\"d|e\"\nString list does not allow duplicates\nList index out of bounds (10)\na\na b\nb\nc\nd|e"},
      {u"var o: TObject; l: TStringList; begin o := TStringList.Create; if o is TStringList then Emit('is');\n"
       u"  l := o as TStringList; l.Add('x'); Emit(IntToStr(TStringList(o).Count) + o.ClassName);\n"
       u"  o := nil; if not Assigned(o) then Emit('nil');\n"
       u"  try l := TObject.Create as TStringList; except on E: EInvalidCast do Emit(E.Message); end; end.",
       "is\n1TStringList\nnil\nInvalid class typecast"},
      {u"l := TStringList.Create; l.Add('late'); l.Add('bound'); Emit(l.Strings[1] + IntToStr(l.Count) + l.ClassName); FreeAndNil(l); if not Assigned(l) then Emit('freed');",
       "bound2TStringList\nfreed"},
  });
}

// A program heading, a uses clause and three comment styles are accepted, and text after end. is
// not read. Without begin, declarations and statements may interleave. Keywords and identifiers
// ignore case.
TEST(ScriptLanguage, ProgramFormsAndComments) {
  ExpectAll({
      {u"program P; uses SysUtils, Classes; { a comment } (* another *) // and a line\nbegin Emit('ok'); end.\nText after the end is not read.", "ok"},
      {u"Emit('bare'); var n: Integer; n := 2; procedure P; begin Emit('p'); end; P; Emit(IntToStr(n));", "bare\np\n2"},
      {u"BEGIN eMiT('case'); END.", "case"},
  });
}

}  // namespace
}  // namespace zo::platform
