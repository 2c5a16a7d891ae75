/*
 * Checks the text cleanup helpers of TzoStrings against fixed cases. Most table rows run through
 * both the wide String overload and the 8-bit AnsiString overload, converting with StringToAnsi.
 * PrepareOCRText is also checked against a Python script that spells out each cleanup step as a
 * separate replace-all pass, fed with 300 random inputs from a fixed seed.
 */
#include "foundation/text/zoStrings.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoStrings, FlatStringMakesNameCharactersOnly) {
  struct Case {
    String str;
    char16_t delimiter;
    bool convert;
    String expected;
  };
  // With convert true, each umlaut and the sharp s become two letters, giving Groesse. With false,
  // each becomes the delimiter, giving Gr__e. Blank, slash, tab and the euro sign are replaced
  // either way, while an underscore already present stays.
  const Case cases[] = {
      {u"Gr\u00F6\u00DFe 10/2", u'_', true, u"Groesse_10_2"},
      {u"Gr\u00F6\u00DFe 10/2", u'_', false, u"Gr__e_10_2"},
      {u"\u00C4\u00D6\u00DC\u00E4\u00F6\u00FC\u00DF", u'-', true, u"AEOEUEaeoeuess"},
      {u"a b\tc\u20ACd_e", u'-', true, u"a-b-c-d_e"},
      // A delimiter that is no name character still stands for the blank and the others.
      {u"a b.c", u'.', false, u"a.b.c"},
      {u"", u'_', true, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.str));
    EXPECT_EQ(TzoStrings::FlatStringW(c.str, c.delimiter, c.convert), c.expected);
    // The 8-bit form works on the Windows-1252 bytes of the same text.
    EXPECT_EQ(TzoStrings::FlatString(StringToAnsi(c.str), static_cast<char>(c.delimiter), c.convert),
              StringToAnsi(c.expected));
  }
}

TEST(TzoStrings, TechnicalNamesReplaceSeparators) {
  EXPECT_EQ(TzoStrings::FormatTechnicalName(u"a b,c/d"), u"a_b_c_d");
  // Backslash and dot stay, unlike blank, comma and slash in the line above. BlanksToUnderScore
  // changes blanks only, so its comma stays.
  EXPECT_EQ(TzoStrings::FormatTechnicalName(u"x\\y.z"), u"x\\y.z");
  EXPECT_EQ(TzoStrings::BlanksToUnderScore(u" a b,c "), u"_a_b,c_");
}

TEST(TzoStrings, PrepareOCRTextCases) {
  struct Case {
    AnsiString str;
    AnsiString expected;
  };
  const Case cases[] = {
      {"Hello    world x!!!", "Hello world"},
      {"aaaaaaaa bbbbb", "aa bb"},               // eight become two, five become two
      {"Gr\xF6\xDF" "e\x01" "10\xA7" "a", "Gr\xF6\xDF" "e 10"},  // control and other bytes are blanks
      {"a a a b", "a"},  // the a pass without overlap leaves " a b ", then the b pass drops b
      {"x", ""},
      {"   ", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.str);
    EXPECT_EQ(TzoStrings::PrepareOCRText(c.str), c.expected);
  }
}

