/*
 * Tests the file utilities of TzoFiles: wiping and secure deletion, unique temporary names, path
 * shortening, placeholder expansion, short paths and special folders, owner lookup and file locks.
 * Every test makes its own test::TempDir, and PathText converts a filesystem path into the
 * library's String. Effects are checked from outside with std::filesystem, a hard link, a Python
 * call and direct opens, rather than through the functions under test.
 */
#include "foundation/system/zoFileUtilities.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoSystemTools.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

String PathText(const fs::path& path) { return Utf8ToString(path.string()); }

TEST(TzoFiles, WipeFileTruncatesRenamesInPlaceAndDeletes) {
  const test::TempDir dir;
  fs::create_directory(dir.Path() / "files");
  fs::create_directory(dir.Path() / "other");
  struct Case {
    std::string content;
    int32_t rewrites;
    int32_t renames;
  };
  // The cases are {content, rewrites, renames}: renames with no rewrites, an empty file, a
  // 200000-byte file with nine rewrites and no renames, and a negative rewrite count; every case
  // must succeed.
  const Case cases[] = {{"abc", 0, 3}, {"", 0, 1}, {test::RandomBytes(200000, 7), 9, 0}, {"x", -2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content.size());
    const fs::path file = dir.Path() / "files" / "secret.txt";
    test::WriteFileBytes(file, c.content);
    // A second name of the same file shows what happened to its bytes.
    const fs::path witness = dir.Path() / "other" / "witness";
    // The hard link keeps the inode reachable after WipeFile removes its name, so the witness's
    // size shows whether the bytes were truncated.
    fs::create_hard_link(file, witness);
    EXPECT_TRUE(TzoFiles::WipeFile(PathText(file), c.rewrites, c.renames));
    // An empty folder shows that the last renamed name was deleted as well.
    EXPECT_TRUE(test::FileNamesIn(dir.Path() / "files").empty());  // no name left behind after the renames
    EXPECT_EQ(fs::file_size(witness), 0u);
    // Removed so that the next case's create_hard_link does not fail on an existing name.
    fs::remove(witness);
  }
}

TEST(TzoFiles, WipeFileLeavesWhatItMustNotWipe) {
  const test::TempDir dir;
  const fs::path target = dir.Path() / "target.txt";
  test::WriteFileBytes(target, "keep me");
  fs::create_symlink(target, dir.Path() / "link.txt");
  fs::create_directory(dir.Path() / "folder");
  // A missing file, a symlink and a folder are each refused.
  for (const fs::path& path : {dir.Path() / "missing.txt", dir.Path() / "link.txt", dir.Path() / "folder"}) {
    SCOPED_TRACE(path.string());
    EXPECT_FALSE(TzoFiles::WipeFile(PathText(path), 0, 1));
  }
  EXPECT_FALSE(TzoFiles::WipeFile(u"", 0, 1));
  // None of the refused calls touched the link's target, the link or the folder.
  EXPECT_EQ(test::ReadFileBytes(target), "keep me");
  EXPECT_TRUE(fs::is_symlink(dir.Path() / "link.txt"));
  EXPECT_TRUE(fs::is_directory(dir.Path() / "folder"));
}

