/*
 * Tests the HTTP helpers of TzoIndy, mostly against a real server on loopback that curl or the
 * helpers' own client calls. Each server test installs its handler through Handle. The fixture's
 * server copies the current handler under a mutex and runs it for every request. Curl's raw output
 * is parsed into a CurlReply, and gzip bodies are checked by python's gzip module. Other tests use
 * RecordingResponse to see what a reply helper writes. They also cover header validation, static
 * files kept inside their folder, request objects, host name checks, and GET/PUT/POST with a
 * swappable client options provider.
 */
#include "host/zoHttpHelpers.h"

#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "host/zoIndy.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using platform::HttpServerRequest;
using platform::HttpServerResponse;

// What curl saw: the status line and header lines without CR LF, and the body bytes.
struct CurlReply {
  std::string statusLine;
  std::vector<std::string> headerLines;
  std::string body;

  // Matches only when the colon sits exactly at the name's length, so "Content-Type" never matches
  // a longer name that starts the same way. The comparison ignores case. The value skips the
  // spaces after the colon. The first matching line wins, so a repeated header reports its first
  // value.
  [[nodiscard]] std::optional<std::string> Header(std::string_view name) const {
    for (const std::string& line : headerLines) {
      const size_t colon = line.find(':');
      if (colon == name.size() && strncasecmp(line.data(), name.data(), name.size()) == 0) {
        return line.substr(line.find_first_not_of(' ', colon + 1));
      }
    }
    return std::nullopt;
  }
};

// -i puts the status line and headers in the output, and -s keeps progress text out of it.
// --path-as-is stops curl from collapsing "/../" and "//" in the target, which the static file
// tests need to reach the server unchanged.
CurlReply Curl(uint16_t port, const std::string& target) {
  const test::ProgramResult r =
      test::RunProgram({"curl", "-s", "-i", "--path-as-is", "http://127.0.0.1:" + std::to_string(port) + target});
  EXPECT_EQ(r.exitCode, 0) << target;
  CurlReply reply;
  // The header block ends at the first blank line. Without one, an empty reply is returned, so the
  // caller's status-line checks fail instead of the parse running on garbage.
  const size_t end = r.out.find("\r\n\r\n");
  if (end == std::string::npos) return reply;
  // The header block is kept through its last CR LF (end + 2), so every line, the last included,
  // ends in "\r" after getline and is stripped the same way.
  std::istringstream head(r.out.substr(0, end + 2));
  for (std::string line; std::getline(head, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The first line is the status line and every later one is a header line.
    if (reply.statusLine.empty()) {
      reply.statusLine = line;
    } else {
      reply.headerLines.push_back(line);
    }
  }
  // The body is every byte after the blank line, unchanged, so binary content compares exactly.
  reply.body = r.out.substr(end + 4);
  return reply;
}

// Decompresses each gzip body with python's gzip module, in one run (starting python is slow).
std::vector<std::string> Gunzip(const std::vector<std::string>& bodies) {
  // Each body is framed as its decimal length, a newline, then its raw bytes, so bodies holding
  // newlines or any byte value survive. For example, "abc" becomes "3\nabc". The python script
  // writes its output back in the same framing.
  std::string input;
  for (const std::string& body : bodies) input += std::to_string(body.size()) + "\n" + body;
  const std::string out = test::Python(
      "import sys,gzip\n"
      "data = sys.stdin.buffer.read(); at = 0\n"
      "while at < len(data):\n"
      "    nl = data.index(b'\\n', at); n = int(data[at:nl]); at = nl + 1 + n\n"
      "    plain = gzip.decompress(data[nl + 1:at])\n"
      "    sys.stdout.buffer.write(str(len(plain)).encode() + b'\\n' + plain)\n",
      input);
  std::vector<std::string> plain;
  // The frames are read back in order, so plain[i] is the decompressed form of bodies[i]. A frame
  // whose length runs past the output is cut short by substr.
  for (size_t at = 0; at < out.size();) {
    const size_t nl = out.find('\n', at);
    const size_t n = std::stoul(out.substr(at, nl - at));
    plain.push_back(out.substr(nl + 1, n));
    at = nl + 1 + n;
  }
  return plain;
}

// A real server on 127.0.0.1 and a free port; each test installs the handler it needs.
class HttpHelpersTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, and BoundPorts reports the one actually bound, which
  // every Curl and Url call uses.
  void SetUp() override {
    platform::HttpServerConfig config;
    config.bindings = {{"127.0.0.1", 0}};
    // The handler is copied under the lock and called outside it. Handle can then swap handlers
    // while server threads run, and a slow handler never holds the lock. If no handler was
    // installed, calling the empty std::function throws std::bad_function_call.
    config.handler = [this](const HttpServerRequest& request, HttpServerResponse& response) {
      std::function<void(const HttpServerRequest&, HttpServerResponse&)> handler;
      {
        const std::lock_guard guard(lock_);
        handler = handler_;
      }
      handler(request, response);
    };
    server_.emplace(std::move(config));
    server_->Start();
    port_ = server_->BoundPorts().at(0);
  }

  void TearDown() override {
    server_->Stop();
    // Clearing the provider keeps options set by one test from reaching the client calls of later
    // tests.
    HttpHelpers::SetHttpClientOptionsProvider({});
  }

  void Handle(std::function<void(const HttpServerRequest&, HttpServerResponse&)> handler) {
    const std::lock_guard guard(lock_);
    handler_ = std::move(handler);
  }

  // Builds the same loopback address Curl uses, as a String for the client helpers.
  [[nodiscard]] String Url(const std::string& target) const {
    return AnsiToString("http://127.0.0.1:" + std::to_string(port_) + target);
  }

  // Held in an optional so the server can be built in SetUp from a config whose handler captures
  // this.
  std::optional<platform::HttpServer> server_;
  uint16_t port_ = 0;
  std::mutex lock_;
  std::function<void(const HttpServerRequest&, HttpServerResponse&)> handler_;
};

