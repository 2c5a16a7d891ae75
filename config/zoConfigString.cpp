// zoConfigString.cpp: writing and reading the XML configuration string of TzoConfigTools (config).
#include <algorithm>
#include <exception>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <unordered_map>
#include <utility>

#include "config/zoConfigTools.h"
#include "config/zoConfigToolsDetail.h"
#include "config/zoXML.h"
#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {

using namespace config_detail;

namespace {

// The XML layer's own text of a value: numbers with up to 15 significant digits and ".", Booleans
// "true"/"false", dates in the process's date and time format, empty and null as "".
String PlainText(const Variant& value) {
  // The switch and every branch below work on the value Deref returns, so the type code tested and
  // the value formatted come from the same variant.
  const Variant& v = value.Deref();
  switch (v.VarType()) {
    case kVarEmpty:
    case kVarNull:
      return {};
    case kVarBoolean:
      return v.AsBool() ? u"true" : u"false";
    case kVarSingle:
      // A single is widened to double and then goes through the same VarToStr call that doubles
      // reach in the default branch.
      return TzoTypes::VarToStr(Variant(static_cast<double>(v.AsSingle())));
    case kVarDate:
      return TzoDateTime::FormatDateTime(u"c", v.AsDate());
    default:
      return TzoTypes::VarToStr(v);
  }
}

// The text of a non-binary value before compression or escaping.
String ValueText(const Variant& value, bool enhanced) {
  // Text codes keep their text unchanged in both modes; only other types depend on enhanced,
  // taking VarToStrExt's extended form or the plain form above.
  if (IsTextCode(value.VarType())) return TextOf(value);
  return enhanced ? TzoTypes::VarToStrExt(value) : PlainText(value);
}

// The bytes written for a binary entry: 8-bit string variants give their bytes untouched, empty
// and null give none, and anything else is turned into text and then narrowed with StringToAnsi.
AnsiString BytesOf(const Variant& value) {
  const TVarType code = value.VarType();
  if (code == kVarString || code == kVarStrArg) return value.AsAnsiString();
  if (value.IsEmpty() || value.IsNull()) return {};
  return StringToAnsi(value.IsText() ? value.AsString() : TzoTypes::VarToStr(value));
}

// UTF-8 with every 16-bit unit encoded by itself: a surrogate pair gives two three-byte sequences.
AnsiString EncodeUnits(StringView text) {
  AnsiString out;
  // Reserves one and a half bytes per unit as a guess; text with many units above 0x7F grows the
  // string beyond it.
  out.reserve(text.size() + text.size() / 2);
  for (const char16_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      // Two bytes for U+0080 to U+07FF; U+00E9 gives 0xC0|(0xE9>>6) = 0xC3 and 0x80|(0xE9&0x3F) =
      // 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      // Three bytes for every other unit, surrogate halves included; U+20AC gives 0xE2, 0x82 and
      // 0xAC.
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
  // True only for an index inside the input whose byte has the 10xxxxxx form, so a sequence cut
  // off at the end fails this test instead of reading past the input.
  auto cont = [&](size_t i) { return i < n && (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; };
  auto at = [&](size_t i) { return static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) & 0x3F); };
  for (size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      out += static_cast<char16_t>(b);
      i += 1;
    } else if (b >= 0xC0 && b < 0xE0 && cont(i + 1)) {
      // A lead byte of 0xC0 to 0xDF with one continuation byte; 0xC3 0xA9 gives (0x03<<6)|0x29 =
      // U+00E9.
      out += static_cast<char16_t>(((b & 0x1F) << 6) | at(i + 1));
      i += 2;
    } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
      // A lead byte of 0xE0 to 0xEF with two continuation bytes, the form EncodeUnits writes from
      // 0x800 up, so each surrogate half comes back as its own unit.
      out += static_cast<char16_t>(((b & 0x0F) << 12) | (at(i + 1) << 6) | at(i + 2));
      i += 3;
    } else if (b >= 0xF0 && b < 0xF8 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
      out += u'\0';
      i += 4;
    } else {
      // A stray continuation byte, a byte of 0xF8 or above, or a lead byte missing its
      // continuation bytes: one U+FFFD and one byte consumed, so each following continuation byte
      // gives its own U+FFFD.
      out += u'\xFFFD';
      i += 1;
    }
  }
  return out;
}

