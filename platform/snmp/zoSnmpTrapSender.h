// zoSnmpTrapSender.h: SNMP version 1 traps (platform/snmp).
// Debian builds the SNMP library without reentrancy support: in the daemon every SnmpTrapSender is
// used on one thread, the log writer thread. As a safety net the calls into the library are also
// serialised by one process-wide lock. Call SnmpTrapSender::InitializeLibrary() at start-up before
// other threads run (it sets the environment variable MIBS); the first sender calls it otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zo::platform {

// One variable binding: a dotted object identifier ("1.3.6.1.4.1.58213.5", a leading "." allowed)
// with an OCTET STRING value (the bytes as given, UTF-8 for text) or an INTEGER value.
struct SnmpVarBind {
  std::string oid;
  std::variant<std::string, int32_t> value;
};

struct SnmpTrap {
  static constexpr int32_t kEnterpriseSpecific = 6;

  // The enterprise object identifier of the trap, dotted.
  std::string enterprise;
  // 0..6; 6 is a vendor-specific trap identified by specificTrap.
  int32_t genericTrap = kEnterpriseSpecific;
  int32_t specificTrap = 0;
  // The time-stamp field: hundredths of a second the sending daemon has been up.
  uint32_t upTimeHundredths = 0;
  std::vector<SnmpVarBind> bindings;
};

// Outcome of Send. On failure `errorCode` is the errno, the resolver's EAI_ code or the SNMP
// library's error number, and `message` a readable English text.
struct SnmpStatus {
  bool ok = true;
  int errorCode = 0;
  std::string message;
  explicit operator bool() const noexcept { return ok; }
};

class SnmpTrapSender final {
 public:
  static constexpr int32_t kDefaultPort = 162;
  // The community sent when the setting is not configured.
  static constexpr std::string_view kDefaultCommunity = "public";

  // Prepares the SNMP library once per process: no MIB modules (MIBS=""), no configuration files,
  // no persistent state files. Later calls do nothing. Thread-safe, but setting MIBS races with
  // other threads reading the environment, hence the call before threads start.
  static void InitializeLibrary();

  // A sender with the community kDefaultCommunity and no open session.
  SnmpTrapSender();
  // Closes the session.
  ~SnmpTrapSender();
  SnmpTrapSender(const SnmpTrapSender&) = delete;
  SnmpTrapSender& operator=(const SnmpTrapSender&) = delete;

  // The community of later traps (closes an open session).
  void SetCommunity(std::string community);
  [[nodiscard]] const std::string& Community() const noexcept;

  // Sends `trap` to `host` (a name, IPv4 or IPv6 address) on UDP `port` (0: kDefaultPort). Opens a
  // session on first use and keeps it while host and port stay the same. The agent address field is
  // the local IPv4 address that reaches the receiver (0.0.0.0 for an IPv6 receiver). Never throws.
  SnmpStatus Send(std::string_view host, int32_t port, const SnmpTrap& trap);

  // Closes the session; the next Send opens a new one. Never throws.
  void Close() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
