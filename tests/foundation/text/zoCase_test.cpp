#include "foundation/text/zoCase.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(CaseRule, MapsEachCodeUnit) {
  struct Case {
    std::u16string in, upper, lower;
    const char* note;
  } cases[] = {
      {u"", u"", u"", "empty"},
      {u"abc XYZ 123", u"ABC XYZ 123", u"abc xyz 123", "ascii"},
      {u"straße", u"STRAßE", u"straße", "sharp s keeps one unit"},
      {u"äöü ÄÖÜ", u"ÄÖÜ ÄÖÜ", u"äöü äöü", "umlauts"},
      {u"\u0149n", u"\u0149N", u"\u0149n", "n preceded by apostrophe would expand"},
      {u"\U00010428", u"\U00010428", u"\U00010428", "deseret pair stays as it is"},
      {u"ǅ", u"Ǆ", u"ǆ", "title case digraph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(UpperCaseText(c.in), c.upper);
    EXPECT_EQ(LowerCaseText(c.in), c.lower);
    EXPECT_EQ(UpperCaseText(c.in).size(), c.in.size());
  }
}

TEST(CaseRule, WindowsAnsiTextKeepsBytesWithoutAMapping) {
  EXPECT_EQ(UpperCaseAnsi("abc \xE4\xFF"), "ABC \xC4\x9F");  // ä -> Ä, ÿ -> Ÿ (0x9F in 1252)
  EXPECT_EQ(UpperCaseAnsi("\xB5"), "\xB5");                    // µ: its capital is not in 1252
  EXPECT_EQ(LowerCaseAnsi("ABC \xC4\x9F"), "abc \xE4\xFF");
  EXPECT_EQ(UpperCaseAnsi(""), "");
}

TEST(CaseRule, AgreesWithPythonWhereItsMappingIsOneUnit) {
  // Python maps by the full mapping; where that gives one BMP character it must equal ours, and
  // where it expands (ß, ŉ, Greek iota subscripts) ours keeps one unit. Python writes NUL for those.
  std::u16string all;
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp < 0xD800 || cp > 0xDFFF) all.push_back(static_cast<char16_t>(cp));
  }
  for (const bool upper : {true, false}) {
    SCOPED_TRACE(upper ? "upper" : "lower");
    const std::string expected = test::Python(
        std::string("import sys\n"
                    "s=sys.stdin.buffer.read().decode('utf-8')\n"
                    "def m(c):\n"
                    "  r=c.") + (upper ? "upper" : "lower") + "()\n"
        "  return r if len(r)==1 and ord(r)<0x10000 else '\\0'\n"
        "sys.stdout.buffer.write(''.join(m(c) for c in s).encode('utf-8'))",
        StringToUtf8(all));
    const std::u16string ours = upper ? UpperCaseText(all) : LowerCaseText(all);
    const std::u16string python = Utf8ToString(expected);
    ASSERT_EQ(ours.size(), all.size());
    ASSERT_EQ(python.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      if (python[i] != 0) {
        EXPECT_EQ(ours[i], python[i]) << "at U+" << std::hex << int(all[i]);
      }
    }
  }
}

}  // namespace
}  // namespace zo
