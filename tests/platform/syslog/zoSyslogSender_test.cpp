/*
 * Tests the syslog sender in two parts. FormatPacket is checked as a pure function of message,
 * instant and host name, while Send is checked by receiving its datagrams on a loopback UDP
 * socket. Python is the reference for local time stamps and for strict UTF-8 validity, so the
 * expectations follow the machine's time zone. The layout relied on is "<PRI>", a 15-character
 * time stamp, " host", an optional " tag[pid]:" and the text, cut to kMaxPacketBytes. Connected is
 * false before a first send and after a failed one, and stays true after a refused datagram.
 */
#include "platform/posix/zoUniqueFd.h"
#include "platform/syslog/zoSyslogSender.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include "foundation/text/zoClock.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// A UDP socket bound to a free port of a loopback address.
class UdpReceiver {
 public:
  explicit UdpReceiver(int family) : fd_(test::BoundLoopbackUdpSocket(family, port_)) {}
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;

  // False when no socket could be bound for the family; the IPv6 test case takes that as a missing
  // IPv6 loopback.
  [[nodiscard]] bool Ok() const { return static_cast<bool>(fd_); }
  [[nodiscard]] int32_t Port() const { return port_; }

  // The next datagram, or nullopt when none arrives within a generous bound.
  std::optional<std::string> Receive() const {
    pollfd p{fd_.Get(), POLLIN, 0};
    // poll waits up to 10000 ms; a timeout and a poll error both give nullopt.
    if (poll(&p, 1, 10000) != 1) return std::nullopt;
    // 65536 bytes holds any UDP payload, so recv never truncates a datagram.
    char buffer[65536];
    const ssize_t n = recv(fd_.Get(), buffer, sizeof buffer, 0);
    if (n < 0) return std::nullopt;
    return std::string(buffer, static_cast<size_t>(n));
  }

 private:
  int32_t port_ = 0;  // set while fd_ is bound, so declared first
  UniqueFd fd_;
};

// The RFC 3164 time stamp of an instant, by python's strftime in the same time zone.
std::string PythonTimestamp(system_clock::time_point at) {
  // Whole seconds since the epoch go to Python's time.localtime, so the stamp uses the sender's
  // local zone; "%e" pads a one-digit day with a blank.
  const auto epoch = std::chrono::duration_cast<seconds>(at.time_since_epoch()).count();
  return test::Python("import time; print(time.strftime('%b %e %H:%M:%S', time.localtime(" +
                      std::to_string(epoch) + ")), end='')");
}

// Length of bytes when they decode as strict UTF-8, else -1 (python as the judge).
int PythonUtf8Length(const std::string& bytes) {
  // The bytes reach Python on standard input rather than as a literal; the printed length or -1 is
  // parsed by stoi.
  const std::string out = test::Python(
      "import sys\n"
      "b = sys.stdin.buffer.read()\n"
      "try:\n  b.decode('utf-8', 'strict'); print(len(b))\n"
      "except UnicodeDecodeError:\n  print(-1)\n",
      bytes);
  return std::stoi(out);
}

system_clock::time_point At(int64_t epochSeconds) { return system_clock::time_point(seconds(epochSeconds)); }

TEST(SyslogSender, PriorityComesFromFacilityAndSeverity) {
  struct Case {
    int32_t facility;
    SyslogSeverity severity;
    const char* pri;
  } const cases[] = {
      {16, SyslogSeverity::kError, "<131>"},    // local0.err: the writer's error entries
      {16, SyslogSeverity::kInformational, "<134>"},
      {0, SyslogSeverity::kEmergency, "<0>"},
      {23, SyslogSeverity::kDebug, "<191>"},
      {3, SyslogSeverity::kCritical, "<26>"},
  };
  // PRI is facility times 8 plus severity: 16*8+3 = 131 for the error case, and 23*8+7 = 191 for
  // the debug case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pri);
    SyslogMessage message;
    // SyslogFacilityFromNumber accepts 0 to 23, as the two checks after the loop show, so the
    // dereference holds for these cases.
    message.facility = *SyslogFacilityFromNumber(c.facility);
    message.severity = c.severity;
    message.text = "x";
    const std::string packet = SyslogSender::FormatPacket(message, At(0), "h");
    // Only the prefix up to and including '>' is compared, which is the PRI field alone.
    EXPECT_EQ(packet.substr(0, packet.find('>') + 1), c.pri);
  }
  EXPECT_FALSE(SyslogFacilityFromNumber(-1).has_value());
  EXPECT_FALSE(SyslogFacilityFromNumber(24).has_value());
}

