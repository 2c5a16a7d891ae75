// Tests of the text, encoding, pattern and cipher script functions, run through small scripts.
#include <gtest/gtest.h>

#include "config/zoSQL.h"
#include "engines/zoScriptFunctions.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/text/zoMath.h"
#include "host/zoNet.h"
#include "tests/engines/zoScriptFunctionsTestSupport.h"

namespace zo {
namespace {

using test::Eval;
using test::EvalText;
using test::RunFamilyScript;

// Each RunFamilyScript call defines only the text functions on its scripter.
constexpr test::ScriptFamily kTextFamily = DefineTextScriptFunctions;

// R after running "R := <expression>;" with X bound to the 8-bit bytes.
Variant EvalOnBytes(const String& expression, const std::string& bytes) {
  // X is bound as an Ansi variant, so the bytes reach the function as 8-bit text without
  // conversion.
  return RunFamilyScript(kTextFamily, u"R := " + expression + u";", Variant::Ansi(bytes)).r;
}

// Replacing repeats until the find no longer occurs. For example, 'abcabc' becomes 'axax' in one
// pass, and no 'bc' is left. When the replacement contains the find, only one pass is made.
TEST(TextScriptFunctions, ReplaceRepeatsUntilNothingIsLeftUnlessTheReplacementHoldsTheFind) {
  const struct {
    const char16_t* call;
    const char16_t* expected;
  } cases[] = {
      {u"Replace('aaaa', 'aa', 'a')", u"a"},          // "aa", then "a"
      {u"Replace('aa', 'a', 'ab')", u"abab"},         // one pass: the replacement holds the find
      {u"Replace('xabcx', 'abc', 'ABC')", u"xabcx"},  // equal ignoring case: unchanged
      {u"Replace('abcabc', 'bc', 'x')", u"axax"},
      {u"Replace('aabb', 'ab', '')", u""},  // "aabb" -> "ab" -> ""
      {u"Replace('abc', '', 'x')", u"abc"},
      {u"Replace('', 'a', 'x')", u""},
      {u"WideReplace('Straße', 'ß', 'ss')", u"Strasse"},
      {u"WideReplace('ÄÖ', 'ä', 'Ä')", u"ÄÖ"},  // equal ignoring case in the locale
      {u"WideReplace('aaaa', 'aa', 'a')", u"a"},
  };
  for (const auto& c : cases) EXPECT_EQ(EvalText(kTextFamily, c.call), c.expected) << StringToUtf8(c.call);
  // Even plain Replace on 8-bit literals yields a string variant.
  EXPECT_EQ(Eval(kTextFamily, u"Replace('a', 'a', 'b')").VarType(), kVarString);
}

// Positions are 1-based, and 0 means not found. An offset of 0, an offset past the end, or an
// empty search text all give 0. WideCopy's third argument is an end position, inclusive: (2, 4)
// gives "bcd", and an end before the start gives "". A start of 0 acts like 1.
TEST(TextScriptFunctions, PositionsCopiesAndCase) {
  const struct {
    const char16_t* call;
    const char16_t* expected;
  } cases[] = {
      {u"PosEx('b', 'abcb', 3)", u"4"},
      {u"PosEx('b', 'abc', 0)", u"0"},
      {u"PosEx('', 'abc', 1)", u"0"},
      {u"PosEx('c', 'abc', 4)", u"0"},
      {u"WidePos('ü', 'aü')", u"2"},
      {u"WidePos('A', 'abc')", u"0"},
      {u"WidePosEx('a', 'aa', 2)", u"2"},
      {u"WidePosEx('a', 'aa', 3)", u"0"},
      {u"WideCopy('abcdef', 2, 4)", u"bcd"},
      {u"WideCopy('abcdef', 0, 3)", u"abc"},
      {u"WideCopy('abcdef', 3, 99)", u"cdef"},
      {u"WideCopy('abcdef', 4, 2)", u""},
      {u"WideCopy('abcdef', 7, 9)", u""},
      {u"WideCopy('', 1, 1)", u""},
      {u"WideUppercase('straße äb')", u"STRAßE ÄB"},
      {u"WideLowercase('ÄB')", u"äb"},
      {u"WideTrim('  a b  ')", u"  a b  "},
      {u"QuotedStr('it''s')", u"'it''s'"},
      {u"ClearLeadingZeros('0012')", u"12"},
      {u"FillIntNull(7, 3)", u"007"},
      {u"FillStrNull('ab', 4)", u"00ab"},
      {u"IsNumeric('0123')", u"True"},
      {u"IsNumeric('-1')", u"False"},
      {u"IsNumeric('1.5')", u"False"},
      {u"IsNumeric('')", u"True"},
      {u"IsNumeric(' 1')", u"False"},
  };
  // Each result is compared as text, so booleans read "True" or "False" and numbers read as
  // digits.
  for (const auto& c : cases) EXPECT_EQ(EvalText(kTextFamily, c.call), c.expected) << StringToUtf8(c.call);
}

// A GUID is 38 characters including braces. CreateId gives 32 uppercase hex digits and differs
// between calls.
TEST(TextScriptFunctions, IdentifiersHaveTheirForms) {
  const String guid = EvalText(kTextFamily, u"CreateGuidStr");
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), u'{');
  EXPECT_EQ(guid.back(), u'}');
  const String id = EvalText(kTextFamily, u"CreateId");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id.find_first_not_of(u"0123456789ABCDEF"), String::npos);
  EXPECT_NE(EvalText(kTextFamily, u"CreateId"), id);
}

