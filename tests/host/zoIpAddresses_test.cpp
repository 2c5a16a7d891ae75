/*
 * Tests TzoNet's address helpers. GetIPFromStr splits text into eight numeric groups, with -1 for
 * wildcards and for bad or absent groups. GetIPListFromStr and IsIPInRange match addresses against
 * prefix and wildcard patterns of the same IP type. IsLocalHost recognises loopback spellings,
 * GetLocalIP is compared with Python's resolver, and PortIsFree is checked against a live
 * listener.
 */
#include "host/zoIpAddresses.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/zoNet.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoNetIp, GetIPFromStrReadsGroupsWildcardsAndTypes) {
  struct Case {
    String text;
    TzoIPType type;
    std::vector<int32_t> groups;
  };
  const Case cases[] = {
      {u" 192.168.*.5 ", zoIPv4, {192, 168, -1, 5, -1, -1, -1, -1}},
      {u"fe80::1", zoIPv6, {65152, 0, 1, -1, -1, -1, -1, -1}},
      {u"hostname", zoIPUnknown, {-1, -1, -1, -1, -1, -1, -1, -1}},
      {u"10.0.", zoIPv4, {10, 0, 0, -1, -1, -1, -1, -1}},           // an empty group is 0
      {u"10.x.300", zoIPv4, {10, -1, 300, -1, -1, -1, -1, -1}},      // invalid gives -1, no range check
      {u"1.2.3.4.5.6.7.8.9.10", zoIPv4, {1, 2, 3, 4, 5, 6, 7, 8}},  // beyond the eighth ignored
      {u"10.99999999999.1", zoIPv4, {10, -1, 1, -1, -1, -1, -1, -1}},  // beyond 32 bits: invalid
      {u"::ffff:10.0.0.1", zoIPv6, {0, 0, 65535, 16, 0, 0, 1, -1}},  // dots count as separators too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    const TzoIPAddress ip = TzoNet::GetIPFromStr(c.text);
    // Only the padded case starts with a blank, so only it has its outer blanks stripped from the
    // expected Address.
    EXPECT_EQ(ip.Address, String(c.text.find(u' ') == 0 ? c.text.substr(1, c.text.size() - 2) : c.text));
    EXPECT_EQ(ip.IPType, c.type);
    EXPECT_EQ(ip.OctetArray, c.groups);
  }
}

TEST(TzoNetIp, PatternListsMatchPrefixesAndWildcardsOfTheSameType) {
  TzoIPRanges list;
  ASSERT_TRUE(TzoNet::GetIPListFromStr(u" 10.0;192.168.1.*\r\nfe80::*", list));
  ASSERT_EQ(list.size(), 3u);
  struct Case {
    String ip;
    bool inRange;
  };
  const Case cases[] = {
      {u"10.0.3.4", true},     {u"192.168.1.77", true}, {u"192.168.2.1", false}, {u"10.1.0.0", false},
      {u"fe80::1", true},      {u"fe81::1", false},     {u"localhost", false},   {u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.ip));
    EXPECT_EQ(TzoNet::IsIPInRange(c.ip, list), c.inRange);
  }
  // An IPv6 address never matches an IPv4 pattern, even one of wildcards only.
  ASSERT_TRUE(TzoNet::GetIPListFromStr(u"*.*", list));
  // "*.*" matches any IPv4 address.
  EXPECT_TRUE(TzoNet::IsIPInRange(u"1.2.3.4", list));
  EXPECT_FALSE(TzoNet::IsIPInRange(u"::1", list));
}

TEST(TzoNetIp, EmptyListsAndTrailingCommas) {
  // The list starts with two entries, so this shows that all-blank input clears it and still
  // returns true.
  TzoIPRanges list(2);
  EXPECT_TRUE(TzoNet::GetIPListFromStr(u"  ", list));
  EXPECT_TRUE(list.empty());
  // A trailing comma adds an empty pattern of unknown type that matches nothing, while the first
  // entry still matches.
  ASSERT_TRUE(TzoNet::GetIPListFromStr(u"10.*,", list));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[1].Address, u"");
  EXPECT_EQ(list[1].IPType, zoIPUnknown);
  EXPECT_FALSE(TzoNet::IsIPInRange(u"11.0.0.1", list));
  EXPECT_TRUE(TzoNet::IsIPInRange(u"10.0.0.1", list));
}

TEST(TzoNetIp, IsLocalHostKnowsTheLoopbackTexts) {
  for (const String ip : {u"127.0.0.1", u"::1", u"0:0:0:0:0:0:0:1", u"0000:0000:0000:0000:0000:0000:0000:0001",
                          u"LOCALHOST", u"localhost"}) {
    EXPECT_TRUE(TzoNet::IsLocalHost(ip)) << StringToUtf8(ip);
  }
  // There is no trimming, and no other address in 127.x counts as loopback.
  for (const String ip : {u"127.0.0.2", u" 127.0.0.1", u"::2", u"local"}) {
    EXPECT_FALSE(TzoNet::IsLocalHost(ip)) << StringToUtf8(ip);
  }
}

TEST(TzoNetIp, LocalAddressesAreThoseTheResolverGivesForTheHostName) {
  // Python prints the addresses gethostbyname_ex gives for the host name, separated by blanks.
  // GetLocalIP must return the same ones in the same order.
  const std::string expected =
      test::Python("import socket\nprint(' '.join(socket.gethostbyname_ex(socket.gethostname())[2]))\n");
  TStringList list;
  ASSERT_TRUE(TzoNet::GetLocalIP(&list));
  std::string found;
  for (int32_t i = 0; i < list.Count(); ++i) found += (i ? " " : "") + StringToUtf8(list.Strings(i));
  EXPECT_EQ(found + "\n", expected);
  ASSERT_GT(list.Count(), 0);
  EXPECT_EQ(TzoNet::GetSingleLocalIP(), list.Strings(0));
  // A null list is accepted and the call still reports success.
  EXPECT_TRUE(TzoNet::GetLocalIP(nullptr));
}

TEST(TzoNetIp, PortIsFreeSeesAListener) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // Port 0 in the zeroed address lets the system pick a free port, read back through getsockname.
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const int port = ntohs(address.sin_port);
  EXPECT_FALSE(TzoNet::PortIsFree(port));
  ::close(fd);
  EXPECT_TRUE(TzoNet::PortIsFree(port));
  // -1 and 70000 lie outside 0 to 65535 and count as not free.
  EXPECT_FALSE(TzoNet::PortIsFree(-1));
  EXPECT_FALSE(TzoNet::PortIsFree(70000));
}

}  // namespace
}  // namespace zo
