/*
 * Checks TzoHTTPResponse through its public calls: the starting state, what Clear resets and what
 * it keeps, how headers are stored and found regardless of letter case, and how IsSafeHeaderText
 * screens header text.
 */
#include "host/zoHttpResponse.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoHTTPResponse, StartsAt200AndClearKeepsCharSetAndRawHeader) {
  TzoHTTPResponse response;
  EXPECT_EQ(response.Code(), 200);
  EXPECT_EQ(response.Headers().Count(), 0u);

  response.SetHeader(u"x-trace", "1");
  response.SetContentType(u"text/xml");
  response.SetContentEncoding(u"gzip");
  response.SetContentText("\xC3\xA4\xC3\xA4");
  response.SetCharSet("UTF-8");
  response.ContentStream() << "stream";
  // The content text is four bytes that form two characters in UTF-8, so the length counts bytes.
  // Text written to ContentStream earlier is not added to it.
  EXPECT_EQ(response.ContentLength(), 4);  // bytes, not characters

  response.Clear();
  // Clear sets the code to 0, not back to the constructor's 200. It empties headers, content
  // fields and the stream but keeps CharSet.
  EXPECT_EQ(response.Code(), 0);
  EXPECT_EQ(response.GetHeader(u"X-Trace"), "");
  EXPECT_EQ(response.ContentType(), u"");
  EXPECT_EQ(response.ContentEncoding(), u"");
  EXPECT_EQ(response.ContentLength(), 0);
  EXPECT_EQ(response.ContentStream().str(), "");
  EXPECT_EQ(response.CharSet(), "UTF-8");
  EXPECT_EQ(response.RawHeader(), "");
  response.ContentStream() << "again";  // the stream stays usable after Clear
  EXPECT_EQ(response.ContentStream().str(), "again");
}

TEST(TzoHTTPResponse, HeadersIgnoreCaseAndKeepTheLastSpelling) {
  TzoHTTPResponse response;
  response.SetHeader(u"Cache-Control", "no-cache");
  response.SetHeader(u"x-one", "1");
  // Setting a name again with different casing replaces the first entry where it stands instead of
  // appending, so the list stays at two entries.
  response.SetHeader(u"CACHE-control", "no-store");

  EXPECT_EQ(response.GetHeader(u"cache-CONTROL"), "no-store");
  EXPECT_EQ(response.GetHeader(u"missing"), "");
  TStringList names;
  names.Add(u"stale");
  // GetHeaderList empties the given list first, so the "stale" entry is gone afterwards.
  response.GetHeaderList(names);
  ASSERT_EQ(names.Count(), 2);
  EXPECT_EQ(names.Get(0), u"CACHE-control");  // replaced in place, newest spelling
  EXPECT_EQ(names.Get(1), u"x-one");

  // The sender sees the upper-cased key beside each header.
  const auto& entries = response.Headers().Entries();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].Key, u"CACHE-CONTROL");
  EXPECT_EQ(entries[0].Value.Value, "no-store");
}

TEST(TzoHTTPResponse, SafeHeaderTextRefusesLineBreaksAndNul) {
  EXPECT_TRUE(IsSafeHeaderText("text/html; charset=UTF-8"));
  // A CR or LF would end the header line and start another, so any line break, paired or lone, is
  // refused, as is an embedded NUL.
  EXPECT_FALSE(IsSafeHeaderText("a\r\nSet-Cookie: x"));
  EXPECT_FALSE(IsSafeHeaderText("a\nb"));
  // The explicit length of 3 keeps the NUL inside the std::string; a plain literal would stop at
  // it.
  EXPECT_FALSE(IsSafeHeaderText(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace zo
