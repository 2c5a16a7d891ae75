// zoHTML.h: the HTML page renderer and the daemon's status page (daemon).
// TzoHTML has class-level operations only and keeps no state; every operation is reentrant. Pages
// are 8-bit text: 16-bit inputs are written as UTF-8 unless an operation says otherwise. Nothing is
// escaped: callers hand in markup and values that are safe to insert as they stand.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidHtmlVersion = "invalid html specification";

// The status page's fixed texts.
inline constexpr char16_t kStatusPageStyleSheet[] = u"/pub/zokelvansrv.css";
inline constexpr char16_t kStatusPageTitleSuffix[] = u" Service Status";
inline constexpr char16_t kStatusPageDescription[] = u"Service Status";
// The organisation named as author and publisher of the status page.
inline constexpr char16_t kStatusPageOrganisation[] = u"NORVO";
// The generator meta value of every rendered page.
inline constexpr char16_t kHtmlGenerator[] = u"NORVO Stowgate HTML renderer";

class TzoHTML final {
 public:
  TzoHTML() = delete;

  // "Unknown", "4.01", "5.0" or "5.1"; "Unknown" for a value outside the enumeration.
  [[nodiscard]] static String GetHTMLSpecificationStr(TzoHTMLSpec HTMLSpec);
  // The HTML version named exactly by HTMLSpec ("5.1", "5.0", "4.01"); zoHTML_Unknown otherwise.
  [[nodiscard]] static TzoHTMLSpec GetHTMLSpecification(StringView HTMLSpec) noexcept;

  // A complete page, every line indented by two blanks per level and ended by CR LF. A Body that
  // begins (after blanks and control characters) with "<body" brings its own body element. Entries
  // of StyleSheets and JavaScripts beginning with "<" are written unchanged; the others, and
  // FavIcon, get "?v=" + Version appended unless Version is empty or "0.0.0.0". An empty Charset
  // means "UTF-8"; for the 5.x forms Charset and Language are written as Windows-1252.
  // Throws zo::Exception (kMsgInvalidHtmlVersion) for a value outside TzoHTMLSpec.
  [[nodiscard]] static AnsiString RenderPage(StringView Title, StringView Author, StringView Publisher,
                                             StringView Description, StringView KeyWords, StringView Charset,
                                             StringView Language, TzoHTMLSpec HTMLSpec, const TStrings& MetaTags,
                                             const TStrings& StyleSheets, const TStrings& JavaScripts,
                                             StringView FavIcon, AnsiStringView Body, StringView Version);
  // The same with at most one meta tag, style sheet and script; an empty one is left out.
  [[nodiscard]] static AnsiString RenderPage(StringView Title, StringView Author, StringView Publisher,
                                             StringView Description, StringView KeyWords, StringView Charset,
                                             StringView Language, TzoHTMLSpec HTMLSpec, StringView MetaTag,
                                             StringView StyleSheet, StringView JavaScript, StringView FavIcon,
                                             AnsiStringView Body, StringView Version);

  // The daemon's status page: the server name (ServerName, or the program name when empty) with its
  // first "NORVO" in bold, then the version, the up-time in words, the copyright and Content.
  [[nodiscard]] static AnsiString GetNorvoServiceStatusPage(uint32_t UpTime, StringView ServerName,
                                                            AnsiStringView Content);

  // "<name" + DOMIdAttribute + StyleAttribute + ">" + Content + "</name>" + CR LF.
  [[nodiscard]] static AnsiString tagDIV(StringView Style, AnsiStringView Content, StringView DOMId = {});
  [[nodiscard]] static AnsiString tagSPAN(StringView Style, AnsiStringView Text, StringView DOMId = {});
  [[nodiscard]] static AnsiString tagP(StringView Style, AnsiStringView Text, StringView DOMId = {});
  // As tagDIV with an href attribute of Link after the style.
  [[nodiscard]] static AnsiString tagA(StringView Style, AnsiStringView Text, StringView Link, StringView DOMId = {});
  // "<img" + id + style + src attribute of Image + ">" + CR LF; no closing tag.
  [[nodiscard]] static AnsiString tagIMG(StringView Style, StringView Image, StringView DOMId = {});

  // Empty for an empty DOMId, else ` id="DOMId"`.
  [[nodiscard]] static AnsiString DOMIdAttribute(StringView DOMId);
  // Empty for an empty Style; ".x" gives ` class="x"`, "#x" gives ` id="x"`, a Style beginning with a
  // blank is used unchanged, any other gets a blank in front.
  [[nodiscard]] static AnsiString StyleAttribute(StringView Style);
};

}  // namespace zo
