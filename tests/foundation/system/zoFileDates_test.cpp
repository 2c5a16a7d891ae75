/*
 * Checks TzoFiles' date setters and getters against the system's own timestamps, along with size
 * queries, byte-count texts and free-disk-space lookup. Dates are day-based doubles in local time,
 * so the tests pin TZ through ScopedEnv and compare st_mtime and st_atime with epochs computed
 * independently by python's zoneinfo. Missing names are expected to give 0, -1 or false rather
 * than raise.
 */
#include "foundation/system/zoFileDates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoDateTime.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

class FileDatesTest : public ::testing::Test {
 protected:
  String Make(const std::string& name, const std::string& bytes) {
    test::WriteFileBytes(dir_.Path() / name, bytes);
    return P(name);
  }
  String P(const std::string& name) const { return Utf8ToString(dir_.Folder() + name); }
  // The last-write time in seconds since 1970 as the system holds it.
  time_t MTime(const std::string& name) const {
    struct stat info {};
    EXPECT_EQ(stat((dir_.Folder() + name).c_str(), &info), 0);
    return info.st_mtime;
  }
  test::TempDir dir_;
};

// Seconds since 1970 of a local date-time in zone tz, by python's zoneinfo.
time_t PythonEpoch(const std::string& tz, const std::string& isoLocal) {
  // isoLocal carries no offset, so replace() attaches the zone and timestamp() gives the matching
  // epoch, printed as an integer for std::stoll.
  const std::string out = test::Python(
      "import datetime, zoneinfo\n"
      "print(int(datetime.datetime.fromisoformat('" +
          isoLocal + "').replace(tzinfo=zoneinfo.ZoneInfo('" + tz + "')).timestamp()))\n",
      "");
  return static_cast<time_t>(std::stoll(out));
}

TEST_F(FileDatesTest, SettersWriteLocalTimeAndReadersReturnIt) {
  // TZ is set for this test only, making the local-time conversion deterministic.
  test::ScopedEnv env;
  env.Set("TZ", "Europe/Berlin");
  const String file = Make("a.txt", "x");
  const double summer = TzoDateTime::EncodeDate(2024, 7, 1) + TzoDateTime::EncodeTime(13, 45, 31, 250);

  ASSERT_TRUE(TzoFiles::SetFileLastWriteDate(file, summer));
  // stat holds whole seconds here, so the .250 does not show in st_mtime.
  EXPECT_EQ(MTime("a.txt"), PythonEpoch("Europe/Berlin", "2024-07-01T13:45:31"));
  // The tolerance is half a millisecond in days, so the milliseconds survive the round trip
  // through the setter and GetFileChangeDate.
  EXPECT_NEAR(TzoFiles::GetFileChangeDate(file), summer, 0.5 / 86400000);
  // The packed form drops the odd second and the milliseconds.
  EXPECT_EQ(TzoFiles::GetFileDateTime(file),
            TzoDateTime::EncodeDate(2024, 7, 1) + TzoDateTime::EncodeTime(13, 45, 30, 0));

  const double winter = TzoDateTime::EncodeDate(2001, 1, 2) + TzoDateTime::EncodeTime(3, 4, 5, 0);
  ASSERT_TRUE(TzoFiles::SetFileDate(file, winter));
  // SetFileDate goes through the packed form, so 03:04:05 is stored as 03:04:04.
  EXPECT_EQ(MTime("a.txt"), PythonEpoch("Europe/Berlin", "2001-01-02T03:04:04"));
  EXPECT_FALSE(TzoFiles::SetFileDate(file, TzoDateTime::EncodeDate(1975, 1, 1)));  // no packed form

  ASSERT_TRUE(TzoFiles::SetFileLastAccessDate(file, summer));
  struct stat info {};
  ASSERT_EQ(stat((dir_.Folder() + "a.txt").c_str(), &info), 0);
  // The access time takes the summer value while the write time keeps the winter value set before
  // it.
  EXPECT_EQ(info.st_atime, PythonEpoch("Europe/Berlin", "2024-07-01T13:45:31"));
  EXPECT_EQ(info.st_mtime, PythonEpoch("Europe/Berlin", "2001-01-02T03:04:04"));  // untouched

  EXPECT_FALSE(TzoFiles::SetFileCreationDate(file, summer));  // not settable here
  EXPECT_GT(TzoFiles::GetFileCreationDate(file), 0);
  EXPECT_EQ(TzoFiles::GetCreationTimeOfFile(P("a.*")), TzoFiles::GetFileCreationDate(file));
}

