// zoDocLog.cpp: document log rows over the database stand-in; values are always bound.
#include "host/zoDocLog.h"

#include <exception>
#include <string>
#include <vector>

#include "config/zoNorvo.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoFormatSettings.h"
#include "foundation/text/zoTypes.h"
#include "host/zoConsoleTools.h"
#include "platform/db/zoDbConnection.h"

namespace zo {
namespace {

using platform::DbParams;
using platform::DbValue;

// The table the configuration manager is opened on when LoadDocLogSettings reads the four
// settings.
constexpr char16_t kConfigTable[] = u"zo_configuration";
// Compared against upper-cased column names and upper-cased external field names, so it must stay
// in upper case.
constexpr char16_t kMetaPrefix[] = u"META_";
// Rows between two retention deletes (the first row deletes too).
constexpr uint64_t kRetentionInterval = 1000;

DbValue TextValue(StringView text) { return DbValue::Text(text); }

// A time as a timestamp text both back-ends compare and store the same way.
DbValue TimeValue(TDateTime time) {
  // The fixed, zero-padded pattern with invariant settings keeps the separators independent of the
  // locale, and a later time gives a text that sorts after an earlier one.
  return TextValue(TzoDateTime::FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", time, InvariantFormatSettings()));
}

// A metadata value in the column type it names.
DbValue VariantValue(const Variant& value) {
  // Empty and null become SQL NULL, booleans 1 or 0, the floating and currency kinds a real, dates
  // the timestamp text; any other integer kind becomes a 64-bit integer, and everything else its
  // VarToStr text.
  switch (value.VarType()) {
    case kVarEmpty:
    case kVarNull:
      return DbValue::Null();
    case kVarBoolean:
      return DbValue::Integer(value.AsBool() ? 1 : 0);
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
      return DbValue::Real(value.AsDouble());
    case kVarDate:
      return TimeValue(value.AsDate());
    default:
      if (value.IsInteger()) return DbValue::Integer(value.AsInt64());
      return TextValue(TzoTypes::VarToStr(value));
  }
}

// A column name the database reported, quoted so it is used exactly as it stands.
std::string QuotedName(const std::string& name) {
  // Each embedded double quote is doubled, so a"b becomes "a""b".
  std::string quoted = "\"";
  for (const char c : name) {
    quoted += c;
    if (c == '"') quoted += '"';
  }
  return quoted + "\"";
}

}  // namespace

DocLogWriter::DocLogWriter(TzoConsoleTools& Tools, ConfigManagerSettings Settings)
    : tools_(Tools), settings_(std::move(Settings)) {}

void DocLogWriter::LoadDocLogSettings() {
  // Settings are read only before the first "zo_log" row of the process (DocLogCount 0 with the
  // database log on) or on every call while the metadata log is on; otherwise no configuration is
  // opened.
  if (!((tools_.DocLogCount == 0 && tools_.WriteDocLogDatabase) || tools_.WriteDocMetaDatabase)) return;
  TzoConfigManager manager(false, tools_.ConnectionString, kConfigTable, settings_);
  // A configuration failure then throws, and DocLog turns it into false.
  manager.RaiseExceptions = true;
  auto read = [&](StringView name, const Variant& fallback) {
    // Create writes a missing setting with its fallback value, so the node is filled on first use.
    return manager.GetConfigValue(kDocLogSettingsNode, name, fallback, /*Create=*/true);
  };
  tools_.WriteDocLogDatabase = TzoTypes::VarToBoolean(read(u"DocLogCreate", Variant::Bool(true)));
  tools_.WriteDocMetaDatabase = TzoTypes::VarToBoolean(read(u"DocMetaCreate", Variant::Bool(false)));
  tools_.DocLogRetention = TzoTypes::VarToInteger(read(u"DocLogRetention", Variant::Int32(30)));
  tools_.DocLogLevel = TzoTypes::VarToInteger(read(u"DocLogLevel", Variant::Int32(4)));
}

bool DocLogWriter::DocLog(TzoLogInfoType LogType, StringView Msg, const TIdType& DocId,
                          const TIdType& StackId, StringView Address, StringView User, StringView Application,
                          const TzoMetaData& MetaData) noexcept {
  try {
    {
      // The lock covers only the settings load and is released before the other overload takes it
      // again; std::mutex is not recursive, so holding it across that call would deadlock.
      const std::scoped_lock lock(lock_);
      LoadDocLogSettings();
    }
    // A kind filtered out by DocLogLevel counts as success without touching the database.
    if (!TzoConsoleTools::CheckLogLevel(tools_.DocLogLevel, LogType)) return true;
    return DocLog(TzoConsoleTools::GetLogTypeText(LogType), Msg, DocId, StackId, Address, User, Application,
                  MetaData, LogType);
  } catch (const std::exception&) {
    return false;
  }
}

bool DocLogWriter::DocLog(StringView LogTypeStr, StringView Msg, const TIdType& DocId, const TIdType& StackId,
                          StringView Address, StringView User, StringView Application,
                          const TzoMetaData& MetaData, TzoLogInfoType LogType) noexcept {
  try {
    const std::scoped_lock lock(lock_);
    return Write(LogTypeStr, Msg, DocId, StackId, Address, User, Application, MetaData, LogType);
  } catch (const std::exception&) {
    return false;
  }
}

bool DocLogWriter::Write(StringView LogTypeStr, StringView Msg, const TIdType& DocId, const TIdType& StackId,
                         StringView Address, StringView User, StringView Application,
                         const TzoMetaData& MetaData, TzoLogInfoType LogType) {
  // Under the lock again, so settings changed since the level check are seen before writing.
  LoadDocLogSettings();
  bool result = false;
  if (!tools_.WriteDocLogDatabase && !tools_.WriteDocMetaDatabase) return result;

  // An empty ConnectionString falls back to the product's own connection.
  const String connection =
      tools_.ConnectionString.empty() ? TzoNorvo::GetConnectionString(false) : tools_.ConnectionString;
  platform::DbConnection db;
  db.Open(StringToUtf8(connection), static_cast<int>(settings_.connectTimeoutSeconds));
  db.SetCommandTimeout(0);
  const DbValue docId = TextValue(AnsiToString(DocId));

  if (tools_.WriteDocLogDatabase) {
    // The table's own columns tell which metadata columns it offers.
    const platform::DbResult columns = db.Query("SELECT * FROM zo_log WHERE 1 = 0");
    // metaColumns keeps each name as the database reported it, for quoting in the INSERT;
    // DocLogMetaFields holds the upper-cased name at the same index, so the two vectors stay
    // parallel.
    std::vector<std::string> metaColumns;
    // Rebuilt for every row, so a column added to the table is used from the next call on.
    tools_.DocLogMetaFields.clear();
    for (size_t i = 0; i < columns.FieldCount(); ++i) {
      String name = UpperCaseText(Utf8ToString(columns.FieldName(i)));
      if (!name.starts_with(kMetaPrefix)) continue;
      tools_.DocLogMetaFields.push_back(std::move(name));
      metaColumns.push_back(columns.FieldName(i));
    }

    // Empty User becomes kLogUserSystem and empty Address kLogLocalhost; every text except the
    // message is lower-cased.
    DbParams row{
        {"DOCID", docId},
        {"STACKID", TextValue(AnsiToString(StackId))},
        {"CREATIONDATE", TimeValue(tools_.GetNow())},
        {"USERNAME", TextValue(LowerCaseText(User.empty() ? StringView(kLogUserSystem) : User))},
        {"SERVICE", TextValue(LowerCaseText(tools_.ServerTechName))},
        {"APPLICATION", TextValue(LowerCaseText(Application))},
        {"HOST", TextValue(LowerCaseText(Address.empty() ? StringView(kLogLocalhost) : Address))},
        {"LOGTYPE", TextValue(LowerCaseText(LogTypeStr))},
        {"LOGTEXT", TextValue(Msg)},
    };
    std::string names =
        "DOCID, STACKID, CREATIONDATE, USERNAME, SERVICE, APPLICATION, HOST, LOGTYPE, LOGTEXT";
    std::string values =
        ":DOCID, :STACKID, :CREATIONDATE, :USERNAME, :SERVICE, :APPLICATION, :HOST, :LOGTYPE, :LOGTEXT";
    // Only metadata columns that received a value are added to the statement; the rest are left
    // out of the INSERT.
    std::vector<bool> used(metaColumns.size(), false);
    for (const TzoMetaField& field : MetaData) {
      // An external name such as "author" is looked for as "META_AUTHOR", so its case does not
      // matter.
      const String wanted = kMetaPrefix + UpperCaseText(field.ExtField);
      for (size_t i = 0; i < metaColumns.size(); ++i) {
        if (tools_.DocLogMetaFields[i] != wanted) continue;
        try {
          // The parameter is named by column index: the first metadata column binds as M0, the
          // third as M2.
          row.Set("M" + std::to_string(i), VariantValue(field.VarValue));  // a later field wins
          used[i] = true;
        } catch (const std::exception&) {
          // a value that does not convert leaves its column empty
        }
        break;
      }
    }
    // Names and placeholders are appended in the same index order, so each quoted column lines up
    // with its :M parameter.
    for (size_t i = 0; i < metaColumns.size(); ++i) {
      if (!used[i]) continue;
      names += ", " + QuotedName(metaColumns[i]);
      values += ", :M" + std::to_string(i);
    }
    // A failing insert throws, so DocLogCount is not raised and the caller gets false.
    db.Execute("INSERT INTO zo_log (" + names + ") VALUES (" + values + ")", row);
    // Raised only after a successful insert; the atomic counter also decides when settings stop
    // being reloaded.
    const uint64_t count = ++tools_.DocLogCount;
    result = true;

    // Runs on counts 1, 1000, 2000 and so on; with DocLogRetention 30, rows older than GetNow
    // minus 30 days are deleted.
    if (tools_.DocLogRetention > 0 && (count == 1 || count % kRetentionInterval == 0)) {
      db.Execute("DELETE FROM zo_log WHERE CREATIONDATE < :KILLDATE",
                 {{"KILLDATE", TimeValue(tools_.GetNow() - tools_.DocLogRetention)}});
    }
  }

  if (tools_.WriteDocMetaDatabase) {
    // Modify deletes, then inserts below, which replaces the document's rows; Delete only deletes;
    // any other kind leaves "zo_meta" untouched.
    if (LogType == zoLog_Modify || LogType == zoLog_Delete) {
      db.Execute("DELETE FROM zo_meta WHERE DOCID = :DOCID", {{"DOCID", docId}});
    }
    if (LogType == zoLog_Create || LogType == zoLog_Modify) {
      for (const TzoMetaField& field : MetaData) {
        // Uses the internal field name and the text Value, unlike "zo_log", which uses the
        // external name and the typed VarValue.
        db.Execute(
            "INSERT INTO zo_meta (DOCID, FIELDNAME, FIELDVALUE) VALUES (:DOCID, :FIELDNAME, :FIELDVALUE)",
            {{"DOCID", docId},
             {"FIELDNAME", TextValue(field.IntField)},
             {"FIELDVALUE", TextValue(field.Value)}});
      }
    }
  }
  // With only the metadata log on, this stays false even when every "zo_meta" statement succeeded.
  return result;
}

}  // namespace zo
