/*
 * Tests TzoNet's URL handling: building URLs from scheme, host, port and path or from a root,
 * encoding the parameters under a TzoEncoding, reading parameters back out of a query, and the
 * percent-encoding codecs. Expected failures are matched by their exact exception message through
 * ExpectThrowWith. Some codec cases are compared with Python's urllib.parse through test::Python.
 * The expiry test installs a FixedClock with ScopedClock so that a freshly built URL can be aged.
 */
#include "host/zoUrlBuilding.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/text/zoClock.h"
#include "foundation/text/zoException.h"
#include "host/zoNet.h"
#include "platform/host/zoHost.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using namespace std::chrono_literals;
using Params = std::vector<String>;

// Fails when action returns normally and when the message differs. An exception of any other type
// is not caught here, so gtest fails the test on its own.
void ExpectThrowWith(const std::function<void()>& action, std::string_view message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected " << message;
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), message);
  }
}

// An encoding value that both BuildUrl overloads are expected to refuse with kMsgInvalidEncoding.
const TzoEncoding kOutOfRange = static_cast<TzoEncoding>(7);

// ---- building URLs ----

TEST(TzoNet, BuildUrlFromSchemeHostAndPort) {
  // An empty host means the local fully qualified name, so that expected URL has to be built at
  // run time.
  const AnsiString fqdn = StringToAnsi(Utf8ToString(platform::FullyQualifiedComputerName()));
  ASSERT_FALSE(fqdn.empty());
  struct Case {
    bool https;
    String host;
    int32_t port;
    String uri;
    Params params;
    TzoEncoding encoding;
    AnsiString expected;
  } cases[] = {
      {true, u"", 0, u"/status", {}, zoENC_None, "https://" + fqdn + "/status"},
      {false, u"h", 8080, u"", {u"a=1"}, zoENC_Base64, "http://h:8080"},
      {false, u"h", 8080, u"x", {u"a=b c"}, zoENC_None, "http://h:8080/x?a=b%20c"},
      {true, u"h", -1, u"/x", {}, zoENC_None, "https://h/x"},
      {true, u"h", 1, u"/x", {}, zoENC_Base64, "https://h:1/x?encoding=base64"},
      {false, u"hôst", 0, u"/ä", {}, zoENC_None, "http://h\xF4st/\xE4"},
  };
  // Port 0 and -1 leave the port out. An empty path drops the parameters and the encoding even
  // when both are given. A blank in a plain parameter becomes %20, and Base64 adds
  // encoding=base64. Non-ASCII host and path characters come out as single bytes, not as escapes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(TzoNet::BuildUrl(c.https, c.host, c.port, c.uri, c.params, c.encoding), c.expected);
  }
}

// The AnsiStringView overload always puts a slash before the path, so "/x" becomes "//x" and an
// empty path gives a lone slash. Port 443 is written out even for https.
TEST(TzoNet, BuildUrlWithAnsiUriAlwaysAddsTheSlash) {
  EXPECT_EQ(TzoNet::BuildUrl(false, u"h", -1, AnsiStringView("/x")), "http://h//x");
  EXPECT_EQ(TzoNet::BuildUrl(true, u"h", 443, AnsiStringView("")), "https://h:443/");
  EXPECT_EQ(TzoNet::BuildUrl(true, u"h", 0, AnsiStringView("a\xE4")), "https://h/a\xE4");
}