// The expected UTF-8 is Python's latin-1 decode followed by a utf-8 encode of the same bytes.
TEST(TextScriptFunctions, Utf8ConversionsMatchPython) {
  const std::string latin = "caf\xE9 \xFC";  // Windows-1252 bytes, all of them Latin-1 too
  const std::string utf8 = test::Python(
      "import sys; sys.stdout.buffer.write(sys.stdin.buffer.read().decode('latin-1').encode('utf-8'))",
      latin);
  const Variant encoded = EvalOnBytes(u"AnsiStringToUTF8(X)", latin);
  EXPECT_EQ(encoded, Variant::Ansi(utf8));
  EXPECT_EQ(EvalOnBytes(u"AnsiStringToUTF8String(X)", latin), encoded);
  EXPECT_EQ(EvalOnBytes(u"UTF8ToAnsiString(X)", utf8), Variant::Ansi(latin));
  EXPECT_EQ(EvalOnBytes(u"UTF8ToAnsiString(X)", "plain"), Variant::Ansi("plain"));
  // Converting the UTF-8 form of '€' back with UTF8ToAnsiString must end the script with this
  // conversion error.
  EXPECT_EQ(test::ScriptError(kTextFamily, u"X := WideStringToUTF8('€'); R := UTF8ToAnsiString(X);"),
            "Long string conversion error");

  const String wide = u"€ ü 😀";
  const std::string wideUtf8 = StringToUtf8(wide);
  EXPECT_EQ(wideUtf8, test::Python("print('€ ü \\U0001F600', end='')"));
  EXPECT_EQ(RunFamilyScript(kTextFamily, u"R := WideStringToUTF8(X);", Variant(wide)).r,
            Variant::Ansi(wideUtf8));
  EXPECT_EQ(RunFamilyScript(kTextFamily, u"R := WideStringToUTF8String(X);", Variant(wide)).r,
            Variant::Ansi(wideUtf8));
  // A character beyond U+FFFF comes out as the character 0.
  EXPECT_EQ(EvalOnBytes(u"UTF8StringToWideString(X)", wideUtf8), Variant(String(u"€ ü ") + u'\0'));
}

