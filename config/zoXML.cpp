// zoXML.cpp: XML node helpers and XML-safe text (config).
#include "config/zoXML.h"

#include <pugixml.hpp>
#include <string>

#include "foundation/text/zoException.h"

namespace zo {

namespace {

// The code points a name may begin with; digits, '-', '.' and the combining ranges are absent, so
// a name such as "1a" or "-x" fails here.
bool IsNameStart(char32_t c) noexcept {
  return c == u':' || c == u'_' || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') ||
         (c >= 0xC0 && c <= 0xD6) || (c >= 0xD8 && c <= 0xF6) || (c >= 0xF8 && c <= 0x2FF) ||
         (c >= 0x370 && c <= 0x37D) || (c >= 0x37F && c <= 0x1FFF) || (c >= 0x200C && c <= 0x200D) ||
         (c >= 0x2070 && c <= 0x218F) || (c >= 0x2C00 && c <= 0x2FEF) || (c >= 0x3001 && c <= 0xD7FF) ||
         (c >= 0xF900 && c <= 0xFDCF) || (c >= 0xFDF0 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0xEFFFF);
}

// Adds the characters that may follow the first but never lead: digits, '-', '.', 0xB7 and two
// combining ranges.
bool IsNameChar(char32_t c) noexcept {
  return IsNameStart(c) || c == u'-' || c == u'.' || (c >= u'0' && c <= u'9') || c == 0xB7 ||
         (c >= 0x300 && c <= 0x36F) || (c >= 0x203F && c <= 0x2040);
}

// Plain text and CDATA both count, so GetNodeValue reads either.
bool IsTextNode(const pugi::xml_node& node) noexcept {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The name is checked before any lookup or append, so an invalid segment throws and adds nothing
// under parent; with several children of that name only the first is ever returned.
pugi::xml_node ChildOrAppend(pugi::xml_node parent, StringView name) {
  CheckXMLName(name);
  const std::string utf8 = StringToUtf8(name);
  pugi::xml_node child = parent.child(utf8.c_str());
  return child ? child : parent.append_child(utf8.c_str());
}

template <class Segments>
pugi::xml_node WalkPath(pugi::xml_document& doc, const Segments& segments, int32_t count) {
  pugi::xml_node node;
  // Segment 0 starts at the document, each later one at the node before it; a count of 0 leaves
  // node default-built, the null node, and a throw at a later segment keeps the elements already
  // appended.
  for (int32_t i = 0; i < count; ++i) node = ChildOrAppend(i == 0 ? pugi::xml_node(doc) : node, segments(i));
  return node;
}

}  // namespace

bool IsValidXMLName(StringView name) noexcept {
  if (name.empty()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    char32_t c = name[i];
    // A high surrogate followed by a low one is judged as one code point: D83D DE00 gives 0x10000
    // + (0x3D << 10) + 0x200 = 0x1F600, inside the last start range.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (name[i + 1] - 0xDC00);
      if (!(i == 0 ? IsNameStart(c) : IsNameChar(c))) return false;
      // Skips the low half just consumed.
      ++i;
      continue;
    }
    // Any surrogate left here is unpaired, so the name fails.
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    if (!(i == 0 ? IsNameStart(c) : IsNameChar(c))) return false;
  }
  return true;
}

void CheckXMLName(StringView name) {
  if (!IsValidXMLName(name)) throw Exception(std::string(kMsgInvalidXMLName) + StringToUtf8(name));
}

String TzoIXMLDocumentTools::GetAttribute(const pugi::xml_node& XMLNode, StringView Attribute,
                                          StringView Default) {
  const pugi::xml_attribute attr = XMLNode.attribute(StringToUtf8(Attribute).c_str());
  // A present but empty attribute gives the empty string, not Default.
  return attr ? Utf8ToString(attr.value()) : String(Default);
}

pugi::xml_node TzoIXMLDocumentTools::GetNode(pugi::xml_document& XMLDoc, const TWideStringArray& Path) {
  return WalkPath(
      XMLDoc, [&](int32_t i) -> StringView { return Path[static_cast<size_t>(i)]; },
      static_cast<int32_t>(Path.size()));
}

pugi::xml_node TzoIXMLDocumentTools::GetNode(pugi::xml_document& XMLDoc, const TStringList& Path) {
  return WalkPath(
      XMLDoc, [&](int32_t i) -> StringView { return Path.Get(i); }, Path.Count());
}

pugi::xml_node TzoIXMLDocumentTools::GetNode(pugi::xml_document& XMLDoc, StringView Path) {
  TWideStringArray segments;
  size_t start = 0;
  while (true) {
    const size_t slash = Path.find(u'/', start);
    // Every slash ends a segment: "a/b" gives "a", "b", while "/a" gives an empty first segment
    // that throws in CheckXMLName.
    segments.emplace_back(Path.substr(start, slash == StringView::npos ? StringView::npos : slash - start));
    if (slash == StringView::npos) break;
    start = slash + 1;
  }
  // The loop leaves one empty segment for an empty path; clearing it makes the walk return the
  // null node instead of throwing.
  if (Path.empty()) segments.clear();
  return GetNode(XMLDoc, segments);
}

Variant TzoIXMLDocumentTools::GetNodeValue(const pugi::xml_node& XMLNode) {
  const pugi::xml_node first = XMLNode.first_child();
  if (first) {
    // A child element first means null even when text follows it.
    if (!IsTextNode(first)) return Variant::Null();
    return Variant(WidenLineBreaks(Utf8ToString(first.value())));
  }
  // A leaf that has no value of its own; any other node passed itself, such as a text node, gives
  // its value.
  if (XMLNode.type() == pugi::node_element || XMLNode.type() == pugi::node_document) return Variant::Null();
  const char* value = XMLNode.value();
  if (*value == '\0') return Variant::Null();
  return Variant(WidenLineBreaks(Utf8ToString(value)));
}

String TzoXMLTools::PrepareString(StringView Data, bool ApplyNotationReplacements, bool EncodeCtrlChars) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  String out;
  out.reserve(Data.size());
  // Works per UTF-16 code unit, so both halves of a surrogate pair fall outside the allowed set
  // and a character above 0xFFFF is lost.
  for (const char16_t c : Data) {
    const bool allowed =
        c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD);
    if (allowed) {
      out += c;
    } else if (EncodeCtrlChars) {
      out += u"&#x";
      // Always four hex digits: U+0001 becomes "&#x0001;", 0xFFFE becomes "&#xFFFE;".
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
      out += u';';
    } else {
      out += u' ';
    }
  }
  if (!ApplyNotationReplacements) return out;
  // One pass gives the same result as the five replacements in order: "&" goes first, so the
  // entities the later replacements insert are never escaped again.
  String escaped;
  escaped.reserve(out.size() + out.size() / 8);
  for (const char16_t c : out) {
    switch (c) {
      case u'&':
        escaped += u"&amp;";
        break;
      case u'<':
        escaped += u"&lt;";
        break;
      case u'>':
        escaped += u"&gt;";
        break;
      case u'"':
        escaped += u"&quot;";
        break;
      case u'\'':
        escaped += u"&apos;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

String WidenLineBreaks(String text) {
  // Text without LF, or with any CR LF anywhere, comes back unchanged, even if it also holds lone
  // LFs.
  if (text.find(u'\n') == String::npos || text.find(u"\r\n") != String::npos) return text;
  String out;
  out.reserve(text.size() + text.size() / 8);
  for (const char16_t c : text) {
    // "a\nb" becomes "a\r\nb".
    if (c == u'\n') out += u'\r';
    out += c;
  }
  return out;
}

}  // namespace zo
