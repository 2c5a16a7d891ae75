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

}  // namespace
}  // namespace zo::daemon
