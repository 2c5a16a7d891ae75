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
      {"plain GET", "GET /a%20b/?x=1 HTTP/1.1\r\nHost: h\r\n\r\n", "GET", "/a%20b/", "x=1", "HTTP/1.1", "Host=h;", "", true, 0},
      {"bare line feeds", "GET / HTTP/1.1\nHost: h\n\n", "GET", "/", "", "HTTP/1.1", "Host=h;", "", true, 0},
      {"blank lines before the request", "\r\n\r\nHEAD /x HTTP/1.0\r\n\r\n", "HEAD", "/x", "", "HTTP/1.0", "", "", false, 0},
      {"absolute target", "GET http://h:80/p?q HTTP/1.1\r\n\r\n", "GET", "/p", "q", "HTTP/1.1", "", "", true, 0},
      {"absolute target without path", "GET http://h:80 HTTP/1.1\r\n\r\n", "GET", "/", "", "HTTP/1.1", "", "", true, 0},
      {"values trimmed, other bytes kept", "GET / HTTP/1.1\r\nX-A: \t caf\xE9 \t\r\nX-B:\r\n\r\n", "GET", "/", "",
       "HTTP/1.1", "X-A=caf\xE9;X-B=;", "", true, 0},
      {"length body", "PUT / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab\r\nc", "PUT", "/", "", "HTTP/1.1",
       "Content-Length=5;", "ab\r\nc", true, 0},
      {"same length twice", "PUT / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 2\r\n\r\nok", "PUT", "/", "",
       "HTTP/1.1", "Content-Length=2;Content-Length=2;", "ok", true, 0},
      {"chunked with extension and trailer",
       "POST / HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n3;x=y\r\nabc\r\nA \r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n",
       "POST", "/", "", "HTTP/1.1", "Transfer-Encoding=Chunked;", "abc0123456789", true, 0},
      {"HTTP/1.0 asking to keep", "GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", "GET", "/", "", "HTTP/1.0",
       "Connection=Keep-Alive;", "", true, 0},
      {"HTTP/1.1 asking to close", "GET / HTTP/1.1\r\nConnection: te, close\r\n\r\n", "GET", "/", "", "HTTP/1.1",
       "Connection=te, close;", "", false, 0},
      {"a pipelined request stays unread", "GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n", "GET", "/1", "", "HTTP/1.1",
       "", "", true, 19},
      {"body at the limit", "PUT / HTTP/1.1\r\nContent-Length: 16\r\n\r\n0123456789abcdef", "PUT", "/", "", "HTTP/1.1",
       "Content-Length=16;", "0123456789abcdef", true, 0},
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
  const Case cases[] = {
      {"no version", "GET /\r\n\r\n", 400},
      {"two blanks", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"unknown protocol", "GET / HTTX/1.1\r\n\r\n", 400},
      {"other HTTP version", "GET / HTTP/2.0\r\n\r\n", 505},
      {"method with a separator", "G@T / HTTP/1.1\r\n\r\n", 400},
      {"control byte in the target", "GET /a\x01 HTTP/1.1\r\n\r\n", 400},
      {"carriage return inside a line", "GET / HTTP/1.1\r\nX: a\rb\r\n\r\n", 400},
      {"target above the limit", "GET " + target32 + "x HTTP/1.1\r\n\r\n", 400},
      {"field without colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
      {"blank before the colon", "GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},
      {"folded line", "GET / HTTP/1.1\r\nX: a\r\n b\r\n\r\n", 400},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX: a\0b\r\n\r\n", 26), 400},
      {"value above the limit", "GET / HTTP/1.1\r\nX: " + value16 + "v\r\n\r\n", 400},
      {"name above the limit", "GET / HTTP/1.1\r\n" + std::string(kMaxHeaderNameBytes + 1, 'n') + ": v\r\n\r\n", 400},
      {"fields above the limit", "GET / HTTP/1.1\r\nA: 1\r\nB: 2\r\nC: 3\r\nD: 4\r\nE: 5\r\n\r\n", 400},
      {"trailer fields count too",
       "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nA: 1\r\nB: 2\r\n\r\n0\r\nC: 3\r\nD: 4\r\n\r\n", 400},
      {"too many blank lines first", std::string(20, '\n') + "GET / HTTP/1.1\r\n\r\n", 400},
      {"length not a number", "PUT / HTTP/1.1\r\nContent-Length: 1a\r\n\r\n", 400},
      {"negative length", "PUT / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"lengths that differ", "PUT / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
      {"length and chunking at once", "PUT / HTTP/1.1\r\nContent-Length: 1\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"chunking in HTTP/1.0", "PUT / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", 400},
      {"unknown coding", "PUT / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n", 501},
      {"chunked twice", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked, chunked\r\n\r\n", 501},
      {"chunk size not hexadecimal", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nz\r\n", 400},
      {"chunk size of 16 digits", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0000000000000001\r\n", 400},
      {"chunk data longer than its size", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1\r\nab\r\n", 400},
      {"length above the body limit", "PUT / HTTP/1.1\r\nContent-Length: 17\r\n\r\n", 413},
      {"length of 20 digits", "PUT / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
      {"chunks above the body limit", "PUT / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n8\r\n01234567\r\n9\r\n", 413},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const Outcome got = ParseBothWays(c.text);
    EXPECT_EQ(got.state, State::kFailed);
    EXPECT_EQ(got.error, c.code);
  }
}

TEST(RequestParser, WaitsForWhatIsMissingAndStartsOver) {
  RequestParser parser(SmallLimits());
  EXPECT_FALSE(parser.Started());
  EXPECT_EQ(parser.Feed("PUT / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n"), 57u);
  EXPECT_EQ(parser.GetState(), State::kHead);
  EXPECT_TRUE(parser.Started());
  EXPECT_FALSE(parser.ExpectsContinue());
  EXPECT_EQ(parser.Feed("\r\nab"), 4u);
  EXPECT_EQ(parser.GetState(), State::kBody);
  EXPECT_TRUE(parser.HeadComplete());
  EXPECT_TRUE(parser.ExpectsContinue());
  EXPECT_EQ(parser.HeldBytes(), 2u);
  EXPECT_EQ(parser.Feed("cdGET"), 2u);
  EXPECT_EQ(parser.GetState(), State::kComplete);
  EXPECT_EQ(parser.Request().body, "abcd");

  parser.Reset();
  EXPECT_FALSE(parser.Started());
  EXPECT_EQ(parser.HeldBytes(), 0u);
  EXPECT_EQ(parser.Feed("GET /again HTTP/1.0\r\nExpect: 100-continue\r\n\r\n"), 45u);
  EXPECT_EQ(parser.GetState(), State::kComplete);
  EXPECT_EQ(parser.Request().path, "/again");
  EXPECT_TRUE(parser.Request().body.empty());
  EXPECT_FALSE(parser.WantsKeepAlive());
  EXPECT_FALSE(parser.ExpectsContinue());  // no body follows, and HTTP/1.0 knows no interim answer
}

}  // namespace
}  // namespace zo::platform::http
