// zoConfigPackages.cpp: package headers and node lists of configuration documents (config).
// Members of TzoConfigManager (zoConfigManager.h); they read files and touch no database.
#include "config/zoConfigPackages.h"

#include <pugixml.hpp>
#include <vector>

#include "config/zoConfigExchange.h"
#include "config/zoConfigManager.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoException.h"

namespace zo {
namespace {

using namespace config_exchange;

// pugixml's parse_ws_pcdata_single keeps a whitespace-only text node when it is an element's only
// child; everything else follows the default options.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata_single;

// Loads fileName into document; throws with the parser's description on failure.
void LoadDocument(pugi::xml_document& document, StringView fileName) {
  // load_file takes a narrow path, so the name is passed as UTF-8; the parser's description
  // becomes the exception text.
  const pugi::xml_parse_result loaded = document.load_file(StringToUtf8(fileName).c_str(), kParseOptions);
  if (!loaded) throw Exception("file " + StringToUtf8(fileName) + ": " + loaded.description());
}

// Appends the node of content (key in internal form) and, depth-first, its node elements.
void AppendPackageNodes(const pugi::xml_node& content, const String& rootKey, bool includeProperties,
                        TzoPackageNodes& nodes) {
  // Each element the walk reports, the Content element included, becomes exactly one
  // TzoPackageNode with the key the walk computed for it.
  ForEachNodeElement(content, rootKey, [&](const pugi::xml_node& element, const String& key) {
    TzoPackageNode node;
    node.NodeName = key;
    node.RootNode = element == content;
    const pugi::xml_attribute complete = element.attribute("Complete");
    // An absent Complete attribute counts as complete; a present one is true only when IsTrueText
    // accepts its text.
    node.Complete = !complete || IsTrueText(Utf8ToString(complete.value()));
    // Only direct children are scanned: any NODE child sets HasSubNodes, and PROPERTY names are
    // decoded and collected only when includeProperties is set.
    for (const pugi::xml_node child : element.children()) {
      if (IsElement(child, "NODE")) {
        node.HasSubNodes = true;
      } else if (includeProperties && IsElement(child, "PROPERTY")) {
        node.Properties.push_back(DecodeLegacyText(Attribute(child, "Name")));
      }
    }
    nodes.push_back(std::move(node));
  });
}

}  // namespace

// A header failure is both stored as the message and raised; unlike the file overloads, nothing
// here catches it.
Tn4PackageInformation TzoConfigManager::GetPackageInformation(pugi::xml_document& XMLDocument) {
  Tn4PackageInformation info;
  const String failure = ReadPackageHeader(XMLDocument, info);
  if (!failure.empty()) {
    SetMessage(failure);
    RaiseException(failure);
  }
  return info;
}

// A missing file yields a default record and leaves the message untouched; other failures go to
// ReportFailure, and the partly filled record is still returned.
Tn4PackageInformation TzoConfigManager::GetPackageInformation(StringView FileName) {
  Tn4PackageInformation info;
  if (!TzoFiles::FileExists(FileName)) return info;
  try {
    SetMessage(u"");
    pugi::xml_document document;
    LoadDocument(document, FileName);
    info.FileName = String(FileName);
    const String failure = ReadPackageHeader(document, info);
    if (!failure.empty()) throw Exception(StringToUtf8(failure));
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  return info;
}

Tn4PackageInformation TzoConfigManager::GetPackageDetails(StringView FileName, bool IncludeProperties) {
  Tn4PackageInformation info;
  if (!TzoFiles::FileExists(FileName)) return info;
  try {
    pugi::xml_document document;
    LoadDocument(document, FileName);
    const String failure = ReadPackageHeader(document, info);
    info.FileName = String(FileName);
    if (!failure.empty()) throw Exception(StringToUtf8(failure));
    // Every Content child of the document element adds its nodes; its RootNode attribute, brought
    // to internal form by PrepareKey, is the key of its first node.
    for (const pugi::xml_node content : document.document_element().children(kContentElement)) {
      AppendPackageNodes(content, PrepareKey(Attribute(content, "RootNode")), IncludeProperties,
                         info.NodeList);
    }
    // The message is cleared only after every Content element has been read, so a failure keeps
    // ReportFailure's message.
    SetMessage(u"");
  } catch (const std::exception& e) {
    ReportFailure(e);
  }
  return info;
}

bool TzoConfigManager::GetPackageDetails(StringView FileName, bool& IsPackage, String& InfoText,
                                         String& InfoTextType, String& PackageName, String& PackageVersion,
                                         String& PackageId, TzoPackageNodes& NodeList) {
  // This overload always returns true; a missing or unreadable file shows only as IsPackage false,
  // empty fields and the stored message.
  Tn4PackageInformation info = GetPackageDetails(FileName, true);
  IsPackage = info.IsPackage;
  PackageName = std::move(info.Name);
  PackageVersion = TzoVersionTools::GetVersionStr(info.Version);
  PackageId = AnsiToString(info.Id);
  InfoText = std::move(info.Description);
  InfoTextType = GetPackageDescriptionTypeStr(info.DescriptionType);
  NodeList = std::move(info.NodeList);
  return true;
}

}  // namespace zo