// The steps as written, one replace-all at a time, against the single-pass forms in the code.
TEST(TzoStrings, PrepareOCRTextAgreesWithStepByStepOracle) {
  const std::string alphabet = "aaabbA  \xE4\xDF" "1!\x05";  // small, so runs and lone characters are common
  std::mt19937 random(7);
  std::vector<std::string> inputs;
  std::ostringstream lines;
  for (int i = 0; i < 300; ++i) {
    std::string text(random() % 40 + 1, ' ');
    for (char& ch : text) ch = alphabet[random() % alphabet.size()];
    inputs.push_back(text);
    lines << test::Hex(text) << "\n";
  }
  // The script applies the steps in order. Bytes below 32 and bytes outside the OCR set become
  // blanks, and each run of four equal bytes shrinks to one, so eight a become two. Then every
  // single character between blanks goes, double blanks collapse and the ends are stripped. An
  // empty result prints as a dash, because reading with >> skips whitespace and would lose an
  // empty line.
  const std::string script = R"(
import sys
ocr = set(b'abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ') | set(b'\xe4\xf6\xfc\xc4\xd6\xdc\xdf')
for line in sys.stdin.read().split():
    t = bytes(b if b >= 32 else 32 for b in bytes.fromhex(line))
    t = bytes(b if b in ocr else 32 for b in t)
    for c in range(32, 256):
        t = t.replace(bytes([c]) * 4, bytes([c]))
    t = b' ' + t + b' '
    for c in range(32, 256):
        t = t.replace(b' ' + bytes([c]) + b' ', b' ')
    while b'  ' in t:
        t = t.replace(b'  ', b' ')
    print(t.strip(bytes(range(33))).hex().upper() or '-')
)";
  std::istringstream expected(test::Python(script, lines.str()));
  for (const std::string& input : inputs) {
    std::string want;
    expected >> want;
    SCOPED_TRACE(test::Hex(input));
    EXPECT_EQ(test::Hex(TzoStrings::PrepareOCRText(input)), want == "-" ? "" : want);
  }
}

TEST(TzoStrings, ClearStringWipesInPlaceKeepingTheLength) {
  struct Case {
    int32_t len;
    std::string expected;
  };
  // A length inside the text zeroes that many leading bytes. Zero, a length past the end and a
  // negative length all zero the six bytes, and the size never changes.
  const Case cases[] = {
      {3, std::string(3, '\0') + "def"},
      {0, std::string(6, '\0')},
      {99, std::string(6, '\0')},
      {-1, std::string(6, '\0')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    AnsiString text = "abcdef";
    const AnsiString other = text;
    EXPECT_TRUE(TzoStrings::ClearString(text, c.len));
    EXPECT_EQ(text, c.expected);
    // The copy made before the wipe must keep its bytes, so the wipe must not reach storage that
    // another string shares.
    EXPECT_EQ(other, "abcdef");
  }
  String wide = u"abcdef";
  EXPECT_TRUE(TzoStrings::ClearStringW(wide, 2));
  EXPECT_EQ(wide, String(2, u'\0') + u"cdef");
}

TEST(TzoStrings, VerifySimpleFormatCases) {
  struct Case {
    String format;
    String str;
    bool expected;
  };
  // In a format, a hash accepts only a digit and a dollar accepts any character. Other format
  // characters must match exactly, with case, and both lengths must be equal.
  const Case cases[] = {
      {u"##.##.####", u"12.05.2024", true},  {u"##.##.####", u"12-05-2024", false},
      {u"$$", u"\u00E4!", true},             {u"$$", u"abc", false},
      {u"#", u"a", false},                   {u"ab#", u"aB1", false},
      {u"", u"", true},                      {u"###", u"12", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.format + u" / " + c.str));
    EXPECT_EQ(TzoStrings::VerifySimpleFormat(c.format, c.str), c.expected);
    EXPECT_EQ(TzoStrings::VerifySimpleFormat(StringToAnsi(c.format), StringToAnsi(c.str)), c.expected);
  }
}

TEST(TzoStrings, ContainHighAndLowCharsCases) {
  struct Case {
    String content;
    int32_t expected;
  };
  // The result holds two bits. gap and a,c set only 2, Abc and the section sign set only 1, and
  // Tag or a lone j set both, giving 3.
  const Case cases[] = {
      {u"ace", 0},     {u"Abc", 1},    {u"gap", 2},         {u"Tag", 3},  {u"j", 3},
      {u"", 0},        {u"a,c", 2},    {u"\u00A7", 1},      {u"\u00FC", 1},
      {u"\u0100", 0},  // above code 255: neither
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.content));
    EXPECT_EQ(TzoStrings::ContainHighAndLowChars(c.content), c.expected);
    // The 8-bit overload is only checked where the first unit is at most 255, since a higher code
    // would become a question mark.
    if (c.content.empty() || c.content[0] <= 255) {
      EXPECT_EQ(TzoStrings::ContainHighAndLowChars(StringToAnsi(c.content)), c.expected);
    }
  }
}

}  // namespace
}  // namespace zo
