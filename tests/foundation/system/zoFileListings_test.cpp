/*
 * Tests the archive, listing and file-type helpers of TzoFiles. Write stamps files at a chosen age
 * before kNow, and the tests that filter by age install a FixedClock through ScopedClock, so ages
 * are measured from that same known instant rather than the real clock. Archives are built and
 * read back with python's zipfile, so the helpers are checked against a separate zip
 * implementation, link entries and altered headers included. Unpacking tests verify that refused
 * or failed archives leave the target folder as it was, not just what the calls return.
 */
#include "foundation/system/zoFileListings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoClock.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using std::chrono::minutes;

// Noon on 2024-03-04; sys_days counts in UTC, so this is noon UTC.
const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / std::chrono::March / 4} + std::chrono::hours(12);

class FileListingsTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return dir_.Path() / name; }
  String P(const std::string& name) const { return Utf8ToString(dir_.Folder() + name); }
  void Write(const std::string& name, const std::string& bytes, minutes age = minutes(0)) {
    test::WriteFileBytes(At(name), bytes);
    // The age is subtracted from kNow, matching what a FixedClock at kNow reports; utimensat then
    // sets access and modify times to whole seconds.
    const auto since = (kNow - age).time_since_epoch();
    const timespec stamp{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(utimensat(AT_FDCWD, At(name).c_str(), times, 0), 0);
  }
  // The archive's entries as "name=content" lines, read by python's zipfile.
  std::string ZipEntries(const std::string& zip) const {
    // The archive path is passed on stdin; entries come back in archive order, joined by "|", with
    // no trailing newline.
    return test::Python(
        "import sys, zipfile\n"
        "z = zipfile.ZipFile(sys.stdin.read())\n"
        "print('|'.join(n + '=' + z.read(n).decode() for n in z.namelist()), end='')\n",
        At(zip).string());
  }
  static std::vector<std::string> Items(const TStringList& list) {
    std::vector<std::string> items;
    for (int32_t i = 0; i < list.Count(); ++i) items.push_back(StringToUtf8(list.Get(i)));
    return items;
  }

  // Builds an archive with python's zipfile from "name=content" items; "name@" makes a link entry.
  void MakeZip(const std::string& zip, const std::vector<std::string>& items) const {
    // The first line sent is the archive path; every item ends in "\n", so lines[1:-1] drops the
    // empty piece after the last one.
    std::string lines;
    for (const std::string& item : items) lines += item + "\n";
    // A link entry is marked as made on Unix, with S_IFLNK in the high 16 bits of external_attr,
    // and its data is the link target.
    test::Python(
        "import sys, zipfile, stat, warnings\n"
        "warnings.simplefilter('ignore')  # duplicate names are wanted here\n"
        "lines = sys.stdin.read().split('\\n')\n"
        "with zipfile.ZipFile(lines[0], 'w') as z:\n"
        "  for item in lines[1:-1]:\n"
        "    if item.endswith('@'):\n"
        "      info = zipfile.ZipInfo(item[:-1]); info.create_system = 3\n"
        "      info.external_attr = (stat.S_IFLNK | 0o777) << 16; z.writestr(info, '/etc/passwd')\n"
        "    else:\n"
        "      name, _, data = item.partition('='); z.writestr(name, data)\n",
        At(zip).string() + "\n" + lines);
  }
  static TStringList List(const std::vector<std::string>& items) {
    TStringList list;
    for (const std::string& item : items) list.Add(Utf8ToString(item));
    return list;
  }

  test::TempDir dir_;
};

TEST_F(FileListingsTest, AddFileToZipAddsFilesAndData) {
  Write("letter.txt", "hello");
  EXPECT_TRUE(TzoFiles::AddFileToZip(P("letter.txt"), P("out.zip")));
  // A missing InFile with data: the entry is named by the name part of InFile and holds the data.
  EXPECT_TRUE(TzoFiles::AddFileToZip(u"/nowhere/note.txt", P("out.zip"), "data"));
  EXPECT_EQ(ZipEntries("out.zip"), "letter.txt=hello|note.txt=data");
}