// ---- server replies ----

TEST_F(HttpHelpersTest, ReasonPhrasesGoOutVerbatim) {
  // The status code comes from the path, so "/203" answers 203.
  Handle([](const HttpServerRequest& request, HttpServerResponse& response) {
    const int code = std::stoi(request.path.substr(1));
    TzoIndy::SetHTTPResponse(response, code, "x", u"text/html", u"UTF-8", false, 3);
  });
  // The expected status lines show that reason phrases go out exactly as the helper's table has
  // them, trailing spaces and extra text included. Codes without an entry, such as 418 and 299,
  // get "Unknown".
  const struct {
    int code;
    std::string statusLine;
  } cases[] = {
      {200, "HTTP/1.1 200 OK"},
      {203, "HTTP/1.1 203 Non-authoritative Information "},
      {205, "HTTP/1.1 205 Reset Content "},
      {302, "HTTP/1.1 302 Moved Temporarily"},
      {405, "HTTP/1.1 405 Method not allowed"},
      {414, "HTTP/1.1 414 Request-URI Too Long. 256 Chars max"},
      {418, "HTTP/1.1 418 Unknown"},
      {504, "HTTP/1.1 504 Gateway timeout"},
      {299, "HTTP/1.1 299 Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    const CurlReply reply = Curl(port_, "/" + std::to_string(c.code));
    EXPECT_EQ(reply.statusLine, c.statusLine);
    // The charset is appended to the content type as "; charset=".
    EXPECT_EQ(reply.Header("Content-Type"), "text/html; charset=UTF-8");
  }
}

TEST_F(HttpHelpersTest, BodyPlainOrGzipAtEveryLevel) {
  // The content is 2000 short lines built from only 37 different numbers, so it is repetitive
  // enough that gzip at level 9 comes in under a tenth of its size.
  const std::string content = [] {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i % 37) + " \xFC\x00\xFF\n";
    return text;
  }();
  Handle([&content](const HttpServerRequest& request, HttpServerResponse& response) {
    // For "1,9", q[0] is '1', so compression is on, and q[2] - '0' gives level 9.
    const std::string& q = request.query;  // "<compress>,<level>" or "empty"
    if (q == "empty") {
      TzoIndy::SetHTTPResponse(response, 200, "", u"text/plain", u"", false, 3);
      return;
    }
    TzoIndy::SetHTTPResponse(response, 200, content, u"application/octet-stream", u"", q[0] == '1', q[2] - '0');
  });

  // Without compression the body arrives byte for byte, with a Content-Length and no
  // Content-Encoding.
  const CurlReply plain = Curl(port_, "/?0,2");
  EXPECT_EQ(plain.body, content);
  EXPECT_EQ(plain.Header("Content-Length"), std::to_string(content.size()));
  EXPECT_EQ(plain.Header("Content-Encoding"), std::nullopt);
  EXPECT_EQ(plain.Header("Content-Type"), "application/octet-stream");

  // Levels 0 to 3 and 9 are fetched one by one, and the bodies are collected so that a single
  // python run decompresses them all.
  const std::string levels = "01239";
  std::vector<std::string> bodies;
  for (const char level : levels) {
    SCOPED_TRACE(level);
    const CurlReply packed = Curl(port_, std::string("/?1,") + level);
    EXPECT_EQ(packed.Header("Content-Encoding"), "gzip");
    // Content-Length must count the compressed bytes, not the original content.
    EXPECT_EQ(packed.Header("Content-Length"), std::to_string(packed.body.size()));
    bodies.push_back(packed.body);
  }
  EXPECT_GT(bodies.front().size(), content.size());       // level 0 stores
  EXPECT_LT(bodies.back().size(), content.size() / 10);   // any other level above 2 is the best
  // Every level, the storing level 0 included, must decompress back to the same content.
  EXPECT_EQ(Gunzip(bodies), std::vector<std::string>(levels.size(), content));

  // An empty body still sends an explicit Content-Length of 0.
  const CurlReply empty = Curl(port_, "/?empty");
  EXPECT_EQ(empty.Header("Content-Length"), "0");
  EXPECT_EQ(empty.body, "");
}