TEST(TzoFiles, SecureDeleteFilesWipesMatchesAndEntersOnlyRealSubfolders) {
  const test::TempDir dir;
  const fs::path root = dir.Path() / "root";
  const fs::path outside = dir.Path() / "outside";
  fs::create_directories(root / "sub" / "deeper");
  fs::create_directory(outside);
  // The hidden file must match "*.txt" too, and f.txt lies outside root, reachable only through
  // the symlink made below.
  for (const fs::path& file : {root / "a.txt", root / "b.log", root / ".hidden.txt", root / "sub" / "c.txt",
                               root / "sub" / "d.log", root / "sub" / "deeper" / "e.txt", outside / "f.txt"}) {
    test::WriteFileBytes(file, "data");
  }
  fs::create_directory_symlink(outside, root / "linked");

  // An empty mask and an empty folder each delete nothing, as the surviving a.txt shows.
  TzoFiles::SecureDeleteFiles(PathText(root), u"", true, 1, 1);
  TzoFiles::SecureDeleteFiles(u"", u"*.txt", true, 1, 1);
  EXPECT_TRUE(fs::exists(root / "a.txt"));

  // Non-recursive in sub: c.txt goes, while d.log, the deeper folder and e.txt inside it stay.
  TzoFiles::SecureDeleteFiles(PathText(root / "sub"), u"*.txt", false, 1,
                              1);  // no trailing "/", no subfolders
  EXPECT_EQ(test::FileNamesIn(root / "sub"), (std::vector<std::string>{"d.log", "deeper"}));
  EXPECT_TRUE(fs::exists(root / "sub" / "deeper" / "e.txt"));

  // Recursive from root with a trailing "/": a.txt, .hidden.txt and e.txt go, but the directory
  // symlink "linked" is not entered, so f.txt keeps its data.
  TzoFiles::SecureDeleteFiles(PathText(root) + u"/", u"*.txt", true, 1, 1);
  EXPECT_EQ(test::FileNamesIn(root), (std::vector<std::string>{"b.log", "linked", "sub"}));
  EXPECT_TRUE(test::FileNamesIn(root / "sub" / "deeper").empty());
  EXPECT_EQ(test::ReadFileBytes(outside / "f.txt"), "data");
}

