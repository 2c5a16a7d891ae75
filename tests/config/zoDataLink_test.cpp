#include "config/zoDataLink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

constexpr char kConnection[] =
    "Provider=PostgreSQL;Host=db;Port=5433;Database=norvo;User ID=zo;Password=s3cr3t";

// The forms an operator may write: the system's own (UTF-16LE with its mark) and plain text.
TEST(ReadDataLinkFile, ReadsTheFormsAnOperatorWrites) {
  const test::TempDir dir;
  const String written = Utf8ToString(dir.Folder() + "written.udl");
  ASSERT_TRUE(TzoTools::CreateUDLFile(written, Utf8ToString(kConnection)));
  EXPECT_EQ(ReadDataLinkFile(written), Utf8ToString(kConnection));

  test::WriteFileBytes(dir.Folder() + "plain.udl", std::string("[oledb]\n") + kConnection + "\n");
  EXPECT_EQ(ReadDataLinkFile(Utf8ToString(dir.Folder() + "plain.udl")), Utf8ToString(kConnection));

  EXPECT_EQ(ReadDataLinkFile(Utf8ToString(dir.Folder() + "none.udl")), std::nullopt);
}

TEST(ReadDataLinkFile, NamesTheFileAndWhatIsWrong) {
  const test::TempDir dir;
  const std::string form = "; " + std::string(kDataLinkForm);
  std::filesystem::create_directory(dir.Path() / "folder.udl");
  ASSERT_EQ(mkfifo((dir.Folder() + "fifo.udl").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string content;  // empty: the file is made above
    std::string expected;
  } const cases[] = {
      {"noline.udl", std::string(kConnection) + "\n",
       "holds no usable connection string: no Provider line in its [oledb] section" + form},
      {"other.udl", "[oledb]\nProvider=MSDASQL;Password=s3cr3t\n",
       "holds no usable connection string: unsupported database provider: MSDASQL" + form},
      {"broken.udl", "[oledb]\nProvider=PostgreSQL;Password=\"s3cr3t\n",
       "holds no usable connection string: invalid connection string: at offset 29" + form},
      {"folder.udl", "", "(Is a directory)"},
      {"fifo.udl", "", "(not a regular file)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Folder() + c.name;
    if (!c.content.empty()) test::WriteFileBytes(path, c.content);
    try {
      (void)ReadDataLinkFile(Utf8ToString(path));
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(path + " " + c.expected), std::string::npos) << message;
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
  }
}

}  // namespace
}  // namespace zo