// Records what a reply helper hands to the response.
class RecordingResponse final : public HttpServerResponse {
 public:
  // Keeps the code and reason exactly as passed, so tests can read the reason the helper chose.
  void SetStatusAndReason(int code, std::string reason) override {
    code_ = code;
    reason_ = std::move(reason);
  }
  // Drops every header with the same name in any case, then appends. A replaced header therefore
  // moves to the end of headers_, unlike AddHeader, which keeps duplicates in order.
  void SetHeader(std::string name, std::string value) override {
    std::erase_if(headers_, [&](const auto& h) { return strcasecmp(h.first.c_str(), name.c_str()) == 0; });
    AddHeader(std::move(name), std::move(value));
  }
  void AddHeader(std::string name, std::string value) override { headers_.emplace_back(std::move(name), std::move(value)); }
  // Goes through SetHeader, so a later content type replaces an earlier one.
  void SetContentType(std::string contentType) override { SetHeader("Content-Type", std::move(contentType)); }
  void Send(std::string_view body) override {
    sent_ = true;
    body_ = body;
  }
  void SendFile(const std::string& path) override {
    sent_ = true;
    file_ = path;
  }
  [[nodiscard]] bool Sent() const noexcept override { return sent_; }

  // Starts at 200, so a helper that never sets a status still reads as 200.
  int code_ = 200;
  std::string reason_;
  std::vector<std::pair<std::string, std::string>> headers_;
  std::string body_;
  std::string file_;
  bool sent_ = false;
};

// The header lines show the trimming rules. The name and value are trimmed at both ends, the line
// is split at its first colon only ("a:b" stays whole), and repeated names are all kept in order.
// The Content-Type with its charset comes after the caller's lines, and 201 gets the reason
// "Created".
TEST(HttpHelpers, CustomHeaderLinesAreTrimmedAndKept) {
  RecordingResponse response;
  const std::vector<AnsiString> lines{"X-One:  1  ", "X-One: 2", " X-Two :a:b"};
  EXPECT_TRUE(TzoIndy::SetHTTPResponse(response, 201, "body", lines, u"text/xml", u"UTF-8"));
  const std::vector<std::pair<std::string, std::string>> expected{
      {"X-One", "1"}, {"X-One", "2"}, {"X-Two", "a:b"}, {"Content-Type", "text/xml; charset=UTF-8"}};
  EXPECT_EQ(response.headers_, expected);
  EXPECT_EQ(response.code_, 201);
  EXPECT_EQ(response.reason_, "Created");
  EXPECT_EQ(response.body_, "body");
}

