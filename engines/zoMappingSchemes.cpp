// zoMappingSchemes.cpp: loading field mapping schemes and applying them to fields and table columns
// (engines).
#include <exception>
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"

namespace zo {

namespace {

constexpr StringView kMappingSchemeRoot = u"/norvo/Schemes/Mappings/";
constexpr StringView kMsgInvalidMappingSchemeId = u"invalid mapping scheme id";

// The first pair whose source is exactly name; none when no pair names it.
const TFieldMapping* MappingOf(const TMappingScheme& scheme, StringView name) {
  for (const TFieldMapping& mapping : scheme.Mappings) {
    if (mapping.SourceField == name) return &mapping;
  }
  return nullptr;
}

const TMappingScheme& SchemeOf(const TMappingSchemes& schemes, int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= schemes.size()) throw Exception(kMsgInvalidMappingSchemeId);
  return schemes[static_cast<size_t>(id)];
}

}  // namespace

bool TzoEngineManager::ClearMappingSchemes() {
  MappingSchemes.clear();
  return true;
}

// The record is found or appended before the configuration is read, so a load that fails later
// still leaves a record, and the next load of the same name reuses it rather than appending
// another.
bool TzoEngineManager::LoadMappingScheme(StringView Scheme) {
  Message.clear();
  try {
    const String key = String(kMappingSchemeRoot) + TzoConfigManager::Convert2NamedRelKey(Scheme);
    TzoConfigManager& cm = *ConfigManager;

    int32_t id = engine_support::SchemeRecord(MappingSchemes, GetMappingSchemeIntId(Scheme), Scheme);
    if (id < 0) id = engine_support::AddSchemeRecord(MappingSchemes, Scheme);
    const size_t index = static_cast<size_t>(id);
    // An initialized record not flagged for Update is not read again; Message stays cleared on
    // this path.
    if (MappingSchemes[index].Initialized && !MappingSchemes[index].Update) return true;

    const String fields =
        engine_support::ValueText(cm.GetConfigValue(key, u"Fields", Variant::Text(u""), false));
    if (TzoStrings::IsEmptyW(fields, true))
      throw Exception(u"mapping scheme steps empty (" + cm.Message() + u")");

    // Items keep their blanks and empty entries: "A,,B" gives three items, each read as its own
    // sub-node of key.
    const std::vector<String> items = engine_support::CommaItems(fields);
    TFieldMappings& mappings = MappingSchemes[index].Mappings;
    // The list is replaced whole. If an item fails, the entries after it stay default (empty
    // source and target), and Initialized and Update keep the values they had before this load.
    mappings.assign(items.size(), TFieldMapping{});
    for (size_t k = 0; k < items.size(); ++k) {
      TProperties properties;
      if (!engine_support::StepProperties(cm, key, items[k], properties)) {
        throw Exception(u"unable to load mapping scheme properties for field " + items[k]);
      }
      // A missing property reads as empty text. An empty Target makes ApplyMappingScheme drop the
      // field, and an empty Source matches only a field with an empty name.
      mappings[k].SourceField = engine_support::PropertyText(cm, u"Source", properties);
      mappings[k].TargetField = engine_support::PropertyText(cm, u"Target", properties);
    }

    MappingSchemes[index].Initialized = true;
    MappingSchemes[index].Update = false;
    Message = u"mapping scheme " + String(Scheme) + u" successfully loaded";
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message =
        u"error loading mapping scheme definition " + String(Scheme) + u" (" + Utf8ToString(e.what()) + u")";
  }
  return false;
}

// Keeps the order of IndexList. For mappings {A→X, B→""} and fields A, B, C the result is X, C:
// unmapped fields pass under their own name, and the first matching pair decides.
TzoDocumentFields TzoEngineManager::ApplyMappingScheme(int32_t SchemeId,
                                                       const TzoDocumentFields& IndexList) const {
  const TMappingScheme& scheme = SchemeOf(MappingSchemes, SchemeId);
  TzoDocumentFields result;
  for (const TzoDocumentField& field : IndexList) {
    const TFieldMapping* mapping = MappingOf(scheme, field.Name);
    if (mapping != nullptr && mapping->TargetField.empty()) continue;  // dropped for this receiver
    const StringView name = mapping != nullptr ? StringView(mapping->TargetField) : StringView(field.Name);
    if (!AddIndex(result, name, field.Value, field.VarType, field.Confidence, field.Page, field.Zone)) {
      throw Exception(u"error adding field " + String(name));
    }
  }
  return result;
}

TzoMetaTableData TzoEngineManager::ApplyMappingScheme(int32_t SchemeId,
                                                      const TzoMetaTableData& PosData) const {
  // SchemeOf throws for an id outside MappingSchemes, so a stale id after ClearMappingSchemes
  // fails here instead of indexing past the end.
  const TMappingScheme& scheme = SchemeOf(MappingSchemes, SchemeId);
  TzoMetaTableData result = PosData;
  // Only the header's ExtName changes; rows and column names stay as in PosData. An unmapped
  // column keeps its ExtName. A column mapped to an empty target gets an empty ExtName, which the
  // export's table sending skips.
  for (TzoMetaTableDataHeaderField& column : result.Header) {
    if (const TFieldMapping* mapping = MappingOf(scheme, column.Name)) column.ExtName = mapping->TargetField;
  }
  return result;
}

}  // namespace zo
