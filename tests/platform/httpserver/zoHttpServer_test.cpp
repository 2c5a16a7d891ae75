#include "platform/httpserver/zoHttpServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/httpclient/zoHttpClient.h"
#include "platform/posix/zoUniqueFd.h"
#include "platform/tcp/zoTcpClient.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// A started server on 127.0.0.1 (unless the config names bindings) and its first port.
struct Running {
  std::unique_ptr<HttpServer> server;
  uint16_t port = 0;
  std::string Url(const std::string& path, const std::string& scheme = "http") const {
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
  }
};

Running Start(HttpServerConfig config) {
  if (config.bindings.empty()) config.bindings.push_back({"127.0.0.1", 0});
  Running running;
  running.server = std::make_unique<HttpServer>(std::move(config));
  running.server->Start();
  running.port = running.server->BoundPorts().at(0);
  return running;
}

// Collects what the server reports through its error sink.
struct ErrorLog {
  std::mutex mutex;
  std::vector<std::string> lines;
  HttpServerErrorSink Sink() {
    return [this](std::string_view line) {
      std::scoped_lock lock(mutex);
      lines.emplace_back(line);
    };
  }
  size_t Count() {
    std::scoped_lock lock(mutex);
    return lines.size();
  }
};

// curl's output with -i: status line, headers, blank line, body.
test::ProgramResult Curl(std::vector<std::string> args) {
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "30", "--noproxy", "*"};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::RunProgram(argv);
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

TEST(HttpServer, RequestViewCarriesWhatCurlSent) {
  HttpServerConfig config;
  config.handler = [](const HttpServerRequest& r, HttpServerResponse& out) {
    std::string names;
    for (const HttpServerHeader& h : r.headers) names += h.name + ",";
    out.SetContentType("text/plain");
    out.Send("method=" + r.method + "\ntarget=" + r.target + "\npath=" + r.path + "\nquery=" + r.query +
             "\nversion=" + r.version + "\nx-test=" + r.Header("X-TEST") + "\nmissing=" +
             (r.FindHeader("X-None") ? "yes" : "no") + "\nnames=" + names + "\nbody=" + r.body +
             "\nclient=" + r.clientAddress + "\nlocal=" + std::to_string(r.localPort) +
             "\nsecure=" + (r.secure ? "1" : "0") + "\nclientPort=" + (r.clientPort != 0 ? "set" : "0"));
  };
  const Running s = Start(std::move(config));
  const auto result = Curl({"-H", "User-Agent:", "-X", "PUT", "--data-binary", "a&b\x01z", "-H", "x-test: v1", "-H", "Z-Last: 1",
                            s.Url("/a%20b/c/?x=1&y=%41")});
  ASSERT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "method=PUT\ntarget=/a%20b/c/?x=1&y=%41\npath=/a%20b/c/\nquery=x=1&y=%41\nversion=HTTP/1.1"
                        "\nx-test=v1\nmissing=no\nnames=Host,Accept,x-test,Z-Last,Content-Length,Content-Type,"
                        "\nbody=a&b\x01z\nclient=127.0.0.1\nlocal=" + std::to_string(s.port) +
                        "\nsecure=0\nclientPort=set");
}

TEST(HttpServer, ReasonPhraseIsSentVerbatim) {
  struct Case {
    int code;
    std::string reason;
  };
  const Case cases[] = {{200, "OK"}, {203, "Non-authoritative Information "}, {205, "Reset Content "},
                        {418, "Unknown"}, {414, "Request-URI Too Long. 256 Chars max"}};
  HttpServerConfig config;
  config.handler = [&cases](const HttpServerRequest& r, HttpServerResponse& out) {
    const Case& c = cases[std::stoi(r.query)];
    out.SetStatusAndReason(c.code, c.reason);
    out.Send("x");
  };
  const Running s = Start(std::move(config));
  HttpClient client;
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].reason);
    const auto result = Curl({"-i", s.Url("/?" + std::to_string(i))});
    EXPECT_EQ(FirstLine(result.out), "HTTP/1.1 " + std::to_string(cases[i].code) + " " + cases[i].reason + "\r");
    const HttpClientResponse response = client.Get(s.Url("/?" + std::to_string(i)));
    EXPECT_EQ(response.code, cases[i].code);
    EXPECT_EQ(response.reason, cases[i].reason);
  }
}

TEST(HttpServer, EveryRequestGetsAnAnswerAndFailuresAreReported) {
  struct Case {
    std::string path;
    int code;
    std::string body;
    bool reported;
  };
  const Case cases[] = {
      {"/ok", 200, "fine", false},
      {"/silent", 500, "", true},       // handler sent nothing
      {"/throws", 500, "", true},       // std::exception
      {"/throws-int", 500, "", true},   // not even a std::exception
      {"/half", 500, "", true},         // headers set, then a throw: they are dropped
      {"/after-send", 200, "done", true},  // threw after the reply went out
      {"/bad-header", 500, "", true},   // header injection refused
  };
  ErrorLog errors;
  HttpServerConfig config;
  config.onError = errors.Sink();
  config.handler = [](const HttpServerRequest& r, HttpServerResponse& out) {
    if (r.path == "/ok") out.Send("fine");
    if (r.path == "/throws") throw std::runtime_error("boom");
    if (r.path == "/throws-int") throw 42;
    if (r.path == "/half") {
      out.SetHeader("X-Half", "1");
      throw std::runtime_error("half");
    }
    if (r.path == "/after-send") {
      out.Send("done");
      out.Send("again");  // throws: already sent
    }
    if (r.path == "/bad-header") out.SetHeader("X-Evil", "a\r\nSet-Cookie: x=1");
  };
  const Running s = Start(std::move(config));
  HttpClient client;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const size_t before = errors.Count();
    const HttpClientResponse response = client.Get(s.Url(c.path));
    EXPECT_EQ(response.code, c.code);
    if (c.code == 500) {
      EXPECT_EQ(response.reason, "Internal Server Error");
      EXPECT_EQ(response.FindHeader("Cache-Control").value_or(""), "no-store");  // the server's own answer
    }
    EXPECT_EQ(response.body, c.body);
    EXPECT_FALSE(response.FindHeader("X-Half"));
    // The sink runs before the reply of a failed handler, but after it for /after-send.
    for (int i = 0; i < 200 && errors.Count() == before && c.reported; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(errors.Count() > before, c.reported);
  }
}

