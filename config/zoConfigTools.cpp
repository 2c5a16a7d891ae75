// zoConfigTools.cpp: typed entry lists and the XML configuration string (config).
#include "config/zoConfigTools.h"

#include <pugixml.hpp>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "config/zoXML.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace {

constexpr char16_t kSep = u'/';

// TODO(merge): TzoTools::PrepareXMLStringW
// Characters outside the XML ranges become blanks (a valid surrogate pair is one character and
// stays); with notations the five markup characters become entities, "&" first.
String PrepareXMLStringW(StringView Data, bool ApplyNotationReplacements) {
  String out;
  out.reserve(Data.size());
  for (size_t i = 0; i < Data.size(); ++i) {
    const char16_t c = Data[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Data.size() && Data[i + 1] >= 0xDC00 && Data[i + 1] <= 0xDFFF) {
      out += c;
      out += Data[++i];
      continue;
    }
    const bool allowed = c == u'\t' || c == u'\n' || c == u'\r' || (c >= 0x20 && c <= 0xD7FF) ||
                         (c >= 0xE000 && c <= 0xFFFD);
    out += allowed ? c : u' ';
  }
  return ApplyNotationReplacements ? TzoXMLTools::PrepareString(out, true, false) : out;
}

StringView TrimmedView(StringView text) { return strings_detail::TrimView(text); }

std::string U8(StringView text) { return StringToUtf8(text); }

String Key(StringView path) { return UpperCaseText(TzoConfigTools::ElementNameForm(path)); }

bool IsTextCode(TVarType code) { return code == kVarUCS2Str || code == kVarString || code == kVarUCS4Str; }

// The text of a value of a text code (8-bit text read as Windows-1252).
String TextOf(const Variant& value) {
  return value.VarType() == kVarString ? AnsiToString(value.AsAnsiString()) : value.AsString();
}

// The XML layer's own text of a value: numbers with up to 15 significant digits and ".", Booleans
// "true"/"false", dates in the process's date and time format, empty and null as "".
String PlainText(const Variant& value) {
  const Variant& v = value.Deref();
  switch (v.VarType()) {
    case kVarEmpty:
    case kVarNull: return {};
    case kVarBoolean: return v.AsBool() ? u"true" : u"false";
    case kVarSingle: return TzoTypes::VarToStr(Variant(static_cast<double>(v.AsSingle())));
    case kVarDate: return TzoDateTime::FormatDateTime(u"c", v.AsDate());
    default: return TzoTypes::VarToStr(v);
  }
}

// The text of a non-binary value before compression or escaping.
String ValueText(const Variant& value, bool enhanced) {
  if (IsTextCode(value.VarType())) return TextOf(value);
  return enhanced ? TzoTypes::VarToStrExt(value) : PlainText(value);
}

AnsiString BytesOf(const Variant& value) {
  const TVarType code = value.VarType();
  if (code == kVarString || code == kVarStrArg) return value.AsAnsiString();
  if (value.IsEmpty() || value.IsNull()) return {};
  return StringToAnsi(value.IsText() ? value.AsString() : TzoTypes::VarToStr(value));
}

// UTF-8 with every 16-bit unit encoded by itself: a surrogate pair gives two three-byte sequences.
AnsiString EncodeUnits(StringView text) {
  AnsiString out;
  out.reserve(text.size() + text.size() / 2);
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The reverse of EncodeUnits: one unit per sequence; a four-byte sequence gives a zero unit and a
// byte that starts no valid sequence U+FFFD.
String DecodeUnits(AnsiStringView bytes) {
  String out;
  out.reserve(bytes.size());
  const size_t n = bytes.size();
  auto cont = [&](size_t i) { return i < n && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; };
  auto at = [&](size_t i) { return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) & 0x3F); };
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if (b >= 0xC0 && b < 0xE0 && cont(i + 1)) {
      out += static_cast<char16_t>(((b & 0x1F) << 6) | at(i + 1));
      i += 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      out += static_cast<char16_t>(((b & 0x0F) << 12) | (at(i + 1) << 6) | at(i + 2));
      i += 3;
    } else if (b >= 0xF0 && b < 0xF8 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      out += u'\0';
      i += 4;
    } else {
      out += u'\xFFFD';
      i += 1;
    }
  }
  return out;
}

