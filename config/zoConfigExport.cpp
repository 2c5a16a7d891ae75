// zoConfigExport.cpp: the configuration document writer (config).
// A member of TzoConfigManager (zoConfigManager.h). The writer reads the tree through the public
// listings and builds the document in memory; the file is replaced in one step, mode 0600.
#include <sys/stat.h>

#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "config/zoConfigExchange.h"
#include "config/zoConfigManager.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoScriptTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCompression.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

using namespace config_exchange;

constexpr StringView kExclusionsKey = u"/norvo/Classes/Behaviour/Export/Exclusions";
constexpr StringView kDefaultsKey = u"/norvo/Classes/Behaviour/Export/Defaults";
// This is compared against upper-cased visible paths and has no trailing slash.
constexpr StringView kScriptsVisible = u"/NORVO/SCRIPTS";
// These script values are never written.
constexpr StringView kDroppedScriptValues[] = {u"ScriptBackup", u"LockDate", u"LockUser", u"Markers"};

// Collects the UTF-8 document. A carriage return reaches the output raw only inside text (attributes
// escape it), where every XML reader would turn it into a line feed: it goes out as a reference.
struct StringWriter final : pugi::xml_writer {
  std::string out;
  // For example, "a\r\nb" goes out as "a&#13;\nb". Each chunk pugixml hands over is scanned on its
  // own.
  void write(const void* data, size_t size) override {
    const std::string_view bytes(static_cast<const char*>(data), size);
    size_t from = 0;
    for (size_t cr = bytes.find('\r'); cr != std::string_view::npos; cr = bytes.find('\r', from)) {
      out.append(bytes.substr(from, cr - from)).append("&#13;");
      from = cr + 1;
    }
    out.append(bytes.substr(from));
  }
};

// The UTF-8 document as UTF-16LE bytes with a byte order mark.
std::string Utf16LeDocument(const std::string& utf8) {
  // FF FE is the UTF-16LE byte order mark; the document is built and escaped as UTF-8 and only
  // converted here.
  std::string bytes = "\xFF\xFE";
  AppendUtf16Le(bytes, Utf8ToString(utf8));
  return bytes;
}

void SetAttribute(pugi::xml_node node, const char* name, StringView value) {
  node.append_attribute(name).set_value(StringToUtf8(value).c_str());
}

void SetText(pugi::xml_node node, StringView text) {
  // Empty text adds no child, so the element is written empty and carries no empty text node.
  if (!text.empty()) node.append_child(pugi::node_pcdata).set_value(StringToUtf8(text).c_str());
}

// FileName with its extension (from the last "." of the name part) replaced by ".xml".
String WithXmlExtension(StringView fileName) {
  const size_t slash = fileName.rfind(u'/');
  const size_t dot = fileName.rfind(u'.');
  // A dot counts only after the last slash: "dir.v2/file" becomes "dir.v2/file.xml" and "a/b.txt"
  // becomes "a/b.xml".
  const bool hasExtension = dot != StringView::npos && (slash == StringView::npos || dot > slash);
  return String(fileName.substr(0, hasExtension ? dot : fileName.size())) + u".xml";
}

// Writes text to fileName through a temp file renamed over it, created with mode 0600.
void SaveDocumentFile(const String& fileName, const std::string& text) {
  posix::ReplacementFile file(StringToUtf8(fileName));
  // The steps short-circuit: the mode is set on the new file before any data is written, and
  // Publish runs only after every byte has been written.
  const bool written = file.Valid() && fchmod(file.Fd(), 0600) == 0 &&
                       posix::WriteAll(file.Fd(), text.data(), text.size()) && file.Publish(true);
  if (!written) throw Exception("file " + StringToUtf8(fileName) + " could not be written");
}

struct ExportOptions {
  bool subNodes = false;
  TProgressCallBackProc callBack;
  // When set, only values whose names are in this list are written, and each element is marked
  // Complete="false".
  const TStrings* validProperties = nullptr;
  bool protectScripts = false;
  // This is the MD5 of the script password, filled only when scripts are protected.
  AnsiString scriptPasswordHash;
  bool changeInfos = false;
  // zoEFV_V1_2 selects the legacy value form in WriteValue.
  TzoExportFormatVersion format = zoEFV_V1_5;
  TCharEncodeType encoding = zoCE_UTF8;
};