TEST(HttpServer, BusyPortIsRefused) {
  HttpServerConfig config;
  config.handler = [](const HttpServerRequest&, HttpServerResponse& out) { out.Send("first"); };
  const Running first = Start(config);

  config.bindings = {{"127.0.0.1", first.port}};
  HttpServer second(config);
  try {
    second.Start();
    FAIL() << "second bind succeeded";
  } catch (const HttpServerError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(kMsgHttpServerBindFailed)) << e.what();
  }
  EXPECT_FALSE(second.Active());
  EXPECT_TRUE(second.BoundPorts().empty());

  // Another process asking to share the port (SO_REUSEPORT) must be refused as well.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(first.port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int rc = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  const int error = errno;
  ::close(fd);
  EXPECT_EQ(rc, -1);
  EXPECT_EQ(error, EADDRINUSE);

  EXPECT_EQ(HttpClient().Get(first.Url("/")).body, "first");
}

TEST(HttpServer, BindingsAreCheckedAndListenApart) {
  HttpServerConfig config;
  config.handler = [](const HttpServerRequest& r, HttpServerResponse& out) { out.Send(r.localAddress); };
  for (const std::string ip : {"300.1.1.1", "localhost", "1.2.3", "::1%", "::g"}) {
    SCOPED_TRACE(ip);
    config.bindings = {{ip, 0}};
    HttpServer server(config);
    try {
      server.Start();
      FAIL() << "accepted";
    } catch (const HttpServerError& e) {
      EXPECT_TRUE(std::string(e.what()).starts_with(kMsgHttpServerBadBinding)) << e.what();
    }
  }

  // IPv4 and IPv6 on one port: two listeners, the IPv6 one IPv6-only.
  uint16_t port = 0;
  {
    config.bindings = {{"127.0.0.1", 0}};
    port = Start(config).port;
  }
  config.bindings = {{"127.0.0.1", port}, {"::1", port}};
  HttpServer both(config);
  try {
    both.Start();
  } catch (const HttpServerError& e) {
    GTEST_SKIP() << "no IPv6 loopback here: " << e.what();
  }
  EXPECT_EQ(both.BoundPorts(), (std::vector<uint16_t>{port, port}));
  HttpClient client;
  EXPECT_EQ(client.Get("http://127.0.0.1:" + std::to_string(port) + "/").body, "127.0.0.1");
  EXPECT_EQ(client.Get("http://[::1]:" + std::to_string(port) + "/").body, "::1");
}

TEST(HttpServer, BodiesAndFilesStreamBothWays) {
  test::TempDir dir;
  const fs::path big = dir.Path() / "big.bin";
  std::string bytes(24 * 1024 * 1024 + 17, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  test::WriteFileBytes(big, bytes);
  fs::create_symlink(big, dir.Path() / "link.bin");
  fs::create_directory(dir.Path() / "folder");

  std::atomic<size_t> received{0};
  HttpServerConfig config;
  config.maxBodyBytes = 32 * 1024 * 1024;
  config.handler = [&](const HttpServerRequest& r, HttpServerResponse& out) {
    if (r.method == "PUT") {
      received = r.body.size();
      out.Send(r.body == bytes ? "same" : "different");
      return;
    }
    try {
      out.SendFile(dir.Folder() + r.path.substr(1));
    } catch (const HttpServerError& e) {
      out.SetStatusAndReason(404, "Not Found");
      out.Send(e.what());
    }
  };
  const Running s = Start(std::move(config));
  HttpClient client;

  HttpClientRequest download;
  download.url = s.Url("/big.bin");
  download.responseFile = (dir.Path() / "copy.bin").string();
  const HttpClientResponse got = client.Perform(download);
  EXPECT_EQ(got.code, 200);
  EXPECT_EQ(got.FindHeader("Content-Length"), std::to_string(bytes.size()));
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "copy.bin") == bytes);

  for (const std::string path : {"/link.bin", "/missing.bin", "/folder"}) {
    SCOPED_TRACE(path);
    const HttpClientResponse refused = client.Get(s.Url(path));
    EXPECT_EQ(refused.code, 404);
    EXPECT_TRUE(refused.body.starts_with(kMsgHttpServerFileOpen));
  }

  HttpClientRequest upload;
  upload.method = "PUT";
  upload.url = s.Url("/up");
  upload.bodyFile = big.string();
  EXPECT_EQ(client.Perform(upload).body, "same");
  EXPECT_EQ(received, bytes.size());

  // Chunked uploads (no length ahead) arrive whole too.
  const auto chunked = Curl({"-X", "PUT", "-H", "Transfer-Encoding: chunked", "--data-binary", "@" + big.string(), s.Url("/up")});
  EXPECT_EQ(chunked.out, "same");
}

