// Tests of TzoClassFactory: registry client options, the family-wide nodes of a real SQLite
// configuration tree, servers answered by curl on loopback (plain and TLS), clients and the net
// helpers' options hook, console tools and the syslog sender.
#include "host/zoClassFactory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/zoConfigManager.h"
#include "foundation/system/zoCipherTools.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoVariant.h"
#include "host/zoIndy.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;

using test::U;

// Settings that keep the configuration manager from waiting on an unreachable store.
ConfigManagerSettings QuickSettings() {
  // A zero connect time-out and zero pauses make an unreachable store fail at once instead of
  // retrying.
  ConfigManagerSettings s;
  s.connectTimeoutSeconds = 0;
  s.openRetryPause = std::chrono::milliseconds(0);
  s.rebuildPause = std::chrono::milliseconds(0);
  s.userName = u"tester";
  return s;
}

// Each test gets its own temporary directory, and env_ holds the environment that points into it
// for the test's life.
class TzoClassFactoryTest : public ::testing::Test {
 protected:
  TzoClassFactoryTest() {
    // The registry, per-user configuration, home and temp folder all point into the test
    // directory, so the factory reads only what a test writes.
    env_.Set("NORVO_REGISTRY", (dir_.Folder() + "machine").c_str())
        .Set("XDG_CONFIG_HOME", (dir_.Folder() + "config").c_str())
        .Set("HOME", (dir_.Folder() + "home").c_str())
        .Set("XDG_DATA_HOME", nullptr)
        .Set("XDG_RUNTIME_DIR", nullptr)
        .Set("NORVOSYS", nullptr)
        .Set("TMPDIR", dir_.Folder().c_str());
    // "inst" is registered later as the install path, and the console tools place their log folder
    // under it.
    fs::create_directories(dir_.Path() / "inst");
  }

  [[nodiscard]] String Connection() const {
    // Write and Store use the same SQLite file, so values written by a test are in the database
    // the factory under test opens.
    return U("Provider=SQLite;Data Source=" + dir_.Folder() + "zosyscfg.db");
  }
  [[nodiscard]] ClassFactoryStore Store() const { return {Connection(), QuickSettings()}; }
  [[nodiscard]] ClassFactoryStore OfflineStore() const {
    // The "missing" folder is never created, so this store cannot open; OfflineStoreLoadsNothing
    // checks that loading doesn't create it either.
    return {U("Provider=SQLite;Data Source=" + dir_.Folder() + "missing/zosyscfg.db"), QuickSettings()};
  }

  // Writes values of family-wide nodes through the configuration manager.
  void Write(StringView node, std::initializer_list<std::pair<StringView, Variant>> values) {
    // Each call opens its own manager on the shared file before the factory under test reads it.
    TzoConfigManager m(false, Connection(), u"zo_configuration", QuickSettings());
    ASSERT_TRUE(m.IsConnected()) << StringToUtf8(m.Message());
    // A fatal ASSERT here ends only this helper, not the calling test, as gtest does for void
    // helpers.
    for (const auto& [name, value] : values) ASSERT_TRUE(m.SetConfigValue(node, name, value));
  }

  static void SetRegistry(StringView name, const Variant& value) {
    // Values go under kClassFactoryHttpKey, which the factory reads when it is constructed.
    ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, kClassFactoryHttpKey, name, value, false));
  }

  // A self-signed certificate for 127.0.0.1 and its key, encrypted with `password`.
  void MakeCertificate(const std::string& password) {
    cert_ = dir_.Folder() + "cert.pem";
    key_ = dir_.Folder() + "key.pem";
    const test::ProgramResult r = test::RunProgram(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
         "subjectAltName=IP:127.0.0.1", "-keyout", key_, "-out", cert_, "-passout", "pass:" + password});
    ASSERT_EQ(r.exitCode, 0);
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  std::string cert_, key_;
};

// Answers every request with its path.
platform::HttpServerHandler EchoPath() {
  // The body echoes the request path, so a test can see that its request reached the handler
  // unchanged.
  return [](const platform::HttpServerRequest& req, platform::HttpServerResponse& res) { res.Send("path " + req.path); };
}

