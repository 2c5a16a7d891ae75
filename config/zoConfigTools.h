// zoConfigTools.h: typed entry lists and the XML configuration string (config).
// A TzoConfigTools object holds one list and its settings; use it from one thread at a time. Paths
// are "/"-separated; lookups compare the upper-cased element-name form of a path exactly.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace zo {

struct TzoAttribute {
  String Name;
  Variant Value;
};
using TzoAttributes = std::vector<TzoAttribute>;

// One slot of a list; inactive slots are free.
struct TzoConfigPart {
  bool Active = false;
  String Param;  // cleaned path
  String SORTL;  // lookup key: upper-cased element-name form of Param
  Variant Value;
  bool Binary = false;  // Value holds raw bytes (an 8-bit string)
  TzoAttributes Attributes;
};
using TzoConfigList = std::vector<TzoConfigPart>;

enum TzoCfgFormatVersion : uint8_t {
  zoFV_10,
  zoFV_11,
  zoFV_12,
  zoFV_13,
  zoFV_14,
  zoFV_15,
  zoFV_16,
  zoFV_17,
  zoFV_18,
  zoFV_20,
  zoFV_21,
  zoFV_Unknown
};

inline constexpr std::string_view kMsgNodePathsByAttribute =
    "node paths and nodenamebyattribute is not supported";
inline constexpr std::string_view kMsgReservedAttribute = "reserved attribute ";
inline constexpr std::string_view kMsgStreamReadExceptionOf = "stream read exception of ";
inline constexpr std::string_view kMsgHashMismatch = "change protection hash mismatch";
inline constexpr std::string_view kMsgElementHoldsNoText = "element holds no plain text: ";
inline constexpr std::string_view kMsgNestingTooDeep = "XML nesting too deep";

inline constexpr StringView kDefaultChangeProtectionSalt = u"4711080215933061731";

class TzoConfigTools {
 public:
  // Readers refuse documents nested deeper than this (each level lengthens every path below it).
  static constexpr int32_t kMaxNestingDepth = 256;

  TzoConfigTools() = default;

  TzoConfigList ConfigList;
  String Message;  // the last write or read failure; emptied by a successful one
  bool AllowMultiParams = true;
  String RootNodeName;
  String DefaultNodeName = u"Field";
  bool AllowNameAttribute = false;
  bool ChangeProtection = false;
  // Digits appended to the hashed text; a setting so a deployment can choose its own.
  String ChangeProtectionSalt = String(kDefaultChangeProtectionSalt);

  // ---- entries ----

  // Adds (or with Replace, or without AllowMultiParams, overwrites the first entry of that path) and
  // returns the slot index; -1 for an empty path or on any failure. Attributes of the slot are kept.
  int32_t AddConfigParam(StringView Param, const Variant& Value, bool Binary = false, bool Replace = false);
  int32_t AddConfigParam(const TWideStringArray& Param, const Variant& Value, bool Binary = false,
                         bool Replace = false);
  // Always takes a free slot of CfgList.
  int32_t AddConfigParam(TzoConfigList& CfgList, StringView Param, const Variant& Value, bool Binary = false);
  // A new binary entry holding the file's bytes; false for an empty path or an unreadable file.
  bool AddBlobConfigParam(StringView Param, StringView FileName);

  // The value of the first entry of Param, or an empty text.
  [[nodiscard]] Variant GetConfigParam(StringView Param) const;
  // Default when absent; also when the value is empty or has an empty text and Default is numeric,
  // a date or a Boolean (codes 2-7, 11, 17-20).
  [[nodiscard]] Variant GetConfigParam(StringView Param, const Variant& Default) const;
  [[nodiscard]] Variant GetConfigParam(const TWideStringArray& Param, const Variant& Default) const;
  [[nodiscard]] static Variant GetConfigParam(const TzoConfigList& CfgList, StringView Param,
                                              const Variant& Default);
  [[nodiscard]] static Variant GetConfigParam(const TzoConfigList& CfgList, const TWideStringArray& Param,
                                              const Variant& Default);
  // The slot index of the first entry of Param, -1 when absent.
  [[nodiscard]] int32_t GetConfigParamListId(StringView Param) const;
  [[nodiscard]] bool ConfigParamExists(StringView Param) const;
  [[nodiscard]] bool ConfigParamExists(const TWideStringArray& Param) const;
  // Clears the first entry of Param (all of them with AllowMultiParams), attributes included.
  bool DeleteConfigParam(StringView Param);
  bool DeleteConfigParam(const TWideStringArray& Param);
  // The first inactive slot with an empty path, -1 when none.
  [[nodiscard]] int32_t GetEmptyConfigParam() const;
  bool ClearConfig();
  bool InitList(int32_t ItemCount);
  static bool InitList(int32_t ItemCount, TzoConfigList& CfgList);
  [[nodiscard]] int32_t GetListSize() const;