TEST(HttpServer, OversizedRequestsAreRefusedBeforeTheHandler) {
  std::atomic<int> calls{0};
  HttpServerConfig config;
  config.maxHeaderFields = 6;  // curl's Host and Accept plus four
  config.maxBodyBytes = 1000;
  config.handler = [&calls](const HttpServerRequest&, HttpServerResponse& out) {
    ++calls;
    out.Send("ok");
  };
  const Running s = Start(std::move(config));

  auto headers = [](int count, size_t valueSize) {
    std::vector<HttpClientHeader> list;
    for (int i = 0; i < count; ++i) list.push_back({"X-H" + std::to_string(i), std::string(valueSize, 'v')});
    return list;
  };
  struct Case {
    std::string note;
    std::string target;
    std::vector<HttpClientHeader> headers;
    std::string body;
    int code;
  };
  const Case cases[] = {
      {"fields at the configured limit", "/", headers(4, 1), "", 200},
      {"one field more", "/", headers(5, 1), "", 431},
      {"more fields than the parser takes", "/", headers(150, 1), "", 431},
      {"value of 8 KB", "/", {{"X-V", std::string(8192, 'v')}}, "", 200},
      {"value above 8 KB", "/", {{"X-V", std::string(8193, 'v')}}, "", 431},
      {"target of 16 KB", "/" + std::string(kHttpServerMaxTargetBytes - 1, 'a'), {}, "", 200},
      {"target above 16 KB", "/" + std::string(kHttpServerMaxTargetBytes, 'a'), {}, "", 414},
      {"body at the cap", "/", {}, std::string(1000, 'b'), 200},
      {"body above the cap", "/", {}, std::string(1001, 'b'), 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const int before = calls;
    HttpClientRequest request;
    request.method = c.body.empty() ? "GET" : "POST";
    request.url = s.Url(c.target);
    request.headers = c.headers;
    request.body = c.body;
    try {
      HttpClient client;
      EXPECT_EQ(client.Perform(request).code, c.code);
    } catch (const HttpClientError& e) {
      // A refusal may close the connection while the client still sends its body.
      EXPECT_NE(c.code, 200) << e.what();
    }
    EXPECT_EQ(calls - before, c.code == 200 ? 1 : 0);
  }
}

TEST(HttpServer, ManyConcurrentRequestsAreAllAnswered) {
  HttpServerConfig config;
  config.maxThreads = 6;  // fewer threads than callers: connections queue for them
  config.maxQueued = 64;
  config.handler = [](const HttpServerRequest& r, HttpServerResponse& out) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    out.Send(r.query);
  };
  const Running s = Start(std::move(config));
  constexpr int kThreads = 16;
  constexpr int kEach = 25;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread alternates between a reused client and fresh ones.
      HttpClient kept;
      for (int i = 0; i < kEach; ++i) {
        const std::string tag = std::to_string(t) + "-" + std::to_string(i);
        try {
          const HttpClientResponse r = (i % 2 == 0 ? kept : *std::make_unique<HttpClient>()).Get(s.Url("/?" + tag));
          if (r.code == 200 && r.body == tag) ++answered;
        } catch (...) {
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(answered, kThreads * kEach);
}

// A plain TCP connection to the server on 127.0.0.1, for clients no library would play.
TcpConnection Dial(uint16_t port) { return TcpClient::ConnectAddress("127.0.0.1", port, std::chrono::seconds(10)); }

// Reads until the server closes the connection (true) or limit passes (false); data is dropped.
bool ClosedByServer(TcpConnection& c, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char buffer[65536];
  while (std::chrono::steady_clock::now() < deadline) {
    try {
      if (c.Read(buffer, sizeof buffer, std::chrono::milliseconds(50)) == 0) return true;
    } catch (const SocketTimeout&) {
    }
  }
  return false;
}

// What the server sends until the text holds marker, it closes the connection or a bound passes.
std::string ReadUntil(TcpConnection& c, std::string_view marker) {
  std::string text;
  char buffer[65536];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (text.find(marker) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    try {
      const size_t got = c.Read(buffer, sizeof buffer, std::chrono::milliseconds(50));
      if (got == 0) break;
      text.append(buffer, got);
    } catch (const SocketTimeout&) {
    }
  }
  return text;
}

TEST(HttpServer, StopClosesIdleConnectionsPromptlyAndIsIdempotent) {
  HttpServerConfig config;
  config.keepAlive = true;
  config.keepAliveTimeout = std::chrono::seconds(120);
  config.timeout = std::chrono::seconds(120);
  config.maxThreads = 4;
  config.handler = [](const HttpServerRequest&, HttpServerResponse& out) { out.Send("hi"); };
  Running s = Start(std::move(config));

  std::vector<HttpClient> kept(3);
  for (HttpClient& client : kept) ASSERT_EQ(client.Get(s.Url("/")).body, "hi");
  TcpConnection silent = Dial(s.port);  // connected, never sends a request
  TcpConnection halfway = Dial(s.port);
  halfway.WriteAll("GET / HTTP/1.1\r\nHost: x\r\n", std::chrono::seconds(5));  // a head never finished

  const auto started = std::chrono::steady_clock::now();
  s.server->Stop();
  // Far below the 120 s the idle connections could otherwise hold their threads.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(s.server->Active());
  EXPECT_TRUE(ClosedByServer(silent));
  EXPECT_TRUE(ClosedByServer(halfway));
  s.server->Stop();

  try {
    kept[0].Get(s.Url("/"));
    FAIL() << "still answering";
  } catch (const HttpClientError& e) {
    EXPECT_TRUE(e.Kind() == HttpClientErrorKind::kConnect || e.Kind() == HttpClientErrorKind::kOther) << e.what();
  }
  // Started again on its port, it serves again.
  s.server->Start();
  EXPECT_EQ(HttpClient().Get("http://127.0.0.1:" + std::to_string(s.server->BoundPorts().at(0)) + "/").body, "hi");
}

TEST(HttpServer, StopLetsARunningHandlerFinish) {
  std::atomic<bool> entered{false};
  HttpServerConfig config;
  config.handler = [&entered](const HttpServerRequest&, HttpServerResponse& out) {
    entered = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    out.Send("finished");
  };
  Running s = Start(std::move(config));
  std::string body;
  std::thread caller([&] { body = HttpClient().Get(s.Url("/")).body; });
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  s.server->Stop();
  caller.join();
  EXPECT_EQ(body, "finished");
}

// A self-signed certificate for localhost, made for the test.
struct TestCertificate {
  test::TempDir dir;
  std::string cert = dir.Folder() + "cert.pem";
  std::string key = dir.Folder() + "key.pem";
  std::string lockedKey = dir.Folder() + "locked.pem";

  TestCertificate() {
    const auto made = test::RunProgram({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                        "-out", cert, "-subj", "/CN=localhost", "-days", "1"});
    const auto locked = test::RunProgram({"openssl", "pkey", "-in", key, "-aes256", "-passout", "pass:s3cret-pw",
                                          "-out", lockedKey});
    if (made.exitCode != 0 || locked.exitCode != 0) throw std::runtime_error("openssl failed");
  }
};

TEST(HttpServer, TlsBindingServesVerifiedClientsOnly) {
  const TestCertificate certificate;
  HttpServerConfig config;
  config.tls.active = true;
  config.tls.certFile = certificate.cert;
  config.tls.keyFile = certificate.lockedKey;
  config.tls.keyPassword = "s3cret-pw";
  config.handler = [](const HttpServerRequest& r, HttpServerResponse& out) { out.Send(r.secure ? "tls" : "plain"); };
  const Running s = Start(config);
  const std::string url = "https://localhost:" + std::to_string(s.port) + "/";

  HttpClientOptions trusting;
  trusting.tls.caFile = certificate.cert;
  EXPECT_EQ(HttpClient(trusting).Get(url).body, "tls");
  try {
    HttpClient().Get(url);  // system CAs only
    FAIL() << "unverified peer accepted";
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.Kind(), HttpClientErrorKind::kTls) << e.what();
  }

  EXPECT_EQ(Curl({"--cacert", certificate.cert, url}).out, "tls");
  EXPECT_NE(Curl({url}).exitCode, 0);
  EXPECT_NE(Curl({"http://127.0.0.1:" + std::to_string(s.port) + "/"}).exitCode, 0);
  // The client side is made willing to speak old versions, so only the server can refuse.
  const std::vector<std::string> lax = {"--cacert", certificate.cert, "--ciphers", "DEFAULT@SECLEVEL=0"};
  auto with = [&](std::vector<std::string> extra) {
    extra.insert(extra.begin(), lax.begin(), lax.end());
    extra.push_back(url);
    return Curl(extra);
  };
  EXPECT_EQ(with({"--tlsv1.2", "--tls-max", "1.2"}).out, "tls");
  EXPECT_NE(with({"--tlsv1.1", "--tls-max", "1.1"}).exitCode, 0);
  EXPECT_NE(with({"--tlsv1", "--tls-max", "1.0"}).exitCode, 0);

  // A wrong key password fails at start, and the message does not show it.
  config.tls.keyPassword = "wrong-pw";
  config.bindings = {{"127.0.0.1", 0}};
  HttpServer wrong(config);
  try {
    wrong.Start();
    FAIL() << "started with a wrong key password";
  } catch (const HttpServerError& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with(kMsgHttpServerTlsFailed)) << e.what();
    EXPECT_EQ(std::string(e.what()).find("wrong-pw"), std::string::npos);
  }
}

