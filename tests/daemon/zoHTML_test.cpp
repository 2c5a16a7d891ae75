/*
 * Checks the HTML helper's output byte for byte: attribute builders, single tags, parsing and
 * naming of HTML versions, whole page rendering and the service status page. Tags end in CRLF and
 * their text is passed through unescaped. A style starting with "." or "#" becomes a class or id
 * attribute. RenderPage is driven with both its list form and its single-value form of metas,
 * stylesheets and scripts, and with version texts that add a "?v=" suffix to linked files. A
 * specification outside the known versions must throw the invalid-version message.
 */
#include "daemon/zoHTML.h"

#include <gtest/gtest.h>

#include <string>

#include "config/zoNorvo.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

TEST(TzoHTML, AttributesAndTags) {
  struct Case {
    AnsiString got;
    AnsiString expected;
    const char* note;
  };
  const Case cases[] = {
      {TzoHTML::StyleAttribute(u".splashinfotext"), " class=\"splashinfotext\"", "class style"},
      {TzoHTML::StyleAttribute(u"#infobox"), " id=\"infobox\"", "id style"},
      {TzoHTML::StyleAttribute(u"big"), " big", "plain style gets a blank"},
      {TzoHTML::StyleAttribute(u" style=\"a:b\""), " style=\"a:b\"", "leading blank kept as is"},
      {TzoHTML::StyleAttribute(u""), "", "no style"},
      {TzoHTML::DOMIdAttribute(u""), "", "no id"},
      {TzoHTML::DOMIdAttribute(u"x\u00E4"), " id=\"x\xC3\xA4\"", "id as UTF-8"},
      {TzoHTML::tagDIV(u"#box", "c", u"dom"), "<div id=\"dom\" id=\"box\">c</div>\r\n", "DOMId first, then # style"},
      {TzoHTML::tagSPAN(u".k", "<i>t</i>"), "<span class=\"k\"><i>t</i></span>\r\n", "span, text not escaped"},
      {TzoHTML::tagP(u"", "t"), "<p>t</p>\r\n", "bare p"},
      {TzoHTML::tagA(u".l", "go", u"/a?b=\"c\"", u"i"), "<a id=\"i\" class=\"l\" href=\"/a?b=\"c\"\">go</a>\r\n",
       "href after style, value unchanged"},
      {TzoHTML::tagIMG(u"big", u"/p.png"), "<img big src=\"/p.png\">\r\n", "img has no closing tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_EQ(c.got, c.expected);
  }
}

// Only the exact texts 5.1, 5.0 and 4.01 are recognised. A bare 5, a leading blank or no text all
// give zoHTML_Unknown, and the Str function maps each value back to its text.
TEST(TzoHTML, HtmlVersionWords) {
  struct Case {
    const char16_t* text;
    TzoHTMLSpec version;
  };
  const Case cases[] = {{u"5.1", zoHTML_5_1}, {u"5.0", zoHTML_5_0}, {u"4.01", zoHTML_4_01},
                        {u"5", zoHTML_Unknown}, {u" 5.0", zoHTML_Unknown}, {u"", zoHTML_Unknown}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.text));
    EXPECT_EQ(TzoHTML::GetHTMLSpecification(c.text), c.version);
  }
  EXPECT_EQ(TzoHTML::GetHTMLSpecificationStr(zoHTML_Unknown), u"Unknown");
  EXPECT_EQ(TzoHTML::GetHTMLSpecificationStr(zoHTML_4_01), u"4.01");
  EXPECT_EQ(TzoHTML::GetHTMLSpecificationStr(zoHTML_5_0), u"5.0");
  EXPECT_EQ(TzoHTML::GetHTMLSpecificationStr(zoHTML_5_1), u"5.1");
}

