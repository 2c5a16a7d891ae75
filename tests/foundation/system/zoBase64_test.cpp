#include "foundation/system/zoBase64.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::RandomBytes;

// Each text decoded against python's decoder applied to the tolerant rules: only alphabet characters
// count, as one stream, and a single leftover character gives nothing.
void ExpectTolerantDecodesLikePython(const std::vector<std::string>& texts) {
  std::string input;
  for (const std::string& text : texts) input += test::Hex(text, true) + "\n";
  const std::string expected = test::Python(
      "import sys, base64, re\n"
      "for line in sys.stdin.read().split('\\n')[:-1]:\n"
      "    s = re.sub(rb'[^A-Za-z0-9+/]', b'', bytes.fromhex(line))\n"
      "    s = s[:len(s) - len(s) % 4] if len(s) % 4 == 1 else s + b'=' * (-len(s) % 4)\n"
      "    print(base64.b64decode(s).hex())\n",
      input);
  std::istringstream lines(expected);
  for (const std::string& text : texts) {
    std::string hex;
    ASSERT_TRUE(std::getline(lines, hex));
    ASSERT_EQ(test::Hex(TzoBase64::Base64ToStr(text), true), hex) << test::Hex(text, true);
  }
}

TEST(TzoBase64, Rfc4648Vectors) {
  struct Case {
    const char* plain;
    const char* coded;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(TzoBase64::StrToBase64(c.plain, false), c.coded);
    EXPECT_EQ(TzoBase64::StrToBase64(c.plain, true), c.coded);
    EXPECT_EQ(TzoBase64::Base64ToStr(c.coded), c.plain);
  }
}

TEST(TzoBase64, AllLengthsAgreeWithPythonBothWays) {
  // Every length up to three formatted lines; python writes the lines joined by CR LF.
  std::string joined;
  std::string plainLines;
  std::string formattedLines;
  for (size_t size = 0; size <= 180; ++size) {
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size) + 1);
    const std::string plain = TzoBase64::StrToBase64(bytes, false);
    const std::string formatted = TzoBase64::StrToBase64(bytes, true);
    EXPECT_EQ(TzoBase64::Base64ToStr(plain), bytes) << size;
    EXPECT_EQ(TzoBase64::Base64ToStr(formatted), bytes) << size;
    joined += bytes;
    plainLines += plain + "\n";
    formattedLines += formatted + "|";
  }
  const std::string expected = test::Python(
      "import sys,base64,random\n"
      "data=sys.stdin.buffer.read()\n"
      "out=[];fmt=[];pos=0\n"
      "for size in range(181):\n"
      "  b=data[pos:pos+size];pos+=size\n"
      "  e=base64.b64encode(b).decode()\n"
      "  out.append(e+'\\n')\n"
      "  fmt.append('\\r\\n'.join(e[i:i+76] for i in range(0,len(e),76))+'|')\n"
      "sys.stdout.write(''.join(out)+'#'+''.join(fmt))\n",
      joined);
  EXPECT_EQ(plainLines + "#" + formattedLines, expected);
}

