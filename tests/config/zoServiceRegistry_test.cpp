// Tests of the service registry operations of TzoConfigManager on both back-ends. The running test
// program is the "own" service: its executable name is zo_config_tests.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "config/zoConfigManager.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoTypes.h"
#include "tests/config/zoConfigTreeFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::Backend;

// kServices ends with a slash, so a service name can be appended directly to form its node path.
constexpr StringView kServices = u"/norvo/Software/norvo kelvan daemon/Services/";
constexpr StringView kCentral0 = u"/norvo/Software/norvo kelvan daemon/Cluster/Node 0";
constexpr StringView kSsl = u"/norvo/Software/Basics/HTTP/SSL";
constexpr StringView kCommon = u"/norvo/Software/Basics/Common";

// Instance(u"Alpha", 0, 2) gives kServices + "Alpha/Cluster/Node 0/Instance 2".
String Instance(StringView service, int node, int instance) {
  return String(kServices) + String(service) + u"/Cluster/Node " + Widen(std::to_string(node)) + u"/Instance " +
         Widen(std::to_string(instance));
}

// An empty machine registry, so this machine is cluster node 0.
class ServiceRegistryTest : public test::ConfigTreeFixture {
 protected:
  // NORVO_REGISTRY is saved and pointed at a new empty folder before the base SetUp runs, so the
  // manager sees an empty machine registry from its first read.
  void SetUp() override {
    const char* old = std::getenv("NORVO_REGISTRY");
    if (old != nullptr) saved_ = old;
    setenv("NORVO_REGISTRY", (registry_.Folder() + "machine").c_str(), 1);
    ConfigTreeFixture::SetUp();
  }
  // The base fixture is torn down before the variable is restored or removed, the reverse of
  // SetUp.
  void TearDown() override {
    ConfigTreeFixture::TearDown();
    if (saved_) {
      setenv("NORVO_REGISTRY", saved_->c_str(), 1);
    } else {
      unsetenv("NORVO_REGISTRY");
    }
  }
  // ServicePath is stored as text, and RootPort is written only when given. A failed ASSERT
  // returns from this helper only, not from the calling test.
  void AddService(TzoConfigManager& m, StringView name, StringView exePath, std::optional<int32_t> rootPort = {}) {
    const String node = String(kServices) + String(name);
    ASSERT_TRUE(m.SetConfigValue(node, u"ServicePath", Variant::Text(exePath)));
    if (rootPort) {
      ASSERT_TRUE(m.SetConfigValue(node, u"RootPort", *rootPort));
    }
  }

  test::TempDir registry_;
  std::optional<std::string> saved_;
};

// Answers one HTTP request with statusLine and keeps the request head.
class OneShotHttpServer {
 public:
  // Binding to the loopback address with port 0 lets the system choose a free port, which
  // getsockname then reads back into Port().
  explicit OneShotHttpServer(std::string statusLine) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd_, 1) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      ADD_FAILURE() << "cannot listen";
      return;
    }
    port_ = ntohs(addr.sin_port);
    // The thread waits up to 10 seconds for one client and reads until the blank line that ends
    // the request head, or until the peer stops sending. It then answers with the given status and
    // an empty body.
    thread_ = std::thread([this, status = std::move(statusLine)] {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10000) != 1) return;
      const int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      while (request_.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request_.append(buffer, static_cast<size_t>(n));
      }
      const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)!write(client, reply.data(), reply.size());
      close(client);
    });
  }
  // The thread is joined before fd_ is closed, so the socket is never closed while the thread may
  // still be polling it.
  ~OneShotHttpServer() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
  }
  [[nodiscard]] int Port() const { return port_; }
  // Request joins first, so request_ is read only after the thread has finished writing it.
  std::string Request() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::string request_;
  std::thread thread_;
};

