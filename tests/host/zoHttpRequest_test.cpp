/*
 * Tests TzoHTTPRequest as built from an HttpRequestInput and as filled by setters. Path segments
 * and query items are decoded, a custom query decoder can be passed in, and headers and query
 * names are looked up in any case. Method words map to and from TzoHTTPCommands. GetRawHeader
 * output is rendered under a fixed clock and compared with values that python's email.utils,
 * hashlib and base64 compute. Further tests cover the refusal of line breaks in headers, what
 * Clear keeps and drops, and LoadFromFile's content type and failure cases.
 */
#include "host/zoHttpRequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using HeaderLines = std::vector<std::pair<std::string, std::string>>;

using test::Items;

// The rendered block as lines without their CR LF.
std::vector<std::string> Lines(const std::string& block) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Splits on CR LF. Any bytes after the last CR LF fail the expectation below, so a block not
  // ending in CR LF is reported.
  for (size_t end; (end = block.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(block.substr(start, end - start));
  }
  EXPECT_EQ(start, block.size()) << "block must end with CR LF";
  return lines;
}

// Runs one python3 oracle for several values: each expression's str() on its own line.
std::vector<std::string> PythonValues(const std::vector<std::string>& expressions) {
  // One python run evaluates every expression. The b64 helper turns raw digest bytes into base64
  // text.
  std::string script = "import base64,email.utils,hashlib\nb64=lambda b: base64.b64encode(b).decode()\n";
  for (const std::string& e : expressions) script += "print(" + e + ")\n";
  std::vector<std::string> values;
  const std::string out = test::Python(script);
  size_t start = 0;
  for (size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
    values.push_back(out.substr(start, end - start));
  }
  // Resizing keeps indexing by position within bounds even when python printed fewer lines; the
  // count check above has already failed in that case.
  EXPECT_EQ(values.size(), expressions.size());
  values.resize(expressions.size());
  return values;
}

TEST(TzoHTTPRequest, FilledFromAnIncomingRequest) {
  // Header names and values are trimmed, and a header with an empty name is dropped, leaving four.
  const HeaderLines headers = {
      {"Host", "example.org:5001"}, {"content-type", "  text/plain; charset=UTF-8  "},
      {" X-Spaced ", "  v  "},      {"", "nameless"},
      {"Content-Encoding", "gzip"},
  };
  const HttpRequestInput input{
      .Method = "post",
      .Path = "/a%20b/c/",
      .Query = "AuthCode=%20tok%20&Application=My+App",
      .Headers = headers,
      .Body = "\xC3\xA4",
      .ClientAddress = "192.0.2.7",
  };
  const TzoHTTPRequest request(input);

  EXPECT_EQ(request.CommandStr(), "POST");
  EXPECT_EQ(request.Command(), zoHC_Post);
  EXPECT_EQ(request.URIPath(), "/a%20b/c/");
  EXPECT_EQ(request.URIQueryUnparsed(), "AuthCode=%20tok%20&Application=My+App");
  EXPECT_EQ(request.URI(), "/a%20b/c/?AuthCode=%20tok%20&Application=My+App");
  EXPECT_EQ(Items(request.URIPathSegments()), (std::vector<String>{u"a b", u"c"}));
  EXPECT_EQ(request.ContentText(), "\xC3\xA4");
  EXPECT_EQ(request.ContentLength(), 2);
  EXPECT_EQ(request.GetHeader(u"Content-Type"), "text/plain; charset=UTF-8");
  EXPECT_EQ(request.GetHeader(u"x-spaced"), "v");
  EXPECT_EQ(request.Headers().Count(), 4u);  // the nameless line adds nothing
  EXPECT_EQ(request.ContentType(), u"text/plain; charset=UTF-8");
  EXPECT_EQ(request.ContentEncoding(), u"gzip");
  EXPECT_EQ(request.Host(), u"example.org:5001");
  EXPECT_EQ(request.IP(), u"192.0.2.7");
  // A query without an encoding item reads as zoENC_None. Values are percent-decoded and trimmed
  // ("%20tok%20" becomes "tok"), and "+" becomes a space.
  EXPECT_EQ(request.URIQueryEncoding(), zoENC_None);
  EXPECT_EQ(request.GetURIQueryItem(u"authcode"), u"tok");
  EXPECT_EQ(request.GetURIQueryItem(u"APPLICATION"), u"My App");
  EXPECT_EQ(request.Authentication().AuthType, zoHAT_None);
}

