// zoIpAddresses.h: local addresses, IP address patterns and the port test (host).
// IpAddresses is one base of TzoNet (zoNet.h); it keeps no state, and every operation is reentrant
// and safe on any thread.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

class IpAddresses {
 public:
  // Adds the IPv4 addresses the host name resolves to, in the resolver's order, as dotted text to
  // IPList (nullptr: a list of its own, so only the result counts). False when the name does not
  // resolve; never throws.
  static bool GetLocalIP(TStringList* IPList);
  // The first address GetLocalIP finds, or "127.0.0.1" when it finds none.
  [[nodiscard]] static String GetSingleLocalIP();

  // The trimmed text as an address pattern: zoIPv6 when it holds ":", else zoIPv4 when it holds ".",
  // else zoIPUnknown; eight groups (decimal for IPv4, hexadecimal for IPv6, "*" and absent groups
  // -1, an empty group 0, an invalid one -1). "::" is not expanded. Never throws.
  [[nodiscard]] static TzoIPAddress GetIPFromStr(StringView IP);
  // Replaces IPList by the patterns of List, separated by ",", ";" or CR LF (an empty item gives an
  // entry that never matches). Always true.
  static bool GetIPListFromStr(StringView List, TzoIPRanges& IPList);
  // True when IP is a known type and some entry of IPList of that type has, in each of the eight
  // groups, -1 or the address's value.
  [[nodiscard]] static bool IsIPInRange(StringView IP, const TzoIPRanges& IPList);
  // True for the loopback texts "127.0.0.1", "::1", "0:0:0:0:0:0:0:1", the long form with four digits
  // per group, and "localhost" in any case.
  [[nodiscard]] static bool IsLocalHost(StringView IP);

  // True when a listener on Port (every IPv4 address) can be opened and closed again; false for a
  // port outside 0..65535. Never throws.
  [[nodiscard]] static bool PortIsFree(int32_t Port);

 protected:
  IpAddresses() = default;
};

}  // namespace zo
