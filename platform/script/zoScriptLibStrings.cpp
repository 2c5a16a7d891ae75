// zoScriptLibStrings.cpp: the string routines of the script runtime library (platform/script).
#include <algorithm>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "platform/script/zoScriptBuiltins.h"
#include "platform/script/zoScriptErrors.h"

namespace zo::platform::script {

namespace {

Value Text(String s) { return Value::Str(std::move(s)); }

// Takes the needle first, in the script's argument order, and hands Search the haystack first;
// from is the start position, which Pos always passes as 1.
int64_t Position(StringView needle, StringView haystack, int64_t from) {
  return strings_detail::Search(haystack, needle, from);
}

Value Pos(Runtime&, Value* a, size_t) { return Value::Int(Position(a[0].Text(), a[1].Text(), 1)); }
// n counts the arguments actually passed, so a call with only two starts the search at 1, as Pos
// does.
Value PosEx(Runtime&, Value* a, size_t n) { return Value::Int(Position(a[0].Text(), a[1].Text(), n > 2 ? a[2].I() : 1)); }

// a[0] is the text to insert and a[1] the by-reference string it goes into, reached through
// Target() and changed in place.
Value Insert(Runtime&, Value* a, size_t) {
  const String& source = a[0].Text();
  Value& s = *a[1].Target();
  const int64_t size = static_cast<int64_t>(s.Text().size());
  // The 1-based position is clamped into the string: for a 5-unit string, 0 becomes 1 and inserts
  // at the front, and 99 becomes 6 and appends.
  const int64_t at = std::clamp<int64_t>(a[2].I(), 1, size + 1);
  // The combined length is checked before s is touched.
  CheckTextLength(size + static_cast<int64_t>(source.size()));
  if (!source.empty()) s.MutableText().insert(static_cast<size_t>(at - 1), source);
  return Value();
}

// An out-of-range index or a non-positive count leaves the string as it is; a count past the end
// is cut to what remains, so deleting 10 from index 3 of "abcdef" erases min(10, 6-3+1) = 4 units
// and leaves "ab".
Value Delete(Runtime&, Value* a, size_t) {
  Value& s = *a[0].Target();
  const int64_t index = a[1].I();
  const int64_t count = a[2].I();
  const auto size = static_cast<int64_t>(s.Text().size());
  if (index < 1 || index > size || count <= 0) return Value();
  s.MutableText().erase(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, size - index + 1)));
  return Value();
}

Value Trim(Runtime&, Value* a, size_t) { return Text(String(strings_detail::TrimView(StringView(a[0].Text())))); }

Value TrimLeft(Runtime&, Value* a, size_t) {
  const String& s = a[0].Text();
  // Every leading unit at or below the space, control characters included, is dropped; an
  // all-blank string yields ''.
  size_t i = 0;
  while (i < s.size() && s[i] <= u' ') ++i;
  return Text(s.substr(i));
}

Value TrimRight(Runtime&, Value* a, size_t) {
  const String& s = a[0].Text();
  // Walks back over trailing units at or below the space; n ends as the length kept.
  size_t n = s.size();
  while (n > 0 && s[n - 1] <= u' ') --n;
  return Text(s.substr(0, n));
}

// Only 'A' to 'Z' are shifted, by 32 to their lower-case forms; every other unit, accented letters
// included, is copied unchanged.
String AsciiLower(StringView s) {
  String out(s);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  }
  return out;
}

// UpperCase and LowerCase use the ASCII-only conversions; the Ansi pair goes through UpperCaseText
// and LowerCaseText.
Value UpperCase(Runtime&, Value* a, size_t) { return Text(AsciiUpperCaseText(a[0].Text())); }
Value LowerCase(Runtime&, Value* a, size_t) { return Text(AsciiLower(a[0].Text())); }
Value AnsiUpperCase(Runtime&, Value* a, size_t) { return Text(UpperCaseText(a[0].Text())); }
Value AnsiLowerCase(Runtime&, Value* a, size_t) { return Text(LowerCaseText(a[0].Text())); }