// Non-empty segments of a cleaned path.
TWideStringArray Segments(StringView path) {
  TWideStringArray out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find(kSep, start);
    if (slash == StringView::npos) slash = path.size();
    if (slash > start) out.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

String PrefixSegment(String segment) {
  if (!segment.empty() && segment[0] >= u'0' && segment[0] <= u'9') segment.insert(0, 1, u'_');
  if (UpperCaseText(StringView(segment).substr(0, 3)) == u"XML") segment.insert(0, 1, u'_');
  return segment;
}

bool IsAltered(StringView segment) {
  return TzoConfigTools::ElementNameForm(segment) != TrimmedView(segment);
}

// True when key is empty or sortl is key itself or lies below it.
bool UnderKey(StringView sortl, StringView key) {
  if (key.empty()) return true;
  return sortl.starts_with(key) && (sortl.size() == key.size() || sortl[key.size()] == kSep);
}

int32_t FindKey(const TzoConfigList& list, StringView key) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].Active && list[i].SORTL == key) return static_cast<int32_t>(i);
  }
  return -1;
}

// The first inactive slot at or after hint; a full list doubles (or gets 100 slots). Slots before
// hint are known to be taken, so a run of additions stays linear.
size_t TakeFreeSlot(TzoConfigList& list, size_t& hint) {
  for (size_t i = hint; i < list.size(); ++i) {
    if (!list[i].Active) {
      hint = i + 1;
      return i;
    }
  }
  const size_t old = list.size();
  list.resize(old == 0 ? 100 : old * 2);
  hint = old + 1;
  return old;
}

// Cuts the list after its last active slot; a list without one keeps its length.
void TrimList(TzoConfigList& list) {
  const auto last = std::find_if(list.rbegin(), list.rend(), [](const TzoConfigPart& p) { return p.Active; });
  if (last != list.rend()) list.erase(last.base(), list.end());
}

bool HasEmptyText(const Variant& value) {
  if (value.IsEmpty()) return true;
  try {
    return TzoTypes::VarToStr(value).empty();
  } catch (const std::exception&) {
    return false;
  }
}

bool IsValueDefaultType(TVarType code) {
  return (code >= kVarSmallInt && code <= kVarDate) || code == kVarBoolean ||
         (code >= kVarByte && code <= kVarInt64);
}

Variant LookUp(const TzoConfigList& list, StringView param, const Variant& fallback) {
  const int32_t id = FindKey(list, Key(param));
  if (id < 0) return fallback;
  const Variant& value = list[static_cast<size_t>(id)].Value;
  if (HasEmptyText(value) && IsValueDefaultType(fallback.VarType())) return fallback;
  return value;
}

// ---- writing ----

class StringWriter final : public pugi::xml_writer {
 public:
  explicit StringWriter(AnsiString& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  AnsiString& out_;
};

void SetAttr(pugi::xml_node node, StringView name, StringView value) {
  CheckXMLName(name);
  const std::string n = U8(name);
  pugi::xml_attribute attr = node.attribute(n.c_str());
  if (!attr) attr = node.append_attribute(n.c_str());
  attr.set_value(U8(value).c_str());
}

// Replaces the element's text, keeping it in front of any child elements so a reader finds it.
void SetText(pugi::xml_node node, const std::string& text) {
  pugi::xml_node textNode;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      textNode = c;
      break;
    }
  }
  if (text.empty()) {
    if (textNode) node.remove_child(textNode);
    return;
  }
  if (!textNode) textNode = node.prepend_child(pugi::node_pcdata);
  textNode.set_value(text.c_str());
}

