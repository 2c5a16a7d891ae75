// zoSyslogSender.cpp: datagram layout, name resolution and the UDP socket.
#include "platform/syslog/zoSyslogSender.h"

#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoLogText.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

// Indexed by tm_mon, 0 for January through 11.
constexpr std::string_view kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

using AddrInfoList = std::unique_ptr<addrinfo, decltype([](addrinfo* p) { freeaddrinfo(p); })>;

// Builds a failed status (ok false) with the given code and text.
SyslogStatus Failure(int code, std::string message) { return {false, code, std::move(message)}; }

// Uses the system's text for the errno value.
SyslogStatus ErrnoFailure(int code) { return Failure(code, std::strerror(code)); }

// Appends n (0..99) as two digits.
void AppendTwoDigits(std::string& out, int n) {
  // Tens digit, then units digit: 7 gives "07", 42 gives "42".
  out.push_back(static_cast<char>('0' + n / 10));
  out.push_back(static_cast<char>('0' + n % 10));
}

// RFC 3164 TIMESTAMP: "Mmm dd hh:mm:ss" in local time, the day padded with a blank.
void AppendTimestamp(std::string& out, std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  // If the conversion fails, a zeroed tm is used, which prints "Jan  0 00:00:00".
  if (localtime_r(&seconds, &local) == nullptr) local = std::tm{};
  // The modulo keeps the index inside the table.
  out.append(kMonths[static_cast<unsigned>(local.tm_mon) % 12]);
  out.push_back(' ');
  // Days 1 to 9 get a leading blank: day 5 gives " 5", day 17 gives "17".
  out.push_back(local.tm_mday < 10 ? ' ' : static_cast<char>('0' + local.tm_mday / 10));
  out.push_back(static_cast<char>('0' + local.tm_mday % 10));
  out.push_back(' ');
  AppendTwoDigits(out, local.tm_hour);
  out.push_back(':');
  AppendTwoDigits(out, local.tm_min);
  out.push_back(':');
  AppendTwoDigits(out, local.tm_sec);
}

// A header field without blanks or control characters (they would shift the fields).
std::string FieldText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    const auto byte = static_cast<unsigned char>(c);
    // Blank, control bytes and DEL become '-', so "my host" gives "my-host"; bytes of 0x80 and
    // above pass, so UTF-8 text is kept.
    if (byte <= 0x20 || byte == 0x7F) c = '-';
  }
  return out;
}

std::string ShortHostName() {
  char name[256] = {};
  // One byte is held back, so the zeroed array stays terminated even if gethostname truncates the
  // name; an error or an empty name falls back to "localhost".
  if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') return "localhost";
  std::string_view view(name);
  // Keeps the text before the first dot, or the whole name when there is none: "web1.example.org"
  // gives "web1". A name that starts with "." ends up empty and falls back to "localhost".
  view = view.substr(0, view.find('.'));
  return view.empty() ? std::string("localhost") : FieldText(view);
}

// Appends the whole datagram to `out` (which the caller may reuse between sends).
void AppendPacket(std::string& out, const SyslogMessage& message,
                  std::chrono::system_clock::time_point at, std::string_view hostName) {
  // Sizes are measured from here, so the limit applies to this datagram even when `out` already
  // holds bytes.
  const std::size_t start = out.size();
  // PRI = facility * 8 + severity: local0 (16) with informational (6) gives 134, written as
  // "<134>".
  const int pri = static_cast<int>(message.facility) * 8 + static_cast<int>(message.severity);
  out.push_back('<');
  out.append(std::to_string(pri));
  out.push_back('>');
  AppendTimestamp(out, at);
  out.push_back(' ');
  out.append(hostName);
  out.push_back(' ');
  // An empty tag leaves out the whole "TAG[pid]: " part, including a set process id.
  if (!message.tag.empty()) {
    out.append(message.tag);
    if (message.processId) {
      out.push_back('[');
      out.append(std::to_string(*message.processId));
      out.push_back(']');
    }
    out.append(": ");
  }
  const std::size_t used = out.size() - start;
  constexpr std::size_t kMax = SyslogSender::kMaxPacketBytes;
  // If the header alone reaches the limit, the header itself is cut and no text is sent.
  if (used >= kMax) {
    out.resize(start + LogCutLength(std::string_view(out).substr(start), kMax));
    return;
  }
  // The text gets the remaining room: with a 40-byte header it is cut to at most 984 bytes.
  out.append(message.text.substr(0, LogCutLength(message.text, kMax - used)));
}

}  // namespace

std::optional<SyslogFacility> SyslogFacilityFromNumber(int32_t number) noexcept {
  // Only 0..23 map to named facilities; the range check keeps the cast inside the enum.
  if (number < 0 || number > 23) return std::nullopt;
  return static_cast<SyslogFacility>(number);
}

