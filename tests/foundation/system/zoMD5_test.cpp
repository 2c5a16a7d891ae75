/*
 * Tests the TzoMD5 digests of strings, buffers and files, all in upper-case hex. The RFC 1321
 * suite runs through both the string and the pointer-and-length entry points. Binary inputs around
 * block boundaries are checked against Python's hashlib, and file digests against the md5sum
 * program, including links and empty files. Further tests cover missing files and folders, open
 * modes and unreadable files, and several of them expect kEmptyDigest when nothing is read.
 */
#include "foundation/system/zoMD5.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::RandomBytes;

// The digest of zero bytes, expected wherever nothing is read.
constexpr const char* kEmptyDigest = "D41D8CD98F00B204E9800998ECF8427E";


TEST(TzoMD5, Rfc1321SuiteInUpperCase) {
  struct Case {
    const char* in;
    const char* digest;
  } cases[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TzoMD5::GetMD5FromString(c.in), c.digest);
    const std::string in(c.in);
    // The same input through the pointer-and-length overload must give the same digest.
    EXPECT_EQ(TzoMD5::GetMD5(in.data(), static_cast<int32_t>(in.size())), c.digest);
  }
}

TEST(TzoMD5, BinaryInputsAroundBlockBoundariesMatchHashlib) {
  // Lengths around the 56-byte padding limit, the 64-byte block and the 16 KiB piece size; one python
  // run digests every slice.
  const size_t sizes[] = {55, 56, 57, 63, 64, 65, 16383, 16384, 16385, 100000};
  std::string joined;
  std::string ours;
  std::string sizeList;
  for (const size_t size : sizes) {
    // Each slice is seeded by its size, so the slices differ and every run produces the same
    // bytes.
    const std::string bytes = RandomBytes(size, static_cast<unsigned>(size));
    joined += bytes;
    ours += TzoMD5::GetMD5FromString(bytes) + "\n";
    sizeList += std::to_string(size) + ",";
  }
  // Python reads all slices from stdin, cuts them apart by the size list (a trailing comma is
  // allowed there) and prints one upper-case digest per line, matching the newline-joined digests
  // in ours.
  EXPECT_EQ(ours, test::Python("import sys,hashlib\n"
                               "d=sys.stdin.buffer.read();p=0\n"
                               "for n in [" + sizeList + "]:\n"
                               "  print(hashlib.md5(d[p:p+n]).hexdigest().upper());p+=n\n",
                               joined));
}

TEST(TzoMD5, NegativeOrNullBufferDigestsNothing) {
  const char byte = 'x';
  // A negative length or a null pointer digests nothing at all, rather than failing.
  EXPECT_EQ(TzoMD5::GetMD5(&byte, -5), kEmptyDigest);
  EXPECT_EQ(TzoMD5::GetMD5(nullptr, 10), kEmptyDigest);
}

TEST(TzoMD5, SelfTestPassesAndStartupCheckIsQuiet) {
  EXPECT_TRUE(TzoMD5::MD5SelfTest());
  EXPECT_NO_THROW(TzoMD5::StartupCheck());
}

TEST(TzoMD5, FileDigestAgreesWithMd5sum) {
  const test::TempDir dir;
  const auto file = dir.Path() / "d\xC3\xBC" "ta.bin";  // a non-ASCII name
  const std::string bytes = RandomBytes(300000, 7);
  test::WriteFileBytes(file, bytes);
  const test::ProgramResult md5sum = test::RunProgram({"md5sum", file.string()});
  ASSERT_EQ(md5sum.exitCode, 0);
  // md5sum prints the digest first; the first 32 characters are upper-cased to match the library's
  // form.
  std::string expected = md5sum.out.substr(0, 32);
  for (char& c : expected) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(TzoMD5::GetMD5FromFile(Utf8ToString(file.string())), expected);

  const auto link = dir.Path() / "link";
  std::filesystem::create_symlink(file, link);
  EXPECT_EQ(TzoMD5::GetMD5FromFile(Utf8ToString(link.string())), expected) << "links are followed";

  const auto empty = dir.Path() / "empty";
  test::WriteFileBytes(empty, "");
  EXPECT_EQ(TzoMD5::GetMD5FromFile(Utf8ToString(empty.string())), kEmptyDigest);
}

TEST(TzoMD5, MissingFileOrFolderRaisesNotFound) {
  const test::TempDir dir;
  // A missing file and a folder both raise the same "not found" message with the name in it.
  for (const String& name : {Utf8ToString(dir.Folder() + "missing.txt"), Utf8ToString(dir.Path().string())}) {
    SCOPED_TRACE(StringToUtf8(name));
    try {
      (void)TzoMD5::GetMD5FromFile(name);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"file " + name + u" not found");
    }
  }
}

TEST(TzoMD5, OpenModes) {
  const test::TempDir dir;
  const auto file = dir.Path() / "f.txt";
  test::WriteFileBytes(file, "abc");
  const String name = Utf8ToString(file.string());
  struct Case {
    uint16_t mode;
    const char* digest;
    const char* note;
  } cases[] = {
      {0, "900150983CD24FB0D6963F7D28E17F72", "read"},
      {64, "900150983CD24FB0D6963F7D28E17F72", "read, others read and write"},
      {2, "900150983CD24FB0D6963F7D28E17F72", "read and write"},
      {1 | 32, kEmptyDigest, "write only: the file cannot be read and counts as empty"},
      {65280, "900150983CD24FB0D6963F7D28E17F72", "create never truncates the file being digested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoMD5::GetMD5FromFile(name, c.mode), c.digest);
  }
  // No open mode changed the file, not even the create mode.
  EXPECT_EQ(test::ReadFileBytes(file), "abc");
}

TEST(TzoMD5, UnreadableFileGivesEmptyDigest) {
  // Root reads files even without permissions, so the test would not show the empty result.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const test::TempDir dir;
  const auto file = dir.Path() / "secret";
  test::WriteFileBytes(file, "abc");
  // Mode 0 removes every permission, so the open for reading fails and the file counts as empty.
  chmod(file.c_str(), 0);
  EXPECT_EQ(TzoMD5::GetMD5FromFile(Utf8ToString(file.string())), kEmptyDigest);
}

}  // namespace
}  // namespace zo