TEST_F(FileListingsTest, AddFileToZipRefusesWithoutContentAndKeepsArchive) {
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("missing.txt"), P("none.zip")));
  // Data made only of blanks counts as no content, so nothing is added and no archive is created.
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("missing.txt"), P("none.zip"), "  \t"));
  EXPECT_FALSE(fs::exists(At("none.zip")));

  Write("a.txt", "A");
  ASSERT_TRUE(TzoFiles::AddFileToZip(P("a.txt"), P("keep.zip")));
  const std::string before = test::ReadFileBytes(At("keep.zip"));
  // A refused add leaves an existing archive byte for byte as it was.
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("missing.txt"), P("keep.zip"), ""));
  EXPECT_EQ(test::ReadFileBytes(At("keep.zip")), before);

  // A file that is no archive is refused and left as it was.
  Write("broken.zip", "not a zip archive");
  // A file that is not an archive is refused without being rewritten.
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("a.txt"), P("broken.zip")));
  EXPECT_EQ(test::ReadFileBytes(At("broken.zip")), "not a zip archive");
}

TEST_F(FileListingsTest, ListByAgeTakesOlderAndYoungerFiles) {
  const FixedClock clock(kNow);
  const ScopedClock scoped(clock);
  // old.pdf is exactly 60 minutes old and new.pdf 59; old.txt fails the mask and dir.pdf is a
  // folder.
  Write("old.pdf", "x", minutes(60));
  Write("new.pdf", "x", minutes(59));
  Write("old.txt", "x", minutes(120));
  fs::create_directory(At("dir.pdf"));

  struct Case {
    uint32_t minutes;
    TFileAge age;
    std::vector<std::string> expected;
    const char* note;
  };
  const std::string f = dir_.Folder();
  // 60 with faOlder takes files at least 60 minutes old, 59 with faYounger those at most 59
  // minutes old.
  const Case cases[] = {
      {60, faOlder, {f + "old.pdf"}, "at least 60 minutes old"},
      {59, faYounger, {f + "new.pdf"}, "at most 59 minutes old"},
      {0, faOlder, {f + "new.pdf", f + "old.pdf"}, "0 takes every file, folders never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TStringList list;
    // The result is the number of entries added, and the full paths come out sorted.
    EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("*.pdf"), c.minutes, list, c.age, 511, 0), c.expected.size());
    EXPECT_EQ(Items(list), c.expected);
    EXPECT_TRUE(list.Sorted());
  }
}

TEST_F(FileListingsTest, ListByAgeHonoursAttributesAndLimit) {
  Write("a.txt", "x");
  Write("b.txt", "x");
  Write("c.txt", "x");
  Write(".hidden.txt", "x");
  const std::string f = dir_.Folder();

  TStringList hiddenOnly;
  // With 2 as the attribute argument, only the dot file qualifies.
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("*.txt"), 0, hiddenOnly, faOlder, 2, 0), 1U);
  EXPECT_EQ(Items(hiddenOnly), std::vector<std::string>{f + ".hidden.txt"});

  // The limit counts what the list held before: one entry there, two more fit.
  TStringList limited;
  limited.Add(u"zzz");
  // The limit of 3 counts "zzz" already in the list, so only two files are added.
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("*.txt"), 0, limited, faOlder, 32, 3), 2U);
  EXPECT_EQ(limited.Count(), 3);

  TStringList none;
  // A folder that does not exist lists nothing and does not raise.
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("missing/*.txt"), 0, none, faOlder, 511, 0), 0U);
}