  // Appends the attribute unless the entry has one of exactly that name. False for a ConfigId outside
  // the list and for the reserved names Type (and Name unless AllowNameAttribute).
  bool AddAttribute(int32_t ConfigId, StringView Attribute, const Variant& Value);
  bool AddAttribute(int32_t ConfigId, StringView Attribute, const Variant& Value,
                    TzoConfigList& CfgList) const;
  // The first attribute of that exact name whose value has a text (any value with
  // AcceptEmptyAttributeValue); Default when none or when ConfigId is outside the list.
  [[nodiscard]] Variant GetAttribute(int32_t ConfigId, StringView Attribute, const Variant& Default,
                                     bool AcceptEmptyAttributeValue = false) const;
  [[nodiscard]] Variant GetAttribute(StringView Param, StringView Attribute, const Variant& Default,
                                     bool AcceptEmptyAttributeValue = false) const;

  // Copies the entries at and below Path (all with an empty path) into CfgList, paths made relative
  // unless KeepOrgPath. Always true.
  bool GetConfigList(StringView Path, TzoConfigList& CfgList, bool KeepOrgPath = false) const;
  bool GetConfigList(const TWideStringArray& Path, TzoConfigList& CfgList, bool KeepOrgPath = false) const;
  // The sorted, duplicate-free names one level below Path (the cleaned path + "/" + name with
  // GetFullPath). The returned list is the caller's.
  [[nodiscard]] std::unique_ptr<TStringList> GetNodeElements(StringView Path) const;
  [[nodiscard]] std::unique_ptr<TStringList> GetNodeElements(const TWideStringArray& Path) const;
  bool GetNodeElements(StringView Path, TStringList& List, bool GetFullPath = false) const;
  bool GetNodeElements(const TWideStringArray& Path, TStringList& List) const;

  // "/" + segment for every segment that is not empty once cleaned; with Prepare without the leading "/".
  [[nodiscard]] static String GetPathString(const TWideStringArray& Param, bool Prepare);
  // "1.0" ... "2.1" exactly; anything else zoFV_Unknown.
  [[nodiscard]] static TzoCfgFormatVersion GetConfigFormatVersion(StringView FStr);

  // ---- XML configuration string ----

  // The UTF-8 document of the active entries under a root named ConfigType. On failure sets Message
  // and throws (the answer is then never seen).
  [[nodiscard]] AnsiString BuiltConfigString(const TzoConfigList& CfgList, StringView ConfigType,
                                             bool Compress, bool Enhanced, bool NodeNameByAttrib);
  [[nodiscard]] AnsiString BuiltConfigString(StringView ConfigType, bool Compress, bool Enhanced,
                                             bool NodeNameByAttrib);
  // Replaces CfgList by the entries of Config; Root gets the root name. An empty or blank Config gives
  // true, an empty list and Root unchanged. On failure: false, Message set, CfgList holds what was read
  // (trimmed); throws as well with RaiseExceptions.
  bool ParseConfigString(TzoConfigList& CfgList, AnsiStringView Config, String& Root, bool RaiseExceptions);
  bool ParseConfigString(AnsiStringView Config, String& Root, bool RaiseExceptions);
  bool ParseConfigString(AnsiStringView Config);

  // BuiltConfigString of the instance list saved to FileName; the writer's exceptions pass.
  bool SaveConfig(StringView FileName, StringView ConfigType, bool Compress, bool Enhanced);
  // ParseConfigString of the file's text; false when it cannot be loaded.
  bool LoadConfig(StringView FileName);

  // ---- path forms shared with other units ----

  // Trimmed (codes 0-32), one leading "/" removed, trimmed again.
  [[nodiscard]] static String CleanPath(StringView Path);
  // The element-name form of a text (blanks and ":" become "_", a digit or an "XML" start gains a
  // leading "_", per segment when the text holds "/").
  [[nodiscard]] static String ElementNameForm(StringView Text);
  // The change-protection hash of the active entries and Salt (32 upper-case hexadecimal digits).
  [[nodiscard]] static AnsiString ConfigListHash(const TzoConfigList& CfgList, StringView Salt);
};

}  // namespace zo
