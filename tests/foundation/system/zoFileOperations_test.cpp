/*
 * Runs the TzoFiles file helpers against real files in a fresh temp folder for each test. The
 * checks cover existence, size, age, name cleaning, free-name proposals and creation, folder
 * creation and removal, folder listing, single and wildcard copies and moves, forced deletes,
 * in-use detection and system folders. FilesTest supplies the paths: At for std::filesystem calls,
 * P for the String the helpers take. Tests that depend on the current time install a FixedClock
 * through ScopedClock for their whole body, so ages and time stamps are exact.
 */
#include "foundation/system/zoFileOperations.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::FileSizeLimit;

namespace fs = std::filesystem;
using std::chrono::minutes;
using std::chrono::seconds;

// 2024-01-15 12:00:00 UTC: an even second, so the packed form's 2-second steps cut nothing.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / std::chrono::January / 15} + std::chrono::hours(12);

// Sets both access and modification time to whole seconds with zero nanoseconds; the ASSERT only
// ends this helper, so the calling test carries on after a failure.
void SetWriteTime(const fs::path& file, std::chrono::system_clock::time_point at) {
  const auto since = at.time_since_epoch();
  const timespec stamp{static_cast<time_t>(std::chrono::duration_cast<seconds>(since).count()), 0};
  const timespec times[2] = {stamp, stamp};
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Every test gets its own TempDir, which keeps leftovers from one test out of the next.
class FilesTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& relative) const { return dir_.Path() / relative; }
  String P(const std::string& relative) const { return Utf8ToString(dir_.Folder() + relative); }
  // Parent folders are made first, so nested names such as "s/x/y/d.pdf" can be written in one
  // call.
  void Write(const std::string& relative, const std::string& bytes) {
    fs::create_directories(At(relative).parent_path());
    test::WriteFileBytes(At(relative), bytes);
  }
  std::string Read(const std::string& relative) const { return test::ReadFileBytes(At(relative)); }
  // The names in the temp folder (recursively, relative), so tests can see leftovers.
  std::set<std::string> Tree() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.Path())) {
      names.insert(fs::relative(entry.path(), dir_.Path()).string());
    }
    return names;
  }

  test::TempDir dir_;
};