// The first block checks the defaults while the registry is still empty; the second builds a new
// factory after values are written.
TEST_F(TzoClassFactoryTest, ClientOptionsComeFromTheRegistry) {
  {
    const TzoClassFactory f(Store());
    const TzoHttpClientOptions& o = f.HttpClientOptions;
    EXPECT_EQ(o.MaxAuthRetries, 1);
    EXPECT_EQ(o.RedirectMaximum, 2);
    EXPECT_FALSE(o.AllowCookies);
    EXPECT_EQ(o.ReadTimeout, 300000);
    EXPECT_EQ(o.ConnectTimeout, 5000);
    EXPECT_FALSE(o.SSL.Active);
    EXPECT_EQ(o.SSL.Mode, TIdSSLMode::sslmBoth);  // the client's default word is "Both"
    EXPECT_EQ(o.SSL.Method, TIdSSLVersion::sslvTLSv1_2);
    EXPECT_EQ(o.SSL.SSLVersions, TIdSSLVersions{TIdSSLVersion::sslvTLSv1_2});
    EXPECT_EQ(o.SSL.VerifyDepth, 1);
    EXPECT_TRUE(o.SSL.VerifyMode.Empty());
    EXPECT_EQ(f.Version, "2.0.0");
  }
  SetRegistry(u"MaxAuthRetries", Variant::Int32(3));
  SetRegistry(u"RedirectMaximum", Variant::Int32(7));
  SetRegistry(u"AllowCookies", Variant::Bool(true));
  SetRegistry(u"ReadTimeout", Variant::Text(u"1500"));  // a number written as text is read as well
  SetRegistry(u"ConnectTimeout", Variant::Text(u"soon"));  // not a number: the default stays
  SetRegistry(u"BoundIP", Variant::Text(u"127.0.0.1"));
  SetRegistry(u"BoundPortMax", Variant::Int32(40000));
  SetRegistry(u"UseSSL", Variant::Bool(true));
  SetRegistry(u"RootCertFile", Variant::Text(u"/etc/ca.pem"));
  // The password is stored encoded with EncodeLogon and comes back as plain text in SSL.Password.
  SetRegistry(u"Password", Variant::Ansi(TzoCipher::EncodeLogon("s3cret!")));
  SetRegistry(u"Mode", Variant::Text(u"client"));
  // Set-valued options are written as a bracketed, comma-separated list of names.
  SetRegistry(u"SSLVersions", Variant::Text(u"[TLSv1_1,TLSv1_2]"));
  SetRegistry(u"VerifyMode", Variant::Text(u"[sslvrfPeer,sslvrfFailIfNoPeerCert]"));
  SetRegistry(u"VerifyDepth", Variant::Int32(4));
  const TzoClassFactory f(Store());
  const TzoHttpClientOptions& o = f.HttpClientOptions;
  EXPECT_EQ(o.MaxAuthRetries, 3);
  EXPECT_EQ(o.RedirectMaximum, 7);
  EXPECT_FALSE(o.HandleRedirects);  // no registry value
  EXPECT_TRUE(o.AllowCookies);
  EXPECT_EQ(o.ReadTimeout, 1500);
  // Still 5000, because "soon" was refused.
  EXPECT_EQ(o.ConnectTimeout, 5000);
  EXPECT_EQ(o.BoundIP, u"127.0.0.1");
  EXPECT_EQ(o.BoundPortMax, 40000);
  EXPECT_TRUE(o.SSL.Active);
  EXPECT_EQ(o.SSL.RootCertFile, u"/etc/ca.pem");
  EXPECT_EQ(o.SSL.Password, u"s3cret!");
  EXPECT_EQ(o.SSL.Mode, TIdSSLMode::sslmClient);
  EXPECT_EQ(o.SSL.SSLVersions, (TIdSSLVersions{TIdSSLVersion::sslvTLSv1_1, TIdSSLVersion::sslvTLSv1_2}));
  EXPECT_EQ(o.SSL.VerifyMode,
            (TIdSSLVerifyModeSet{TIdSSLVerifyMode::sslvrfPeer, TIdSSLVerifyMode::sslvrfFailIfNoPeerCert}));
  EXPECT_EQ(o.SSL.VerifyDepth, 4);

  // The client settings: TLS options with UseSSL, peers verified, ports and time-outs applied.
  const platform::HttpClientOptions c = f.GetHttpClientOptions(u"http://example.test/");
  // ReadTimeout is taken as milliseconds: 1500 becomes 1500 ms.
  EXPECT_EQ(c.readTimeout, std::chrono::milliseconds(1500));
  EXPECT_EQ(c.maxRedirects, 7);
  EXPECT_TRUE(c.allowCookies);
  EXPECT_EQ(c.boundIp, "127.0.0.1");
  EXPECT_EQ(c.boundPortMax, 40000);
  EXPECT_TRUE(c.tls.verifyPeer);
  EXPECT_EQ(c.tls.caFile, "/etc/ca.pem");
  EXPECT_EQ(c.tls.keyPassword, "s3cret!");
}