class DocumentBuilder {
 public:
  DocumentBuilder(pugi::xml_node root, bool compress, bool enhanced, bool byAttrib, StringView defaultName)
      : root_(root), compress_(compress), enhanced_(enhanced), byAttrib_(byAttrib), defaultName_(defaultName) {}

  void Write(const TzoConfigPart& part) {
    const TWideStringArray segments = Segments(part.Param);
    pugi::xml_node el;
    if (segments.size() <= 1) {
      const String segment = segments.empty() ? String() : segments[0];
      const String name = byAttrib_ ? String(defaultName_) : TzoConfigTools::ElementNameForm(segment);
      el = Append(root_, name);
      if (byAttrib_ || IsAltered(segment)) SetAttr(el, u"Name", segment);
    } else {
      el = root_;
      for (const String& segment : segments) el = ChildOrAppend(el, segment);
    }
    if (part.Binary) {
      SetAttr(el, u"Type", u"BINARY");
    } else if (enhanced_) {
      SetAttr(el, u"Type", TzoTypes::GetVarTypeStr(part.Value.VarType()));
    }
    SetText(el, ElementText(part));
    for (const TzoAttribute& attr : part.Attributes) {
      SetAttr(el, attr.Name,
              IsTextCode(attr.Value.VarType()) ? TzoXMLTools::PrepareString(TextOf(attr.Value), false, false)
                                               : PlainText(attr.Value));
    }
  }

 private:
  std::string ElementText(const TzoConfigPart& part) const {
    if (compress_) {
      const AnsiString bytes = part.Binary ? BytesOf(part.Value) : EncodeUnits(ValueText(part.Value, enhanced_));
      return TzoBase64::StrToBase64(TzoStrings::CompressString(bytes), true);
    }
    if (part.Binary) return TzoBase64::StrToBase64(BytesOf(part.Value), true);
    if (IsTextCode(part.Value.VarType())) return U8(TzoXMLTools::PrepareString(TextOf(part.Value), false, false));
    if (enhanced_) return U8(PrepareXMLStringW(TzoTypes::VarToStrExt(part.Value), false));
    return U8(PlainText(part.Value));
  }

  pugi::xml_node Append(pugi::xml_node parent, StringView name) {
    CheckXMLName(name);
    const std::string n = U8(name);
    pugi::xml_node child = parent.append_child(n.c_str());
    firstChild_.try_emplace(ChildKey(parent, n), child);
    return child;
  }

  // The first child element of the segment's name, appended when there is none. The map keeps the
  // lookup constant-time for wide documents.
  pugi::xml_node ChildOrAppend(pugi::xml_node parent, StringView segment) {
    const String name = TzoConfigTools::ElementNameForm(segment);
    CheckXMLName(name);
    const auto found = firstChild_.find(ChildKey(parent, U8(name)));
    if (found != firstChild_.end()) return found->second;
    pugi::xml_node child = Append(parent, name);
    if (IsAltered(segment)) SetAttr(child, u"Name", segment);
    return child;
  }

  static std::string ChildKey(pugi::xml_node parent, const std::string& name) {
    return std::to_string(parent.hash_value()) + '/' + name;
  }

  pugi::xml_node root_;
  const bool compress_;
  const bool enhanced_;
  const bool byAttrib_;
  const StringView defaultName_;
  std::unordered_map<std::string, pugi::xml_node> firstChild_;
};

// ---- reading ----