// Only regular files count, reached directly, through a wildcard or through a link; names starting
// with a dot, folders, FIFOs and dangling links do not. Read-only files still count.
TEST_F(FilesTest, FileExistsSeesPlainFilesOnly) {
  Write("doc.pdf", "x");
  Write(".hidden", "x");
  Write("ro.txt", "x");
  fs::permissions(At("ro.txt"), fs::perms::owner_read);
  fs::create_directory(At("folder"));
  ASSERT_EQ(mkfifo(At("pipe").c_str(), 0600), 0);
  fs::create_symlink(At("missing"), At("dangling"));
  fs::create_symlink(At("doc.pdf"), At("link.pdf"));
  const struct {
    const char* path;
    bool exists;
  } cases[] = {
      {"doc.pdf", true},   {"*.pdf", true},    {"d?c.*", true},   {"*.doc", false},   {"ro.txt", true},
      {"link.pdf", true},  {".hidden", false}, {"folder", false}, {"folder/", false}, {"pipe", false},
      {"dangling", false}, {"missing", false}, {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(TzoFiles::FileExists(P(c.path)), c.exists);
  }
}

TEST_F(FilesTest, PathExistsTestsTheFolderPart) {
  fs::create_directory(At("sub"));
  EXPECT_TRUE(TzoFiles::PathExists(P("sub/")));
  // Only the part up to the last slash is checked, and here that part is the temp folder itself.
  EXPECT_TRUE(TzoFiles::PathExists(P("sub")));      // tests the parent
  EXPECT_TRUE(TzoFiles::PathExists(P("nothing")));  // likewise
  EXPECT_FALSE(TzoFiles::PathExists(P("nothing/")));
  EXPECT_FALSE(TzoFiles::PathExists(P("nothing/x")));
  // A name without any slash has no folder part, so the answer is false.
  EXPECT_FALSE(TzoFiles::PathExists(u"file-without-folder"));
}

TEST_F(FilesTest, SizeAndAgeInMinutes) {
  Write("a.bin", std::string(1234, 'a'));
  EXPECT_EQ(TzoFiles::GetSizeOfFile(P("a.bin")), 1234);
  // A wildcard resolves to the matching file; a missing or empty name gives size 0.
  EXPECT_EQ(TzoFiles::GetSizeOfFile(P("*.bin")), 1234);
  EXPECT_EQ(TzoFiles::GetSizeOfFile(P("none.bin")), 0);
  EXPECT_EQ(TzoFiles::GetSizeOfFile(u""), 0);

  const FixedClock clock(kNow);
  const ScopedClock installed(clock);
  const struct {
    std::chrono::system_clock::duration before;
    int64_t minutes;
  } cases[] = {
      {minutes(10), 10}, {seconds(90), 2},  {seconds(150), 2},
      {seconds(210), 4}, {-minutes(5), -5}, {seconds(0), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::chrono::duration_cast<seconds>(c.before).count());
    SetWriteTime(At("a.bin"), kNow - c.before);
    EXPECT_EQ(TzoFiles::GetFileAgeInMinutes(P("a.bin")), c.minutes);
  }
  EXPECT_EQ(TzoFiles::GetFileAgeInMinutes(P("none.bin")), 0);
  SetWriteTime(At("a.bin"), std::chrono::sys_days{std::chrono::year{1975} / 1 / 1});  // no packed form
  // A write time with no packed form gives age 0, the same as a missing file.
  EXPECT_EQ(TzoFiles::GetFileAgeInMinutes(P("a.bin")), 0);
}

TEST(TzoFiles, PathAndNameHelpers) {
  // CheckPathExt trims spaces and control characters and adds one trailing slash; input that is
  // only blanks and control characters gives an empty string.
  EXPECT_EQ(TzoFiles::CheckPathExt(u"  /a/b \t"), u"/a/b/");
  EXPECT_EQ(TzoFiles::CheckPathExt(u"/a/b/"), u"/a/b/");
  EXPECT_EQ(TzoFiles::CheckPathExt(u" \x01 "), u"");
  EXPECT_EQ(TzoFiles::ErasePathExt(u" /a/b/ "), u"/a/b");
  // ErasePathExt removes just one trailing slash.
  EXPECT_EQ(TzoFiles::ErasePathExt(u"/a/b//"), u"/a/b/");
  EXPECT_EQ(TzoFiles::CheckFileExtension(u" PDF ", false), u".PDF");
  // CheckFileExtension trims and adds the leading dot, and lowercases only when its flag is true.
  EXPECT_EQ(TzoFiles::CheckFileExtension(u".PdF", true), u".pdf");
  EXPECT_EQ(TzoFiles::CheckFileExtension(u"  ", true), u"");
  EXPECT_EQ(TzoFiles::ExtractPureFileName(u"/x.y/archive.tar.gz"), u"archive.tar");
  EXPECT_EQ(TzoFiles::ExtractPureFileName(u"/x.y/README"), u"README");
  // Only the last extension is dropped; a name that starts with a dot is all extension, so nothing
  // is left.
  EXPECT_EQ(TzoFiles::ExtractPureFileName(u"/x/.profile"), u"");
}

// The cases fix the limit at 256 characters: 300 'n' plus ".pdf" is cut to 252 + 4 = 256 with the
// extension kept, and a name whose only dot comes first gets "_" and its first 255 characters.
TEST(TzoFiles, ConvertToFileNameRemovesAndCuts) {
  const String longName(300, u'n');
  const String onlyDot = u"." + String(299, u'e');
  const struct {
    String in;
    String out;
    const char* note;
  } cases[] = {
      {u"\"*/:<>?\\|\x7f\x01\x1f", u"", "only forbidden characters"},
      {u"a:b/c?d.txt", u"abcd.txt", "forbidden characters removed"},
      {u"R\u00e9sum\u00e9 \u4e2d.txt", u"R\u00e9sum\u00e9 \u4e2d.txt", "characters above 127 stay"},
      {String(256, u'k'), String(256, u'k'), "256 characters stay"},
      {longName + u".pdf", String(252, u'n') + u".pdf", "cut keeping the extension"},
      {onlyDot, u"_" + onlyDot.substr(0, 255), "only a dot: _ and the first 255"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(TzoFiles::ConvertToFileName(c.in), c.out);
  }
}

// The clock stands 7 ms after kNow, so the time-stamp proposal ends in milliseconds "007".
TEST_F(FilesTest, GetFreeFileNameProposals) {
  const FixedClock clock(kNow + std::chrono::milliseconds(7));
  const ScopedClock installed(clock);
  // Python formats kNow's epoch second in local time, so the expected stamp matches whatever time
  // zone the test machine runs in.
  const std::string local = test::Python(
      "import datetime\nprint(datetime.datetime.fromtimestamp(1705320000).strftime('%Y%m%d%H%M%S'), end='')");
  const String stampText = Utf8ToString(local + "007");

  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 99999999, u"-", false, false), P("r.pdf"));
  Write("r.pdf", "x");
  // The first free proposal uses suffix 2; with the fourth argument true it starts at 1, and with
  // the fifth true the number is padded to six digits.
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 99999999, u"-", false, false), P("r-2.pdf"));
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 99999999, u"_", true, false), P("r_1.pdf"));
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 99999999, u"-", false, true), P("r-000002.pdf"));
  Write("r-2.pdf", "x");
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 99999999, u"-", false, false), P("r-3.pdf"));
  // MaxRetry 1: the time-stamped proposal follows; when that is taken too, one a millisecond later.
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 1, u"-", false, false), P("r-") + stampText + u".pdf");
  Write("r-" + StringToUtf8(stampText) + ".pdf", "x");
  String next = stampText;
  // Raising the last digit from '7' to '8' gives the stamp one millisecond later.
  next.back() = static_cast<char16_t>(next.back() + 1);
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("r.pdf"), 1, u"-", false, false), P("r-") + next + u".pdf");
  // A folder or a hidden file does not occupy a name; the extension only counts in the name part.
  fs::create_directory(At("d.x"));
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("d.x"), 5, u"-", false, false), P("d.x"));
  Write("d.x/name", "x");
  // The dot in the folder "d.x" is not treated as an extension, so the suffix goes after "name".
  EXPECT_EQ(TzoFiles::GetFreeFileName(P("d.x/name"), 5, u"-", false, false), P("d.x/name-2"));
}

