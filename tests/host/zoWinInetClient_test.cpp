#include "host/zoWinInetClient.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/zoHttpHelpers.h"
#include "host/zoNet.h"
#include "platform/httpserver/zoHttpServer.h"
#include "platform/tcp/zoTcpServer.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using platform::HttpServerRequest;
using platform::HttpServerResponse;
using Handler = std::function<void(const HttpServerRequest&, HttpServerResponse&)>;

// The message and number of the WinInetError f raises; empty when it raises none.
std::pair<std::string, int32_t> ErrorOf(const std::function<void()>& f) {
  // Only WinInetError is caught; any other exception escapes and fails the calling test.
  try {
    f();
  } catch (const WinInetError& e) {
    return {e.what(), e.ErrorCode()};
  }
  return {};
}

// A real server on 127.0.0.1; each test installs the handler it needs and sees the requests.
class WinInetClientTest : public ::testing::Test {
 protected:
  // Binding port 0 lets the system choose a free port, which is read back from BoundPorts once the
  // server has started.
  void Start(platform::HttpServerTls tls = {}) {
    platform::HttpServerConfig config;
    config.bindings = {{"127.0.0.1", 0}};
    config.tls = std::move(tls);
    // The handler is copied under the lock and called outside it. That way Handle can swap
    // handlers while a request is running, and the lock is never held while a response is built.
    config.handler = [this](const HttpServerRequest& request, HttpServerResponse& response) {
      Handler handler;
      {
        const std::lock_guard guard(lock_);
        requests_.push_back(request);
        handler = handler_;
      }
      handler(request, response);
    };
    server_.emplace(std::move(config));
    server_->Start();
    port_ = server_->BoundPorts().at(0);
  }
  void SetUp() override { Start(); }
  // Clearing the options provider here keeps a provider installed by one test from carrying into
  // later tests.
  void TearDown() override {
    if (server_) server_->Stop();
    HttpHelpers::SetHttpClientOptionsProvider({});
  }

  void Handle(Handler handler) {
    const std::lock_guard guard(lock_);
    handler_ = std::move(handler);
  }
  // Returns a copy, so the caller can read it while the server thread keeps appending.
  std::vector<HttpServerRequest> Requests() {
    const std::lock_guard guard(lock_);
    return requests_;
  }
  // port_ is set only by Start, so this works only after SetUp.
  [[nodiscard]] String Url(const std::string& target, const std::string& scheme = "http") const {
    return AnsiToString(scheme + "://127.0.0.1:" + std::to_string(port_) + target);
  }

  std::optional<platform::HttpServer> server_;
  uint16_t port_ = 0;
  std::mutex lock_;
  Handler handler_ = [](const HttpServerRequest&, HttpServerResponse& response) { response.Send("ok"); };
  std::vector<HttpServerRequest> requests_;
  // Holds the files written for the upload tests.
  test::TempDir dir_;
};

TEST_F(WinInetClientTest, GetSendsAgentNoCacheAndOwnHeadersAndReturnsRawHeader) {
  // The 6000-byte value pushes the raw header past 4096 bytes.
  const std::string longValue(6000, 'v');
  Handle([&](const HttpServerRequest&, HttpServerResponse& response) {
    response.SetHeader("X-Long", longValue);
    response.SetContentType("text/plain");
    response.Send("body bytes");
  });
  int32_t code = -1;
  AnsiString header = "old";
  const AnsiString body = TzoNet::HTTPGet(Url("/get?x=1"), code, "X-One: 1\r\nX-Two:  two words \r\n", header);
  EXPECT_EQ(body, "body bytes");
  EXPECT_EQ(code, 200);

  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/get?x=1");
  EXPECT_EQ(requests[0].Header("User-Agent"), "NORVO 5.2");
  EXPECT_EQ(requests[0].Header("Pragma"), "no-cache");
  EXPECT_EQ(requests[0].Header("X-One"), "1");
  EXPECT_EQ(requests[0].Header("X-Two"), "two words");

  // The raw header is the status line and the header lines, each ended by CR LF, and an empty line;
  // a header longer than 4096 bytes comes whole. python's parser reads it.
  ASSERT_TRUE(header.starts_with("HTTP/1.1 200 OK\r\n"));
  ASSERT_TRUE(header.ends_with("\r\n\r\n"));
  // Python's email parser reads the lines after the status line and reports the long value's
  // length, the content type and the length of the ten-byte body.
  EXPECT_EQ(test::Python("import sys,email\nm=email.message_from_string(sys.stdin.read().split('\\r\\n',1)[1])\n"
                         "print(len(m['X-Long']), m['Content-Type'], m['Content-Length'])",
                         header),
            "6000 text/plain 10\n");
  EXPECT_EQ(TzoNet::GetHttpRawHeaderValue("content-length", header), "10");
}