// Writes nodes of one tree into a document by the exclusion and default lists of that tree.
class NodeWriter {
 public:
  NodeWriter(TzoConfigManager& tree, ExportOptions options) : tree_(tree), options_(std::move(options)) {
    // Both lists load before anything is written, so a tree without them fails before the file is
    // touched.
    LoadLists();
  }

  // Writes the node key (internal form) named name into parent; the root node writes into parent
  // itself (the Content element).
  void WriteNode(const String& key, StringView name, pugi::xml_node parent, bool isRoot) {
    // Each node is written once, so a parent chain that loops back ends the walk.
    if (isRoot) written_.insert(tree_.GetParentTreeId(key, false, false));
    const String visible = TzoConfigManager::Convert2VisKey(key);
    // A whole node is excluded by its visible path with a trailing slash; then none of its values
    // or children are written.
    if (Excluded(visible + u"/", {})) return;
    // The callback receives the visible path of each node about to be written.
    if (options_.callBack) options_.callBack(visible);
    pugi::xml_node element = parent;
    if (!isRoot) {
      element = parent.append_child("Node");
      SetAttribute(element, "Name", name);
    }
    // This marks the element as holding only some of its values.
    if (options_.validProperties != nullptr) element.append_attribute("Complete").set_value("false");

    TProperties values;
    // A listing failure aborts the whole export through the exception.
    if (!tree_.GetNodeProperties(key, values, true, false, false, u"", "", false, true, false)) {
      throw Exception(StringToUtf8(tree_.Message()));
    }
    // The prefix test uses the internal key upper-cased, because kScriptsPrefix is in upper case.
    if (UpperCaseText(key).starts_with(kScriptsPrefix)) PrepareScriptValues(values);
    for (const TProperty& value : values) WriteValue(element, visible, value);

    if (!options_.subNodes) return;
    TConfigNodes children;
    if (!tree_.GetChildNodes(key, children, true)) throw Exception(StringToUtf8(tree_.Message()));
    for (const TConfigNode& child : children) {
      // insert returns false for an id already written, so a node reached twice is written only
      // the first time.
      if (written_.insert(child.Id).second) WriteNode(child.Key, child.Name, element, false);
    }
  }

 private:
  void LoadLists() {
    TProperties list;
    if (!tree_.GetNodeProperties(kExclusionsKey, list, false, false, true, u"", "", false, true, false)) {
      throw Exception(std::string(kMsgErrorLoadingExclusions));
    }
    // Names are stored upper-cased so Excluded can match a path in any case.
    for (const TProperty& p : list) exclusions_.insert(UpperCaseText(p.Name));
    if (!tree_.GetNodeProperties(kDefaultsKey, list, true, false, true, u"", "", false, true, false)) {
      throw Exception(std::string(kMsgErrorLoadingDefaults));
    }
    // Defaults are keyed by the upper-cased value path, and WriteValue takes the type and content
    // from the stored property.
    for (TProperty& p : list) defaults_.emplace(UpperCaseText(p.Name), std::move(p));
  }

  // path: a visible node path followed by "/" and valueName (empty for the node itself).
  [[nodiscard]] bool Excluded(const String& path, StringView valueName) const {
    const String upper = UpperCaseText(path);
    // Redirect values under the script nodes are dropped whatever the lists say.
    if (upper.starts_with(kScriptsVisible) && valueName == u"Redirect") return true;
    // Matching is exact: an entry names one node path (with trailing slash) or one value path,
    // never a prefix.
    return exclusions_.contains(upper);
  }

  void PrepareScriptValues(TProperties& values) const {
    std::erase_if(values, [](const TProperty& p) {
      for (const StringView dropped : kDroppedScriptValues) {
        if (p.Name == dropped) return true;
      }
      return false;
    });
    // Without protection, only the dropped values are removed.
    if (!options_.protectScripts) return;
    const auto find = [&](StringView name) -> TProperty* {
      for (TProperty& p : values) {
        if (p.Name == name) return &p;
      }
      return nullptr;
    };
    TProperty* script = find(u"Script");
    if (script == nullptr) return;
    const String text = TzoTypes::VarToStr(script->Value);
    TProperty* secured = find(u"Secured");
    // An empty script, or one whose Secured value is true, is left as it is, so a script is never
    // locked twice.
    if (text.empty() || (secured != nullptr && TzoTypes::VarToBoolean(secured->Value))) return;
    script->Value =
        Variant(AnsiToString(TzoScriptTools::LockScript(StringToAnsi(text), options_.scriptPasswordHash)));
    // Secured is added as a Boolean when the node has none, so the written node always states that
    // its script is locked.
    if (secured == nullptr) {
      TProperty added;
      added.Name = u"Secured";
      added.DataType = u"BOOLEAN";
      values.push_back(std::move(added));
      secured = &values.back();
    }
    secured->Value = Variant(true);
  }