TEST(SyslogSender, TimestampIsLocalTimeWithBlankPaddedDay) {
  // 2024-01-05 09:03:07 UTC, 2023-12-25 23:59:59 UTC, 2024-02-29 00:00:00 UTC.
  for (const int64_t epoch : {1704445387LL, 1703548799LL, 1709164800LL}) {
    SCOPED_TRACE(epoch);
    SyslogMessage message;
    message.text = "t";
    const std::string packet = SyslogSender::FormatPacket(message, At(epoch), "h");
    // The stamp is the 15 characters after '>'; with no tag set, the rest is just " h t", host
    // then text.
    const std::string stamp = packet.substr(packet.find('>') + 1, 15);
    EXPECT_EQ(stamp, PythonTimestamp(At(epoch)));
    EXPECT_EQ(packet.substr(packet.find('>') + 16), " h t");
  }
}

TEST(SyslogSender, HeaderFieldsFollowTheTimestamp) {
  struct Case {
    const char* tag;
    std::optional<int32_t> pid;
    const char* expectedTail;
  } const cases[] = {
      {"ZOSTOWGATESRV", std::nullopt, " myhost ZOSTOWGATESRV: disk full"},
      {"ZOSTOWGATESRV", 4711, " myhost ZOSTOWGATESRV[4711]: disk full"},
      {"", std::nullopt, " myhost disk full"},
  };
  for (const Case& c : cases) {
    // The tail starts after PRI and stamp: a tag adds "TAG: " or "TAG[pid]: ", and an empty tag
    // leaves the host followed by the text.
    SCOPED_TRACE(c.expectedTail);
    SyslogMessage message;
    message.tag = c.tag;
    message.processId = c.pid;
    message.text = "disk full";
    const std::string packet = SyslogSender::FormatPacket(message, At(1704445387), "myhost");
    EXPECT_EQ(packet.substr(packet.find('>') + 16), c.expectedTail);
  }
}

TEST(SyslogSender, LocalHostNameFieldHasNoBlanks) {
  SyslogSender sender;
  EXPECT_FALSE(sender.LocalHostName().empty());
  // The default name has no blank, tab or dot, so it fits the single-token host field.
  EXPECT_EQ(sender.LocalHostName().find_first_of(" .\t"), std::string::npos);
  sender.SetLocalHostName("bad host\n");
  // The blank and the newline each become '-': "bad host\n" turns into "bad-host-".
  EXPECT_EQ(sender.LocalHostName(), "bad-host-");
}