// UseSSL is not set here, so only an https URL, in any case, gets the CA file; the bare "https:"
// with no "//" gets none.
TEST_F(TzoClassFactoryTest, HttpsUrlsInAnyCaseGetTheTlsOptions) {
  SetRegistry(u"RootCertFile", Variant::Text(u"/etc/ca.pem"));
  const TzoClassFactory f(Store());
  const struct {
    StringView url;
    bool tls;
  } cases[] = {{u"https://a.test/", true}, {u"HTTPS://a.test/", true}, {u"http://a.test/", false}, {u"https:", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.url));
    const platform::HttpClientOptions o = f.GetHttpClientOptions(c.url);
    EXPECT_EQ(o.tls.caFile, c.tls ? "/etc/ca.pem" : "");
    EXPECT_TRUE(o.tls.verifyPeer);  // the stand-in's defaults verify as well
  }
}

TEST_F(TzoClassFactoryTest, OfflineStoreLoadsNothing) {
  // The store cannot open, yet loading throws nothing and leaves every option at its default.
  TzoClassFactory f(OfflineStore());
  EXPECT_NO_THROW(f.LoadN4Configuration());
  EXPECT_TRUE(f.HttpServerOptions.Bindings.empty());
  EXPECT_FALSE(f.HttpServerOptions.SSL.Active);
  EXPECT_FALSE(f.SysLogClientOptions.Active);
  EXPECT_FALSE(f.SNMPClientOptions.Active);
  EXPECT_FALSE(fs::exists(dir_.Path() / "missing"));
  // The server falls back to its default binding on the port.
  const platform::HttpServerConfig config = f.GetHttpServerConfig(4470);
  EXPECT_TRUE(config.bindings.empty());
  EXPECT_EQ(config.defaultPort, 4470);
  EXPECT_FALSE(config.tls.active);
}

