/*
 * Tests the SNMP trap sender against a real trap receiver started on a loopback UDP port. The
 * receiver's printed output is searched for the expected header fields and bindings. One test
 * covers delivery over IPv4 and IPv6. One covers reusing the sender and changing its community
 * between sends. One checks that bad hosts, ports and trap fields come back as a failed status
 * instead of an exception.
 */
#include "platform/snmp/zoSnmpTrapSender.h"

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// How the receiver prints each trap (snmptrapd -F).
constexpr char kTrapFormat[] =
    "TRAP agent=%a enterprise=%N generic=%w specific=%q uptime=%T %P\n%V\n%v\nEND\n";

// The trap the log writer sends for an error entry.
SnmpTrap ErrorTrap() {
  // The generic type is enterprise-specific, which the receiver prints as 6; an uptime of 424200
  // hundredths of a second is 4242 seconds.
  SnmpTrap trap;
  trap.enterprise = "1.3.6.1.4.1.58213";
  trap.genericTrap = SnmpTrap::kEnterpriseSpecific;
  trap.specificTrap = 1;
  trap.upTimeHundredths = 424200;
  // String values arrive as STRING and the int32_t value as INTEGER. The OID written with a
  // leading dot prints like the others, and its non-ASCII bytes make the receiver show the value
  // as Hex-STRING.
  trap.bindings = {
      {"1.3.6.1.4.1.58213.0", std::string("NORVO STOWGATE DAEMON")},
      {"1.3.6.1.4.1.58213.1", std::string("zostowgatesrv")},
      {"1.3.6.1.4.1.58213.2", std::string("2024-01-05 09:03:07")},
      {"1.3.6.1.4.1.58213.3", std::string("4242")},
      {"1.3.6.1.4.1.58213.4", std::string("error")},
      {".1.3.6.1.4.1.58213.5", std::string("Gr\xC3\xBC\xC3\x9F" "e")},
      {"1.3.6.1.4.1.58213.6", int32_t{-17}},
  };
  return trap;
}

