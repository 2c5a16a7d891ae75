/*
 * Checks how data-link files are read and how a connection string is described. Files in the
 * system's UTF-16 form or in plain text must give back their connection string, and a file that
 * does not exist gives nullopt. Bad content, a folder, a FIFO or a dangling symbolic link must
 * raise an Exception whose message names the path and the problem, never the password.
 * DataLinkFileAbsent must report absence only when nothing at all is there.
 * DescribeConfigurationDatabase must name the database but never the password.
 */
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

// The string carries a password so each test can check that no message or description ever repeats
// it.
constexpr char kConnection[] =
    "Provider=PostgreSQL;Host=db;Port=5433;Database=norvo;User ID=zo;Password=s3cr3t";

// The forms an operator may write: the system's own (UTF-16LE with its mark) and plain text.
TEST(ReadDataLinkFile, ReadsTheFormsAnOperatorWrites) {
  const test::TempDir dir;
  const String written = Utf8ToString(dir.Folder() + "written.udl");
  // CreateUDLFile writes the UTF-16LE form with its byte-order mark; reading it back must give
  // exactly the connection string that went in.
  ASSERT_TRUE(TzoTools::CreateUDLFile(written, Utf8ToString(kConnection)));
  EXPECT_EQ(ReadDataLinkFile(written), Utf8ToString(kConnection));

  // Plain form: an [oledb] header line, then the connection string with a trailing newline, which
  // the result must not keep.
  test::WriteFileBytes(dir.Folder() + "plain.udl", std::string("[oledb]\n") + kConnection + "\n");
  EXPECT_EQ(ReadDataLinkFile(Utf8ToString(dir.Folder() + "plain.udl")), Utf8ToString(kConnection));

  // A file that is not there is no error: it reads as nullopt.
  EXPECT_EQ(ReadDataLinkFile(Utf8ToString(dir.Folder() + "none.udl")), std::nullopt);
}

TEST(ReadDataLinkFile, NamesTheFileAndWhatIsWrong) {
  const test::TempDir dir;
  // Every content error ends with this hint about the expected form, after "; ".
  const std::string form = "; " + std::string(kDataLinkForm);
  // A directory and a FIFO cannot be made by writing content, so both are created before the loop
  // and their cases carry empty content.
  std::filesystem::create_directory(dir.Path() / "folder.udl");
  ASSERT_EQ(mkfifo((dir.Folder() + "fifo.udl").c_str(), 0600), 0);
  // In broken.udl, "Provider=PostgreSQL;" is 20 characters and "Password=" 9 more, so offset 29 is
  // the opening quote that is never closed.
  struct Case {
    const char* name;
    std::string content;  // empty: the file is made above
    std::string expected;
  } const cases[] = {
      {"noline.udl", std::string(kConnection) + "\n",
       "holds no usable connection string: no [oledb] line before its connection string" + form},
      {"noprovider.udl", "[OLEDB]\n; a comment\nHost=db;Database=norvo\n",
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
    // Cases with empty content rely on the folder or FIFO made above.
    if (!c.content.empty()) test::WriteFileBytes(path, c.content);
    try {
      (void)ReadDataLinkFile(Utf8ToString(path));
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      const std::string message = e.what();
      // The message must hold the full path, a space and the expected text, so the operator always
      // learns which file is wrong.
      EXPECT_NE(message.find(path + " " + c.expected), std::string::npos) << message;
      // The password must be absent even when parsing stops in the middle of it, as in broken.udl.
      EXPECT_EQ(message.find("s3cr3t"), std::string::npos) << message;
    }
  }
}

// Only a file that is not there at all means the embedded database; a symbolic link on the way that
// leads nowhere (a share not mounted) is a data-link file that cannot be read.
TEST(ReadDataLinkFile, ALinkThatLeadsNowhereIsNoMissingFile) {
  const test::TempDir dir;
  const std::string share = dir.Folder() + "share";  // never made: the share is not mounted
  std::filesystem::create_directories(dir.Path() / "mounted");
  // Creates a symbolic link inside the temp folder and returns its path in the form the reader is
  // given.
  const auto link = [&](const std::string& name, const std::string& target) {
    std::filesystem::create_symlink(target, dir.Path() / name);
    return dir.Folder() + name;
  };
  struct Case {
    const char* note;
    std::string file;
    std::string brokenLink;  // empty: the file is absent and reads as no data-link file
  };
  const std::string toFile = link("tofile.udl", share + "/zosyscfg.udl");
  const std::string toFolder = link("cfg", share + "/cfg");
  const std::string relative = link("relative.udl", "missing.udl");
  const std::string toMounted = link("mounted-cfg", dir.Folder() + "mounted");
  // brokenLink is the link the message must name: for a link used as a folder it is that folder
  // link, not the file path.
  const Case cases[] = {
      {"a link to a file of a missing folder", toFile, toFile},
      {"a folder on the way is a link to a missing folder", toFolder + "/zosyscfg.udl", toFolder},
      {"a relative link to a missing file", relative, relative},
      {"no file in a linked folder that is there", toMounted + "/zosyscfg.udl", ""},
      {"no folder at all", dir.Folder() + "nocfg/zosyscfg.udl", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const String file = Utf8ToString(c.file);
    // Only the two cases with no dangling link on the way count as absent.
    EXPECT_EQ(DataLinkFileAbsent(file), c.brokenLink.empty());
    if (c.brokenLink.empty()) {
      EXPECT_EQ(ReadDataLinkFile(file), std::nullopt);
      continue;
    }
    // read_symlink gives the target as stored, so the relative case stays relative, and the
    // message must quote it unchanged.
    const std::string target = std::filesystem::read_symlink(c.brokenLink).string();
    try {
      (void)ReadDataLinkFile(file);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      // The message is exact: the unreadable prefix, the file as asked for, then the dangling link
      // and its target.
      EXPECT_EQ(std::string(e.what()), std::string(kMsgDataLinkUnreadable) + c.file +
                                           " (No such file or directory: the symbolic link " + c.brokenLink +
                                           " leads to " + target + ", which is not there)");
    }
  }
  // A link to itself never resolves, yet it is still not counted as absent.
  EXPECT_FALSE(DataLinkFileAbsent(Utf8ToString(link("loop.udl", dir.Folder() + "loop.udl"))));
}

TEST(DescribeConfigurationDatabase, NamesTheDatabaseButNeverThePassword) {
  struct Case {
    const char* connection;
    const char16_t* expected;
  } const cases[] = {
      {"Provider=SQLite;Data Source=/opt/norvo/data/zosyscfg.db", u"the SQLite file /opt/norvo/data/zosyscfg.db"},
      {kConnection, u"the PostgreSQL database norvo on db port 5433 as user zo"},
      {"Provider=PostgreSQL;Server=db;Password=s3cr3t",
       u"the PostgreSQL database (default) on db port (default) as user (default)"},
  };
  // The third case has only a server set, so each missing part is shown as "(default)" and the
  // password is left out.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection);
    EXPECT_EQ(DescribeConfigurationDatabase(Utf8ToString(c.connection)), c.expected);
  }
  // An unsupported provider throws instead of being described.
  EXPECT_ANY_THROW((void)DescribeConfigurationDatabase(u"Provider=MSDASQL"));
}

}  // namespace
}  // namespace zo