// The two-argument form avoids a doubled slash between root and uri, and with an empty root it
// drops one leading slash of "//u". The form that takes parameters only adds a slash when the root
// lacks one. A character the ANSI conversion cannot hold comes out as ?.
TEST(TzoNet, BuildUrlFromRoot) {
  struct Case {
    String root;
    String uri;
    AnsiString twoArguments;
    AnsiString withNoParameters;
  } cases[] = {
      {u"http://r/", u"/u", "http://r/u", "http://r//u"},
      {u"http://r", u"u", "http://r/u", "http://r/u"},
      {u"", u"u", "u", "u"},
      {u"", u"//u", "/u", "//u"},
      {u"http://r", u"", "http://r/", "http://r/"},
      {u"http://r/€", u"✓", "http://r/\x80/?", "http://r/\x80/?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.twoArguments);
    EXPECT_EQ(TzoNet::BuildUrl(c.root, c.uri), c.twoArguments);
    EXPECT_EQ(TzoNet::BuildUrl(c.root, c.uri, Params{}, zoENC_None), c.withNoParameters);
  }
  // Parameters are joined with &, an entry without = passes unchanged, and the blank inside a
  // value is escaped as %20.
  EXPECT_EQ(TzoNet::BuildUrl(u"http://r", u"u", Params{u"a=b c", u"flag"}, zoENC_None), "http://r/u?a=b%20c&flag");
}

// Both overloads refuse an out-of-range encoding. DCW is refused only when there are parameters to
// encode; with none, it just appends encoding=dcw.
TEST(TzoNet, BuildUrlRefusesUnknownAndDcwCodings) {
  ExpectThrowWith([] { (void)TzoNet::BuildUrl(u"r", u"u", Params{}, kOutOfRange); }, kMsgInvalidEncoding);
  ExpectThrowWith([] { (void)TzoNet::BuildUrl(true, u"h", 0, u"", Params{}, kOutOfRange); }, kMsgInvalidEncoding);
  ExpectThrowWith([] { (void)TzoNet::BuildUrl(u"r", u"u", Params{u"a=1"}, zoENC_DCW); }, kMsgUnsupportedEncoding);
  EXPECT_EQ(TzoNet::BuildUrl(u"r", u"u", Params{}, zoENC_DCW), "r/u?encoding=dcw");
}

// Mega packs the parameters into one data= value. Parsing reports the encoding and returns entries
// whose names match without regard to case. The entries also include encoding, read back as
// base64, and buildtime, and the entry at index 1 is marked Base64.
TEST(TzoNet, KeyedUrlsParseBackToTheirParameters) {
  const AnsiString url = TzoNet::BuildUrl(false, u"h", 5001, u"/doc", Params{u"id=42", u"name=Jörg"}, zoENC_Mega);
  const std::string prefix = "http://h:5001/doc?encoding=mega&data=";
  ASSERT_TRUE(url.starts_with(prefix));
  TzoEncoding encoding = zoENC_None;
  // ParseUrlParams takes a bare query, so only the text after the first ? is passed to it.
  const TzoUrlParams params = TzoNet::ParseUrlParams(AnsiStringView(url).substr(url.find('?') + 1), encoding);
  EXPECT_EQ(encoding, zoENC_Mega);
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"id", params, u""), u"42");
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"Name", params, u""), u"Jörg");
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"encoding", params, u""), u"base64");
  EXPECT_TRUE(TzoNet::UrlParamExists(u"buildtime", params));
  EXPECT_EQ(params[1].Encoding, zoENC_Base64);
}

// A slash is appended unless the text already ends in one. Empty text stays empty, and a trailing
// backslash does not count as a slash.
TEST(TzoNet, CheckRootUrlSuffix) {
  const std::pair<String, String> cases[] = {
      {u"", u""}, {u"/", u"/"}, {u"http://r/", u"http://r/"}, {u"http://r", u"http://r/"}, {u"a\\", u"a\\/"}};
  for (const auto& [url, expected] : cases) {
    SCOPED_TRACE(StringToUtf8(url));
    EXPECT_EQ(TzoNet::CheckRootUrlSuffix(url), expected);
  }
}

// ---- URL parameters ----

TEST(TzoNet, LookupsTakeTheFirstEntryOfTheUpperCasedName) {
  // Names are stored upper-cased, and lookups upper-case the requested name, non-ASCII letters
  // included. The first match wins, so the second A is never returned.
  const TzoUrlParams params = {
      {u"A", u"first", "first", zoENC_None},
      {u"ÄPFEL", u"trimmed", "\xE4 raw ", zoENC_Base64},
      {u"A", u"second", "second", zoENC_None},
  };
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"a", params, u"d"), u"first");
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"äpfel", params, u"d"), u"trimmed");
  // With the raw flag, the value comes from RawValue read as ANSI, so its blanks are kept; a
  // missing name still returns the default.
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"äpfel", params, u"d", true), u"ä raw ");
  EXPECT_EQ(TzoNet::GetUrlParamValue(u"missing", params, u"d", true), u"d");
  EXPECT_EQ(TzoNet::GetRawUrlParamValue(u"Äpfel", params, "d"), "\xE4 raw ");
  EXPECT_EQ(TzoNet::GetRawUrlParamValue(u"b", params, "d"), "d");
  EXPECT_TRUE(TzoNet::UrlParamExists(u"a", params));
  // The requested name is not trimmed, so "a " finds nothing.
  EXPECT_FALSE(TzoNet::UrlParamExists(u"a ", params));
  EXPECT_FALSE(TzoNet::UrlParamExists(u"", TzoUrlParams{}));
}