TEST(HttpServer, TlsClientCertificatesAreRequiredWhenAsked) {
  const TestCertificate server;
  const TestCertificate client;
  HttpServerConfig config;
  config.tls.active = true;
  config.tls.certFile = server.cert;
  config.tls.keyFile = server.key;
  config.tls.caFile = client.cert;
  config.tls.verifyPeer = true;
  config.tls.failIfNoPeerCert = true;
  config.handler = [](const HttpServerRequest&, HttpServerResponse& out) { out.Send("welcome"); };
  const Running s = Start(std::move(config));
  const std::string url = "https://localhost:" + std::to_string(s.port) + "/";

  HttpClientOptions options;
  options.tls.caFile = server.cert;
  try {
    HttpClient(options).Get(url);
    FAIL() << "served without a client certificate";
  } catch (const HttpClientError&) {
  }
  options.tls.certFile = server.cert;  // a certificate the server does not trust
  options.tls.keyFile = server.key;
  EXPECT_THROW(HttpClient(options).Get(url), HttpClientError);
  options.tls.certFile = client.cert;
  options.tls.keyFile = client.lockedKey;
  options.tls.keyPassword = "s3cret-pw";
  EXPECT_EQ(HttpClient(options).Get(url).body, "welcome");
}

TEST(HttpServer, HeadGetsHeadersOnlyAndHeadersReplaceByName) {
  HttpServerConfig config;
  config.serverName = "NORVO STOWGATE DAEMON";
  config.handler = [](const HttpServerRequest&, HttpServerResponse& out) {
    out.SetHeader("Expires", "never");
    out.SetHeader("expires", "Thu, 01 Jan 2037 00:00:00 GMT");  // replaces, whatever the case
    out.AddHeader("X-Multi", "1");
    out.AddHeader("X-Multi", "2");
    out.Send("body");
  };
  const Running s = Start(std::move(config));
  const HttpClientResponse head = HttpClient().Head(s.Url("/"));
  EXPECT_EQ(head.code, 200);
  EXPECT_EQ(head.body, "");
  EXPECT_EQ(head.FindHeader("Content-Length"), "4");
  EXPECT_EQ(head.FindHeader("Server"), "NORVO STOWGATE DAEMON");
  EXPECT_EQ(head.FindHeader("EXPIRES"), "Thu, 01 Jan 2037 00:00:00 GMT");
  EXPECT_NE(head.rawHeader.find("X-Multi: 1\r\nX-Multi: 2\r\n"), std::string::npos);
  EXPECT_EQ(head.rawHeader.find("never"), std::string::npos);
}