// A status outside 2xx is reported only through code; GET and PUT both still return the body.
TEST_F(WinInetClientTest, BadStatusIsReturnedNotRaised) {
  Handle([](const HttpServerRequest&, HttpServerResponse& response) {
    response.SetStatusAndReason(404, "Not Found");
    response.Send("error page");
  });
  int32_t code = 0;
  EXPECT_EQ(TzoNet::HTTPGet(Url("/missing"), code), "error page");
  EXPECT_EQ(code, 404);
  EXPECT_EQ(TzoNet::HTTPPutBuffer(Url("/missing"), "data", code), "error page");
  EXPECT_EQ(code, 404);
}

// GET follows the 302 to /final and reports the final status, while PUT returns the redirect
// response itself.
TEST_F(WinInetClientTest, GetFollowsRedirectsAndPutDoesNot) {
  Handle([](const HttpServerRequest& request, HttpServerResponse& response) {
    if (request.path == "/final") return response.Send("final " + request.method);
    response.SetStatusAndReason(302, "Found");
    response.SetHeader("Location", "/final");
    response.Send("moved");
  });
  int32_t code = 0;
  EXPECT_EQ(TzoNet::HTTPGet(Url("/start"), code), "final GET");
  EXPECT_EQ(code, 200);
  EXPECT_EQ(TzoNet::HTTPPutBuffer(Url("/start"), "x", code), "moved");
  EXPECT_EQ(code, 302);
}

// Every failure raises WinInetError and leaves code at 0. The message names the stage that failed,
// so a refused connection reports 12029 from open url for GET, from send request for PUT, and from
// the response stage for a file upload.
TEST_F(WinInetClientTest, TransferFailuresRaiseWithTheWindowsErrorNumbers) {
  int32_t code = -1;
  AnsiString header;
  // A loopback port with nothing listening, so every connection to it is refused.
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/";
  struct Case {
    std::function<void()> call;
    std::string message;
    int32_t number;
  };
  const Case cases[] = {
      {[&] { (void)TzoNet::HTTPGet(u"http://no-such-host.invalid/", code); }, "internet open url exception code 12007",
       12007},
      {[&] { (void)TzoNet::HTTPGet(AnsiToString(closed), code); }, "internet open url exception code 12029", 12029},
      {[&] { (void)TzoNet::HTTPGet(Url("/"), code, "no colon here", header); }, "internet open url exception code 87", 87},
      {[&] { (void)TzoNet::HTTPPutBuffer(AnsiToString(closed), "x", code); }, "http send request exception code 12029",
       12029},
      {[&] { (void)TzoNet::HTTPPutBuffer(Url("/"), "x", code, "", header, "BAD VERB"); },
       "internet open request exception code 87", 87},
      {[&] { (void)TzoNet::HTTPPutFile(AnsiToString(closed), String(u"/no/such/file"), code, {}, false); },
       "file handle exception code 2", 2},
      {[&] {
         // The file has to exist so that the upload gets past opening it and fails at the
         // connection instead.
         const std::string file = dir_.Folder() + "f";
         test::WriteFileBytes(file, "x");
         (void)TzoNet::HTTPPutFile(AnsiToString(closed), Utf8ToString(file), code, {}, false);
       },
       "http response code 12029 (A connection with the server could not be established)", 12029},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    code = -1;
    EXPECT_EQ(ErrorOf(c.call), std::make_pair(c.message, c.number));
    EXPECT_EQ(code, 0);
  }
}

