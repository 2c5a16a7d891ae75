// zoHTML.cpp: the HTML page renderer and the daemon's status page (daemon).
#include "daemon/zoHTML.h"

#include <initializer_list>
#include <utility>

#include "config/zoNorvo.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"

namespace zo {
namespace {

using Attribute = std::pair<std::string_view, AnsiString>;

// Each page line ends in CR LF, and so does each element that Tag, tagA and tagIMG build.
constexpr std::string_view kCrLf = "\r\n";
// A Version equal to this adds no cache suffix to linked files, just as an empty Version does.
constexpr char16_t kNoVersion[] = u"0.0.0.0";
// Only the first, case-sensitive occurrence of this word in the status page's server name is set
// in bold.
constexpr char16_t kProductWord[] = u"NORVO";

AnsiString U8(StringView text) { return StringToUtf8(text); }

// Appends one page line: two blanks per level, the text and CR LF.
void Line(AnsiString& page, int level, std::string_view text) {
  // Two blanks per level, so level 2 gives four leading blanks.
  page.append(static_cast<size_t>(level) * 2, ' ');
  page += text;
  page += kCrLf;
}

// "<name" + ` attr="value"` per attribute in order + ">"; values are inserted unchanged.
AnsiString Element(std::string_view name, std::initializer_list<Attribute> attributes) {
  AnsiString out = "<";
  out += name;
  for (const auto& [attribute, value] : attributes) {
    out += ' ';
    out += attribute;
    out += "=\"";
    out += value;
    out += '"';
  }
  out += '>';
  return out;
}

// The unsigned cast keeps UTF-8 bytes (128 and up) from counting as blanks; bytes 0 to 32, space
// included, do count.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

// True when Body, without surrounding blanks and control characters, opens its own body element.
bool BringsOwnBody(AnsiStringView body) {
  size_t begin = 0;
  while (begin < body.size() && IsBlankOrControl(body[begin])) ++begin;
  // A case-sensitive prefix test on "<body", so only a body opened in lower case keeps RenderPage
  // from adding its own.
  return body.substr(begin).starts_with("<body");
}

// Writes the id before the class or style and ends with CR LF, e.g. Tag("div", u".x", "hi", u"")
// gives <div class="x">hi</div>.
AnsiString Tag(std::string_view name, StringView style, AnsiStringView content, StringView domId) {
  AnsiString out = "<";
  out += name;
  out += TzoHTML::DOMIdAttribute(domId);
  out += TzoHTML::StyleAttribute(style);
  out += '>';
  out += content;
  out += "</";
  out += name;
  out += '>';
  out += kCrLf;
  return out;
}

// Empty values are skipped so that the single-value RenderPage passes empty lists rather than one
// blank entry.
void AddIfNotEmpty(TStringList& list, StringView value) {
  if (!value.empty()) list.Add(String(value));
}

}  // namespace

// The inverse of GetHTMLSpecification; any other value, zoHTML_Unknown included, gives "Unknown".
String TzoHTML::GetHTMLSpecificationStr(TzoHTMLSpec HTMLSpec) {
  switch (HTMLSpec) {
    case zoHTML_4_01: return u"4.01";
    case zoHTML_5_0: return u"5.0";
    case zoHTML_5_1: return u"5.1";
    default: return u"Unknown";
  }
}

// The match is exact, so "5" or " 5.0" yields zoHTML_Unknown.
TzoHTMLSpec TzoHTML::GetHTMLSpecification(StringView HTMLSpec) noexcept {
  if (HTMLSpec == u"5.1") return zoHTML_5_1;
  if (HTMLSpec == u"5.0") return zoHTML_5_0;
  if (HTMLSpec == u"4.01") return zoHTML_4_01;
  return zoHTML_Unknown;
}

AnsiString TzoHTML::RenderPage(StringView Title, StringView Author, StringView Publisher, StringView Description,
                               StringView KeyWords, StringView Charset, StringView Language, TzoHTMLSpec HTMLSpec,
                               const TStrings& MetaTags, const TStrings& StyleSheets, const TStrings& JavaScripts,
                               StringView FavIcon, AnsiStringView Body, StringView Version) {
  const bool ownBody = BringsOwnBody(Body);
  // An empty Charset falls back to UTF-8 for both kinds of head.
  const StringView charset = Charset.empty() ? StringView(u"UTF-8") : Charset;
  // Appended to each stylesheet, favicon and script href: Version "1.2" turns "a.css" into
  // "a.css?v=1.2".
  const AnsiString suffix = (!Version.empty() && Version != kNoVersion) ? "?v=" + U8(Version) : AnsiString();

  AnsiString page;
  page.reserve(1024 + Body.size());
  // Unknown renders like 4.01 with an http-equiv content-type meta; a value outside the enum
  // throws.
  switch (HTMLSpec) {
    case zoHTML_Unknown:
    case zoHTML_4_01:
      Line(page, 0, "<html>");
      Line(page, 1, "<head>");
      Line(page, 2, Element("meta", {{"http-equiv", "content-type"}, {"content", "text/html; charset=" + U8(charset)}}));
      break;
    case zoHTML_5_0:
    case zoHTML_5_1:
      Line(page, 0, "<!DOCTYPE html>");
      Line(page, 0, Element("html", {{"lang", StringToAnsi(Language)}, {"translate", "no"}}));
      Line(page, 1, "<head>");
      Line(page, 2, Element("meta", {{"charset", StringToAnsi(charset)}}));
      break;
    default: throw Exception(std::string(kMsgInvalidHtmlVersion));
  }

  // All five name metas are always written, with content="" when a value is empty.
  const std::pair<std::string_view, StringView> metas[] = {{"author", Author},
                                                            {"publisher", Publisher},
                                                            {"generator", kHtmlGenerator},
                                                            {"description", Description},
                                                            {"keywords", KeyWords}};
  for (const auto& [name, value] : metas) Line(page, 2, Element("meta", {{"name", AnsiString(name)}, {"content", U8(value)}}));
  // Meta tags are complete markup lines, inserted as given.
  for (int32_t i = 0; i < MetaTags.Count(); ++i) Line(page, 2, U8(MetaTags.Get(i)));
  Line(page, 2, "<title>" + U8(Title) + "</title>");

  for (int32_t i = 0; i < StyleSheets.Count(); ++i) {
    const String& entry = StyleSheets.Get(i);
    // An entry that starts with '<' counts as ready-made markup; anything else is a path wrapped
    // in a link element.
    Line(page, 2,
         entry.starts_with(u'<')
             ? U8(entry)
             : Element("link", {{"rel", "stylesheet"}, {"type", "text/css"}, {"href", U8(entry) + suffix}}));
  }
  if (!FavIcon.empty()) {
    Line(page, 2, Element("link", {{"rel", "shortcut icon"}, {"type", "image/x-icon"}, {"href", U8(FavIcon) + suffix}}));
  }
  for (int32_t i = 0; i < JavaScripts.Count(); ++i) {
    const String& entry = JavaScripts.Get(i);
    // The script element needs its explicit closing tag even when it has only a src.
    Line(page, 2, entry.starts_with(u'<') ? U8(entry) : Element("script", {{"src", U8(entry) + suffix}}) + "</script>");
  }

  Line(page, 1, "</head>");
  // The wrapper is added only when the body does not open its own.
  if (!ownBody) Line(page, 1, "<body>");
  TAnsiStringList lines;
  // The body is split into lines and each is indented two levels, so lines that already have
  // blanks gain four more.
  lines.SetText(Body);
  for (int32_t i = 0; i < lines.Count(); ++i) Line(page, 2, lines.Get(i));
  if (!ownBody) Line(page, 1, "</body>");
  Line(page, 0, "</html>");
  return page;
}

AnsiString TzoHTML::RenderPage(StringView Title, StringView Author, StringView Publisher, StringView Description,
                               StringView KeyWords, StringView Charset, StringView Language, TzoHTMLSpec HTMLSpec,
                               StringView MetaTag, StringView StyleSheet, StringView JavaScript, StringView FavIcon,
                               AnsiStringView Body, StringView Version) {
  TStringList metaTags;
  TStringList styleSheets;
  TStringList javaScripts;
  AddIfNotEmpty(metaTags, MetaTag);
  AddIfNotEmpty(styleSheets, StyleSheet);
  AddIfNotEmpty(javaScripts, JavaScript);
  return RenderPage(Title, Author, Publisher, Description, KeyWords, Charset, Language, HTMLSpec, metaTags,
                    styleSheets, javaScripts, FavIcon, Body, Version);
}

AnsiString TzoHTML::GetNorvoServiceStatusPage(uint32_t UpTime, StringView ServerName, AnsiStringView Content) {
  // An empty server name falls back to the program name, which then serves as the title, the
  // splash text and the info line.
  const String name = ServerName.empty() ? TzoNorvo::GetProgramName() : String(ServerName);

  String shown = name;
  if (const size_t at = shown.find(kProductWord); at != String::npos) {
    shown.replace(at, std::char_traits<char16_t>::length(kProductWord), u"<b>NORVO</b>");
  }
  // The splash shows the name with the bold markup, while the info line and the page title use the
  // plain name.
  const AnsiString splash = tagDIV(u"#splashbox", tagDIV(u"#splashcontent", U8(shown)));

  const AnsiString infoText = U8(name + u" version " + TzoNorvo::GetProgramVersionString()) +
                              " is up and running for " + TzoDateTime::SecToLangTime(UpTime) + "<br>" +
                              U8(TzoNorvo::GetProductCopyright());
  // Content is appended unchanged after the info span inside the infobox div.
  const AnsiString info = tagDIV(u"#infobox", tagSPAN(u".splashinfotext", infoText) + AnsiString(Content));

  // The status page is fixed to HTML 5.0, English and UTF-8, with one stylesheet and no version
  // suffix.
  return RenderPage(name + kStatusPageTitleSuffix, kStatusPageOrganisation, kStatusPageOrganisation,
                    kStatusPageDescription, u"", u"UTF-8", u"EN", zoHTML_5_0, StringView(), kStatusPageStyleSheet,
                    StringView(), StringView(), splash + info, StringView());
}

AnsiString TzoHTML::tagDIV(StringView Style, AnsiStringView Content, StringView DOMId) {
  return Tag("div", Style, Content, DOMId);
}

AnsiString TzoHTML::tagSPAN(StringView Style, AnsiStringView Text, StringView DOMId) {
  return Tag("span", Style, Text, DOMId);
}

AnsiString TzoHTML::tagP(StringView Style, AnsiStringView Text, StringView DOMId) { return Tag("p", Style, Text, DOMId); }

AnsiString TzoHTML::tagA(StringView Style, AnsiStringView Text, StringView Link, StringView DOMId) {
  // Like Tag, this puts the id before the style attribute and ends with CR LF; the link and text
  // are inserted unchanged.
  return "<a" + DOMIdAttribute(DOMId) + StyleAttribute(Style) + " href=\"" + U8(Link) + "\">" + AnsiString(Text) +
         "</a>" + AnsiString(kCrLf);
}

AnsiString TzoHTML::tagIMG(StringView Style, StringView Image, StringView DOMId) {
  return "<img" + DOMIdAttribute(DOMId) + StyleAttribute(Style) + " src=\"" + U8(Image) + "\">" + AnsiString(kCrLf);
}

AnsiString TzoHTML::DOMIdAttribute(StringView DOMId) {
  if (DOMId.empty()) return {};
  return " id=\"" + U8(DOMId) + "\"";
}

// A leading '.' gives a class and '#' gives an id, e.g. ".box" gives class="box"; a leading blank
// marks ready-made attribute text, which is used as is; any other text gets a blank prepended.
AnsiString TzoHTML::StyleAttribute(StringView Style) {
  if (Style.empty()) return {};
  switch (Style.front()) {
    case u'.': return " class=\"" + U8(Style.substr(1)) + "\"";
    case u'#': return " id=\"" + U8(Style.substr(1)) + "\"";
    case u' ': return U8(Style);
    default: return " " + U8(Style);
  }
}

}  // namespace zo