TEST(TzoHTTPRequest, PathSegments) {
  struct Case {
    const char* path;
    std::vector<String> segments;
  };
  // Empty or slash-only paths give no segments, while an empty segment between two slashes is
  // kept. A missing leading slash changes nothing. UTF-8 escapes and "%u" surrogate pairs are
  // decoded to one character each.
  const Case cases[] = {
      {"", {}},
      {"/", {}},
      {"//", {}},
      {"/x", {u"x"}},
      {"/a//b", {u"a", u"", u"b"}},
      {"a/b", {u"a", u"b"}},
      {"/%E2%82%AC/%uD83D%uDE00", {u"\u20AC", u"\U0001F600"}},
      {"/%2F/", {u"/"}},  // an escaped slash stays inside its segment
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const TzoHTTPRequest request(HttpRequestInput{.Method = "GET", .Path = c.path});
    EXPECT_EQ(Items(request.URIPathSegments()), c.segments);
    EXPECT_EQ(request.URI(), c.path);  // no "?" without a query
  }
}

TEST(TzoHTTPRequest, CodedQueryIsDecodedByDefault) {
  // With "encoding=b64", the query is marked Base64 and the User value is decoded, giving "ann".
  const TzoHTTPRequest request(
      HttpRequestInput{.Method = "GET", .Path = "/", .Query = "encoding=b64&User=YW5u"});
  EXPECT_EQ(request.URIQueryEncoding(), zoENC_Base64);
  EXPECT_EQ(request.GetURIQueryItem(u"user"), u"ann");
}

TEST(TzoHTTPRequest, QueryGoesThroughTheGivenDecoder) {
  AnsiString seen;
  // The decoder gets the raw query text, sets the encoding through its out parameter, and its
  // items become the request's query items. An exception thrown in it passes out of the
  // constructor.
  const UrlQueryDecoder decoder = [&seen](const AnsiString& query, TzoEncoding& encoding) {
    seen = query;
    encoding = zoENC_Mega;
    return TzoUrlParams{{u"ENCODING", u"mega", "mega", zoENC_None}, {u"USER", u"ann", "ann", zoENC_Mega}};
  };
  const TzoHTTPRequest request(
      HttpRequestInput{.Method = "GET", .Path = "/", .Query = "encoding=mega&data=x"}, decoder);
  EXPECT_EQ(seen, "encoding=mega&data=x");
  EXPECT_EQ(request.URIQueryEncoding(), zoENC_Mega);
  EXPECT_EQ(request.GetURIQueryItem(u"User"), u"ann");

  const UrlQueryDecoder failing = [](const AnsiString&, TzoEncoding&) -> TzoUrlParams {
    throw Exception(std::string("url expired"));
  };
  EXPECT_THROW(TzoHTTPRequest(HttpRequestInput{.Query = "encoding=internal&data=x"}, failing), Exception);
}

TEST(TzoHTTPRequest, HeadersAndQueryItemsIgnoreCase) {
  // Header names are kept as first written but found in any case. A query name set again in
  // another case replaces the earlier value and is listed in lower case. GetQueryList clears the
  // list first, so "stale" is gone.
  TzoHTTPRequest request;
  request.SetHeader(u"content-type", "text/xml");
  request.SetHeader(u"X-B", "1");
  EXPECT_EQ(request.GetHeader(u"Content-Type"), "text/xml");
  TStringList names;
  request.GetHeaderList(names);
  EXPECT_EQ(Items(names), (std::vector<String>{u"content-type", u"X-B"}));

  request.SetURIQueryItem(u"AuthCode", u"secret");
  request.SetURIQueryItem(u"authcode", u"replaced");
  request.SetURIQueryItem(u"x", u"1");
  EXPECT_EQ(request.GetURIQueryItem(u"AUTHCODE"), u"replaced");
  EXPECT_EQ(request.GetURIQueryItem(u"none"), u"");
  TStringList query;
  query.Add(u"stale");
  request.GetQueryList(query);
  EXPECT_EQ(Items(query), (std::vector<String>{u"authcode", u"x"}));
}