// Files go out in 4096-byte blocks, and the progress callback gets the running total after each
// block. An empty file reports nothing, and 5000 bytes report 4096 and then 5000. The body arrives
// intact, and the file stays because deletion was not asked for.
TEST_F(WinInetClientTest, PutFileStreamsBlocksAndReportsProgress) {
  struct Case {
    std::size_t size;
    std::vector<uint32_t> progress;
  };
  const Case cases[] = {{0, {}}, {8192, {4096, 8192}}, {5000, {4096, 5000}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string path = dir_.Folder() + "up.bin";
    const std::string content = test::RandomBytes(c.size, 3);
    test::WriteFileBytes(path, content);
    std::vector<uint32_t> seen;
    const TzoHTTPProgressProc progress = [&](const String& file, uint32_t sent, uint32_t total, bool abort) {
      EXPECT_EQ(file, Utf8ToString(path));
      EXPECT_EQ(total, c.size);
      EXPECT_FALSE(abort);
      seen.push_back(sent);
    };
    int32_t code = 0;
    AnsiString header;
    EXPECT_TRUE(TzoNet::HTTPPutFile(Url("/up/load?q=1"), Utf8ToString(path), code, header, progress, false));
    EXPECT_EQ(code, 200);
    EXPECT_TRUE(header.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(seen, c.progress);
    const HttpServerRequest request = Requests().back();
    EXPECT_EQ(request.method, "PUT");
    EXPECT_EQ(request.target, "/up/load?q=1");
    EXPECT_EQ(request.body, content);
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

// With deletion asked for, a 403 reply keeps the file and a 201 reply removes it, yet the call
// returns true in both rounds.
TEST_F(WinInetClientTest, PutFileDeletesOnlyAfterSuccess) {
  const std::string path = dir_.Folder() + "doc.pdf";
  for (const int status : {403, 201}) {
    SCOPED_TRACE(status);
    Handle([status](const HttpServerRequest&, HttpServerResponse& response) {
      response.SetStatusAndReason(status, "S");
      response.Send("");
    });
    // Writing the file anew each round means every round starts with it present, whatever the
    // round before did.
    test::WriteFileBytes(path, "%PDF");
    int32_t code = 0;
    EXPECT_TRUE(TzoNet::HTTPPutFile(Url("/"), Utf8ToString(path), code, {}, true));
    EXPECT_EQ(code, status);
    EXPECT_EQ(std::filesystem::exists(path), status == 403);
  }
}

// The buffer holds a NUL, a high byte and CR LF, and it must come back whole, so the body is not
// cut at the NUL.
TEST_F(WinInetClientTest, PutBufferSendsVerbHeadersAndBody) {
  Handle([](const HttpServerRequest& request, HttpServerResponse& response) {
    response.SetStatusAndReason(201, "Created");
    response.Send(request.method + ":" + request.Header("Content-Type") + ":" + request.body);
  });
  int32_t code = 0;
  AnsiString header;
  const AnsiString buffer = "a\0b\xff" + std::string("\r\n");
  EXPECT_EQ(TzoNet::HTTPPutBuffer(Url("/p"), buffer, code, "Content-Type: text/x\r\n", header, "POST"),
            "POST:text/x:" + buffer);
  EXPECT_EQ(code, 201);
  EXPECT_TRUE(header.starts_with("HTTP/1.1 201 Created\r\n"));
  // Without a verb or headers, the call sends PUT and no Content-Type.
  EXPECT_EQ(TzoNet::HTTPPutBuffer(Url("/p"), "b", code), "PUT::b");
  EXPECT_EQ(Requests().back().Header("User-Agent"), "NORVO 5.2");
  // A POST carries the caller's headers only: no Content-Type the caller did not give.
  EXPECT_EQ(TzoNet::HTTPPutBuffer(Url("/p"), "a=1", code, "X-Own: 1\r\n", header, "POST"), "POST::a=1");
  EXPECT_EQ(Requests().back().FindHeader("Content-Type"), std::nullopt);
  EXPECT_EQ(Requests().back().Header("X-Own"), "1");
}

// The upload calls rebuild the address from server, port and path; an explicit port is kept.
TEST_F(WinInetClientTest, ExplicitPortIsUsed) {
  int32_t code = 0;
  EXPECT_EQ(TzoNet::HTTPPutBuffer(Url("/x"), "b", code), "ok");
  // localPort is the port on the server's side of the connection, so a match with port_ shows the
  // rebuilt address kept the explicit port.
  EXPECT_EQ(Requests().back().localPort, port_);
}

// The body stops short of Content-Length, so reading fails after the status is already known. The
// error is raised while code still holds 200.
TEST_F(WinInetClientTest, BodyCutShortIsAnError) {
  // A raw server that promises 100 bytes and sends 5.
  platform::TcpServer raw({.address = "127.0.0.1", .port = 0, .threadCacheSize = 1}, [](platform::TcpConnection& c) {
    // The request is read once, without parsing, and then the canned reply is written.
    char buffer[4096];
    (void)c.Read(buffer, sizeof buffer, std::chrono::seconds(5));
    (void)c.WriteAll("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort", std::chrono::seconds(5));
  });
  raw.Start();
  int32_t code = -1;
  const auto error = ErrorOf([&] {
    (void)TzoNet::HTTPGet(AnsiToString("http://127.0.0.1:" + std::to_string(raw.Port()) + "/"), code);
  });
  EXPECT_EQ(error.first.rfind("internet read file exception code ", 0), 0u) << error.first;
  EXPECT_EQ(code, 200);
}

// First the self-signed certificate is refused with 12157. Once the options provider names it as
// the CA file, GET and PUT both succeed, and the handler sees a secure request.
TEST(WinInetClientTls, PeersAreVerifiedWithTheFactorysTrust) {
  test::TempDir dir;
  const std::string cert = dir.Folder() + "cert.pem";
  const std::string key = dir.Folder() + "key.pem";
  ASSERT_EQ(test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                              "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert})
                .exitCode,
            0);
  platform::HttpServerConfig config;
  config.bindings = {{"127.0.0.1", 0}};
  config.tls.active = true;
  config.tls.certFile = cert;
  config.tls.keyFile = key;
  config.handler = [](const HttpServerRequest& request, HttpServerResponse& response) {
    response.Send(request.secure ? "secure" : "plain");
  };
  platform::HttpServer server(std::move(config));
  server.Start();
  const String url = AnsiToString("https://127.0.0.1:" + std::to_string(server.BoundPorts().at(0)) + "/");
  int32_t code = 0;
  EXPECT_EQ(ErrorOf([&] { (void)TzoNet::HTTPGet(url, code); }).second, 12157);

  // The String argument is ignored here; every call gets the same options.
  HttpHelpers::SetHttpClientOptionsProvider([&](const String&) {
    platform::HttpClientOptions options;
    options.tls.caFile = cert;
    return options;
  });
  EXPECT_EQ(TzoNet::HTTPGet(url, code), "secure");
  EXPECT_EQ(TzoNet::HTTPPutBuffer(url, "x", code), "secure");
  // This plain TEST has no fixture teardown, so the provider is cleared here.
  HttpHelpers::SetHttpClientOptionsProvider({});
  server.Stop();
}

}  // namespace
}  // namespace zo
