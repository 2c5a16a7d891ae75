#include "platform/httpclient/zoHttpClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/httpserver/zoHttpServer.h"
#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

// A bare TCP server on 127.0.0.1: reads each request head (and a Content-Length body), records it,
// writes `reply` and then closes, or holds the connection open until destroyed when `hold` is set.
class RawServer {
 public:
  RawServer(std::string reply, bool hold) : reply_(std::move(reply)), hold_(hold) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listen_, 16) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("raw server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) ::close(fd);
    ::close(listen_);
  }

  [[nodiscard]] uint16_t Port() const { return port_; }
  [[nodiscard]] std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  [[nodiscard]] std::string Received() {
    std::scoped_lock lock(mutex_);
    return received_;
  }

 private:
  bool WaitReadable(int fd) {
    pollfd p{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void Run() {
    while (WaitReadable(listen_)) {
      const int fd = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string request;
      char buffer[4096];
      size_t end = std::string::npos;
      size_t want = 0;
      while (WaitReadable(fd)) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) break;
        request.append(buffer, static_cast<size_t>(got));
        if (end == std::string::npos && (end = request.find("\r\n\r\n")) != std::string::npos) {
          const size_t at = request.find("Content-Length: ");
          want = end + 4 + (at != std::string::npos && at < end ? std::stoul(request.substr(at + 16)) : 0);
        }
        if (end != std::string::npos && request.size() >= want) break;
      }
      {
        std::scoped_lock lock(mutex_);
        received_ += request;
      }
      if (!reply_.empty()) (void)!::write(fd, reply_.data(), reply_.size());
      if (hold_) {
        held_.push_back(fd);
      } else {
        ::close(fd);
      }
    }
  }

  const std::string reply_;
  const bool hold_;
  int listen_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string received_;
  std::vector<int> held_;
  std::thread thread_;
};

// The Base64 of each line of `lines`, one per line, by python's base64 (one start for all).
std::vector<std::string> Base64Lines(const std::string& lines) {
  const std::string out = test::Python(
      "import base64,sys\nfor l in sys.stdin.read().split('\\n'): print(base64.b64encode(l.encode()).decode())", lines);
  std::vector<std::string> result;
  for (size_t at = 0; at < out.size();) {
    const size_t end = out.find('\n', at);
    result.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return result;
}

const std::string kOkReply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";

TEST(HttpClient, TimeOutsEndCallsToSilentServers) {
  struct Case {
    std::string note;
    std::string reply;
    int code;  // the response code the error keeps
  };
  const Case cases[] = {
      {"nothing after the request", "", 0},
      {"status line and headers, then silence", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    RawServer server(c.reply, true);
    HttpClientOptions options;
    options.readTimeout = std::chrono::milliseconds(1000);
    HttpClient client(options);
    try {
      client.Get(server.Url("/slow"));
      FAIL() << "no time-out";
    } catch (const HttpClientError& e) {
      EXPECT_EQ(e.Kind(), HttpClientErrorKind::kTimeout) << e.what();
      EXPECT_EQ(e.Response().code, c.code);
      if (c.code != 0) {
        EXPECT_EQ(e.Response().FindHeader("content-length"), "10");
      }
    }
  }
}

TEST(HttpClient, ConnectionFailuresAreTyped) {
  uint16_t closedPort = 0;
  {
    RawServer gone("", false);
    closedPort = gone.Port();
  }
  HttpClientOptions options;
  options.connectTimeout = std::chrono::milliseconds(2000);
  HttpClient client(options);
  struct Case {
    std::string url;
    HttpClientErrorKind kind;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/", HttpClientErrorKind::kConnect},
      {"http://host.invalid/", HttpClientErrorKind::kResolve},
      {"ftp://127.0.0.1/", HttpClientErrorKind::kOther},  // only http and https are spoken
      {"file:///etc/passwd", HttpClientErrorKind::kOther},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      client.Get(c.url);
      FAIL() << "no error";
    } catch (const HttpClientError& e) {
      EXPECT_EQ(e.Kind(), c.kind) << e.what();
      EXPECT_EQ(e.Response().code, 0);
      EXPECT_EQ(e.ClassName(), "EHttpClientError");
    }
  }
}

TEST(HttpClient, BrokenBodyKeepsTheStatusReceived) {
  RawServer server("HTTP/1.1 404 Not Found \r\nContent-Length: 50\r\nX-A: 1\r\n\r\nshort", false);
  try {
    HttpClient().Get(server.Url("/"));
    FAIL() << "short body accepted";
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.Response().code, 404);
    EXPECT_EQ(e.Response().reason, "Not Found ");
    EXPECT_EQ(e.Response().rawHeader, "Content-Length: 50\r\nX-A: 1\r\n");
  }
}