// AllBytes plus a tail goes through the script, and Python's base64 and MD5 of the same bytes are
// the expected values. The MD5 is compared as uppercase hex.
TEST(TextScriptFunctions, Base64AndMd5MatchPython) {
  const std::string bytes = test::AllBytes() + "tail";
  const std::string base64 = test::Python(
      "import base64,sys; print(base64.b64encode(sys.stdin.buffer.read()).decode(), end='')", bytes);
  EXPECT_EQ(EvalOnBytes(u"EncodeBase64(X)", bytes), Variant::Ansi(base64));
  EXPECT_EQ(EvalOnBytes(u"DecodeBase64(X)", base64), Variant::Ansi(bytes));
  const std::string md5 = test::Python(
      "import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper(), end='')", bytes);
  EXPECT_EQ(EvalOnBytes(u"GetMD5FromString(X)", bytes), Variant::Ansi(md5));
  // Text that the code page cannot hold is lost before hashing: "ā" becomes "?".
  EXPECT_EQ(EvalText(kTextFamily, u"GetMD5FromString('ā')"), EvalText(kTextFamily, u"GetMD5FromString('?')"));
}

TEST(TextScriptFunctions, EditDistances) {
  EXPECT_EQ(Eval(kTextFamily, u"GetDamerauLevenshteinDistance('abc', 'acb')"),
            Variant(TzoMath::GetDamerauLevenshteinDistance(u"abc", u"acb")));
  // Variants are read as their text.
  EXPECT_EQ(Eval(kTextFamily, u"GetDamerauLevenshteinDistance(123, '1234')"), Variant(1.0));
  // Identical texts give an accuracy of 100.0 as a floating value.
  EXPECT_EQ(Eval(kTextFamily, u"GetDamerauLevenshteinAccuracy('abcd', 'abcd')"), Variant(100.0));
}

// '^' anchors only at the start of the whole text, so 'b' after a newline does not match it, while
// '.' does match the newline. Each match is followed by the separator, giving '1;22;'.
TEST(TextScriptFunctions, RegularExpressions) {
  EXPECT_EQ(Eval(kTextFamily, u"CheckRegularExpressionOnStr('\\d+', 'ab1')"), Variant(true));
  EXPECT_EQ(Eval(kTextFamily, u"CheckRegularExpressionOnStr('^b', 'a' + #10 + 'b')"), Variant(false));
  EXPECT_EQ(Eval(kTextFamily, u"CheckRegularExpressionOnStr('a.b', 'a' + #10 + 'b')"), Variant(true));
  EXPECT_EQ(EvalText(kTextFamily, u"GetFromRegularExpression('\\d+', 'a1b22', ';')"), u"1;22;");
  EXPECT_EQ(EvalText(kTextFamily, u"GetFromRegularExpression('x', 'abc', ';')"), u"");
  // Empty matches still move the search on.
  EXPECT_EQ(EvalText(kTextFamily, u"GetFromRegularExpression('b*', 'abc', '|')"), u"|b|||");
  // Only the start of the message is checked, with rfind at position 0.
  EXPECT_EQ(test::ScriptError(kTextFamily, u"R := CheckRegularExpressionOnStr('a(', 'a');")
                .rfind("invalid regular expression", 0),
            0u);
}

// SecureSQL forwards to TzoSQL::SecureSQL with true and zoSQT_SELECT, and a number is read as its
// text. Input that the routine rejects ends the script with an error.
TEST(TextScriptFunctions, SqlAndXssForwardToTheirRoutines) {
  EXPECT_EQ(EvalText(kTextFamily, u"SecureSQL('O''Brien (x)')"),
            TzoSQL::SecureSQL(u"O'Brien (x)", true, zoSQT_SELECT));
  EXPECT_EQ(Eval(kTextFamily, u"SecureSQL(12)"), Variant(String(u"12")));
  EXPECT_NE(test::ScriptError(kTextFamily, u"R := SecureSQL('x''; DROP TABLE t');"), "no error");

  // With one argument, XSSProtection uses flags false and false, the characters "#%", true and "".
  // A second script argument sets the first flag, and a fourth replaces "#%".
  const String text = u"a<b>&'c'#%";
  EXPECT_EQ(RunFamilyScript(kTextFamily, u"R := XSSProtection(X);", Variant(text)).r,
            Variant(TzoNet::XSSProtection(text, false, false, u"#%", true, u"")));
  EXPECT_EQ(RunFamilyScript(kTextFamily, u"R := XSSProtection(X, True);", Variant(text)).r,
            Variant(TzoNet::XSSProtection(text, true, false, u"#%", true, u"")));
  EXPECT_EQ(RunFamilyScript(kTextFamily, u"R := XSSProtection(X, True, False, '');", Variant(text)).r,
            Variant(TzoNet::XSSProtection(text, true, false, u"", true, u"")));
  EXPECT_NE(test::ScriptError(kTextFamily, u"R := XSSProtection('<script>alert(1)</script>');"), "no error");
}