TEST(TzoHTTPRequest, CommandWords) {
  struct Word {
    const char* in;
    const char* kept;
    TzoHTTPCommands command;
  };
  // Words are upper-cased and kept even when unknown. Only exact method words map to a command, so
  // "option" gives zoHC_Unknown.
  const Word words[] = {
      {"get", "GET", zoHC_Get},
      {"Put", "PUT", zoHC_Put},
      {"POST", "POST", zoHC_Post},
      {"head", "HEAD", zoHC_Head},
      {"options", "OPTIONS", zoHC_Options},
      {"propPatch", "PROPPATCH", zoHC_Proppatch},
      {"view", "VIEW", zoHC_View},
      {"option", "OPTION", zoHC_Unknown},
      {"brew", "BREW", zoHC_Unknown},
      {"", "", zoHC_Unknown},
      {"g\xE9t", "G\xE9T", zoHC_Unknown},  // only ASCII letters are upper-cased
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.in);
    TzoHTTPRequest request;
    request.SetCommandStr(w.in);
    EXPECT_EQ(request.CommandStr(), w.kept);
    EXPECT_EQ(request.Command(), w.command);
  }

  struct Method {
    TzoHTTPCommands command;
    const char* word;
  };
  // zoHC_Unknown and zoHC_None both render as "PUT", and zoHC_Option renders as "OPTIONS", while
  // Command() still returns the value that was set.
  const Method methods[] = {
      {zoHC_Unknown, "PUT"},     {zoHC_None, "PUT"}, {zoHC_Put, "PUT"},     {zoHC_Option, "OPTIONS"},
      {zoHC_Options, "OPTIONS"}, {zoHC_Get, "GET"},  {zoHC_Mkcol, "MKCOL"}, {zoHC_Purge, "PURGE"},
  };
  for (const Method& m : methods) {
    SCOPED_TRACE(m.word);
    TzoHTTPRequest request;
    request.SetCommand(m.command);
    EXPECT_EQ(request.Command(), m.command);
    EXPECT_EQ(request.CommandStr(), m.word);
  }
}

// Members are built in declaration order, so clock_ exists before scoped_ installs it and outlives
// it on destruction.
class TzoHTTPRequestRawHeader : public ::testing::Test {
 protected:
  // 2006-01-02 15:04:05 UTC, a Monday.
  FixedClock clock_{std::chrono::system_clock::time_point(std::chrono::seconds(1136214245))};
  ScopedClock scoped_{clock_};
};

TEST_F(TzoHTTPRequestRawHeader, RendersTheSevenHeadersAfterTheCallersOwn) {
  TzoHTTPRequest request;
  request.SetCommand(zoHC_Get);
  request.SetHeader(u"X-Caller", "kept");
  request.SetHeader(u"user-agent", "replaced");

  // The caller's own header lines come first, with user-agent rewritten in its place. Date,
  // Accept-Encoding, Content-Type, Content-Length 0 and the MD5 of the empty body follow.
  const std::vector<std::string> lines = Lines(request.GetRawHeader());
  const std::vector<std::string> oracle =
      PythonValues({"email.utils.formatdate(1136214245, usegmt=True)", "b64(hashlib.md5(b'').digest())"});
  const std::vector<std::string> expected = {
      "X-Caller: kept",
      "User-Agent: NORVO 5.2",  // replaced in place, under the newest spelling
      "Date: " + oracle[0],    "Accept-Encoding: gzip",     "Content-Type: application/octet-stream",
      "Content-Length: 0",     "Content-MD5: " + oracle[1],
  };
  EXPECT_EQ(lines, expected);

  // A second call replaces the same headers rather than adding more.
  EXPECT_EQ(Lines(request.GetRawHeader()).size(), expected.size());
}

TEST_F(TzoHTTPRequestRawHeader, ContentTypeLengthDigestAndCredentials) {
  TzoHTTPRequest post;
  post.SetCommandStr("POST");
  // The length 9 keeps the leading NUL. The rendered Content-Length and Content-MD5 cover all nine
  // bytes.
  post.SetContentText(std::string("\x00\xFF\xC3\xA4 body", 9));
  post.Authentication().AuthType = zoHAT_Basic;
  post.Authentication().UserName = u"ann";
  post.Authentication().Password = u"p\u00E4ss:word";
  (void)post.GetRawHeader();
  // For Basic, "user:password" is encoded as cp1252 before base64, so "ä" is one byte, and the
  // colon inside the password is kept.
  const std::vector<std::string> oracle =
      PythonValues({"b64(hashlib.md5(b'\\x00\\xff\\xc3\\xa4 body').digest())",
                    "b64('ann:p\\u00e4ss:word'.encode('cp1252'))"});
  // A POST with no content type gets "multipart/form-data".
  EXPECT_EQ(post.GetHeader(u"Content-Type"), "multipart/form-data");
  EXPECT_EQ(post.GetHeader(u"Content-Length"), "9");
  EXPECT_EQ(post.GetHeader(u"Content-MD5"), oracle[0]);
  EXPECT_EQ(post.GetHeader(u"Authorization"), "Basic " + oracle[1]);

  TzoHTTPRequest typed;
  typed.SetCommand(zoHC_Post);
  typed.SetContentType(u"application/json");
  typed.Authentication().AuthType = zoHAT_Bearer;
  typed.Authentication().Token = u"t0k";
  (void)typed.GetRawHeader();
  // A content type set by the caller is kept, and a bearer token adds no Authorization header.
  EXPECT_EQ(typed.GetHeader(u"Content-Type"), "application/json");
  EXPECT_EQ(typed.GetHeader(u"Authorization"), "");
}

