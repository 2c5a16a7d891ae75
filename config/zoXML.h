// zoXML.h: XML node helpers and XML-safe text (config).
// Both classes are stateless and reentrant. The node helpers work on pugixml nodes; include
// <pugixml.hpp> where they are called.
#pragma once

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace pugi {
class xml_node;
class xml_document;
}  // namespace pugi

namespace zo {

class TzoIXMLDocumentTools final {
 public:
  TzoIXMLDocumentTools() = delete;

  // The value of the node's attribute named Attribute, or Default when the node has none.
  [[nodiscard]] static String GetAttribute(const pugi::xml_node& XMLNode, StringView Attribute,
                                           StringView Default);
  // Walks Path from the document: each segment takes the first child element of that name or appends
  // one. Returns the node of the last segment; an empty path gives the null node. Throws
  // kMsgInvalidXMLName for a segment that is no XML name.
  [[nodiscard]] static pugi::xml_node GetNode(pugi::xml_document& XMLDoc, const TWideStringArray& Path);
  [[nodiscard]] static pugi::xml_node GetNode(pugi::xml_document& XMLDoc, const TStringList& Path);
  // The string form splits at every "/", empty segments kept (so "a//b" needs a nameless element and
  // throws).
  [[nodiscard]] static pugi::xml_node GetNode(pugi::xml_document& XMLDoc, StringView Path);
  // Null unless the node's first child is a text or CDATA node (its value) or the node has no children
  // (an element's empty text is null, an attribute or text node its value). A text result without
  // CR LF has each LF widened to CR LF.
  [[nodiscard]] static Variant GetNodeValue(const pugi::xml_node& XMLNode);
};

class TzoXMLTools final {
 public:
  TzoXMLTools() = delete;

  // Data with every code unit outside 0x20-0xD7FF, 0xE000-0xFFFD, TAB, LF, CR (surrogates included)
  // replaced by a blank, or with EncodeCtrlChars by "&#xHHHH;". With ApplyNotationReplacements the
  // five markup characters then become their entities ("&" first). Never throws.
  [[nodiscard]] static String PrepareString(StringView Data, bool ApplyNotationReplacements,
                                            bool EncodeCtrlChars);
};

// Raised for an element or attribute name that XML does not allow.
inline constexpr std::string_view kMsgInvalidXMLName = "invalid XML name: ";

// Each LF becomes CR LF unless text holds a CR LF pair already.
[[nodiscard]] String WidenLineBreaks(String text);

// True when name is an XML 1.0 Name (colons allowed).
[[nodiscard]] bool IsValidXMLName(StringView name) noexcept;
// Throws Exception(kMsgInvalidXMLName + name) unless IsValidXMLName(name).
void CheckXMLName(StringView name);

}  // namespace zo