// ---- writing ----

class StringWriter final : public pugi::xml_writer {
 public:
  // Appends each chunk pugixml's save passes to write into the caller's string; the string is held
  // by reference and must outlive the writer.
  explicit StringWriter(AnsiString& out) : out_(out) {}
  void write(const void* data, size_t size) override { out_.append(static_cast<const char*>(data), size); }

 private:
  AnsiString& out_;
};

// Writes the value as UTF-8 after CheckXMLName has seen the name; an attribute already present
// under that name is overwritten rather than added a second time.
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
  // Only the first text or CDATA child counts; any later ones are left as they are.
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      textNode = c;
      break;
    }
  }
  // Empty text removes the node, so an empty value leaves the element with no text child.
  if (text.empty()) {
    if (textNode) node.remove_child(textNode);
    return;
  }
  // A new node goes in front of all children; an existing one keeps its place and only its value
  // changes.
  if (!textNode) textNode = node.prepend_child(pugi::node_pcdata);
  textNode.set_value(text.c_str());
}

class DocumentBuilder {
 public:
  // defaultName_ is a view, so the string passed as defaultName must stay alive while the builder
  // writes.
  DocumentBuilder(pugi::xml_node root, bool compress, bool enhanced, bool byAttrib, StringView defaultName)
      : root_(root),
        compress_(compress),
        enhanced_(enhanced),
        byAttrib_(byAttrib),
        defaultName_(defaultName) {}

  // A path of at most one segment gets a fresh element under the root; a longer path walks down
  // element by element, so "Db/Host" then "Db/Port" create Db once and give it the children Host
  // and Port.
  void Write(const TzoConfigPart& part) {
    const TWideStringArray segments = Segments(part.Param);
    pugi::xml_node el;
    if (segments.size() <= 1) {
      const String segment = segments.empty() ? String() : segments[0];
      // In by-attribute mode every element is named defaultName_ and the real name goes into the
      // Name attribute; BuiltConfigString refuses paths with separators in that mode, so only this
      // branch runs then.
      const String name = byAttrib_ ? String(defaultName_) : TzoConfigTools::ElementNameForm(segment);
      el = Append(root_, name);
      // Name is written only when needed to restore the segment: "1st" becomes element "_1st" with
      // Name="1st", while "Host" needs none.
      if (byAttrib_ || IsAltered(segment)) SetAttr(el, u"Name", segment);
    } else {
      el = root_;
      // The last segment is found the same way, so two entries with the same multi-segment path
      // share one element and the later one's text replaces the earlier one's.
      for (const String& segment : segments) el = ChildOrAppend(el, segment);
    }
    // Binary entries are always marked BINARY; other types get a Type only in enhanced mode, and
    // without one the reader falls back to a wide string.
    if (part.Binary) {
      SetAttr(el, u"Type", u"BINARY");
    } else if (enhanced_) {
      SetAttr(el, u"Type", TzoTypes::GetVarTypeStr(part.Value.VarType()));
    }
    SetText(el, ElementText(part));
    // Attribute values use PrepareString for text and the plain form for every other type,
    // whatever the enhanced setting.
    for (const TzoAttribute& attr : part.Attributes) {
      SetAttr(el, attr.Name,
              IsTextCode(attr.Value.VarType()) ? TzoXMLTools::PrepareString(TextOf(attr.Value), false, false)
                                               : PlainText(attr.Value));
    }
  }

