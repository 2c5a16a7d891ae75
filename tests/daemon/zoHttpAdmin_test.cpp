/*
 * Runs the admin handler behind a real HTTP server on a loopback port and drives it with curl.
 * Status codes, content types, bodies, the in-memory log and the daemon's request flags are all
 * checked. A request is authorised by a trusted address, or by the instance token when external
 * requests are accepted, and the trust check answers before the method check. Refusals go into a
 * refusal log whose summaries TakeDue hands out. IsCrossSiteRequest and MaskSecretUrlParams are
 * tested directly, without a server.
 */
#include "daemon/zoHttpAdmin.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/zoNorvo.h"
#include "foundation/text/zoDateTime.h"
#include "host/zoConsoleTools.h"
#include "tests/daemon/zoDaemonFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace fs = std::filesystem;

// The token mixes upper and lower case so a lower-cased copy can be shown to fail. Its last four
// characters, cdEF, reappear in the masked InstanceToken of the status XML.
constexpr char kToken[] = "T0ken-0123456789-abcdEF";

// What curl saw of one exchange.
struct Reply {
  // code and type come from curl's -w trailer; body is everything written before it.
  int code = 0;
  std::string type;
  std::string body;
};

// A daemon state with console tools, a public folder and the real HTTP server on a free loopback
// port answering through HandleHttpCommand.
class HttpAdminTest : public testing::Test {
 protected:
  // The public folder holds one real file plus a symlink and a hard link to secret.txt, which lies
  // outside it, and both links must be refused. Configure(true, {}) accepts external requests and
  // trusts nobody, so by default only the token authorises.
  HttpAdminTest() {
    tools_ = test::MakeConsoleTools(dir_);
    tools_->LogLevel = kDefaultLogLevel;
    tools_->InstanceId = 7;
    tools_->SetInstanceToken(AnsiString(kToken));
    state_.ConsoleTools = tools_.get();
    // StartTime is fixed so the StartDate element of the status XML can be compared exactly.
    state_.StartTime = TzoDateTime::EncodeDate(2024, 3, 5) + TzoDateTime::EncodeTime(14, 7, 9, 0);

    fs::create_directories(dir_.Path() / "pub");
    zo::test::WriteFileBytes(dir_.Path() / "pub" / "site.css", "body{color:red}");
    zo::test::WriteFileBytes(dir_.Path() / "secret.txt", "secret");
    fs::create_symlink(dir_.Path() / "secret.txt", dir_.Path() / "pub" / "link.css");
    fs::create_hard_link(dir_.Path() / "secret.txt", dir_.Path() / "pub" / "hard.css");
    state_.PublicPath = Utf8ToString(dir_.Folder()) + u"pub/";
    Configure(true, {});

    platform::HttpServerConfig config;
    // Port 0 lets the system pick a free port, which BoundPorts reports after Start.
    config.bindings.push_back({"127.0.0.1", 0});
    config.maxThreads = 4;
    config.handler = [this](const platform::HttpServerRequest& request, platform::HttpServerResponse& response) {
      HandleHttpCommand(state_, request, response);
    };
    server_ = std::make_unique<platform::HttpServer>(std::move(config));
    server_->Start();
    port_ = server_->BoundPorts().at(0);
  }
  // Stopping the server in the destructor body means no handler thread runs once the members it
  // uses, state_ and tools_, are being destroyed.
  ~HttpAdminTest() override { server_->Stop(); }

  // Swaps in a fresh settings snapshot, so requests made after this call see the new trust rules.
  void Configure(bool acceptExternal, std::vector<String> trusted) {
    auto settings = std::make_shared<TBaseSettings>();
    settings->AcceptExternalRequests = acceptExternal;
    settings->TrustedIps = std::move(trusted);
    state_.SetSettings(std::move(settings));
  }

