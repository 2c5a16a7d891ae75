#include "host/zoUrlParts.h"

#include <gtest/gtest.h>

#include <string>

#include "host/zoNet.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoNetUrlParts, ServerPortAndPathOfUrls) {
  struct Case {
    String url;
    String server;
    uint16_t port;
    String path;
    bool https;
  };
  const Case cases[] = {
      {u"https://host.example:8443/a/b?x=1", u"host.example", 8443, u"/a/b?x=1", true},
      {u"HTTPS://host/", u"host", 0, u"/", true},
      {u"http://host", u"host", 0, u"/", false},
      {u"http://host:70000/x", u"host", 4464, u"/x", false},  // kept in 16 bits
      {u"http://host:abc/x", u"host", 0, u"/x", false},
      {u"http://user:pw@host/x", u"user", 0, u"/x", false},  // user information is not recognised
      {u"host:81/p", u"host", 81, u"/p", false},              // no scheme: the whole text is host and path
      {u"http://[::1]:80/", u"[", 0, u"/", false},            // bracketed literals are not supported
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.url));
    EXPECT_EQ(TzoNet::GetServerFromUrl(c.url), c.server);
    EXPECT_EQ(TzoNet::GetPortFromUrl(c.url), c.port);
    EXPECT_EQ(TzoNet::GetPathFromUrl(c.url), c.path);
    EXPECT_EQ(TzoNet::IsHTTPSUrl(c.url), c.https);
  }
}

TEST(TzoNetUrlParts, PrepareXMLStringBlanksControlsAndEscapesOnce) {
  String data = u"a\tb\r\nc\x01&lt;\"x\" 'y' <z>";
  ASSERT_TRUE(TzoNet::PrepareXMLString(data, true));
  EXPECT_EQ(data, u"a b\r\nc &lt;\"x\" 'y' <z>");
  ASSERT_TRUE(TzoNet::PrepareXMLString(data, false));
  EXPECT_EQ(data, u"a b\r\nc &amp;lt;&quot;x&quot; &apos;y&apos; &lt;z&gt;");
  // The escaped text is well-formed XML that reads back to the blanked text.
  const std::string xml = "<r>" + StringToUtf8(data) + "</r>";
  EXPECT_EQ(test::Python("import sys,xml.etree.ElementTree as E\nsys.stdout.write(E.fromstring(sys.stdin.read()).text)",
                         xml),
            "a b\nc &lt;\"x\" 'y' <z>");
}

TEST(TzoNetUrlParts, CheckHTTPResponseCodeAcceptsTwoHundreds) {
  for (const int32_t code : {200, 201, 299}) EXPECT_TRUE(TzoNet::CheckHTTPResponseCode(code)) << code;
  for (const int32_t code : {0, 199, 300, 404, -200}) EXPECT_FALSE(TzoNet::CheckHTTPResponseCode(code)) << code;
}

TEST(TzoNetUrlParts, RawHeaderValues) {
  const AnsiString header = "HTTP/1.1 200 OK\r\nContent-Length: 12\r\nX-Note: see Content-Type: here\r\nServer:  x \r\nLast: v";
  struct Case {
    AnsiString param;
    AnsiString value;
  };
  const Case cases[] = {
      {"Content-Length", "12"},
      {"length", "12"},              // found inside another name
      {"content-type", "here"},      // the first occurrence anywhere counts, also inside a value
      {"SERVER", "x"},
      {"Last", ""},                  // no line feed follows in the header itself
      {"Missing", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    EXPECT_EQ(TzoNet::GetHttpRawHeaderValue(c.param, header), c.value);
  }
}

}  // namespace
}  // namespace zo
