// zoUrlParts.cpp: the parts of a URL, XML text preparation, the HTTP success test and header values
// (host).
#include "host/zoUrlParts.h"

#include <exception>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"

namespace zo {
namespace {

// The text after the first "//"; a URL without one is all host and path.
StringView AfterScheme(StringView url) {
  const std::size_t slashes = url.find(u"//");
  return slashes == StringView::npos ? url : url.substr(slashes + 2);
}

StringView Authority(StringView url) {
  const StringView rest = AfterScheme(url);
  return rest.substr(0, rest.find(u'/'));
}

}  // namespace

bool UrlParts::IsHTTPSUrl(StringView AUrl) { return LowerCaseText(AUrl).starts_with(u"https://"); }

uint16_t UrlParts::GetPortFromUrl(StringView AUrl) {
  const StringView authority = Authority(AUrl);
  const std::size_t colon = authority.find(u':');
  if (colon == StringView::npos) return 0;
  return static_cast<uint16_t>(TzoConversion::StrToInt(authority.substr(colon + 1), 0));
}

String UrlParts::GetServerFromUrl(StringView AUrl) {
  const StringView authority = Authority(AUrl);
  return String(authority.substr(0, authority.find(u':')));
}

String UrlParts::GetPathFromUrl(StringView AUrl) {
  const StringView rest = AfterScheme(AUrl);
  const std::size_t slash = rest.find(u'/');
  return slash == StringView::npos ? String(u"/") : String(rest.substr(slash));
}

bool UrlParts::PrepareXMLString(String& Data, bool IsCData) {
  try {
    for (char16_t& unit : Data) {
      if (unit < 32 && unit != u'\n' && unit != u'\r') unit = u' ';
    }
    if (IsCData) return true;
    // The ampersand goes first so that the entities written are not escaped again.
    Data = TzoStrings::ReplaceW(Data, u"&", u"&amp;");
    Data = TzoStrings::ReplaceW(Data, u"<", u"&lt;");
    Data = TzoStrings::ReplaceW(Data, u">", u"&gt;");
    Data = TzoStrings::ReplaceW(Data, u"\"", u"&quot;");
    Data = TzoStrings::ReplaceW(Data, u"'", u"&apos;");
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool UrlParts::CheckHTTPResponseCode(int32_t Code) noexcept { return Code >= 200 && Code <= 299; }

AnsiString UrlParts::GetHttpRawHeaderValue(AnsiStringView Param, AnsiStringView Header) {
  const AnsiString name = UpperCaseAnsi(Param);
  const AnsiString block = UpperCaseAnsi(Header) + "\n";
  const std::size_t found = name.empty() ? AnsiString::npos : block.find(name);
  if (found == AnsiString::npos) return {};
  // The search may match anywhere, even inside another header's name or value; the value follows
  // the next ":" after the first byte of the match.
  AnsiStringView rest = Header.substr(std::min(found + 1, Header.size()));
  const std::size_t colon = rest.find(':');
  if (colon != AnsiStringView::npos) rest.remove_prefix(colon + 1);
  const std::size_t lineEnd = rest.find('\n');
  if (lineEnd == AnsiStringView::npos) return {};
  return AnsiString(strings_detail::TrimView(rest.substr(0, lineEnd)));
}

}  // namespace zo