  // GET of target (path and query, sent as is); extra: more curl arguments (method, header fields).
  Reply Get(const std::string& target, const std::vector<std::string>& extra = {}) {
    // --path-as-is sends dot-dot segments unresolved, and --noproxy * keeps every request direct.
    // -w appends a newline, the status code, a newline and the content type after the body.
    std::vector<std::string> argv = {"curl",
                                     "-sS",
                                     "--max-time",
                                     "30",
                                     "--noproxy",
                                     "*",
                                     "--path-as-is",
                                     "-o",
                                     "-",
                                     "-w",
                                     "\n%{http_code}\n%{content_type}"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port_) + target);
    const zo::test::ProgramResult result = zo::test::RunProgram(argv);
    EXPECT_EQ(result.exitCode, 0) << target;
    Reply reply;
    const size_t typeAt = result.out.rfind('\n');
    // Example: an output of "x\n200\ntext/css" gives typeAt at the last newline, codeAt at the one
    // before it, the type text/css, the code 200 and the body x. Starting at typeAt - 1 makes the
    // second search skip the last newline.
    const size_t codeAt = result.out.rfind('\n', typeAt - 1);
    reply.type = result.out.substr(typeAt + 1);
    reply.code = std::stoi(result.out.substr(codeAt + 1, typeAt - codeAt - 1));
    reply.body = result.out.substr(0, codeAt);
    return reply;
  }

  // The in-memory log lines holding text.
  std::vector<std::string> LogLines(const std::string& text) const {
    std::vector<std::string> found;
    for (const String& line : tools_->IntLog()) {
      // Lines are converted to UTF-8 before the search, so the text to find is plain UTF-8.
      const std::string utf8 = StringToUtf8(line);
      if (utf8.find(text) != std::string::npos) found.push_back(utf8);
    }
    return found;
  }

  // The child elements of an XML document under its root, one "tag=text" per line after the root
  // tag, as python's xml.etree reads them.
  static std::string XmlChildren(const std::string& xml) {
    // The XML goes to python on standard input, so an independent parser reads it back. An element
    // without text prints as "tag=".
    return zo::test::Python(
        "import sys, xml.etree.ElementTree as E\n"
        "r = E.fromstring(sys.stdin.buffer.read())\n"
        "print(r.tag)\n"
        "for c in r: print(c.tag + '=' + (c.text or ''))\n",
        xml);
  }

  zo::test::TempDir dir_;
  std::unique_ptr<TzoConsoleTools> tools_;
  DaemonState state_;
  std::unique_ptr<platform::HttpServer> server_;
  uint16_t port_ = 0;
};

// Path names and the AuthCode name match in any case, and the blanks (%20) around its value are
// trimmed. The token itself is compared with its case. Without authorisation the admin paths
// answer 404, like an unknown path, except ZOSHUTDOWN, which answers 401.
TEST_F(HttpAdminTest, AuthorisationAndPaths) {
  const std::string token = kToken;
  std::string lowerToken = token;
  // The cast to unsigned char keeps std::tolower defined for every byte value.
  for (char& c : lowerToken) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Case {
    std::string target;
    int code;
    std::string type;
  };
  // Not trusted, external requests accepted: only the instance token authorises.
  const Case cases[] = {
      {"/", 200, "text/html; charset=UTF-8"},
      {"/ZOGETSTATUSXML?AuthCode=" + token, 200, "text/xml; charset=UTF-8"},
      {"/zogetstatusxml?AuthCode=" + token, 200, "text/xml; charset=UTF-8"},
      {"/ZOGETSTATUSXML?AuthCode=%20%20" + token + "%20", 200, "text/xml; charset=UTF-8"},
      {"/ZOGETSTATUSXML?authcode=" + token, 200, "text/xml; charset=UTF-8"},
      {"/ZOGETSTATUSXML?AuthCode=" + lowerToken, 404, "text/html; charset=UTF-8"},
      {"/ZOGETSTATUSXML?AuthCode=" + token.substr(1), 404, "text/html; charset=UTF-8"},
      {"/ZOGETSTATUSXML", 404, "text/html; charset=UTF-8"},
      {"/ZOGETLOGXML?AuthCode=x", 404, "text/html; charset=UTF-8"},
      {"/ZOREFRESH", 404, "text/html; charset=UTF-8"},
      {"/elsewhere?AuthCode=" + token, 404, "text/html; charset=UTF-8"},
      {"/pub/", 404, "text/html; charset=UTF-8"},
      {"/ZOSHUTDOWN?AuthCode=wrong", 401, "text/plain; charset=UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Reply reply = Get(c.target);
    EXPECT_EQ(reply.code, c.code);
    EXPECT_EQ(reply.type, c.type);
  }
  // No case sets either flag, and each of the 13 requests is counted.
  EXPECT_FALSE(state_.RefreshRequested);
  EXPECT_FALSE(state_.ShutdownRequested);
  EXPECT_EQ(state_.HttpRequestCount, std::size(cases));

  // The unauthorised shutdown is a warning that names the client, in its text too (syslog and SNMP
  // carry only the text). The refused requests before it were refusals of lower severity: the first is
  // logged, the others counted.
  const auto warnings = LogLines("unauthorized shutdown request");
  ASSERT_EQ(warnings.size(), 1u);
  // The client address is padded to 16 columns and the level word is padded with dots to 10.
  EXPECT_NE(warnings[0].find(" 127.0.0.1       warning...: unauthorized shutdown request from 127.0.0.1"),
            std::string::npos)
      << warnings[0];
  EXPECT_TRUE(LogLines("debug.....: /ZOGETLOGXML?").empty());
  EXPECT_TRUE(LogLines("debug.....: /ZOREFRESH?").empty());
  // time_point::max() makes every pending summary due. The refusals of this test land in one
  // warning summary counting 4.
  const auto summaries = state_.HttpRefusals.TakeDue(RefusalLog::Clock::time_point::max());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Count, 4u);
  EXPECT_EQ(summaries[0].Kind, zoLog_Warning);
  // The request lines are logged from the client, with the token cut out.
  EXPECT_FALSE(LogLines("127.0.0.1       debug.....: /zogetstatusxml?AuthCode=***").empty());
  // Neither the token nor its lower-case copy appears in any log line.
  EXPECT_TRUE(LogLines(token).empty());
  EXPECT_TRUE(LogLines(lowerToken).empty());
}

