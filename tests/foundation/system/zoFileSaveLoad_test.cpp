/*
 * Tests the save, load and merge operations of TzoFiles, each test in its own temporary folder.
 * The SaveLoadTest fixture turns a relative name into both a filesystem path (At), used to write
 * and read raw bytes directly, and the library's String form (P), passed to the calls under test.
 * The save checks cover creating, replacing and appending, keeping permissions and symlinks,
 * failing under a file size limit, and the optional MD5 check measured against the md5sum program.
 * The load checks cover whole and partial reads and sharing modes, and the MergeFiles checks cover
 * missing inputs, appending and the exceptions it raises.
 */
#include "foundation/system/zoFileSaveLoad.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::FileSizeLimit;
using test::RandomBytes;

namespace fs = std::filesystem;

// The digest md5sum computes, in upper case as the check expects it.
std::string Md5sum(const fs::path& file) {
  // md5sum prints the 32 hex characters of the digest ahead of the file name, so the first 32
  // characters are the digest.
  const test::ProgramResult r = test::RunProgram({"md5sum", file.string()});
  // EXPECT rather than ASSERT, so the function still returns a value when the program fails.
  EXPECT_EQ(r.exitCode, 0);
  std::string digest = r.out.substr(0, 32);
  // Upper-cased because the save check compares digests exactly; the lower-case case in
  // Md5CheckAgainstMd5sum relies on this.
  for (char& c : digest) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return digest;
}

class SaveLoadTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& relative) const { return dir_.Path() / relative; }
  // Built by joining dir_.Folder() and the name as text, while At joins with the path operator;
  // both name the same entry.
  String P(const std::string& relative) const { return Utf8ToString(dir_.Folder() + relative); }
  void Write(const std::string& relative, const std::string& bytes) {
    test::WriteFileBytes(At(relative), bytes);
  }
  std::string Read(const std::string& relative) const { return test::ReadFileBytes(At(relative)); }
  // Lists every entry of the test folder by file name, so the tests can prove that no temporary
  // file is left behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path()))
      names.insert(entry.path().filename().string());
    return names;
  }

  test::TempDir dir_;
};

TEST_F(SaveLoadTest, SaveCreatesReplacesAndAppends) {
  // 70000 seeded random bytes, then NUL, CR, LF and 0xFF, so binary and line-ending bytes must
  // pass through unchanged; the explicit length 4 is needed because the literal contains a NUL,
  // where std::string would otherwise stop.
  const std::string bytes = RandomBytes(70000, 1) + std::string("\0\r\n\xFF", 4);
  const struct {
    const char* note;
    const char* before;  // nullptr: no file
    std::string data;
    bool append;
    std::string after;
  } cases[] = {
      {"new file", nullptr, bytes, false, bytes},
      {"empty data creates an empty file", nullptr, "", false, ""},
      {"replaces a longer file", "0123456789", "ab", false, "ab"},
      {"append to a missing file creates it", nullptr, "ab", true, "ab"},
      {"append adds at the end", "old", "new", true, "oldnew"},
      {"empty append leaves the file", "old", "", true, "old"},
  };
  // Each case gets its own file (f0.bin to f5.bin), so no case sees another case's content.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string name = "f" + std::to_string(n++) + ".bin";
    if (c.before != nullptr) Write(name, c.before);
    // The last two arguments turn the MD5 check off; c.append picks between replacing and
    // appending.
    EXPECT_TRUE(TzoFiles::SaveStringToFile(P(name), c.data, c.append, false, ""));
    EXPECT_EQ(Read(name), c.after);
  }
  // Each of the six cases leaves exactly one file, so any further name would be a stray temporary
  // file.
  EXPECT_EQ(Names().size(), std::size(cases));  // no temp files left
}

