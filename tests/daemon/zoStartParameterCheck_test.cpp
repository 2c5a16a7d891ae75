/*
 * Checks IgnoredStartParameterWarnings, which takes the daemon's start arguments and a SecretMask
 * and returns the warnings for arguments that set no parameter. The first test feeds single
 * arguments and compares the exact warning text: names match in any case, control characters are
 * escaped, and the token is masked. The second test shows that an argument following a known name
 * given without "=" is hidden, not shown.
 */
#include "daemon/zoStartParameterCheck.h"

#include <string>
#include <string_view>
#include <vector>

#include "foundation/text/zoSecret.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

// Every unknown-parameter warning ends with this list of the names the daemon reads.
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
  // Each case passes its argument alone; an empty warning means the call must return no warnings
  // at all.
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
  // The escaped argument built below spells out this same token, so the last check can see masking
  // act on it.
  const SecretMask mask("5f4ae99dec5166aa8caea269bb83f8d7");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.note));
    const std::vector<String> arguments = {c.argument};
    const std::vector<String> warnings = IgnoredStartParameterWarnings(arguments, mask);
    EXPECT_EQ(warnings, c.warning.empty() ? std::vector<String>() : std::vector<String>{c.warning});
  }
  // "--x=1" and "--y" are unknown while the other two are known, so exactly two warnings come
  // back.
  const std::vector<String> several = {u"--port=1", u"--x=1", u"--instanceid=3", u"--y"};
  EXPECT_EQ(IgnoredStartParameterWarnings(several, mask).size(), 2u);
  // The token given as an argument of its own, each character a log escape escaped twice more, is masked
  // before its name is escaped once more.
  String escaped;
  // Each character becomes "\x5Cx5Cx" plus its two hex digits. The warning may still show only the
  // mask's form "***c7a4", which keeps the token's last four characters.
  for (const char c : std::string_view("5f4ae99dec5166aa8caea269bb83f8d7")) {
    static constexpr char16_t kHex[] = u"0123456789ABCDEF";
    escaped += String(u"\\x5Cx5Cx") + kHex[static_cast<unsigned char>(c) >> 4] + kHex[c & 0xF];
  }
  EXPECT_EQ(IgnoredStartParameterWarnings(std::vector<String>{escaped}, mask),
            std::vector<String>{u"unknown start parameter ***c7a4 ignored " + kKnown});
}

// A value given after a blank instead of "=" ("--instancetoken TOKEN") is what the operator meant to set:
// it is never shown, whichever token is in force.
TEST(StartParameterCheck, AnArgumentAfterAKnownNameWithoutItsValueIsNotShown) {
  // The warning for a known name given with no "=" after it.
  const auto needsValue = [](const String& name) {
    return u"start parameter " + name + u" ignored: it takes its value after \"=\" (" + name + u"=<value>)";
  };
  // The warning that stands in for the argument after such a name; it names the preceding name
  // instead of the value.
  const auto hidden = [](const String& name) {
    return u"unknown start parameter (the argument after " + name + u", not shown) ignored " + kKnown;
  };
  struct Case {
    const char16_t* note;
    std::vector<String> arguments;
    std::vector<String> warnings;
  };
  // Cases show that only the one following argument is hidden. An argument starting with "--" is
  // read as a parameter of its own, and a known bare name passes the hiding on to its own next
  // argument.
  const Case cases[] = {
      {u"token",
       {u"--instancetoken", u"abc123"},
       {needsValue(u"--instancetoken"), hidden(u"--instancetoken")}},
      {u"token file in another case",
       {u"--InstanceTokenFile", u"/etc/norvo/token"},
       {needsValue(u"--InstanceTokenFile"), hidden(u"--InstanceTokenFile")}},
      {u"a value with \"=\" in it",
       {u"--instancetoken", u"abc=123"},
       {needsValue(u"--instancetoken"), hidden(u"--instancetoken")}},
      {u"a parameter after it is one", {u"--svcmode", u"--port=1"}, {needsValue(u"--svcmode")}},
      {u"a known name after it is named",
       {u"--instancetoken", u"--svcmode", u"abc123"},
       {needsValue(u"--instancetoken"), needsValue(u"--svcmode"), hidden(u"--svcmode")}},
      {u"only the next argument is hidden",
       {u"--instancetoken", u"abc123", u"verbose"},
       {needsValue(u"--instancetoken"), hidden(u"--instancetoken"),
        u"unknown start parameter verbose ignored " + kKnown}},
  };
  const SecretMask mask("5f4ae99dec5166aa8caea269bb83f8d7");
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.note));
    // Warnings must come in the order of the arguments that caused them.
    EXPECT_EQ(IgnoredStartParameterWarnings(c.arguments, mask), c.warnings);
  }
}

}  // namespace
}  // namespace zo::daemon
