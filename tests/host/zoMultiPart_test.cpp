/*
 * Checks how TzoNet::ParseMultiPartData splits multipart/form-data bodies built with Part, and how
 * the lookups by part name and header work on the result. Two browser-like bodies must split
 * exactly as the python email package splits them, with OurSplit printing our parts in the
 * script's line format so the two outputs compare as strings. Further tests pin the header
 * handling, the plain-text reading of Content-Disposition, a part with no headers and the false
 * results for bad or cut-short bodies.
 */
#include "host/zoMultiPart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/zoNet.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

// python's email package splits the body as a multipart/form-data message: per part one line of
// name, file name, content type and the content in hexadecimal.
constexpr char kPythonSplit[] = R"(import sys, email, email.policy
data = sys.stdin.buffer.read()
b = data.split(b'\r\n', 1)[0][2:]
msg = email.message_from_bytes(b'Content-Type: multipart/form-data; boundary="' + b + b'"\r\n\r\n' + data,
                               policy=email.policy.HTTP)
for part in msg.iter_parts():
    print(part.get_param('name', header='content-disposition') or '', part.get_filename() or '',
          part.get('Content-Type', ''), part.get_payload(decode=True).hex(), sep='|')
)";

// Must print exactly what kPythonSplit prints: the four fields joined by "|" and a newline after
// each part, so any difference in name, file name, content type or bytes shows up in the
// comparison.
std::string OurSplit(const TMultiParts& parts) {
  std::string out;
  for (const TMultiPart& part : parts) {
    out += part.Name + "|" + StringToAnsi(part.FileName) + "|" + part.CType + "|" + test::Hex(part.Data, true) + "\n";
  }
  return out;
}

// Each header line brings its own CRLF, so the extra CRLF here is the blank line that ends the
// headers, and the CRLF after the content belongs to the next delimiter; callers append the
// closing "--boundary--" themselves.
std::string Part(const std::string& boundary, const std::string& headers, const std::string& content) {
  return "--" + boundary + "\r\n" + headers + "\r\n" + content + "\r\n";
}

TEST(TzoNetMultiPart, BrowserBodiesSplitAsPythonSplitsThem) {
  // The content holds CR, LF, a NUL, high bytes, a blank-line sequence and near-copies of the
  // delimiter ("-XyZ" and "--Xy"), so the parser must not end the part at anything short of a full
  // CRLF "--XyZ".
  const std::string binary = "A\rB\nC" + std::string(1, '\0') + "D\xff\xfe\r\n\r\n-XyZ\r\n--Xy" + test::AllBytes();
  const std::vector<std::string> bodies = {
      Part("XyZ", "Content-Disposition: form-data; name=\"title\"\r\n", "Hello") +
          Part("XyZ", "Content-Disposition: form-data; name=\"file\"; filename=\"a.bin\"\r\nContent-Type: application/octet-stream\r\n",
               binary) +
          "--XyZ--\r\n",
      Part("----WebKitFormBoundary7MA4YWxkTrZu0gW", "Content-Disposition: form-data; name=\"empty\"\r\n", "") +
          Part("----WebKitFormBoundary7MA4YWxkTrZu0gW",
               "content-disposition: form-data; NAME=\"Up\"; FILENAME=\"my resume.txt\"\r\ncontent-type: text/plain\r\n",
               test::RandomBytes(10000, 7)) +
          "------WebKitFormBoundary7MA4YWxkTrZu0gW--\r\n",
  };
  // The second body also has lower-case header names, upper-case NAME= and FILENAME=, an empty
  // part and 10000 random bytes.
  for (const std::string& body : bodies) {
    TMultiParts parts;
    ASSERT_TRUE(TzoNet::ParseMultiPartData(body, parts, false));
    EXPECT_EQ(OurSplit(parts), test::Python(kPythonSplit, body));
  }
}

