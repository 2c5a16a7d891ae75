#include "platform/posix/zoUniqueFd.h"
#include "platform/snmp/zoSnmpTrapSender.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A free UDP port of a loopback address (free when this returns; the receiver binds it next).
int32_t FreeUdpPort(int family) {
  const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in6 addr{};
  socklen_t len = 0;
  if (family == AF_INET) {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&addr);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    len = sizeof(sockaddr_in);
  } else {
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    len = sizeof(sockaddr_in6);
  }
  int32_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    port = ntohs(addr.sin6_port);  // sin_port sits at the same offset
  }
  close(fd);
  return port;
}

// snmptrapd as a child process printing each trap in a fixed format on its standard output.
class TrapReceiver {
 public:
  TrapReceiver(const std::string& listen, const test::TempDir& dir) {
    test::WriteFileBytes(dir.Path() / "snmptrapd.conf", "disableAuthorization yes\n");
    int out[2];
    if (pipe(out) != 0) return;
    const std::vector<std::string> args = {
        "snmptrapd", "-f", "-Lo", "-n", "-C", "-c", (dir.Path() / "snmptrapd.conf").string(), "-On",
        "-F", "TRAP agent=%a enterprise=%N generic=%w specific=%q uptime=%T %P\n%V\n%v\nEND\n", listen};
    const std::vector<std::string> env = {"MIBS=", "SNMP_PERSISTENT_DIR=" + dir.Folder(), "PATH=/usr/sbin:/usr/bin:/sbin:/bin"};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    // Debian installs it in /usr/sbin, which is not on every user's PATH.
    const char* program = access("/usr/sbin/snmptrapd", X_OK) == 0 ? "/usr/sbin/snmptrapd" : "snmptrapd";
    const int rc = posix_spawnp(&pid_, program, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    out_.Reset(out[0]);
    if (rc != 0) pid_ = -1;
  }
  ~TrapReceiver() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  TrapReceiver(const TrapReceiver&) = delete;
  TrapReceiver& operator=(const TrapReceiver&) = delete;

  // Reads output until it contains `marker` (kept in Output()); false when the receiver ends or
  // the generous bound passes first.
  bool WaitFor(const std::string& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (output_.find(marker) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{out_.Get(), POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) != 1) return false;
      char buffer[4096];
      const ssize_t n = read(out_.Get(), buffer, sizeof buffer);
      if (n <= 0) return false;
      output_.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  [[nodiscard]] bool Started() const { return pid_ > 0; }
  [[nodiscard]] const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;
  UniqueFd out_;
  std::string output_;
};

// The trap the log writer sends for an error entry.
SnmpTrap ErrorTrap() {
  SnmpTrap trap;
  trap.enterprise = "1.3.6.1.4.1.58213";
  trap.genericTrap = SnmpTrap::kEnterpriseSpecific;
  trap.specificTrap = 1;
  trap.upTimeHundredths = 424200;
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
    const int32_t port = FreeUdpPort(c.family);
    if (port == 0 && c.family == AF_INET6) GTEST_SKIP() << "no IPv6 loopback on this machine";
    ASSERT_NE(port, 0);
    const test::TempDir dir;
    TrapReceiver receiver(c.transport + std::to_string(port), dir);
    ASSERT_TRUE(receiver.Started());
    ASSERT_TRUE(receiver.WaitFor("NET-SNMP version")) << receiver.Output();

    SnmpTrapSender sender;
    EXPECT_EQ(sender.Community(), "public");
    const SnmpStatus status = sender.Send(c.host, port, ErrorTrap());
    ASSERT_TRUE(status) << status.message;
    ASSERT_TRUE(receiver.WaitFor("END\n")) << receiver.Output();
    const std::string& out = receiver.Output();
    EXPECT_NE(out.find(std::string("TRAP agent=") + c.agent +
                       " enterprise=.1.3.6.1.4.1.58213 generic=6 specific=.1 uptime=424200 "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("SNMP v1, community public\n"), std::string::npos) << out;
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
  const int32_t port = FreeUdpPort(AF_INET);
  ASSERT_NE(port, 0);
  const test::TempDir dir;
  TrapReceiver receiver("udp:127.0.0.1:" + std::to_string(port), dir);
  ASSERT_TRUE(receiver.WaitFor("NET-SNMP version")) << receiver.Output();

  SnmpTrapSender sender;
  SnmpTrap trap;
  trap.enterprise = "1.3.6.1.4.1.58213";
  trap.specificTrap = 1;
  trap.bindings = {{"1.3.6.1.4.1.58213.5", std::string("first")}};
  ASSERT_TRUE(sender.Send("127.0.0.1", port, trap));
  trap.bindings[0].value = std::string("second");
  ASSERT_TRUE(sender.Send("127.0.0.1", port, trap));  // same session
  sender.SetCommunity("n0t-public");
  trap.bindings[0].value = std::string("third");
  ASSERT_TRUE(sender.Send("127.0.0.1", port, trap));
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
  SnmpTrap badEnterprise = good;
  badEnterprise.enterprise = "1.3.6.x";
  SnmpTrap badBinding = good;
  badBinding.bindings = {{"1..3", std::string("v")}};
  SnmpTrap oneArc = good;
  oneArc.enterprise = "1";
  SnmpTrap hugeArc = good;
  hugeArc.enterprise = "1.3.4294967296";
  SnmpTrap badGeneric = good;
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