struct SyslogSender::Impl {
  std::string host = "localhost";
  int32_t port = kDefaultPort;
  uint32_t receiveTimeoutMs = kDefaultReceiveTimeoutMs;
  // Read once, when the sender is constructed.
  std::string localHostName = ShortHostName();
  UniqueFd socket;
  // Cleared and refilled by each Send, so its capacity is kept across sends.
  std::string packet;  // reused between sends
};

SyslogSender::SyslogSender() : impl_(std::make_unique<Impl>()) {}
SyslogSender::~SyslogSender() = default;

void SyslogSender::SetHost(std::string host) { impl_->host = std::move(host); }
const std::string& SyslogSender::Host() const noexcept { return impl_->host; }
void SyslogSender::SetPort(int32_t port) noexcept { impl_->port = port; }
int32_t SyslogSender::Port() const noexcept { return impl_->port; }
void SyslogSender::SetReceiveTimeout(uint32_t milliseconds) noexcept { impl_->receiveTimeoutMs = milliseconds; }
uint32_t SyslogSender::ReceiveTimeout() const noexcept { return impl_->receiveTimeoutMs; }
void SyslogSender::SetLocalHostName(std::string_view name) { impl_->localHostName = FieldText(name); }
const std::string& SyslogSender::LocalHostName() const noexcept { return impl_->localHostName; }
bool SyslogSender::Connected() const noexcept { return static_cast<bool>(impl_->socket); }
void SyslogSender::Disconnect() noexcept { impl_->socket.Reset(); }

SyslogStatus SyslogSender::Connect() {
  // An open socket is kept as it is, so host, port and time-out changes wait for Disconnect.
  if (Connected()) return {};
  if (impl_->port < 1 || impl_->port > 65535) return Failure(EINVAL, "invalid syslog port");
  if (impl_->host.empty()) return Failure(EINVAL, "no syslog host");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_protocol = IPPROTO_UDP;
  // The service is the decimal port text, so no services database lookup is needed.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(impl_->port);
  const int rc = getaddrinfo(impl_->host.c_str(), service.c_str(), &hints, &found);
  AddrInfoList list(found);
  if (rc != 0) {
    // EAI_SYSTEM means the real cause is in errno.
    return rc == EAI_SYSTEM ? ErrnoFailure(errno) : Failure(rc, gai_strerror(rc));
  }

  // Reported if the resolver yields no address; otherwise the errno of the last failed attempt is
  // reported.
  int lastError = EADDRNOTAVAIL;
  for (const addrinfo* a = list.get(); a != nullptr; a = a->ai_next) {
    // UniqueFd closes a socket whose connect fails when the loop continues; SOCK_CLOEXEC keeps the
    // descriptor out of exec'd children.
    UniqueFd fd(socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (!fd) {
      lastError = errno;
      continue;
    }
    // For UDP, connect only fixes the default peer, so send can go without an address.
    if (connect(fd.Get(), a->ai_addr, a->ai_addrlen) != 0) {
      lastError = errno;
      continue;
    }
    // The milliseconds are split into seconds and microseconds: 2500 gives 2 s and 500000 µs. 0
    // gives a zero timeval, which means no time-out.
    const timeval timeout{static_cast<time_t>(impl_->receiveTimeoutMs / 1000),
                          static_cast<suseconds_t>(impl_->receiveTimeoutMs % 1000 * 1000)};
    // The result is ignored; a socket that rejects the option is still used.
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    impl_->socket = std::move(fd);
    return {};
  }
  return ErrnoFailure(lastError);
}

SyslogStatus SyslogSender::Send(const SyslogMessage& message) {
  // Returns at once when the sender is already connected.
  if (SyslogStatus status = Connect(); !status) return status;
  std::string& packet = impl_->packet;
  packet.clear();
  AppendPacket(packet, message, CurrentClock().Now(), impl_->localHostName);
  for (;;) {
    // MSG_NOSIGNAL turns a broken connection into an error return instead of SIGPIPE.
    const ssize_t sent = send(impl_->socket.Get(), packet.data(), packet.size(), MSG_NOSIGNAL);
    if (sent >= 0) return {};
    // An interrupted send is retried; any other error is returned and the socket stays open.
    if (errno != EINTR) return ErrnoFailure(errno);
  }
}

// Builds the same bytes as Send into a fresh string, without touching any sender.
std::string SyslogSender::FormatPacket(const SyslogMessage& message,
                                       std::chrono::system_clock::time_point at,
                                       std::string_view hostName) {
  std::string out;
  AppendPacket(out, message, at, hostName);
  return out;
}

}  // namespace zo::platform
