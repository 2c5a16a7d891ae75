/*
 * Tests a zlib format at level 9 whose inflated payload is a 32-bit little-endian length followed
 * by the bytes. CompressString writes it, and DecompressString and the incremental
 * StringDecompressor read it back. Python's zlib, driven through PyZlib, serves as an independent
 * reference in both directions. Other tests check that damaged streams raise zlib's own message
 * text, that streams claiming huge lengths are refused without allocating that memory, and that
 * CreateGuidStr and CreateId produce the expected form without repeats.
 */
#include "foundation/text/zoStringCompression.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::AllBytes;

// Bytes that deflate cannot shrink (a fixed linear congruential sequence).
std::string NoiseBytes(std::size_t n) {
  // The generator is deterministic, so every run sees the same bytes.
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (char& c : s) {
    x = x * 1103515245u + 12345u;
    // Only the top byte of each 32-bit state is kept, because the low bits of a power-of-two
    // linear congruential generator repeat with short periods.
    c = static_cast<char>(x >> 24);
  }
  return s;
}

// Lowest byte first, the same layout that struct.pack('<i') gives in Python.
std::string LittleEndian32(uint32_t n) {
  return {static_cast<char>(n & 0xFF), static_cast<char>((n >> 8) & 0xFF),
          static_cast<char>((n >> 16) & 0xFF), static_cast<char>(n >> 24)};
}

// Runs python with zlib, struct, sys and gzip imported; the script reads stdin as d and writes w.
std::string PyZlib(const std::string& body, const std::string& input = {}) {
  // input is piped to the script's stdin, and the script's raw stdout bytes, which hold only w,
  // are returned.
  return test::Python(
      "import sys,zlib,struct,gzip\n"
      "d=sys.stdin.buffer.read()\n" +
          body + "\nsys.stdout.buffer.write(w)\n",
      input);
}

struct Sample {
  const char* note;
  std::string bytes;
};

// The samples span empty input, a tiny string, every byte value, highly compressible text and
// 300000 incompressible bytes.
std::vector<Sample> Samples() {
  return {
      {"empty", ""},
      {"abc", "abc"},
      {"every byte value", AllBytes()},
      {"long repetitive text",
       [] {
         std::string s;
         // 20000 lines whose number cycles through 0 to 96, so the text repeats heavily.
         for (int i = 0; i < 20000; ++i) s += "stowgate " + std::to_string(i % 97) + "\n";
         return s;
       }()},
      {"incompressible", NoiseBytes(300000)},
  };
}

TEST(StringCompression, CompressedFormInflatesInPythonToLengthAndBytes) {
  for (const Sample& c : Samples()) {
    SCOPED_TRACE(c.note);
    const AnsiString packed = StringCompression::CompressString(c.bytes);
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed.substr(0, 2), "\x78\xDA");  // zlib header of level 9
    // wbits 15 accepts only the zlib format and checks the Adler-32 trailer.
    const std::string payload = PyZlib("w=zlib.decompress(d,15)", packed);
    // For "abc" the payload must be 03 00 00 00 followed by the three bytes.
    EXPECT_EQ(payload, LittleEndian32(static_cast<uint32_t>(c.bytes.size())) + c.bytes);
  }
}

TEST(StringCompression, ExpandsStreamsThatPythonCompressed) {
  for (const Sample& c : Samples()) {
    SCOPED_TRACE(c.note);
    const std::string stream = PyZlib("w=zlib.compress(struct.pack('<i',len(d))+d,9)", c.bytes);
    EXPECT_EQ(StringCompression::DecompressString(stream), c.bytes);
  }
}

// The 12 bytes are the two header bytes, the deflate data for the four zero length bytes, and the
// Adler-32 value 00 04 00 01, which is a = 1 and b = 4 after four zero bytes.
TEST(StringCompression, EmptyStringHasTheKnownTwelveBytes) {
  const std::string expected("\x78\xDA\x63\x60\x60\x60\x00\x00\x00\x04\x00\x01", 12);
  EXPECT_EQ(StringCompression::CompressString(""), expected);
  EXPECT_EQ(StringCompression::DecompressString(expected), "");
}

