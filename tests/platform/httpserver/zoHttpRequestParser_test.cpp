#include "platform/httpserver/zoHttpRequestParser.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform::http {
namespace {

using State = RequestParser::State;

// Small limits, so the tables reach them with short texts.
RequestLimits SmallLimits() {
  RequestLimits limits;
  limits.maxHeaderFields = 4;
  limits.maxHeaderValueBytes = 16;
  limits.maxTargetBytes = 32;
  limits.maxHeadBytes = 100;
  limits.maxBodyBytes = 16;
  return limits;
}

struct Outcome {
  State state = State::kHead;
  int error = 0;
  std::size_t used = 0;
  HttpServerRequest request;
  bool keepAlive = false;
};

// Feeds text in pieces of at most step bytes until the parser stops taking them.
Outcome Parse(std::string_view text, std::size_t step) {
  RequestParser parser(SmallLimits());
  Outcome outcome;
  while (outcome.used < text.size()) {
    const std::string_view piece = text.substr(outcome.used, step);
    const std::size_t used = parser.Feed(piece);
    outcome.used += used;
    if (parser.GetState() == State::kComplete || parser.GetState() == State::kFailed) break;
    EXPECT_EQ(used, piece.size()) << "bytes left unread mid-request";
  }
  outcome.state = parser.GetState();
  outcome.error = parser.GetState() == State::kFailed ? parser.ErrorCode() : 0;
  outcome.keepAlive = parser.WantsKeepAlive();
  outcome.request = parser.Request();
  return outcome;
}

// Parses whole and byte by byte; both ways must end alike.
Outcome ParseBothWays(std::string_view text) {
  const Outcome whole = Parse(text, text.size() + 1);
  const Outcome bytewise = Parse(text, 1);
  EXPECT_EQ(whole.state, bytewise.state);
  EXPECT_EQ(whole.error, bytewise.error);
  EXPECT_EQ(whole.request.body, bytewise.request.body);
  EXPECT_EQ(whole.request.headers.size(), bytewise.request.headers.size());
  if (whole.state == State::kComplete) {
    EXPECT_EQ(whole.used, bytewise.used);
  }
  return whole;
}

std::string Names(const HttpServerRequest& request) {
  std::string names;
  for (const HttpServerHeader& header : request.headers) names += header.name + "=" + header.value + ";";
  return names;
}

TEST(RequestParser, CompleteRequestsAreTakenApart) {
  struct Case {
    std::string note;
    std::string text;
    std::string method, path, query, version, headers, body;
    bool keepAlive;
    std::size_t rest;  // bytes of a next request left unread
  };
  const Case cases[] = {
      {"plain GET", "GET /a%20b/?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/a%20b/", "x=1", "HTTP/1.1",
       "Host=h;", "", true, 0},
      {"bare line feeds in the head", "GET / HTTP/1.1\nHost: h\n\n", "GET", "/", "", "HTTP/1.1", "Host=h;",
       "", true, 0},
      {"blank lines before the request", "\r\n\r\nHEAD /x HTTP/1.0\r\n\r\n", "HEAD", "/x", "", "HTTP/1.0", "",
       "", false, 0},
      {"absolute target", "GET http://h:80/p?q HTTP/1.1\r\nHost: h:80\r\n\r\n", "GET", "/p", "q", "HTTP/1.1",
       "Host=h:80;", "", true, 0},
      {"absolute target without path", "GET http://h:80 HTTP/1.1\r\nhost: [::1]:80\r\n\r\n", "GET", "/", "",
       "HTTP/1.1", "host=[::1]:80;", "", true, 0},
      {"empty Host", "GET / HTTP/1.1\r\nHost:\r\n\r\n", "GET", "/", "", "HTTP/1.1", "Host=;", "", true, 0},
      {"values trimmed, other bytes kept", "GET / HTTP/1.0\r\nX-A: \t caf\xE9 \t\r\nX-B:\r\n\r\n", "GET", "/",
       "", "HTTP/1.0", "X-A=caf\xE9;X-B=;", "", false, 0},
      {"length body", "PUT / HTTP/1.0\r\nContent-Length: 5\r\n\r\nab\r\nc", "PUT", "/", "", "HTTP/1.0",
       "Content-Length=5;", "ab\r\nc", false, 0},
      {"same length twice", "PUT / HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", "PUT", "/",
       "", "HTTP/1.0", "Content-Length=2;Content-Length=2;", "ok", false, 0},
      {"chunked with extensions and trailer",
       "POST / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=y;z\r\nabc\r\n"
       "A;q=\"a;b\\\"c\"\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
       "POST", "/", "", "HTTP/1.1", "Host=h;Transfer-Encoding=Chunked;", "abc0123456789", true, 0},
      {"HTTP/1.0 asking to keep", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET", "/", "",
       "HTTP/1.0", "Connection=Keep-Alive;", "", true, 0},
      {"HTTP/1.1 asking to close", "GET / HTTP/1.1\r\nHost: h\r\nConnection: te, close\r\n\r\n", "GET", "/",
       "", "HTTP/1.1", "Host=h;Connection=te, close;", "", false, 0},
      {"a pipelined request stays unread", "GET /1 HTTP/1.1\r\nHost: h\r\n\r\nGET /2 HTTP/1.1\r\n\r\n", "GET",
       "/1", "", "HTTP/1.1", "Host=h;", "", true, 19},
      {"head at the limit",
       "GET /" + std::string(31, 't') + " HTTP/1.1\r\nHost: h\r\nA: " + std::string(16, 'v') +
           "\r\nB: " + std::string(16, 'v') + "\r\n\r\n",
       "GET", "/" + std::string(31, 't'), "", "HTTP/1.1",
       "Host=h;A=" + std::string(16, 'v') + ";B=" + std::string(16, 'v') + ";", "", true, 0},
      {"body at the limit", "PUT / HTTP/1.0\r\nContent-Length: 16\r\n\r\n0123456789abcdef", "PUT", "/", "",
       "HTTP/1.0", "Content-Length=16;", "0123456789abcdef", false, 0},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Outcome got = ParseBothWays(c.text);
    ASSERT_EQ(got.state, State::kComplete) << got.error;
    EXPECT_EQ(got.request.method, c.method);
    EXPECT_EQ(got.request.path, c.path);
    EXPECT_EQ(got.request.query, c.query);
    EXPECT_EQ(got.request.version, c.version);
    EXPECT_EQ(Names(got.request), c.headers);
    EXPECT_EQ(got.request.body, c.body);
    EXPECT_EQ(got.keepAlive, c.keepAlive);
    EXPECT_EQ(got.used, c.text.size() - c.rest);
  }
}

TEST(RequestParser, FaultyRequestsAreRefusedWithTheirStatus) {
  struct Case {
    std::string note;
    std::string text;
    int code;
  };
  const std::string value16(16, 'v');
  const std::string target32 = "/" + std::string(31, 't');
  const std::string chunked = "PUT / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
  const Case cases[] = {
      {"no version", "GET /\r\n\r\n", 400},
      {"two blanks", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"unknown protocol", "GET / HTTX/1.1\r\n\r\n", 400},
      {"other HTTP version", "GET / HTTP/2.0\r\n\r\n", 505},
      {"method with a separator", "G@T / HTTP/1.1\r\n\r\n", 400},
      {"control byte in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
      {"carriage return inside a line", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
      {"target above the limit", "GET " + target32 + "x HTTP/1.1\r\n\r\n", 414},
      {"field without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
      {"folded line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400},
      {"value above the limit", "GET / HTTP/1.1\r\nX: " + value16 + "v\r\n\r\n", 431},
      {"name above the limit",
       "GET / HTTP/1.1\r\n" + std::string(kMaxHeaderNameBytes + 1, 'n') + ": v\r\n\r\n", 431},
      {"fields above the limit", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n", 431},
      {"trailer fields count too",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nHost: h\r\n\r\n0\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n",
       431},
      {"head above the limit",
       "GET " + target32 + " HTTP/1.1\r\nHost: hh\r\nA: " + value16 + "\r\nB: " + value16 + "\r\n\r\n", 431},
      {"too many blank lines first", std::string(20, '\n') + "GET / HTTP/1.1\r\n\r\n", 400},
      {"HTTP/1.1 without Host", "GET / HTTP/1.1\r\n\r\n", 400},
      {"two Host fields", "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n", 400},
      {"two Host fields in HTTP/1.0", "GET / HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n", 400},
      {"Host with a blank", "GET / HTTP/1.1\r\nHost: a b\r\n\r\n", 400},
      {"Host with a path", "GET / HTTP/1.1\r\nHost: a/b\r\n\r\n", 400},
      {"length not a number", "PUT / HTTP/1.0\r\nContent-Length: 1a\r\n\r\n", 400},
      {"negative length", "PUT / HTTP/1.0\r\nContent-Length: -1\r\n\r\n", 400},
      {"lengths that differ", "PUT / HTTP/1.0\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"length and chunking at once",
       "PUT / HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunking in HTTP/1.0", "PUT / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"unknown coding", "PUT / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"chunked twice", "PUT / HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 501},
      {"chunk size not hexadecimal", chunked + "z\r\n", 400},
      {"chunk size of 16 digits", chunked + "0000000000000001\r\n", 400},
      {"chunk data longer than its size", chunked + "1\r\nab\r\n", 400},
      {"bare LF after a chunk size", chunked + "3;a\nxx\r\nabc\r\n0\r\n\r\n", 400},
      {"bare LF after chunk data", chunked + "3\r\nabc\n0\r\n\r\n", 400},
      {"bare LF after the last chunk", chunked + "0\n\r\n", 400},
      {"bare LF after a trailer field", chunked + "0\r\nX: 1\n\r\n", 400},
      {"bare LF ending the trailers", chunked + "0\r\n\n", 400},
      {"bare CR in a size line", chunked + "3\r\r\nabc\r\n0\r\n\r\n", 400},
      {"blank after a chunk size", chunked + "3 \r\nabc\r\n0\r\n\r\n", 400},
      {"blank before an extension", chunked + "3 ;a\r\nabc\r\n0\r\n\r\n", 400},
      {"extension without a name", chunked + "3;\r\nabc\r\n0\r\n\r\n", 400},
      {"extension without a value", chunked + "3;a=\r\nabc\r\n0\r\n\r\n", 400},
      {"extension name with a separator", chunked + "3;a/b\r\nabc\r\n0\r\n\r\n", 400},
      {"extension with two values", chunked + "3;a=b=c\r\nabc\r\n0\r\n\r\n", 400},
      {"extension quote left open", chunked + "3;a=\"b\r\nabc\r\n0\r\n\r\n", 400},
      {"extension quote holding a control byte", chunked + "3;a=\"\x01\"\r\nabc\r\n0\r\n\r\n", 400},
      {"length above the body limit", "PUT / HTTP/1.0\r\nContent-Length: 17\r\n\r\n", 413},
      {"chunks above the body limit", chunked + "8\r\n01234567\r\n9\r\n", 413},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Outcome got = ParseBothWays(c.text);
    EXPECT_EQ(got.state, State::kFailed);
    EXPECT_EQ(got.error, c.code);
  }
  RequestParser wide{RequestLimits{}};  // a value limit that lets 20 digits through
  wide.Feed("PUT / HTTP/1.0\r\nContent-Length: 99999999999999999999\r\n\r\n");
  EXPECT_EQ(wide.ErrorCode(), 400) << "length of 20 digits";
}

TEST(RequestParser, WaitsForWhatIsMissingAndStartsOver) {
  RequestParser parser(SmallLimits());
  EXPECT_FALSE(parser.Started());
  EXPECT_EQ(parser.Feed("PUT / HTTP/1.1\r\nHost: h\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"), 66u);
  EXPECT_EQ(parser.GetState(), State::kHead);
  EXPECT_TRUE(parser.Started());
  EXPECT_FALSE(parser.ExpectsContinue());
  EXPECT_EQ(parser.Feed("\r\nab"), 4u);
  EXPECT_EQ(parser.GetState(), State::kBody);
  EXPECT_TRUE(parser.HeadComplete());
  EXPECT_TRUE(parser.ExpectsContinue());
  EXPECT_EQ(parser.Feed("cdGET"), 2u);
  EXPECT_EQ(parser.GetState(), State::kComplete);
  EXPECT_EQ(parser.Request().body, "abcd");

  parser.Reset();
  EXPECT_FALSE(parser.Started());
  EXPECT_EQ(parser.Feed("GET /again HTTP/1.0\r\nExpect: 100-continue\r\n\r\n"), 45u);
  EXPECT_EQ(parser.GetState(), State::kComplete);
  EXPECT_EQ(parser.Request().path, "/again");
  EXPECT_TRUE(parser.Request().body.empty());
  EXPECT_FALSE(parser.WantsKeepAlive());
  EXPECT_FALSE(parser.ExpectsContinue());  // no body follows, and HTTP/1.0 knows no interim answer
}

TEST(RequestParser, HeldBytesCountTheParsedHeadAndAreGivenBackOnReset) {
  RequestParser parser{RequestLimits{}};
  const std::size_t idle = parser.HeldBytes();
  std::string head = "GET /" + std::string(kHttpServerMaxTargetBytes - 1, 't') + " HTTP/1.1\r\n";
  for (int i = 0; i < 6; ++i) head += "X-" + std::to_string(i) + ": " + std::string(8000, 'v') + "\r\n";
  ASSERT_EQ(parser.Feed(head), head.size());
  ASSERT_EQ(parser.GetState(), State::kHead);
  // Target and fields already parsed are held as much as the line being read.
  EXPECT_GE(parser.HeldBytes(), head.size());
  EXPECT_LT(parser.HeldBytes(), 3 * head.size());
  parser.Reset();
  EXPECT_LE(parser.HeldBytes(), idle);

  // So is a body cut off half-way (a refused request).
  ASSERT_EQ(parser.Feed("PUT / HTTP/1.1\r\nHost: h\r\nContent-Length: 70000\r\n\r\n" + std::string(40000, 'b')),
            40050u);
  ASSERT_EQ(parser.GetState(), State::kBody);
  EXPECT_GE(parser.HeldBytes(), 40000u);
  parser.Reset();
  EXPECT_LT(parser.HeldBytes(), 1024u);  // the short lines' buffer stays for the next request

  // The head as a whole is bounded: the seventh such field passes 64 KiB.
  ASSERT_EQ(parser.Feed(head), head.size());
  parser.Feed("X-6: " + std::string(8000, 'v') + "\r\n");
  EXPECT_EQ(parser.GetState(), State::kFailed);
  EXPECT_EQ(parser.ErrorCode(), 431);
  EXPECT_EQ(parser.ErrorReason(), "Request Header Fields Too Large");
}

}  // namespace
}  // namespace zo::platform::http
