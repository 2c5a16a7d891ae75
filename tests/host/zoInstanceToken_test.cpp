/*
 * Tests instance token handling. ReadInstanceTokenFile accepts a token file only if it is a
 * regular file that only its owner may use, non-blank after trimming, free of inner control
 * characters and within kMaxInstanceTokenFileSize. GetInstanceToken takes the token from a file
 * parameter, a direct parameter or a fallback. HideInstanceTokenArguments masks token values in
 * argv after the command line has been taken over. Each refusal is an Exception whose text names
 * the quoted path.
 */
#include "host/zoInstanceToken.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "foundation/system/zoCommandLine.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoVariant.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// Sets the mode with chmod after writing, so the permission bits under test do not depend on the
// process umask. Returns the full path.
std::string WriteFile(const test::TempDir& dir, const std::string& name, const std::string& bytes, mode_t mode) {
  const std::string path = dir.Folder() + name;
  std::ofstream(path, std::ios::binary) << bytes;
  EXPECT_EQ(chmod(path.c_str(), mode), 0);
  return path;
}

// What ReadInstanceTokenFile made of a file: the token, or the exception's text.
std::string Outcome(const std::string& path) {
  try {
    return "token " + ReadInstanceTokenFile(Utf8ToString(path));
  } catch (const Exception& e) {
    return e.what();
  }
}

TEST(InstanceToken, FileIsTakenOnlyWhenItsOwnerAloneMayUseIt) {
  const test::TempDir dir;
  struct Case {
    const char* note;
    std::string bytes;
    mode_t mode;
    std::string expected;  // "token <t>", or the end of the refusal after the quoted path
  };
  // Trimming removes blanks, tabs and CR LF at both ends but keeps the inner blank of "tok en".
  // Mode 0400 passes, while any group or other bit, read or write, is refused with the octal mode
  // in the message. Exactly kMaxInstanceTokenFileSize bytes pass and one more is refused. An inner
  // newline counts as a control character.
  const Case cases[] = {
      {"line", "5f0c2a9e41d8\n", 0600, "token 5f0c2a9e41d8"},
      {"blanks and CR LF around", "  tok en\t\r\n\r\n", 0400, "token tok en"},
      {"largest size", std::string(kMaxInstanceTokenFileSize, 'a'), 0600,
       "token " + std::string(kMaxInstanceTokenFileSize, 'a')},
      {"group may read", "tok\n", 0640, " is open to other users (mode 0640); allow its owner only (chmod 600)"},
      {"others may read", "tok\n", 0604, " is open to other users (mode 0604); allow its owner only (chmod 600)"},
      {"group may write", "tok\n", 0620, " is open to other users (mode 0620); allow its owner only (chmod 600)"},
      {"empty", "", 0600, " holds no token"},
      {"blank", " \n\n", 0600, " holds no token"},
      {"two lines", "first\nsecond\n", 0600, " holds control characters inside the token"},
      {"too large", std::string(kMaxInstanceTokenFileSize + 1, 'a'), 0600, " is larger than 4096 bytes"},
  };
  // n gives each case its own file, so no case reads a file an earlier case wrote.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string path = WriteFile(dir, "token" + std::to_string(n++), c.bytes, c.mode);
    // The table holds only the tail after the quoted path, so the full message is rebuilt here
    // with the real path.
    const std::string expected =
        c.expected.starts_with("token ") ? c.expected : "instance token file \"" + path + "\"" + c.expected;
    EXPECT_EQ(Outcome(path), expected);
  }
}

TEST(InstanceToken, FileThatIsNoPlainFileIsRefusedWithoutBlocking) {
  const test::TempDir dir;
  const std::string missing = dir.Folder() + "missing";
  // The bracketed reason is the system's text for the failed open. A directory fails at open, not
  // at the file-type check.
  EXPECT_EQ(Outcome(missing), "instance token file \"" + missing + "\" cannot be opened (No such file or directory)");
  EXPECT_EQ(Outcome(dir.Folder()), "instance token file \"" + dir.Folder() + "\" cannot be opened (Is a directory)");
  // A FIFO with no writer would block a plain open for ever.
  const std::string fifo = dir.Folder() + "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The call returning at all shows the file type is judged without waiting for a writer.
  EXPECT_EQ(Outcome(fifo), "instance token file \"" + fifo + "\" is not a regular file");
}

TEST(InstanceToken, ComesFromTheFileTheParameterOrIsFresh) {
  const test::TempDir dir;
  const std::string file = WriteFile(dir, "token", "from-file\n", 0600);
  struct Case {
    std::string line;
    std::optional<std::string> token;  // none: refused
  };
  // Parameter names match regardless of case and the value runs to the end of the argument, so
  // "given=1" keeps its "=". An empty --instancetoken= yields an empty token, not the fallback.
  // The second argument of GetInstanceToken is returned only when neither parameter appears. Both
  // parameters together, or an unreadable file, throw.
  const Case cases[] = {
      {"zostowgatesrv --instancetokenfile=" + file, "from-file"},
      {"zostowgatesrv --INSTANCETOKEN=given=1", "given=1"},
      {"zostowgatesrv --instancetoken=", ""},
      {"zostowgatesrv --instanceid=2", "fresh"},
      {"zostowgatesrv --instancetoken=given --instancetokenfile=" + file, std::nullopt},
      {"zostowgatesrv --instancetokenfile=" + dir.Folder() + "missing", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Each case installs its own command line for the body of the loop only.
    const ScopedCommandLine cmd(Utf8ToString(c.line));
    if (c.token) {
      EXPECT_EQ(GetInstanceToken("--", "fresh"), *c.token);
    } else {
      EXPECT_THROW((void)GetInstanceToken("--", "fresh"), Exception);
    }
  }
}

TEST(InstanceToken, ArgumentValuesAreBlankedInPlaceAndStillRead) {
  // Each value character becomes one "*": "a=b" gives three stars and "dotless" seven. The file
  // parameter, the single-dash form and other options stay as they are.
  std::vector<std::string> args = {"zostowgatesrv",
                                   "--instancetoken=s3cret",
                                   "--InstanceToken=a=b",
                                   "--\xC4\xB1nstancetoken=dotless",  // dotless i upper-cases to I
                                   "--instancetokenfile=/run/t",
                                   "-instancetoken=one-dash",
                                   "--port=4471",
                                   "--instancetoken",  // a blank for "=": the next argument is the token meant
                                   "abc123"};
  const std::vector<std::string> expected = {"zostowgatesrv",
                                             "--instancetoken=******",
                                             "--InstanceToken=***",
                                             "--\xC4\xB1nstancetoken=*******",
                                             "--instancetokenfile=/run/t",
                                             "-instancetoken=one-dash",
                                             "--port=4471",
                                             "--instancetoken",
                                             "******"};
  std::vector<char*> argv;
  // The strings are masked through these pointers, so argv must point into the buffers of args. A
  // closing nullptr ends it like a real argv.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const ScopedCommandLine restore(u"");  // gives the test's own command line back at the end
  // SetCommandLine runs before the masking; in the other order the command line taken over would
  // hold only stars.
  CommandLine::SetCommandLine(static_cast<int>(args.size()), argv.data());
  HideInstanceTokenArguments(static_cast<int>(args.size()), argv.data());
  for (size_t i = 0; i < args.size(); ++i) EXPECT_EQ(std::string(argv[i]), expected[i]);
  // The command line taken over before keeps the value for the start-up that reads it.
  EXPECT_EQ(CommandLine::GetStartParam(kInstanceTokenParam, Variant::Null(), "--").AsString(), u"s3cret");
}

}  // namespace
}  // namespace zo