TEST(HttpClient, RequestReachesTheWireAsConfigured) {
  struct Case {
    std::string note;
    HttpClientRequest request;
    HttpClientOptions options;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  };
  test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "up.bin", "file-body");
  const std::vector<std::string> base64 = Base64Lines("user:p@ss:word\npu:pp:w");
  ASSERT_EQ(base64.size(), 2u);
  std::vector<Case> cases;
  {
    Case c;
    c.note = "basic auth, agent and own headers";
    c.request.url = "/a?b=1";
    c.request.basicAuth = HttpClientCredentials{"user", "p@ss:word"};
    c.request.headers = {{"X-One", "1"}, {"X-Empty", ""}};
    c.options.userAgent = "NORVO 5.2";
    c.present = {"GET /a?b=1 HTTP/1.1\r\n", "Authorization: Basic " + base64[0] + "\r\n",
                 "User-Agent: NORVO 5.2\r\n", "X-One: 1\r\n", "X-Empty:\r\n"};
    c.absent = {"Expect:", "Proxy-"};
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "no agent unless set; PUT of a file";
    c.request.method = "PUT";
    c.request.url = "/put";
    c.request.bodyFile = (dir.Path() / "up.bin").string();
    c.present = {"PUT /put HTTP/1.1\r\n", "Content-Length: 9\r\n", "\r\n\r\nfile-body"};
    c.absent = {"User-Agent", "Authorization", "Expect:"};
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "any verb with a body";
    c.request.method = "PROPFIND";
    c.request.url = "/x";
    c.request.body = "<a/>";
    c.present = {"PROPFIND /x HTTP/1.1\r\n", "Content-Length: 4\r\n", "\r\n\r\n<a/>"};
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "empty POST";
    c.request.method = "POST";
    c.request.url = "/p";
    c.present = {"POST /p HTTP/1.1\r\n", "Content-Length: 0\r\n"};
    cases.push_back(c);
  }
  {
    Case c;
    c.note = "proxy gets the absolute target and its credentials";
    c.request.url = "http://example.invalid/x?y=1";
    c.options.proxy = {"127.0.0.1", 0, "pu", "pp:w"};
    c.present = {"GET http://example.invalid/x?y=1 HTTP/1.1\r\n", "Host: example.invalid\r\n",
                 "Proxy-Authorization: Basic " + base64[1] + "\r\n"};
    cases.push_back(c);
  }
  for (Case& c : cases) {
    SCOPED_TRACE(c.note);
    RawServer server(kOkReply, false);
    if (c.options.proxy.host.empty()) {
      c.request.url = server.Url(c.request.url);
    } else {
      c.options.proxy.port = server.Port();
    }
    const HttpClientResponse response = HttpClient(c.options).Perform(c.request);
    EXPECT_EQ(response.code, 200);
    EXPECT_EQ(response.body, "ok");
    const std::string seen = server.Received();
    for (const std::string& text : c.present) EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
    for (const std::string& text : c.absent) EXPECT_EQ(seen.find(text), std::string::npos) << text << "\n" << seen;
  }
}