// Eight threads each create six files from the same taken name, 48 calls in all. Every returned
// name must be a distinct regular file, and the original must keep its content.
TEST_F(FilesTest, CreateFreeFileGivesRacingThreadsDistinctFiles) {
  constexpr int kThreads = 8;
  constexpr int kPerThread = 6;
  Write("job.txt", "taken");
  std::vector<std::vector<String>> names(kThreads);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        names[t].push_back(TzoFiles::CreateFreeFile(P("job.txt"), 99999999, u"-", false, false));
      }
    });
  }
  go = true;
  for (std::thread& thread : threads) thread.join();
  std::set<String> distinct;
  for (const auto& list : names) {
    for (const String& name : list) {
      EXPECT_TRUE(fs::is_regular_file(StringToUtf8(name))) << StringToUtf8(name);
      distinct.insert(name);
    }
  }
  EXPECT_EQ(distinct.size(), size_t{kThreads * kPerThread});
  EXPECT_EQ(distinct.count(P("job.txt")), 0u);
  EXPECT_EQ(Read("job.txt"), "taken");
  // A folder that does not exist ends the walk instead of spinning.
  EXPECT_EQ(TzoFiles::CreateFreeFile(P("no/such.txt"), 3, u"-", false, false), u"");
}

// Only the folder part is created, never the file. The call returns false when nothing new was
// made, unless its second argument is true. A name without a folder part also gives false.
TEST_F(FilesTest, CreatePathMakesTheFolderPartOnly) {
  EXPECT_TRUE(TzoFiles::CreatePath(P("a/b/c/file"), false));
  EXPECT_TRUE(fs::is_directory(At("a/b/c")));
  EXPECT_FALSE(fs::exists(At("a/b/c/file")));
  EXPECT_FALSE(TzoFiles::CreatePath(P("a/b/c/"), false));  // already there
  EXPECT_TRUE(TzoFiles::CreatePath(P("a/b/c/"), true));
  EXPECT_FALSE(TzoFiles::CreatePath(u"no-folder-part", false));
}

