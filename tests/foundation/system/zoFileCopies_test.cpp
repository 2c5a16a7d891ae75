#include "foundation/system/zoFileCopies.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

class FileCopiesTest : public ::testing::Test {
 protected:
  String Make(const std::string& name, const std::string& bytes) {
    std::filesystem::create_directories((dir_.Path() / name).parent_path());
    test::WriteFileBytes(dir_.Path() / name, bytes);
    return P(name);
  }
  String P(const std::string& name) const { return Utf8ToString(dir_.Folder() + name); }
  test::TempDir dir_;
};

TEST_F(FileCopiesTest, CompareFileComparesContent) {
  const String a = Make("a.bin", "same");
  EXPECT_TRUE(TzoFiles::CompareFile(a, Make("b.bin", "same")));
  EXPECT_FALSE(TzoFiles::CompareFile(a, Make("c.bin", "other")));
  try {
    (void)TzoFiles::CompareFile(a, P("missing.bin"));
    ADD_FAILURE() << "a missing file must throw";
  } catch (const Exception& e) {
    EXPECT_EQ(std::string(e.what()), "file " + dir_.Folder() + "missing.bin not found");
  }
}

TEST_F(FileCopiesTest, CompareFileWithChecksComparesNamesToo) {
  const String one = Make("x/Doc.pdf", "pdf");
  EXPECT_TRUE(TzoFiles::CompareFile(one, Make("y/doc.PDF", "pdf"), true, true, false));
  EXPECT_FALSE(TzoFiles::CompareFile(one, Make("y/other.pdf", "pdf"), true, true, true));
  EXPECT_FALSE(TzoFiles::CompareFile(one, P("y/missing.pdf"), true, false, true));
  EXPECT_FALSE(TzoFiles::CompareFile(P("x/missing.pdf"), one, false, true, true));

  struct Case {
    bool checkOne;
    String first;
    String second;
    std::string_view message;
  };
  const Case cases[] = {{true, P("nope.pdf"), one, kMsgFile1NotExists},
                        {false, one, P("nope.pdf"), kMsgFile2NotExists}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.message));
    try {
      (void)TzoFiles::CompareFile(c.first, c.second, c.checkOne, !c.checkOne, true);
      ADD_FAILURE() << "expected a throw";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace zo