TEST(TzoFiles, CreateUniqueFilenameCreatesTheTempFileAndNamesAnother) {
  const test::TempDir dir;
  // One call passes the folder without a trailing separator and the other passes the Folder()
  // form; both must work and give different names.
  const String first = TzoFiles::CreateUniqueFilename(Utf8ToString(dir.Path().string()), u"pdf");
  const String second = TzoFiles::CreateUniqueFilename(Utf8ToString(dir.Folder()), u"pdf");
  EXPECT_NE(first, second);
  // The two created files stay; each names its result ("~" and four hex digits padded with "0" to 8,
  // so distinct created files always give distinct results).
  std::vector<String> expected;
  // For example, a created "~1A2B.tmp" has the stem "~1A2B", which is padded to "~1A2B000", so the
  // expected result is that name with ".pdf" in the test folder.
  for (const std::string& created : test::FileNamesIn(dir.Path())) {
    SCOPED_TRACE(created);
    ASSERT_TRUE(std::regex_match(created, std::regex("~[0-9A-F]{4}\\.tmp")));
    EXPECT_EQ(fs::file_size(dir.Path() / created), 0u);
    // Masking with perms::all keeps only the permission bits, which must be exactly 0600.
    EXPECT_EQ(fs::status(dir.Path() / created).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string stem = created.substr(0, created.size() - 4);
    stem.resize(8, '0');
    expected.push_back(Utf8ToString(dir.Folder() + stem + ".pdf"));
  }
  std::vector<String> results{first, second};
  // Both lists are sorted because the order of the calls need not match the order of the directory
  // listing.
  std::sort(results.begin(), results.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(results, expected);
  try {
    (void)TzoFiles::CreateUniqueFilename(PathText(dir.Path() / "missing"), u"pdf");
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(error.ClassName(), "EOSError");
    EXPECT_EQ(std::string(error.what()), posix::ErrorText(ENOENT));
  }
}

TEST(TzoFiles, ShortPath) {
  // The first path fits exactly in 21 and is kept; longer paths replace middle folders with "..."
  // and keep as many leading folders as fit; when none fit, ".../" and the file name are left,
  // even if that is longer than maxlen, as with a bare name.
  const struct {
    String path;
    int32_t maxlen;
    String expected;
  } cases[] = {
      {u"/home/user/report.pdf", 21, u"/home/user/report.pdf"},
      {u"/home/user/documents/projects/2024/report-final.pdf", 30, u"/home/.../report-final.pdf"},
      {u"/home/user/documents/projects/2024/report-final.pdf", 45, u"/home/user/documents/.../report-final.pdf"},
      {u"/a/b/cdefghijklmnop.txt", 10, u".../cdefghijklmnop.txt"},
      {u"abcdefghijkl", 5, u".../abcdefghijkl"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.path));
    EXPECT_EQ(TzoFiles::ShortPath(c.path, c.maxlen), c.expected);
  }
}

TEST(TzoFiles, BuildPathStrExpandsPlaceholders) {
  // %username and %host are replaced by the given names, and true adds a trailing "/".
  EXPECT_EQ(TzoFiles::BuildPathStr(u"/data/%username/%host", true, u"bob", u"box"), u"/data/bob/box/");
  // The upper-case placeholder is replaced as well, and false adds no trailing separator.
  EXPECT_EQ(TzoFiles::BuildPathStr(u"/data/%USERNAME/in", false, u"bob", u"box"), u"/data/bob/in");
}

TEST(TzoFiles, ShortDOSPathAndSpecialFolders) {
  const test::TempDir dir;
  const String existing = Utf8ToString(dir.Folder());
  // An existing path comes back unchanged, and a missing one throws with the path in the message.
  EXPECT_EQ(TzoFiles::GetShortDOSPath(existing), existing);
  const String missing = existing + u"missing.txt";
  try {
    (void)TzoFiles::GetShortDOSPath(missing);
    FAIL() << "no exception";
  } catch (const Exception& error) {
    EXPECT_EQ(std::string(error.what()), "unable to determine short path name from " + StringToUtf8(missing));
  }

  // The local app data folder follows XDG_DATA_HOME, kCsidlWindows gives an empty result, and the
  // user temp path is that folder plus "/Temp/"; none of these calls creates the folder.
  const test::ScopedEnv env("XDG_DATA_HOME", dir.Path().string() + "/share");
  EXPECT_EQ(TzoFiles::GetSpecialFolder(kCsidlLocalAppData), PathText(dir.Path() / "share"));
  EXPECT_EQ(TzoFiles::GetSpecialFolder(kCsidlWindows), u"");
  EXPECT_EQ(TzoFiles::GetUserTempPath(), PathText(dir.Path() / "share") + u"/Temp/");
  EXPECT_FALSE(fs::exists(dir.Path() / "share"));
}

TEST(TzoFiles, GetFileOwnerNamesTheOwningAccount) {
  const test::TempDir dir;
  const fs::path file = dir.Path() / "owned.txt";
  test::WriteFileBytes(file, "x");
  // Python's pwd lookup on the file's owning uid gives an independent answer; the path is passed
  // on stdin.
  const std::string owner =
      test::Python("import os,pwd,sys; sys.stdout.write(pwd.getpwuid(os.stat(sys.stdin.read()).st_uid).pw_name)",
                   file.string());
  String domain = u"unchanged";
  String user = u"unchanged";
  ASSERT_TRUE(TzoFiles::GetFileOwner(PathText(file), domain, user));
  EXPECT_EQ(StringToUtf8(user), owner);
  EXPECT_EQ(domain, SystemTools::GetComputerName());
  String domain2 = u"unchanged";
  String user2 = u"unchanged";
  // On failure both output parameters keep their previous values.
  EXPECT_FALSE(TzoFiles::GetFileOwner(PathText(dir.Path() / "missing"), domain2, user2));
  EXPECT_EQ(domain2, u"unchanged");
  EXPECT_EQ(user2, u"unchanged");
}

TEST(TzoFiles, FileLockKeepsOthersOutUntilReleased) {
  const test::TempDir dir;
  const fs::path file = dir.Path() / "locked.txt";
  test::WriteFileBytes(file, "content");
  platform::UniqueFd lock = TzoFiles::CreateFileLock(PathText(file));
  ASSERT_TRUE(lock);
  // While the lock is held, a second lock and a deny-write open both fail.
  EXPECT_FALSE(TzoFiles::CreateFileLock(PathText(file)));
  EXPECT_FALSE(posix::OpenWithMode(file.string(), posix::kOpenRead | posix::kShareDenyWrite));
  EXPECT_TRUE(TzoFiles::ReleaseFileLock(lock));
  // Releasing an already released lock returns false.
  EXPECT_FALSE(TzoFiles::ReleaseFileLock(lock));
  EXPECT_TRUE(posix::OpenWithMode(file.string(), posix::kOpenRead | posix::kShareDenyWrite));
  EXPECT_EQ(test::ReadFileBytes(file), "content");
  // Only an existing file is locked; none is created.
  EXPECT_FALSE(TzoFiles::CreateFileLock(PathText(dir.Path() / "missing.txt")));
  EXPECT_FALSE(fs::exists(dir.Path() / "missing.txt"));
}

}  // namespace
}  // namespace zo
