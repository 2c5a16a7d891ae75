// zoConfigExchange.h: text forms shared by the configuration document writer and readers (config).
// Stateless and reentrant. The node helpers work on pugixml nodes; include <pugixml.hpp> where they
// are called.
#pragma once

#include <functional>
#include <string_view>

#include "config/zoConfigPackages.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace pugi {
class xml_node;
}  // namespace pugi

namespace zo::config_exchange {

// Names of the document format.
inline constexpr char kRootElement[] = "n4Document";
inline constexpr char kContentElement[] = "Content";
// Internal-form prefix of the script nodes, upper-cased.
inline constexpr StringView kScriptsPrefix = u"NORVO/SCRIPTS/";

// The 1.2 text coding of UTF-8 files: the text's UTF-8 bytes, each read as its Windows-1252 unit.
[[nodiscard]] String EncodeLegacyText(StringView text);
// Its reverse: the units as Windows-1252 bytes decoded as UTF-8. A text whose bytes are no valid
// UTF-8 (written unchanged, as UTF-16 files are) is returned as it is.
[[nodiscard]] String DecodeLegacyText(StringView text);
// "yyyy-mm-dd hh:nn:ss" of date, with "-" and ":" whatever the process settings say.
[[nodiscard]] String DateText(TDateTime date);
// The date of such a text (masks "yyyy-mm-dd" and "hh:nn:ss"); 0 when it has none.
[[nodiscard]] TDateTime ParseDateText(StringView text);
// 32 upper-case hexadecimal digits of the MD5 of the UTF-8 bytes of the four texts joined.
[[nodiscard]] TIdType PackageHash(StringView name, StringView version, StringView id, StringView date);

// The attribute's value; empty when the node has none.
[[nodiscard]] String Attribute(const pugi::xml_node& node, const char* name);
// True when the element's name, trimmed and upper-cased, is upperName.
[[nodiscard]] bool IsElement(const pugi::xml_node& node, std::string_view upperName);
// Calls visit(element, key) for content (key rootKey) and then, depth-first in document order, for each
// of its Node elements with its key in internal form: the parent's key + Name + "/" (a node without a
// name keeps its parent's key).
void ForEachNodeElement(const pugi::xml_node& content, const String& rootKey,
                        const std::function<void(const pugi::xml_node& element, const String& key)>& visit);
// Fills info from the document's root element and its Info; the text of the failure (an unknown
// root, a package hash mismatch), or empty. The record holds what was read before a failure.
[[nodiscard]] String ReadPackageHeader(const pugi::xml_document& document, Tn4PackageInformation& info);

// True for "true" in any case (the document's Boolean attributes).
[[nodiscard]] bool IsTrueText(StringView text);

}  // namespace zo::config_exchange