TEST_F(FileListingsTest, AddFilesToZipAddsAllOrNothing) {
  Write("a.txt", "A");
  Write("b.txt", "B");
  EXPECT_TRUE(TzoFiles::AddFilesToZip(List({dir_.Folder() + "a.txt", dir_.Folder() + "b.txt"}), P("two.zip")));
  EXPECT_EQ(ZipEntries("two.zip"), "a.txt=A|b.txt=B");
  // One unreadable file: nothing is saved.
  const std::string before = test::ReadFileBytes(At("two.zip"));
  // gone.txt cannot be read, so the whole call fails and the archive bytes stay unchanged.
  EXPECT_FALSE(TzoFiles::AddFilesToZip(List({dir_.Folder() + "a.txt", dir_.Folder() + "gone.txt"}), P("two.zip")));
  EXPECT_EQ(test::ReadFileBytes(At("two.zip")), before);
}

TEST_F(FileListingsTest, GetFileFromZipUnpacksFirstEntry) {
  MakeZip("one.zip", {"first.txt=one", "second.txt=two"});
  EXPECT_TRUE(TzoFiles::GetFileFromZip(P("out.bin"), P("one.zip")));
  EXPECT_EQ(test::ReadFileBytes(At("out.bin")), "one");

  MakeZip("empty.zip", {});
  Write("broken.zip", "garbage");
  MakeZip("link.zip", {"l@"});
  // An empty archive, a non-archive, an archive whose only entry is a link, and a missing file all
  // fail without creating the output.
  for (const char* zip : {"empty.zip", "broken.zip", "link.zip", "missing.zip"}) {
    SCOPED_TRACE(zip);
    EXPECT_FALSE(TzoFiles::GetFileFromZip(P("never.bin"), P(zip)));
    EXPECT_FALSE(fs::exists(At("never.bin")));
  }
  // maxEntryBytes 2 is below the 3 bytes of "one", so unpacking is refused and the earlier output
  // stays as it was.
  ZipLimits small;
  small.maxEntryBytes = 2;
  EXPECT_FALSE(TzoFiles::GetFileFromZip(P("out.bin"), P("one.zip"), small));
  EXPECT_EQ(test::ReadFileBytes(At("out.bin")), "one");  // left as it was
}