TEST(StringCompression, IgnoresInflatedDataAfterTheLengthAndBytesAfterTheStream) {
  // The length field says 3 while six bytes follow, and only the first three are returned.
  const std::string longer = PyZlib("w=zlib.compress(struct.pack('<i',3)+b'abcdef',9)");
  EXPECT_EQ(StringCompression::DecompressString(longer), "abc");
  // Bytes after the end of the zlib stream are not read.
  EXPECT_EQ(StringCompression::DecompressString(StringCompression::CompressString("xyz") + "trailing junk"),
            "xyz");
}

TEST(StringCompression, DamagedOrLyingStreamsRaiseZlibsText) {
  const std::string abc = StringCompression::CompressString("abcdefghij");
  std::string badCheck = abc;
  // Flipping the lowest bit of the last byte breaks the Adler-32 trailer.
  badCheck.back() = static_cast<char>(badCheck.back() ^ 0x01);
  struct Case {
    const char* note;
    std::string stream;
    const char* message;
  } cases[] = {
      {"gzip stream", PyZlib("w=gzip.compress(struct.pack('<i',3)+b'abc')"), "data error"},
      {"raw deflate",
       PyZlib("c=zlib.compressobj(9,zlib.DEFLATED,-15);w=c.compress(struct.pack('<i',3)+b'abc')+c.flush()"),
       "data error"},
      {"wrong Adler-32 check value", badCheck, "data error"},
      {"not a stream at all", "hello world", "data error"},
      {"empty input", "", "data error"},
      {"stream cut inside the data", abc.substr(0, abc.size() - 7), "data error"},
      {"stream cut inside the length", abc.substr(0, 3), "data error"},
      {"payload shorter than the length field", PyZlib("w=zlib.compress(b'\\x01\\x02',9)"), "data error"},
      {"length larger than the bytes that follow", PyZlib("w=zlib.compress(struct.pack('<i',10)+b'abc',9)"),
       "data error"},
      {"negative length", PyZlib("w=zlib.compress(struct.pack('<i',-1)+b'abc',9)"), "data error"},
      {"preset dictionary requested",
       PyZlib("c=zlib.compressobj(9,zlib.DEFLATED,15,8,0,b'dictionary');w=c.compress(struct.pack('<i',3)+b'"
              "abc')+c.flush()"),
       "need dictionary"},
  };
  // Every length mismatch and every malformed stream surfaces as zlib's "data error", and a stream
  // that needs a preset dictionary reports "need dictionary".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    try {
      (void)StringCompression::DecompressString(c.stream);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

// Fed in pieces, the decompressor hands out what DecompressString returns, tells the length before the
// first byte, and never hands out a piece larger than it inflates at a time.
TEST(StringCompression, DecompressorInPiecesGivesTheSameBytes) {
  // Noise followed by a long run of one byte makes the output pieces vary in size.
  const std::string payload = NoiseBytes(300'000) + std::string(200'000, 'z');
  const std::string stream = StringCompression::CompressString(payload) + "trailing junk";
  // Piece sizes of 1 and 7 split the header and the length field across Feed calls, and the last
  // size feeds the whole stream at once.
  for (const size_t pieceSize : {size_t{1}, size_t{7}, size_t{4096}, stream.size()}) {
    SCOPED_TRACE(pieceSize);
    uint64_t announced = 0;
    std::string out;
    size_t largest = 0;
    // The length callback must run before any output, which the empty check on out confirms.
    StringDecompressor decompressor([&](uint64_t length) {
      EXPECT_TRUE(out.empty());
      announced = length;
    });
    for (size_t at = 0; at < stream.size(); at += pieceSize) {
      // substr clamps the last piece to the bytes that remain.
      decompressor.Feed(AnsiStringView(stream).substr(at, pieceSize), [&](AnsiStringView piece) {
        largest = std::max(largest, piece.size());
        out.append(piece);
      });
    }
    // Finish is called after the last Feed, and the trailing junk fed before it must not cause an
    // error.
    decompressor.Finish();
    EXPECT_EQ(announced, payload.size());
    // Comparing with == keeps a failure from printing half a megabyte of bytes.
    EXPECT_TRUE(out == payload);
    EXPECT_LE(largest, 64U * 1024);
  }
  // A length check that throws stops before a byte is handed out.
  StringDecompressor refusing([](uint64_t) { throw Exception(std::string("too large")); });
  bool handedOut = false;
  EXPECT_THROW(refusing.Feed(stream, [&](AnsiStringView) { handedOut = true; }), Exception);
  EXPECT_FALSE(handedOut);
}

// getrusage reports the peak resident size, which Linux gives in KiB.
long PeakRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(StringCompression, BombsAreRefusedBeforeTheClaimedSizeIsAllocated) {
  // Small streams of zeros that claim the largest length, a length above the cap, and a length within
  // the cap that the stream cannot expand to.
  struct Case {
    const char* note;
    std::string stream;
  } cases[] = {
      {"largest 32-bit length", PyZlib("w=zlib.compress(struct.pack('<i',0x7FFFFFFF)+bytes(8<<20),9)")},
      {"just above the cap", PyZlib("w=zlib.compress(struct.pack('<i',(1<<30)+1)+bytes(8<<20),9)")},
      {"within the cap, beyond what the stream holds",
       PyZlib("w=zlib.compress(struct.pack('<i',(1<<30)-1)+bytes(1<<20),9)")},
  };
  const long before = PeakRssKiB();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Keeping the streams small means any memory growth must come from the claimed length.
    ASSERT_LT(c.stream.size(), 64u * 1024);
    EXPECT_THROW((void)StringCompression::DecompressString(c.stream), Exception);
  }
  // Peak RSS is a high-water mark, so growth below 64 MiB shows that no claimed gigabyte was
  // allocated, even briefly.
  EXPECT_LT(PeakRssKiB() - before, 64 * 1024) << "peak memory grew by more than 64 MiB";
}