TEST(TzoNet, ParseUrlParamsMapsTheDecodedEntries) {
  // Empty text yields no entries and resets the out-parameter to None, even though it arrived as
  // Mega.
  TzoEncoding encoding = zoENC_Mega;
  EXPECT_TRUE(TzoNet::ParseUrlParams("", encoding).empty());
  EXPECT_EQ(encoding, zoENC_None);

  // The encoding=strong entry sets the out-parameter and marks the later entries Strong, while
  // that entry itself stays None. The empty segment between && is kept as an entry with an empty
  // name, and %C3%A4 stays as two raw bytes in RawValue.
  const TzoUrlParams params = TzoNet::ParseUrlParams("encoding=strong&x=y+z&&AuthCode=%C3%A4", encoding);
  EXPECT_EQ(encoding, zoENC_Strong);
  ASSERT_EQ(params.size(), 4u);
  EXPECT_EQ(params[0].Encoding, zoENC_None);
  EXPECT_EQ(params[1].Param, u"X");
  EXPECT_EQ(params[1].Encoding, zoENC_Strong);
  EXPECT_EQ(params[2].Param, u"");
  EXPECT_EQ(params[3].Param, u"AUTHCODE");
  EXPECT_EQ(params[3].RawValue, "\xC3\xA4");
}

// Internal encoding embeds the build time. The URL is built under a fixed clock, and the clock is
// then moved 25 hours. Parsing must throw kMsgUrlExpired and leave the encoding out-parameter
// untouched.
TEST(TzoNet, ParseUrlParamsPassesExpiryOn) {
  FixedClock clock(std::chrono::system_clock::time_point(std::chrono::seconds(1718000000)));
  const ScopedClock scoped(clock);
  const AnsiString url = TzoNet::BuildUrl(u"", u"x", Params{u"a=1"}, zoENC_Internal);
  // With an empty root and uri x, the URL starts with "x?", so dropping two characters leaves the
  // bare query.
  const AnsiString query = url.substr(2);
  clock.Advance(25h);
  TzoEncoding encoding = zoENC_Base64;
  ExpectThrowWith([&] { (void)TzoNet::ParseUrlParams(query, encoding); }, kMsgUrlExpired);
  EXPECT_EQ(encoding, zoENC_Base64);
}

// ---- URL-part codecs ----

TEST(TzoNet, EncodersMatchPythonQuote) {
  // Every ASCII byte except NUL, followed by a two-byte, a three-byte and a four-byte character,
  // goes through all three encoders and through Python's quote. EncodeUrlPart escapes everything
  // but the unreserved characters and writes ~ as %7E. EncodeUrlPartW also keeps * unescaped, and
  // PercentEncode keeps /, : and ~.
  std::string all;
  for (int b = 1; b < 128; ++b) all.push_back(static_cast<char>(b));
  const String text = Utf8ToString(all) + u"ä€𝄞";
  const std::string utf8 = StringToUtf8(text);
  // quote keeps "~" as well; our part encoders write it as %7E.
  const std::string quoted = test::Python(
      "import sys,urllib.parse\n"
      "b=sys.stdin.buffer.read()\n"
      "q=urllib.parse.quote(b,safe='').replace('~','%7E')\n"
      "print(q); print(q.replace('%2A','*')); print(urllib.parse.quote(b,safe='/:'))\n",
      utf8);
  const size_t first = quoted.find('\n');
  const size_t second = quoted.find('\n', first + 1);
  EXPECT_EQ(TzoNet::EncodeUrlPart(utf8), quoted.substr(0, first));
  EXPECT_EQ(TzoNet::EncodeUrlPartW(text), quoted.substr(first + 1, second - first - 1));
  // Python's print ends each line with a newline, so the third line drops that final character.
  EXPECT_EQ(TzoNet::PercentEncode(text), quoted.substr(second + 1, quoted.size() - second - 2));
}

