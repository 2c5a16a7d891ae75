/*
 * Tests TzoVersionTools on ELF files and on dotted version text. The file cases use the running
 * test binary and copies made by test::CopyWithVersionSection. For each file,
 * test::ReadelfVersionValue first says what the file actually holds, and only then are the
 * library's readers compared against it. The text cases cover parsing into four fields, validity,
 * comparison and printing. Out-of-range fields are clamped rather than wrapped, and several
 * comparison cases depend on that to keep their order. The last case shows that rewriting version
 * data returns false and leaves the file byte-for-byte unchanged.
 */
#include "foundation/system/zoVersionTools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo {

// Failures show versions as a.b.c.d (found by argument-dependent lookup, hence outside the unnamed
// namespace).
static void PrintTo(const TzoVersion& v, std::ostream* os) {
  *os << v.Major << '.' << v.Minor << '.' << v.Revision << '.' << v.Build;
}

namespace {




// The oracle is asserted first, so a build without the expected version section stops the test
// here instead of looking like a reader fault.
TEST(TzoVersionTools, ReadsTheVersionOfThisExecutable) {
  const std::string oracle = test::ReadelfVersionValue(test::OwnExecutable(), "FileVersion");
  ASSERT_EQ(oracle, "1.0.0.0");
  // Through the /proc link, so the link is followed.
  const String self = u"/proc/self/exe";
  EXPECT_EQ(TzoVersionTools::GetInternalFileVersionStr(self), oracle);
  // Seeded with 9 so that a call returning true without writing its outputs would fail the check
  // below.
  uint16_t major = 9, minor = 9, revision = 9, build = 9;
  EXPECT_TRUE(TzoVersionTools::GetInternalFileVersion(self, major, minor, revision, build));
  // Widening to vector<int> lets the four uint16_t outputs be compared in one assertion, and they
  // print as numbers on failure.
  EXPECT_EQ((std::vector<int>{major, minor, revision, build}), (std::vector<int>{1, 0, 0, 0}));
}

// Each case writes a copy whose version section holds exactly the given text. Checking fileVersion
// first separates a bad copy from a bad reader. In the third case readelf still shows the text,
// but 70000 does not fit in 16 bits, so the result is "Unknown" with build 0. A ProductVersion on
// its own gives no FileVersion.
TEST(TzoVersionTools, ReadsWhatTheSectionSays) {
  const test::TempDir dir;
  struct Case {
    const char* section;
    const char* fileVersion;  // the FileVersion text readelf shows
    const char* expected;
    uint16_t build;
  } const cases[] = {
      {"CompanyName=norvo\nFileVersion=2.5.7.65535\nComments=x\n", "2.5.7.65535", "2.5.7.65535", 65535},
      {"FileVersion=3.1\n", "3.1", "3.1.0.0", 0},
      {"FileVersion=70000.1.1.1\n", "70000.1.1.1", "Unknown", 0},  // beyond 16 bits: no fixed version
      {"ProductVersion=4.0.0.1\n", "", "Unknown", 0},
  };
  // The counter gives every copy its own name inside the one temp folder.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    const std::string file = test::CopyWithVersionSection(dir, "copy" + std::to_string(n++), c.section);
    EXPECT_EQ(test::ReadelfVersionValue(file, "FileVersion"), c.fileVersion);
    EXPECT_EQ(TzoVersionTools::GetInternalFileVersionStr(Utf8ToString(file)), c.expected);
    EXPECT_EQ(TzoVersionTools::GetBuild(Utf8ToString(file)), c.build);
  }
}

// There are five inputs: a copy with an empty section, a plain text file that holds a FileVersion
// line but is no ELF file, a missing path, a folder and an empty name. Each must be reported as
// having no version.
TEST(TzoVersionTools, FilesWithoutVersionGiveUnknown) {
  const test::TempDir dir;
  const std::string stripped = test::CopyWithVersionSection(dir, "stripped", "");
  ASSERT_EQ(test::ReadelfVersionValue(stripped, "FileVersion"), "");
  test::WriteFileBytes(dir.Path() / "text.txt", "FileVersion=1.2.3.4\n");
  const std::string files[] = {stripped, dir.Folder() + "text.txt", dir.Folder() + "missing.exe",
                               dir.Folder(), ""};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const String name = Utf8ToString(file);
    // Seeded with 7 so the next check shows that failure clears all four outputs rather than
    // leaving them as they were.
    uint16_t major = 7, minor = 7, revision = 7, build = 7;
    EXPECT_FALSE(TzoVersionTools::GetInternalFileVersion(name, major, minor, revision, build));
    // The uint16_t values promote to non-negative ints, so the sum is zero only when every field
    // is zero.
    EXPECT_EQ(major + minor + revision + build, 0);
    EXPECT_EQ(TzoVersionTools::GetInternalFileVersionStr(name), "Unknown");
    EXPECT_EQ(TzoVersionTools::GetBuild(name), 0);
  }
}