TEST_F(FileDatesTest, TouchAndFoldersAndMissingNames) {
  const String file = Make("t.txt", "x");
  ASSERT_TRUE(TzoFiles::SetFileLastWriteDate(file, TzoDateTime::EncodeDate(2000, 1, 1)));
  ASSERT_TRUE(TzoFiles::TouchFile(file));
  // 1/24 of a day: the touched write time must be within an hour of now.
  EXPECT_LT(TzoDateTime::Now() - TzoFiles::GetFileDateTime(file), 1.0 / 24);
  // Folders can be dated as well.
  std::filesystem::create_directory(dir_.Path() / "sub");
  EXPECT_TRUE(TzoFiles::SetFileLastWriteDate(P("sub"), TzoDateTime::EncodeDate(2010, 5, 5)));
  EXPECT_EQ(TzoFiles::GetFileChangeDate(P("sub")), TzoDateTime::EncodeDate(2010, 5, 5));

  const String missing = P("missing.txt");
  EXPECT_FALSE(TzoFiles::TouchFile(missing));
  EXPECT_FALSE(TzoFiles::SetFileLastWriteDate(missing, 40000));
  EXPECT_FALSE(TzoFiles::SetFileDate(missing, 40000));
  EXPECT_EQ(TzoFiles::GetFileDateTime(missing), 0);
  EXPECT_EQ(TzoFiles::GetFileChangeDate(missing), 0);
  EXPECT_EQ(TzoFiles::GetFileCreationDate(missing), 0);
  EXPECT_EQ(TzoFiles::GetCreationTimeOfFile(missing), 0);
  // Read-only files cannot be opened for writing.
  const String locked = Make("ro.txt", "x");
  chmod((dir_.Folder() + "ro.txt").c_str(), 0444);
  // Root may write read-only files, so the refusal is checked only for other users.
  if (geteuid() != 0) {
    EXPECT_FALSE(TzoFiles::TouchFile(locked));
  }
}

TEST_F(FileDatesTest, CopyFileDateAttributeCarriesTimes) {
  const String source = Make("s.txt", "s");
  const String target = Make("d.txt", "d");
  ASSERT_TRUE(TzoFiles::SetFileLastWriteDate(source, TzoDateTime::EncodeDate(2015, 3, 3) + 0.5));
  EXPECT_TRUE(TzoFiles::CopyFileAllDateAttribute(source, target));
  EXPECT_EQ(TzoFiles::GetFileChangeDate(target), TzoDateTime::EncodeDate(2015, 3, 3) + 0.5);
  // The destination's last write becomes the source's creation time (packed).
  EXPECT_TRUE(TzoFiles::CopyFileDateAttribute(source, target));
  // The tolerance of two seconds, expressed in days, covers the two-second steps of the packed
  // form.
  EXPECT_NEAR(TzoFiles::GetFileDateTime(target), TzoFiles::GetCreationTimeOfFile(source), 2.0 / 86400);
  EXPECT_TRUE(TzoFiles::CopyFileDateAttribute(P("gone.txt"), target));  // true whatever the setter says
}

