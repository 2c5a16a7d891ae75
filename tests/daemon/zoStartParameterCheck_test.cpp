#include "daemon/zoStartParameterCheck.h"

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoSecret.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

const String kKnown =
    u"(the daemon reads --port, --instanceid, --instancetokenfile, --instancetoken, --svcmode, "
    u"--checkinstance, "
    u"--Debug and --DebugPath)";

TEST(StartParameterCheck, ArgumentsThatSetNoParameterAreNamed) {
  struct Case {
    const char16_t* note;
    String argument;
    String warning;  // empty: none
  };
  const Case cases[] = {
      {u"known", u"--port=4471", u""},
      {u"known in another case", u"--InstanceID=2", u""},
      {u"known with an empty value", u"--debugpath=", u""},
      {u"mistyped", u"--prot=10304", u"unknown start parameter --prot ignored " + kKnown},
      {u"without the prefix", u"port=4471", u"unknown start parameter port ignored " + kKnown},
      {u"a word alone", u"verbose", u"unknown start parameter verbose ignored " + kKnown},
      {u"known without a value", u"--svcmode",
       u"start parameter --svcmode ignored: it takes its value after \"=\" (--svcmode=<value>)"},
      {u"the value is never shown", u"--instancetokn=5f0c2a9e41d84b7c",
       u"unknown start parameter --instancetokn ignored " + kKnown},
      {u"control characters escaped", u"--a\u001b[2J\u202e=1",
       u"unknown start parameter --a\\x1B[2J\\xE2\\x80\\xAE ignored " + kKnown},
  };
  const SecretMask mask("5f0c2a9e41d84b7c9e3a61f2d0b8c7a4");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.note));
    const std::vector<String> arguments = {c.argument};
    const std::vector<String> warnings = IgnoredStartParameterWarnings(arguments, mask);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<String>() : std::vector<String>{c.warning});
  }
  const std::vector<String> several = {u"--port=1", u"--x=1", u"--instanceid=3", u"--y"};
  EXPECT_EQ(IgnoredStartParameterWarnings(several, mask).size(), 2u);
  // The token given as an argument of its own, each character a log escape escaped twice more, is masked
  // before its name is escaped once more.
  String escaped;
  for (const char c : std::string_view("5f0c2a9e41d84b7c9e3a61f2d0b8c7a4")) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    escaped += String(u"\\x5Cx5Cx") + kHex[static_cast<unsigned char>(c) >> 4] + kHex[c & 0xF];
  }
  EXPECT_EQ(IgnoredStartParameterWarnings(std::vector<String>{escaped}, mask),
            std::vector<String>{u"unknown start parameter ***c7a4 ignored " + kKnown});
}

}  // namespace
}  // namespace zo::daemon