// Alpha names this program with a Windows path, capitals and ".exe", and Beta with a plain path;
// both match. Gamma names another program and is expected to match only through its RootPort, 5000
// with instance 2 against the published port 5002.
TEST_P(ServiceRegistryTest, PublishInstanceTokenWritesEveryMatchingService) {
  auto m = Open();
  AddService(*m, u"Alpha", u"C:\\norvo\\sys\\ZO_CONFIG_TESTS.exe");  // names this program
  AddService(*m, u"Beta", u"/opt/norvo/sys/zo_config_tests");        // names it too
  AddService(*m, u"Gamma", u"/opt/norvo/sys/zomailsrv", 5000);       // matches by port
  AddService(*m, u"Delta", u"/opt/norvo/sys/zoocrsrv");              // no RootPort
  // The token is longer than 32 characters. The stored value must be its first 32, and the text
  // must not show up in Message.
  const TIdType token = "0123456789ABCDEF0123456789ABCDEF-CUT-OFF";
  ASSERT_TRUE(m->PublishInstanceToken(token, 2, 5002));

  const std::string fqdn = StringToUtf8(TzoTools::GetComputerNameEx(3));
  for (const auto* service : {u"Alpha", u"Beta", u"Gamma"}) {
    SCOPED_TRACE(StringToUtf8(service));
    const String node = Instance(service, 0, 2);
    EXPECT_EQ(Row(*m, node, "InstanceToken"), "STRING|0123456789ABCDEF0123456789ABCDEF");
    // InstanceHandle holds this process's pid, and the URL is built from the computer name and the
    // published port.
    EXPECT_EQ(Row(*m, node, "InstanceHandle"), "LONGWORD|" + std::to_string(getpid()));
    EXPECT_EQ(Row(*m, node, "InstancePort"), "INT|5002");
    EXPECT_EQ(Row(*m, node, "InstanceUrl"), "UCS4STR|http://" + fqdn + ":5002");
  }
  // Exactly three "Instance 2" tree nodes may exist, one each for Alpha, Beta and Gamma.
  EXPECT_EQ(Count("KEYNAME = 'Instance 2' AND DATATYPE = 'TREE'"), "3") << "Delta is left alone";
  EXPECT_EQ(m->Message().find(u"0123456789ABCDEF"), String::npos);

  // The first service naming this program by node name is marked ready.
  ASSERT_TRUE(m->PublishReadyState(2));
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 2), "InstanceReady"), "BOOLEAN|True");
  EXPECT_EQ(Row(*m, Instance(u"Beta", 0, 2), "InstanceReady"), "");

  // Port 0: token and handle only; the port rule does not make Delta (RootPort 0) match instance 0.
  ASSERT_TRUE(m->PublishInstanceToken("T0", 0, 0));
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 0), "InstanceToken"), "STRING|T0");
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 0), "InstancePort"), "");
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 0), "InstanceUrl"), "");
  EXPECT_EQ(m->GetParentTreeId(Instance(u"Delta", 0, 0), false, false), "");

  // Hand-kept URLs keep their port and URL; the secure scheme shows in new URLs.
  ASSERT_TRUE(m->SetConfigValue(kSsl, u"Active", true));
  ASSERT_TRUE(m->SetConfigValue(kCommon, u"ManualServiceUrlConfig", true));
  ASSERT_TRUE(m->PublishInstanceToken("T2", 2, 6000));
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 2), "InstanceToken"), "STRING|T2");
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 2), "InstancePort"), "INT|5002");
  ASSERT_TRUE(m->SetConfigValue(kCommon, u"ManualServiceUrlConfig", false));
  ASSERT_TRUE(m->PublishInstanceToken("T4", 4, 5004));
  EXPECT_EQ(Row(*m, Instance(u"Alpha", 0, 4), "InstanceUrl"), "UCS4STR|https://" + fqdn + ":5004");
}

// Even with no service to match, the call creates the Services node. The foreign service with
// RootPort 4000 still matches neither instance 1 on port 4711 nor the ready state.
TEST_P(ServiceRegistryTest, NothingMatchesNothingIsWritten) {
  auto m = Open();
  EXPECT_FALSE(m->PublishInstanceToken("T", 1, 4711));
  EXPECT_EQ(Count("KEYNAME = 'Services' AND DATATYPE = 'TREE'"), "1") << "the Services node is made";
  AddService(*m, u"Other", u"/opt/norvo/sys/zoocrsrv", 4000);
  EXPECT_FALSE(m->PublishInstanceToken("T", 1, 4711));
  EXPECT_FALSE(m->PublishReadyState(1));
  EXPECT_EQ(Count("KEYNAME LIKE 'Instance%'"), "0");
}