TEST_F(TzoHTTPRequestRawHeader, RefusesLineBreaksInHeaders) {
  struct Case {
    String name;
    std::string value;
  };
  // A CR LF, a bare LF or a NUL in a value, or a CR LF in a name, each make GetRawHeader throw
  // kMsgInvalidHeaderText.
  const Case cases[] = {
      {u"X-A", "v\r\nInjected: 1"},
      {u"X-A", "v\nw"},
      {u"X-A", std::string("v\0w", 3)},
      {u"X\r\nB", "v"},
  };
  for (const Case& c : cases) {
    TzoHTTPRequest request;
    request.SetHeader(c.name, c.value);
    try {
      (void)request.GetRawHeader();
      ADD_FAILURE() << "rendered an unsafe header";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), kMsgInvalidHeaderText.data());
    }
  }
  TzoHTTPRequest typed;
  // A line break in the content type is refused the same way.
  typed.SetContentType(u"text/plain\r\nX-Evil: 1");
  EXPECT_THROW((void)typed.GetRawHeader(), Exception);
}

TEST(TzoHTTPRequest, ClearKeepsMethodTargetQueryAndCredentials) {
  const HeaderLines headers = {{"Content-Type", "text/xml"}};
  TzoHTTPRequest request(
      HttpRequestInput{.Method = "PUT", .Path = "/p/q", .Query = "a=1", .Headers = headers, .Body = "xyz"});
  request.SetContentEncoding(u"gzip");
  request.ContentStream() << "data";
  request.Authentication().AuthType = zoHAT_Basic;

  // Clear drops the headers, content type, encoding, body and stream. It keeps the command, the
  // path and its segments, the query items and the authentication.
  request.Clear();
  EXPECT_EQ(request.Headers().Count(), 0u);
  EXPECT_EQ(request.ContentType(), u"");
  EXPECT_EQ(request.ContentEncoding(), u"");
  EXPECT_EQ(request.ContentText(), "");
  EXPECT_EQ(request.ContentStream().str(), "");
  EXPECT_EQ(request.Command(), zoHC_Put);
  EXPECT_EQ(request.URI(), "/p/q?a=1");
  EXPECT_EQ(request.URIPathSegments().Count(), 2);
  EXPECT_EQ(request.GetURIQueryItem(u"a"), u"1");
  EXPECT_EQ(request.Authentication().AuthType, zoHAT_Basic);
}

TEST(TzoHTTPRequest, LoadFromFile) {
  test::TempDir dir;
  // The length 8 keeps the NUL inside the PDF bytes.
  const std::string bytes("%PDF\x00\xFF\r\n", 8);
  test::WriteFileBytes(dir.Path() / "doc.PDF", bytes);
  test::WriteFileBytes(dir.Path() / "notes.unknownext", "n");
  std::filesystem::create_directory(dir.Path() / "folder.pdf");

  TzoHTTPRequest request;
  // The extension is matched in any case (".PDF" gives "application/pdf"), and an unknown
  // extension gives "text/plain".
  EXPECT_TRUE(request.LoadFromFile(Utf8ToString(dir.Folder() + "doc.PDF")));
  EXPECT_EQ(request.ContentText(), bytes);
  EXPECT_EQ(request.ContentLength(), 8);
  EXPECT_EQ(request.ContentType(), u"application/pdf");

  EXPECT_TRUE(request.LoadFromFile(Utf8ToString(dir.Folder() + "notes.unknownext")));
  EXPECT_EQ(request.ContentType(), u"text/plain");

  // A missing file or a folder returns false and leaves the content empty, clearing what an
  // earlier load put there.
  for (const char* missing : {"absent.pdf", "folder.pdf"}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(request.LoadFromFile(Utf8ToString(dir.Folder() + missing)));
    EXPECT_EQ(request.ContentText(), "");
  }
}

}  // namespace
}  // namespace zo
