// zoConfigImport.cpp: the configuration document reader (config).
// A member of TzoConfigManager (zoConfigManager.h). Each node and value is one tree write with its
// own failure handling; a failure ends the import and keeps what was written before it.
#include <pugixml.hpp>
#include <vector>

#include "config/zoConfigExchange.h"
#include "config/zoConfigManager.h"
#include "config/zoNorvo.h"
#include "config/zoXML.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {

// Carries Import's arguments to ImportDocument as one value, so each document of a zip archive is
// read with the same settings.
struct TzoConfigManager::ImportOptions {
  String rootKey;  // internal form; empty: the document's own
  TProgressCallBackProc callBack;
  // When true, existing values are replaced (see keepUserContent); when false, only values the
  // node does not have yet are written.
  bool overwrite = false;
  bool uploadPackageData = false;
  // When true, the callback fires once per node with its visible key, and not once per written
  // value.
  bool onlyNodeCallback = false;
  bool keepUserContent = false;
  bool ignoreReleaseWarning = false;
};

namespace {

using strings_detail::TrimView;

using namespace config_exchange;

constexpr StringView kCustomerHelpKey = u"/norvo/Classes/Help/Context/Customer";
constexpr StringView kPackageDetailsKey = u"/norvo/Classes/Packages/Details";
constexpr StringView kPackageSummaryKey = u"/norvo/Classes/Packages/Summary";
// Only formats after V1_2 apply this cut: the upper-cased DataType keeps its first 8 characters.
constexpr size_t kDataTypeMaxLength = 8;

// One value as a document holds it.
struct ImportedValue {
  String name;
  String dataType;
  String user;
  TDateTime date = 0;
  Variant value;
};

// These types get their line breaks widened before conversion; every other type converts the raw
// element text.
bool IsStringType(StringView dataType) {
  return dataType == u"UCS2STR" || dataType == u"USTRARG" || dataType == u"STRING" || dataType == u"UCS4STR";
}

// Reads one Property element into name, type, value and, for formats after V1_2, change user and
// date. An unknown format throws and ends the import. V1_2 decodes the name and text with
// DecodeLegacyText and keeps the type's letter case as written.
ImportedValue ReadValue(const pugi::xml_node& property, TzoExportFormatVersion format) {
  ImportedValue v;
  const String text = Utf8ToString(property.text().get());
  if (format == zoEFV_Unknown) throw Exception(std::string(kMsgUnknownImportFormat));
  if (format == zoEFV_V1_2) {
    v.name = DecodeLegacyText(Attribute(property, "Name"));
    v.dataType = String(TrimView(Attribute(property, "DataType")));
    v.value = TzoTypes::StrToVarExt(WidenLineBreaks(DecodeLegacyText(text)), v.dataType);
    return v;
  }
  v.name = Attribute(property, "Name");
  v.dataType = UpperCaseText(TrimView(Attribute(property, "DataType")));
  if (v.dataType.size() > kDataTypeMaxLength) v.dataType.resize(kDataTypeMaxLength);
  v.user = Attribute(property, "User");
  v.date = ParseDateText(Attribute(property, "Date"));
  // A BINARY value stays Base64 text. A compressed one is decoded, decompressed and encoded again,
  // so the stored text is always uncompressed Base64.
  if (v.dataType == u"BINARY") {
    AnsiString encoded = StringToAnsi(text);
    if (IsTrueText(Attribute(property, "Compressed"))) {
      encoded = TzoBase64::StrToBase64(TzoStrings::DecompressString(TzoBase64::Base64ToStr(encoded)), false);
    }
    v.value = Variant(AnsiToString(encoded));
    return v;
  }
  v.value = TzoTypes::StrToVarExt(IsStringType(v.dataType) ? WidenLineBreaks(text) : text, v.dataType);
  return v;
}

// A node element to write, with its key in internal form.
struct ImportedNode {
  pugi::xml_node element;
  String key;
};

// The Content element and its node elements in document order; an Info element sets infoText.
std::vector<ImportedNode> CollectNodes(const pugi::xml_node& content, const String& rootKey,
                                       String& infoText) {
  std::vector<ImportedNode> nodes;
  // Every Info element of every node overwrites infoText, so the last one in document order is the
  // one kept.
  ForEachNodeElement(content, rootKey, [&](const pugi::xml_node& element, const String& key) {
    for (const pugi::xml_node child : element.children()) {
      if (IsElement(child, "INFO")) infoText = Utf8ToString(child.text().get());
    }
    nodes.push_back({element, key});
  });
  return nodes;
}

}  // namespace

