// zoConversionSchemes.cpp: loading conversion schemes from the configuration tree (engines).
#include <exception>
#include <string>
#include <utility>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"

namespace zo {

namespace {

using engine_support::ValueText;

// Root of the configuration tree; LoadConversionScheme appends the scheme name as a named relative
// key to reach the scheme's node.
constexpr StringView kConversionSchemeRoot = u"/norvo/Schemes/Conversion/";

// Every code unit up to and including the blank (U+0020) counts as blank, so tabs and line breaks
// are trimmed too, and an all-blank text gives an empty view. Example: "  Abc\t" gives "Abc".
StringView Trimmed(StringView text) noexcept {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return text.substr(begin, end - begin);
}

// A failure of one load; its text goes into the load's message frame.
[[noreturn]] void Fail(const String& text) { throw Exception(text); }

// A raw property value read as a truth value: a Boolean as it is, the words "True" and "False", a
// number (non-zero is true), else the truth words of the system.
bool BoolOf(const Variant& value) {
  if (value.VarType() == kVarBoolean) return value.AsBool();
  // Boolean and integer variants are decided before any text work. For text, " 2 " trims to "2",
  // StrToInt gives 2, so true. "0" gives 0 and is left to StrToBool, as is any word that is
  // neither a truth word nor a non-zero number.
  if (value.IsInteger()) return value.AsInt64() != 0;
  const String word = UpperCaseText(Trimmed(ValueText(value)));
  if (word == u"TRUE") return true;
  // An empty or all-blank value is false without reaching the conversions.
  if (word == u"FALSE" || word.empty()) return false;
  const int64_t number = TzoConversion::StrToInt(word, 0);
  if (number != 0) return true;
  return TzoConversion::StrToBool(word);
}

// "ext(mime),ext(mime),..." into priorities. Each entry takes the text up to the next "(" as its
// extension and the text after it up to the next ")" as its MIME type, then the text up to and
// including the next comma is dropped. The next "(" and ")" are remembered while they lie ahead, so
// the scan stays linear however the entries are written.
TBlobPriorities ParseBlobPriorities(StringView value) {
  TBlobPriorities priorities;
  if (value.empty()) return priorities;
  String text(value);
  // The appended comma closes the last entry as well, so each entry ends at a comma the loop can
  // find.
  text += u',';
  const StringView all(text);
  size_t pos = 0;
  size_t open = 0;
  size_t close = 0;
  size_t comma = 0;
  bool openKnown = false;
  bool closeKnown = false;
  bool commaKnown = false;
  // A cached position is reused until it falls behind pos, and only then searched again from pos.
  // An npos result stays cached, since no later search from further on could find the unit.
  auto next = [&](char16_t unit, size_t& cached, bool& known) {
    if (!known || (cached != StringView::npos && cached < pos)) {
      cached = all.find(unit, pos);
      known = true;
    }
    return cached;
  };
  // Trace of "pdf(application/pdf), tif": the first entry gives PDF and APPLICATION/PDF and moves
  // pos past the comma at 20. In the second entry no "(" or ")" lies ahead, so both fields stay
  // empty. The loop ends when no comma lies at or after pos.
  while (next(u',', comma, commaKnown) != StringView::npos) {
    TBlobPriority priority;
    const size_t o = next(u'(', open, openKnown);
    // Without a "(" ahead, the extension stays empty and pos does not move.
    if (o != StringView::npos) {
      priority.Extension = UpperCaseText(Trimmed(all.substr(pos, o - pos)));
      pos = o + 1;
    }
    const size_t c = next(u')', close, closeKnown);
    if (c != StringView::npos) priority.MimeType = UpperCaseText(Trimmed(all.substr(pos, c - pos)));
    // The text ends in a comma, so one always lies ahead.
    pos = next(u',', comma, commaKnown) + 1;
    // Each comma-ended entry adds one priority, even an empty one such as the gap in "a(b),,".
    priorities.push_back(std::move(priority));
  }
  return priorities;
}

}  // namespace

// The match ignores case. Any other word, an empty one included, gives zoBSA_None.
TBlobSortAttribute TzoEngineManager::ParseBlobSortAttribute(StringView Word) {
  const String word = UpperCaseText(Word);
  if (word == u"BLOBNAME") return zoBSA_BlobName;
  if (word == u"FILENAME") return zoBSA_FileName;
  if (word == u"MIMETYPE") return zoBSA_MimeType;
  if (word == u"SIZE") return zoBSA_Size;
  if (word == u"EXTENSION") return zoBSA_Extension;
  return zoBSA_None;
}

// Only "ASC" in any case gives ascending. Every other word, an empty one included, gives
// descending.
TBlobSortOrder TzoEngineManager::ParseBlobSortOrder(StringView Word) {
  return UpperCaseText(Word) == u"ASC" ? zoBSO_Ascending : zoBSO_Descending;
}

// Scheme ids are indexes into ConversionSchemes, so every id handed out before this call stops
// being valid.
bool TzoEngineManager::ClearConversionSchemes() {
  ConversionSchemes.clear();
  return true;
}

// The engine is downloaded, or confirmed current, before its id is looked up, and this happens
// even when SchemeId is out of range. A blank engine name or a failed download throws. An unknown
// engine id or scheme id only returns false.
bool TzoEngineManager::AddConversionMapping(int32_t SchemeId, StringView SourceExtension, StringView MimeType,
                                            bool RetainOriginal, StringView Engine) {
  if (Trimmed(Engine).empty()) throw Exception(std::string(kMsgEmptyConversionEngine));
  // DownloadEngine leaves its failure text in Message, which becomes the exception text.
  if (!DownloadEngine(Engine, zoET_ConversionEngine)) throw Exception(Message);
  const int32_t engineId = GetEngineIntId(zoET_ConversionEngine, Engine);
  if (engineId < 0) return false;
  if (SchemeId < 0 || static_cast<size_t>(SchemeId) >= ConversionSchemes.size()) return false;
  TConversionMapping mapping;
  mapping.EngineId = engineId;
  // Both values are stored upper-cased, the same case ParseBlobPriorities gives its values.
  mapping.SourceExtension = UpperCaseText(SourceExtension);
  mapping.MimeType = UpperCaseText(MimeType);
  mapping.RetainOriginal = RetainOriginal;
  mapping.Used = false;
  ConversionSchemes[static_cast<size_t>(SchemeId)].Mappings.push_back(std::move(mapping));
  return true;
}

bool TzoEngineManager::LoadConversionScheme(StringView Scheme) {
  Message.clear();
  try {
    const String key = String(kConversionSchemeRoot) + TzoConfigManager::Convert2NamedRelKey(Scheme);
    TzoConfigManager& cm = *ConfigManager;

    // A scheme that already has a record reuses it. Only a scheme without a record needs its node
    // to exist, and it then gets a new record.
    int32_t id = engine_support::SchemeRecord(ConversionSchemes, GetConversionSchemeIntId(Scheme), Scheme);
    if (id < 0) {
      if (!cm.NodeExists(key, false)) Fail(u"conversion scheme " + String(Scheme) + u" not found!");
      id = engine_support::AddSchemeRecord(ConversionSchemes, Scheme);
    }
    const size_t index = static_cast<size_t>(id);
    // An initialised record is read again only when its Update flag is set. Otherwise the call
    // returns true without reading the configuration, and Message stays empty.
    if (ConversionSchemes[index].Initialized && !ConversionSchemes[index].Update) return true;

    // The mappings are cleared before the steps are read. A step that fails therefore leaves in
    // place the mappings added before it.
    ConversionSchemes[index].Mappings.clear();
    // Steps is a comma list of step names. A missing or blank value gives a scheme with no
    // mappings.
    const String steps = ValueText(cm.GetConfigValue(key, u"Steps", Variant::Text(u""), false));
    if (!Trimmed(steps).empty()) {
      for (const String& step : engine_support::CommaItems(steps)) {
        TProperties properties;
        if (!engine_support::StepProperties(cm, key, step, properties)) {
          Fail(u"unable to load conversion scheme properties for step " + step);
        }
        const String extension = engine_support::PropertyText(cm, u"SourceExtension", properties);
        const String mimeType = engine_support::PropertyText(cm, u"SourceMimeType", properties);
        // RetainOriginal is false when absent. Any other form of the value is read by BoolOf.
        const bool retain = BoolOf(cm.GetPropertyValueByName(u"RetainOriginal", Variant::Bool(false), properties, false));
        const String engine = engine_support::PropertyText(cm, u"ConversionEngine", properties);
        // AddConversionMapping downloads each step's engine when needed, so loading a scheme can
        // fetch engine libraries.
        if (!AddConversionMapping(id, extension, mimeType, retain, engine)) {
          Fail(u"unable to add conversion mapping for step " + step);
        }
      }
    }

    // A missing BlobPriority gives an empty list. The defaults "None" and "ASC" give zoBSA_None
    // and ascending order.
    ConversionSchemes[index].BlobPriorities.clear();
    ConversionSchemes[index].BlobPriorities =
        ParseBlobPriorities(ValueText(cm.GetConfigValue(key, u"BlobPriority", Variant::Text(u""), false)));
    ConversionSchemes[index].BlobSortAttribute =
        ParseBlobSortAttribute(ValueText(cm.GetConfigValue(key, u"BlobSortAttribute", Variant::Text(u"None"), false)));
    ConversionSchemes[index].BlobSortOrder =
        ParseBlobSortOrder(ValueText(cm.GetConfigValue(key, u"BlobSortOrder", Variant::Text(u"ASC"), false)));

    // These flags are set only after every step and setting has been read. A failed load leaves
    // Initialized as it was and Update still set, so the next call tries again.
    ConversionSchemes[index].Initialized = true;
    ConversionSchemes[index].Update = false;
    Message = u"conversion scheme " + String(Scheme) + u" successfully loaded";
    return true;
  } catch (const std::exception& e) {
    Message = u"error loading conversion scheme definition " + String(Scheme) + u" (" + Utf8ToString(e.what()) + u")";
    return false;
  }
}

}  // namespace zo