TEST_F(TzoClassFactoryTest, FamilyWideNodesFillTheOptions) {
  // Binding2 is written before Binding1, yet the result comes in name order. No SysLog node is
  // written at all.
  Write(kClassFactoryHttpNode,
        {{u"SessionTimeOut", Variant::Int32(60000)},
         {u"TerminateWaitTime", Variant::Int32(250)},
         {u"MaximumHeaderLineCount", Variant::Int32(40)},
         {u"MaxConnections", Variant::Int32(12)},
         {u"Binding2", Variant::Text(u"::1")},
         {u"Binding1", Variant::Text(u"10.0.0.5")},
         {u"binding3", Variant::Text(u"10.0.0.6")},
         {u"AllowedHostNames", Variant::Text(u" Docs.Example, status.example;\tthird ")}});
  Write(kClassFactoryHttpSslNode, {{u"Active", Variant::Bool(true)},
                                   {u"CertFile", Variant::Text(u"/srv/cert.pem")},
                                   {u"Password", Variant::Ansi(TzoCipher::EncodeLogon("k3y"))},
                                   {u"VerifyMode", Variant::Text(u"sslvrfPeer")}});
  Write(kClassFactorySnmpNode, {{u"Active", Variant::Bool(true)},
                                {u"Server", Variant::Text(u"trap.test")},
                                {u"Community", Variant::Text(u"n0t-public")}});
  TzoClassFactory f(Store());
  // ServerName is set before loading and passed on to the server config as serverName.
  f.ServerName = "NORVO STOWGATE DAEMON";
  f.LoadN4Configuration();

  const TzoHttpServerOptions& o = f.HttpServerOptions;
  EXPECT_EQ(o.SessionTimeOut, 60000u);
  EXPECT_EQ(o.TerminateWaitTime, 250u);
  EXPECT_EQ(o.MaximumHeaderLineCount, 40);
  EXPECT_EQ(o.MaxConnections, 12);
  // In name order; the lower-case name is no binding.
  const TzoSocketBindings expected = {{"10.0.0.5", TIdIPVersion::Id_IPv4}, {"::1", TIdIPVersion::Id_IPv6}};
  EXPECT_EQ(o.Bindings, expected);
  EXPECT_EQ(o.AllowedHostNames, (std::vector<AnsiString>{"docs.example", "status.example", "third"}));
  EXPECT_TRUE(o.SSL.Active);
  EXPECT_EQ(o.SSL.CertFile, u"/srv/cert.pem");
  EXPECT_EQ(o.SSL.Password, u"k3y");
  EXPECT_EQ(o.SSL.Mode, TIdSSLMode::sslmServer);  // the server's default word is "Server"
  EXPECT_EQ(o.SSL.Method, TIdSSLVersion::sslvTLSv1_2);
  EXPECT_EQ(o.SSL.VerifyDepth, 1);
  // No SysLog node: its defaults stay.
  EXPECT_FALSE(f.SysLogClientOptions.Active);
  EXPECT_EQ(f.SysLogClientOptions.Server, u"localhost");
  EXPECT_TRUE(f.SNMPClientOptions.Active);
  EXPECT_EQ(f.SNMPClientOptions.Server, u"trap.test");
  // 162 is the default, since no Port was written for SNMP.
  EXPECT_EQ(f.SNMPClientOptions.Port, 162);
  EXPECT_EQ(f.SNMPClientOptions.Community, u"n0t-public");

  // Both addresses on the same port, the IPv6 one bound apart.
  const platform::HttpServerConfig config = f.GetHttpServerConfig(5001);
  ASSERT_EQ(config.bindings.size(), 2u);
  EXPECT_EQ(config.bindings[0].ip, "10.0.0.5");
  EXPECT_EQ(config.bindings[1].ip, "::1");
  EXPECT_EQ(config.bindings[0].port, 5001);
  EXPECT_EQ(config.bindings[1].port, 5001);
  EXPECT_EQ(config.serverName, "NORVO STOWGATE DAEMON");
  EXPECT_EQ(config.terminateWait, std::chrono::milliseconds(250));
  EXPECT_EQ(config.maxHeaderFields, 40);
  EXPECT_EQ(config.maxConnections, 12);
  EXPECT_TRUE(config.tls.active);
  EXPECT_TRUE(config.tls.verifyPeer);
  EXPECT_EQ(config.tls.keyPassword, "k3y");

  // The nodes were read, not created.
  TzoConfigManager m(false, Connection(), u"zo_configuration", QuickSettings());
  // An empty tree id for the SysLog node shows that LoadN4Configuration did not add it.
  EXPECT_EQ(m.GetParentTreeId(kClassFactorySysLogNode, false, false), "");
}

TEST_F(TzoClassFactoryTest, UnreadableRequiredNodeRaisesWithTheStoreMessage) {
  // A value is written first, so that the node exists in the table before the column is renamed.
  Write(kClassFactoryHttpNode, {{u"MaxConnections", Variant::Int32(3)}});
  // A connected store whose table has lost its value column.
  test::Python(
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.stdin.read())\n"
      "c.execute('ALTER TABLE zo_configuration RENAME COLUMN KEYVALUE TO OTHERVALUE')\n"
      "c.commit()\n",
      dir_.Folder() + "zosyscfg.db");
  TzoClassFactory f(Store());
  try {
    f.LoadN4Configuration();
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // Only a non-empty message is required.
    EXPECT_STRNE(e.what(), "");
  }
  // The written MaxConnections of 3 is not applied when loading fails.
  EXPECT_EQ(f.HttpServerOptions.MaxConnections, 0);
}