// Returns false with no message when the file is missing. Otherwise it imports each file in turn:
// true when all succeed, false after ReportFailure on the first exception, with the earlier writes
// kept.
bool TzoConfigManager::Import(StringView RootKey, StringView FileName, String& InfoText,
                              const TProgressCallBackProc& CallBack, bool Overwrite, bool UploadPackageData,
                              bool OnlyNodeCallback, bool KeepUserContent, bool IgnoreReleaseWarning) {
  if (!TzoFiles::FileExists(FileName)) return false;
  ImportOptions options;
  // An empty RootKey stays empty, so ImportDocument takes each Content element's RootNode
  // attribute instead.
  options.rootKey = RootKey.empty() ? String() : PrepareKey(RootKey);
  options.callBack = CallBack;
  options.overwrite = Overwrite;
  options.uploadPackageData = UploadPackageData;
  options.onlyNodeCallback = OnlyNodeCallback;
  options.keepUserContent = KeepUserContent;
  options.ignoreReleaseWarning = IgnoreReleaseWarning;
  InfoText.clear();

  // Imported rows carry the document's change user, or none: never the importing user.
  struct Restore {
    TzoConfigManager& tree;
    const bool trackChanges;
    const String user;
    // Runs on every exit, exceptions included, so the caller's change tracking and user name
    // return even after a failed import.
    ~Restore() {
      tree.TrackChanges = trackChanges;
      tree.SetUsername(user);
    }
  } restore{*this, TrackChanges.load(), Username()};
  TrackChanges = true;
  SetUsername(u"");

  try {
    std::vector<String> files;
    // The extension compares in lower case, so "Data.ZIP" is unpacked too; any other file is read
    // as one XML document.
    const bool zipped = LowerCaseText(TzoFiles::GetFileExtention(FileName)) == u".zip";
    if (zipped) {
      TStringList unpacked;
      const bool complete = TzoFiles::GetFilesFromZip(FileName, TzoFiles::GetTempPath(), unpacked);
      for (int32_t i = 0; i < unpacked.Count(); ++i) files.push_back(unpacked.Get(i));
      // An incomplete unpack deletes every file it did extract before throwing.
      if (!complete) {
        for (const String& file : files) (void)TzoFiles::ForceDeleteFile(file);
        throw Exception("unpacking " + StringToUtf8(FileName) + " failed!");
      }
    } else {
      files.emplace_back(FileName);
    }
    for (const String& file : files) {
      pugi::xml_document document;
      const pugi::xml_parse_result loaded =
          document.load_file(StringToUtf8(file).c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single);
      if (!loaded) throw Exception("file " + StringToUtf8(file) + ": " + loaded.description());
      ImportDocument(document, options, file, InfoText);
      // Each unpacked file is removed right after its own import.
      if (zipped) (void)TzoFiles::ForceDeleteFile(file);
    }
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    ReportFailure(e);
    return false;
  }
}