bool IsTextNode(const pugi::xml_node& node) {
  return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// The text of an element holding a Base64 form. An element with element children (a path that
// continues below an entry, or an intermediate element) gives its first text node, or nothing when
// it has none; any other content is refused.
std::optional<std::string_view> EncodedText(const pugi::xml_node& el) {
  const pugi::xml_node first = el.first_child();
  if (!first) return std::string_view();
  if (IsTextNode(first) && !first.next_sibling()) return std::string_view(first.value());
  bool hasElement = false;
  const char* text = nullptr;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element) hasElement = true;
    else if (IsTextNode(c) && text == nullptr) text = c.value();
  }
  if (!hasElement) throw Exception(std::string(kMsgElementHoldsNoText) + el.name());
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

String AttrText(const pugi::xml_node& el, const char* name) {
  return Utf8ToString(el.attribute(name).value());
}

class DocumentReader {
 public:
  DocumentReader(TzoConfigList& list, TzoCfgFormatVersion version, bool compressed)
      : list_(list), version_(version), compressed_(compressed) {}

  // Reads the root's children depth-first in document order, without recursion so nesting depth
  // cannot exhaust the stack.
  void ReadChildren(const pugi::xml_node& root) {
    struct Frame {
      pugi::xml_node next;
      String prefix;
    };
    std::vector<Frame> stack;
    stack.push_back({root.first_child(), String()});
    while (!stack.empty()) {
      Frame& top = stack.back();
      const pugi::xml_node node = top.next;
      if (!node) {
        stack.pop_back();
        continue;
      }
      top.next = node.next_sibling();
      if (node.type() != pugi::node_element) continue;
      String prefix = top.prefix;  // top may move when the stack grows
      ReadEntry(node, prefix);
      if (node.first_child()) {
        if (stack.size() >= static_cast<size_t>(TzoConfigTools::kMaxNestingDepth)) {
          throw Exception(std::string(kMsgNestingTooDeep));
        }
        const pugi::xml_attribute nameAttr = node.attribute("Name");
        prefix += Utf8ToString(nameAttr ? nameAttr.value() : node.name());
        prefix += kSep;
        stack.push_back({node.first_child(), std::move(prefix)});
      }
    }
  }

 private:
  void ReadEntry(const pugi::xml_node& el, StringView prefix) {
    TzoConfigPart& part = list_[TakeFreeSlot(list_, hint_)];
    part.Active = true;
    const String elementName = Utf8ToString(el.name());
    const String nameAttr = AttrText(el, "Name");
    if (version_ <= zoFV_13) {
      part.Param = elementName;
    } else if (version_ <= zoFV_15) {
      part.Param = nameAttr.empty() ? elementName : nameAttr;
    } else {
      part.Param = String(prefix) + (nameAttr.empty() ? elementName : nameAttr);
    }
    part.SORTL = Key(part.Param);
    part.Binary = UpperCaseText(AttrText(el, "Type")) == u"BINARY";
    part.Value = ReadValue(el, part.Binary);
    if (version_ >= zoFV_13) {
      for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        if (name == "Name" || name == "Type") continue;
        part.Attributes.push_back({Utf8ToString(name), Variant(Utf8ToString(a.value()))});
      }
    }
  }

  Variant ReadValue(const pugi::xml_node& el, bool binary) const {
    if (compressed_ || binary) {
      const std::optional<std::string_view> text = EncodedText(el);
      if (!text) return binary ? Variant::Ansi({}) : Variant::WideText({});
      AnsiString bytes = TzoBase64::Base64ToStr(*text);
      if (compressed_) bytes = TzoStrings::DecompressString(bytes);
      return binary ? Variant::Ansi(bytes) : Variant::WideText(DecodeUnits(bytes));
    }
    const TVarType type = TzoTypes::GetVarTypeFromStr(AttrText(el, "Type"), kVarUCS2Str);
    const Variant nodeValue = TzoIXMLDocumentTools::GetNodeValue(el);
    const String text = nodeValue.IsNull() ? String() : nodeValue.AsString();
    return TzoTypes::StrToVarExt(text, type);
  }

  TzoConfigList& list_;
  const TzoCfgFormatVersion version_;
  const bool compressed_;
  size_t hint_ = 0;
};

}  // namespace