TEST(SyslogSender, LongTextIsCutToTheDatagramLimitOnASequenceBoundary) {
  const std::string euro = "\xE2\x82\xAC";   // 3 bytes
  const std::string clef = "\xF0\x9D\x84\x9E";  // 4 bytes
  struct Case {
    const char* note;
    std::string text;
  };
  // The multibyte cases put the limit at different offsets inside a sequence: euro signs step by
  // 3, and clefs step by 4 shifted by one or two ASCII bytes.
  const Case cases[] = {
      {"ascii", std::string(2000, 'a')},
      {"3-byte sequences across the limit", [&] {
         std::string t;
         while (t.size() < 1200) t += euro;
         return t;
       }()},
      {"4-byte sequence offset by one", [&] {
         std::string t = "b";
         while (t.size() < 1200) t += clef;
         return t;
       }()},
      {"4-byte sequence offset by two", [&] {
         std::string t = "bb";
         while (t.size() < 1200) t += clef;
         return t;
       }()},
      {"exactly fits", std::string()},  // filled below
  };
  SyslogMessage probe;
  probe.tag = "TAG";
  // header is the packet length with empty text, so packet.substr(header) is exactly the part of
  // the text that was kept.
  const std::size_t header = SyslogSender::FormatPacket(probe, At(0), "host").size();
  for (Case c : cases) {
    SCOPED_TRACE(c.note);
    // The empty case is filled so that header plus text is exactly kMaxPacketBytes, which must
    // pass uncut.
    if (c.text.empty()) c.text = std::string(SyslogSender::kMaxPacketBytes - header, 'z');
    SyslogMessage message = probe;
    message.text = c.text;
    const std::string packet = SyslogSender::FormatPacket(message, At(0), "host");
    ASSERT_LE(packet.size(), SyslogSender::kMaxPacketBytes);
    // A UTF-8 sequence is at most 4 bytes, so dropping a partial one removes at most 3 and leaves
    // more than kMaxPacketBytes - 4.
    EXPECT_GT(packet.size(), SyslogSender::kMaxPacketBytes - 4);
    const std::string content = packet.substr(header);
    // The kept text must be a prefix of the input: bytes are only dropped at the end, never
    // altered.
    EXPECT_EQ(content, c.text.substr(0, content.size()));
    // Python's strict decode returns the full length only when no sequence was split.
    EXPECT_EQ(PythonUtf8Length(packet), static_cast<int>(packet.size()));
  }
}

// Escapes as a log line carries them (\x0D for a carriage return) are cut whole, wherever the limit falls.
TEST(SyslogSender, LongTextIsCutBeforeAnEscapeTheLimitWouldSplit) {
  SyslogMessage message;
  message.tag = "TAG";
  const std::size_t header = SyslogSender::FormatPacket(message, At(0), "host").size();
  // Leads of 0 to 3 letters shift the 4-character escapes, so the limit falls at each position
  // inside one.
  for (const std::string lead : {"", "e", "ee", "eee"}) {
    SCOPED_TRACE(lead.size());
    std::string text = lead;
    for (int i = 0; i < 300; ++i) text += "\\x0D";
    message.text = text;
    const std::string content = SyslogSender::FormatPacket(message, At(0), "host").substr(header);
    // Dropping a split escape removes at most 3 characters, hence this bound.
    EXPECT_GT(content.size(), SyslogSender::kMaxPacketBytes - header - 4);
    EXPECT_EQ(content, text.substr(0, content.size()));
    // The last backslash must start a complete escape, so none is left half cut.
    EXPECT_EQ(content.substr(content.rfind('\\')), "\\x0D");
  }
}

TEST(SyslogSender, DatagramArrivesOverIPv4AndIPv6) {
  // With FixedClock installed by ScopedClock, Send stamps the packet at this instant, so the whole
  // datagram can be compared.
  FixedClock clock(At(1704445387));
  ScopedClock scoped(clock);
  for (const auto& [family, host] : {std::pair{AF_INET, "127.0.0.1"}, std::pair{AF_INET6, "::1"}}) {
    SCOPED_TRACE(host);
    UdpReceiver receiver(family);
    if (!receiver.Ok()) {
      // An IPv4 loopback must exist; only a missing IPv6 loopback skips.
      ASSERT_EQ(family, AF_INET6) << "no IPv4 loopback";
      GTEST_SKIP() << "no IPv6 loopback on this machine";
    }
    SyslogSender sender;
    sender.SetHost(host);
    sender.SetPort(receiver.Port());
    sender.SetLocalHostName("node1");
    // No socket exists before the first send.
    EXPECT_FALSE(sender.Connected());
    SyslogMessage message;
    message.severity = SyslogSeverity::kWarning;
    message.tag = "ZOSTOWGATESRV";
    message.text = "Gr\xC3\xBC\xC3\x9F" "e";  // UTF-8 passes unchanged
    const SyslogStatus status = sender.Send(message);
    ASSERT_TRUE(status) << status.message;
    EXPECT_TRUE(sender.Connected());
    const std::optional<std::string> got = receiver.Receive();
    ASSERT_TRUE(got.has_value());
    // 132 is 16*8 plus warning 4, so the default facility is 16.
    EXPECT_EQ(*got, "<132>" + PythonTimestamp(At(1704445387)) +
                        " node1 ZOSTOWGATESRV: Gr\xC3\xBC\xC3\x9F" "e");
  }
}

