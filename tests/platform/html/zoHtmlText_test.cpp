#include "platform/html/zoHtmlText.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(HtmlText, RendersTheBodyText) {
  struct Case {
    std::string html;
    std::string expected;
  };
  const Case cases[] = {
      {"<html><head><title>T</title><style>p{}</style></head><body><p>Hello <b>big</b>\n   world</p>"
       "<p>Second&nbsp;line &amp; more</p><script>var x = 1;</script></body></html>",
       "Hello big world\r\nSecond\xC2\xA0line & more"},
      {"one<br>two<br><br>three", "one\r\ntwo\r\n\r\nthree"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\r\nc"},
      {"  <div> <div>nested</div> </div>  ", "nested"},
      {"unclosed <p>para <i>italic", "unclosed\r\npara italic"},
      {"Gr&uuml;&szlig;e &#8364;", "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"},
      {"", ""},
      {"<head><title>only</title></head>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(HtmlToPlainText(c.html), c.expected);
  }
}

TEST(HtmlText, DeepNestingDoesNotExhaustTheStack) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<div>";
  html += "deep";
  EXPECT_EQ(HtmlToPlainText(html), "deep");
}

}  // namespace
}  // namespace zo::platform
