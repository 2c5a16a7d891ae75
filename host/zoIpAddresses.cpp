// zoIpAddresses.cpp: local addresses, IP address patterns and the port test (host).
#include "host/zoIpAddresses.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "platform/tcp/zoTcpServer.h"

namespace zo {
namespace {

// IPv4 fills the first four of these groups and IPv6 all eight; unused groups stay -1.
constexpr std::size_t kGroupCount = 8;

using AddrInfoList = std::unique_ptr<addrinfo, decltype([](addrinfo* p) { freeaddrinfo(p); })>;

// The IPv4 addresses the host name resolves to, in order and without repeats; nullopt when the name
// cannot be read or does not resolve.
std::optional<std::vector<std::string>> ResolveHostName() {
  // The buffer is zero-filled and gethostname gets one byte less than its size, so the name stays
  // terminated even when it is cut.
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0) return std::nullopt;
  addrinfo hints{};
  // Only IPv4 is requested, and SOCK_STREAM keeps the resolver from returning one entry per socket
  // type for each address.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* raw = nullptr;
  if (::getaddrinfo(name.data(), nullptr, &hints, &raw) != 0) return std::nullopt;
  const AddrInfoList list(raw);
  std::vector<std::string> addresses;
  for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (::inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size()) == nullptr) continue;
    std::string dotted(text.data());
    // Repeats are dropped while first-seen order is kept; a linear search is enough for so short a
    // list.
    if (std::find(addresses.begin(), addresses.end(), dotted) == addresses.end()) addresses.push_back(std::move(dotted));
  }
  return addresses;
}

int32_t GroupValue(StringView group, TzoIPType type) {
  // "*" is the wildcard, and an unknown type makes every group -1.
  if (group == u"*" || type == zoIPUnknown) return -1;
  // IPv4 groups read as decimal and IPv6 groups as hexadecimal, with -1 for text that is no
  // number: "ff" gives 255 in IPv6 and -1 in IPv4.
  const int64_t value = type == zoIPv4 ? TzoConversion::StrToInt(group, -1) : TzoConversion::HexToInt(group, -1);
  // A number beyond the group's integer is as invalid as a text that is no number.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(value);
}

bool Matches(const TzoIPAddress& pattern, const TzoIPAddress& address) {
  // A pattern never matches across families, and an unreadable pattern, such as one from an empty
  // list item, never matches anything.
  if (pattern.IPType == zoIPUnknown || pattern.IPType != address.IPType) return false;
  for (std::size_t i = 0; i < kGroupCount; ++i) {
    // A -1 in the pattern matches any value; a -1 in the address matches only such a wildcard.
    const int32_t want = i < pattern.OctetArray.size() ? pattern.OctetArray[i] : -1;
    const int32_t have = i < address.OctetArray.size() ? address.OctetArray[i] : -1;
    if (want != -1 && want != have) return false;
  }
  return true;
}

}  // namespace

bool IpAddresses::GetLocalIP(TStringList* IPList) {
  try {
    const auto addresses = ResolveHostName();
    // nullopt means the host name could not be read or did not resolve, which the caller sees as
    // false.
    if (!addresses) return false;
    if (IPList != nullptr) {
      for (const std::string& address : *addresses) IPList->Add(Widen(address));
    }
    return true;
  } catch (const std::exception&) {
    return false;  // a failed list insertion: the list keeps what it got
  }
}

String IpAddresses::GetSingleLocalIP() {
  TStringList list;
  if (GetLocalIP(&list) && list.Count() > 0) return list.Strings(0);
  // Loopback is the fallback, so the result is never empty.
  return u"127.0.0.1";
}

TzoIPAddress IpAddresses::GetIPFromStr(StringView IP) {
  TzoIPAddress result;
  result.Address = String(strings_detail::TrimView(IP));
  const StringView text = result.Address;
  result.IPType = text.find(u':') != StringView::npos   ? zoIPv6
                  : text.find(u'.') != StringView::npos ? zoIPv4
                                                        : zoIPUnknown;
  result.OctetArray.assign(kGroupCount, -1);
  // Every ":" counts as a "." and the text ends in one, so each group is the text before a ".".
  std::size_t start = 0;
  // The condition start <= size lets the last group run to the end of the text; once start passes
  // the end, the loop stops and the remaining groups keep -1. For example, "192.168.*.1" gives
  // 192, 168, -1, 1, -1, -1, -1, -1.
  for (std::size_t group = 0; group < kGroupCount && start <= text.size(); ++group) {
    std::size_t end = start;
    while (end < text.size() && text[end] != u':' && text[end] != u'.') ++end;
    result.OctetArray[group] = GroupValue(text.substr(start, end - start), result.IPType);
    start = end + 1;
  }
  return result;
}

bool IpAddresses::GetIPListFromStr(StringView List, TzoIPRanges& IPList) {
  // IPList is emptied first, so none of the caller's old entries survive.
  IPList.clear();
  String text(strings_detail::TrimView(List));
  // After trimming, ";" and CR LF both become ","; a lone CR or LF is not turned into a separator.
  text = TzoStrings::ReplaceW(TzoStrings::ReplaceW(text, u";", u","), u"\r\n", u",");
  if (text.empty()) return true;
  text.push_back(u',');
  std::size_t start = 0;
  for (std::size_t comma = text.find(u','); comma != String::npos; comma = text.find(u',', start)) {
    IPList.push_back(GetIPFromStr(StringView(text).substr(start, comma - start)));
    start = comma + 1;
  }
  return true;
}

bool IpAddresses::IsIPInRange(StringView IP, const TzoIPRanges& IPList) {
  const TzoIPAddress address = GetIPFromStr(IP);
  // An address of unknown type is refused before any pattern is tried.
  if (address.IPType == zoIPUnknown) return false;
  for (const TzoIPAddress& pattern : IPList) {
    if (Matches(pattern, address)) return true;
  }
  return false;
}

bool IpAddresses::IsLocalHost(StringView IP) {
  // The texts are compared exactly as given, without trimming or parsing, so "::0001" is not
  // recognised; only "localhost" is compared without regard to case.
  return IP == u"127.0.0.1" || IP == u"::1" || IP == u"0:0:0:0:0:0:0:1" ||
         IP == u"0000:0000:0000:0000:0000:0000:0000:0001" || LowerCaseText(IP) == u"localhost";
}

bool IpAddresses::PortIsFree(int32_t Port) {
  // Ports outside the 16-bit range are answered false before the cast, which would otherwise wrap:
  // 70000 would test port 4464.
  if (Port < 0 || Port > std::numeric_limits<uint16_t>::max()) return false;
  try {
    // A server with no thread cache and a handler that does nothing is started and stopped; any
    // exception from either step counts as the port being taken.
    platform::TcpServer server({.address = {}, .port = static_cast<uint16_t>(Port), .threadCacheSize = 0},
                               [](platform::TcpConnection&) {});
    server.Start();
    server.Stop();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace zo