// ---- path forms ----

String TzoConfigTools::CleanPath(StringView Path) {
  StringView s = TrimmedView(Path);
  if (!s.empty() && s.front() == kSep) s.remove_prefix(1);
  return String(TrimmedView(s));
}

String TzoConfigTools::ElementNameForm(StringView Text) {
  String s = CleanPath(Text);
  std::replace_if(s.begin(), s.end(), [](char16_t c) { return c == u' ' || c == u':'; }, u'_');
  if (s.find(kSep) == String::npos) return s.empty() ? s : PrefixSegment(std::move(s));
  String out;
  out.reserve(s.size() + 4);
  size_t start = 0;
  while (true) {
    const size_t slash = s.find(kSep, start);
    out += PrefixSegment(s.substr(start, slash == String::npos ? String::npos : slash - start));
    if (slash == String::npos) break;
    out += kSep;
    start = slash + 1;
  }
  return out;
}

String TzoConfigTools::GetPathString(const TWideStringArray& Param, bool Prepare) {
  String out;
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
    if (FStr == kTexts[i]) return static_cast<TzoCfgFormatVersion>(i);
  }
  return zoFV_Unknown;
}

// ---- entries ----

int32_t TzoConfigTools::AddConfigParam(StringView Param, const Variant& Value, bool Binary, bool Replace) {
  try {
    String key = Key(Param);
    if (key.empty()) return -1;
    int32_t id = (!AllowMultiParams || Replace) ? FindKey(ConfigList, key) : -1;
    if (id < 0) {
      size_t hint = 0;
      id = static_cast<int32_t>(TakeFreeSlot(ConfigList, hint));
    }
    TzoConfigPart& part = ConfigList[static_cast<size_t>(id)];
    part.Active = true;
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
  const int32_t id = FindKey(ConfigList, Key(Param));
  return id < 0 ? Variant(String()) : ConfigList[static_cast<size_t>(id)].Value;
}

Variant TzoConfigTools::GetConfigParam(StringView Param, const Variant& Default) const {
  return LookUp(ConfigList, Param, Default);
}

Variant TzoConfigTools::GetConfigParam(const TWideStringArray& Param, const Variant& Default) const {
  return LookUp(ConfigList, GetPathString(Param, false), Default);
}

Variant TzoConfigTools::GetConfigParam(const TzoConfigList& CfgList, StringView Param, const Variant& Default) {
  return LookUp(CfgList, Param, Default);
}

Variant TzoConfigTools::GetConfigParam(const TzoConfigList& CfgList, const TWideStringArray& Param,
                                       const Variant& Default) {
  return LookUp(CfgList, GetPathString(Param, false), Default);
}

int32_t TzoConfigTools::GetConfigParamListId(StringView Param) const { return FindKey(ConfigList, Key(Param)); }

bool TzoConfigTools::ConfigParamExists(StringView Param) const { return GetConfigParamListId(Param) >= 0; }

bool TzoConfigTools::ConfigParamExists(const TWideStringArray& Param) const {
  return ConfigParamExists(GetPathString(Param, false));
}

bool TzoConfigTools::DeleteConfigParam(StringView Param) {
  const String key = Key(Param);
  bool deleted = false;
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
  for (size_t i = 0; i < ConfigList.size(); ++i) {
    if (!ConfigList[i].Active && ConfigList[i].Param.empty()) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TzoConfigTools::ClearConfig() {
  ConfigList.clear();
  return true;
}

bool TzoConfigTools::InitList(int32_t ItemCount) { return InitList(ItemCount, ConfigList); }

bool TzoConfigTools::InitList(int32_t ItemCount, TzoConfigList& CfgList) {
  CfgList.resize(static_cast<size_t>(std::max(ItemCount, 0)));
  return true;
}

int32_t TzoConfigTools::GetListSize() const {
  return static_cast<int32_t>(
      std::count_if(ConfigList.begin(), ConfigList.end(), [](const TzoConfigPart& p) { return p.Active; }));
}

bool TzoConfigTools::AddAttribute(int32_t ConfigId, StringView Attribute, const Variant& Value) {
  return AddAttribute(ConfigId, Attribute, Value, ConfigList);
}

bool TzoConfigTools::AddAttribute(int32_t ConfigId, StringView Attribute, const Variant& Value,
                                  TzoConfigList& CfgList) const {
  try {
    const String upper = UpperCaseText(Attribute);
    if (upper == u"TYPE" || (upper == u"NAME" && !AllowNameAttribute)) {
      throw Exception(std::string(kMsgReservedAttribute) + StringToUtf8(Attribute));
    }
    if (ConfigId < 0 || static_cast<size_t>(ConfigId) >= CfgList.size()) return false;
    TzoAttributes& attributes = CfgList[static_cast<size_t>(ConfigId)].Attributes;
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
  CfgList.clear();
  const String cleaned = CleanPath(Path);
  const String key = Key(cleaned);
  size_t hint = 0;
  for (const TzoConfigPart& part : ConfigList) {
    if (!part.Active || !UnderKey(part.SORTL, key)) continue;
    TzoConfigPart& copy = CfgList[TakeFreeSlot(CfgList, hint)];
    copy = part;
    if (!KeepOrgPath && !cleaned.empty()) {
      copy.Param.erase(0, std::min(copy.Param.size(), cleaned.size() + 1));
      copy.SORTL = Key(copy.Param);
    }
  }
  TrimList(CfgList);
  return true;
}

bool TzoConfigTools::GetConfigList(const TWideStringArray& Path, TzoConfigList& CfgList, bool KeepOrgPath) const {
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
  List.SetDuplicates(dupIgnore);
  List.SetSorted(true);
  const String cleaned = CleanPath(Path);
  const String key = Key(cleaned);
  const size_t skip = cleaned.empty() ? 0 : cleaned.size() + 1;
  for (const TzoConfigPart& part : ConfigList) {
    if (!part.Active || !UnderKey(part.SORTL, key) || part.Param.size() <= skip) continue;
    StringView rest = StringView(part.Param).substr(skip);
    rest = rest.substr(0, rest.find(kSep));
    if (rest.empty()) continue;
    List.Add(GetFullPath ? cleaned + kSep + String(rest) : String(rest));
  }
  return true;
}

bool TzoConfigTools::GetNodeElements(const TWideStringArray& Path, TStringList& List) const {
  return GetNodeElements(GetPathString(Path, false), List, false);
}

// ---- XML configuration string ----

AnsiString TzoConfigTools::ConfigListHash(const TzoConfigList& CfgList, StringView Salt) {
  String text;
  for (const TzoConfigPart& part : CfgList) {
    if (!part.Active) continue;
    text += part.Param;
    text += PrepareXMLStringW(TzoTypes::VarToStrExt(part.Value), false);
    for (const TzoAttribute& a : part.Attributes) {
      text += a.Name;
      text += TzoTypes::VarToStrExt(a.Value);
    }
  }
  text += Salt;
  return TzoMD5::GetMD5FromString(EncodeUnits(text));
}

AnsiString TzoConfigTools::BuiltConfigString(const TzoConfigList& CfgList, StringView ConfigType, bool Compress,
                                             bool Enhanced, bool NodeNameByAttrib) {
  try {
    if (NodeNameByAttrib) {
      for (const TzoConfigPart& part : CfgList) {
        if (part.Active && part.Param.find(kSep) != String::npos) {
          throw Exception(std::string(kMsgNodePathsByAttribute));
        }
      }
    }
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    CheckXMLName(ConfigType);
    pugi::xml_node root = doc.append_child(U8(ConfigType).c_str());
    root.append_attribute("FormatVersion") = "2.0";
    root.append_attribute("Compressed") = Compress ? "true" : "false";
    root.append_attribute("Encoding") = Compress ? "Base64" : "none";
    if (ChangeProtection) root.append_attribute("Hash") = ConfigListHash(CfgList, ChangeProtectionSalt).c_str();
    DocumentBuilder builder(root, Compress, Enhanced, NodeNameByAttrib, DefaultNodeName);
    for (const TzoConfigPart& part : CfgList) {
      if (part.Active) builder.Write(part);
    }
    AnsiString out;
    StringWriter writer(out);
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    Message.clear();
    return out;
  } catch (const std::exception& e) {
    Message = Utf8ToString(e.what());
    throw;
  }
}

AnsiString TzoConfigTools::BuiltConfigString(StringView ConfigType, bool Compress, bool Enhanced,
                                             bool NodeNameByAttrib) {
  return BuiltConfigString(ConfigList, ConfigType, Compress, Enhanced, NodeNameByAttrib);
}

bool TzoConfigTools::ParseConfigString(TzoConfigList& CfgList, AnsiStringView Config, String& Root,
                                       bool RaiseExceptions) {
  CfgList.clear();
  if (strings_detail::TrimView(Config).empty()) {
    Message.clear();
    return true;
  }
  bool parsed = false;
  try {
    pugi::xml_document doc;
    // No DOCTYPE is processed, so entity declarations never expand and nothing external is loaded.
    const pugi::xml_parse_result result =
        doc.load_buffer(Config.data(), Config.size(), pugi::parse_default, pugi::encoding_auto);
    if (!result) {
      throw Exception(std::string("XML parse error: ") + result.description() + " at offset " +
                      std::to_string(result.offset));
    }
    parsed = true;
    const pugi::xml_node root = doc.document_element();
    Root = Utf8ToString(root.name());
    TzoCfgFormatVersion version = zoFV_Unknown;
    bool compressed = false;
    try {
      version = GetConfigFormatVersion(AttrText(root, "FormatVersion"));
      compressed = TzoConversion::StrToBool(AttrText(root, "Compressed"));
    } catch (const std::exception&) {
      version = zoFV_Unknown;
      compressed = false;
    }
    CfgList.resize(static_cast<size_t>(std::distance(root.begin(), root.end())));
    DocumentReader(CfgList, version, compressed).ReadChildren(root);
    if (ChangeProtection) {
      const String stored = AttrText(root, "Hash");
      if (TrimmedView(stored).empty() ||
          StringToUtf8(StringView(stored).substr(0, 32)) != ConfigListHash(CfgList, ChangeProtectionSalt)) {
        throw Exception(std::string(kMsgHashMismatch));
      }
    }
    TrimList(CfgList);
    Message.clear();
    return true;
  } catch (const std::exception& e) {
    if (parsed) TrimList(CfgList);
    Message = Utf8ToString(e.what());
    if (RaiseExceptions) throw;
    return false;
  }
}

bool TzoConfigTools::ParseConfigString(AnsiStringView Config, String& Root, bool RaiseExceptions) {
  return ParseConfigString(ConfigList, Config, Root, RaiseExceptions);
}

bool TzoConfigTools::ParseConfigString(AnsiStringView Config) {
  return ParseConfigString(ConfigList, Config, RootNodeName, false);
}

bool TzoConfigTools::SaveConfig(StringView FileName, StringView ConfigType, bool Compress, bool Enhanced) {
  const AnsiString text = BuiltConfigString(ConfigList, ConfigType, Compress, Enhanced, false);
  return TzoFiles::SaveStringToFile(FileName, text, false, false);
}

bool TzoConfigTools::LoadConfig(StringView FileName) {
  AnsiString text;
  if (!TzoFiles::LoadFileToString(FileName, text)) return false;
  return ParseConfigString(ConfigList, text, RootNodeName, false);
}

}  // namespace zo