// S1 is active with two instances and both are marked ready. S2 is inactive, which lets the test
// show that reset skips it.
TEST_P(ServiceRegistryTest, ReadyStatesOfAClusterNode) {
  auto m = Open();
  const String s1 = String(kServices) + u"S1";
  ASSERT_TRUE(m->SetConfigValue(s1, u"Active", true));
  ASSERT_TRUE(m->SetConfigValue(s1, u"Instances", 2));
  ASSERT_TRUE(m->SetConfigValue(String(kServices) + u"S2", u"Active", false));
  for (int i : {0, 1}) ASSERT_TRUE(m->SetConfigValue(Instance(u"S1", 0, i), u"InstanceReady", true));
  ASSERT_TRUE(m->SetConfigValue(Instance(u"S1", 0, 0), u"InstanceToken", Variant::Ansi("tok")));
  ASSERT_TRUE(m->SetConfigValue(Instance(u"S2", 0, 0), u"InstanceReady", true));

  // ResetReadyStates(0) writes NodeId and copies Instances into S1's node 0, then sets every ready
  // flag of active services to False.
  ASSERT_TRUE(m->ResetReadyStates(0));
  const String node0 = String(kServices) + u"S1/Cluster/Node 0";
  EXPECT_EQ(Row(*m, node0, "NodeId"), "BYTE|0");
  const Variant instances = m->GetConfigValue(s1, u"Instances", 0);
  EXPECT_EQ(Row(*m, node0, "Instances"), StringToUtf8(TzoTypes::GetVarTypeStr(instances.VarType())) + "|2")
      << "copied in the kind it was read with";
  for (int i : {0, 1}) EXPECT_EQ(Row(*m, Instance(u"S1", 0, i), "InstanceReady"), "BOOLEAN|False") << i;
  EXPECT_EQ(Row(*m, Instance(u"S2", 0, 0), "InstanceReady"), "BOOLEAN|True") << "inactive service";
  // Instance 0 has a token and instance 1 has none, and both are not ready. The expected count of
  // 1 shows that only not-ready instances holding a token are counted.
  EXPECT_EQ(m->CheckReadyStates(0), 1) << "an instance without a token is not started";

  // A cluster node with NodeId 3 numbers its instances from 1.
  const String node3 = String(kServices) + u"S1/Cluster/Node 3";
  // With NodeId 3 and two instances, the instances are numbered 1 and 2, and no Instance 0 node is
  // made.
  ASSERT_TRUE(m->SetConfigValue(node3, u"NodeId", 3));
  ASSERT_TRUE(m->SetConfigValue(node3, u"Instances", 2));
  ASSERT_TRUE(m->ResetReadyStates(3));
  for (int i : {1, 2}) EXPECT_EQ(Row(*m, Instance(u"S1", 3, i), "InstanceReady"), "BOOLEAN|False") << i;
  EXPECT_EQ(m->GetParentTreeId(Instance(u"S1", 3, 0), false, false), "");
  ASSERT_TRUE(m->SetConfigValue(Instance(u"S1", 3, 2), u"InstanceToken", Variant::Ansi("tok")));
  EXPECT_EQ(m->CheckReadyStates(3), 1);
  ASSERT_TRUE(m->SetConfigValue(Instance(u"S1", 3, 2), u"InstanceReady", true));
  EXPECT_EQ(m->CheckReadyStates(3), 0);

  // An inactive central-daemon node skips the service's cluster node.
  ASSERT_TRUE(m->SetConfigValue(Instance(u"S1", 3, 2), u"InstanceReady", false));
  // Once the central daemon's node 3 is inactive, CheckReadyStates gives 0 while instance 2 is not
  // ready, and ResetReadyStates leaves its True flag untouched.
  ASSERT_TRUE(m->SetConfigValue(u"/norvo/Software/norvo kelvan daemon/Cluster/Node 3", u"Active", false));
  EXPECT_EQ(m->CheckReadyStates(3), 0);
  ASSERT_TRUE(m->SetConfigValue(Instance(u"S1", 3, 2), u"InstanceReady", true));
  ASSERT_TRUE(m->ResetReadyStates(3));
  EXPECT_EQ(Row(*m, Instance(u"S1", 3, 2), "InstanceReady"), "BOOLEAN|True");
}