TEST_F(FileListingsTest, GetFilesFromZipUnpacksToFreeNames) {
  // The archive holds doc.txt twice, a nested doc.txt and a folder entry.
  MakeZip("many.zip", {"doc.txt=1", "sub/doc.txt=2", "doc.txt=3", "folder/"});
  fs::create_directory(At("t"));
  // t/sub exists beforehand with a file in it, so the nested entry lands in a folder that already
  // exists.
  test::WriteFileBytes(At("t/sub/doc.txt").parent_path() / "keep", "");
  TStringList files;
  files.Add(u"stale");
  ASSERT_TRUE(TzoFiles::GetFilesFromZip(P("many.zip"), P("t"), files));
  const std::string t = dir_.Folder() + "t/";
  // The stale entry is gone and the second doc.txt gets the free name doc-2.txt; the folder entry
  // is created but not listed.
  EXPECT_EQ(Items(files), (std::vector<std::string>{t + "doc.txt", t + "sub/doc.txt", t + "doc-2.txt"}));
  EXPECT_EQ(test::ReadFileBytes(At("t/doc-2.txt")), "3");
  EXPECT_EQ(test::ReadFileBytes(At("t/sub/doc.txt")), "2");
  EXPECT_TRUE(fs::is_directory(At("t/folder")));
  // Unpacked files are readable and writable by their owner only.
  EXPECT_EQ(fs::status(At("t/doc.txt")).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(FileListingsTest, GetFilesFromZipRefusesNamesLeavingTheFolder) {
  // Each archive starts with a harmless entry followed by one whose name climbs up, is absolute,
  // uses a backslash or drive prefix, is a link, or has an empty path part.
  const std::vector<std::string> hostile[] = {
      {"ok.txt=1", "../evil.txt=x"}, {"ok.txt=1", "/tmp/evil.txt=x"}, {"ok.txt=1", "a/../../evil.txt=x"},
      {"ok.txt=1", "..\\evil.txt=x"}, {"ok.txt=1", "C:/evil.txt=x"},  {"ok.txt=1", "link@"},
      {"ok.txt=1", "a//b.txt=x"},
  };
  for (const auto& items : hostile) {
    SCOPED_TRACE(items[1]);
    MakeZip("bad.zip", items);
    TStringList files;
    EXPECT_FALSE(TzoFiles::GetFilesFromZip(P("bad.zip"), P("t"), files));
    EXPECT_EQ(files.Count(), 0);
    // The whole archive is refused before anything is written, not just the bad entry.
    EXPECT_FALSE(fs::exists(At("t")));  // nothing was written at all
    EXPECT_FALSE(fs::exists(At("evil.txt")));
  }
  // A folder of the target that is a link elsewhere is never written through.
  fs::create_directory(At("t"));
  fs::create_directory(At("elsewhere"));
  // t/sub is a link to a folder outside t, and the archive writes into sub/.
  fs::create_directory_symlink(At("elsewhere"), At("t/sub"));
  MakeZip("sub.zip", {"sub/x.txt=x"});
  TStringList files;
  EXPECT_FALSE(TzoFiles::GetFilesFromZip(P("sub.zip"), P("t"), files));
  EXPECT_TRUE(TzoFiles::DirectoryIsEmpty(P("elsewhere")));
  // Sizes are bounded by the limits, whatever the archive claims.
  MakeZip("big.zip", {"a.txt=12345", "b.txt=12345"});
  ZipLimits limits;
  // The two entries hold 10 bytes together, above maxTotalBytes 8.
  limits.maxTotalBytes = 8;
  EXPECT_FALSE(TzoFiles::GetFilesFromZip(P("big.zip"), P("u"), files, limits));
}

// A failure after good entries takes back every file and folder the unpacking made, and only those.
TEST_F(FileListingsTest, FailedGetFilesFromZipLeavesNothingItWrote) {
  // b.txt holds 9 bytes, above maxEntryBytes 5, and comes after a good entry.
  MakeZip("capped.zip", {"a.txt=12", "new/b.txt=123456789"});
  // b.txt's sizes claim 3 bytes in both headers; its deflated data holds 2000.
  test::Python(
      "import sys, zipfile, struct\n"
      "path = sys.stdin.read()\n"
      "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "  z.writestr('a.txt', 'good'); z.writestr('new/b.txt', 'x' * 2000)\n"
      "data = bytearray(open(path, 'rb').read())\n"
      "for sig, offset in ((b'PK\\x03\\x04', 22), (b'PK\\x01\\x02', 24)):\n"
      "  at = data.rfind(sig)\n"
      "  data[at + offset:at + offset + 4] = struct.pack('<I', 3)\n"
      "open(path, 'wb').write(bytes(data))\n",
      At("liar.zip").string());
  ZipLimits limits;
  limits.maxEntryBytes = 5;
  struct Case {
    const char* zip;
    ZipLimits limits;
  };
  // Each archive fails after a.txt was unpacked: once into a target that does not exist yet, and
  // once into t, where a.txt and old already exist.
  for (const Case& c : {Case{"capped.zip", limits}, Case{"liar.zip", {}}}) {
    SCOPED_TRACE(c.zip);
    fs::create_directories(At("t/old"));
    test::WriteFileBytes(At("t/a.txt"), "kept");
    TStringList files;
    EXPECT_FALSE(TzoFiles::GetFilesFromZip(P(c.zip), P("t/x/y"), files, c.limits));
    EXPECT_EQ(files.Count(), 0);
    // Folders the call created on the way to t/x/y are removed again.
    EXPECT_FALSE(fs::exists(At("t/x")));
    EXPECT_FALSE(TzoFiles::GetFilesFromZip(P(c.zip), P("t"), files, c.limits));
    EXPECT_EQ(files.Count(), 0);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(At("t"))) left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    // Only what was there before remains, and the existing a.txt keeps its own bytes.
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "old"}));
    EXPECT_EQ(test::ReadFileBytes(At("t/a.txt")), "kept");
  }
}