TEST(TzoNetMultiPart, PartsKeepHeadersAndAreFoundInAnyCase) {
  const std::string body = Part("b", "Content-Disposition: form-data; name=\"Title\"\r\n", "T") +
                           Part("b", "Content-Disposition: form-data; name=\"doc\"; filename=\"d\xe9.txt\"\r\n"
                                     "Content-Type: Text/HTML\r\nX-Extra :  spaced value \r\n",
                                "<p>") +
                           "--b--\r\n";
  TMultiParts parts;
  // With true the content type is lower-cased, header names are upper-cased and values are trimmed
  // ("X-Extra :  spaced value " gives "spaced value"), and the filename byte 0xE9 turns into é.
  ASSERT_TRUE(TzoNet::ParseMultiPartData(body, parts, true));
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].SORTL, "TITLE");
  EXPECT_EQ(parts[0].FileName, u"");
  EXPECT_EQ(parts[1].CType, "text/html");
  EXPECT_EQ(parts[1].FileName, u"d\u00e9.txt");  // read as Windows-1252
  const TzoKeyValueList expected = {{u"CONTENT-DISPOSITION", u"form-data; name=\"doc\"; filename=\"d\u00e9.txt\""},
                                    {u"CONTENT-TYPE", u"Text/HTML"},
                                    {u"X-EXTRA", u"spaced value"}};
  EXPECT_EQ(parts[1].Header, expected);

  // Lookup by name ignores case, and a missing name gives -1 or the default that was passed in.
  EXPECT_EQ(TzoNet::GetMultiPartId(parts, "title"), 0);
  EXPECT_EQ(TzoNet::GetMultiPartId(parts, "DOC"), 1);
  EXPECT_EQ(TzoNet::GetMultiPartId(parts, "none"), -1);
  EXPECT_EQ(TzoNet::GetMultiPartData(parts, "Doc", "dflt"), "<p>");
  EXPECT_EQ(TzoNet::GetMultiPartData(parts, "none", "dflt"), "dflt");
  EXPECT_EQ(TzoNet::GetMultiPartHeaderValue(parts[1], u"x-extra", u"d"), u"spaced value");
  EXPECT_EQ(TzoNet::GetMultiPartHeaderValue(parts[1], u"x-other", u"d"), u"d");

  // Parsing with false into the same list keeps the content type as it was written.
  ASSERT_TRUE(TzoNet::ParseMultiPartData(body, parts, false));
  EXPECT_EQ(parts[1].CType, "Text/HTML");
}

TEST(TzoNetMultiPart, ContentDispositionIsReadByPlainSearch) {
  struct Case {
    std::string disposition;
    AnsiString name;
    String fileName;
    const char* note;
  };
  // Name is taken from the first "NAME=" found anywhere, so "filename=" matches it first, and the
  // value is read up to the next quote whether or not it was quoted.
  const Case cases[] = {
      {"form-data; filename=\"f.txt\"; name=\"file\"", "f.txt", u"", "filename first: its NAME= is found first"},
      {"form-data; name=field; x=\"y\"", "ield; x=", u"", "unquoted: first character lost, runs to a quote"},
      {"form-data; name=field", "", u"", "unquoted without any quote: empty"},
      {"form-data", "", u"", "no name at all"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    TMultiParts parts;
    ASSERT_TRUE(TzoNet::ParseMultiPartData(Part("b", "Content-Disposition: " + c.disposition + "\r\n", "x") + "--b--\r\n",
                                           parts, false));
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].Name, c.name);
    EXPECT_EQ(parts[0].FileName, c.fileName);
  }
}

TEST(TzoNetMultiPart, PartWithoutHeaderLines) {
  TMultiParts parts;
  // No header lines at all: the blank line follows the delimiter straight away, and name and
  // content type stay empty.
  ASSERT_TRUE(TzoNet::ParseMultiPartData("--b\r\n\r\ncontent\r\n--b--\r\n", parts, false));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_TRUE(parts[0].Header.empty());
  EXPECT_EQ(parts[0].Name, "");
  EXPECT_EQ(parts[0].CType, "");
  EXPECT_EQ(parts[0].Data, "content");
}

TEST(TzoNetMultiPart, BadBodiesGiveFalse) {
  TMultiParts before(1);
  before[0].Name = "kept";
  TMultiParts parts = before;
  // Empty input returns false and leaves the list exactly as it was before the call.
  EXPECT_FALSE(TzoNet::ParseMultiPartData("", parts, false));
  EXPECT_EQ(parts, before);
  // Anything before the first delimiter, even a bare CRLF, is refused.
  EXPECT_FALSE(TzoNet::ParseMultiPartData("\r\n--b\r\n\r\nx\r\n--b--\r\n", parts, false));
  EXPECT_FALSE(TzoNet::ParseMultiPartData("no line feed", parts, false));

  // Cut short: the first part stays, the second has no end of its headers or no delimiter after it.
  const std::string first = Part("b", "Content-Disposition: form-data; name=\"a\"\r\n", "A");
  EXPECT_FALSE(TzoNet::ParseMultiPartData(first + "--b\r\nContent-Disposition: form-data; name=\"c\"", parts, false));
  // A part that is complete before the body breaks off stays in the list even though the call
  // returns false.
  ASSERT_GE(parts.size(), 1u);
  EXPECT_EQ(parts[0].Data, "A");
  // Without the closing delimiter the last part is not taken.
  EXPECT_FALSE(TzoNet::ParseMultiPartData(first + Part("b", "Content-Disposition: form-data; name=\"c\"\r\n", "C"), parts, false));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].Data, "A");
  // The closing delimiter is accepted without a CRLF after it.
  EXPECT_TRUE(TzoNet::ParseMultiPartData(first + "--b--", parts, false));
}

}  // namespace
}  // namespace zo