 private:
  std::string ElementText(const TzoConfigPart& part) const {
    // Compression is checked first: binary bytes, or the text as EncodeUnits writes it, are
    // compressed and then Base64-encoded; ReadValue reverses this by decoding, decompressing and
    // applying DecodeUnits.
    if (compress_) {
      const AnsiString bytes =
          part.Binary ? BytesOf(part.Value) : EncodeUnits(ValueText(part.Value, enhanced_));
      return TzoBase64::StrToBase64(TzoStrings::CompressString(bytes), true);
    }
    // Uncompressed binary is Base64 only; the reader sees the BINARY type and decodes it without
    // decompressing.
    if (part.Binary) return TzoBase64::StrToBase64(BytesOf(part.Value), true);
    if (IsTextCode(part.Value.VarType()))
      return U8(TzoXMLTools::PrepareString(TextOf(part.Value), false, false));
    if (enhanced_) return U8(TzoTools::PrepareXMLStringW(TzoTypes::VarToStrExt(part.Value), false));
    return U8(PlainText(part.Value));
  }

  // Every call appends a new element; try_emplace keeps the map pointing at the first child of
  // that name under that parent, so later same-named siblings never replace it.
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
    // The lookup uses the element-name form, so "my key" and "my_key" reach the same element.
    const auto found = firstChild_.find(ChildKey(parent, U8(name)));
    if (found != firstChild_.end()) return found->second;
    pugi::xml_node child = Append(parent, name);
    // Name is set only on an element created here; an element found in the map keeps the
    // attributes it already has.
    if (IsAltered(segment)) SetAttr(child, u"Name", segment);
    return child;
  }

  // Keys the map by pugixml's hash_value of the parent node plus the UTF-8 name, so equal names
  // under different parents stay apart.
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
  // The usual case: a single text or CDATA child is the whole encoded form.
  if (IsTextNode(first) && !first.next_sibling()) return std::string_view(first.value());
  bool hasElement = false;
  const char* text = nullptr;
  for (pugi::xml_node c = first; c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element)
      hasElement = true;
    else if (IsTextNode(c) && text == nullptr)
      text = c.value();
  }
  // Content with no element child, such as text next to a comment, is refused with the element's
  // name in the message.
  if (!hasElement) throw Exception(std::string(kMsgElementHoldsNoText) + el.name());
  // nullopt tells ReadValue to return an empty value of the entry's kind without decoding
  // anything.
  if (text == nullptr) return std::nullopt;
  return std::string_view(text);
}

