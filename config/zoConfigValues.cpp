// zoConfigValues.cpp: typed values of the configuration tree (config).
// Members of TzoConfigManager (zoConfigManager.h). Value operations never match node rows (DATATYPE
// "TREE"): a value named like a child node neither reads nor deletes the node.
#include <optional>

#include "config/zoConfigManager.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"

namespace zo {
namespace {

// The DATATYPE of node rows; every value query below excludes it, so a value and a child node of
// the same name under one parent never touch each other.
constexpr StringView kTree = u"TREE";
// Stored DATATYPE texts are cut to this many characters; a ten-character type name is stored as
// its first eight.
constexpr size_t kDataTypeMaxLength = 8;

platform::DbValue TextValue(StringView text) { return platform::DbValue::Text(text); }

// The DATATYPE stored for a value: the type name TzoTypes gives for its var type, cut to
// kDataTypeMaxLength.
String TypeNameOf(const Variant& value) {
  String name = TzoTypes::GetVarTypeStr(TzoTypes::GetVarType(value));
  if (name.size() > kDataTypeMaxLength) name.resize(kDataTypeMaxLength);
  return name;
}

// The general (display) text of a value; nothing for values without one (arrays, objects).
std::optional<String> DisplayText(const Variant& value) {
  // A conversion that throws becomes nullopt, and the write methods then treat the value as
  // changed and always rewrite its row.
  try {
    return TzoTypes::VarToStr(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// name followed by "%", with the LIKE wildcards and the escape character of name taken literally.
String PrefixPattern(StringView name) {
  String out;
  out.reserve(name.size() + 2);
  for (const char16_t c : name) {
    // Each backslash, "%" and "_" gains a backslash to match the ESCAPE '\\' clause of
    // DeleteConfigValue; "a_b" becomes "a\_b%", which matches "a_bX" but not "aXb".
    if (c == u'\\' || c == u'%' || c == u'_') out.push_back(u'\\');
    out.push_back(c);
  }
  out.push_back(u'%');
  return out;
}

}  // namespace

// A key holding "/" is resolved as a tree path (creating nodes when Create); any other key is
// taken as an id, cut to kIdTypeMaxLength and turned into 8-bit text, and Create then has no
// effect.
TIdType TzoConfigManager::NodeIdOf(StringView Key, bool Create) {
  if (Key.find(u'/') != StringView::npos) return GetParentTreeId(Key, Create, false);
  return ToIdType(StringToAnsi(Key.substr(0, kIdTypeMaxLength)));
}

Variant TzoConfigManager::GetConfigValue(StringView Key, StringView VarName, const Variant& Default,
                                         bool Create) {
  try {
    const StringView name = TrimKeyText(VarName);
    const TIdType nodeId = NodeIdOf(Key, Create);
    // An unresolved node is not a failure: Default comes back, Message is emptied and the table is
    // not queried.
    if (IsTIdStringEmpty(nodeId)) {
      SetMessage(u"");
      return Default;
    }
    Variant result;
    {
      // The lock spans both the read and the possible insert, so no other holder of databaseLock_
      // can add the same name in between.
      const std::scoped_lock guard(databaseLock_);
      const platform::DbResult rows = connection_.Query(
          "SELECT KEYVALUE, DATATYPE FROM " + Table() +
              " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE LIMIT 1",
          {{"KEYNAME", TextValue(name)}, {"PARENTID", IdParam(nodeId)}, {"TREEDATATYPE", TextValue(kTree)}});
      if (!rows.Empty()) {
        result =
            TzoTypes::StrToVarExt(rows.Field(0, "KEYVALUE").AsString(), rows.Field(0, "DATATYPE").AsString());
      } else {
        result = Default;
        // With Create a missing value is stored with Default's type name and canonical text so
        // later reads find it; this call still answers Default.
        if (Create) {
          ChangeColumns change;
          ExtendRecord(change);
          InsertRow(TzoStrings::CreateId(), nodeId, name, TypeNameOf(Default), TzoTypes::VarToStrExt(Default),
                    change);
        }
      }
    }
    SetMessage(u"");
    return result;
  } catch (const std::exception& e) {
    // Any exception is recorded by Fail and an empty Variant is returned, not Default.
    Fail(e);
    return Variant();
  }
}

// The row is found by ID alone, with no node-row filter; Raw returns the stored text unconverted,
// otherwise StrToVarExt rebuilds it from KEYVALUE and DATATYPE.
Variant TzoConfigManager::GetConfigValueById(const TIdType& Id, const Variant& Default, bool Raw) {
  try {
    Variant result = Default;
    {
      const std::scoped_lock guard(databaseLock_);
      const platform::DbResult rows = connection_.Query(
          "SELECT KEYVALUE, DATATYPE FROM " + Table() + " WHERE ID = :ID LIMIT 1", {{"ID", IdParam(Id)}});
      // An unknown ID leaves the answer at Default.
      if (!rows.Empty()) {
        const String text = rows.Field(0, "KEYVALUE").AsString();
        result = Raw ? Variant(text) : TzoTypes::StrToVarExt(text, rows.Field(0, "DATATYPE").AsString());
      }
    }
    SetMessage(u"");
    return result;
  } catch (const std::exception& e) {
    Fail(e);
    return Variant();
  }
}

bool TzoConfigManager::SetConfigValue(StringView Key, StringView VarName, const Variant& Value) {
  try {
    // PlainWrite throws on failure; here that becomes Fail and false.
    return PlainWrite(Key, VarName, Value);
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

// Creates the node path as needed; an unresolved node or an empty trimmed name writes nothing yet
// still returns true with Message emptied.
bool TzoConfigManager::PlainWrite(StringView Key, StringView VarName, const Variant& Value) {
  const TIdType nodeId = GetParentTreeId(Key, true, false);
  const String typeName = TypeNameOf(Value);
  const StringView name = TrimKeyText(VarName);
  if (!IsTIdStringEmpty(nodeId) && !name.empty()) {
    const std::scoped_lock guard(databaseLock_);
    const platform::DbResult rows = connection_.Query(
        "SELECT ID, KEYVALUE, DATATYPE FROM " + Table() +
            " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE LIMIT 1",
        {{"KEYNAME", TextValue(name)}, {"PARENTID", IdParam(nodeId)}, {"TREEDATATYPE", TextValue(kTree)}});
    ChangeColumns change;
    if (rows.Empty()) {
      ExtendRecord(change);
      InsertRow(TzoStrings::CreateId(), nodeId, name, typeName, TzoTypes::VarToStrExt(Value), change);
    } else {
      const std::optional<String> newText = DisplayText(Value);
      // A row counts as unchanged only when the new value has a display text, the stored DATATYPE
      // equals the new type name and the stored text displays as the same text; such a row is not
      // updated, so its change columns stay as they were.
      const bool unchanged = newText && rows.Field(0, "DATATYPE").AsString() == typeName &&
                             DisplayText(Variant(rows.Field(0, "KEYVALUE").AsString())) == newText;
      if (!unchanged) {
        ExtendRecord(change);
        UpdateValueRow(ToIdType(rows.Field(0, "ID").AsText()), name, typeName, TzoTypes::VarToStrExt(Value),
                       change);
      }
    }
  }
  SetMessage(u"");
  return true;
}

bool TzoConfigManager::SetConfigValue(StringView Key, StringView VarName, const Variant& Value,
                                      bool KeepUserContent) {
  // With KeepUserContent a value that has a CHANGEUSER (only possible on TST_V2 tables) is left
  // alone and reported as written.
  if (KeepUserContent && ConfigValueChangedByUser(Key, VarName)) return true;
  return SetConfigValue(Key, VarName, Value);
}

bool TzoConfigManager::SetConfigValue(StringView Key, StringView VarName, const Variant& Value,
                                      StringView DataType) {
  // The current user and time go into the change columns, without forced tracking.
  return SetConfigValue(Key, VarName, Value, DataType, Username(), TzoDateTime::Now(), false);
}

bool TzoConfigManager::SetConfigValue(StringView Key, StringView VarName, const Variant& Value,
                                      StringView DataType, bool KeepUserContent) {
  if (KeepUserContent && ConfigValueChangedByUser(Key, VarName)) return true;
  return SetConfigValue(Key, VarName, Value, DataType);
}

bool TzoConfigManager::SetConfigValue(StringView Key, StringView VarName, const Variant& Value,
                                      StringView DataType, StringView User, TDateTime Date,
                                      bool ForceTrackChanges) {
  try {
    return TypedWrite(Key, VarName, Value, DataType, User, Date, ForceTrackChanges);
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::TypedWrite(StringView Key, StringView VarName, const Variant& Value,
                                  StringView DataType, StringView User, TDateTime Date,
                                  bool ForceTrackChanges) {
  const TIdType nodeId = GetParentTreeId(Key, true, false);
  String typeName;
  if (DataType.empty()) {
    typeName = TypeNameOf(Value);
  } else {
    // A given type is upper-cased, cut to eight characters and "BOOL" widened to "BOOLEAN"; "bool"
    // is stored as "BOOLEAN", "datetime_x" as "DATETIME".
    typeName = UpperCaseText(DataType);
    if (typeName.size() > kDataTypeMaxLength) typeName.resize(kDataTypeMaxLength);
    if (TrimKeyText(typeName) == u"BOOL") typeName = u"BOOLEAN";
  }
  const StringView name = TrimKeyText(VarName);
  if (!IsTIdStringEmpty(nodeId) && !name.empty()) {
    // A given type stores the value's general text (as a text field takes a value); else the
    // canonical text.
    const String keyValue = DataType.empty() ? TzoTypes::VarToStrExt(Value) : TzoTypes::VarToStr(Value);
    const std::scoped_lock guard(databaseLock_);
    const platform::DbResult rows = connection_.Query(
        "SELECT ID, KEYVALUE, DATATYPE FROM " + Table() +
            " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE LIMIT 1",
        {{"KEYNAME", TextValue(name)}, {"PARENTID", IdParam(nodeId)}, {"TREEDATATYPE", TextValue(kTree)}});
    ChangeColumns change;
    if (rows.Empty()) {
      // User, Date and ForceTrackChanges go to ExtendRecord only when a row is inserted or
      // updated.
      ExtendRecord(change, User, Date, ForceTrackChanges);
      InsertRow(TzoStrings::CreateId(), nodeId, name, typeName, keyValue, change);
    } else {
      bool unchanged = false;
      // A DataType of exactly "BINARY" skips the unchanged check, so such a value is rewritten on
      // every call.
      if (DataType != u"BINARY") {
        const std::optional<String> newText = DisplayText(Value);
        unchanged = newText && rows.Field(0, "DATATYPE").AsString() == DataType &&
                    DisplayText(Variant(rows.Field(0, "KEYVALUE").AsString())) == newText;
      }
      if (!unchanged) {
        ExtendRecord(change, User, Date, ForceTrackChanges);
        UpdateValueRow(ToIdType(rows.Field(0, "ID").AsText()), name, typeName, keyValue, change);
      }
    }
  }
  SetMessage(u"");
  return true;
}

bool TzoConfigManager::ConfigValueExists(StringView Key, StringView VarName) {
  try {
    const StringView name = TrimKeyText(VarName);
    // No nodes are created; an unresolved node answers false without a query.
    const TIdType nodeId = NodeIdOf(Key, false);
    bool found = false;
    if (!IsTIdStringEmpty(nodeId)) {
      const std::scoped_lock guard(databaseLock_);
      found =
          !connection_
               .Query(
                   "SELECT ID FROM " + Table() +
                       " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE "
                       "LIMIT 1",
                   {{"KEYNAME", TextValue(name)},
                    {"PARENTID", IdParam(nodeId)},
                    {"TREEDATATYPE", TextValue(kTree)}})
               .Empty();
    }
    SetMessage(u"");
    return found;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::ConfigValueChangedByUser(StringView Key, StringView VarName) {
  try {
    const StringView name = TrimKeyText(VarName);
    bool changed = false;
    // Only TST_V2 tables have a CHANGEUSER column; on TST_V1 the answer is always false and
    // nothing is queried.
    if (structure_ == TST_V2) {
      const TIdType nodeId = NodeIdOf(Key, false);
      if (!IsTIdStringEmpty(nodeId)) {
        const std::scoped_lock guard(databaseLock_);
        const platform::DbResult rows = connection_.Query(
            "SELECT CHANGEUSER FROM " + Table() +
                " WHERE KEYNAME = :KEYNAME AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE LIMIT 1",
            {{"KEYNAME", TextValue(name)},
             {"PARENTID", IdParam(nodeId)},
             {"TREEDATATYPE", TextValue(kTree)}});
        // Changed means the first matching value row holds a non-empty CHANGEUSER.
        changed = !rows.Empty() && !rows.Field(0, "CHANGEUSER").AsText().empty();
      }
    }
    SetMessage(u"");
    return changed;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::DeleteConfigValue(StringView Key, StringView VarName, bool DeleteAlike) {
  try {
    const StringView name = TrimKeyText(VarName);
    const TIdType nodeId = GetParentTreeId(Key, false, false);
    // Unlike the other methods, an unresolved node gives false here, and Message is left as it
    // was.
    if (IsTIdStringEmpty(nodeId)) return false;
    {
      const std::scoped_lock guard(databaseLock_);
      // DeleteAlike removes every value whose name starts with the trimmed name, wildcards taken
      // literally through PrefixPattern; without it only the exact name goes. Node rows under the
      // parent are never removed.
      const std::string match = DeleteAlike ? "KEYNAME LIKE :KEYNAME ESCAPE '\\'" : "KEYNAME = :KEYNAME";
      connection_.Execute("DELETE FROM " + Table() + " WHERE " + match +
                              " AND PARENTID = :PARENTID AND NOT DATATYPE = :TREEDATATYPE",
                          {{"KEYNAME", TextValue(DeleteAlike ? StringView(PrefixPattern(name)) : name)},
                           {"PARENTID", IdParam(nodeId)},
                           {"TREEDATATYPE", TextValue(kTree)}});
    }
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

bool TzoConfigManager::DeleteConfigValueById(const TIdType& PropertyId) {
  try {
    {
      const std::scoped_lock guard(databaseLock_);
      // A node row's ID or an unknown ID deletes nothing, and the call still returns true.
      connection_.Execute("DELETE FROM " + Table() + " WHERE ID = :ID AND NOT DATATYPE = :TREEDATATYPE",
                          {{"ID", IdParam(PropertyId)}, {"TREEDATATYPE", TextValue(kTree)}});
    }
    SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    Fail(e);
    return false;
  }
}

}  // namespace zo