TEST(SyslogSender, HostNameIsResolved) {
  // Listen on the family the resolver gives first for "localhost" (python asks the same resolver).
  const std::string first = test::Python(
      "import socket; print(socket.getaddrinfo('localhost', 514, 0, socket.SOCK_DGRAM)[0][0] == "
      "socket.AF_INET6, end='')");
  // Python's answer picks the family of the sender's first resolved address for "localhost", so
  // the receiver listens where the datagram goes.
  UdpReceiver receiver(first == "True" ? AF_INET6 : AF_INET);
  ASSERT_TRUE(receiver.Ok());
  SyslogSender sender;
  EXPECT_EQ(sender.Host(), "localhost");
  EXPECT_EQ(sender.Port(), 514);
  EXPECT_EQ(sender.ReceiveTimeout(), 2000u);
  sender.SetPort(receiver.Port());
  SyslogMessage message;
  message.text = "one";
  ASSERT_TRUE(sender.Send(message));
  message.text = "two";
  ASSERT_TRUE(sender.Send(message));  // same socket, second datagram
  // The test expects the two datagrams back in send order.
  const std::optional<std::string> one = receiver.Receive();
  const std::optional<std::string> two = receiver.Receive();
  ASSERT_TRUE(one && two);
  EXPECT_TRUE(one->ends_with(" one"));
  EXPECT_TRUE(two->ends_with(" two"));
}

TEST(SyslogSender, FailuresAreReturnedNotThrown) {
  struct Case {
    const char* host;
    int32_t port;
  } const cases[] = {
      {"no-such-host.invalid", 514},
      {"127.0.0.1", 0},
      {"127.0.0.1", 70000},
      {"", 514},
  };
  // Port 0 and 70000 lie outside 1 to 65535 and an empty host cannot be resolved; each must fail
  // with Connected left false.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.host) + ":" + std::to_string(c.port));
    SyslogSender sender;
    sender.SetHost(c.host);
    sender.SetPort(c.port);
    SyslogMessage message;
    message.text = "x";
    SyslogStatus status;
    EXPECT_NO_THROW(status = sender.Send(message));
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.errorCode, 0);
    EXPECT_FALSE(status.message.empty());
    EXPECT_FALSE(sender.Connected());
  }
}

TEST(SyslogSender, RefusedPortIsReportedAndSenderStaysUsable) {
  int32_t closedPort = 0;
  {
    UdpReceiver probe(AF_INET);
    ASSERT_TRUE(probe.Ok());
    closedPort = probe.Port();
  }  // nobody listens there now
  SyslogSender sender;
  sender.SetHost("127.0.0.1");
  sender.SetPort(closedPort);
  SyslogMessage message;
  message.text = "x";
  // Loopback reports the ICMP "port unreachable" on a following send of the connected socket.
  bool refused = false;
  // The loop stops at the first ECONNREFUSED; five tries leave room for the ICMP reply to arrive
  // before a later send.
  for (int i = 0; i < 5 && !refused; ++i) {
    const SyslogStatus status = sender.Send(message);
    refused = !status.ok && status.errorCode == ECONNREFUSED;
  }
  EXPECT_TRUE(refused);
  // The refusal leaves the socket connected, so later sends reuse it.
  EXPECT_TRUE(sender.Connected());
}

}  // namespace
}  // namespace zo::platform