TEST_F(FileListingsTest, ListsByDaysAndRanges) {
  // 10:30 local time: a day counts from midnight.
  struct tm local {};
  // struct tm counts years from 1900 and months from 0, so 124 and 2 stand for 2024 and March.
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 10;
  local.tm_min = 30;
  local.tm_isdst = -1;
  const FixedClock clock(std::chrono::system_clock::from_time_t(mktime(&local)));
  const ScopedClock scoped(clock);
  const auto write = [&](const std::string& name, minutes age) {
    test::WriteFileBytes(At(name), "x");
    const auto at = clock.Now() - age;
    const timespec stamp{std::chrono::system_clock::to_time_t(at), 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(utimensat(AT_FDCWD, At(name).c_str(), times, 0), 0);
  };
  // 630 minutes before 10:30 is exactly midnight; 629 is one minute after it.
  write("yesterday.log", minutes(630));
  write("today.log", minutes(629));
  write("old.log", minutes(3000));
  const std::string f = dir_.Folder();

  TStringList days;
  // Days count from midnight: one day takes files written at or before today's midnight.
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInDays(P("*.log"), 1, days, faOlder, 511, 0), 2U);
  EXPECT_EQ(Items(days), (std::vector<std::string>{f + "old.log", f + "yesterday.log"}));

  struct Case {
    uint32_t from, to;
    std::vector<std::string> expected;
  };
  // A "to" of 0 sets no upper bound; 600 to 700 minutes takes the files at 629 and 630.
  const Case cases[] = {
      {630, 0, {f + "old.log", f + "yesterday.log"}},
      {0, 629, {f + "today.log"}},
      {600, 700, {f + "today.log", f + "yesterday.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    TStringList list;
    EXPECT_EQ(TzoFiles::GetFileListByFileAgeBetweenInMinutes(P("*.log"), c.from, c.to, list), c.expected.size());
    EXPECT_EQ(Items(list), c.expected);
  }
  TStringList between;
  EXPECT_EQ(TzoFiles::GetFileListBetweenFileAgeInDays(P("*.log"), 2, 0, between), 1U);  // from 2070 minutes on

  const double now = TzoFiles::GetFileDateTime(P("today.log"));
  TStringList dated;
  // One day back from today.log's packed time, with the mask limited to names ending in "day.log".
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeBetweenDate(P("*day.log"), now - 1.0, now, dated), 2U);
  EXPECT_EQ(Items(dated), (std::vector<std::string>{f + "today.log", f + "yesterday.log"}));
}

TEST_F(FileListingsTest, EqualsFileNameComparesNameParts) {
  struct Case {
    const char16_t* name;
    const char16_t* pattern;
    bool expected;
  };
  // Only name parts are compared, without regard to case; "?" matches exactly one character and
  // blanks around the pattern are ignored.
  const Case cases[] = {
      {u"/a/Report.PDF", u"/b/*.pdf", true}, {u"x.txt", u"?.txt", true},   {u"xy.txt", u"?.txt", false},
      {u"a.txt", u" a.txt ", true},          {u"a.txt", u"/dir/b*", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.pattern));
    EXPECT_EQ(TzoFiles::EqualsFileName(c.name, c.pattern), c.expected);
  }
}

