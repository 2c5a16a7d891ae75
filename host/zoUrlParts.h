// zoUrlParts.h: the parts of a URL, XML text preparation, the HTTP success test and header values
// (host).
// UrlParts is one base of TzoNet (zoNet.h); it keeps no state, and every operation is reentrant and
// safe on any thread.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

class UrlParts {
 public:
  // The URL parts below read the text after the first "//" (a URL without one: from its second
  // character on). Its authority runs to the first "/"; user information and bracketed IPv6 literals
  // are not recognised.

  // True when the lower-cased URL begins with "https://".
  [[nodiscard]] static bool IsHTTPSUrl(StringView AUrl);
  // The number after the authority's first ":", kept in 16 bits; 0 without one or for no number.
  [[nodiscard]] static uint16_t GetPortFromUrl(StringView AUrl);
  // The authority up to its first ":".
  [[nodiscard]] static String GetServerFromUrl(StringView AUrl);
  // From the first "/" after the authority's start to the end, query included; "/" without one.
  [[nodiscard]] static String GetPathFromUrl(StringView AUrl);

  // Replaces every character below 32 except CR and LF by a blank; unless IsCData then escapes "&",
  // "<", ">", quotation mark and apostrophe as entities. True; false (Data as far as it got) when
  // something fails on the way.
  static bool PrepareXMLString(String& Data, bool IsCData);

  // True for the codes 200 to 299.
  [[nodiscard]] static bool CheckHTTPResponseCode(int32_t Code) noexcept;

  // The value after the ":" that follows the first occurrence of Param (any case) anywhere in the
  // raw header block Header, up to the next line feed, trimmed; empty when Param does not occur or
  // no line feed follows in Header.
  [[nodiscard]] static AnsiString GetHttpRawHeaderValue(AnsiStringView Param, AnsiStringView Header);

 protected:
  UrlParts() = default;
};

}  // namespace zo