Value StringReplace(Runtime&, Value* a, size_t) {
  const String& s = a[0].Text();
  const String& find = a[1].Text();
  const String& with = a[2].Text();
  // a[3] is a flag set: bit 0 asks for every occurrence to be replaced, bit 1 for matching without
  // regard to case.
  const bool all = a[3].Bits().test(0);
  const bool ignoreCase = a[3].Bits().test(1);
  // An empty find string returns the input unchanged, which also keeps the loop below from
  // matching at the same spot forever.
  if (find.empty()) return a[0];
  // With ignoreCase, matching runs on upper-cased copies while text is copied from s at the
  // positions found, so unmatched parts keep their case.
  const String haystack = ignoreCase ? UpperCaseText(s) : String();
  const String needle = ignoreCase ? UpperCaseText(find) : String();
  const StringView search = ignoreCase ? StringView(haystack) : StringView(s);
  const StringView pattern = ignoreCase ? StringView(needle) : StringView(find);
  String out;
  size_t from = 0;
  for (;;) {
    const size_t at = search.find(pattern, from);
    if (at == StringView::npos) break;
    out.append(s, from, at - from);
    out += with;
    // Checked after each replacement, so a growing result stops at the limit before the loop goes
    // on.
    CheckTextLength(static_cast<int64_t>(out.size()));
    // Searching resumes past the match, so inserted text is never searched again: replacing all
    // "aa" in "aaa" with "b" matches at 0, resumes at 2, finds nothing and gives "ba".
    from = at + pattern.size();
    if (!all) break;
  }
  out.append(s, from, String::npos);
  return Text(std::move(out));
}

// Each quote character inside the text is doubled and the whole is wrapped in quotes: it's becomes
// 'it''s'.
String Quote(StringView s, char16_t quote) {
  String out(1, quote);
  for (const char16_t c : s) {
    out.push_back(c);
    if (c == quote) out.push_back(c);
  }
  out.push_back(quote);
  return out;
}

Value QuotedStr(Runtime&, Value* a, size_t) { return Text(Quote(a[0].Text(), u'\'')); }
Value AnsiQuotedStr(Runtime&, Value* a, size_t) { return Text(Quote(a[0].Text(), static_cast<char16_t>(a[1].I()))); }

// The runtime's comparison results: the difference of the first differing units, else of the lengths.
int64_t Difference(StringView x, StringView y, bool ignoreCase) {
  const size_t n = std::min(x.size(), y.size());
  for (size_t i = 0; i < n; ++i) {
    char16_t a = x[i];
    char16_t b = y[i];
    if (ignoreCase) {
      // Only ASCII letters are folded; "abc" against "ABD" compares 'C' (67) with 'D' (68) and
      // returns -1, and "ab" against "abc" returns 2-3 = -1.
      if (a >= u'a' && a <= u'z') a = static_cast<char16_t>(a - 32);
      if (b >= u'a' && b <= u'z') b = static_cast<char16_t>(b - 32);
    }
    if (a != b) return static_cast<int64_t>(a) - static_cast<int64_t>(b);
  }
  return static_cast<int64_t>(x.size()) - static_cast<int64_t>(y.size());
}

Value CompareText(Runtime&, Value* a, size_t) { return Value::Int(Difference(a[0].Text(), a[1].Text(), true)); }
Value CompareStr(Runtime&, Value* a, size_t) { return Value::Int(Difference(a[0].Text(), a[1].Text(), false)); }
Value SameText(Runtime&, Value* a, size_t) { return Value::Bool(Difference(a[0].Text(), a[1].Text(), true) == 0); }

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The Ansi comparisons upper-case both sides with UpperCaseText, compare by code unit and reduce
// the result to -1, 0 or 1 with Sign, while CompareText returns the raw difference.
Value AnsiCompareText(Runtime&, Value* a, size_t) {
  return Value::Int(Sign(StringView(UpperCaseText(a[0].Text())).compare(StringView(UpperCaseText(a[1].Text())))));
}
Value AnsiSameText(Runtime&, Value* a, size_t) { return Value::Bool(UpperCaseText(a[0].Text()) == UpperCaseText(a[1].Text())); }
Value AnsiCompareStr(Runtime&, Value* a, size_t) { return Value::Int(Sign(StringView(a[0].Text()).compare(StringView(a[1].Text())))); }

Value StringOfChar(Runtime&, Value* a, size_t) {
  // A negative count gives an empty string; the count is checked against the length limit before
  // anything is allocated.
  const int64_t n = std::max<int64_t>(a[1].I(), 0);
  CheckTextLength(n);
  return Text(String(static_cast<size_t>(n), static_cast<char16_t>(a[0].I())));
}

Value DupeString(Runtime&, Value* a, size_t) {
  const String& s = a[0].Text();
  const int64_t n = std::max<int64_t>(a[1].I(), 0);
  // The full result length is checked before reserving: "ab" repeated 3 times checks 6.
  CheckTextLength(n * static_cast<int64_t>(s.size()));
  String out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int64_t i = 0; i < n; ++i) out += s;
  return Text(std::move(out));
}