// Entries starting with "<" are copied as given, while paths become link or script elements with
// ?v=1.2 appended, and the icon gets the same suffix. The meta order is author, publisher,
// generator, description, keywords, then the extra metas. Body lines are split on "\n", end in
// CRLF and are indented four blanks on top of their own, so "  <p>two</p>" ends up six blanks
// deep. The lang value holds the byte E4 while the title holds C3 A4.
TEST(TzoHTML, RenderPageHtml5WithEveryPart) {
  TStringList metas;
  metas.Add(u"<meta name=\"robots\" content=\"none\">");
  TStringList sheets;
  sheets.Add(u"/pub/a.css");
  sheets.Add(u"<style>b{}</style>");
  TStringList scripts;
  scripts.Add(u"/pub/s.js");
  scripts.Add(u"<script>x()</script>");
  const AnsiString page =
      TzoHTML::RenderPage(u"T\u00E4", u"Au", u"Pub", u"Desc", u"k1,k2", u"", u"d\u00E4", zoHTML_5_0, metas, sheets,
                          scripts, u"/f.ico", "<p>one</p>\n  <p>two</p>", u"1.2");
  const AnsiString expected =
      "<!DOCTYPE html>\r\n"
      "<html lang=\"d\xE4\" translate=\"no\">\r\n"
      "  <head>\r\n"
      "    <meta charset=\"UTF-8\">\r\n"
      "    <meta name=\"author\" content=\"Au\">\r\n"
      "    <meta name=\"publisher\" content=\"Pub\">\r\n"
      "    <meta name=\"generator\" content=\"NORVO Stowgate HTML renderer\">\r\n"
      "    <meta name=\"description\" content=\"Desc\">\r\n"
      "    <meta name=\"keywords\" content=\"k1,k2\">\r\n"
      "    <meta name=\"robots\" content=\"none\">\r\n"
      "    <title>T\xC3\xA4</title>\r\n"
      "    <link rel=\"stylesheet\" type=\"text/css\" href=\"/pub/a.css?v=1.2\">\r\n"
      "    <style>b{}</style>\r\n"
      "    <link rel=\"shortcut icon\" type=\"image/x-icon\" href=\"/f.ico?v=1.2\">\r\n"
      "    <script src=\"/pub/s.js?v=1.2\"></script>\r\n"
      "    <script>x()</script>\r\n"
      "  </head>\r\n"
      "  <body>\r\n"
      "    <p>one</p>\r\n"
      "      <p>two</p>\r\n"
      "  </body>\r\n"
      "</html>\r\n";
  EXPECT_EQ(page, expected);
}

TEST(TzoHTML, RenderPageVariants) {
  // Fixes every argument except specification, version, body and charset, and uses the
  // single-value form with one stylesheet, one script and an icon.
  const auto render = [](TzoHTMLSpec spec, StringView version, AnsiStringView body, StringView charset = u"") {
    return TzoHTML::RenderPage(u"T", u"", u"", u"", u"", charset, u"EN", spec, u"", u"/a.css", u"/s.js", u"/f.ico",
                               body, version);
  };
  struct Case {
    AnsiString page;
    std::string mustHave;
    std::string mustLack;
    const char* note;
  };
  const Case cases[] = {
      {render(zoHTML_4_01, u"", "x", u"ISO-8859-1"),
       "<html>\r\n  <head>\r\n    <meta http-equiv=\"content-type\" content=\"text/html; charset=ISO-8859-1\">\r\n",
       "DOCTYPE", "4.01: no doctype"},
      {render(zoHTML_Unknown, u"", "x"), "charset=UTF-8\">", "lang=", "unknown renders as 4.01, empty charset is UTF-8"},
      {render(zoHTML_5_1, u"0.0.0.0", "x"), "href=\"/a.css\">", "?v=", "version 0.0.0.0 adds nothing"},
      {render(zoHTML_5_1, u"", "x"), "<script src=\"/s.js\"></script>", "?v=", "no version adds nothing"},
      {render(zoHTML_5_0, u"", " \t\r\n<body class=\"c\">\r\n<p>x</p>\r\n</body>"),
       "  </head>\r\n     \t\r\n    <body class=\"c\">\r\n    <p>x</p>\r\n    </body>\r\n</html>\r\n", "  <body>",
       "own body element: no extra one, lines at level 2"},
      {render(zoHTML_5_0, u"", "<BODY>x</BODY>"), "  <body>\r\n    <BODY>x</BODY>\r\n  </body>\r\n", "",
       "the body test is case-sensitive"},
  };
  // mustLack is checked only when set, because find of an empty string always succeeds at position
  // 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    EXPECT_NE(c.page.find(c.mustHave), std::string::npos) << c.page;
    if (!c.mustLack.empty()) {
      EXPECT_EQ(c.page.find(c.mustLack), std::string::npos) << c.page;
    }
  }
}