TEST_F(FilesTest, DeletePathRemovesEmptyFoldersDeepestFirst) {
  for (const char* d : {"t/a/x", "t/a/y", "t/b"}) fs::create_directories(At(d));
  // Without the second flag only the named folder is removed, and that fails while it holds
  // subfolders.
  EXPECT_FALSE(TzoFiles::DeletePath(P("t/"), false));  // not empty
  EXPECT_TRUE(TzoFiles::DeletePath(P("t/"), true));
  EXPECT_FALSE(fs::exists(At("t")));

  for (const char* d : {"u/a/x", "u/b"}) fs::create_directories(At(d));
  Write("u/a/x/keep.txt", "k");
  // Only the folder part "u/" counts. Empty folders such as u/b are still removed, but u/a/x holds
  // a file, so the call reports false.
  EXPECT_FALSE(TzoFiles::DeletePath(P("u/whatever"), true));
  EXPECT_EQ(Read("u/a/x/keep.txt"), "k");
  EXPECT_FALSE(fs::exists(At("u/b")));
}

// Entries already in the list stay first. The walk lists folders depth first in name order. Names
// starting with a dot are skipped.
TEST_F(FilesTest, GetPathListDepthFirstWithoutDuplicates) {
  for (const char* d : {"r/b/b1", "r/a/a1/a11", "r/a/a2", "r/.hid/h1"}) fs::create_directories(At(d));
  fs::create_directory_symlink(At("r/a"), At("r/a/a2/loop"));  // a link back to an ancestor
  TStringList list;
  list.Add(P("r/B/"));  // another case of r/b/: the list ignores case by default
  EXPECT_TRUE(TzoFiles::GetPathList(P("r/*.*"), list, true, true));
  std::vector<String> got;
  for (int32_t i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
  const std::vector<String> expected = {P("r/B/"),        P("r/"),      P("r/a/"),        P("r/a/a1/"),
                                        P("r/a/a1/a11/"), P("r/a/a2/"), P("r/a/a2/loop/")};
  // r/b/ counts as a duplicate of r/B/, so neither it nor its subfolder b1 is added. The link back
  // to r/a appears once, and nothing below it is listed.
  EXPECT_EQ(got, expected);

  TStringList flat;
  TzoFiles::GetPathList(P("r/"), flat, false, false);
  // With both flags false only the direct subfolders are listed, without the starting folder, and
  // .hid is skipped, so the count is 2.
  EXPECT_EQ(flat.Count(), 2);  // a and b
}

// A move onto an existing name fails and leaves both files untouched; a move from a missing source
// fails too.
TEST_F(FilesTest, MoveFile32NeverReplaces) {
  Write("src.txt", "new");
  Write("dst.txt", "old");
  EXPECT_FALSE(TzoFiles::MoveFile32(P("src.txt"), P("dst.txt")));
  EXPECT_EQ(Read("src.txt"), "new");
  EXPECT_EQ(Read("dst.txt"), "old");
  EXPECT_TRUE(TzoFiles::MoveFile32(P("src.txt"), P("moved.txt")));
  EXPECT_EQ(Read("moved.txt"), "new");
  EXPECT_FALSE(fs::exists(At("src.txt")));
  EXPECT_FALSE(TzoFiles::MoveFile32(P("src.txt"), P("again.txt")));
}

// Runs only when a folder under /dev/shm can be made and sits on another device, so the move has
// to copy the data across.
TEST_F(FilesTest, MoveFile32AcrossFileSystems) {
  std::string pattern = "/dev/shm/zotest-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path other(pattern);
  struct stat a {
  }, b{};
  stat(other.c_str(), &a);
  stat(At("").c_str(), &b);
  if (a.st_dev == b.st_dev) {
    fs::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  Write("far.txt", "payload");
  test::WriteFileBytes(other / "taken.txt", "old");
  const String far = P("far.txt");
  EXPECT_FALSE(TzoFiles::MoveFile32(far, Utf8ToString((other / "taken.txt").string())));
  EXPECT_EQ(test::ReadFileBytes(other / "taken.txt"), "old");
  EXPECT_TRUE(TzoFiles::MoveFile32(far, Utf8ToString((other / "moved.txt").string())));
  EXPECT_EQ(test::ReadFileBytes(other / "moved.txt"), "payload");
  EXPECT_FALSE(fs::exists(At("far.txt")));
  // Only taken.txt and moved.txt remain, so no temporary file is left behind by the copy.
  EXPECT_EQ(std::distance(fs::directory_iterator(other), fs::directory_iterator()), 2);  // no temp left
  fs::remove_all(other);
}

TEST_F(FilesTest, CopyFile32ByFlags) {
  Write("src.txt", "fresh");
  SetWriteTime(At("src.txt"), kNow);
  Write("dst.txt", "old");
  // The default flags refuse an existing target, just like kCopyFileFailIfExists; flags 0 allow
  // the target to be overwritten.
  EXPECT_FALSE(TzoFiles::CopyFile32(P("src.txt"), P("dst.txt")));
  EXPECT_FALSE(TzoFiles::CopyFile32(P("src.txt"), P("dst.txt"), kCopyFileFailIfExists));
  EXPECT_EQ(Read("dst.txt"), "old");
  EXPECT_TRUE(TzoFiles::CopyFile32(P("src.txt"), P("new.txt")));
  EXPECT_EQ(Read("new.txt"), "fresh");
  // The copy keeps the source's modification time.
  EXPECT_EQ(fs::last_write_time(At("new.txt")), fs::last_write_time(At("src.txt")));
  EXPECT_TRUE(TzoFiles::CopyFile32(P("src.txt"), P("dst.txt"), uint32_t{0}));
  EXPECT_EQ(Read("dst.txt"), "fresh");
  EXPECT_FALSE(TzoFiles::CopyFile32(P("missing"), P("x.txt")));
  EXPECT_FALSE(TzoFiles::CopyFile32(P("src.txt"), P("src.txt"), uint32_t{0}));  // onto itself
  EXPECT_EQ(Read("src.txt"), "fresh");
  // The failed and the successful copies leave no temporary files in the folder.
  EXPECT_EQ(Tree(), (std::set<std::string>{"src.txt", "dst.txt", "new.txt"}));
}

TEST_F(FilesTest, FailedOverwritingCopyLeavesTheTargetIntact) {
  const std::string big(200000, 'b');
  Write("big.bin", big);
  Write("dst.bin", "precious");
  {
    // The size limit stops the write part way through, so the overwrite fails after the target
    // file has already been opened.
    const FileSizeLimit limit(65536);  // the copy breaks off after 64 KiB
    EXPECT_FALSE(TzoFiles::CopyFile32(P("big.bin"), P("dst.bin"), uint32_t{0}));
  }
  // A source that opens but cannot be read.
  EXPECT_FALSE(TzoFiles::CopyFile32(u"/proc/self/mem", P("dst.bin"), uint32_t{0}));
  // Neither failed overwrite changes the target's content.
  EXPECT_EQ(Read("dst.bin"), "precious");
  EXPECT_EQ(Tree(), (std::set<std::string>{"big.bin", "dst.bin"}));
}

TEST_F(FilesTest, ForceDeleteFileRetries) {
  Write("ro.txt", "x");
  fs::permissions(At("ro.txt"), fs::perms::owner_read);
  Write(".hidden", "x");
  fs::create_directory(At("folder"));
  // Read-only and dot-named files are deleted, while the folder stays.
  EXPECT_TRUE(TzoFiles::ForceDeleteFile(P("ro.txt")));
  EXPECT_TRUE(TzoFiles::ForceDeleteFile(P(".hidden")));
  EXPECT_EQ(Tree(), std::set<std::string>{"folder"});

  FileOperations::ForceDeleteSettings settings;
  // A zero pause keeps the ten-attempt case fast.
  settings.pause = std::chrono::milliseconds(0);
  int calls = 0;
  int failFirst = 0;
  // Fails the first failFirst attempts, then really unlinks the file, so calls records how many
  // attempts ForceDeleteFile made.
  settings.deleteFile = [&](const std::string& path) {
    ++calls;
    return calls > failFirst && unlink(path.c_str()) == 0;
  };
  const struct {
    const char* note;
    const char* name;
    bool create;
    int failFirst;
    bool result;
    int calls;
  } cases[] = {
      {"missing name: one failed attempt", "gone.txt", false, 0, true, 1},
      {"folder: stays, no file", "folder", false, 0, true, 1},
      {"deleted at once", "a.txt", true, 0, true, 1},
      {"deleted on the fourth attempt", "b.txt", true, 3, true, 4},
      {"never deletable: ten attempts", "c.txt", true, 100, false, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    if (c.create) Write(c.name, "x");
    calls = 0;
    failFirst = c.failFirst;
    EXPECT_EQ(TzoFiles::ForceDeleteFile(P(c.name), settings), c.result);
    EXPECT_EQ(calls, c.calls);
    // A file survives only when deleting it failed; the folder always stays.
    EXPECT_EQ(fs::exists(At(c.name)), !c.result || std::string(c.name) == "folder");
  }
}

// Only an absent name is created, and it is created empty. Unlike FileExists, a dot-named file
// blocks creation here. A missing folder makes the call fail.
TEST_F(FilesTest, CreateBlankFileNeverTouchesAnExistingFile) {
  EXPECT_TRUE(TzoFiles::CreateBlankFile(P("blank.txt")));
  EXPECT_EQ(fs::file_size(At("blank.txt")), 0u);
  Write("full.txt", "content");
  Write(".hidden", "secret");
  EXPECT_FALSE(TzoFiles::CreateBlankFile(P("full.txt")));
  EXPECT_FALSE(TzoFiles::CreateBlankFile(P(".hidden")));
  EXPECT_FALSE(TzoFiles::CreateBlankFile(P("no/folder.txt")));
  EXPECT_EQ(Read("full.txt"), "content");
  EXPECT_EQ(Read(".hidden"), "secret");
}

TEST_F(FilesTest, DeleteFile32ByAgeAndKind) {
  const FixedClock clock(kNow);
  const ScopedClock installed(clock);
  // All files get age 10 minutes, and then young.log is set to 9.
  const char* files[] = {"w/young.log", "w/old.log",     "w/tool.EXE",
                         "w/lib.Dll",   "w/sub/old.log", "w/.old.log"};
  for (const char* f : files) {
    Write(f, "x");
    SetWriteTime(At(f), kNow - minutes(10));
  }
  SetWriteTime(At("w/young.log"), kNow - minutes(9));
  // Age 10 qualifies while 9 does not. With the fourth flag true, .EXE and .Dll files are kept
  // whatever their case. Without recursion, sub/ is not entered. The dot-named file is never
  // deleted.
  EXPECT_EQ(TzoFiles::DeleteFile32(P("w/*.*"), 10, false, true), 1);  // old.log
  EXPECT_EQ(Tree(), (std::set<std::string>{"w", "w/young.log", "w/tool.EXE", "w/lib.Dll", "w/sub",
                                           "w/sub/old.log", "w/.old.log"}));
  EXPECT_EQ(TzoFiles::DeleteFile32(P("w/*.log"), 0, true, false), 2);  // young.log, sub/old.log
  // With the fourth flag false the executables go too. Folders are never removed by these calls.
  EXPECT_EQ(TzoFiles::DeleteFile32(P("w/*"), 0, false, false), 2);     // the executables
  EXPECT_EQ(Tree(), (std::set<std::string>{"w", "w/sub", "w/.old.log"}));
}

// Links to folders below the cleared tree lead outside it: the deletes take the link, never what it names.
TEST_F(FilesTest, DeletesNeverFollowALinkToAFolder) {
  Write("outside/keep.txt", "k");
  fs::create_directories(At("outside/empty"));
  Write("w/sub/old.log", "x");
  fs::create_directory_symlink(At("outside"), At("w/sub/link"));
  // Recursion reaches sub/old.log but does not go through the link into outside.
  EXPECT_EQ(TzoFiles::DeleteFile32(P("w/*.*"), 0, true, false), 1);  // sub/old.log
  EXPECT_EQ(Read("outside/keep.txt"), "k");

  fs::create_directories(At("t/a"));
  fs::create_directory_symlink(At("outside"), At("t/a/link"));
  // The link is removed together with t, while outside and its empty folder stay.
  EXPECT_TRUE(TzoFiles::DeletePath(P("t/"), true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("t"))));
  EXPECT_TRUE(fs::is_directory(At("outside/empty")));
  EXPECT_EQ(Read("outside/keep.txt"), "k");
}

TEST_F(FilesTest, CopyFile32KeepsTheTreeAndReplaces) {
  Write("s/a.pdf", "a");
  Write("s/b.txt", "b");
  Write("s/x/c.pdf", "c");
  Write("s/x/y/d.pdf", "d");
  Write("t/a.pdf", "old");
  // With the third argument true, subfolders are recreated under t/ and the existing t/a.pdf is
  // replaced; b.txt does not match the pattern.
  EXPECT_EQ(TzoFiles::CopyFile32(P("s/*.pdf"), P("t/"), true), 3);
  EXPECT_EQ(Read("t/a.pdf"), "a");
  EXPECT_EQ(Read("t/x/c.pdf"), "c");
  EXPECT_EQ(Read("t/x/y/d.pdf"), "d");
  EXPECT_FALSE(fs::exists(At("t/b.txt")));
  // Without recursion only s/a.pdf is copied and no subfolder is made.
  EXPECT_EQ(TzoFiles::CopyFile32(P("s/*.pdf"), P("flat/"), false), 1);
  EXPECT_EQ(Tree().count("flat/x"), 0u);
}

TEST_F(FilesTest, MoveFile32ManyKeepsExistingTargetsAndClearsSources) {
  Write("s/a.pdf", "a");
  Write("s/x/c.pdf", "c");
  Write("s/x/keep.txt", "k");
  Write("s/y/d.pdf", "d");
  Write("t/a.pdf", "old");
  // a.pdf is not moved because t/a.pdf exists, so both copies keep their content; the other two
  // are moved into recreated subfolders.
  EXPECT_EQ(TzoFiles::MoveFile32(P("s/*.pdf"), P("t/"), true, false, true), 2);
  EXPECT_EQ(Read("t/a.pdf"), "old");
  EXPECT_EQ(Read("s/a.pdf"), "a");
  EXPECT_EQ(Read("t/x/c.pdf"), "c");
  EXPECT_EQ(Read("t/y/d.pdf"), "d");
  // Emptied source folders are gone; the ones still holding files stay.
  EXPECT_FALSE(fs::exists(At("s/y")));
  EXPECT_TRUE(fs::exists(At("s/x/keep.txt")));
}

TEST_F(FilesTest, MoveFile32ManyWithIgnoreFileAttributes) {
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
  Write("s/.h.pdf", "h");
  Write("s/ro.pdf", "r");
  Write("s/ro2.pdf", "r2");
  Write("t/ro2.pdf", "old");
  fs::permissions(At("s/ro.pdf"), readOnly);
  fs::permissions(At("s/ro2.pdf"), readOnly);
  const fs::perms targetPerms = fs::status(At("t/ro2.pdf")).permissions();
  // With the fourth argument true, dot-named and read-only files are moved and keep their
  // permissions. ro2.pdf fails because its target exists.
  EXPECT_EQ(TzoFiles::MoveFile32(P("s/*.pdf"), P("t/"), false, true, false), 2);  // .h.pdf and ro.pdf
  EXPECT_EQ(Read("t/.h.pdf"), "h");
  EXPECT_EQ(fs::status(At("t/ro.pdf")).permissions(), readOnly);
  // The move that failed gave the attributes back to its source and left the target alone.
  EXPECT_EQ(fs::status(At("s/ro2.pdf")).permissions(), readOnly);
  EXPECT_EQ(fs::status(At("t/ro2.pdf")).permissions(), targetPerms);
  EXPECT_EQ(Read("t/ro2.pdf"), "old");
  Write("s/.h2.pdf", "h2");
  // Without that argument the dot-named file stays, and ro2.pdf still fails, so nothing is moved.
  EXPECT_EQ(TzoFiles::MoveFile32(P("s/*.pdf"), P("t/"), false, false, false), 0);  // hidden ones stay
}

TEST_F(FilesTest, FileIsInUseSeesExclusiveHolders) {
  Write("f.txt", "x");
  EXPECT_FALSE(TzoFiles::FileIsInUse(P("missing.txt")));
  // A missing file, or one that nobody has open, is not in use.
  EXPECT_FALSE(TzoFiles::FileIsInUse(P("f.txt")));
  {
    const posix::UniqueFd held =
        posix::OpenWithMode(At("f.txt").string(), posix::kOpenRead | posix::kShareDenyWrite);
    ASSERT_TRUE(held);
    // The file is in use only while held with share-deny-write; once held is destroyed at the end
    // of the block, it is free again.
    EXPECT_TRUE(TzoFiles::FileIsInUse(P("f.txt")));
  }
  EXPECT_FALSE(TzoFiles::FileIsInUse(P("f.txt")));
}

TEST(TzoFiles, SystemFolders) {
  const String temp = TzoFiles::GetTempPath();
  ASSERT_FALSE(temp.empty());
  // The temp path ends with a slash and names an existing folder.
  EXPECT_EQ(temp.back(), u'/');
  EXPECT_TRUE(fs::is_directory(StringToUtf8(temp)));
}

TEST(TzoFiles, WindowsFolderIsNeverEmptyItRaises) {
  for (const bool userSpecific : {true, false}) {
    SCOPED_TRACE(userSpecific);
    try {
      // GetWinPath has to throw; reaching ADD_FAILURE means it returned a value, which is then
      // printed.
      ADD_FAILURE() << "answered \"" << StringToUtf8(TzoFiles::GetWinPath(userSpecific)) << "\"";
    } catch (const Exception& e) {
      // The message and the class name are both fixed for each flag value.
      EXPECT_EQ(e.what(), kMsgNoWindowsFolder);
      EXPECT_EQ(e.ClassName(), "EOSError");
    }
  }
}

}  // namespace
}  // namespace zo
