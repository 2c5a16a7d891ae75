/*
 * Checks the String model's conversions between Windows-1252 bytes, UTF-16 text and UTF-8, against
 * Python and fixed cases. Every byte must survive a round trip, and units outside the 8-bit set
 * become question marks. Invalid UTF-8 and lone surrogates become replacement characters.
 */
#include "foundation/text/zoText.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(StringModel, Windows1252MatchesPythonAndEveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  // Python's cp1252 leaves five bytes undefined; those map to the C1 control of the same value.
  const std::string expected = test::Python(
      "import sys\n"
      "d=sys.stdin.buffer.read()\n"
      "sys.stdout.buffer.write(''.join(bytes([b]).decode('cp1252','strict') if b not in "
      "(0x81,0x8d,0x8f,0x90,0x9d) else chr(b) for b in d).encode('utf-8'))",
      all);
  const String text = AnsiToString(all);
  EXPECT_EQ(StringToUtf8(text), expected);
  EXPECT_EQ(StringToAnsi(text), all);
  EXPECT_EQ(AnsiToUtf8(all), expected);
  EXPECT_EQ(AnsiToUtf8(all.substr(0, 128)), expected.substr(0, 128));  // ASCII stays as it is
}

TEST(StringModel, UnmappableUnitsBecomeQuestionMarks) {
  // Each UTF-16 unit that has no byte gives one question mark, so the emoji's two units give two.
  // The euro sign maps to its own byte.
  EXPECT_EQ(StringToAnsi(u"a\u0100\u20ACb\U0001F600"), std::string("a?\x80" "b??"));
}

TEST(StringModel, Utf8RoundTripAgreesWithPython) {
  const std::string sample = "Grüße, \xE2\x82\xAC und \xF0\x9F\x98\x80 ok";
  const String text = Utf8ToString(sample);
  EXPECT_EQ(StringToUtf8(text), sample);
  // Python counts UTF-16 units as UTF-16LE bytes divided by two, which must equal the String's
  // size.
  EXPECT_EQ(test::Python("import sys;sys.stdout.write(str(len(sys.stdin.buffer.read().decode('utf-8').encode('utf-16-le'))//2))",
                         sample),
            std::to_string(text.size()));
}

TEST(StringModel, InvalidUtf8BecomesReplacementCharacters) {
  struct Case {
    std::string in;
    std::u16string out;
    const char* note;
  } cases[] = {
      {"a\xFF" "b", u"a\uFFFDb", "byte that leads nothing"},
      {"a\xC3", u"a\uFFFD", "truncated at the end"},
      {"\xC0\xAF", u"\uFFFD\uFFFD", "overlong slash"},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", "encoded surrogate"},
      {"\xE2\x82" "x", u"\uFFFDx", "truncated in the middle"},
  };
  // An overlong form and an encoded surrogate give one replacement per byte. A sequence cut off,
  // at the end or in the middle, gives one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(Utf8ToString(c.in), c.out);
  }
}

TEST(StringModel, LoneSurrogateBecomesReplacementInUtf8) {
  const std::u16string lone = {u'a', 0xD800, u'b'};
  EXPECT_EQ(StringToUtf8(lone), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace zo