TEST_F(FileDatesTest, SizesOfFilesFoldersAndMissingNames) {
  const String file = Make("five.bin", "12345");
  EXPECT_EQ(TzoFiles::GetFileSize(file), 5);
  EXPECT_EQ(TzoFiles::GetFileSizeEx(file), 5);
  // For a missing name GetFileSize gives 0 but GetFileSizeEx gives -1, so only the latter tells
  // absence from an empty file.
  EXPECT_EQ(TzoFiles::GetFileSize(P("missing")), 0);
  EXPECT_EQ(TzoFiles::GetFileSizeEx(P("missing")), -1);
  std::filesystem::create_directory(dir_.Path() / "dir");
  EXPECT_EQ(TzoFiles::GetFileSize(P("dir")), 0);    // not a file
  EXPECT_EQ(TzoFiles::GetFileSizeEx(P("dir")), 0);  // found, folders have no size

  // A sparse file beyond 4 GiB keeps its full size.
  const std::string big = dir_.Folder() + "big.bin";
  // 5 GiB + 7 = 5368709127 bytes, beyond any 32-bit count.
  const int64_t size = (int64_t{5} << 30) + 7;
  // The comma expression first writes an empty file and then yields its name; truncate extends it
  // without writing data.
  ASSERT_EQ(truncate((test::WriteFileBytes(big, ""), big).c_str(), size), 0);
  EXPECT_EQ(TzoFiles::GetFileSize(Utf8ToString(big)), size);
  EXPECT_EQ(TzoFiles::GetFileSizeEx(Utf8ToString(big)), size);
}

TEST(FileDates, ByteTexts) {
  struct Case {
    int64_t bytes;
    const char* kb;
    const char* mb;
    const char* gb;
  };
  // Division is by 1024, 1048576 and 1073741824 with two decimals: 1048575 bytes is 1023.999 KB
  // and 0.999999 MB, shown as "1024.00" and "1.00".
  const Case cases[] = {
      {0, "0.00", "0.00", "0.00"},
      {1536, "1.50", "0.00", "0.00"},
      {1048576, "1024.00", "1.00", "0.00"},
      {128, "0.13", "0.00", "0.00"},  // 0.125: a half rounds away from zero
      {-128, "-0.13", "0.00", "0.00"},
      {1073741824LL * 3 / 2, "1572864.00", "1536.00", "1.50"},
      {1048575, "1024.00", "1.00", "0.00"},
      {INT64_MAX, "9007199254740992.00", "8796093022208.00", "8589934592.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(TzoFiles::ByteToKb(c.bytes), c.kb);
    EXPECT_EQ(TzoFiles::ByteToMb(c.bytes), c.mb);
    EXPECT_EQ(TzoFiles::ByteToGb(c.bytes), c.gb);
  }
  EXPECT_EQ(TzoFiles::ByteToStr(0), u"0 Bytes");
  // ByteToStr leaves out zero parts: 2 GB + 5 MB + 10 bytes prints no KB part.
  EXPECT_EQ(TzoFiles::ByteToStr(2LL * 1073741824 + 5 * 1048576 + 10), u"2 GB 5 MB 10 Bytes");
  EXPECT_EQ(TzoFiles::ByteToStr(1024), u"1 KB");
  // The sign appears once, before the first part.
  EXPECT_EQ(TzoFiles::ByteToStr(-1025), u"-1 KB 1 Bytes");
}

TEST_F(FileDatesTest, FreeDiskSpace) {
  const int64_t bytes = TzoFiles::GetFreeDiskSpace(Utf8ToString(dir_.Folder()), false);
  ASSERT_GT(bytes, 0);
  // Surrounding spaces and folders that do not exist yet are accepted; the true flag returns
  // megabytes.
  const int64_t mb = TzoFiles::GetFreeDiskSpace(Utf8ToString(" " + dir_.Folder() + "not/yet/there/ "), true);
  // 64 MB of slack, since other processes may write between the two calls.
  EXPECT_NEAR(static_cast<double>(mb), static_cast<double>(bytes / 1048576), 64.0);  // others write meanwhile
  // A network share, an empty name, a relative path and a drive letter all give -1.
  for (const char16_t* path : {u"//server/share/", u"", u"relative/path", u"c:/"}) {
    SCOPED_TRACE(StringToUtf8(path));
    EXPECT_EQ(TzoFiles::GetFreeDiskSpace(path, false), -1);
  }
}

}  // namespace
}  // namespace zo