// Only the lower-case /pub/ prefix serves files. Dot-dot segments, raw or percent-encoded, the
// symlink, the hard link and a missing file all give 404, and no reply carries the secret text.
TEST_F(HttpAdminTest, PublicFilesNeverLeaveTheirFolder) {
  const Reply served = Get("/pub/site.css");
  EXPECT_EQ(served.code, 200);
  EXPECT_EQ(served.body, "body{color:red}");
  EXPECT_EQ(served.type.substr(0, 8), "text/css");

  for (const std::string target :
       {"/PUB/site.css", "/pub/../secret.txt", "/pub/..%2Fsecret.txt", "/pub/%2E%2E/secret.txt", "/pub/link.css",
        "/pub/hard.css", "/pub/missing.css"}) {
    SCOPED_TRACE(target);
    const Reply refused = Get(target);
    EXPECT_EQ(refused.code, 404);
    EXPECT_EQ(refused.body.find("secret"), std::string::npos);
  }
}

// With the gate closed every path answers 401 with an empty HTML body, and the token no longer
// helps.
TEST_F(HttpAdminTest, TrustGate) {
  // Not accepting external requests and nobody trusted: everything is refused, the token included.
  Configure(false, {});
  for (const std::string& target :
       std::vector<std::string>{"/", "/pub/site.css", std::string("/ZOSHUTDOWN?AuthCode=") + kToken}) {
    SCOPED_TRACE(target);
    const Reply reply = Get(target);
    EXPECT_EQ(reply.code, 401);
    EXPECT_EQ(reply.type, "text/html; charset=UTF-8");
    EXPECT_EQ(reply.body, "");
  }
  EXPECT_FALSE(state_.ShutdownRequested);
  // The first refusal of the minute is logged, and so is the attempt to stop the daemon, a warning that
  // says what it was; the others are only counted for its summary, which names a shutdown too.
  EXPECT_EQ(LogLines("127.0.0.1       debug.....: source is not trustworthy - request denied").size(), 1u);
  EXPECT_EQ(
      LogLines("127.0.0.1       warning...: unauthorized shutdown request from 127.0.0.1: the address is "
               "not trusted")
          .size(),
      1u);
  // Five requests are refused in all and two of them are logged, which leaves 3 in the summary. Of
  // those, 2 are of kind kUntrustedShutdown, and RefusalCountText words such a count as a phrase.
  EXPECT_EQ(Get("/ZOSHUTDOWN").code, 401);
  EXPECT_EQ(Get("/ZOSHUTDOWN").code, 401);
  const auto summaries = state_.HttpRefusals.TakeDue(RefusalLog::Clock::time_point::max());
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0].Count, 3u);
  EXPECT_EQ(RefusalCountText(RefusalKind::kUntrustedShutdown, 2),
            u"2 shutdown request(s) from an untrusted address");
  EXPECT_EQ(summaries[0].ByKind[static_cast<size_t>(RefusalKind::kUntrustedShutdown)], 2u);

  // A trusted address needs no AuthCode anywhere.
  Configure(false, {u"10.0.0.1", u"127.0.0.1"});
  EXPECT_EQ(Get("/").code, 200);
  EXPECT_EQ(Get("/ZOGETSTATUSXML").code, 200);
  EXPECT_EQ(Get("/ZOGETLOGXML").code, 200);
  EXPECT_EQ(Get("/pub/site.css").code, 200);
}