TEST_P(ServiceRegistryTest, ServiceUrlsAndTokens) {
  auto m = Open();
  // Before any InstanceUrl is stored, the default comes back exactly as read, without a trailing
  // slash. An empty stored URL makes the manager build one, which ends in "/" and follows the SSL
  // setting.
  EXPECT_EQ(m->GetServiceUrl(zoESVC_KELVAN, 0, 0), u"http://localhost:4040") << "the default as read";
  ASSERT_TRUE(m->SetConfigValue(kCentral0, u"InstanceUrl", Variant::Text(u"")));
  EXPECT_EQ(m->GetServiceUrl(zoESVC_KELVAN, 0, 0), u"http://localhost:4040/");
  ASSERT_TRUE(m->SetConfigValue(kSsl, u"Active", true));
  EXPECT_EQ(m->GetServiceUrl(zoESVC_KELVAN, 0, 0), u"https://localhost:4040/");
  ASSERT_TRUE(m->SetConfigValue(kCentral0, u"InstanceUrl", Variant::Text(u"https://central:4040")));
  EXPECT_EQ(m->GetServiceUrl(zoESVC_KELVAN, 0, 0), u"https://central:4040");

  // Mail has no node yet, so the built default on port 4006 is returned, already https from the
  // SSL setting above.
  EXPECT_EQ(m->GetServiceUrl(zoESVC_MAIL, 1, 0), u"https://localhost:4006/") << "no service node";
  AddService(*m, u"Mail", u"D:\\norvo\\sys\\zomailsrv.exe");
  ASSERT_TRUE(m->SetConfigValue(Instance(u"Mail", 1, 0), u"InstanceUrl", Variant::Text(u"http://mailhost:4100")));
  ASSERT_TRUE(m->SetConfigValue(Instance(u"Mail", 1, 0), u"InstanceToken", Variant::Ansi("MAILTOKEN")));
  // A stored service URL gets a trailing slash. Instance -1 asks for the cluster node's own URL,
  // and since none is stored there the default comes back.
  EXPECT_EQ(m->GetServiceUrl(zoESVC_MAIL, 1, 0), u"http://mailhost:4100/");
  EXPECT_EQ(m->GetServiceUrl(zoESVC_MAIL, 1, -1), u"https://localhost:4006/") << "the cluster node has no URL";

  EXPECT_EQ(m->GetServiceToken(zoESVC_MAIL, 1, 0), u"MAILTOKEN");
  // Another node, another service or a central node without data all give an empty token.
  EXPECT_EQ(m->GetServiceToken(zoESVC_MAIL, 2, 0), u"");
  EXPECT_EQ(m->GetServiceToken(zoESVC_OCR, 1, 0), u"");
  EXPECT_EQ(m->GetServiceToken(zoESVC_KELVAN, 7, 0), u"");
  // Reading the absent central token of node 7 writes an empty UCS4STR value there.
  EXPECT_EQ(Row(*m, u"/norvo/Software/norvo kelvan daemon/Cluster/Node 7", "InstanceToken"), "UCS4STR|")
      << "a missing central token is written empty";
}

TEST_P(ServiceRegistryTest, RegisterServiceToChangeEvent) {
  auto m = Open();
  struct Case {
    std::string status;
    bool result;
    StringView message;
  };
  const Case cases[] = {
      // The tree reads on the way clear Message; a 2xx answer adds nothing to it.
      {"200 OK", true, u""},
      {"204 No Content", false, u""},
      {"404 Not Found", false, u"HTTP response code 404 - Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    // Each case needs its own server, because one server answers a single request.
    OneShotHttpServer server(c.status);
    ASSERT_TRUE(m->SetConfigValue(kCentral0, u"InstanceUrl",
                                  Variant::Text(Widen("http://127.0.0.1:" + std::to_string(server.Port())))));
    // Message is preset so the test shows the call replaces it, clearing it for 2xx answers even
    // when the result is false.
    m->SetMessage(u"before");
    EXPECT_EQ(m->RegisterServiceToChangeEvent(u"CfgChanged", u"SECRETTOKEN"), c.result);
    EXPECT_EQ(m->Message(), c.message);

    const std::string request = server.Request();
    const std::string prefix = "GET /zoRegisterToChangeEvent?";
    ASSERT_EQ(request.rfind(prefix, 0), 0U) << request;
    EXPECT_EQ(request.find("SECRETTOKEN"), std::string::npos) << "the token travels sealed";
    // The query is the text between the path prefix and the space that precedes the HTTP version.
    const std::string query = request.substr(prefix.size(), request.find(' ', prefix.size()) - prefix.size());
    TzoCipherEncoding encoding = zoCIPHENC_None;
    // DecodeUrlParams must report the Mega encoding and give back both parameters in plain form.
    const TzoCipherUrlParams params = TzoCipher::DecodeUrlParams(query, encoding);
    EXPECT_EQ(encoding, zoCIPHENC_Mega);
    std::optional<String> token, flag;
    for (const TzoCipherUrlParam& p : params) {
      if (p.Param == u"INSTANCETOKEN") token = p.Value;
      if (p.Param == u"EVENTFLAG") flag = p.Value;
    }
    EXPECT_EQ(token, String(u"SECRETTOKEN"));
    EXPECT_EQ(flag, String(u"CfgChanged"));
  }
  // Nobody listening: false with the client's text.
  ASSERT_TRUE(m->SetConfigValue(kCentral0, u"InstanceUrl", Variant::Text(u"http://127.0.0.1:1")));
  EXPECT_FALSE(m->RegisterServiceToChangeEvent(u"CfgChanged", u"SECRETTOKEN"));
  EXPECT_FALSE(m->Message().empty());
  EXPECT_EQ(m->Message().find(u"SECRETTOKEN"), String::npos);
}

// Every test runs once on each back-end, and BackendName labels the instance in test names.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceRegistryTest, testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         test::BackendName);

}  // namespace
}  // namespace zo