TEST_F(FileListingsTest, FolderLists) {
  for (const char* d : {"r/a/x", "r/b", "r/skip/deep", "r/.hidden"}) fs::create_directories(At(d));
  // The link points from inside r back to r, so following it would never end.
  fs::create_directory_symlink(At("r"), At("r/a/loop"));  // a loop must end
  const std::string r = dir_.Folder() + "r/";

  TStringList flat;
  EXPECT_TRUE(TzoFiles::GetFlatPathList(P("r"), flat));
  // Only folder names, without paths, are listed, and the hidden folder is left out.
  EXPECT_EQ(Items(flat), (std::vector<std::string>{"a", "b", "skip"}));

  TStringList ignore = List({"SKIP", ""});  // an empty entry shuts out nothing
  TStringList all;
  // The ignore list is matched without regard to case, so "SKIP" shuts out skip.
  EXPECT_TRUE(TzoFiles::GetSubDirs(P("r/"), all, &ignore, true, true));
  // The start folder comes first, then its children, then deeper levels, each path ending in "/";
  // loop is listed but not entered.
  EXPECT_EQ(Items(all), (std::vector<std::string>{r, r + "a/", r + "b/", r + "a/loop/", r + "a/x/"}));
  TStringList levelOne;
  EXPECT_TRUE(TzoFiles::GetSubDirs(P("r/"), levelOne, nullptr, false, false));
  EXPECT_EQ(levelOne.Count(), 3);
  TStringList refused;
  // A start folder that is itself ignored fails and lists nothing.
  EXPECT_FALSE(TzoFiles::GetSubDirs(P("r/skip/"), refused, &ignore, true, true));
  EXPECT_EQ(refused.Count(), 0);

  EXPECT_FALSE(TzoFiles::DirectoryIsEmpty(P("r/a")));
  EXPECT_TRUE(TzoFiles::DirectoryIsEmpty(P("r/b/")));
  EXPECT_FALSE(TzoFiles::DirectoryIsEmpty(P("missing")));
  test::WriteFileBytes(At("r/b/.dot"), "");
  EXPECT_FALSE(TzoFiles::DirectoryIsEmpty(P("r/b")));  // a hidden file counts
  EXPECT_FALSE(TzoFiles::DeleteDirectoryIsEmpty(P("r/b")));
  EXPECT_TRUE(TzoFiles::DeleteDirectoryIsEmpty(P("r/skip/deep")));
  EXPECT_FALSE(fs::exists(At("r/skip/deep")));
}

TEST_F(FileListingsTest, FileTypeLists) {
  // The extension is the part after the last dot, dot included; a name with no dot comes back
  // whole.
  EXPECT_EQ(TzoFiles::GetFileExtention(u"/a/b.tar.gz"), u".gz");
  EXPECT_EQ(TzoFiles::GetFileExtention(u"noext"), u"noext");

  TStringList paths;
  // The "*" extension is replaced by each listed type, which keeps its case.
  EXPECT_TRUE(TzoFiles::GetFilePathesWithTypesInList(u"/in/scan.*", List({"pdf", "TIF"}), paths, false));
  EXPECT_EQ(Items(paths), (std::vector<std::string>{"/in/scan.pdf", "/in/scan.TIF"}));
  TStringList none;
  EXPECT_FALSE(TzoFiles::GetFilePathesWithTypesInList(u"/in/scan.doc", List({"pdf"}), none, false));

  TStringList types;
  // Types are compared trimmed and without regard to case, then added as they stand in the list.
  EXPECT_TRUE(TzoFiles::GetValidFileTypesInList(u"a.PDF", List({".tif", " .pdf"}), types, false));
  EXPECT_EQ(Items(types), std::vector<std::string>{" .pdf"});
  TStringList star;
  EXPECT_TRUE(TzoFiles::GetValidFileTypesInList(u"*", List({".tif", ".pdf"}), star, true));
  EXPECT_EQ(star.Count(), 2);

  TStringList found;
  found.SetSorted(true);
  EXPECT_EQ(TzoFiles::GetFileTypesFromPathList(List({"a.pdf", "b.pdf", "c.tif"}), found), 2);

  Write("one.pdf", "x");
  const std::string f = dir_.Folder();
  EXPECT_FALSE(TzoFiles::FileTypeExists(List({f + "*.pdf"})));
  EXPECT_TRUE(TzoFiles::FileTypeExists(List({f + "*.pdf", f + "*.tif"})));
  // With a folder, the result is true when any of the masks matches a file there.
  EXPECT_TRUE(TzoFiles::FileTypeExists(P(""), List({"*.tif", "*.pdf"})));
  EXPECT_FALSE(TzoFiles::FileTypeExists(P(""), List({"*.tif"})));
}

}  // namespace
}  // namespace zo