TEST(HttpClient, InvalidRequestsAreRefusedBeforeSending) {
  RawServer server(kOkReply, false);
  const std::vector<HttpClientHeader> badHeaders[] = {
      {{"X-A", "1\r\nX-Injected: 1"}}, {{"Bad Name", "1"}}, {{"", "1"}}, {{"X-A", std::string("a\0b", 3)}}};
  HttpClient client;
  for (const auto& headers : badHeaders) {
    EXPECT_THROW(client.Get(server.Url("/"), headers), HttpClientError);
  }
  HttpClientRequest badMethod;
  badMethod.method = "GET /x HTTP/1.1\r\n";
  badMethod.url = server.Url("/");
  EXPECT_THROW(client.Perform(badMethod), HttpClientError);
  HttpClientRequest missingFile;
  missingFile.method = "PUT";
  missingFile.url = server.Url("/");
  missingFile.bodyFile = "/nonexistent/file";
  try {
    client.Perform(missingFile);
    FAIL();
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.Kind(), HttpClientErrorKind::kLocalFile);
  }
  EXPECT_EQ(server.Received(), "");
}

TEST(HttpClient, PasswordsNeverAppearInErrors) {
  HttpClientOptions options;
  options.proxy = {"proxy.invalid", 8080, "pu", "proxy-secret"};
  options.tls.keyPassword = "key-secret";
  HttpClientRequest request;
  request.url = "http://user:url-secret@host.invalid/";
  request.basicAuth = HttpClientCredentials{"user", "auth-secret"};
  try {
    HttpClient(options).Perform(request);
    FAIL();
  } catch (const HttpClientError& e) {
    const std::string text = e.what();
    EXPECT_FALSE(text.empty());
    for (const char* secret : {"proxy-secret", "key-secret", "url-secret", "auth-secret"}) {
      EXPECT_EQ(text.find(secret), std::string::npos) << text;
    }
  }
}

// A server of our own for the exchanges that need HTTP semantics on the other side.
struct Served {
  std::unique_ptr<HttpServer> server;
  std::string base;
};

Served Serve(HttpServerHandler handler) {
  HttpServerConfig config;
  config.bindings = {{"127.0.0.1", 0}};
  config.keepAlive = true;
  config.handler = std::move(handler);
  Served served;
  served.server = std::make_unique<HttpServer>(std::move(config));
  served.server->Start();
  served.base = "http://127.0.0.1:" + std::to_string(served.server->BoundPorts().at(0));
  return served;
}

