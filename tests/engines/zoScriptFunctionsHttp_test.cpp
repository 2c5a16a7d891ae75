// Tests of the HTTP and mail script functions against a loopback HTTP server and a python SMTP sink.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engines/zoScriptFunctions.h"
#include "platform/httpserver/zoHttpServer.h"
#include "tests/engines/zoScriptFunctionsTestSupport.h"

extern char** environ;

namespace zo {
namespace {

namespace fs = std::filesystem;
using platform::HttpServerRequest;
using platform::HttpServerResponse;

constexpr test::ScriptFamily kHttpFamily = DefineHttpScriptFunctions;

// What the server saw of the last request.
struct Seen {
  std::string method, target, body, contentType;
  std::optional<std::string> authorization;
};

// Each test gets a fresh loopback HTTP server. The server records the last request in seen_ and
// answers through handler_, which Answer sets. Both are guarded by lock_ because the server calls
// its handler on its own thread.
class HttpScriptFunctions : public testing::Test {
 protected:
  // The registry, config and temp variables all point into dir_, so nothing a script writes lands
  // outside the test's folder. Binding port 0 lets the system choose a free port, which BoundPorts
  // then reports.
  void SetUp() override {
    env_.Set("NORVO_REGISTRY", (dir_.Folder() + "machine").c_str())
        .Set("XDG_CONFIG_HOME", (dir_.Folder() + "config").c_str())
        .Set("TMPDIR", dir_.Folder().c_str());
    platform::HttpServerConfig config;
    config.bindings = {{"127.0.0.1", 0}};
    // The request is recorded and handler_ is copied while lock_ is held, but the copy runs after
    // the lock is released. This lets Answer replace handler_ from the test thread without racing
    // a request being served.
    config.handler = [this](const HttpServerRequest& request, HttpServerResponse& response) {
      std::function<void(const HttpServerRequest&, HttpServerResponse&)> handler;
      {
        const std::lock_guard guard(lock_);
        // seen_ is replaced as a whole on every request, so LastSeen only reflects the most recent
        // one. Authorization starts as nullopt and is set only when the header is present.
        seen_ = {request.method, request.target, request.body, request.Header("Content-Type"), std::nullopt};
        if (const auto auth = request.FindHeader("Authorization")) seen_.authorization = std::string(*auth);
        handler = handler_;
      }
      // An empty handler_ makes this call throw std::bad_function_call, so every test that reaches
      // the server calls Answer first.
      handler(request, response);
    };
    // The server lives in an optional so it can be built here, from a config whose handler
    // captures this.
    server_.emplace(std::move(config));
    server_->Start();
    // at(0) throws if no binding was bound, which stops the test before any script runs.
    port_ = server_->BoundPorts().at(0);
  }
  void TearDown() override { server_->Stop(); }

