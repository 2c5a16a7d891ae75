// zoClassFactoryNodes.cpp: the values of one settings node of the configuration tree (host).
#include "host/zoClassFactoryNodes.h"

#include <exception>
#include <optional>

#include "config/zoConfigManager.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoTypes.h"
#include "platform/db/zoDbConnection.h"

namespace zo {
namespace {

// Node rows carry this data type; every other row is a value.
constexpr StringView kTree = u"TREE";

// Turns the exception's UTF-8 what() text into a String, so that a failed read can leave it as the
// manager's message.
String ErrorText(const std::exception& error) { return Utf8ToString(error.what()); }

}  // namespace

// Walks Values in KEYNAME order and upper-cases each name for every call, so a lookup costs one
// conversion per row. When two rows differ only in case, the first one wins.
const Variant* SettingsNode::Find(StringView Name) const {
  const String wanted = UpperCaseText(Name);
  for (const SettingsValue& value : Values) {
    if (UpperCaseText(value.Name) == wanted) return &value.Value;
  }
  return nullptr;
}

// The manager is held by reference. The connection starts unopened and is opened by the first Read
// that gets past the node lookup.
struct SettingsNodeReader::Impl {
  TzoConfigManager& manager;
  platform::DbConnection connection;
};

SettingsNodeReader::SettingsNodeReader(TzoConfigManager& Manager)
    : impl_(std::make_unique<Impl>(Impl{Manager, {}})) {}

SettingsNodeReader::~SettingsNodeReader() = default;

// Clearing Node first means that no return path leaves values from an earlier read behind.
bool SettingsNodeReader::Read(StringView Key, SettingsNode& Node) {
  Node.Values.clear();
  TzoConfigManager& manager = impl_->manager;
  // The key is converted to the manager's form before the lookup. The lookup runs outside the try,
  // so whatever it throws reaches the caller.
  const TIdType nodeId = manager.GetParentTreeId(TzoConfigManager::Convert2VisKey(Key), false, false);
  // An empty id means there is no such node. The call counts as a success with an empty list and a
  // cleared message.
  if (TzoConfigManager::IsTIdStringEmpty(nodeId)) {
    manager.SetMessage(u"");
    return true;
  }
  try {
    platform::DbConnection& db = impl_->connection;
    // Each later Read reuses the open connection.
    if (!db.IsConnected()) db.Open(StringToUtf8(manager.ConnectionString()), 0);
    // The manager's table name is fixed by us ("zo_configuration"), never taken from outside input;
    // it is still refused unless it is a plain identifier.
    const std::string table = StringToUtf8(manager.CfgTabName());
    // For example "zo_configuration" passes, while "cfg.tab" is rejected at the dot. That throw
    // lands in the catch below and makes Read return false.
    for (const char c : table) {
      const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
      if (!plain) throw Exception(std::string(kMsgInvalidTableName));
    }
    // The table name can only be joined into the text. The parent id and the TREE type are bound
    // as parameters, and TREE rows are left out, so child nodes never appear among the values.
    const platform::DbResult rows = db.Query(
        "SELECT KEYNAME, DATATYPE, KEYVALUE FROM " + table +
            " WHERE PARENTID = :PARENTID AND NOT(DATATYPE = :DATATYPE) ORDER BY KEYNAME",
        {{"PARENTID", platform::DbValue::Text(AnsiToString(nodeId))}, {"DATATYPE", platform::DbValue::Text(kTree)}});
    Node.Values.reserve(rows.RecordCount());
    for (size_t row = 0; row < rows.RecordCount(); ++row) {
      String name(TzoConfigManager::TrimKeyText(rows.Field(row, "KEYNAME").AsString()));
      // Each value is typed by its own row's DATATYPE text.
      Variant value =
          TzoTypes::StrToVarExt(rows.Field(row, "KEYVALUE").AsString(), rows.Field(row, "DATATYPE").AsString());
      Node.Values.push_back({std::move(name), std::move(value)});
    }
    manager.SetMessage(u"");
    return true;
  } catch (const std::exception& e) {
    // Rows may already have been added before the failure. Emptying Node again keeps the rule that
    // a false result comes with an empty list.
    Node.Values.clear();
    manager.SetMessage(ErrorText(e));
    return false;
  }
}

}  // namespace zo
