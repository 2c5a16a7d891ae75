// Tests of GETDOCEXT over a real connection, with a played archive library that names blob files
// wherever a test puts them.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/zoServerThread.h"
#include "tests/daemon/zoPlayedArchive.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace fs = std::filesystem;

class GetDocExtTest : public test::DocumentRequestTest {
 protected:
  std::vector<std::string> Fetch() const { return Ask("<GETDOCEXT><DOCID=1></GETDOCEXT>"); }
};

// Only a regular file directly in the temp folder, once links in its folder part are resolved, is
// announced (under a name of the daemon's); every other name is logged and left alone, so GETBLOB,
// conversion and stamping never see it.
TEST_F(GetDocExtTest, AnnouncesOnlyBlobFilesThatLieInTheTempFolder) {
  const fs::path temp = TempFolder();
  const fs::path outside = dir_.Path() / "outside.pdf";
  zo::test::WriteFileBytes(temp / "good.pdf", "inside");
  zo::test::WriteFileBytes(outside, "outside");
  fs::create_directory_symlink(temp, dir_.Path() / "alias");
  fs::create_directory_symlink(dir_.Path(), temp / "up");
  fs::create_symlink(outside, temp / "link.pdf");
  fs::create_directory(temp / "sub");
  zo::test::WriteFileBytes(temp / "sub" / "deep.pdf", "deep");
  const std::string folder = temp.string() + "/";
  {
    const std::scoped_lock lock(test::Played().mutex);
    test::Played().entries = {
        "OBJ(pdf)=" + folder + "good.pdf",
        "OBJ(pdf)=" + (dir_.Path() / "alias" / "good.pdf").string(),
        "OBJ(pdf)=" + outside.string(),
        "OBJ(pdf)=" + folder + "../outside.pdf",
        "OBJ(pdf)=" + folder + "up/outside.pdf",
        "OBJ(pdf)=" + folder + "link.pdf",
        "OBJ(pdf)=" + folder + "sub/deep.pdf",
        "OBJ(pdf)=" + folder + "sub",
        "OBJ(pdf)=" + folder + "missing.pdf",
        "OBJ(pdf)=good.pdf",
        "IDXTITLE=kept",
    };
  }
  // The one good file, named by two paths, is announced twice under the one name the daemon gave it.
  const std::vector<std::string> reply = Fetch();
  ASSERT_EQ(reply.size(), 4U);
  EXPECT_EQ(reply[1].substr(0, 9), "OBJ(PDF)=");
  EXPECT_EQ(reply[2], reply[1]);
  EXPECT_EQ(reply[3], "IDXTITLE=kept");
  EXPECT_EQ(zo::test::ReadFileBytes(temp / reply[1].substr(9)), "inside");
  EXPECT_FALSE(fs::exists(temp / "good.pdf"));
  const std::vector<String> warnings = Messages(u"warning");
  ASSERT_EQ(warnings.size(), 8U);
  EXPECT_EQ(warnings[0],
            u"blob file outside the temp folder left alone (" + Utf8ToString(outside.string()) + u")");
  EXPECT_EQ(zo::test::ReadFileBytes(outside), "outside");
  EXPECT_TRUE(fs::is_symlink(temp / "link.pdf"));
}

// Entries are answered as the library gave them, whether the budget kept them in memory or they went
// to a spool file (past 256 KiB, or past the budget's share): an IDX line with a name is a field, a
// line without a name is none. The budget is whole again once the reply is sent.
TEST_F(GetDocExtTest, AnswersEachEntryFromWhereItWasKept) {
  state_.RequestMemory.SetLimit(64 * 1024);
  std::string large = "IDXLARGE=";
  for (int i = 0; large.size() < 300'000; ++i) large += std::to_string(i) + ",";
  std::vector<std::string> entries = {"IDXSMALL=1", large,         "IDXEQ=a=b=c",
                                      "=IDXNONAME", "IDXNOEQUALS", "ID=x"};
  for (int i = 0; i < 40; ++i)
    entries.push_back("IDXMANY" + std::to_string(i) + "=" + std::string(4000, 'a' + i % 26));
  {
    const std::scoped_lock lock(test::Played().mutex);
    test::Played().entries = entries;
  }
  std::vector<std::string> expected = {"Result=OK", "IDXSMALL=1", large, "IDXEQ=a=b=c"};
  expected.insert(expected.end(), entries.begin() + 6, entries.end());
  EXPECT_TRUE(Fetch() == expected);
  EXPECT_EQ(state_.RequestMemory.Used(), 0U);
  EXPECT_TRUE(fs::is_empty(TempFolder()));
}

}  // namespace
}  // namespace zo::daemon
