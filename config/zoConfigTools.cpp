// zoConfigTools.cpp: typed entry lists and the XML configuration string (config).
#include "config/zoConfigTools.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

#include "config/zoConfigToolsDetail.h"
#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace config_detail {

StringView TrimmedView(StringView text) { return strings_detail::TrimView(text); }

std::string U8(StringView text) { return StringToUtf8(text); }

// The lookup key of a path is its element-name form in upper case, so "my key/1st" and
// "MY_KEY/_1ST" both give "MY_KEY/_1ST".
String Key(StringView path) { return UpperCaseText(TzoConfigTools::ElementNameForm(path)); }

// The three string variant codes; all other codes go through the type conversions instead.
bool IsTextCode(TVarType code) { return code == kVarUCS2Str || code == kVarString || code == kVarUCS4Str; }

// The text of a value of a text code (8-bit text read as Windows-1252).
String TextOf(const Variant& value) {
  return value.VarType() == kVarString ? AnsiToString(value.AsAnsiString()) : value.AsString();
}

// Non-empty segments of a cleaned path.
TWideStringArray Segments(StringView path) {
  TWideStringArray out;
  size_t start = 0;
  // Runs while start may still equal the size, so the part after the last separator is kept;
  // "a//b/" gives "a" and "b", and an empty path gives nothing.
  while (start <= path.size()) {
    size_t slash = path.find(kSep, start);
    if (slash == StringView::npos) slash = path.size();
    if (slash > start) out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// The first inactive slot at or after hint; a full list doubles (or gets 100 slots). Slots before
// hint are known to be taken, so a run of additions stays linear.
size_t TakeFreeSlot(TzoConfigList& list, size_t& hint) {
  // Callers that pass a fresh hint of zero scan from the front and so reuse slots freed by
  // DeleteConfigParam.
  for (size_t i = hint; i < list.size(); ++i) {
    if (!list[i].Active) {
      hint = i + 1;
      return i;
    }
  }
  const size_t old = list.size();
  // When no slot is free, the returned slot is the first one added: a full list of 100 grows to
  // 200, slot 100 is returned and hint becomes 101.
  list.resize(old == 0 ? 100 : old * 2);
  hint = old + 1;
  return old;
}

// Cuts the list after its last active slot; a list without one keeps its length.
void TrimList(TzoConfigList& list) {
  const auto last = std::find_if(list.rbegin(), list.rend(), [](const TzoConfigPart& p) { return p.Active; });
  // Only trailing inactive slots go: [A, free, B, free, free] becomes [A, free, B].
  if (last != list.rend()) list.erase(last.base(), list.end());
}

bool IsAltered(StringView segment) {
  // Compared with the trimmed segment, so surrounding spaces alone do not count as a change, while
  // "my key" against "my_key" does.
  return TzoConfigTools::ElementNameForm(segment) != TrimmedView(segment);
}

}  // namespace config_detail

using namespace config_detail;

namespace {

String PrefixSegment(String segment) {
  // XML names may not start with a digit, and names starting with "xml" in any case are reserved,
  // so both get a leading "_": "2nd" becomes "_2nd", "XmlData" becomes "_XmlData". At most one is
  // added, since a segment that got one no longer starts with "xml".
  if (!segment.empty() && segment[0] >= u'0' && segment[0] <= u'9') segment.insert(0, 1, u'_');
  if (UpperCaseText(StringView(segment).substr(0, 3)) == u"XML") segment.insert(0, 1, u'_');
  return segment;
}

// True when key is empty or sortl is key itself or lies below it.
bool UnderKey(StringView sortl, StringView key) {
  if (key.empty()) return true;
  // For key "DB", "DB" and "DB/HOST" match but "DBX" does not.
  return sortl.starts_with(key) && (sortl.size() == key.size() || sortl[key.size()] == kSep);
}

int32_t FindKey(const TzoConfigList& list, StringView key) {
  // Slots are scanned in order, so among duplicate keys the earliest active one is found; -1 when
  // none matches.
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Active && list[i].SORTL == key) return static_cast<int32_t>(i);
  }
  return -1;
}