// Checks the package header and the required release, then writes every node and value of every
// Content element. For a package, it also records details and a summary entry. Any false write
// throws through check.
void TzoConfigManager::ImportDocument(pugi::xml_document& document, const ImportOptions& options,
                                      StringView FileName, String& InfoText) {
  Tn4PackageInformation info;
  // A document that is no configuration document or whose package hash does not match is refused.
  const String failure = ReadPackageHeader(document, info);
  if (!failure.empty()) throw Exception(StringToUtf8(failure));
  // zoVC_Older means the running product's version is below ReleaseRequired.
  if (!options.ignoreReleaseWarning && TzoVersionTools::CompareVersions(TzoNorvo::GetProductTzoVersion(),
                                                                        info.ReleaseRequired) == zoVC_Older) {
    throw Exception("importing this package requires release " +
                    StringToUtf8(TzoVersionTools::GetVersionStr(info.ReleaseRequired)) + " or higher!");
  }
  // Turns a false tree write into an exception carrying the tree's message; this ends the import
  // while keeping the earlier writes.
  const auto check = [this](bool written) {
    if (!written) throw Exception(StringToUtf8(Message()));
  };

  String targetRoot;
  for (const pugi::xml_node content : document.document_element().children(kContentElement)) {
    // A package (non-empty Name) always uses the document's RootNode; rootKey only redirects
    // documents that are not packages.
    const String root = options.rootKey.empty() || !info.Name.empty()
                            ? PrepareKey(Attribute(content, "RootNode"))
                            : options.rootKey;
    // Holds the last Content element's root, which becomes the package's RootNode record.
    targetRoot = Convert2VisKey(root);
    for (const ImportedNode& node : CollectNodes(content, root, InfoText)) {
      const String visible = Convert2VisKey(node.key);
      if (options.onlyNodeCallback && options.callBack) options.callBack(visible);
      // An empty value name with an empty Variant makes sure the node exists, also when it has no
      // Property elements.
      check(SetConfigValue(node.key, u"", Variant()));
      std::vector<ImportedValue> values;
      for (const pugi::xml_node child : node.element.children()) {
        if (IsElement(child, "PROPERTY")) values.push_back(ReadValue(child, info.FormatVersion));
      }
      if (values.empty()) continue;
      const bool scripts = UpperCaseText(node.key).starts_with(kScriptsPrefix);
      // For a package, a scripts node loses its Include value before the new values are written.
      if (info.IsPackage && scripts) (void)DeleteConfigValue(node.key, u"Include", true);
      for (const ImportedValue& v : values) {
        if (scripts && v.name == u"Redirect") continue;
        // Example: with overwrite off, an existing "Color" value is kept; with overwrite and
        // keepUserContent on, it is kept only if a user changed it; with overwrite on alone, it is
        // replaced.
        const bool write = options.overwrite
                               ? !(options.keepUserContent && ConfigValueChangedByUser(node.key, v.name))
                               : !ConfigValueExists(node.key, v.name);
        if (!write) continue;
        if (!options.onlyNodeCallback && options.callBack) options.callBack(visible + u"/" + v.name);
        check(SetConfigValue(node.key, v.name, v.value, v.dataType, v.user, v.date, true));
        if (v.name == u"Description") {
          const String text = TzoTypes::VarToStr(v.value);
          // A non-empty Description is also stored under the customer help key, named by the
          // node's visible key plus "/".
          if (!text.empty()) check(SetConfigValue(kCustomerHelpKey, visible + u"/", Variant(text)));
        }
      }
    }
  }
  // Only packages go on to record details, file data and a summary.
  if (!info.IsPackage) return;

  const String version = TzoVersionTools::GetVersionStr(info.Version);
  // The package name "Pkg" with version text V gives "/norvo/Classes/Packages/Details/Pkg/V",
  // since Convert2VisKey adds the leading slash.
  const String details = String(kPackageDetailsKey) + Convert2VisKey(info.Name) + u"/" + version;
  AnsiString data;
  // The whole file is read before any detail is written, even when uploadPackageData is off, so a
  // read failure leaves no details behind.
  if (!TzoFiles::LoadFileToString(FileName, data)) {
    throw Exception("streaming file " + StringToUtf8(FileName) + " failed!");
  }
  check(SetConfigValue(details, u"PackageName", Variant(info.Name)));
  check(SetConfigValue(details, u"PackageVersion", Variant(version)));
  check(SetConfigValue(details, u"PackageId", Variant(AnsiToString(info.Id))));
  check(SetConfigValue(details, u"RootNode", Variant(targetRoot)));
  check(SetConfigValue(details, u"ImportDate", Variant::Date(TzoDateTime::Now())));
  if (options.uploadPackageData) {
    check(SetConfigValue(details, u"PackageData", Variant(AnsiToString(TzoBase64::StrToBase64(data, false))),
                         u"BINARY"));
  }
  // The summary maps each package name to the version imported last.
  check(SetConfigValue(kPackageSummaryKey, info.Name, Variant(version)));
}

}  // namespace zo
