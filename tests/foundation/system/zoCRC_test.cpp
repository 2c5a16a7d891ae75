/*
 * Checks the CRC-32 routines against zlib.crc32, run through a Python helper. The cases are the
 * standard check value, random buffers of many sizes, wide text narrowed one unit per byte, whole
 * files read in blocks, and a running CRC carried across buffers. Empty input, missing or
 * unreadable files and null buffers give 0 instead of raising.
 */
#include "foundation/system/zoCRC.h"

#include <random>
#include <string>

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::RandomBytes;

// zlib.crc32 prints an unsigned decimal, so stoul plus a cast to uint32_t gives the same number.
uint32_t PythonCrc(const std::string& bytes) {
  return static_cast<uint32_t>(
      std::stoul(test::Python("import sys,zlib;print(zlib.crc32(sys.stdin.buffer.read()),end='')", bytes)));
}

TEST(TzoCRC, CheckValueAndZlibAgreement) {
  // 0xCBF43926 is the standard CRC-32 check value for the nine digits.
  EXPECT_EQ(TzoCRC::GetFromString(std::string_view("123456789")), 0xCBF43926u);
  EXPECT_EQ(TzoCRC::GetFromString(std::string_view()), 0u);
  // The sizes sit on either side of 8 and 4096, plus one large size.
  const size_t sizes[] = {1, 7, 8, 9, 4095, 4096, 4097, 70000};
  std::string joined;
  std::string ours;
  std::string sizeList;
  for (const size_t size : sizes) {
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    joined += bytes;
    ours += std::to_string(TzoCRC::GetFromString(bytes)) + "\n";
    sizeList += std::to_string(size) + ",";
  }
  // One Python run checks all sizes: it slices the joined bytes by the same size list and prints
  // one CRC per line, matching the order of ours.
  EXPECT_EQ(ours, test::Python("import sys,zlib\n"
                               "d=sys.stdin.buffer.read();p=0\n"
                               "for n in [" + sizeList + "]:\n"
                               "  print(zlib.crc32(d[p:p+n]));p+=n\n",
                               joined));
}

TEST(TzoCRC, WideTextIsTakenOneBytePerUnit) {
  std::string bytes;
  String wide;
  for (int i = 0; i < 9000; ++i) {  // longer than the narrowing block
    bytes.push_back(static_cast<char>(i % 256));
    wide.push_back(static_cast<char16_t>(i % 256));
  }
  // Units below 256 are taken as single bytes, so both inputs give the same CRC.
  EXPECT_EQ(TzoCRC::GetFromString(StringView(wide)), TzoCRC::GetFromString(bytes));
  EXPECT_EQ(TzoCRC::GetFromString(StringView(u"")), 0u);
  // A unit above 255, such as U+0100, cannot be narrowed and raises EConvertError.
  try {
    (void)TzoCRC::GetFromString(StringView(u"ab\u0100"));
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), kMsgLongStringConversion);
    EXPECT_EQ(e.ClassName(), "EConvertError");
  }
}

TEST(TzoCRC, FileCrcStreamsTheWholeFile) {
  const test::TempDir dir;
  const std::string bytes = RandomBytes(200001, 3);  // several 64000-byte blocks and a short one
  test::WriteFileBytes(dir.Path() / "big", bytes);
  test::WriteFileBytes(dir.Path() / "empty", "");
  EXPECT_EQ(TzoCRC::GetFromFile(Utf8ToString(dir.Folder() + "big")), PythonCrc(bytes));
  EXPECT_EQ(TzoCRC::GetFromFile(Utf8ToString(dir.Folder() + "empty")), 0u);
  // Missing files and folders give 0 instead of raising.
  EXPECT_EQ(TzoCRC::GetFromFile(Utf8ToString(dir.Folder() + "missing")), 0u);
  EXPECT_EQ(TzoCRC::GetFromFile(Utf8ToString(dir.Folder())), 0u) << "a folder cannot be read";
}

TEST(TzoCRC, RunningCrcContinuesAcrossBuffers) {
  const std::string bytes = RandomBytes(10000, 9);
  // The CRC of the first 3333 bytes, started from 0, is fed back as the seed for the rest, and the
  // result must equal the CRC of the whole buffer.
  const uint32_t first = Crc32(0, bytes.data(), 3333);
  EXPECT_EQ(Crc32(first, bytes.data() + 3333, static_cast<int32_t>(bytes.size() - 3333)),
            TzoCRC::GetFromString(bytes));
  // A null buffer gives 0 whatever the seed.
  EXPECT_EQ(Crc32(0x12345678u, nullptr, 100), 0u);
  EXPECT_EQ(Crc32(first, bytes.data(), -1), first) << "a negative length adds nothing";
}

}  // namespace
}  // namespace zo