TEST(TzoNet, EncodersOnSingleCharacters) {
  // EncodeUrlPart works on bytes, so a single high byte is one escape. The wide encoders go
  // through UTF-8 first, so ä becomes two escapes.
  EXPECT_EQ(TzoNet::EncodeUrlPart(" *\xE4"), "%20%2A%E4");
  EXPECT_EQ(TzoNet::EncodeUrlPartW(u" *ä"), "%20*%C3%A4");
  EXPECT_EQ(TzoNet::PercentEncode(u" *ä~/:"), "%20%2A%C3%A4~/:");
  EXPECT_EQ(TzoNet::EncodeUrlPart(""), "");
}

TEST(TzoNet, DecodeUrlPartReadsUpperCaseEscapesOnce) {
  // Only uppercase hex digits form an escape, and each escape is decoded once. A % without two
  // valid digits is copied as is, so "%%41" keeps the first % and decodes the rest, and "%00"
  // yields a NUL byte.
  const std::pair<AnsiString, AnsiString> cases[] = {
      {"%41", "A"},   {"%2520", "%20"}, {"%2f", "%2f"}, {"a%4", "a%4"},
      {"%", "%"},     {"%%41", "%A"},   {"%E4x", "\xE4x"}, {"%00", std::string(1, '\0')},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TzoNet::DecodeUrlPart(text), expected);
  }
  // The inverse of both part encoders.
  const std::string bytes = "a b*~\xE4%/";
  // This round trip covers a blank, *, ~, a high byte, % and /.
  EXPECT_EQ(TzoNet::DecodeUrlPart(TzoNet::EncodeUrlPart(bytes)), bytes);
}

// Here %u and %U take four hex digits of either case, and a plain escape also accepts lowercase
// digits; a single trailing digit, as in "%4", still decodes. Decoded bytes are read as UTF-8: a
// surrogate pair joins into one character, while invalid bytes and a lone surrogate become U+FFFD.
TEST(TzoNet, PercentDecode) {
  const std::pair<AnsiString, String> cases[] = {
      {"%u00E4", u"ä"},
      {"%U20ac!", u"€!"},
      {"%41", u"A"},
      {"%zz", u"%zz"},
      {"ab%", u"ab%"},
      {"%4", u"\x04"},
      {"%u12", u"%u12"},           // too short for %u: the two-digit reading fails on "u1"
      {"%uzzzz", u"%uzzzz"},       // no two-digit reading after a failed %u
      {"%2541", u"%41"},           // inserted bytes are not decoded again
      {"%u0025u0041", u"%u0041"},  // nor after a %u escape
      {"%C3%A4%c3%a4", u"ää"},
      {"%uD834%uDD1E", u"𝄞"},
      {"%uD834x", u"\uFFFDx"},
      {"%E4", u"\uFFFD"},
      {"", u""},
  };
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(TzoNet::PercentDecode(text), expected);
  }
}

TEST(TzoNet, PercentDecodeMatchesPythonUnquote) {
  // Valid, invalid, lowercase and double escapes are compared with Python's unquote. The round
  // trip through PercentEncode must return the original, four-byte character included.
  const std::string text = "a%20b%2fc%C3%A4%zz%E2%82%ACx%41%4g%%2541";
  EXPECT_EQ(StringToUtf8(TzoNet::PercentDecode(text)),
            test::Python("import sys,urllib.parse\nsys.stdout.write(urllib.parse.unquote(sys.stdin.read()))\n", text));
  EXPECT_EQ(TzoNet::PercentDecode(TzoNet::PercentEncode(u"a b/ä€𝄞~%")), u"a b/ä€𝄞~%");
}

}  // namespace
}  // namespace zo