TEST(TzoBase64, FormattedLineBreaks) {
  struct Case {
    size_t size;
    size_t length;
    std::vector<size_t> breaks;  // offsets of each CR LF
  } cases[] = {{57, 76, {}}, {58, 82, {76}}, {114, 154, {76}}, {115, 160, {76, 154}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string coded = TzoBase64::StrToBase64(std::string(c.size, 'x'), true);
    EXPECT_EQ(coded.size(), c.length);
    std::vector<size_t> breaks;
    for (size_t at = coded.find("\r\n"); at != std::string::npos; at = coded.find("\r\n", at + 2)) {
      breaks.push_back(at);
    }
    EXPECT_EQ(breaks, c.breaks);
  }
}

TEST(TzoBase64, DecoderToleratesAndSkips) {
  struct Case {
    std::string coded;
    std::string plain;
    const char* note;
  } cases[] = {
      {"Zm9v\r\nYmFy\r\n", "foobar", "CR LF line breaks"},
      {"Zm8", "fo", "three characters without padding"},
      {"Zg", "f", "two characters without padding"},
      {"Zm9vY", "foo", "a single leftover character gives nothing"},
      {"Z", "", "a lone character"},
      {"====\r\n -_", "", "nothing but skipped bytes"},
      {" Z-m_9\tv\x80\xFF", "foo", "blanks, URL-safe marks and high bytes skipped"},
      // Two padded blocks decode as one stream "Zm8Zm8" (six characters: four bytes).
      {"Zm8=Zm8=", std::string("fo\x19\x9B", 4), "padding in the middle is skipped, not a block end"},
      {"", "", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoBase64::Base64ToStr(c.coded), c.plain);
  }
  EXPECT_EQ(TzoBase64::Base64ToStr("Zm8=Zm8="), TzoBase64::Base64ToStr("Zm8Zm8"));
}

TEST(TzoBase64, LargeInputWithRandomNoiseMatchesPython) {
  const std::string bytes = RandomBytes(1 << 20, 42);
  std::string coded = TzoBase64::StrToBase64(bytes, true);
  EXPECT_EQ(TzoBase64::Base64ToStr(coded), bytes);
  // Python's non-validating decoder drops the same characters.
  coded.insert(1000, " -_!");
  EXPECT_EQ(TzoBase64::Base64ToStr(coded),
            test::Python("import sys,base64;sys.stdout.buffer.write(base64.b64decode(sys.stdin.buffer.read()))",
                         coded));
}

// Random texts of symbols with junk anywhere ("=" mid-stream, line breaks, blanks, URL-safe marks, high
// bytes) against python's decoder applied to the tolerant rules: only alphabet characters count, as
// one stream, and a single leftover character gives nothing. Long runs of symbols take the whole-group
// path, junk the character path, so both and the switches between them are covered.
TEST(TzoBase64, RandomTolerantTextsAgreeWithPython) {
  std::mt19937 random(11);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string junk = std::string("=\r\n -_*\t\x80\xFF", 11) + std::string(1, '\0');
  std::vector<std::string> texts;
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const size_t length = random() % 120;
    for (size_t i = 0; i < length; ++i) {
      const bool noise = random() % (round % 4 == 0 ? 3 : 25) == 0;
      text += noise ? junk[random() % junk.size()] : alphabet[random() % alphabet.size()];
    }
    texts.push_back(std::move(text));
  }
  ExpectTolerantDecodesLikePython(texts);
}

// Runs of symbols long enough for the decoder's widest path (32 characters a step) with one byte of
// every value at every place of such a run, each text with random symbols before and after it so that
// the run starts at every place of a group, against python's decoder under the tolerant rules.
TEST(TzoBase64, EveryByteAtEveryPlaceOfALongRunAgreesWithPython) {
  std::mt19937 random(17);
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::vector<std::string> texts;
  for (int byte = 0; byte < 256; ++byte) {
    for (size_t place = 0; place < 40; ++place) {
      std::string text(texts.size() % 7 + 70, '\0');
      for (char& c : text) c = alphabet[random() % alphabet.size()];
      text[texts.size() % 7 + place] = static_cast<char>(byte);
      texts.push_back(std::move(text));
    }
  }
  ExpectTolerantDecodesLikePython(texts);
}

// The decoder fed in pieces of any size gives what Base64ToStr gives for the whole text, junk between
// the characters and partial final groups included.
TEST(Base64Decoder, AnySplitDecodesLikeTheWholeText) {
  std::mt19937 random(5);
  const std::string junk = "=\r\n -_*";
  for (int round = 0; round < 400; ++round) {
    std::string text = TzoBase64::StrToBase64(RandomBytes(random() % 200, round), round % 2 == 0);
    for (int i = 0; i < 5; ++i) text.insert(random() % (text.size() + 1), 1, junk[random() % junk.size()]);
    if (round % 3 == 0 && !text.empty()) text.pop_back();
    const std::string whole = TzoBase64::Base64ToStr(text);
    Base64Decoder decoder;
    std::string pieces;
    for (size_t at = 0; at < text.size();) {
      const size_t n = std::min<size_t>(text.size() - at, 1 + random() % 9);
      std::string out(Base64Decoder::MaxOutput(n), '\0');
      out.resize(decoder.Decode(AnsiStringView(text).substr(at, n), out.data()));
      pieces += out;
      at += n;
    }
    char tail[2];
    pieces.append(tail, decoder.Finish(tail));
    ASSERT_EQ(pieces, whole) << text;
  }
}

}  // namespace
}  // namespace zo