TEST(HttpServer, ConfigurationWithoutHandlerIsRefused) {
  EXPECT_THROW(HttpServer(HttpServerConfig{}), HttpServerError);
}

TEST(HttpServer, SlowClientsHoldNoHandlerThread) {
  test::TempDir dir;
  const std::string big = dir.Folder() + "big.bin";
  test::WriteFileBytes(big, "");
  fs::resize_file(big, 64u * 1024 * 1024);  // sparse: far more than the socket buffers take
  const TestCertificate certificate;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    HttpServerConfig config;
    config.maxThreads = 1;  // one request in a handler at a time: any slow client holding it shows
    config.tls.active = tls;
    config.tls.certFile = certificate.cert;
    config.tls.keyFile = certificate.key;
    config.handler = [&big](const HttpServerRequest& r, HttpServerResponse& out) {
      if (r.path == "/big") {
        out.SendFile(big);
      } else {
        out.Send("fine");
      }
    };
    const Running s = Start(config);
    std::vector<TcpConnection> slow;
    for (int i = 0; i < 40; ++i) {
      slow.push_back(Dial(s.port));
      // Half a head, or for TLS the first bytes of a handshake record; some send nothing at all.
      if (i % 4 != 0) {
        slow.back().WriteAll(tls ? "\x16\x03\x01\x02" : "GET / HTTP/1.1\r\nHost: h\r\nX-Slow: 1\r\n",
                             std::chrono::seconds(5));
      }
    }
    if (!tls) {
      for (int i = 0; i < 4; ++i) {
        slow.push_back(Dial(s.port));  // a body that stops half-way
        slow.back().WriteAll("PUT / HTTP/1.1\r\nHost: h\r\nContent-Length: 100\r\n\r\n0123456789",
                             std::chrono::seconds(5));
        slow.push_back(Dial(s.port));  // a large reply nobody reads
        slow.back().WriteAll("GET /big HTTP/1.1\r\nHost: h\r\n\r\n", std::chrono::seconds(5));
      }
    }
    HttpClientOptions options;
    options.readTimeout = std::chrono::seconds(20);
    options.tls.caFile = certificate.cert;
    const std::string url = tls ? "https://localhost:" + std::to_string(s.port) + "/" : s.Url("/");
    EXPECT_EQ(HttpClient(options).Get(url).body, "fine");
  }
}

// Sends drip a byte every 50 ms until the server closes the connection; false when it never does.
bool CutOffWhileDripping(TcpConnection& c, std::string_view drip) {
  for (size_t i = 0; i < drip.size(); ++i) {
    c.WriteAll(drip.substr(i, 1), std::chrono::seconds(1));
    if (ClosedByServer(c, std::chrono::milliseconds(50))) return true;
  }
  return false;
}

TEST(HttpServer, RequestsHaveATimeLimitEvenWhileBytesArrive) {
  const TestCertificate certificate;
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "tls" : "plain");
    HttpServerConfig config;
    config.headTimeout = std::chrono::milliseconds(400);
    config.requestTimeout = std::chrono::milliseconds(800);
    config.tls.active = tls;
    config.tls.certFile = certificate.cert;
    config.tls.keyFile = certificate.key;
    config.handler = [](const HttpServerRequest&, HttpServerResponse& out) { out.Send("fine"); };
    const Running s = Start(config);
    TcpConnection silent = Dial(s.port);
    TcpConnection trickling = Dial(s.port);
    // A header line at a time, or a handshake record that never fills.
    const std::string drip = tls ? std::string("\x16\x03\x01\x02\x00") + std::string(200, 'x')
                                 : "GET / HTTP/1.1\r\nHost: h\r\n" + std::string(200, 'x');
    EXPECT_TRUE(CutOffWhileDripping(trickling, drip)) << "a head that kept arriving was never cut off";
    if (!tls) {
      // Each byte of a body is progress, well inside the inactivity limit; the request's own limit ends it.
      TcpConnection body = Dial(s.port);
      const std::string head = "PUT / HTTP/1.1\r\nHost: h\r\nContent-Length: 100000\r\n\r\n";
      body.WriteAll(head, std::chrono::seconds(1));
      EXPECT_TRUE(CutOffWhileDripping(body, std::string(400, 'b')))
          << "a body that kept arriving was never cut off";
    }
    EXPECT_TRUE(ClosedByServer(silent));
    HttpClientOptions options;
    options.tls.caFile = certificate.cert;
    const std::string url = tls ? "https://localhost:" + std::to_string(s.port) + "/" : s.Url("/");
    EXPECT_EQ(HttpClient(options).Get(url).body, "fine");
  }
}

