// zoConfigPackages.h: records of configuration documents, packages and searches (config).
// Plain value types filled by TzoConfigManager's export, import, package and search operations
// (zoConfigManager.h).
#pragma once

#include <string_view>
#include <vector>

#include "config/zoConfigTypes.h"
#include "foundation/text/zoDateTimeCalendar.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace pugi {
class xml_document;
}  // namespace pugi

namespace zo {

// One node of a package file.
struct TzoPackageNode {
  String NodeName;                 // the node's key in internal form
  bool Complete = true;            // the element's Complete attribute is true or absent
  bool RootNode = false;           // the node is the root of a Content element
  bool HasSubNodes = false;        // the element has at least one child node element
  std::vector<String> Properties;  // the value names (only when asked for)
};
using TzoPackageNodes = std::vector<TzoPackageNode>;

// The header of a configuration document.
struct Tn4PackageInformation {
  String FileName;
  TIdType Id;
  TIdType Hash;
  String Name;
  TDateTime Date = 0;
  bool IsPackage = false;
  TzoVersion Version;
  TzoVersion ReleaseRequired;
  TzoExportFormatVersion FormatVersion = zoEFV_Unknown;
  String Description;
  TzoPackageDescriptionType DescriptionType = zoPDT_Unknown;
  TzoPackageNodes NodeList;
};

// One hit of a search over names and values.
struct TSearchResult {
  TIdType Id;    // the row's id
  String Name;   // the value's name; empty for a node row
  String Key;    // visible path of the node (of the value's node for a value row)
  String Value;  // an excerpt of the stored text
};
using TSearchResults = std::vector<TSearchResult>;

inline constexpr std::string_view kMsgErrorLoadingExclusions = "error loading export exclusions";
inline constexpr std::string_view kMsgErrorLoadingDefaults = "error loading export defaults";
inline constexpr std::string_view kMsgUnknownXmlFileType = "Unknown XML filetype!";
inline constexpr std::string_view kMsgUnknownImportFormat = "unknown n4 import format version";
inline constexpr std::string_view kMsgEmptyNodeName = "empty node names not allowed here!";
inline constexpr std::string_view kMsgBackupFailed = "backup failed!";

}  // namespace zo