TEST_F(TzoClassFactoryTest, OptionMappingEdges) {
  const struct {
    int32_t configured;
    int expected;
  } headerCases[] = {{0, 100}, {-1, 100}, {1024, 100}, {50, 50}, {1, 1}};
  for (const auto& c : headerCases) {
    SCOPED_TRACE(c.configured);
    TzoHttpServerOptions o;
    o.MaximumHeaderLineCount = c.configured;
    EXPECT_EQ(HttpServerConfigOf(o, 80, "").maxHeaderFields, c.expected);
  }
  TzoHttpServerOptions o;
  // An empty IPv6 address becomes "::", while an empty IPv4 address stays empty.
  o.Bindings = {{"", TIdIPVersion::Id_IPv6}, {"", TIdIPVersion::Id_IPv4}};
  const platform::HttpServerConfig config = HttpServerConfigOf(o, 0, "");
  EXPECT_EQ(config.bindings[0].ip, "::");
  EXPECT_EQ(config.bindings[1].ip, "");
  EXPECT_EQ(config.maxConnections, platform::HttpServerConfig{}.maxConnections);  // MaxConnections 0: the server's own
  // Ports below 0 or above 65535 throw; port 0 is accepted, as the call above shows.
  for (const int32_t port : {-1, 65536}) {
    SCOPED_TRACE(port);
    EXPECT_THROW((void)HttpServerConfigOf(o, port, ""), platform::HttpServerError);
  }

  TzoHttpClientOptions c;
  c.BoundPort = 70000;
  c.BoundPortMin = -5;
  c.ReadTimeout = -1;
  c.ConnectTimeout = 0;
  c.SSL.VerifyMode = {};  // an empty verify mode still verifies peers
  const platform::HttpClientOptions client = HttpClientOptionsOf(c, true);
  // An out-of-range port (70000) and a negative minimum (-5) both come out as 0.
  EXPECT_EQ(client.boundPort, 0);
  EXPECT_EQ(client.boundPortMin, 0);
  // A negative read time-out becomes 0 ms.
  EXPECT_EQ(client.readTimeout, std::chrono::milliseconds(0));
  EXPECT_EQ(client.connectTimeout, std::chrono::milliseconds(0));
  EXPECT_TRUE(client.tls.verifyPeer);
}

TEST_F(TzoClassFactoryTest, ServerAnswersCurlOnItsConfiguredBinding) {
  // One loopback binding with TLS off, so plain curl can reach it.
  Write(kClassFactoryHttpNode, {{u"Binding1", Variant::Text(u"127.0.0.1")}});
  Write(kClassFactoryHttpSslNode, {{u"Active", Variant::Bool(false)}});
  TzoClassFactory f(Store());
  f.ServerName = "NORVO STOWGATE DAEMON";
  f.LoadN4Configuration();

  // The second argument false builds the server without starting it.
  const std::unique_ptr<platform::HttpServer> idle = f.CreateHttpServer(0, false, EchoPath());
  EXPECT_FALSE(idle->Active());

  // Port 0 leaves the choice to the system; BoundPorts reports the port actually taken.
  const std::unique_ptr<platform::HttpServer> server = f.CreateHttpServer(0, true, EchoPath());
  ASSERT_TRUE(server->Active());
  ASSERT_EQ(server->BoundPorts().size(), 1u);
  const std::string url = "http://127.0.0.1:" + std::to_string(server->BoundPorts()[0]) + "/status";
  // -i puts the response headers in the output so that the Server header can be checked;
  // --max-time bounds the wait.
  const test::ProgramResult r = test::RunProgram({"curl", "-s", "-i", "--max-time", "20", url});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("HTTP/1.1 200"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Server: NORVO STOWGATE DAEMON\r\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("path /status"), std::string::npos) << r.out;
}

TEST_F(TzoClassFactoryTest, TlsServerWithEncryptedKeyServesCurlAndTheNetHelpers) {
  // A password containing a space checks that it is passed to the key in one piece.
  MakeCertificate("pa55 word");
  Write(kClassFactoryHttpNode, {{u"Binding1", Variant::Text(u"127.0.0.1")}});
  Write(kClassFactoryHttpSslNode, {{u"Active", Variant::Bool(true)},
                                   {u"CertFile", Variant::Text(U(cert_))},
                                   {u"KeyFile", Variant::Text(U(key_))},
                                   {u"Password", Variant::Ansi(TzoCipher::EncodeLogon("pa55 word"))}});
  TzoClassFactory f(Store());
  f.LoadN4Configuration();
  const std::unique_ptr<platform::HttpServer> server = f.CreateHttpServer(0, true, EchoPath());
  const std::string url = "https://127.0.0.1:" + std::to_string(server->BoundPorts().at(0)) + "/tls";

  // curl trusts the self-signed certificate only through --cacert.
  const test::ProgramResult r = test::RunProgram({"curl", "-s", "--max-time", "20", "--cacert", cert_, url});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "path /tls");

  // A wrong password keeps the server from starting.
  f.HttpServerOptions.SSL.Password = u"wrong";
  EXPECT_THROW((void)f.CreateHttpServer(0, true, EchoPath()), platform::HttpServerError);

  // The net helpers trust the server only through the installed factory's client options.
  int32_t code = 0;
  // code is an out-parameter that receives the response status.
  EXPECT_THROW((void)TzoIndy::HTTPGet(U(url), code), platform::HttpClientError);
  // RootCertFile must be set before the installed factory is built, because client options are
  // read at construction.
  SetRegistry(u"RootCertFile", Variant::Text(U(cert_)));
  TzoClassFactory::InstallNetClassFactory(std::make_shared<const TzoClassFactory>(Store()));
  EXPECT_EQ(TzoIndy::HTTPGet(U(url), code), "path /tls");
  EXPECT_EQ(code, 200);
  // A client built by the factory itself, for the same URL in capitals.
  const std::unique_ptr<platform::HttpClient> client =
      TzoClassFactory(Store()).CreateHttpClient(U("HTTPS" + url.substr(5)));
  EXPECT_EQ(client->Get(url).body, "path /tls");
  TzoClassFactory::InstallNetClassFactory(nullptr);
  // With the factory uninstalled, the helpers no longer trust the server.
  EXPECT_THROW((void)TzoIndy::HTTPGet(U(url), code), platform::HttpClientError);
}