// Parsing takes at most four fields, reads an empty or non-numeric field as 0 and fills missing
// fields with 0. A field above 4294967295 becomes 4294967295, and a negative one becomes 0.
// TzoVersion fields therefore hold 32-bit values, unlike the uint16_t outputs of
// GetInternalFileVersion.
TEST(TzoVersionTools, GetVersionFromStrAndBack) {
  struct Case {
    const char16_t* text;
    TzoVersion expected;
  } const cases[] = {
      {u"3.1.0.512", {3, 1, 0, 512}},
      {u"1.2", {1, 2, 0, 0}},
      {u"1..3", {1, 0, 3, 0}},
      {u"1.2.3.4.5", {1, 2, 3, 4}},
      {u"no digits", {0, 0, 0, 0}},
      {u"", {0, 0, 0, 0}},
      {u".", {0, 0, 0, 0}},
      {u"1.a.3", {1, 0, 3, 0}},
      {u"4294967295.0.0.1", {4294967295u, 0, 0, 1}},
      // Out of range: clamped, not wrapped, so the order of the numbers survives.
      {u"4294967296.1", {4294967295u, 1, 0, 0}},
      {u"1.99999999999999999999999", {1, 4294967295u, 0, 0}},
      {u"2.-1", {2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoVersionTools::GetVersionFromStr(c.text), c.expected);
  }
  EXPECT_EQ(TzoVersionTools::GetVersionStr({3, 1, 0, 512}), u"3.1.0.512");
  // Printing writes each field as it is stored: 65536 in the revision shows no 16-bit limit
  // applies here.
  EXPECT_EQ(TzoVersionTools::GetVersionStr({4294967295u, 0, 65536, 7}), u"4294967295.0.65536.7");
  EXPECT_EQ(TzoVersionTools::GetVersionStr(TzoVersionTools::InitVersion()), u"0.0.0.0");
}

TEST(TzoVersionTools, Validity) {
  struct Case {
    const char16_t* text;
    bool validString;
    bool validVersion;
  } const cases[] = {
      {u"", true, false},
      {u"1.2", true, true},
      {u"1.a", false, true},  // the letter field reads as 0, leaving 1.0.0.0
      {u"1.-2", false, true},
      {u"1.2.3.4.x", true, true},  // only four fields count
      {u"0.0.0.0", true, false},
      {u"0.0.0.1", true, true},
      {u"99999.99999.99999.99999", true, false},
      {u"99999.99999.99999.99998", true, true},
      {u"abc", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoVersionTools::IsValidVersionString(c.text), c.validString);
    EXPECT_EQ(TzoVersionTools::IsValidVersion(c.text), c.validVersion);
  }
}

// The result is zoVC_Unknown when either side is empty or has no digits. Otherwise fields are
// compared as numbers from Major down to Build. Because clamping is applied before comparing,
// 4294967296 ties with 4294967295, and -1 counts as 0.
TEST(TzoVersionTools, CompareVersions) {
  struct Case {
    const char16_t* test;
    const char16_t* reference;
    TzoVersionComparison expected;
  } const cases[] = {
      {u"1.10", u"1.9", zoVC_Newer},  // numeric, not textual
      {u"1.9", u"1.10", zoVC_Older},
      {u"2.0", u"2.0.0.0", zoVC_Identical},
      {u"1.0", u"", zoVC_Unknown},
      {u"", u"1.0", zoVC_Unknown},
      {u"no digits", u"no digits", zoVC_Unknown},
      {u"5.3.99.99", u"5.4", zoVC_Older},
      {u"1.2.3.5", u"1.2.3.4", zoVC_Newer},  // the build counts
      {u"0.0.0.1", u"0.0.0.2", zoVC_Older},
      {u"3000000000.0", u"2147483647.0", zoVC_Newer},  // beyond 31 bits: no sign to upset the order
      {u"1.4294967296", u"1.4294967295", zoVC_Identical},
      {u"1.4294967296", u"1.1", zoVC_Newer},  // clamped, not wrapped to 1.0
      {u"1.-1", u"1.1", zoVC_Older},          // clamped to 0, not wrapped to 4294967295
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.test) + " vs " + StringToUtf8(c.reference));
    EXPECT_EQ(TzoVersionTools::CompareVersions(c.test, c.reference), c.expected);
  }
  EXPECT_EQ(TzoVersionTools::CompareVersions(TzoVersion{0, 0, 0, 0}, TzoVersion{1, 0, 0, 0}), zoVC_Unknown);
  EXPECT_EQ(TzoVersionTools::CompareVersions(TzoVersion{1, 0, 0, 0}, TzoVersion{0, 9, 9, 9}), zoVC_Newer);
}

TEST(TzoVersionTools, RewritingFailsAndLeavesTheFileAlone) {
  const test::TempDir dir;
  const std::string copy = dir.Folder() + "copy";
  // The test works on a copy so that the running binary is never a write target.
  std::filesystem::copy_file(test::OwnExecutable(), copy);
  const std::string before = test::ReadFileBytes(copy);
  const String name = Utf8ToString(copy);
  // Each rewrite call must return false. The byte comparison and the version read afterwards prove
  // that none of them wrote anything.
  EXPECT_FALSE(TzoVersionTools::ChangeInternalFileVersion(name, 2, 3, 4, 5));
  EXPECT_FALSE(TzoVersionTools::ChangeFileVersionInformation(name, u"CompanyName", u"x"));
  TzoFileInfo info;
  info.Comment = u"x";
  EXPECT_FALSE(TzoVersionTools::ChangeFileVersionInformation(name, info));
  EXPECT_EQ(test::ReadFileBytes(copy), before);
  EXPECT_EQ(TzoVersionTools::GetInternalFileVersionStr(name), "1.0.0.0");
}

}  // namespace
}  // namespace zo
