#include "foundation/system/zoFileListings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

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

const std::chrono::system_clock::time_point kNow =
    std::chrono::sys_days{std::chrono::year{2024} / std::chrono::March / 4} + std::chrono::hours(12);

class FileListingsTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return dir_.Path() / name; }
  String P(const std::string& name) const { return Utf8ToString(dir_.Folder() + name); }
  void Write(const std::string& name, const std::string& bytes, minutes age = minutes(0)) {
    test::WriteFileBytes(At(name), bytes);
    const auto since = (kNow - age).time_since_epoch();
    const timespec stamp{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()), 0};
    const timespec times[2] = {stamp, stamp};
    ASSERT_EQ(utimensat(AT_FDCWD, At(name).c_str(), times, 0), 0);
  }
  // The archive's entries as "name=content" lines, read by python's zipfile.
  std::string ZipEntries(const std::string& zip) const {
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
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("missing.txt"), P("none.zip"), "  \t"));
  EXPECT_FALSE(fs::exists(At("none.zip")));

  Write("a.txt", "A");
  ASSERT_TRUE(TzoFiles::AddFileToZip(P("a.txt"), P("keep.zip")));
  const std::string before = test::ReadFileBytes(At("keep.zip"));
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("missing.txt"), P("keep.zip"), ""));
  EXPECT_EQ(test::ReadFileBytes(At("keep.zip")), before);

  // A file that is no archive is refused and left as it was.
  Write("broken.zip", "not a zip archive");
  EXPECT_FALSE(TzoFiles::AddFileToZip(P("a.txt"), P("broken.zip")));
  EXPECT_EQ(test::ReadFileBytes(At("broken.zip")), "not a zip archive");
}

TEST_F(FileListingsTest, ListByAgeTakesOlderAndYoungerFiles) {
  const FixedClock clock(kNow);
  const ScopedClock scoped(clock);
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
  const Case cases[] = {
      {60, faOlder, {f + "old.pdf"}, "at least 60 minutes old"},
      {59, faYounger, {f + "new.pdf"}, "at most 59 minutes old"},
      {0, faOlder, {f + "new.pdf", f + "old.pdf"}, "0 takes every file, folders never"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TStringList list;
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
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("*.txt"), 0, hiddenOnly, faOlder, 2, 0), 1U);
  EXPECT_EQ(Items(hiddenOnly), std::vector<std::string>{f + ".hidden.txt"});

  // The limit counts what the list held before: one entry there, two more fit.
  TStringList limited;
  limited.Add(u"zzz");
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("*.txt"), 0, limited, faOlder, 32, 3), 2U);
  EXPECT_EQ(limited.Count(), 3);

  TStringList none;
  EXPECT_EQ(TzoFiles::GetFileListByFileAgeInMinutes(P("missing/*.txt"), 0, none, faOlder, 511, 0), 0U);
}

}  // namespace
}  // namespace zo