TEST_F(SaveLoadTest, SaveKeepsWhatTheReplacedFileHad) {
  Write("mode.txt", "old");
  // Mode 0600 is set before the replace, and the replaced file must come out with the same mode.
  fs::permissions(At("mode.txt"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(TzoFiles::SaveStringToFile(P("mode.txt"), "new", false, false, ""));
  EXPECT_EQ(fs::status(At("mode.txt")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  Write("real.txt", "old");
  fs::create_symlink(At("real.txt"), At("link.txt"));
  // Saving through the link must write the target and leave the link itself a link.
  EXPECT_TRUE(TzoFiles::SaveStringToFile(P("link.txt"), "through", false, false, ""));
  EXPECT_TRUE(fs::is_symlink(At("link.txt")));
  EXPECT_EQ(Read("real.txt"), "through");

  // A hidden file is appended to, not replaced.
  Write(".state", "keep");
  EXPECT_TRUE(TzoFiles::SaveStringToFile(P(".state"), "+", true, false, ""));
  EXPECT_EQ(Read(".state"), "keep+");
}

TEST_F(SaveLoadTest, SaveFailuresKeepTheOldContent) {
  Write("target.bin", "precious");
  const std::string big = RandomBytes(300000, 2);
  {
    // The limit lives only in this block, so the writes after it are not cut off.
    const FileSizeLimit limit(65536);  // writes break off after 64 KiB
    EXPECT_FALSE(TzoFiles::SaveStringToFile(P("target.bin"), big, false, false, ""));
    EXPECT_EQ(Read("target.bin"), "precious");
    // A failed append must not leave a partial tail on the old bytes either.
    EXPECT_FALSE(TzoFiles::SaveStringToFile(P("target.bin"), big, true, false, ""));
    EXPECT_EQ(Read("target.bin"), "precious");
  }
  // After both failures the folder holds only the target.
  EXPECT_EQ(Names(), std::set<std::string>{"target.bin"});
  fs::create_directory(At("folder"));
  // A folder name and a path whose parent is missing both fail, and the folder survives.
  EXPECT_FALSE(TzoFiles::SaveStringToFile(P("folder"), "x", false, false, ""));
  EXPECT_FALSE(TzoFiles::SaveStringToFile(P("no/such.bin"), "x", false, false, ""));
  EXPECT_TRUE(fs::is_directory(At("folder")));
}

TEST_F(SaveLoadTest, Md5CheckAgainstMd5sum) {
  const std::string first = RandomBytes(5000, 3);
  const std::string second = RandomBytes(777, 4);
  Write("oracle.bin", first);
  // The two oracle digests cover the first part alone and the first and second parts together.
  const std::string firstDigest = Md5sum(At("oracle.bin"));
  Write("oracle.bin", first + second);
  const std::string bothDigest = Md5sum(At("oracle.bin"));

  EXPECT_TRUE(TzoFiles::SaveStringToFile(P("d.bin"), first, false, true, firstDigest));
  // With Append the digest covers old and new bytes together.
  EXPECT_FALSE(
      TzoFiles::SaveStringToFile(P("d.bin"), second, true, true, Md5sum(At("oracle.bin")).substr(1)));
  // Rewrites d.bin from scratch, because a failed check keeps the written bytes (see e.bin below),
  // so the failed append may have left them in place.
  EXPECT_TRUE(TzoFiles::SaveStringToFile(P("d.bin"), first, false, true, firstDigest));
  EXPECT_TRUE(TzoFiles::SaveStringToFile(P("d.bin"), second, true, true, bothDigest));
  // A lower-case digest never matches, and the written file stays.
  std::string lower = firstDigest;
  for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_FALSE(TzoFiles::SaveStringToFile(P("e.bin"), first, false, true, lower));
  EXPECT_EQ(Read("e.bin"), first);
}

TEST_F(SaveLoadTest, LoadWholeOrFirstBytes) {
  const std::string hundred = RandomBytes(100, 5);
  Write("100.bin", hundred);
  Write("5.bin", "12345");
  AnsiString data = "unchanged";
  // A missing file and an empty name both fail, and data keeps its old value.
  EXPECT_FALSE(TzoFiles::LoadFileToString(P("missing.bin"), data));
  EXPECT_FALSE(TzoFiles::LoadFileToString(P(""), data));
  EXPECT_EQ(data, "unchanged");

  const struct {
    const char* file;
    int32_t maxSize;  // -1: the whole-file overload
    bool ok;
    std::string expected;
  } cases[] = {
      {"100.bin", -1, true, hundred},
      {"100.bin", 10, true, hundred.substr(0, 10)},
      {"100.bin", 0, true, ""},
      {"5.bin", 10, true, "12345"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.maxSize));
    data = "x";
    // A maxSize of -1 picks the two-argument overload; any other value goes to the size-limited
    // one.
    const bool ok = c.maxSize < 0 ? TzoFiles::LoadFileToString(P(c.file), data)
                                  : TzoFiles::LoadFileToString(P(c.file), data, c.maxSize);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(data, c.expected);
  }
  // The int32_t literal picks the size-limited overload, and a negative size makes the load fail.
  EXPECT_FALSE(TzoFiles::LoadFileToString(P("5.bin"), data, int32_t{-1}));
}

TEST_F(SaveLoadTest, SharingBetweenOpens) {
  Write("shared.txt", "content");
  AnsiString data;
  {
    // Someone holds the file for writing without sharing.
    const posix::UniqueFd writer = posix::OpenWithMode(At("shared.txt").string(), posix::kOpenReadWrite);
    ASSERT_TRUE(writer);
    // The default load is refused while the writer is open; kShareDenyNone lets it read the bytes
    // anyway.
    EXPECT_FALSE(TzoFiles::LoadFileToString(P("shared.txt"), data));
    EXPECT_TRUE(TzoFiles::LoadFileToString(P("shared.txt"), data, posix::kShareDenyNone));
    EXPECT_EQ(data, "content");
  }
  {
    // Readers that deny writing share with each other but keep appends out.
    const posix::UniqueFd reader = posix::OpenWithMode(At("shared.txt").string(), kOpenReadShareDenyWrite);
    ASSERT_TRUE(reader);
    EXPECT_TRUE(TzoFiles::LoadFileToString(P("shared.txt"), data));
    EXPECT_FALSE(TzoFiles::SaveStringToFile(P("shared.txt"), "more", true, false, ""));
  }
  // Once the reader is closed the same append works.
  EXPECT_TRUE(TzoFiles::SaveStringToFile(P("shared.txt"), "more", true, false, ""));
  EXPECT_EQ(Read("shared.txt"), "contentmore");
}

TEST_F(SaveLoadTest, MergeFiles) {
  const std::string big = RandomBytes(200000, 6);
  Write("first.bin", big);
  Write("second.bin", "head");
  // A missing source or a missing destination fails; the destination is neither created nor
  // changed.
  EXPECT_FALSE(TzoFiles::MergeFiles(P("missing.bin"), P("second.bin")));
  EXPECT_FALSE(TzoFiles::MergeFiles(P("first.bin"), P("missing.bin")));
  EXPECT_EQ(Read("second.bin"), "head");
  EXPECT_FALSE(fs::exists(At("missing.bin")));

  // The 200000 bytes of first.bin are added after "head" in second.bin, and first.bin stays as it
  // was.
  EXPECT_TRUE(TzoFiles::MergeFiles(P("first.bin"), P("second.bin")));
  EXPECT_EQ(Read("second.bin"), "head" + big);
  EXPECT_EQ(Read("first.bin"), big);

  try {
    (void)TzoFiles::MergeFiles(P("first.bin"), P("first.bin"));  // held by its own first open
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.ClassName(), kFileOpenErrorClass);
    // rfind with start 0 returning 0 checks that the message begins with the quoted path.
    EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + At("first.bin").string() + "\". ", 0), 0u);
  }
  Write("small.bin", "tail");
  {
    // With writes cut off after 64 KiB, the 200000-byte merge throws a write error, and small.bin
    // still holds only "tail".
    const FileSizeLimit limit(65536);
    try {
      (void)TzoFiles::MergeFiles(P("first.bin"), P("small.bin"));
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.what(), kMsgStreamWriteError);
      EXPECT_EQ(e.ClassName(), kWriteErrorClass);
    }
  }
  EXPECT_EQ(Read("small.bin"), "tail");
}

}  // namespace
}  // namespace zo