TEST_F(TzoClassFactoryTest, ConsoleToolsTakeStartParametersAndFamilySettings) {
  // The registered install path is where the log file is expected, under inst/log.
  ASSERT_TRUE(TzoRegistry::SetValue(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvo\\System\\", u"Path",
                                    Variant::Text(U(dir_.Folder() + "inst")), false));
  // Empty lists call no SetConfigValue; they only assert that the store connects.
  Write(kClassFactoryHttpNode, {});
  Write(kClassFactoryHttpSslNode, {});
  Write(kClassFactorySysLogNode, {{u"Active", Variant::Bool(true)},
                                  {u"Server", Variant::Text(u"log.test")},
                                  {u"Port", Variant::Int32(1514)},
                                  {u"ReceiveTimeOut", Variant::Int32(700)},
                                  {u"Facility", Variant::Int32(3)},
                                  {u"LogLevel", Variant::Int32(4)}});
  Write(kClassFactorySnmpNode, {{u"Active", Variant::Bool(true)},
                                {u"Server", Variant::Text(u"trap.test")},
                                {u"Port", Variant::Int32(1162)},
                                {u"Community", Variant::Text(u"n0t-public")}});
  TzoClassFactory f(Store());
  f.ServerName = "NORVO STOWGATE DAEMON";
  f.TechAppName = "zostowgatesrv";
  TzoConsoleToolsSettings settings;
  settings.MutexFolder = U(dir_.Folder() + "locks/");
  {
    // The command line is set only for this block.
    const ScopedCommandLine cmd(u"zostowgatesrv --svcmode=true --instanceid=7");
    const std::unique_ptr<TzoConsoleTools> tools = f.CreateKelvanServiceConsoleTools(settings);
    EXPECT_TRUE(tools->AsService);
    EXPECT_EQ(tools->InstanceId, 7);
    // The generated token is 32 upper-case hex digits.
    EXPECT_EQ(tools->InstanceToken().size(), 32u);
    EXPECT_EQ(tools->InstanceToken().find_first_not_of("0123456789ABCDEF"), std::string::npos);
    EXPECT_EQ(tools->ServerName, u"NORVO STOWGATE DAEMON");
    EXPECT_EQ(tools->ServerTechName, u"zostowgatesrv");
    // MutexName is the tech name, "-" and the instance id: "zostowgatesrv-7".
    EXPECT_EQ(tools->MutexName, u"zostowgatesrv-7");
    EXPECT_EQ(tools->LogFile(), U(dir_.Folder() + "inst/log/zostowgatesrv-7"));
    EXPECT_TRUE(tools->LogToFile);
    EXPECT_EQ(tools->GetConsoleTitleText(), u"NORVO STOWGATE DAEMON (instance id 7)");
    EXPECT_TRUE(tools->SysLogActive);
    EXPECT_EQ(tools->SysLogServer, u"log.test");
    EXPECT_EQ(tools->SysLogPort, 1514);
    EXPECT_EQ(tools->SysLogTimeOut, 700u);
    EXPECT_EQ(tools->SysLogFacility, 3);
    EXPECT_EQ(tools->SysLogLevel, 4);
    EXPECT_TRUE(tools->SNMPActive);
    EXPECT_EQ(tools->SNMPServer, u"trap.test");
    EXPECT_EQ(tools->SNMPPort, 1162);
    EXPECT_EQ(tools->SNMPCommunity, u"n0t-public");
  }
  {
    // Without --svcmode the tools don't run as a service, and without --instanceid the id is 0;
    // the given token is used as is.
    const ScopedCommandLine cmd(u"zostowgatesrv --instancetoken=given-token");
    const std::unique_ptr<TzoConsoleTools> tools = f.CreateKelvanServiceConsoleTools(settings);
    EXPECT_FALSE(tools->AsService);
    EXPECT_EQ(tools->InstanceId, 0);
    EXPECT_EQ(tools->InstanceToken(), "given-token");
    EXPECT_EQ(tools->MutexName, u"zostowgatesrv-0");
  }
  // A null pointer yields false.
  EXPECT_FALSE(f.UpdateKelvanServiceConsoleTools(nullptr));
}