  // The lambda captures by value, so code, contentType and body stay valid for later requests. Any
  // code other than 200 gets the reason "Not Found", as with 404 → "HTTP/1.1 404 Not Found". An
  // empty contentType sends no Content-Type header. X-Test is added so tests can find a server-set
  // header in the head the script receives.
  void Answer(int code, const std::string& contentType, const std::string& body) {
    const std::lock_guard guard(lock_);
    handler_ = [=](const HttpServerRequest&, HttpServerResponse& response) {
      response.SetStatusAndReason(code, code == 200 ? "OK" : "Not Found");
      if (!contentType.empty()) response.SetContentType(contentType);
      response.AddHeader("X-Test", "yes");
      response.Send(body);
    };
  }
  // Returns a copy taken under lock_, so the caller never reads seen_ while the server thread
  // rewrites it.
  [[nodiscard]] Seen LastSeen() {
    const std::lock_guard guard(lock_);
    return seen_;
  }
  [[nodiscard]] String Url(const std::string& target) const {
    return AnsiToString("http://127.0.0.1:" + std::to_string(port_) + target);
  }
  // Runs source with U holding the server's URL of target and X bound to x.
  test::ScriptRun Run(const std::string& target, const String& source, Variant x = {}) {
    // The URL is spliced into a quoted script literal, so target must not contain a single quote.
    return test::RunFamilyScript(kHttpFamily, u"U := '" + Url(target) + u"';\n" + source, std::move(x));
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
  std::optional<platform::HttpServer> server_;
  uint16_t port_ = 0;
  std::mutex lock_;
  Seen seen_;
  std::function<void(const HttpServerRequest&, HttpServerResponse&)> handler_;
};

// Even with charset=utf-8 announced, HttpGet returns the raw body bytes as an Ansi variant. The
// head goes into X, beginning with the status line and ending with CRLF.
TEST_F(HttpScriptFunctions, HttpGetGivesTheUndecodedBodyAndTheResponseHead) {
  const std::string utf8 = StringToUtf8(u"grüße €");
  Answer(200, "text/plain; charset=utf-8", utf8);
  const test::ScriptRun run = Run("/page?a=1", u"R := HttpGet(U, X);");
  EXPECT_EQ(run.r, Variant::Ansi(utf8));
  ASSERT_EQ(run.x.VarType(), kVarString);
  const std::string head = run.x.AsAnsiString();
  // rfind with position 0 only matches at the start, so this is a starts-with check.
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nX-Test: yes\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("\r\nContent-Type: text/plain; charset=utf-8\r\n"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with("\r\n"));
  EXPECT_EQ(LastSeen().method, "GET");
  EXPECT_EQ(LastSeen().target, "/page?a=1");
}

// A user without a password sends no Authorization header. With both, the header is Basic over
// "user:pä:ss" in cp1252, and the colon inside the password is passed through as it stands. Python
// computes the expected value.
TEST_F(HttpScriptFunctions, CredentialsGoOutOnlyWithUserAndPassword) {
  Answer(200, "text/plain", "ok");
  Run("/", u"R := HttpGet(U, X, 'user');");
  EXPECT_FALSE(LastSeen().authorization.has_value());
  Run("/", u"R := HttpGet(U, X, 'user', 'pä:ss');");
  const std::string expected =
      "Basic " +
      test::Python("import base64; print(base64.b64encode('user:pä:ss'.encode('cp1252')).decode(), end='')");
  EXPECT_EQ(LastSeen().authorization, expected);
  Run("/", u"R := HttpPost(U, 'd', X, 'user');");
  EXPECT_FALSE(LastSeen().authorization.has_value());
  Run("/", u"R := HttpPost(U, 'd', X, 'user', 'pä:ss');");
  EXPECT_EQ(LastSeen().authorization, expected);
  Run("/", u"R := HttpPut(U, 'd', 'text/plain', X, 'user', 'pä:ss');");
  EXPECT_EQ(LastSeen().authorization, expected);
}

// A 404 gives empty Ansi text from HttpGet while X still receives the head. HttpPost's failure is
// an empty String instead.
TEST_F(HttpScriptFunctions, FailuresGiveEmptyTextAndWhatHeadArrived) {
  Answer(404, "text/plain", "not here");
  const test::ScriptRun missing = Run("/gone", u"R := HttpGet(U, X);");
  EXPECT_EQ(missing.r, Variant::Ansi(""));
  EXPECT_EQ(missing.x.AsAnsiString().rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u);
  EXPECT_EQ(Run("/gone", u"R := HttpPost(U, 'x', X);").r, Variant(String()));

  // Nothing listens on this port, so the connection is refused and no head arrives.
  const String closed = AnsiToString("http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/");
  const test::ScriptRun refused =
      test::RunFamilyScript(kHttpFamily, u"R := HttpGet('" + closed + u"', X);", Variant(u"old"));
  EXPECT_EQ(refused.r, Variant::Ansi(""));
  // X started as "old" and is overwritten with just the CRLF that ends an empty head.
  EXPECT_EQ(refused.x, Variant::Ansi("\r\n"));
  const test::ScriptRun put =
      test::RunFamilyScript(kHttpFamily, u"R := HttpPut('" + closed + u"', 'x', 'a/b', X);");
  EXPECT_EQ(put.r, Variant(String()));
  EXPECT_EQ(put.x, Variant::Ansi("\r\n"));
}

// HttpPost(U, X, X) uses X both as the data sent and as the variable that receives the head. The
// bytes from AllBytes must arrive unchanged, and the UTF-8 answer comes back decoded to a String.
TEST_F(HttpScriptFunctions, PostAndPutSendTheBytesAndDecodeTheAnswer) {
  const std::string bytes = test::AllBytes();
  Answer(200, "text/plain; charset=UTF-8", StringToUtf8(u"grüße €"));
  const test::ScriptRun post = Run("/in", u"R := HttpPost(U, X, X);", Variant::Ansi(bytes));
  EXPECT_EQ(post.r, Variant(String(u"grüße €")));
  EXPECT_EQ(LastSeen().method, "POST");
  EXPECT_EQ(LastSeen().body, bytes);
  EXPECT_EQ(post.x.AsAnsiString().rfind("HTTP/1.1 200 OK\r\n", 0), 0u);

  // Without a character set the bytes are read as Latin-1.
  Answer(200, "application/octet-stream",
         "gr\xFC\xDF"
         "e");
  // HttpPut takes the data, then the content type, which the server must see unchanged, then the
  // head variable.
  const test::ScriptRun put = Run("/up", u"R := HttpPut(U, 'data', 'application/xml', X);");
  EXPECT_EQ(put.r, Variant(String(u"grüße")));
  EXPECT_EQ(LastSeen().method, "PUT");
  EXPECT_EQ(LastSeen().body, "data");
  EXPECT_EQ(LastSeen().contentType, "application/xml");
}

// The sink writes the envelope of its first message to 1.env and the message to 1.eml. In the
// attachment list, "(logo@x)" after a name makes that part inline with Content-ID <logo@x>. The
// expected output has only two parts, so the second a.txt, whose entry starts with a blank, is
// dropped.
TEST_F(HttpScriptFunctions, SendMailSplitsSenderAndTakesExistingAttachments) {
  fs::create_directories(dir_.Path() / "sink");
  const test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string()});
  test::WriteFileBytes(dir_.Path() / "a.txt", "alpha");
  test::WriteFileBytes(dir_.Path() / "logo.png", "png bytes");
  const std::string d = dir_.Folder();
  // A missing file, an empty entry and a name that begins with a blank are left out.
  const String attachments =
      AnsiToString(d + "a.txt," + d + "logo.png( logo@x ),," + d + "missing.txt, " + d + "a.txt");
  const String script =
      u"R := SendMail('127.0.0.1', " + AnsiToString(std::to_string(sink.Port())) +
      u", 'Robot Sender <robot@x.test>', 'to@x.test', 'cc@x.test', 'bcc@x.test', 'Subject', "
      u"'Body text', X, False);";
  EXPECT_EQ(test::RunFamilyScript(kHttpFamily, script, Variant(attachments)).r, Variant(true));
  // The envelope sender is the address inside the angle brackets of the display form. Recipients
  // follow in the order to, cc, bcc.
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "sink/1.env"),
            "from <robot@x.test>\nrcpt <to@x.test>\nrcpt <cc@x.test>\nrcpt <bcc@x.test>\n");
  // Python's email parser prints the From header and, for each part with a file name, that name,
  // its disposition and its Content-ID.
  const std::string parts = test::Python(R"PY(
import email, email.policy, sys
m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)
print('From=' + str(m['From']))
for part in m.walk():
    if part.get_filename(): print('%s|%s|%s' % (part.get_filename(), part.get_content_disposition(), part.get('Content-ID')))
)PY",
                                         test::ReadFileBytes(dir_.Path() / "sink/1.eml"));
  EXPECT_EQ(parts, "From=Robot Sender <robot@x.test>\na.txt|attachment|None\nlogo.png|inline|<logo@x>\n");
}