// Empty strings for metas, stylesheets, scripts and icon must render the same page as empty lists,
// with no link or script element.
TEST(TzoHTML, SingleValueFormLeavesEmptyValuesOut) {
  TStringList none;
  const AnsiString single =
      TzoHTML::RenderPage(u"T", u"", u"", u"", u"", u"", u"EN", zoHTML_5_0, u"", u"", u"", u"", "b", u"");
  const AnsiString lists =
      TzoHTML::RenderPage(u"T", u"", u"", u"", u"", u"", u"EN", zoHTML_5_0, none, none, none, u"", "b", u"");
  EXPECT_EQ(single, lists);
  EXPECT_EQ(single.find("<link"), std::string::npos);
  EXPECT_EQ(single.find("<script"), std::string::npos);
}

// 9 is cast to the specification type, a value none of the cases above uses. The thrown text must
// equal kMsgInvalidHtmlVersion.
TEST(TzoHTML, InvalidSpecificationThrows) {
  try {
    (void)TzoHTML::RenderPage(u"T", u"", u"", u"", u"", u"", u"", static_cast<TzoHTMLSpec>(9), u"", u"", u"", u"",
                              "", u"");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), std::string(kMsgInvalidHtmlVersion).c_str());
  }
}

// 3661 seconds is 3600 + 60 + 1, shown as 1 hour, 1 minute and 1 second, each unit in the
// singular. In the splash line the leading NORVO of the name is bolded. The page links one
// stylesheet without a version suffix and has neither script nor icon.
TEST(TzoHTML, StatusPage) {
  const std::string version = StringToUtf8(TzoNorvo::GetProgramVersionString());
  const std::string copyright = StringToUtf8(TzoNorvo::GetProductCopyright());

  const AnsiString page = TzoHTML::GetNorvoServiceStatusPage(3661, u"NORVO Stowgate NORVO", "<p>extra</p>");
  const std::string splash =
      "<div id=\"splashbox\"><div id=\"splashcontent\"><b>NORVO</b> Stowgate NORVO</div>\r\n</div>\r\n";
  const std::string info = "<div id=\"infobox\"><span class=\"splashinfotext\">NORVO Stowgate NORVO version " + version +
                           " is up and running for 1 hour, 1 minute and 1 second<br>" + copyright +
                           "</span>\r\n<p>extra</p></div>\r\n";
  // Only the first line of each block, up to its CRLF, is matched, behind the four-blank body
  // indent. The extra HTML closes the info box on its own line.
  EXPECT_NE(page.find("    " + splash.substr(0, splash.find("\r\n") + 2)), std::string::npos) << page;
  EXPECT_NE(page.find("    " + info.substr(0, info.find("\r\n") + 2)), std::string::npos) << page;
  EXPECT_NE(page.find("    <p>extra</p></div>\r\n"), std::string::npos) << page;
  for (const std::string line :
       {"<!DOCTYPE html>\r\n", "<html lang=\"EN\" translate=\"no\">\r\n", "    <meta charset=\"UTF-8\">\r\n",
        "    <meta name=\"author\" content=\"NORVO\">\r\n", "    <meta name=\"publisher\" content=\"NORVO\">\r\n",
        "    <meta name=\"description\" content=\"Service Status\">\r\n",
        "    <meta name=\"keywords\" content=\"\">\r\n",
        "    <title>NORVO Stowgate NORVO Service Status</title>\r\n",
        "    <link rel=\"stylesheet\" type=\"text/css\" href=\"/pub/zokelvansrv.css\">\r\n", "  <body>\r\n"}) {
    EXPECT_NE(page.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(page.find("<script"), std::string::npos);
  EXPECT_EQ(page.find("shortcut icon"), std::string::npos);

  // The name Other is shown plain, without any bold part.
  const AnsiString plain = TzoHTML::GetNorvoServiceStatusPage(1, u"Other", "");
  EXPECT_EQ(plain.find("<b>"), std::string::npos);
  EXPECT_NE(plain.find("<div id=\"splashcontent\">Other</div>"), std::string::npos);

  // An empty name falls back to the program name in the title.
  const AnsiString unnamed = TzoHTML::GetNorvoServiceStatusPage(1, u"", "");
  EXPECT_NE(unnamed.find("<title>" + StringToUtf8(TzoNorvo::GetProgramName()) + " Service Status</title>"),
            std::string::npos)
      << unnamed;
}

}  // namespace
}  // namespace zo