// The cases are a line without a colon, a CR LF that would start a second header, and a NUL byte.
// The string is built with length 7 so the NUL is not cut off. Each must throw its message before
// any header is written or anything is sent.
TEST(HttpHelpers, UnsafeHeadersAreRefusedBeforeAnythingIsSent) {
  const struct {
    std::vector<AnsiString> lines;
    std::string_view message;
  } cases[] = {
      {{"NoSeparator"}, kMsgHttpHeaderNoSeparator},
      {{"X-A: 1\r\nSet-Cookie: x"}, kMsgInvalidHeaderText},
      {{std::string("X-A: 1\0", 7)}, kMsgInvalidHeaderText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    RecordingResponse response;
    try {
      TzoIndy::SetHTTPResponse(response, 200, "", c.lines, u"text/plain", u"");
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(std::string_view(e.what()), c.message);
    }
    EXPECT_FALSE(response.Sent());
    EXPECT_TRUE(response.headers_.empty());
  }

  // The overload that takes a TzoHTTPResponse model also refuses a line break in a header value
  // and sends nothing.
  TzoHTTPResponse model;
  model.SetHeader(u"X-Evil", "a\nb");
  RecordingResponse response;
  EXPECT_THROW(TzoIndy::SetHTTPResponse(response, model), Exception);
  EXPECT_FALSE(response.Sent());
}

// The model's lower-case key "x-trace" goes out upper-cased, and 404 gets "Not Found".
TEST_F(HttpHelpersTest, ModelResponseSendsUpperCasedKeysCodeAndCharset) {
  Handle([](const HttpServerRequest&, HttpServerResponse& response) {
    TzoHTTPResponse model;
    model.SetCode(404);
    model.SetHeader(u"x-trace", "abc");
    model.SetContentType(u"text/xml");
    model.SetCharSet("UTF-8");
    model.SetContentText("<a/>");
    TzoIndy::SetHTTPResponse(response, model);
  });
  const CurlReply reply = Curl(port_, "/");
  EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
  EXPECT_EQ(reply.Header("X-TRACE"), "abc");
  // Header() ignores case, so this exact-line search is what proves the key was upper-cased.
  EXPECT_NE(std::find(reply.headerLines.begin(), reply.headerLines.end(), "X-TRACE: abc"), reply.headerLines.end());
  EXPECT_EQ(reply.Header("Content-Type"), "text/xml; charset=UTF-8");
  EXPECT_EQ(reply.body, "<a/>");
}

// ---- static files ----

TEST_F(HttpHelpersTest, PubFilesAreServedOnlyFromInsideTheirFolder) {
  // The tree holds a plain file, a name with a space, a name with a control byte, a symlink to a
  // file outside pub, a subfolder, and a secret one level up.
  const test::TempDir temp;
  const std::filesystem::path pub = temp.Path() / "pub";
  std::filesystem::create_directory(pub);
  test::WriteFileBytes(pub / "site.css", "body{}\n\xFF");
  test::WriteFileBytes(pub / "a b.txt", "spaced");
  // The literal is split so "\x01" ends before the "b". A hex escape would otherwise swallow the
  // hex digit 'b' as well.
  test::WriteFileBytes(pub / "a\x01" "b.txt", "control");
  test::WriteFileBytes(temp.Path() / "secret.txt", "secret");
  std::filesystem::create_symlink("../secret.txt", pub / "link.txt");
  std::filesystem::create_directory(pub / "sub");
  test::WriteFileBytes(pub / "sub" / "deep.txt", "deep");

  // The root ends in "/". With an empty file name, the file is looked up under this root by the
  // name that follows the request's first path segment.
  const String root = Utf8ToString(pub.string() + "/");
  std::mutex resultLock;
  bool served = false;
  // The handler runs on a server thread, so each result is stored under resultLock. Every request
  // overwrites served, so each rejected target below shows its own result.
  Handle([&](const HttpServerRequest& request, HttpServerResponse& response) {
    const bool result = TzoIndy::SetHTTPResponse(request, response, u"", 7, root);
    const std::lock_guard guard(resultLock);
    served = result;
  });

  // A served file gets 200, its exact bytes, a content type from its extension, and an Expires
  // header. The handler reports true.
  const CurlReply css = Curl(port_, "/pub/site.css");
  EXPECT_EQ(css.statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(css.body, "body{}\n\xFF");
  EXPECT_EQ(css.Header("Content-Type"), "text/css");
  EXPECT_TRUE(css.Header("Expires").has_value());
  EXPECT_TRUE(served);
  // A percent-escaped space is decoded before the lookup.
  EXPECT_EQ(Curl(port_, "/pub/a%20b.txt").body, "spaced");

  // Each target must give a 404 with an empty body and no Expires, and the handler must report
  // false. The targets are dot segments, plain or escaped; escaped slashes and backslashes; a
  // doubled slash; the symlink leading outside; a control byte in the name; a file one folder
  // down; the folder itself; and a missing file.
  for (const std::string target :
       {"/pub/../secret.txt", "/pub/%2e%2e/secret.txt", "/pub/%2E%2E%2Fsecret.txt", "/pub/%2e%2e", "/pub/..",
        "/pub//etc/passwd", "/pub/%2fetc%2fpasswd", "/pub/link.txt", "/pub/a%01b.txt", "/pub/sub/deep.txt",
        "/pub/sub%5cdeep.txt", "/pub/", "/pub/missing.txt", "/pub/sub"}) {
    SCOPED_TRACE(target);
    const CurlReply reply = Curl(port_, target);
    EXPECT_EQ(reply.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(reply.body, "");
    EXPECT_EQ(reply.Header("Expires"), std::nullopt);
    const std::lock_guard guard(resultLock);
    EXPECT_FALSE(served);
  }
}

// A file name given by the caller is served instead of anything the request asks for. Its "?"
// characters are dropped, so "a?b.txt?" reads "ab.txt", and the root is not used.
TEST_F(HttpHelpersTest, CallersFileNameLosesItsQuestionMarks) {
  const test::TempDir temp;
  test::WriteFileBytes(temp.Path() / "ab.txt", "question");
  const String file = Utf8ToString(temp.Folder() + "a?b.txt?");
  Handle([&](const HttpServerRequest& request, HttpServerResponse& response) {
    TzoIndy::SetHTTPResponse(request, response, file, 7, u"/nonexistent/");
  });
  // A fixed clock makes the Expires date exact.
  const FixedClock clock(std::chrono::system_clock::from_time_t(1709121600));  // 2024-02-28 12:00 UTC
  const ScopedClock scoped(clock);
  const CurlReply reply = Curl(port_, "/pub/ignored.txt");
  EXPECT_EQ(reply.body, "question");
  EXPECT_EQ(reply.Header("Content-Type"), "text/plain");
  EXPECT_EQ(reply.Header("Expires"), "Wed, 06 Mar 2024 12:00:00 GMT");  // seven days on, across 29 February
}

// ---- requests ----

TEST(HttpHelpers, RequestObjectAndUriComeFromTheServerRequest) {
  // The request is built by hand with a lower-case method, an escaped path, a mixed-case query, a
  // padded header value, and a body holding a NUL and 0xFF.
  HttpServerRequest request;
  request.method = "post";
  request.path = "/a%20b/c/";
  request.query = "AuthCode=tok&x=%41";
  request.headers = {{"Content-Type", "text/xml"}, {"X-Pad", "  v  "}, {"Host", "example:5001"}};
  // The length 6 keeps the leading NUL that would otherwise end the literal.
  request.body = std::string("\x00\xFF" "body", 6);
  request.clientAddress = "127.0.0.1";

  const TzoHTTPRequest object = TzoIndy::GetHTTPRequestObject(request);
  // The method word is upper-cased, and the URI is rejoined from the raw path and query with "?".
  // Segments are percent-decoded ("a%20b" becomes "a b"). Query names match in any case, and
  // values are decoded ("%41" becomes "A").
  EXPECT_EQ(object.CommandStr(), "POST");
  EXPECT_EQ(object.Command(), zoHC_Post);
  EXPECT_EQ(object.URI(), "/a%20b/c/?AuthCode=tok&x=%41");
  ASSERT_EQ(object.URIPathSegments().Count(), 2);
  EXPECT_EQ(object.URIPathSegments().Get(0), u"a b");
  EXPECT_EQ(object.URIPathSegments().Get(1), u"c");
  EXPECT_EQ(object.GetURIQueryItem(u"authcode"), u"tok");
  EXPECT_EQ(object.GetURIQueryItem(u"X"), u"A");
  EXPECT_EQ(object.GetHeader(u"x-pad"), "v");
  EXPECT_EQ(object.ContentType(), u"text/xml");
  EXPECT_EQ(object.ContentText(), request.body);
  EXPECT_EQ(object.IP(), u"127.0.0.1");

  EXPECT_EQ(TzoIndy::GetPostStreamString(request), request.body);
  EXPECT_EQ(TzoIndy::GetRequestURI(request), u"/a%20b/c/?AuthCode=tok&x=%41");
  // With no query the URI carries no "?".
  request.query.clear();
  EXPECT_EQ(TzoIndy::GetRequestURI(request), u"/a%20b/c/");
}

TEST(HttpHelpers, HostNamesServerOnlyForAddressesLocalhostAndListedNames) {
  // As an operator writes them: with a port, with the dot of an absolute name (lower-cased when read).
  const std::vector<AnsiString> names = {"docs.example", "srv01", "withport.example:4470", "status.example.com."};
  struct Case {
    const char* host;
    bool served;
  };
  // The cases show these rules. IP literals are served, with or without a port. IPv6 needs
  // brackets. Listed names match in any case and with or without a trailing dot. A name listed
  // with a port matches only that port or no port. Short numeric forms count only when they denote
  // a loopback address.
  const Case cases[] = {
      {"127.0.0.1", true},
      {"127.0.0.1:4470", true},
      {"10.1.2.3:80", true},
      {"[::1]", true},
      {"[::1]:4470", true},
      {"[fe80::1]:", true},  // an empty port is no port
      {"LocalHost:4470", true},
      {"Docs.Example:4470", true},
      {"srv01", true},
      {"srv01.", true},  // the absolute name is the same name
      {"localhost.:4470", true},
      {"withport.example:4470", true},
      {"WithPort.Example", true},
      {"withport.example.:4470", true},
      {"withport.example:4471", false},  // a listed port is matched
      {"status.example.com", true},
      {"status.example.com.:4470", true},
      {"rebind.example:4470", false},
      {"docs.example.attacker.test", false},
      {"localhost..", false},
      {".", false},
      // Shorter numeric forms of a loopback address, as curl sends them; no name reads so.
      {"127.1:4470", true},
      {"2130706433:4470", true},
      {"0x7f.1", true},
      {"0x7f.1.", true},  // with the dot of an absolute name, as browsers read it
      {"0X7F000001", true},
      {"0177.0.0.1", true},
      {"10.1:4470", false},  // a shorter form of another address
      {"167837953", false},
      {"127.256.1", false},
      {"4294967296", false},
      {"127.1.nip.io", false},
      {"127.0.0.1.nip.io", false},
      {"::1", false},  // an IPv6 address without brackets
      {"[::1", false},
      {"[::1]x", false},
      {"[docs.example]", false},
      {"127.0.0.1:65536", false},
      {"127.0.0.1:x", false},
      {"", false},
      {":4470", false},
  };
  // Each host header value is checked against the listed names on its own.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(TzoIndy::HostNamesServer(c.host, names), c.served);
  }
}

TEST(HttpHelpers, ServerHostNamesAreTheMachinesTheLoopbackOnesAndTheListedOnes) {
  // The short name is the first label of the machine name, lower-cased. The full name is the first
  // line of "hostname -f", also lower-cased.
  const std::string shortName =
      zo::test::Python("import socket; print(socket.gethostname().split('.')[0].lower(), end='')");
  std::string fullName = zo::test::RunProgram({"hostname", "-f"}).out;
  fullName = AsciiLowerCaseAnsi(fullName.substr(0, fullName.find('\n')));
  std::vector<AnsiString> machine = {shortName};
  // The full name is added only when it differs, so the machine's name is never listed twice.
  if (fullName != shortName) machine.push_back(fullName);
  zo::test::TempDir dir;
  const std::string hosts = dir.Folder() + "hosts";
  // The hosts file mixes loopback lines, other addresses, a whole-line comment, a trailing
  // comment, a name with a trailing dot, and an IPv4-mapped IPv6 loopback.
  zo::test::WriteFileBytes(hosts,
                           "127.0.0.1\tlocalhost Localhost.LocalDomain # the usual first line\n"
                           "127.0.1.1 box.example box\n"
                           "::1     ip6-localhost ip6-loopback\n"
                           "fe00::0 ip6-localnet\n"
                           "10.0.0.5 other.example\n"
                           "# 127.0.0.1 commented.example\n"
                           "127.0.0.53 resolver.example.\n"
                           "::ffff:127.0.0.1 mapped.example\n");
  const std::vector<AnsiString> listed = {"docs.example", AsciiUpperCaseAnsi(shortName), "box"};
  std::vector<AnsiString> expected = machine;
  for (const char* name : {"localhost", "localhost.localdomain", "box.example", "box", "ip6-localhost",
                           "ip6-loopback", "resolver.example", "docs.example"}) {
    expected.push_back(name);
  }
  EXPECT_EQ(TzoIndy::ServerHostNames(listed, hosts), expected);
  // Without a hosts file only the machine's names and the listed ones.
  expected = machine;
  expected.insert(expected.end(), {"docs.example", "box"});
  // A missing hosts file raises nothing. It only drops the hosts-file names, so "box" now comes
  // from the listed names.
  EXPECT_EQ(TzoIndy::ServerHostNames(listed, dir.Folder() + "missing"), expected);
}

// ---- client calls ----

TEST_F(HttpHelpersTest, HTTPGetReturnsBodyBytesUnchanged) {
  // The length 12 keeps the leading NUL and the CR LF at the end.
  const std::string content("\x00\x01\xFE\xFF text \r\n", 12);
  Handle([&](const HttpServerRequest&, HttpServerResponse& response) {
    response.SetHeader("X-Test", "yes");
    TzoIndy::SetHTTPResponse(response, 200, content, u"application/octet-stream", u"", false, 3);
  });
  EXPECT_EQ(TzoIndy::HTTPGet(Url("/file")), content);

  int32_t code = 0;
  AnsiString raw;
  // zoHHT_Raw returns the header lines, each ending in CR LF, without the status line. The code
  // comes back through the out parameter.
  EXPECT_EQ(TzoIndy::HTTPGet(Url("/file"), code, raw, zoHHT_Raw), content);
  EXPECT_EQ(code, 200);
  EXPECT_NE(raw.find("X-Test: yes\r\n"), std::string::npos);
  EXPECT_EQ(raw.find("HTTP/1.1"), std::string::npos);

  std::ostringstream stream;
  code = 0;
  // The stream overload writes the body into the stream and returns true. zoHHT_Custom also fills
  // raw with header lines.
  EXPECT_TRUE(TzoIndy::HTTPGet(Url("/file"), stream, code, raw, zoHHT_Custom));
  EXPECT_EQ(stream.str(), content);
  EXPECT_EQ(code, 200);
  EXPECT_NE(raw.find("Content-Type: application/octet-stream\r\n"), std::string::npos);
}

// A 2xx code returns the body. Any other code throws "HTTP response code N - reason", yet code and
// raw are filled before the throw, as the checks after the catch show.
TEST_F(HttpHelpersTest, HTTPGetRaisesForCodesNotStartingWithTwo) {
  Handle([](const HttpServerRequest& request, HttpServerResponse& response) {
    response.SetHeader("X-Code", request.path.substr(1));
    TzoIndy::SetHTTPResponse(response, std::stoi(request.path.substr(1)), "answer", u"text/plain", u"", false, 3);
  });
  const struct {
    int32_t code;
    std::string message;  // empty: no exception
  } cases[] = {
      {203, ""},
      {299, ""},
      {304, "HTTP response code 304 - Not Modified"},
      {404, "HTTP response code 404 - Not Found"},
      {418, "HTTP response code 418 - Unknown"},
      {500, "HTTP response code 500 - Internal Server Error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // The code starts at -1 to prove the call wrote it.
    int32_t code = -1;
    AnsiString raw;
    try {
      const AnsiString body = TzoIndy::HTTPGet(Url("/" + std::to_string(c.code)), code, raw, zoHHT_Raw);
      EXPECT_EQ(c.message, "");
      EXPECT_EQ(body, "answer");
    } catch (const Exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(code, c.code);
    EXPECT_NE(raw.find("X-Code: " + std::to_string(c.code)), std::string::npos);
  }
}

// A port with nothing listening makes the client throw its own HttpClientError of kind kConnect.
// The code is reset to 0 and the stale raw text is cleared.
TEST_F(HttpHelpersTest, HTTPGetOnAClosedPortRaisesTheClientsError) {
  int32_t code = -1;
  AnsiString raw = "stale";
  const String url = AnsiToString("http://127.0.0.1:" + std::to_string(test::UnusedLoopbackPort()) + "/");
  try {
    (void)TzoIndy::HTTPGet(url, code, raw, zoHHT_Raw);
    ADD_FAILURE() << "no exception";
  } catch (const platform::HttpClientError& e) {
    EXPECT_EQ(e.Kind(), platform::HttpClientErrorKind::kConnect);
  }
  EXPECT_EQ(code, 0);
  EXPECT_EQ(raw, "");
}

TEST_F(HttpHelpersTest, PutAndPostSendTheirBodyAndContentType) {
  // The echo shows the method, the Content-Type and the body as the server received them.
  Handle([](const HttpServerRequest& request, HttpServerResponse& response) {
    const std::string echo = request.method + "|" + request.Header("Content-Type") + "|" + request.body;
    TzoIndy::SetHTTPResponse(response, 201, echo, u"text/plain", u"", false, 3);
  });
  int32_t code = 0;
  // The view and the expected string both carry an explicit length, so the NUL inside "a\0b" is
  // sent and compared.
  EXPECT_EQ(TzoIndy::HTTPPut(Url("/"), AnsiStringView("a\0b", 3), u"text/xml", code), std::string("PUT|text/xml|a\0b", 16));
  EXPECT_EQ(code, 201);
  EXPECT_EQ(TzoIndy::HTTPPost(Url("/"), "x=1", u"application/x-www-form-urlencoded", code),
            "POST|application/x-www-form-urlencoded|x=1");

  std::istringstream stream("skipped-rest");
  stream.seekg(8);  // a stream is sent from where it stands
  EXPECT_EQ(TzoIndy::HTTPPost(Url("/"), stream, u"text/plain", code), "POST|text/plain|rest");
  std::istringstream whole("all");
  AnsiString raw;
  // A stream at its start is sent whole, and PUT sends a stream the same way POST does.
  EXPECT_EQ(TzoIndy::HTTPPut(Url("/"), whole, u"text/plain", code, raw, zoHHT_Custom), "PUT|text/plain|all");
}

TEST_F(HttpHelpersTest, ClientOptionsComeFromTheInstalledProvider) {
  // With no provider installed, the default options verify the peer of an https URL.
  EXPECT_TRUE(TzoIndy::GetHttpClientOptions(u"https://x/").tls.verifyPeer);

  Handle([](const HttpServerRequest& request, HttpServerResponse& response) {
    TzoIndy::SetHTTPResponse(response, 200, request.Header("User-Agent"), u"text/plain", u"", false, 3);
  });
  String seen;
  // The provider gets the full request URL, and its userAgent is sent as the User-Agent header,
  // which the handler echoes.
  TzoIndy::SetHttpClientOptionsProvider([&seen](const String& url) {
    seen = url;
    platform::HttpClientOptions options;
    options.userAgent = "probe";
    return options;
  });
  EXPECT_EQ(TzoIndy::HTTPGet(Url("/ua")), "probe");
  EXPECT_EQ(seen, Url("/ua"));

  // After the provider is cleared, no User-Agent arrives, so the echoed body is empty.
  TzoIndy::SetHttpClientOptionsProvider({});
  EXPECT_EQ(TzoIndy::HTTPGet(Url("/ua")), "");
}

}  // namespace
}  // namespace zo
