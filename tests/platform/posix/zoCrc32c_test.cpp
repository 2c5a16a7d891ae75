// Tests of the CRC-32C: the test vectors of RFC 3720 (iSCSI, which uses CRC-32C) and the
// join of checksums of pieces against the checksum of the whole, at every length around the cut-over
// between its two ways of shifting.
#include "platform/posix/zoCrc32c.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(Crc32c, MatchesTheTestVectorsOfRfc3720) {
  std::string ascending(32, '\0');
  std::string descending(32, '\0');
  for (int i = 0; i < 32; ++i) {
    ascending[i] = static_cast<char>(i);
    descending[i] = static_cast<char>(31 - i);
  }
  struct Case {
    std::string bytes;
    uint32_t crc;
  } cases[] = {
      {std::string(32, '\0'), 0x8A9136AA},
      {std::string(32, '\xFF'), 0x62A8AB43},
      {ascending, 0x46DD794E},
      {descending, 0x113FDB5C},
      {"123456789", 0xE3069283},  // the catalogue's check value
      {"", 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Crc32c(0, c.bytes), c.crc);
    // Continued piece by piece, the checksum is the same.
    uint32_t crc = 0;
    for (const char byte : c.bytes) crc = Crc32c(crc, std::string_view(&byte, 1));
    EXPECT_EQ(crc, c.crc);
  }
}

// Long runs are taken several blocks at once; the same bytes fed one at a time give the same checksum.
TEST(Crc32c, LongRunsGiveWhatBytesOneAtATimeGive) {
  const std::string bytes = test::RandomBytes(200'003, 7);
  uint32_t crc = 0;
  for (const char byte : bytes) crc = Crc32c(crc, std::string_view(&byte, 1));
  EXPECT_EQ(Crc32c(0, bytes), crc);
  EXPECT_EQ(Crc32c(Crc32c(0, bytes.substr(0, 5)), bytes.substr(5)), crc);
}

// Runs long enough to be folded 256 bytes at a time, at every length around the fold's steps, starting
// anywhere in memory and from any checksum, give what bytes one at a time give.
TEST(Crc32c, FoldedRunsGiveWhatBytesOneAtATimeGive) {
  const std::string bytes = test::RandomBytes(1'600, 11);
  for (size_t start = 0; start < 4; ++start) {
    for (size_t length = 1'000; length + start <= bytes.size(); ++length) {
      const std::string_view run(bytes.data() + start, length);
      const uint32_t from = static_cast<uint32_t>(length * 2654435761U);
      uint32_t crc = from;
      for (const char byte : run) crc = Crc32c(crc, std::string_view(&byte, 1));
      ASSERT_EQ(Crc32c(from, run), crc) << "from byte " << start << ", " << length << " bytes";
    }
  }
}

TEST(Crc32c, JoinedChecksumsOfPiecesAreTheChecksumOfTheWhole) {
  const std::string bytes = test::RandomBytes(3'000'000, 61);
  for (const size_t cut : {0UL, 1UL, 7UL, 8UL, 255UL, 256UL, 257UL, 4095UL, 4096UL, 65537UL, 1'000'003UL}) {
    for (const size_t rest : {0UL, 1UL, 3UL, 255UL, 256UL, 257UL, 1000UL, 999'999UL}) {
      SCOPED_TRACE(std::to_string(cut) + " + " + std::to_string(rest));
      const std::string_view a(bytes.data(), cut);
      const std::string_view b(bytes.data() + cut, rest);
      EXPECT_EQ(Crc32cJoin(Crc32c(0, a), Crc32c(0, b), b.size()), Crc32c(0, bytes.substr(0, cut + rest)));
    }
  }
}

}  // namespace
}  // namespace zo::platform