// A value that is no whole number of 32 bits is refused, named as it came; none becomes the default id 0 or
// the error value -1.
TEST_F(TzoClassFactoryTest, InstanceIdsAreWholeNumbersOf32BitsOrRefused) {
  TzoClassFactory f(Store());
  f.TechAppName = "zostowgatesrv";
  TzoConsoleToolsSettings settings;
  settings.MutexFolder = U(dir_.Folder() + "locks/");
  struct Case {
    const char16_t* line;
    std::optional<int32_t> id;  // nullopt: refused
    const char* shown;          // the value as the refusal names it
  };
  // A leading "+" and leading zeros are accepted, and both 32-bit limits pass; one past either
  // limit is refused.
  const Case cases[] = {
      {u"p --instanceid=12", 12, ""},
      {u"p --instanceid=+7", 7, ""},
      {u"p --instanceid=007", 7, ""},
      {u"p --instanceid=-5", -5, ""},
      {u"p --instanceid=2147483647", 2147483647, ""},
      {u"p --instanceid=-2147483648", INT32_MIN, ""},
      {u"p --instanceid=abc", std::nullopt, "abc"},
      {u"p --instanceid=7x", std::nullopt, "7x"},
      {u"p --instanceid=1e3", std::nullopt, "1e3"},
      {u"p --instanceid=0x10", std::nullopt, "0x10"},
      {u"p --instanceid=+-5", std::nullopt, "+-5"},
      {u"p --instanceid=99999999999", std::nullopt, "99999999999"},
      {u"p --instanceid=4294967296", std::nullopt, "4294967296"},
      {u"p --instanceid=2147483648", std::nullopt, "2147483648"},
      {u"p \"--instanceid= 5\"", std::nullopt, " 5"},
      {u"p \"--instanceid=5 \"", std::nullopt, "5 "},
      {u"p --instanceid=", std::nullopt, ""},
      {u"p --instanceid=5\u202E", std::nullopt, "5\\xE2\\x80\\xAE"},
      // A token given in the id's place is masked, as in every line.
      {u"p --instancetoken=5f0c2a9e41d84b7c --instanceid=5f0c2a9e41d84b7c", std::nullopt, "***4b7c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.line));
    const ScopedCommandLine cmd(c.line);
    // Accepted cases compare the id; every other case must throw.
    if (c.id) {
      EXPECT_EQ(f.CreateKelvanServiceConsoleTools(settings)->InstanceId, *c.id);
      continue;
    }
    try {
      (void)f.CreateKelvanServiceConsoleTools(settings);
      ADD_FAILURE() << "taken";
    } catch (const Exception& e) {
      // The message names the option, the value as shown in quotes, then kMsgNoInstanceId after
      // one space.
      EXPECT_EQ(std::string(e.what()), "--instanceid=\"" + std::string(c.shown) + "\" " + std::string(kMsgNoInstanceId));
    }
  }
}

TEST_F(TzoClassFactoryTest, SysLogClientIsConfiguredAndInactive) {
  TzoClassFactory f(Store());
  // Active is never set, so the sender is only configured.
  f.SysLogClientOptions.Server = u"::1";
  f.SysLogClientOptions.Port = 1514;
  f.SysLogClientOptions.ReceiveTimeOut = 900;
  const std::unique_ptr<platform::SyslogSender> sender = f.CreateSysLogClient();
  EXPECT_EQ(sender->Host(), "::1");
  EXPECT_EQ(sender->Port(), 1514);
  EXPECT_EQ(sender->ReceiveTimeout(), 900u);
  // Creating the sender does not connect it.
  EXPECT_FALSE(sender->Connected());
}

}  // namespace
}  // namespace zo