  void WriteValue(pugi::xml_node element, const String& visible, const TProperty& value) {
    // The filter checks the value name alone, not its path.
    if (options_.validProperties != nullptr && options_.validProperties->IndexOf(value.Name) < 0) return;
    const String path = visible + u"/" + value.Name;
    if (Excluded(path, value.Name)) return;
    const auto replacement = defaults_.find(UpperCaseText(path));
    // A default supplies the type and the value; the name still comes from the tree.
    const TProperty& source = replacement == defaults_.end() ? value : replacement->second;

    pugi::xml_node property = element.append_child("Property");
    const bool legacy = options_.format == zoEFV_V1_2;
    // Only 1.2 documents written as UTF-8 recode names and texts through EncodeLegacyText; 1.2
    // documents in UTF-16 keep them unchanged.
    const bool recoded = legacy && options_.encoding == zoCE_UTF8;
    SetAttribute(property, "Name", recoded ? EncodeLegacyText(value.Name) : value.Name);
    SetAttribute(property, "DataType", source.DataType);
    if (legacy) {
      // In 1.2, dates go out as timestamp text and every other type through VarToStrExt, with no
      // change info and no compression.
      String text = TzoTypes::GetVarTypeFromStr(source.DataType, kVarUnknown) == kVarDate
                        ? AnsiToString(TzoDateTime::DateTimeToTimeStampStr(
                              TzoTypes::VarToDateTime(source.Value), false))
                        : TzoTypes::VarToStrExt(source.Value);
      SetText(property, recoded ? EncodeLegacyText(text) : text);
      return;
    }
    // Change info goes out only for values that carry a user.
    if (options_.changeInfos && !value.User.empty()) {
      SetAttribute(property, "User", value.User);
      SetAttribute(property, "Date", DateText(value.Changed));
    }
    if (UpperCaseText(source.DataType) == u"BINARY") {
      const AnsiString encoded = StringToAnsi(TzoTypes::VarToStr(source.Value));
      if (encoded.empty()) return;
      // The stored Base64 is decoded, compressed and encoded again, and Compressed="true" records
      // this; an empty value leaves the element without text.
      const AnsiString packed = TzoStrings::CompressString(TzoBase64::Base64ToStr(encoded));
      property.append_attribute("Compressed").set_value("true");
      SetText(property, AnsiToString(TzoBase64::StrToBase64(packed, false)));
      return;
    }
    SetText(property, TzoTypes::VarToStrExt(source.Value));
  }

  TzoConfigManager& tree_;
  const ExportOptions options_;
  std::unordered_set<String> exclusions_;
  std::unordered_map<String, TProperty> defaults_;
  // These are the ids already written plus the root's parent, so repeats and loops are cut short.
  std::unordered_set<TIdType> written_;
};

}  // namespace