// A trusted refresh answers 200 with an empty HTML body, sets RefreshRequested and names the
// Application in an info line.
TEST_F(HttpAdminTest, RefreshAndShutdown) {
  Configure(false, {u"127.0.0.1"});
  const Reply refresh = Get("/zoRefresh?Application=Tester");
  EXPECT_EQ(refresh.code, 200);
  EXPECT_EQ(refresh.type, "text/html; charset=UTF-8");
  EXPECT_EQ(refresh.body, "");
  EXPECT_TRUE(state_.RefreshRequested);
  EXPECT_EQ(LogLines("127.0.0.1       info......: refreshing cached objects - external trigger from Tester").size(),
            1u);
  // A caller's name is logged cut, with its length.
  EXPECT_EQ(Get("/ZOREFRESH?Application=" + std::string(5000, 'n')).code, 200);
  EXPECT_EQ(LogLines("external trigger from " + std::string(256, 'n') + "... (5000 characters)").size(), 1u);
  EXPECT_EQ(Get("/ZOREFRESH").code, 200);
  EXPECT_EQ(LogLines("info......: refreshing cached objects - external trigger without an Application name").size(), 1u);
  EXPECT_FALSE(state_.ShutdownRequested);

  // Here the shutdown is authorised by the token with external requests accepted, not by trust. It
  // answers with an empty text/plain body and sets ShutdownRequested.
  Configure(true, {});
  const Reply shutdown = Get(std::string("/ZOSHUTDOWN?AuthCode=") + kToken);
  EXPECT_EQ(shutdown.code, 200);
  EXPECT_EQ(shutdown.type, "text/plain; charset=UTF-8");
  EXPECT_EQ(shutdown.body, "");
  EXPECT_TRUE(state_.ShutdownRequested);
  EXPECT_EQ(LogLines("127.0.0.1       shutdown..: external shutdown request").size(), 1u);
}

