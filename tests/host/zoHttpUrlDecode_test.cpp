/*
 * Tests the URL decoding helpers. HttpPercentDecode turns %XX byte escapes and %uXXXX code-unit
 * escapes into a String. HttpUnescapeQueryPart decodes only upper-case hex escapes and returns raw
 * bytes. HttpDecodePlainQuery splits a query into TzoUrlParams and reports an "encoding" parameter
 * through its out argument. Case tables and a comparison with Python pin the results.
 */
#include "host/zoHttpUrlDecode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(HttpUrlDecode, PercentDecodeReadsByteAndUnitEscapes) {
  struct Case {
    std::string in;
    String out;
    const char* note;
  };
  // A %u escape is tried first. When its four hex digits are missing or bad, the percent stays
  // literal and is not retried as a byte escape, so "%uZZZZ" passes through whole. One hex digit
  // at the very end is still taken, so "x%4" yields byte 4. In "%%41" the first percent has no hex
  // after it and is kept, then %41 gives A.
  const Case cases[] = {
      {"a%20b", u"a b", "byte escape"},
      {"%41%4a%4A", u"AJJ", "hex digits of either case"},
      {"%C3%A4", u"\u00E4", "bytes read as UTF-8"},
      {"%u00E4", u"\u00E4", "unit escape"},
      {"%U00e4x", u"\u00E4x", "unit escape, either case"},
      {"%uD83D%uDE00", u"\U0001F600", "surrogate pair joins"},
      {"%uD83Dx", u"\uFFFDx", "lone high surrogate"},
      {"%uDE00", u"\uFFFD", "lone low surrogate"},
      {"%uZZZZ", u"%uZZZZ", "bad unit escape is not read as a byte escape"},
      {"%u12", u"%u12", "short unit escape, no byte escape either"},
      {"%zz", u"%zz", "not hex"},
      {"%4g", u"%4g", "half hex"},
      {"abc%", u"abc%", "percent last"},
      {"x%4", u"x\x04", "one digit at the end"},
      {"%2541", u"%41", "decoded bytes are not decoded again"},
      {"%%41", u"%A", "percent before an escape"},
      {"%E4", u"\uFFFD", "invalid UTF-8"},
      {"%00a", String(u"\0a", 2), "NUL byte kept"},
      {"", u"", "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(HttpPercentDecode(c.in), c.out);
  }
}

TEST(HttpUrlDecode, PercentDecodeMatchesPythonOnValidEscapes) {
  const std::string encoded = "%2Fp%C3%A4th%20%E2%82%AC%F0%9F%98%80-x_y.z~";
  // Python's urllib.parse.unquote does not read %u escapes, so the input keeps to well-formed %XX
  // escapes.
  const std::string expected = test::Python(
      "import sys,urllib.parse;sys.stdout.write(urllib.parse.unquote(sys.stdin.read()))", encoded);
  EXPECT_EQ(HttpPercentDecode(encoded), Utf8ToString(expected));
}

TEST(HttpUrlDecode, PercentDecodeIsLinearOnHostileInput) {
  // Long runs of escape starts that never complete must neither crash nor slow down.
  std::string hostile;
  // Each "%u%" group is three characters that never complete an escape, 300000 in all. Output as
  // long as the input shows every character passed through literally.
  for (int i = 0; i < 100000; ++i) hostile += "%u%";
  const String out = HttpPercentDecode(hostile);
  EXPECT_EQ(out.size(), hostile.size());
}

TEST(HttpUrlDecode, UnescapeQueryPartTakesUpperCaseDigitsOnce) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"%41", "A"}, {"%2F", "/"}, {"%2f", "%2f"},    {"%2520", "%20"},
      {"%4", "%4"}, {"%", "%"},   {"a%E4", "a\xE4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(HttpUnescapeQueryPart(c.in), c.out);
  }
}

TEST(HttpUrlDecode, PlainQuerySplitsNamesAndValues) {
  // Starting from a non-None value shows the call overwrites the out argument even when no
  // encoding parameter is present.
  TzoEncoding encoding = zoENC_Mega;
  const TzoUrlParams params =
      HttpDecodePlainQuery("a=b+c&&AuthCode=%20tok%20& n%20a =1=2&bare&name=%C3%A4", encoding);
  EXPECT_EQ(encoding, zoENC_None);
  struct Expected {
    String param;
    String value;
    std::string raw;
  };
  const std::vector<Expected> expected = {
      {u"A", u"b c", "b c"},   {u"", u"", ""},     {u"AUTHCODE", u"tok", " tok "},
      {u"N A", u"1=2", "1=2"}, {u"BARE", u"", ""}, {u"NAME", u"\u00E4", "\xC3\xA4"},
  };
  ASSERT_EQ(params.size(), expected.size());
  for (size_t i = 0; i < params.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(params[i].Param, expected[i].param);
    EXPECT_EQ(params[i].Value, expected[i].value);
    EXPECT_EQ(params[i].RawValue, expected[i].raw);
    EXPECT_EQ(params[i].Encoding, zoENC_None);
  }
}

TEST(HttpUrlDecode, PlainQueryEdges) {
  TzoEncoding encoding = zoENC_Mega;
  EXPECT_TRUE(HttpDecodePlainQuery("", encoding).empty());
  EXPECT_EQ(encoding, zoENC_None);

  // A trailing "&" still produces an empty second entry.
  const TzoUrlParams trailing = HttpDecodePlainQuery("a&", encoding);
  ASSERT_EQ(trailing.size(), 2u);
  EXPECT_EQ(trailing[1].Param, u"");

  // A value once escaped by a sender ("%20" sent as "%2520") comes back as it was sent.
  EXPECT_EQ(HttpDecodePlainQuery("v=100%2520", encoding)[0].Value, u"100%20");
}

TEST(HttpUrlDecode, CodedQueryIsReportedAndLeftUndecoded) {
  struct Case {
    std::string query;
    TzoEncoding encoding;
  };
  // The name and its value match regardless of case ("ENCODING=Mega"). An unrecognised value such
  // as rot13 reports zoENC_None and lets the values be decoded as usual. The Encoding field of
  // each parameter stays None; only the out argument carries the result.
  const Case cases[] = {
      {"encoding=b64&a=YWJj", zoENC_Base64}, {"a=x&ENCODING=Mega&data=Zm9v", zoENC_Mega},
      {"encoding=dcw&a=1", zoENC_DCW},       {"encoding=internal", zoENC_Internal},
      {"encoding=rot13&a=%20x", zoENC_None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    // zoENC_Strong is expected by no case, so each call is seen to write the out argument.
    TzoEncoding encoding = zoENC_Strong;
    const TzoUrlParams params = HttpDecodePlainQuery(c.query, encoding);
    EXPECT_EQ(encoding, c.encoding);
    for (const TzoUrlParam& p : params) EXPECT_EQ(p.Encoding, zoENC_None);
  }
  TzoEncoding encoding = zoENC_None;
  const TzoUrlParams coded = HttpDecodePlainQuery("encoding=base64&a=%20YWJj", encoding);
  EXPECT_EQ(coded[1].Value, u" YWJj");  // not decoded, not trimmed
}

}  // namespace
}  // namespace zo