TEST(HttpClient, StatusCodesAreReturnedNotThrown) {
  const Served s = Serve([](const HttpServerRequest& r, HttpServerResponse& out) {
    if (r.path == "/missing") {
      out.SetStatusAndReason(404, "Not Found");
      out.SetContentType("text/plain");
      out.Send("no such thing");
    } else {
      out.SetStatusAndReason(304, "Not Modified");
      out.Send({});
    }
  });
  HttpClient client;
  const HttpClientResponse missing = client.Get(s.base + "/missing");
  EXPECT_EQ(missing.code, 404);
  EXPECT_EQ(missing.reason, "Not Found");
  EXPECT_EQ(missing.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(missing.version, "HTTP/1.1");
  EXPECT_EQ(missing.body, "no such thing");
  EXPECT_EQ(missing.FindHeader("CONTENT-TYPE"), "text/plain");
  const HttpClientResponse cached = client.Get(s.base + "/cached");
  EXPECT_EQ(cached.code, 304);
  EXPECT_EQ(cached.reason, "Not Modified");
}

TEST(HttpClient, RedirectsFollowOnlyWhenAskedAndWithinTheLimit) {
  const Served s = Serve([](const HttpServerRequest& r, HttpServerResponse& out) {
    const int left = std::stoi(r.path.substr(1));
    if (left == 0) {
      out.Send("arrived");
      return;
    }
    out.SetStatusAndReason(302, "Moved Temporarily");
    out.SetHeader("Location", "/" + std::to_string(left - 1));
    out.Send("moving");
  });
  struct Case {
    bool follow;
    int max;
    std::string path;
    int code;  // 0: too many redirects
    std::string body;
  };
  const Case cases[] = {
      {false, 2, "/2", 302, "moving"}, {true, 2, "/2", 200, "arrived"}, {true, 2, "/3", 0, ""}, {true, 0, "/1", 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + (c.follow ? " follow " : " stay ") + std::to_string(c.max));
    HttpClientOptions options;
    options.followRedirects = c.follow;
    options.maxRedirects = c.max;
    try {
      const HttpClientResponse r = HttpClient(options).Get(s.base + c.path);
      EXPECT_EQ(r.code, c.code);
      EXPECT_EQ(r.body, c.body);
      EXPECT_EQ(r.FindHeader("Location").has_value(), c.code == 302);
    } catch (const HttpClientError& e) {
      EXPECT_EQ(c.code, 0) << e.what();
      EXPECT_EQ(e.Kind(), HttpClientErrorKind::kTooManyRedirects);
    }
  }
}

TEST(HttpClient, BodiesGoToFilesSinksAndProgress) {
  std::string big(300000, 'x');
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  const Served s = Serve([&big](const HttpServerRequest& r, HttpServerResponse& out) {
    out.Send(r.method == "POST" ? std::to_string(r.body.size()) : big);
  });
  test::TempDir dir;
  HttpClient client;

  HttpClientRequest toFile;
  toFile.url = s.base + "/";
  toFile.responseFile = dir.Folder() + "out.bin";
  const HttpClientResponse saved = client.Perform(toFile);
  EXPECT_EQ(saved.body, "");
  EXPECT_EQ(saved.bodyBytes, big.size());
  EXPECT_TRUE(test::ReadFileBytes(dir.Path() / "out.bin") == big);

  HttpClientRequest stopping;
  stopping.url = s.base + "/";
  size_t seen = 0;
  stopping.bodySink = [&seen](std::string_view piece) {
    seen += piece.size();
    return false;
  };
  try {
    client.Perform(stopping);
    FAIL();
  } catch (const HttpClientError& e) {
    EXPECT_EQ(e.Kind(), HttpClientErrorKind::kAborted);
    EXPECT_EQ(e.Response().code, 200);
  }
  EXPECT_GT(seen, 0u);

  HttpClientRequest upload;
  upload.method = "POST";
  upload.url = s.base + "/";
  upload.body = big;
  uint64_t lastSent = 0, lastTotal = 0;
  upload.uploadProgress = [&](uint64_t sent, uint64_t total) {
    EXPECT_GE(sent, lastSent);
    lastSent = sent;
    lastTotal = total;
  };
  EXPECT_EQ(client.Perform(upload).body, std::to_string(big.size()));
  EXPECT_EQ(lastSent, big.size());
  EXPECT_EQ(lastTotal, big.size());
}

TEST(HttpClient, CookiesAndLocalPortFollowTheOptions) {
  const Served s = Serve([](const HttpServerRequest& r, HttpServerResponse& out) {
    if (r.path == "/set") out.SetHeader("Set-Cookie", "session=abc; Path=/");
    out.Send(r.Header("Cookie") + "|" + std::to_string(r.clientPort));
  });
  for (const bool allow : {false, true}) {
    SCOPED_TRACE(allow);
    HttpClientOptions options;
    options.allowCookies = allow;
    HttpClient client(options);
    client.Get(s.base + "/set");
    const std::string body = client.Get(s.base + "/get").body;
    EXPECT_EQ(body.substr(0, body.find('|')), allow ? "session=abc" : "");
  }

  HttpClientOptions bound;
  bound.boundIp = "127.0.0.1";
  bound.boundPortMin = 40100;
  bound.boundPortMax = 40199;
  const std::string body = HttpClient(bound).Get(s.base + "/").body;
  const int port = std::stoi(body.substr(body.find('|') + 1));
  EXPECT_GE(port, 40100);
  EXPECT_LE(port, 40199);
}

}  // namespace
}  // namespace zo::platform