// Only GET and HEAD, spelled in upper case, are answered. Any other method gets 405 with an Allow
// header, and the POST to ZOSHUTDOWN sets no flag.
TEST_F(HttpAdminTest, OnlyGetAndHeadAreAnswered) {
  Configure(false, {u"127.0.0.1"});
  struct Case {
    std::vector<std::string> method;
    std::string target;
    int code;
  };
  const Case cases[] = {
      {{"-X", "DELETE"}, "/ZOGETSTATUSXML", 405},
      {{"-X", "POST", "--data", "x"}, "/ZOSHUTDOWN", 405},
      {{"-X", "PUT", "--data", "x"}, "/", 405},
      {{"-X", "OPTIONS"}, "/", 405},
      {{"-X", "get"}, "/", 405},  // methods are case-sensitive
      {{"--head"}, "/", 200},
      {{"--head"}, "/ZOGETSTATUSXML", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method.back() + " " + c.target);
    std::vector<std::string> extra = c.method;
    extra.insert(extra.end(), {"-D", "-"});  // the head before the body
    const Reply reply = Get(c.target, extra);
    EXPECT_EQ(reply.code, c.code);
    if (c.code == 405) {
      EXPECT_NE(reply.body.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << reply.body;
    }
  }
  EXPECT_FALSE(state_.ShutdownRequested);
  // An untrusted caller hears 401 first, whatever the method.
  Configure(false, {});
  EXPECT_EQ(Get("/", {"-X", "DELETE"}).code, 401);
}

// On administration paths, any sign of another site refuses the request with 403 even with a valid
// token. Such signs are a Sec-Fetch-Site of cross-site or same-site, a foreign or null Origin, or
// a Referer on another port.
TEST_F(HttpAdminTest, AdministrationRefusesRequestsFromOtherSites) {
  Configure(false, {u"127.0.0.1"});  // trusted: no token needed, which is what a page could abuse
  const std::string own = "http://127.0.0.1:" + std::to_string(port_);
  const std::vector<std::vector<std::string>> crossSite = {
      {"-H", "Sec-Fetch-Site: cross-site"},       {"-H", "Sec-Fetch-Site: same-site"},
      {"-H", "Origin: http://evil.example"},      {"-H", "Origin: null"},
      {"-H", "Referer: http://127.0.0.1:1/page"},
  };
  for (const std::string path : {"/ZOSHUTDOWN", "/ZOREFRESH", "/ZOGETSTATUSXML", "/zogetlogxml"}) {
    for (const auto& headers : crossSite) {
      SCOPED_TRACE(path + " " + headers.back());
      EXPECT_EQ(Get(path + "?AuthCode=" + kToken, headers).code, 403);
    }
  }
  EXPECT_FALSE(state_.ShutdownRequested);
  EXPECT_FALSE(state_.RefreshRequested);
  EXPECT_FALSE(LogLines("127.0.0.1       warning...: cross-site request refused - /ZOSHUTDOWN").empty());
  // The status page is no administration path; the daemon's own pages and curl pass.
  EXPECT_EQ(Get("/", {"-H", "Sec-Fetch-Site: cross-site"}).code, 200);
  // An Origin or Referer of the daemon's own address passes, as do Sec-Fetch-Site same-origin and
  // none, and a request with none of these headers.
  EXPECT_EQ(Get("/ZOGETSTATUSXML", {"-H", "Sec-Fetch-Site: same-origin", "-H", "Origin: " + own}).code, 200);
  EXPECT_EQ(Get("/ZOGETSTATUSXML", {"-H", "Sec-Fetch-Site: none"}).code, 200);
  EXPECT_EQ(Get("/ZOREFRESH", {"-H", "Referer: " + own + "/"}).code, 200);
  EXPECT_TRUE(state_.RefreshRequested);
  EXPECT_EQ(Get("/ZOSHUTDOWN").code, 200);
  EXPECT_TRUE(state_.ShutdownRequested);
}

// The headers are compared with the request's own host: the Host field when it is present,
// otherwise the local address and port 5001. Hosts match in any case, default ports 80 and 443 are
// filled in, and the scheme must agree with request.secure. Sec-Fetch-Site is trimmed and matched
// in any case. A differing scheme, host or port, user info, a relative Referer, a second Origin, a
// port above 65535, or a Sec-Fetch-Site that is empty or cross-site counts as cross-site.
TEST(HttpAdmin, IsCrossSiteRequest) {
  struct Case {
    std::vector<platform::HttpServerHeader> headers;
    bool secure;
    bool crossSite;
  };
  const Case cases[] = {
      {{}, false, false},
      {{{"Host", "Daemon.Local:5001"}, {"Origin", "http://daemon.local:5001"}}, false, false},
      {{{"Host", "daemon.local"}, {"Origin", "http://daemon.local:80"}}, false, false},
      {{{"Host", "daemon.local:443"}, {"Origin", "https://daemon.local"}}, true, false},
      {{{"Host", "[::1]:5001"}, {"Referer", "http://[::1]:5001/?a=b#c"}}, false, false},
      {{{"Origin", "http://127.0.0.1:5001"}}, false, false},  // no Host: the local address
      {{{"sec-fetch-site", " Same-Origin "}}, false, false},
      {{{"Host", "daemon.local:5001"}, {"Origin", "https://daemon.local:5001"}}, false, true},
      {{{"Host", "daemon.local:5001"}, {"Origin", "http://daemon.local:5002"}}, false, true},
      {{{"Host", "daemon.local:5001"}, {"Origin", "http://other.local:5001"}}, false, true},
      {{{"Host", "daemon.local:5001"}, {"Referer", "http://user@daemon.local:5001/"}}, false, true},
      {{{"Host", "daemon.local:5001"}, {"Referer", "/relative"}}, false, true},
      {{{"Host", "daemon.local:5001"}, {"Origin", "http://daemon.local:5001"}, {"Origin", "http://x"}},
       false,
       true},
      {{{"Host", "daemon.local:5001"}, {"Origin", "http://daemon.local:65537"}}, false, true},
      {{{"Sec-Fetch-Site", "cross-site"}}, false, true},
      {{{"Sec-Fetch-Site", ""}}, false, true},
  };
  for (const Case& c : cases) {
    platform::HttpServerRequest request;
    request.headers = c.headers;
    request.secure = c.secure;
    request.localAddress = "127.0.0.1";
    request.localPort = 5001;
    std::string note;
    for (const auto& h : c.headers) note += h.name + ": " + h.value + "; ";
    SCOPED_TRACE(note);
    EXPECT_EQ(IsCrossSiteRequest(request), c.crossSite);
  }
}

// Once the token is unset, an AuthCode authorises nothing, whether it is given empty or left out.
// The status path stays hidden with 404 and shutdown is refused with 401.
TEST_F(HttpAdminTest, AnUnsetTokenAuthorisesNobody) {
  tools_->SetInstanceToken(AnsiString());
  EXPECT_EQ(Get("/ZOGETSTATUSXML?AuthCode=").code, 404);
  EXPECT_EQ(Get("/ZOGETSTATUSXML").code, 404);
  EXPECT_EQ(Get("/ZOSHUTDOWN?AuthCode=").code, 401);
  EXPECT_FALSE(state_.ShutdownRequested);
}

// The head of the XML is fixed, and exactly 16 elements follow it in order. HttpRequests is 42
// because this request adds one to the preset 41. Priority 2 reads as Lower, and LogLevel shows 4,
// the level set from kDefaultLogLevel.
TEST_F(HttpAdminTest, StatusXml) {
  state_.AverageArchiveTime = 1234;
  state_.WorkThreadActive = true;
  state_.WorkThreadPriority = 2;
  state_.HttpRequestCount = 41;
  const Reply reply = Get(std::string("/ZOGETSTATUSXML?AuthCode=") + kToken);
  ASSERT_EQ(reply.code, 200);
  EXPECT_EQ(reply.body.find(kToken), std::string::npos);

  // Throughput is one hour in milliseconds divided by the average time: 3600000 / 1234 rounds to
  // 2917.342. python computes it independently, and the literal below pins it as well.
  const std::string throughput = zo::test::Python("print(f'{round(3600000 / 1234, 3):.3f}', end='')");
  const std::string expected =
      "zoStatus\n"
      "ServerName=NORVO STOWGATE DAEMON\n"
      "ServerVersion=" + StringToUtf8(TzoNorvo::GetProgramVersionString()) + "\n"
      "InstanceId=7\n"
      "InstanceToken=***cdEF\n"
      "StartDate=05.03.2024 14:07:09\n";
  const std::string children = XmlChildren(reply.body);
  EXPECT_EQ(children.substr(0, expected.size()), expected) << children;

  // The remaining elements in order; values that move with the clock or the log are checked apart.
  std::vector<std::string> rest;
  size_t at = expected.size();
  while (at < children.size()) {
    const size_t end = children.find('\n', at);
    rest.push_back(children.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(rest.size(), 16u) << children;
  EXPECT_EQ(rest[0].substr(0, 7), "UpTime=");
  EXPECT_GE(std::stoul(rest[0].substr(7)), 1u);
  EXPECT_EQ(rest[1], "HttpRequests=42");
  EXPECT_EQ(rest[2], "WorkThreadStatus=Active");
  EXPECT_EQ(rest[3], "WorkThreadPriority=Lower");
  EXPECT_EQ(rest[4], "TimerInterval=0sec");
  EXPECT_EQ(rest[5], "LogFile=" + StringToUtf8(tools_->ActiveLogFile()));
  EXPECT_EQ(rest[6], "LogLevel=4");
  EXPECT_EQ(rest[7].substr(0, 9), "LogCount=");
  EXPECT_GE(std::stoull(rest[7].substr(9)), 2u);
  EXPECT_EQ(rest[8], "AverageArchiveTime=1234ms");
  EXPECT_EQ(rest[9], "WriteThroughput=" + throughput + " documents per hour");
  EXPECT_EQ(rest[9], "WriteThroughput=2917.342 documents per hour");
  EXPECT_EQ(rest[10], "AverageGetDocTime=0ms");
  EXPECT_EQ(rest[11], "ReadThroughput=Unknown");
  EXPECT_EQ(rest[12], "CurrentWarnings=0");
  EXPECT_EQ(rest[13], "CurrentErrors=0");
  EXPECT_EQ(rest[14], "OverallWarnings=0");
  EXPECT_EQ(rest[15], "OverallErrors=0");

  // Idle thread, no archive yet, a warning counted.
  state_.AverageArchiveTime = 0;
  state_.WorkThreadActive = false;
  tools_->Log(zoLog_Warning, u"w");
  const std::string second = XmlChildren(Get(std::string("/ZOGETSTATUSXML?AuthCode=") + kToken).body);
  for (const std::string line : {"WorkThreadStatus=Idle\n", "WriteThroughput=Unknown\n", "CurrentWarnings=1\n",
                                 "OverallWarnings=1\n"}) {
    EXPECT_NE(second.find(line), std::string::npos) << line << second;
  }
}

// Each ring line becomes one Log element in ring order, with & and < escaped so that python reads
// them back as logged. The request line, with its token masked, and the sending log xml line are
// already in the ring when the reply is built.
TEST_F(HttpAdminTest, LogXmlHoldsTheInMemoryLog) {
  tools_->Log(zoLog_Info, u"first <line> & more");
  tools_->Log(zoLog_Error, u"second");
  const Reply reply = Get(std::string("/ZOGETLOGXML?Application=x&AuthCode=") + kToken);
  ASSERT_EQ(reply.code, 200);
  EXPECT_EQ(reply.type, "text/xml; charset=UTF-8");

  std::string expected = "zoStatusLog\n";
  for (const String& line : tools_->IntLog()) expected += "Log=" + StringToUtf8(line) + "\n";
  EXPECT_EQ(XmlChildren(reply.body), expected);
  EXPECT_NE(expected.find("info......: first <line> & more"), std::string::npos);
  EXPECT_NE(expected.find("sending log xml"), std::string::npos);
  EXPECT_NE(expected.find("/ZOGETLOGXML?Application=x&AuthCode=***\n"), std::string::npos);
  EXPECT_EQ(reply.body.find(kToken), std::string::npos);
}

// A mega bundle whose data cannot be opened yields 500 with the message in parentheses. The same
// message is logged as an error, and the logged request has its data value masked.
TEST_F(HttpAdminTest, FailureIsAnswered500) {
  Configure(false, {u"127.0.0.1"});
  // A sealed parameter bundle that cannot be opened.
  const Reply reply = Get("/ZOGETSTATUSXML?encoding=mega&data=QUJDRA%3D%3D");
  EXPECT_EQ(reply.code, 500);
  EXPECT_EQ(reply.type, "text/plain; charset=UTF-8");
  ASSERT_EQ(reply.body.substr(0, 23), "Internal Server Error (");
  EXPECT_EQ(reply.body.back(), ')');
  // substr(23, size - 24) drops the 23-character prefix and the closing parenthesis.
  const std::string message = reply.body.substr(23, reply.body.size() - 24);
  EXPECT_EQ(LogLines("localhost       error.....: internal server error (" + message + ")").size(), 1u);
  EXPECT_FALSE(LogLines("?encoding=mega&data=***").empty());
}

// AuthCode values are masked whatever the case of the name, with percent-encoded letters in the
// name decoded and + or %20 blanks around it ignored. The data value of an encoding=mega query is
// masked too. AuthCodes, an AuthCode without "=" and empty pairs are left as they are.
TEST(HttpAdmin, MaskSecretUrlParams) {
  struct Case {
    const char* query;
    const char* masked;
  };
  const Case cases[] = {
      {"", ""},
      {"AuthCode=abc", "AuthCode=***"},
      {"a=1&authcode=abc&b=2", "a=1&authcode=***&b=2"},
      {"Auth%43ode=abc&AuthCode=x&AuthCode", "Auth%43ode=***&AuthCode=***&AuthCode"},
      {"encoding=mega&data=AAAA", "encoding=mega&data=***"},
      {"+AuthCode+=abc&%20authcode=d", "+AuthCode+=***&%20authcode=***"},
      {"AuthCodes=abc&&x", "AuthCodes=abc&&x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(MaskSecretUrlParams(c.query), c.masked);
  }
}

}  // namespace
}  // namespace zo::daemon