bool HasEmptyText(const Variant& value) {
  if (value.IsEmpty()) return true;
  // A value that VarToStr cannot convert counts as having text, so it is returned rather than
  // replaced.
  try {
    return TzoTypes::VarToStr(value).empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool IsValueDefaultType(TVarType code) {
  // Numeric, date and Boolean codes: the fallback kinds for which an empty stored value is
  // replaced by the fallback.
  return (code >= kVarSmallInt && code <= kVarDate) || code == kVarBoolean ||
         (code >= kVarByte && code <= kVarInt64);
}

Variant LookUp(const TzoConfigList& list, StringView param, const Variant& fallback) {
  // A missing entry gives the fallback; a stored value with empty text gives it only when it is of
  // such a kind, so stored "" with fallback 5 gives 5, and with fallback "x" gives "".
  const int32_t id = FindKey(list, Key(param));
  if (id < 0) return fallback;
  const Variant& value = list[static_cast<size_t>(id)].Value;
  if (HasEmptyText(value) && IsValueDefaultType(fallback.VarType())) return fallback;
  return value;
}

}  // namespace

// ---- path forms ----

String TzoConfigTools::CleanPath(StringView Path) {
  // Trims, drops one leading separator and trims again: " / a/b " gives "a/b"; a second leading
  // separator and any trailing one stay.
  StringView s = TrimmedView(Path);
  if (!s.empty() && s.front() == kSep) s.remove_prefix(1);
  return String(TrimmedView(s));
}

String TzoConfigTools::ElementNameForm(StringView Text) {
  String s = CleanPath(Text);
  // Spaces and colons become "_" before the segments are prefixed; each replacement keeps the
  // length.
  std::replace_if(
      s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u':'; }, u'_');
  // A single segment needs no splitting; empty text stays empty.
  if (s.find(kSep) == String::npos) return s.empty() ? s : PrefixSegment(std::move(s));
  String out;
  out.reserve(s.size() + 4);
  size_t start = 0;
  while (true) {
    const size_t slash = s.find(kSep, start);
    // Each segment, empty ones included, is prefixed on its own: "Db/2nd key" gives "Db/_2nd_key".
    out += PrefixSegment(s.substr(start, slash == String::npos ? String::npos : slash - start));
    if (slash == String::npos) break;
    out += kSep;
    start = slash + 1;
  }
  return out;
}

String TzoConfigTools::GetPathString(const TWideStringArray& Param, bool Prepare) {
  String out;
  // Each segment is cleaned and empty ones dropped: {"a", " b ", ""} gives "/a/b", or "a/b" with
  // Prepare; the leading separator of the unprepared form is removed again by CleanPath in the
  // methods below that take it.
  for (const String& segment : Param) {
    const String cleaned = CleanPath(segment);
    if (cleaned.empty()) continue;
    out += kSep;
    out += cleaned;
  }
  if (Prepare && !out.empty()) out.erase(0, 1);
  return out;
}

TzoCfgFormatVersion TzoConfigTools::GetConfigFormatVersion(StringView FStr) {
  static constexpr StringView kTexts[] = {u"1.0", u"1.1", u"1.2", u"1.3", u"1.4", u"1.5",
                                          u"1.6", u"1.7", u"1.8", u"2.0", u"2.1"};
  for (size_t i = 0; i < std::size(kTexts); ++i) {
    // The position in kTexts is cast to the enum, so the enum's order must follow this table:
    // "1.0" gives value 0, and any other text, "2" included, gives zoFV_Unknown.
    if (FStr == kTexts[i]) return static_cast<TzoCfgFormatVersion>(i);
  }
  return zoFV_Unknown;
}

// ---- entries ----