TEST(SnmpTrapSender, TrapArrivesWithItsFieldsAndBindings) {
  // agent is what the receiver prints for the trap's agent address; an SNMP v1 trap carries only
  // an IPv4 agent address, so over IPv6 it shows 0.0.0.0.
  struct Case {
    int family;
    const char* host;
    const char* transport;
    const char* agent;
  } const cases[] = {
      {AF_INET, "127.0.0.1", "udp:127.0.0.1:", "127.0.0.1"},
      {AF_INET6, "::1", "udp6:[::1]:", "0.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    const int32_t port = test::UnusedLoopbackUdpPort(c.family);
    // The IPv4 case runs first, so a machine without IPv6 loopback skips only the second case.
    if (port == 0 && c.family == AF_INET6) GTEST_SKIP() << "no IPv6 loopback on this machine";
    ASSERT_NE(port, 0);
    const test::TempDir dir;
    test::SnmpTrapReceiver receiver(c.transport + std::to_string(port), kTrapFormat, dir);
    ASSERT_TRUE(receiver.Started());
    // The receiver prints its banner once it is listening; a datagram sent before that would be
    // lost.
    ASSERT_TRUE(receiver.WaitFor("NET-SNMP version")) << receiver.Output();

    SnmpTrapSender sender;
    // A fresh sender uses the community "public", which the receiver reports in its "SNMP v1,
    // community" line.
    EXPECT_EQ(sender.Community(), "public");
    const SnmpStatus status = sender.Send(c.host, port, ErrorTrap());
    ASSERT_TRUE(status) << status.message;
    // END closes each trap in kTrapFormat, so seeing it means the whole trap has been printed
    // before the searches below run.
    ASSERT_TRUE(receiver.WaitFor("END\n")) << receiver.Output();
    const std::string& out = receiver.Output();
    EXPECT_NE(out.find(std::string("TRAP agent=") + c.agent +
                       " enterprise=.1.3.6.1.4.1.58213 generic=6 specific=.1 uptime=424200 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("SNMP v1, community public\n"), std::string::npos) << out;
    // Each binding is searched for on its own, so their order in the output is not checked.
    for (const char* binding : {
             ".1.3.6.1.4.1.58213.0 = STRING: \"NORVO STOWGATE DAEMON\"\n",
             ".1.3.6.1.4.1.58213.1 = STRING: \"zostowgatesrv\"\n",
             ".1.3.6.1.4.1.58213.2 = STRING: \"2024-01-05 09:03:07\"\n",
             ".1.3.6.1.4.1.58213.3 = STRING: \"4242\"\n",
             ".1.3.6.1.4.1.58213.4 = STRING: \"error\"\n",
             ".1.3.6.1.4.1.58213.5 = Hex-STRING: 47 72 C3 BC C3 9F 65 \n",  // UTF-8 bytes unchanged
             ".1.3.6.1.4.1.58213.6 = INTEGER: -17\n",
         }) {
      EXPECT_NE(out.find(binding), std::string::npos) << binding << "\nin\n" << out;
    }
  }
}

TEST(SnmpTrapSender, SessionIsReusedAndCommunityIsASetting) {
  const int32_t port = test::UnusedLoopbackUdpPort(AF_INET);
  ASSERT_NE(port, 0);
  const test::TempDir dir;
  test::SnmpTrapReceiver receiver("udp:127.0.0.1:" + std::to_string(port), kTrapFormat, dir);
  ASSERT_TRUE(receiver.WaitFor("NET-SNMP version")) << receiver.Output();

  SnmpTrapSender sender;
  SnmpTrap trap;
  trap.enterprise = "1.3.6.1.4.1.58213";
  trap.specificTrap = 1;
  trap.bindings = {{"1.3.6.1.4.1.58213.5", std::string("first")}};
  // The first two sends share the sender's session; the community change before the third must
  // apply without a new sender.
  ASSERT_TRUE(sender.Send("127.0.0.1", port, trap));
  trap.bindings[0].value = std::string("second");
  ASSERT_TRUE(sender.Send("127.0.0.1", port, trap));  // same session
  sender.SetCommunity("n0t-public");
  trap.bindings[0].value = std::string("third");
  ASSERT_TRUE(sender.Send("127.0.0.1", port, trap));
  // Waiting for the last value is enough once the earlier traps are printed before it, which the
  // order check below asserts.
  ASSERT_TRUE(receiver.WaitFor("\"third\"")) << receiver.Output();
  const std::string& out = receiver.Output();
  const std::size_t first = out.find("\"first\"");
  const std::size_t second = out.find("\"second\"");
  ASSERT_NE(first, std::string::npos);
  ASSERT_NE(second, std::string::npos);
  EXPECT_LT(first, second);
  EXPECT_NE(out.find("community n0t-public\n"), std::string::npos) << out;
}

TEST(SnmpTrapSender, FailuresAreReturnedNotThrown) {
  SnmpTrap good;
  good.enterprise = "1.3.6.1.4.1.58213";
  good.specificTrap = 1;
  // Each bad trap copies the valid one and breaks a single field, so a failure can only come from
  // that field.
  SnmpTrap badEnterprise = good;
  badEnterprise.enterprise = "1.3.6.x";
  SnmpTrap badBinding = good;
  badBinding.bindings = {{"1..3", std::string("v")}};
  SnmpTrap oneArc = good;
  // An OID needs at least two arcs.
  oneArc.enterprise = "1";
  SnmpTrap hugeArc = good;
  // 4294967296 is 2^32, one more than the largest value a 32-bit arc holds.
  hugeArc.enterprise = "1.3.4294967296";
  SnmpTrap badGeneric = good;
  // SNMP v1 defines generic trap numbers 0 to 6 only.
  badGeneric.genericTrap = 7;
  struct Case {
    const char* note;
    const char* host;
    int32_t port;
    const SnmpTrap* trap;
  } const cases[] = {
      {"unknown host", "no-such-host.invalid", 162, &good},
      {"no host", "", 162, &good},
      {"port out of range", "127.0.0.1", 70000, &good},
      {"negative port", "127.0.0.1", -1, &good},
      {"enterprise not numeric", "127.0.0.1", 162, &badEnterprise},
      {"empty arc in a binding", "127.0.0.1", 162, &badBinding},
      {"single arc", "127.0.0.1", 162, &oneArc},
      {"arc above 32 bits", "127.0.0.1", 162, &hugeArc},
      {"generic trap above 6", "127.0.0.1", 162, &badGeneric},
  };
  // One sender handles every case in turn, so an earlier failure must not disturb the later ones.
  SnmpTrapSender sender;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    SnmpStatus status;
    EXPECT_NO_THROW(status = sender.Send(c.host, c.port, *c.trap));
    EXPECT_FALSE(status.ok);
    EXPECT_NE(status.errorCode, 0);
    EXPECT_FALSE(status.message.empty());
  }
}

}  // namespace
}  // namespace zo::platform