Value ReverseString(Runtime&, Value* a, size_t) {
  String s = a[0].Text();
  std::reverse(s.begin(), s.end());
  return Text(std::move(s));
}

Value LeftStr(Runtime&, Value* a, size_t) {
  // Negative counts become 0; substr itself stops at the end, so a count past the length returns
  // the whole string.
  const int64_t n = std::max<int64_t>(a[1].I(), 0);
  return Text(a[0].Text().substr(0, static_cast<size_t>(n)));
}

Value RightStr(Runtime&, Value* a, size_t) {
  const String& s = a[0].Text();
  // Clamping keeps the start offset in range: for "hello", 3 starts at 5-3 = 2 and gives "llo", 9
  // becomes 5 and gives the whole string, and -1 gives ''.
  const auto n = static_cast<size_t>(std::clamp<int64_t>(a[1].I(), 0, static_cast<int64_t>(s.size())));
  return Text(s.substr(s.size() - n));
}

Value MidStr(Runtime&, Value* a, size_t) {
  return Text(String(strings_detail::Cut(StringView(a[0].Text()), a[1].I(), a[2].I())));
}

Value UpCase(Runtime&, Value* a, size_t) {
  const int64_t c = a[0].I();
  // Works on the character code: only 'a' to 'z' are shifted, and anything else is returned as
  // given.
  return Value::Int(c >= u'a' && c <= u'z' ? c - 32 : c);
}

}  // namespace

// Each entry maps a script name to parameters, a result type and a routine whose argument
// positions follow that list; the Var(S) parameters of Insert and Delete are the ones reached
// through Target(), and AnsiPos shares Pos.
void AddStringBuiltins(BuiltinTable& t, const Type& replaceFlags) {
  const Type& S = StringType();
  const Type& I = IntegerType();
  const Type& B = BooleanType();
  const Type& C = CharType();
  const Type& V = VoidType();
  t.Add(u"Pos", {In(S), In(S)}, I, Pos);
  t.Add(u"AnsiPos", {In(S), In(S)}, I, Pos);
  t.Add(u"PosEx", {In(S), In(S), In(I)}, I, PosEx, true, 2);
  t.Add(u"Insert", {In(S), Var(S), In(I)}, V, Insert, false);
  t.Add(u"Delete", {Var(S), In(I), In(I)}, V, Delete, false);
  t.Add(u"Trim", {In(S)}, S, Trim);
  t.Add(u"TrimLeft", {In(S)}, S, TrimLeft);
  t.Add(u"TrimRight", {In(S)}, S, TrimRight);
  t.Add(u"UpperCase", {In(S)}, S, UpperCase);
  t.Add(u"LowerCase", {In(S)}, S, LowerCase);
  t.Add(u"AnsiUpperCase", {In(S)}, S, AnsiUpperCase);
  t.Add(u"AnsiLowerCase", {In(S)}, S, AnsiLowerCase);
  t.Add(u"StringReplace", {In(S), In(S), In(S), In(replaceFlags)}, S, StringReplace);
  t.Add(u"QuotedStr", {In(S)}, S, QuotedStr);
  t.Add(u"AnsiQuotedStr", {In(S), In(C)}, S, AnsiQuotedStr);
  t.Add(u"CompareText", {In(S), In(S)}, I, CompareText);
  t.Add(u"CompareStr", {In(S), In(S)}, I, CompareStr);
  t.Add(u"SameText", {In(S), In(S)}, B, SameText);
  t.Add(u"AnsiCompareText", {In(S), In(S)}, I, AnsiCompareText);
  t.Add(u"AnsiSameText", {In(S), In(S)}, B, AnsiSameText);
  t.Add(u"AnsiCompareStr", {In(S), In(S)}, I, AnsiCompareStr);
  t.Add(u"StringOfChar", {In(C), In(I)}, S, StringOfChar);
  t.Add(u"DupeString", {In(S), In(I)}, S, DupeString);
  t.Add(u"ReverseString", {In(S)}, S, ReverseString);
  t.Add(u"LeftStr", {In(S), In(I)}, S, LeftStr);
  t.Add(u"RightStr", {In(S), In(I)}, S, RightStr);
  t.Add(u"MidStr", {In(S), In(I), In(I)}, S, MidStr);
  t.Add(u"UpCase", {In(C)}, C, UpCase);
}

}  // namespace zo::platform::script