// Handlers that count themselves in and wait until the test opens the gate.
class HandlerGate {
 public:
  void Enter() {
    ++entered;
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
  }
  void Open() {
    {
      std::scoped_lock lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  std::atomic<int> entered{0};

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

TEST(HttpServer, AtTheConnectionBoundRequestsInHandStay) {
  HandlerGate gate;
  const std::atomic<int>& holding = gate.entered;
  HttpServerConfig config;
  config.maxConnections = 4;
  config.maxThreads = 4;
  config.handler = [&](const HttpServerRequest& r, HttpServerResponse& out) {
    gate.Enter();
    out.Send("released " + r.path);
  };
  const Running s = Start(config);
  const auto send = [](TcpConnection& c, std::string_view text) { c.WriteAll(text, std::chrono::seconds(5)); };

  TcpConnection a = Dial(s.port);
  send(a, "GET /a HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(test::Eventually([&] { return holding == 1; }));
  // Three that have sent nothing: of equals, the one that has waited longest goes first.
  TcpConnection b = Dial(s.port);
  TcpConnection c = Dial(s.port);
  TcpConnection d = Dial(s.port);
  TcpConnection e = Dial(s.port);
  EXPECT_TRUE(ClosedByServer(b));
  send(e, "GET /e HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(test::Eventually([&] { return holding == 2; }));
  TcpConnection f = Dial(s.port);
  EXPECT_TRUE(ClosedByServer(c));
  send(d, "GET /d HTTP/1.1\r\nHost: h\r\n\r\n");
  send(f, "GET /f HTTP/1.1\r\nHost: h\r\n\r\n");
  ASSERT_TRUE(test::Eventually([&] { return holding == 4; }));
  TcpConnection g = Dial(s.port);  // every connection has a request in hand: the new one goes
  EXPECT_TRUE(ClosedByServer(g));
  gate.Open();
  for (auto [connection, path] : {std::pair{&a, "/a"}, {&d, "/d"}, {&e, "/e"}, {&f, "/f"}}) {
    SCOPED_TRACE(path);
    EXPECT_NE(ReadUntil(*connection, std::string("released ") + path).find("HTTP/1.1 200 OK\r\n"), std::string::npos);
  }
}

// A client on 127.0.0.1 that asks for path and then reads only what the test takes, with a receive
// buffer as small as the system allows unless it is to read briskly.
class Reader {
 public:
  Reader(uint16_t port, std::string_view path, bool small = true)
      : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    const int bytes = 1024;
    if (small) ::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string request = "GET " + std::string(path) + " HTTP/1.1\r\nHost: h\r\n\r\n";
    if (::connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd_.Get(), request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size())) {
      throw std::runtime_error("reader cannot connect");
    }
  }
  // Reads what is there, up to max bytes, without waiting; the count.
  size_t Take(size_t max) {
    std::string buffer(max, '\0');
    const ssize_t got = ::recv(fd_.Get(), buffer.data(), max, MSG_DONTWAIT);
    if (got <= 0) return 0;
    taken_.append(buffer.data(), static_cast<size_t>(got));
    return static_cast<size_t>(got);
  }
  // Whether the server ended the connection, however much of it still waits unread here.
  bool Dropped() const {
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(fd_.Get(), IPPROTO_TCP, TCP_INFO, &info, &length) != 0 ||
           info.tcpi_state != TCP_ESTABLISHED;
  }
  const std::string& Taken() const noexcept { return taken_; }

 private:
  UniqueFd fd_;
  std::string taken_;
};

// A server of one large file (sparse: far more than socket buffers take) at /big, and of "fine" elsewhere.
struct FileServer {
  explicit FileServer(HttpServerConfig config, uint64_t bytes = 64u * 1024 * 1024) {
    test::WriteFileBytes(file, "");
    fs::resize_file(file, bytes);
    config.handler = [path = file](const HttpServerRequest& r, HttpServerResponse& out) {
      if (r.path == "/big") {
        out.SendFile(path);
      } else {
        out.Send("fine");
      }
    };
    running = Start(std::move(config));
  }
  test::TempDir dir;
  std::string file = dir.Folder() + "big.bin";
  Running running;
};

TEST(HttpServer, RepliesMustKeepAMinimumRate) {
  using std::chrono::milliseconds;
  constexpr milliseconds kWindow{400};
  constexpr uint64_t kFileBytes = 1536u * 1024;
  HttpServerConfig config;
  config.replyWindow = kWindow;
  config.replyWindowBytes = 64 * 1024;
  const FileServer server(config, kFileBytes);
  const uint16_t port = server.running.port;
  const auto started = std::chrono::steady_clock::now();
  Reader idle(port, "/big");                     // reads nothing
  Reader trickling(port, "/big");                // a byte at a time, steadily: no window's worth
  Reader steady(port, "/big", /*small=*/false);  // 32 KB every 50 ms: five times what a window asks
  const auto bodyBytes = [](const std::string& reply) {
    const size_t end = reply.find("\r\n\r\n");
    return end == std::string::npos ? 0 : reply.size() - end - 4;
  };
  std::optional<std::chrono::steady_clock::duration> idleGone, tricklingGone;
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(20) &&
         bodyBytes(steady.Taken()) < kFileBytes) {
    std::this_thread::sleep_for(milliseconds(50));
    trickling.Take(1);
    steady.Take(32 * 1024);
    const auto now = std::chrono::steady_clock::now() - started;
    if (!idleGone && idle.Dropped()) idleGone = now;
    if (!tricklingGone && trickling.Dropped()) tricklingGone = now;
  }
  // The whole reply went out over several windows to the reader that kept pace.
  EXPECT_GT(std::chrono::steady_clock::now() - started, 3 * kWindow);
  EXPECT_TRUE(steady.Taken().starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(bodyBytes(steady.Taken()), kFileBytes);
  // The others were dropped once a window passed without its bytes: the first window, or the second when
  // the socket buffers took a window's worth at once.
  for (const auto& [gone, name] : {std::pair{idleGone, "idle"}, {tricklingGone, "trickling"}}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(gone.has_value());
    EXPECT_GE(*gone, kWindow);
    EXPECT_LT(*gone, 2 * kWindow + milliseconds(1000));
  }
  EXPECT_TRUE(trickling.Taken().starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(HttpServer, AtTheConnectionBoundTheSlowestMakesRoom) {
  using std::chrono::milliseconds;
  HandlerGate gate;
  const std::atomic<int>& holding = gate.entered;
  HttpServerConfig config;
  config.maxConnections = 4;
  test::TempDir dir;
  const std::string big = dir.Folder() + "big.bin";
  test::WriteFileBytes(big, "");
  fs::resize_file(big, 64u * 1024 * 1024);  // sparse: far more than the socket buffers take
  config.handler = [&](const HttpServerRequest& r, HttpServerResponse& out) {
    if (r.path == "/big") return out.SendFile(big);
    gate.Enter();
    out.Send("released");
  };
  const Running s = Start(config);
  // The first bytes of a reply show that it is going out.
  const auto replying = [](Reader& reader) { return test::Eventually([&] { return reader.Take(1) == 1; }); };
  Reader brisk(s.port, "/big", /*small=*/false);  // waits longest, and moves its bytes
  Reader trickling(s.port, "/big");                // takes a byte now and then
  ASSERT_TRUE(replying(brisk));
  ASSERT_TRUE(replying(trickling));
  TcpConnection head = Dial(s.port);  // half a head, then nothing
  head.WriteAll("GET / HTTP/1.1\r\n", std::chrono::seconds(5));
  TcpConnection quiet = Dial(s.port);  // sends nothing
  // The server notes what each moved four times a second: a second of brisk reading spans several notes.
  const auto started = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - started < std::chrono::seconds(1)) {
    std::this_thread::sleep_for(milliseconds(20));
    brisk.Take(256 * 1024);
    trickling.Take(1);
  }
  ASSERT_GT(brisk.Taken().size(), 1024u * 1024);

  // Each new connection, whose request then waits with a handler, closes the one that moved fewest
  // bytes: the silent one, half a head, the trickling reader; never the brisk one, however long it waited.
  std::vector<TcpConnection> held;
  for (TcpConnection* gone : {&quiet, &head}) {
    held.push_back(Dial(s.port));
    EXPECT_TRUE(ClosedByServer(*gone));
    held.back().WriteAll("GET /hold HTTP/1.1\r\nHost: h\r\n\r\n", std::chrono::seconds(5));
    ASSERT_TRUE(test::Eventually([&] { return holding == static_cast<int>(held.size()); }));
  }
  held.push_back(Dial(s.port));
  EXPECT_TRUE(test::Eventually([&] { return trickling.Dropped(); }));
  EXPECT_FALSE(brisk.Dropped());
  const size_t taken = brisk.Taken().size();
  EXPECT_TRUE(test::Eventually([&] {
    brisk.Take(256 * 1024);
    return brisk.Taken().size() > taken + 1024 * 1024;
  }));
  EXPECT_FALSE(brisk.Dropped());
  gate.Open();
  for (TcpConnection& c : held) c.WriteAll("GET /hold HTTP/1.1\r\nHost: h\r\n\r\n", std::chrono::seconds(5));
  for (TcpConnection& c : held) EXPECT_NE(ReadUntil(c, "released").find("HTTP/1.1 200 OK\r\n"), std::string::npos);
}

TEST(HttpServer, RequestsBeyondBusyHandlersAndTheirQueueGet503) {
  HandlerGate gate;
  const std::atomic<int>& entered = gate.entered;
  HttpServerConfig config;
  config.maxThreads = 1;
  config.maxQueued = 1;
  config.handler = [&](const HttpServerRequest& r, HttpServerResponse& out) {
    gate.Enter();
    out.Send(r.path);
  };
  const Running s = Start(config);
  TcpConnection running = Dial(s.port);
  running.WriteAll("GET /running HTTP/1.1\r\nHost: h\r\n\r\n", std::chrono::seconds(5));
  ASSERT_TRUE(test::Eventually([&] { return entered == 1; }));
  // Two more: one waits in the queue, the other is answered at once, whichever came second.
  TcpConnection more[2] = {Dial(s.port), Dial(s.port)};
  for (TcpConnection& c : more) c.WriteAll("GET /more HTTP/1.1\r\nHost: h\r\n\r\n", std::chrono::seconds(5));
  size_t refused = 0;
  ASSERT_TRUE(test::Eventually([&] {
    for (refused = 0; refused < 2; ++refused) {
      if (more[refused].WaitForData(std::chrono::milliseconds(0))) return true;
    }
    return false;
  }));
  EXPECT_TRUE(ReadUntil(more[refused], "\r\n\r\n").starts_with("HTTP/1.1 503 Service Unavailable\r\n"));
  gate.Open();
  EXPECT_TRUE(ReadUntil(running, "/running").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_TRUE(ReadUntil(more[1 - refused], "/more").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(entered, 2);
}

TEST(HttpServer, RawExchangesFollowTheProtocol) {
  HttpServerConfig config;
  config.keepAlive = true;
  config.maxKeepAliveRequests = 3;
  config.maxBodyBytes = 1000;
  config.handler = [](const HttpServerRequest& r, HttpServerResponse& out) {
    out.SetHeader("Content-Length", "999");  // framing is the server's: this one is not sent
    out.Send(r.method + " " + r.path + " " + r.body);
  };
  const Running s = Start(config);
  const auto send = [](TcpConnection& c, std::string_view text) { c.WriteAll(text, std::chrono::seconds(5)); };

  // Requests sent in one go are answered in order on the kept connection, up to the third.
  TcpConnection kept = Dial(s.port);
  send(kept, "GET /1 HTTP/1.1\r\nHost: h\r\n\r\nPOST /2 HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc");
  const std::string two = ReadUntil(kept, "POST /2 abc");
  EXPECT_LT(two.find("GET /1 "), two.find("POST /2 abc"));
  EXPECT_NE(two.find("\r\nDate: "), std::string::npos);
  EXPECT_NE(two.find("\r\nContent-Length: 7\r\n"), std::string::npos);
  EXPECT_EQ(two.find("999"), std::string::npos);
  EXPECT_EQ(two.find("Connection:"), std::string::npos);
  send(kept, "GET /3 HTTP/1.1\r\nHost: h\r\n\r\n");
  const std::string third = ReadUntil(kept, "GET /3 ");
  EXPECT_NE(third.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_TRUE(ClosedByServer(kept));

  TcpConnection old = Dial(s.port);
  send(old, "GET /10 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_NE(ReadUntil(old, "GET /10 ").find("\r\nConnection: keep-alive\r\n"), std::string::npos);

  // A client that waits for "100 Continue" hears it before it sends the body.
  TcpConnection waiting = Dial(s.port);
  send(waiting, "PUT /c HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
  EXPECT_EQ(ReadUntil(waiting, "\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
  send(waiting, "body");
  EXPECT_TRUE(ReadUntil(waiting, "PUT /c body").starts_with("HTTP/1.1 200 OK\r\n"));

  struct Case {
    std::string request;
    std::string statusLine;
  };
  const Case refused[] = {
      {"GET /\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
      {"GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported\r\n"},
      {"PUT / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip\r\n\r\n", "HTTP/1.1 501 Not Implemented\r\n"},
      {"PUT / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 1001\r\n\r\n",
       "HTTP/1.1 413 Request Entity Too Large\r\n"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.request);
    TcpConnection bad = Dial(s.port);
    send(bad, c.request);
    const std::string reply = ReadUntil(bad, "\r\n\r\n");
    EXPECT_TRUE(reply.starts_with(c.statusLine)) << reply;
    EXPECT_NE(reply.find("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"), std::string::npos) << reply;
    // A browser can do nothing with the server's own answers.
    for (const auto& [name, value] : kHttpServerLockedDownHeaders) {
      EXPECT_NE(reply.find("\r\n" + std::string(name) + ": " + std::string(value) + "\r\n"), std::string::npos)
          << name << " in " << reply;
    }
    EXPECT_TRUE(ClosedByServer(bad));
  }
}

TEST(HttpServer, RequestBytesHeldAtOnceAreBounded) {
  std::atomic<int> calls{0};
  HttpServerConfig config;
  config.maxBufferedBytes = 64 * 1024;
  config.keepAlive = true;
  config.handler = [&calls](const HttpServerRequest& r, HttpServerResponse& out) {
    ++calls;
    out.Send(std::to_string(r.body.size()));
  };
  const Running s = Start(config);
  HttpClient client;
  HttpClientRequest request;
  request.method = "PUT";
  request.url = s.Url("/");
  // Within the budget, one after another: what a request held is given back after it.
  request.body = std::string(40000, 'x');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.Perform(request).body, "40000");
  request.body = std::string(70000, 'x');
  try {
    EXPECT_EQ(client.Perform(request).code, 503);
  } catch (const HttpClientError& e) {  // the refusal may close the connection while the body is still sent
    SUCCEED() << e.what();
  }
  EXPECT_EQ(calls, 3);
  request.body = std::string(40000, 'x');
  EXPECT_EQ(HttpClient().Perform(request).body, "40000");
}

}  // namespace
}  // namespace zo::platform