int32_t TzoConfigTools::AddConfigParam(StringView Param, const Variant& Value, bool Binary, bool Replace) {
  try {
    String key = Key(Param);
    // A path that is empty after cleaning cannot be stored.
    if (key.empty()) return -1;
    // When entries must be unique, or Replace asks for it, an existing entry with the same key is
    // overwritten and keeps its attributes; otherwise a new slot is searched from the front, so
    // freed slots are reused.
    int32_t id = (!AllowMultiParams || Replace) ? FindKey(ConfigList, key) : -1;
    if (id < 0) {
      size_t hint = 0;
      id = static_cast<int32_t>(TakeFreeSlot(ConfigList, hint));
    }
    TzoConfigPart& part = ConfigList[static_cast<size_t>(id)];
    part.Active = true;
    // Param keeps the cleaned spelling the caller gave; lookups compare only SORTL.
    part.Param = CleanPath(Param);
    part.SORTL = std::move(key);
    part.Value = Value;
    part.Binary = Binary;
    return id;
  } catch (const std::exception&) {
    return -1;
  }
}

int32_t TzoConfigTools::AddConfigParam(const TWideStringArray& Param, const Variant& Value, bool Binary,
                                       bool Replace) {
  return AddConfigParam(GetPathString(Param, false), Value, Binary, Replace);
}

int32_t TzoConfigTools::AddConfigParam(TzoConfigList& CfgList, StringView Param, const Variant& Value,
                                       bool Binary) {
  // Always appends to the given list, with no duplicate check and no regard to AllowMultiParams.
  try {
    String key = Key(Param);
    if (key.empty()) return -1;
    size_t hint = 0;
    const size_t id = TakeFreeSlot(CfgList, hint);
    TzoConfigPart& part = CfgList[id];
    part.Active = true;
    part.Param = CleanPath(Param);
    part.SORTL = std::move(key);
    part.Value = Value;
    part.Binary = Binary;
    return static_cast<int32_t>(id);
  } catch (const std::exception&) {
    return -1;
  }
}

bool TzoConfigTools::AddBlobConfigParam(StringView Param, StringView FileName) {
  try {
    // The file's bytes are stored unchanged as a binary 8-bit value without Replace, so an
    // existing entry is overwritten only when AllowMultiParams is off; a read failure is thrown
    // and caught here, giving false.
    if (CleanPath(Param).empty()) return false;
    AnsiString data;
    if (!TzoFiles::LoadFileToString(FileName, data)) {
      throw Exception(std::string(kMsgStreamReadExceptionOf) + StringToUtf8(FileName));
    }
    return AddConfigParam(Param, Variant::Ansi(data), true, false) >= 0;
  } catch (const std::exception&) {
    return false;
  }
}

Variant TzoConfigTools::GetConfigParam(StringView Param) const {
  // Without a default, a missing entry gives an empty wide string, and a stored empty value is
  // returned as it is.
  const int32_t id = FindKey(ConfigList, Key(Param));
  return id < 0 ? Variant(String()) : ConfigList[static_cast<size_t>(id)].Value;
}

Variant TzoConfigTools::GetConfigParam(StringView Param, const Variant& Default) const {
  return LookUp(ConfigList, Param, Default);
}

Variant TzoConfigTools::GetConfigParam(const TWideStringArray& Param, const Variant& Default) const {
  return LookUp(ConfigList, GetPathString(Param, false), Default);
}

Variant TzoConfigTools::GetConfigParam(const TzoConfigList& CfgList, StringView Param,
                                       const Variant& Default) {
  return LookUp(CfgList, Param, Default);
}

Variant TzoConfigTools::GetConfigParam(const TzoConfigList& CfgList, const TWideStringArray& Param,
                                       const Variant& Default) {
  return LookUp(CfgList, GetPathString(Param, false), Default);
}

int32_t TzoConfigTools::GetConfigParamListId(StringView Param) const {
  return FindKey(ConfigList, Key(Param));
}

