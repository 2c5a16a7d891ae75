// zoSyslogSender.h: RFC 3164 syslog messages sent as single UDP datagrams (platform/syslog).
// A SyslogSender is used by one thread at a time (the log writer); it owns one UDP socket, opened by
// Connect and kept until Disconnect or destruction. Sending never throws: failures come back as a
// SyslogStatus so the writer can print them and go on.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zo::platform {

// RFC 3164 facilities, numbered as on the wire (16 = local use 0).
enum class SyslogFacility : uint8_t {
  kKernel = 0,
  kUser = 1,
  kMail = 2,
  kDaemon = 3,
  kAuth = 4,
  kSyslog = 5,
  kPrinter = 6,
  kNews = 7,
  kUucp = 8,
  kClock = 9,
  kAuthPriv = 10,
  kFtp = 11,
  kNtp = 12,
  kAudit = 13,
  kAlert = 14,
  kClock2 = 15,
  kLocal0 = 16,
  kLocal1 = 17,
  kLocal2 = 18,
  kLocal3 = 19,
  kLocal4 = 20,
  kLocal5 = 21,
  kLocal6 = 22,
  kLocal7 = 23,
};

// RFC 3164 severities, numbered as on the wire.
enum class SyslogSeverity : uint8_t {
  kEmergency = 0,
  kAlert = 1,
  kCritical = 2,
  kError = 3,
  kWarning = 4,
  kNotice = 5,
  kInformational = 6,
  kDebug = 7,
};

// Returns the facility of a configured number, or nullopt outside 0..23.
[[nodiscard]] std::optional<SyslogFacility> SyslogFacilityFromNumber(int32_t number) noexcept;

// One message. The views must stay valid for the call they are passed to.
struct SyslogMessage {
  SyslogFacility facility = SyslogFacility::kLocal0;
  SyslogSeverity severity = SyslogSeverity::kInformational;
  // The TAG field (the process name); empty leaves out "TAG: ".
  std::string_view tag;
  // The CONTENT field as UTF-8 bytes; cut so the datagram stays within 1024 bytes.
  std::string_view text;
  // Shown as "TAG[pid]: " when set; the log writer sends none.
  std::optional<int32_t> processId;
};

// Outcome of Connect or Send. On failure `errorCode` is the errno (or the resolver's EAI_ code for a
// name that cannot be resolved) and `message` a readable English text.
struct SyslogStatus {
  bool ok = true;
  int errorCode = 0;
  std::string message;
  explicit operator bool() const noexcept { return ok; }
};

class SyslogSender final {
 public:
  static constexpr int32_t kDefaultPort = 514;
  static constexpr uint32_t kDefaultReceiveTimeoutMs = 2000;
  // RFC 3164: the whole datagram is at most 1024 bytes.
  static constexpr std::size_t kMaxPacketBytes = 1024;

  // An unconnected sender for "localhost" port 514. Reads the local host name once (the short name,
  // up to the first "."; "localhost" when the system has none).
  SyslogSender();
  ~SyslogSender();
  SyslogSender(const SyslogSender&) = delete;
  SyslogSender& operator=(const SyslogSender&) = delete;

  // Target host: a name, an IPv4 or an IPv6 address (without brackets). Takes effect at the next
  // Connect; a connected sender keeps its target until Disconnect.
  void SetHost(std::string host);
  [[nodiscard]] const std::string& Host() const noexcept;
  // Target port; values outside 1..65535 make Connect fail.
  void SetPort(int32_t port) noexcept;
  [[nodiscard]] int32_t Port() const noexcept;
  // Receive time-out of the socket in milliseconds (0: none). Syslog over UDP never waits for an
  // answer; the value is applied to the socket so the setting keeps its meaning.
  void SetReceiveTimeout(uint32_t milliseconds) noexcept;
  [[nodiscard]] uint32_t ReceiveTimeout() const noexcept;
  // The HOSTNAME field; blanks and control characters become "-". Defaults to the local host name.
  void SetLocalHostName(std::string_view name);
  [[nodiscard]] const std::string& LocalHostName() const noexcept;

  [[nodiscard]] bool Connected() const noexcept;
  // Resolves the host and opens a connected UDP socket to the first address that accepts one. A
  // connected sender returns ok at once. Never throws.
  SyslogStatus Connect();
  // Closes the socket; the next Send connects again. Never throws.
  void Disconnect() noexcept;

  // Sends `message` stamped with the current local time (CurrentClock()), connecting first when not
  // connected. Never throws; a failure leaves the sender connected (a later Send may succeed).
  SyslogStatus Send(const SyslogMessage& message);

  // Builds the datagram: "<PRI>Mmm dd hh:mm:ss HOSTNAME TAG: CONTENT" (day padded with a blank,
  // local time of `at`), cut to kMaxPacketBytes without splitting a UTF-8 sequence or an escape \xNN
  // (LogCutLength).
  [[nodiscard]] static std::string FormatPacket(const SyslogMessage& message,
                                                std::chrono::system_clock::time_point at,
                                                std::string_view hostName);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