// A missing attribute gives pugixml's empty value, so the result is an empty string rather than an
// error.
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
    // Each frame holds the next sibling to visit at one level and the path prefix for the entries
    // of that level.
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
      // Every element becomes an entry, intermediate ones included: <Db><Host>x</Host></Db> gives
      // an entry for Db and one for Host.
      ReadEntry(node, prefix);
      // Any child, a text node too, pushes a frame; for a text-only element that frame finds no
      // element and is popped on the next turns.
      if (node.first_child()) {
        // The stack holds one frame per open level, so the limit counts nesting depth and reading
        // stops with an exception before going deeper.
        if (stack.size() >= static_cast<size_t>(TzoConfigTools::kMaxNestingDepth)) {
          throw Exception(std::string(kMsgNestingTooDeep));
        }
        const pugi::xml_attribute nameAttr = node.attribute("Name");
        // The Name attribute wins over the element name, so an altered name such as "_1st" comes
        // back as "1st" in the children's paths.
        prefix += Utf8ToString(nameAttr ? nameAttr.value() : node.name());
        prefix += kSep;
        stack.push_back({node.first_child(), std::move(prefix)});
      }
    }
  }

 private:
  void ReadEntry(const pugi::xml_node& el, StringView prefix) {
    // hint_ is shared by all entries of one read, so each free slot is searched from where the
    // last one was found.
    TzoConfigPart& part = list_[TakeFreeSlot(list_, hint_)];
    part.Active = true;
    const String elementName = Utf8ToString(el.name());
    const String nameAttr = AttrText(el, "Name");
    // The path form depends on the format version: up to zoFV_13 only the element name, up to
    // zoFV_15 the Name attribute when present, and after that the full path built by ReadChildren.
    if (version_ <= zoFV_13) {
      part.Param = elementName;
    } else if (version_ <= zoFV_15) {
      part.Param = nameAttr.empty() ? elementName : nameAttr;
    } else {
      part.Param = String(prefix) + (nameAttr.empty() ? elementName : nameAttr);
    }
    // SORTL holds the lookup key, the upper-case element-name form that FindKey compares.
    part.SORTL = Key(part.Param);
    // The Type text is compared in upper case, so "binary" marks binary too.
    part.Binary = UpperCaseText(AttrText(el, "Type")) == u"BINARY";
    part.Value = ReadValue(el, part.Binary);
    // Other attributes are kept only from zoFV_13 on and always come back as wide text, whatever
    // type they had when written.
    if (version_ >= zoFV_13) {
      for (pugi::xml_attribute a = el.first_attribute(); a; a = a.next_attribute()) {
        const std::string_view name = a.name();
        if (name == "Name" || name == "Type") continue;
        part.Attributes.push_back({Utf8ToString(name), Variant(Utf8ToString(a.value()))});
      }
    }
  }

  Variant ReadValue(const pugi::xml_node& el, bool binary) const {
    // Compressed documents and binary entries hold Base64; a binary value comes back as 8-bit
    // bytes, a text value as wide text rebuilt by DecodeUnits.
    if (compressed_ || binary) {
      const std::optional<std::string_view> text = EncodedText(el);
      if (!text) return binary ? Variant::Ansi({}) : Variant::WideText({});
      AnsiString bytes = TzoBase64::Base64ToStr(*text);
      if (compressed_) bytes = TzoStrings::DecompressString(bytes);
      return binary ? Variant::Ansi(bytes) : Variant::WideText(DecodeUnits(bytes));
    }
    // Uncompressed values are typed from the Type attribute, with a wide string as the fallback
    // when it is missing, as it always is in plain-mode output.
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

// ---- XML configuration string ----

AnsiString TzoConfigTools::ConfigListHash(const TzoConfigList& CfgList, StringView Salt) {
  // Hashes the active entries in list order: each path, its value in escaped extended form, then
  // each attribute's name and extended value, then the salt, all as EncodeUnits bytes through MD5;
  // reordering entries or attributes changes the result.
  String text;
  for (const TzoConfigPart& part : CfgList) {
    if (!part.Active) continue;
    text += part.Param;
    text += TzoTools::PrepareXMLStringW(TzoTypes::VarToStrExt(part.Value), false);
    for (const TzoAttribute& a : part.Attributes) {
      text += a.Name;
      text += TzoTypes::VarToStrExt(a.Value);
    }
  }
  text += Salt;
  return TzoMD5::GetMD5FromString(EncodeUnits(text));
}

AnsiString TzoConfigTools::BuiltConfigString(const TzoConfigList& CfgList, StringView ConfigType,
                                             bool Compress, bool Enhanced, bool NodeNameByAttrib) {
  try {
    // By-attribute mode gives every element the same name and keeps the real name in one
    // attribute, so no active entry may have a path with a separator.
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
    // Every document is written as format version 2.0, whatever the list was read from.
    root.append_attribute("FormatVersion") = "2.0";
    root.append_attribute("Compressed") = Compress ? "true" : "false";
    root.append_attribute("Encoding") = Compress ? "Base64" : "none";
    // The hash covers the list as given, so a reader with ChangeProtection on must compute it over
    // the same entries with the same salt.
    if (ChangeProtection)
      root.append_attribute("Hash") = ConfigListHash(CfgList, ChangeProtectionSalt).c_str();
    DocumentBuilder builder(root, Compress, Enhanced, NodeNameByAttrib, DefaultNodeName);
    for (const TzoConfigPart& part : CfgList) {
      if (part.Active) builder.Write(part);
    }
    AnsiString out;
    StringWriter writer(out);
    // format_raw writes no indentation or line breaks, so no whitespace text nodes appear between
    // elements when the string is read back.
    doc.save(writer, "", pugi::format_raw, pugi::encoding_utf8);
    Message.clear();
    return out;
  } catch (const std::exception& e) {
    // A failure leaves its text in Message and is rethrown, so callers of this method always see
    // the exception.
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
  // The list is emptied first, so on every outcome it holds only what this string gave.
  CfgList.clear();
  // Empty or whitespace-only input counts as a valid, empty configuration.
  if (strings_detail::TrimView(Config).empty()) {
    Message.clear();
    return true;
  }
  // parsed marks that the XML itself was read, so a later failure still trims and keeps the
  // entries read so far.
  bool parsed = false;
  try {
    pugi::xml_document doc;
    // No DOCTYPE is processed, so entity declarations never expand and nothing external is loaded.
    const pugi::xml_parse_result result =
        doc.load_buffer(Config.data(), Config.size(), pugi::parse_default, pugi::encoding_auto);
    // A parse failure carries pugixml's description and the byte offset of the error.
    if (!result) {
      throw Exception(std::string("XML parse error: ") + result.description() + " at offset " +
                      std::to_string(result.offset));
    }
    parsed = true;
    const pugi::xml_node root = doc.document_element();
    Root = Utf8ToString(root.name());
    TzoCfgFormatVersion version = zoFV_Unknown;
    bool compressed = false;
    // If either conversion throws, the document is read as unknown version and uncompressed
    // instead of failing.
    try {
      version = GetConfigFormatVersion(AttrText(root, "FormatVersion"));
      compressed = TzoConversion::StrToBool(AttrText(root, "Compressed"));
    } catch (const std::exception&) {
      version = zoFV_Unknown;
      compressed = false;
    }
    // Sizes the list to the root's child nodes of every kind; a flat document then fills without
    // growth, and deeper entries enlarge it through TakeFreeSlot.
    CfgList.resize(static_cast<size_t>(std::distance(root.begin(), root.end())));
    DocumentReader(CfgList, version, compressed).ReadChildren(root);
    // A missing or blank Hash fails the parse; otherwise its first 32 characters, the length of an
    // MD5 hex text, are compared with the hash of the entries just read.
    if (ChangeProtection) {
      const String stored = AttrText(root, "Hash");
      if (TrimmedView(stored).empty() ||
          StringToUtf8(StringView(stored).substr(0, 32)) != ConfigListHash(CfgList, ChangeProtectionSalt)) {
        throw Exception(std::string(kMsgHashMismatch));
      }
    }
    // Drops the unused slots left by the sizing above.
    TrimList(CfgList);
    Message.clear();
    return true;
  } catch (const std::exception& e) {
    if (parsed) TrimList(CfgList);
    Message = Utf8ToString(e.what());
    // Without RaiseExceptions the failure shows only through the false result and Message.
    if (RaiseExceptions) throw;
    return false;
  }
}

bool TzoConfigTools::ParseConfigString(AnsiStringView Config, String& Root, bool RaiseExceptions) {
  return ParseConfigString(ConfigList, Config, Root, RaiseExceptions);
}

bool TzoConfigTools::ParseConfigString(AnsiStringView Config) {
  // Keeps the root element's name in RootNodeName and reports failures only through the result.
  return ParseConfigString(ConfigList, Config, RootNodeName, false);
}

bool TzoConfigTools::SaveConfig(StringView FileName, StringView ConfigType, bool Compress, bool Enhanced) {
  // Plain element names are always used; errors while building are not caught here and reach the
  // caller.
  const AnsiString text = BuiltConfigString(ConfigList, ConfigType, Compress, Enhanced, false);
  return TzoFiles::SaveStringToFile(FileName, text, false, false);
}

bool TzoConfigTools::LoadConfig(StringView FileName) {
  AnsiString text;
  // A file that cannot be read gives false without touching the list or Message.
  if (!TzoFiles::LoadFileToString(FileName, text)) return false;
  return ParseConfigString(ConfigList, text, RootNodeName, false);
}

}  // namespace zo
