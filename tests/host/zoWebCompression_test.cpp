/*
 * Tests the CSS and JavaScript minifiers and ApplyStyle, all on TzoNet. The minifier tests are
 * tables of input, expected output and a note, which SCOPED_TRACE shows on failure. One test runs
 * a compressed script under node, when node is installed, and checks what it prints. ApplyStyle
 * fills [@NAME(default)] placeholders from a TzoStyleDefinition, including values that hold
 * placeholders of their own.
 */
#include "host/zoWebCompression.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/text/zoException.h"
#include "host/zoNet.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Shared by both minifier tables; note serves only as the trace label.
struct Case {
  String input;
  String expected;
  const char* note;
};

TEST(TzoNetCompression, CompressCSS) {
  const Case cases[] = {
      {u"/*! Licence\r\n   v1 */\r\nbody {\r\n    color: red; /* inline */\r\n}\r\n  /* block\r\n comment */ p { x: y }\n",
       u"\r\n/*! Licence\r\n   v1 */\r\n body { color: red;  }  p { x: y } ", "notice kept on its own lines, comments gone"},
      {u"/*!1*/x/*!2*/", u"\r\n/*!1*/\r\nx\r\n/*!2*/\r\n ", "several notices in order"},
      {u"a { }\r\n/* open\r\nb { }", u"a { } /* open b { } ", "an unclosed comment stays with all behind it"},
      {u"a//**/*b*/c", u"ac ", "a slash before a removed comment opens the next one"},
      {u"a\rb\nc\r\n", u"a b c ", "CR, LF and CR LF all end lines"},
      {u"", u"", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoNet::CompressCSS(c.input), c.expected);
  }
}

// Strings and regular expressions are tracked, so a // or a quote inside them opens nothing. A
// slash after =, ( or return starts an expression, while in a / b / c it stays division. An
// expression left open at the end of a line is closed with a slash.
TEST(TzoNetCompression, CompressJavaScript) {
  const Case cases[] = {
      {u"var a = 1; // note\r\n  b();  ", u"var a = 1; b();", "line comment dropped, lines joined"},
      {u"var s = \"http://x\"; // c", u"var s = \"http://x\";", "a double slash in a string is no comment"},
      {u"s = \"it's\"; // c", u"s = \"it's\";", "an apostrophe in a double-quoted string opens nothing"},
      {u"re = /https?:\\/\\//; // c", u"re = /https?:\\/\\//;", "regular expression holding // after ="},
      {u"if (/\"/.test(s)) x = 1; // c", u"if (/\"/.test(s)) x = 1;", "quotation mark in an expression after ("},
      {u"return /'/.test(s); // q", u"return /'/.test(s);", "expression after return"},
      {u"x = a / b / c; // d", u"x = a / b / c;", "division"},
      {u"a = 1; /* c */ b = 2;", u"a = 1;   b = 2;", "block comment inside a line"},
      {u"x = 1; /* start\r\nmiddle\r\nend */ y = 2;", u"x = 1;  y = 2;", "block comment over lines"},
      {u"/*! line1\r\n  line2\r\nline3 */ z();", u"/*! line1\r\n \r\nline2\r\n line3 */\r\n  z();",
       "kept comment over three lines keeps its breaks"},
      {u"a();\r\n/*! keep */\r\nb();", u"a(); /*! keep */ b();", "a one-line kept comment is trimmed"},
      {u"x = /ab", u"x = /ab/", "an expression open at the line end is closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoNet::CompressJavaScript(c.input), c.expected);
  }
}

// The script mixes a regular expression of escaped slashes, a string holding //, divisions and
// comments. After compression it must be a single line that still prints "a|b 2".
TEST(TzoNetCompression, CompressedScriptStillRuns) {
  const String script =
      u"// helper\r\nfunction f(s) {\r\n  /* strip */\r\n  var re = /\\/\\//g; // slashes\r\n"
      u"  return s.replace(re, \"|\") + ' ' + (8 / 2 / 2);\r\n}\r\nconsole.log(f(\"a//b\"));\r\n";
  const String compressed = TzoNet::CompressJavaScript(script);
  EXPECT_EQ(compressed.find(u'\n'), String::npos);
  // Node reads the script from standard input. When node is missing, the shell prints skip and the
  // test is skipped instead of failing.
  const test::ProgramResult node = test::RunProgram({"sh", "-c", "command -v node >/dev/null && node || echo skip"},
                                                    StringToUtf8(compressed));
  if (node.out == "skip\n") GTEST_SKIP() << "node is not installed";
  EXPECT_EQ(node.out, "a|b 2\n");
}

TEST(TzoNetCompression, ApplyStyleFillsPlaceholders) {
  // Placeholder names ignore case, and a missing name yields its default. A placeholder without
  // parentheses uses an empty name and an empty default.
  TzoStyleDefinition style;
  style.Add(u"COLOR", Variant(String(u"red")));
  style.Add(u"N", Variant(int32_t{5}));
  style.Add(u"WRAP", Variant(String(u"<[@COLOR(x)]>")));
  style.Add(u"START", Variant(String(u"[@COLOR(x)]")));
  style.Add(u"SELF", Variant(String(u"s[@SELF(d)]")));
  struct StyleCase {
    AnsiString input;
    AnsiString expected;
    const char* note;
  };
  const StyleCase cases[] = {
      {"a{color:[@Color(#000)];b:[@MISSING(#fff)];c:[@n(0)]px}", "a{color:red;b:#fff;c:5px}", "values and defaults"},
      {"x[@X]y", "xy", "no default: empty name and default"},
      {"x[@COLOR(#000)", "x[@COLOR(#000)", "unterminated"},
      {"[@WRAP()]", "<red>", "a later placeholder inside a value is filled"},
      {"[@START()]", "[@COLOR(x)]", "a value beginning with a placeholder is not filled again"},
      {"[@SELF()]", "s[@SELF(d)]", "a value naming itself is not expanded again"},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoNet::ApplyStyle(style, c.input), c.expected);
  }
  // Once an entry with an empty name exists, "[@X]" picks up its value, which shows that a bare
  // placeholder looks up the empty name rather than X.
  style.Add(u"", Variant(String(u"E")));
  EXPECT_EQ(TzoNet::ApplyStyle(style, "x[@X]y"), "xEy");
  // A value holding an array is expected to make ApplyStyle throw.
  style.Add(u"LIST", Variant::Array(kVarVariant, {Variant(int32_t{1})}));
  EXPECT_THROW((void)TzoNet::ApplyStyle(style, "[@LIST()]"), Exception);
}

}  // namespace
}  // namespace zo