bool TzoConfigManager::Export(StringView RootKey, StringView FileName, bool SubNodes, bool AsPackage,
                              StringView PackageName, StringView PackageVersion, StringView InfoText,
                              bool OverwritePackage, TCharEncodeType Encoding,
                              const TProgressCallBackProc& CallBack, const TStrings* ValidProperties,
                              TzoPackageDescriptionType InfoTextType, bool PWProtectScripts,
                              AnsiStringView ScriptPassword, bool IncludeChangeInfos,
                              StringView ReleaseRequired, TzoExportFormatVersion FormatVersion) {
  try {
    const String key = PrepareKey(RootKey);
    // The id and date are made once and used both as attributes and as hash input, so
    // ReadPackageHeader can recompute the same hash.
    const String packageId = AnsiToString(TzoStrings::CreateId());
    const String packageDate = DateText(TzoDateTime::Now());

    ExportOptions options;
    options.subNodes = SubNodes;
    options.callBack = CallBack;
    options.validProperties = ValidProperties;
    options.protectScripts = PWProtectScripts;
    // Only the MD5 of the password is kept in the options.
    if (PWProtectScripts) options.scriptPasswordHash = TzoMD5::GetMD5FromString(ScriptPassword);
    options.changeInfos = IncludeChangeInfos;
    // An unknown format falls back to 1.5, and the same value is written as FormatVersion.
    const TzoExportFormatVersion format = FormatVersion == zoEFV_Unknown ? zoEFV_V1_5 : FormatVersion;
    options.format = format;
    options.encoding = Encoding;
    // The writer, with its lists, is built before the file system is touched.
    NodeWriter writer(*this, std::move(options));

    (void)TzoFiles::CreatePath(FileName, true);
    const String file = WithXmlExtension(FileName);
    // An existing file is deleted unless a package is written without OverwritePackage; in that
    // case it stays, is loaded below and gets the new Content appended.
    if (TzoFiles::FileExists(file) && (!AsPackage || OverwritePackage) && !TzoFiles::ForceDeleteFile(file)) {
      throw Exception("file " + StringToUtf8(file) + " is in use");
    }

    pugi::xml_document document;
    pugi::xml_node root;
    if (TzoFiles::FileExists(file)) {
      // parse_declaration keeps an existing declaration so it can be rewritten, and
      // parse_ws_pcdata_single keeps whitespace-only text when it is an element's only child.
      const pugi::xml_parse_result loaded =
          document.load_file(StringToUtf8(file).c_str(),
                             pugi::parse_default | pugi::parse_declaration | pugi::parse_ws_pcdata_single);
      if (!loaded) throw Exception("file " + StringToUtf8(file) + ": " + loaded.description());
      root = document.document_element();
      // An appended file must have the same root element that a new file gets.
      if (std::string_view(root.name()) != kRootElement) throw Exception(std::string(kMsgUnknownXmlFileType));
    } else {
      root = document.append_child(kRootElement);
      // Header attributes are set only for a new file; an appended file keeps its own, including
      // its package hash.
      SetAttribute(root, "FormatVersion", GetExportFormatVersionStr(format));
      SetAttribute(root, "Type", AsPackage ? u"Package" : u"Default");
      if (AsPackage) {
        SetAttribute(root, "PackageName", PackageName);
        SetAttribute(root, "PackageVersion", PackageVersion);
        SetAttribute(root, "PackageDate", packageDate);
        SetAttribute(root, "PackageId", packageId);
        SetAttribute(root, "Hash",
                     AnsiToString(PackageHash(PackageName, PackageVersion, packageId, packageDate)));
        SetAttribute(root, "ReleaseRequired", ReleaseRequired);
      }
      if (!InfoText.empty()) {
        pugi::xml_node info = root.append_child("Info");
        SetAttribute(info, "Contains", GetPackageDescriptionTypeStr(InfoTextType));
        SetText(info, InfoText);
      }
    }
    // The declaration names the encoding the file is written in.
    pugi::xml_node declaration = document.first_child();
    if (declaration.type() != pugi::node_declaration)
      declaration = document.prepend_child(pugi::node_declaration);
    // Both attributes are removed and then prepended in reverse, so version always comes first,
    // whatever order the loaded declaration had.
    declaration.remove_attribute("version");
    declaration.remove_attribute("encoding");
    declaration.prepend_attribute("encoding").set_value(Encoding == zoCE_UTF16 ? "UTF-16" : "UTF-8");
    declaration.prepend_attribute("version").set_value("1.0");

    pugi::xml_node content = root.append_child(kContentElement);
    // RootNode records the visible form of the exported key.
    SetAttribute(content, "RootNode", Convert2VisKey(key));
    writer.WriteNode(key, u"", content, true);

    StringWriter out;
    // The document is saved as UTF-8 through StringWriter and only then converted for UTF-16, so
    // the carriage-return escaping applies to both encodings.
    document.save(out, "  ", pugi::format_indent, pugi::encoding_utf8);
    SaveDocumentFile(file, Encoding == zoCE_UTF16 ? Utf16LeDocument(out.out) : out.out);
    // An empty message marks success.
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    // ReportFailure stores the error text as the message and passes it to RaiseException; false is
    // returned if control comes back here.
    ReportFailure(e);
    return false;
  }
}

void TzoConfigManager::ReportFailure(const std::exception& error) {
  const String text = ErrorText(error);
  // The message is set before RaiseException, so it can be read whatever that call does.
  SetMessage(text);
  RaiseException(text);
}

}  // namespace zo