TEST(StringCompression, LargeHonestStreamExpandsInFull) {
  // 20 MiB of zeros with an honest length below the cap must still expand in full.
  const std::string stream = PyZlib("w=zlib.compress(struct.pack('<i',20<<20)+bytes(20<<20),9)");
  const AnsiString out = StringCompression::DecompressString(stream);
  EXPECT_EQ(out.size(), std::size_t{20} << 20);
  EXPECT_EQ(out.find_first_not_of('\0'), AnsiString::npos);
}

bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Each text is 38 characters: braces at positions 1 and 38, hyphens at 10, 15, 20 and 25, and
// upper-case hex digits everywhere else. 20000 calls must give 20000 distinct texts.
TEST(StringCompression, GuidTextsHaveTheStandardFormAndNeverRepeat) {
  std::set<AnsiString> seen;
  for (int i = 0; i < 20000; ++i) {
    const AnsiString g = StringCompression::CreateGuidStr();
    ASSERT_EQ(g.size(), 38u) << g;
    for (std::size_t p = 0; p < g.size(); ++p) {
      const std::size_t pos = p + 1;  // 1-based, as the format is described
      if (pos == 1) {
        ASSERT_EQ(g[p], '{') << g;
      } else if (pos == 38) {
        ASSERT_EQ(g[p], '}') << g;
      } else if (pos == 10 || pos == 15 || pos == 20 || pos == 25) {
        ASSERT_EQ(g[p], '-') << g;
      } else {
        ASSERT_TRUE(IsUpperHex(g[p])) << g;
      }
    }
    ASSERT_TRUE(seen.insert(g).second) << "repeated " << g;
  }
}

// Identifiers are 32 upper-case hex digits with no braces or hyphens, and 20000 of them must all
// differ.
TEST(StringCompression, IdentifiersAre32UpperHexDigitsAndNeverRepeat) {
  std::set<AnsiString> seen;
  for (int i = 0; i < 20000; ++i) {
    const AnsiString id = StringCompression::CreateId();
    ASSERT_EQ(id.size(), 32u) << id;
    for (char c : id) ASSERT_TRUE(IsUpperHex(c)) << id;
    ASSERT_TRUE(seen.insert(id).second) << "repeated " << id;
  }
}

}  // namespace
}  // namespace zo
