#include "platform/host/zoHost.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// The first line a program printed, or nullopt when it failed.
std::optional<std::string> ProgramLine(const std::vector<std::string>& argv) {
  const test::ProgramResult result = test::RunProgram(argv);
  if (result.exitCode != 0) return std::nullopt;
  return result.out.substr(0, result.out.find('\n'));
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TEST(Host, ComputerNamesAgreeWithHostnameProgram) {
  const std::optional<std::string> shortName = ProgramLine({"hostname", "-s"});
  ASSERT_TRUE(shortName.has_value());
  EXPECT_EQ(ComputerName(), *shortName);
  for (const uint32_t format : {0u, 1u, 4u, 5u}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(ComputerNameEx(format), *shortName);
  }
  // `hostname -f` fails where the resolver knows no canonical name; then the kernel name stands in.
  const std::string fqdn = ProgramLine({"hostname", "-f"}).value_or(*ProgramLine({"hostname"}));
  EXPECT_EQ(FullyQualifiedComputerName(), fqdn);
  EXPECT_EQ(ComputerNameEx(3), fqdn);
  EXPECT_EQ(ComputerNameEx(7), fqdn);
  const size_t dot = fqdn.find('.');
  const std::string domain = dot == std::string::npos ? "" : fqdn.substr(dot + 1);
  EXPECT_EQ(ComputerNameEx(2), domain);
  EXPECT_EQ(ComputerNameEx(6), domain);
  EXPECT_EQ(ComputerNameEx(8), "");
  EXPECT_EQ(ComputerNameEx(0xFFFFFFFFu), "");
}

TEST(Host, UserNamesAgreeWithIdProgram) {
  const std::optional<std::string> user = ProgramLine({"id", "-un"});
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(UserName(), *user);
  EXPECT_EQ(UserNameEx(2), Upper(*ProgramLine({"hostname", "-s"})) + "\\" + *user);
  // The display name is the GECOS full name; getent shows the same entry.
  const std::optional<std::string> entry = ProgramLine({"getent", "passwd", *user});
  ASSERT_TRUE(entry.has_value());
  std::string gecos = *entry;
  for (int field = 0; field < 4; ++field) gecos = gecos.substr(gecos.find(':') + 1);
  gecos = gecos.substr(0, gecos.find(':'));
  gecos = gecos.substr(0, gecos.find(','));
  EXPECT_EQ(UserNameEx(3), gecos.empty() ? std::nullopt : std::optional<std::string>(gecos));
  for (const uint32_t format : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u, 99u}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(UserNameEx(format), std::nullopt);
  }
}

TEST(Host, ParseLocaleName) {
  const struct {
    const char* name;
    LocaleFacts expected;
  } cases[] = {
      {"de_DE.UTF-8", {"de", "DE", ""}},
      {"de_CH", {"de", "CH", ""}},
      {"DE_de.iso88591", {"de", "DE", ""}},
      {"sr_RS.UTF-8@latin", {"sr", "RS", "latin"}},
      {"ca_ES@valencia", {"ca", "ES", "valencia"}},
      {"es_419.UTF-8", {"es", "419", ""}},
      {"fr", {"fr", "", ""}},
      {"ast_ES.UTF-8", {"ast", "ES", ""}},
      {"en_XYZ", {"en", "", ""}},
      {"C", {"en", "US", ""}},
      {"C.UTF-8", {"en", "US", ""}},
      {"POSIX", {"en", "US", ""}},
      {"", {"en", "US", ""}},
      {"/etc/evil", {"en", "US", ""}},
      {"d1_DE", {"en", "US", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const LocaleFacts facts = ParseLocaleName(c.name);
    EXPECT_EQ(facts.language, c.expected.language);
    EXPECT_EQ(facts.territory, c.expected.territory);
    EXPECT_EQ(facts.modifier, c.expected.modifier);
  }
}

TEST(Host, UserLocaleFollowsPosixPrecedence) {
  const struct {
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    LocaleFacts expected;
  } cases[] = {
      {"fr_CA.UTF-8", "de_DE.UTF-8", "it_IT", {"fr", "CA", ""}},
      {"", "de_AT.UTF-8", "it_IT", {"de", "AT", ""}},  // an empty variable counts as unset
      {nullptr, nullptr, "it_CH.UTF-8", {"it", "CH", ""}},
      {nullptr, nullptr, "C.UTF-8", {"en", "US", ""}},
      {nullptr, nullptr, nullptr, {"en", "US", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-"));
    test::ScopedEnv env;
    env.Set("LC_ALL", c.lcAll).Set("LC_MESSAGES", c.lcMessages).Set("LANG", c.lang);
    EXPECT_EQ(UserLocale(), c.expected);
  }
}

}  // namespace
}  // namespace zo::platform