// For characters the code page holds, EncodeUrl matches Python's percent-encoding of the UTF-8
// bytes, leaving '/:-._~' unencoded.
TEST(TextScriptFunctions, UrlsEncodeThroughTheCodePage) {
  const std::string quoted = test::Python(
      "import urllib.parse,sys; print(urllib.parse.quote(sys.stdin.buffer.read().decode('utf-8'), "
      "safe='/:-._~'), end='')",
      StringToUtf8(u"a b/ü?€"));
  EXPECT_EQ(EvalText(kTextFamily, u"EncodeUrl('a b/ü?€')"), AnsiToString(quoted));
  // "ā" has no place in the code page: its replacement "?" is encoded.
  EXPECT_EQ(EvalText(kTextFamily, u"EncodeUrl('ā')"), u"%3F");

  // The parameters are an array of "name=value" texts. With three arguments, ParseUrlParams must
  // detect the Mega encoding and recover A and B.
  const Variant params = Variant::Array(kVarVariant, {Variant(u"A=1"), Variant(u"B=x y")});
  // Three arguments code the parameters "mega"; they decode to what the script passed.
  const AnsiString mega =
      RunFamilyScript(kTextFamily, u"R := BuildUrl('http://h/', 'p', X);", params).r.AsAnsiString();
  ASSERT_EQ(mega.rfind("http://h/p?", 0), 0u) << mega;
  TzoEncoding encoding = zoENC_None;
  const TzoUrlParams decoded = TzoNet::ParseUrlParams(mega.substr(mega.find('?') + 1), encoding);
  EXPECT_EQ(encoding, zoENC_Mega);
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"A", decoded, u"-"), u"1");
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"B", decoded, u"-"), u"x y");
  const std::vector<String> texts{u"A=1", u"B=x y"};
  // A fourth argument of 0 must match TzoNet::BuildUrl with zoENC_None. Encoding 5 is rejected,
  // and a non-array third argument gives "invalid array dimension".
  EXPECT_EQ(RunFamilyScript(kTextFamily, u"R := BuildUrl('http://h/', 'p', X, 0);", params).r,
            Variant::Ansi(TzoNet::BuildUrl(u"http://h/", u"p", texts, zoENC_None)));
  EXPECT_EQ(test::ScriptError(kTextFamily, u"X := 1; R := BuildUrl('http://h/', 'p', X, 5);"),
            "unsupported encoding");
  EXPECT_EQ(test::ScriptError(kTextFamily, u"R := BuildUrl('http://h/', 'p', 'no array', 0);"),
            "invalid array dimension");
}

// Decoding with the same key restores the text. The encoded form is the Ansi result of
// TzoCipher::EncodePrivateString, and IntDefaultDecodeLogon inverts EncodeLogon.
TEST(TextScriptFunctions, CiphersRoundTrip) {
  EXPECT_EQ(EvalText(kTextFamily, u"DecodeString(EncodeString('geheim', 'key'), 'key')"), u"geheim");
  EXPECT_EQ(Eval(kTextFamily, u"EncodeString('geheim', 'key')"),
            Variant::Ansi(TzoCipher::EncodePrivateString("geheim", "key")));
  EXPECT_EQ(EvalOnBytes(u"IntDefaultDecodeLogon(X)", TzoCipher::EncodeLogon("pa55")), Variant::Ansi("pa55"));
}

}  // namespace
}  // namespace zo