bool TzoConfigTools::ConfigParamExists(StringView Param) const { return GetConfigParamListId(Param) >= 0; }

bool TzoConfigTools::ConfigParamExists(const TWideStringArray& Param) const {
  return ConfigParamExists(GetPathString(Param, false));
}

bool TzoConfigTools::DeleteConfigParam(StringView Param) {
  const String key = Key(Param);
  bool deleted = false;
  // With AllowMultiParams on, every active entry with the key is removed, otherwise only the
  // first; a reset slot is inactive with an empty Param, so TakeFreeSlot and GetEmptyConfigParam
  // both treat it as free.
  for (size_t i = 0; i < ConfigList.size(); ++i) {
    TzoConfigPart& part = ConfigList[i];
    if (!part.Active || part.SORTL != key) continue;
    // Attributes go too, so a reused slot never carries those of a deleted entry.
    part = TzoConfigPart();
    deleted = true;
    if (!AllowMultiParams) break;
  }
  return deleted;
}

bool TzoConfigTools::DeleteConfigParam(const TWideStringArray& Param) {
  return DeleteConfigParam(GetPathString(Param, false));
}

int32_t TzoConfigTools::GetEmptyConfigParam() const {
  // Looks for an inactive slot with an empty Param without growing the list; -1 when every slot is
  // in use.
  for (size_t i = 0; i < ConfigList.size(); ++i) {
    if (!ConfigList[i].Active && ConfigList[i].Param.empty()) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TzoConfigTools::ClearConfig() {
  // Drops all slots, not just their contents.
  ConfigList.clear();
  return true;
}

bool TzoConfigTools::InitList(int32_t ItemCount) { return InitList(ItemCount, ConfigList); }

bool TzoConfigTools::InitList(int32_t ItemCount, TzoConfigList& CfgList) {
  // Negative counts give an empty list; growing adds free slots at the end, and shrinking drops
  // the last slots whatever they hold.
  CfgList.resize(static_cast<size_t>(std::max(ItemCount, 0)));
  return true;
}

int32_t TzoConfigTools::GetListSize() const {
  // Counts active entries only, so the result can be smaller than the list's length.
  return static_cast<int32_t>(
      std::count_if(ConfigList.begin(), ConfigList.end(), [](const TzoConfigPart& p) { return p.Active; }));
}

bool TzoConfigTools::AddAttribute(int32_t ConfigId, StringView Attribute, const Variant& Value) {
  return AddAttribute(ConfigId, Attribute, Value, ConfigList);
}

bool TzoConfigTools::AddAttribute(int32_t ConfigId, StringView Attribute, const Variant& Value,
                                  TzoConfigList& CfgList) const {
  try {
    // Type is always reserved and Name unless AllowNameAttribute is set, both compared in upper
    // case; the reserved case is thrown and caught below, giving false.
    const String upper = UpperCaseText(Attribute);
    if (upper == u"TYPE" || (upper == u"NAME" && !AllowNameAttribute)) {
      throw Exception(std::string(kMsgReservedAttribute) + StringToUtf8(Attribute));
    }
    // The id is only range-checked, so an inactive slot accepts attributes too.
    if (ConfigId < 0 || static_cast<size_t>(ConfigId) >= CfgList.size()) return false;
    TzoAttributes& attributes = CfgList[static_cast<size_t>(ConfigId)].Attributes;
    // Names match case-sensitively; a name already present keeps its old value and the call still
    // returns true.
    const bool exists = std::any_of(attributes.begin(), attributes.end(),
                                    [&](const TzoAttribute& a) { return a.Name == Attribute; });
    if (!exists) attributes.push_back({String(Attribute), Value});
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

Variant TzoConfigTools::GetAttribute(int32_t ConfigId, StringView Attribute, const Variant& Default,
                                     bool AcceptEmptyAttributeValue) const {
  // Out-of-range ids give the default; the first attribute with the exact name wins, but one with
  // empty text is passed over unless AcceptEmptyAttributeValue is set, so a later one of that name
  // may be returned.
  if (ConfigId < 0 || static_cast<size_t>(ConfigId) >= ConfigList.size()) return Default;
  for (const TzoAttribute& a : ConfigList[static_cast<size_t>(ConfigId)].Attributes) {
    if (a.Name == Attribute && (AcceptEmptyAttributeValue || !HasEmptyText(a.Value))) return a.Value;
  }
  return Default;
}

Variant TzoConfigTools::GetAttribute(StringView Param, StringView Attribute, const Variant& Default,
                                     bool AcceptEmptyAttributeValue) const {
  const int32_t id = GetConfigParamListId(Param);
  return id < 0 ? Default : GetAttribute(id, Attribute, Default, AcceptEmptyAttributeValue);
}

bool TzoConfigTools::GetConfigList(StringView Path, TzoConfigList& CfgList, bool KeepOrgPath) const {
  // Copies every active entry at or below Path in list order; an empty Path copies all of them.
  CfgList.clear();
  const String cleaned = CleanPath(Path);
  const String key = Key(cleaned);
  size_t hint = 0;
  for (const TzoConfigPart& part : ConfigList) {
    if (!part.Active || !UnderKey(part.SORTL, key)) continue;
    TzoConfigPart& copy = CfgList[TakeFreeSlot(CfgList, hint)];
    copy = part;
    // Unless KeepOrgPath is set, the path and its separator are cut from each copy and the key
    // rebuilt: for Path "Db", "Db/Host" becomes "Host" and the entry "Db" itself gets an empty
    // path.
    if (!KeepOrgPath && !cleaned.empty()) {
      copy.Param.erase(0, std::min(copy.Param.size(), cleaned.size() + 1));
      copy.SORTL = Key(copy.Param);
    }
  }
  // Removes the spare slots left by the growth in TakeFreeSlot.
  TrimList(CfgList);
  return true;
}

bool TzoConfigTools::GetConfigList(const TWideStringArray& Path, TzoConfigList& CfgList,
                                   bool KeepOrgPath) const {
  return GetConfigList(GetPathString(Path, false), CfgList, KeepOrgPath);
}

std::unique_ptr<TStringList> TzoConfigTools::GetNodeElements(StringView Path) const {
  auto list = std::make_unique<TStringList>();
  GetNodeElements(Path, *list, false);
  return list;
}

std::unique_ptr<TStringList> TzoConfigTools::GetNodeElements(const TWideStringArray& Path) const {
  return GetNodeElements(GetPathString(Path, false));
}

bool TzoConfigTools::GetNodeElements(StringView Path, TStringList& List, bool GetFullPath) const {
  // The caller's list is switched to sorted with duplicates ignored, so each child name appears
  // once; items already in it stay.
  List.SetDuplicates(dupIgnore);
  List.SetSorted(true);
  const String cleaned = CleanPath(Path);
  const String key = Key(cleaned);
  // skip is the length of the path plus its separator, the place in Param where child names start.
  const size_t skip = cleaned.empty() ? 0 : cleaned.size() + 1;
  for (const TzoConfigPart& part : ConfigList) {
    // The node's own entry, no longer than skip, names no child and is passed over.
    if (!part.Active || !UnderKey(part.SORTL, key) || part.Param.size() <= skip) continue;
    StringView rest = StringView(part.Param).substr(skip);
    // Only the first segment after the path counts: for Path "Db", "Db/Host" and "Db/Pool/Size"
    // give "Host" and "Pool".
    rest = rest.substr(0, rest.find(kSep));
    if (rest.empty()) continue;
    List.Add(GetFullPath ? cleaned + kSep + String(rest) : String(rest));
  }
  return true;
}

bool TzoConfigTools::GetNodeElements(const TWideStringArray& Path, TStringList& List) const {
  return GetNodeElements(GetPathString(Path, false), List, false);
}

}  // namespace zo
