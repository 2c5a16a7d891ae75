// zoConfigExchange.cpp: text forms shared by the configuration document writer and readers (config).
#include "config/zoConfigExchange.h"

#include <algorithm>
#include <pugixml.hpp>
#include <vector>

#include "config/zoXML.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoStringCore.h"

namespace zo::config_exchange {
namespace {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool IsValidUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    size_t length = 0;
    uint32_t min = 0;
    uint32_t value = 0;
    // An ASCII byte stands alone; for other lead bytes the high bits give the sequence length and
    // the smallest value that length may encode.
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      length = 2, min = 0x80, value = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      length = 3, min = 0x800, value = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      length = 4, min = 0x10000, value = c & 0x07;
    } else {
      // A continuation byte (10xxxxxx) or a byte from F8 up cannot start a sequence.
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // min rejects overlong forms: C0 80 decodes to 0, which is below 0x80. ED A0 80 gives 0xD800,
    // a surrogate, and F4 90 80 80 gives 0x110000, which is beyond the range.
    if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

// Each UTF-8 byte becomes one unit, so "é" with bytes C3 A9 turns into two units.
String EncodeLegacyText(StringView text) { return AnsiToString(StringToUtf8(text)); }

String DecodeLegacyText(StringView text) {
  for (const char16_t unit : text) {
    // A unit above 0xFF with no 8-bit form cannot have come from EncodeLegacyText, so the text is
    // returned untouched.
    if (unit > 0xFF && UnitToAnsi(unit) == '?') return String(text);  // no 8-bit unit: never coded
  }
  const AnsiString bytes = StringToAnsi(text);
  // Text whose 8-bit bytes do not form valid UTF-8 is also left as it is.
  if (!IsValidUtf8(bytes)) return String(text);
  return Utf8ToString(bytes);
}

String DateText(TDateTime date) {
  return TzoDateTime::FormatDateTime(u"yyyy-mm-dd hh:nn:ss", date, InvariantFormatSettings());
}

TDateTime ParseDateText(StringView text) {
  return TzoDateTime::StrToDateTimeExt(text, std::vector<String>{u"yyyy-mm-dd"},
                                       std::vector<String>{u"hh:nn:ss"}, 0);
}

TIdType PackageHash(StringView name, StringView version, StringView id, StringView date) {
  // The texts are joined without separators, so name "ab" with version "c" hashes the same as name
  // "a" with version "bc".
  const std::string joined = StringToUtf8(String(name) + String(version) + String(id) + String(date));
  return TzoMD5::GetMD5FromString(joined);
}

String Attribute(const pugi::xml_node& node, const char* name) {
  // pugixml gives an empty value for a missing attribute, so absent and empty read the same.
  return Utf8ToString(node.attribute(name).value());
}

bool IsElement(const pugi::xml_node& node, std::string_view upperName) {
  if (node.type() != pugi::node_element) return false;
  // The name is trimmed before the comparison, so surrounding spaces don't matter; upperName must
  // already be in upper case.
  return UpperCaseText(Utf8ToString(strings_detail::TrimView(std::string_view(node.name())))) ==
         Utf8ToString(upperName);
}

void ForEachNodeElement(const pugi::xml_node& content, const String& rootKey,
                        const std::function<void(const pugi::xml_node& element, const String& key)>& visit) {
  struct Pending {
    pugi::xml_node element;
    String key;
  };
  // An explicit stack stands in for recursion, so a deep tree does not deepen the call stack.
  std::vector<Pending> stack{{content, rootKey}};
  std::vector<Pending> children;
  while (!stack.empty()) {
    const Pending current = std::move(stack.back());
    stack.pop_back();
    visit(current.element, current.key);
    children.clear();
    for (const pugi::xml_node child : current.element.children()) {
      if (!IsElement(child, "NODE")) continue;
      const String name = Attribute(child, "Name");
      // For example, parent key "norvo/" and Name "A" give "norvo/A/".
      children.push_back({child, name.empty() ? current.key : current.key + name + u"/"});
    }
    // Pushed in reverse, so the children come off the stack in document order.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
}

namespace {

// The description type of an Info element: the texts (any case) or the ordinals 0 to 3; MarkDown
// when the attribute is absent.
TzoPackageDescriptionType DescriptionTypeOf(const pugi::xml_node& info) {
  const pugi::xml_attribute contains = info.attribute("Contains");
  if (!contains) return zoPDT_MarkDown;
  const String text = Utf8ToString(contains.value());
  // A single digit is taken as the ordinal itself; any other text is looked up by name.
  if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'3')
    return static_cast<TzoPackageDescriptionType>(text[0] - u'0');
  return GetPackageDescriptionType(text);
}

}  // namespace

String ReadPackageHeader(const pugi::xml_document& document, Tn4PackageInformation& info) {
  const pugi::xml_node root = document.document_element();
  // On an unknown root nothing in info is touched.
  if (std::string_view(root.name()) != kRootElement) return Utf8ToString(kMsgUnknownXmlFileType);
  info.Id = ToIdType(StringToAnsi(Attribute(root, "PackageId")));
  info.Hash = ToIdType(StringToAnsi(Attribute(root, "Hash")));
  info.Name = Attribute(root, "PackageName");
  info.Date = ParseDateText(Attribute(root, "PackageDate"));
  info.IsPackage = UpperCaseText(Attribute(root, "Type")) == u"PACKAGE";
  const String version = Attribute(root, "PackageVersion");
  // The raw version text, not the parsed version, feeds the hash check below.
  info.Version = TzoVersionTools::GetVersionFromStr(version);
  info.ReleaseRequired = TzoVersionTools::GetVersionFromStr(Attribute(root, "ReleaseRequired"));
  info.FormatVersion = GetExportFormatVersion(Attribute(root, "FormatVersion"));
  const pugi::xml_node infoElement = root.child("Info");
  info.Description = Utf8ToString(infoElement.text().get());
  info.DescriptionType = DescriptionTypeOf(infoElement);
  info.NodeList.clear();
  const String hash = AnsiToString(info.Hash);
  // Only a package whose Hash holds a character above space is checked; a blank or missing hash
  // passes.
  if (info.IsPackage && std::any_of(hash.begin(), hash.end(), [](char16_t c) { return c > 32; })) {
    // The date goes in as DateText of the parsed date, which matches Export, where the hash is
    // made from the very text written as PackageDate.
    const TIdType expected = PackageHash(info.Name, version, AnsiToString(info.Id), DateText(info.Date));
    // Both sides are upper-cased, so the case of the hexadecimal digits does not matter.
    if (UpperCaseAnsi(expected) != UpperCaseAnsi(info.Hash)) return u"Package hash mismatch (" + hash + u")!";
  }
  // Line breaks are widened only on success; after a mismatch the description is left as read.
  info.Description = WidenLineBreaks(std::move(info.Description));
  return String();
}

bool IsTrueText(StringView text) { return UpperCaseText(text) == u"TRUE"; }

}  // namespace zo::config_exchange