TEST_F(HttpScriptFunctions, SendEmlReaddressesAReadyMailAndFailuresAreFalse) {
  fs::create_directories(dir_.Path() / "sink");
  const test::PythonServer sink(dir_, "sink.py", test::kSmtpSinkScript, {(dir_.Path() / "sink").string()});
  test::WriteFileBytes(dir_.Path() / "ready.eml", "From: a@x.test\nTo: b@x.test\nSubject: ready\n\nbody\n");
  const String port = AnsiToString(std::to_string(sink.Port()));
  const String eml = Utf8ToString(dir_.Folder() + "ready.eml");
  EXPECT_EQ(test::RunFamilyScript(
                kHttpFamily, u"R := SendEML('127.0.0.1', " + port + u", 'robot@x.test', X, 'rita@x.test');",
                Variant(eml))
                .r,
            Variant(true));
  EXPECT_EQ(test::ReadFileBytes(dir_.Path() / "sink/1.env"), "from <robot@x.test>\nrcpt <rita@x.test>\n");
  // With no listener on the port, both SendEML and SendMail return false rather than raising an
  // error.
  const String closed = AnsiToString(std::to_string(test::UnusedLoopbackPort()));
  EXPECT_EQ(test::RunFamilyScript(
                kHttpFamily, u"R := SendEML('127.0.0.1', " + closed + u", 'r@x.test', X, 'rita@x.test');",
                Variant(eml))
                .r,
            Variant(false));
  EXPECT_EQ(
      test::RunFamilyScript(kHttpFamily, u"R := SendMail('127.0.0.1', " + closed +
                                             u", 'r@x.test', 'to@x.test', '', '', 's', 'b', '', False);")
          .r,
      Variant(false));
}

}  // namespace
}  // namespace zo
