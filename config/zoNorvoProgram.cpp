// The running program's names and versions and the configuration database of TzoNorvo.
#include <cstdint>
#include <exception>
#include <string>

#include "config/zoDataLink.h"
#include "config/zoNorvo.h"
#include "config/zoSQL.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "foundation/text/zoVariant.h"
#include "platform/db/zoDbConnection.h"
#include "platform/db/zoDbConnectionString.h"

namespace zo {
namespace {

constexpr char16_t kVersionMask[] = u"############################";  // 28 "#"
constexpr char16_t kDevelopmentBuild[] = u"development build";
constexpr char16_t kProductCopyright[] = u"Copyright (c) norvo. All rights reserved.";
// Both IsDatabaseAvailable and GetDatabaseVersion open their connection with this limit.
constexpr int kConnectTimeoutSeconds = 15;

// The family's other programs by lower-case executable name, for builds without a version resource.
struct ProgramRow {
  StringView file;
  StringView name;
};
// Keys are compared with the lower-cased result of ExtractPureFileName, so they must stay
// lower-case. A file that is not listed yields "Unknown".
constexpr ProgramRow kFamilyPrograms[] = {
    {u"zokelvansrv", u"norvo kelvan daemon"},
    {u"zokelvanconsole", u"norvo kelvan console"},
    {u"zoconfigeditor", u"norvo configuration editor"},
};

bool Contains(StringView text, StringView part) { return text.find(part) != StringView::npos; }
// This is true for an empty text and for a text of blanks only, because trimming leaves nothing.
bool IsBlank(StringView text) { return strings_detail::TrimView(text).empty(); }

// The version texts of the running executable; nullopt without a version resource.
std::optional<TzoFileInfo> RunningFileInfo() {
  TzoFileInfo info;
  // The module file is read again on every call; no getter caches the result.
  if (!TzoTools::GetFileInfo(TzoTools::GetModuleFileName(), info)) return std::nullopt;
  return info;
}

String CpuText() {
  // The platform is taken from the executable file itself, not from the process.
  return TzoTypes::GetCPUPlatformStr(TzoTools::GetExecutableCPUPlatform(TzoTools::GetModuleFileName()));
}

// The statement that asks a server kind for its version texts; throws for a kind without one.
String VersionStatement(TzoDatabaseType type, StringView typeText) {
  // GetDatabaseVersion passes only the common kinds from kCommonPrefixes. Of these, N4, DB2 and
  // Informix reach the default branch, and their exception ends up in GetDatabaseVersion's error
  // text.
  switch (type) {
    case zoDBT_MSSQL:
      // The double quotes become single quotes through TzoSQL::PrepareSQL before the statement is
      // sent.
      return u"SELECT SERVERPROPERTY(\"PRODUCTVERSION\"), SERVERPROPERTY(\"PRODUCTLEVEL\"), "
             u"SERVERPROPERTY(\"EDITION\")";
    case zoDBT_MySQL: return u"SELECT VERSION()";
    case zoDBT_Oracle: return u"SELECT * FROM V$VERSION";
    case zoDBT_SQLite: return u"SELECT sqlite_version()";
    case zoDBT_PostgreSQL: return u"SELECT version()";
    default: throw Exception("invalid database type (" + StringToUtf8(typeText) + ")!");
  }
}

struct TypeName {
  StringView text;
  TzoDatabaseType type;
};
// The first entry whose text starts the upper-cased value wins. For example, "MSSQL2008" starts
// with "MSSQL" and gives zoDBT_MSSQL.
constexpr TypeName kCommonPrefixes[] = {
    {u"N4", zoDBT_N4},         {u"MSSQL", zoDBT_MSSQL},   {u"MYSQL", zoDBT_MySQL},
    {u"ORACLE", zoDBT_Oracle}, {u"DB2", zoDBT_DB2},       {u"INFORMIX", zoDBT_Informix},
    {u"SQLITE", zoDBT_SQLite}, {u"POSTGRESQL", zoDBT_PostgreSQL},
};
// Only whole-text matches count. "MSSQL2008" gives zoDBT_MSSQL2008, while "MSSQL 2008" matches
// nothing and the caller's Default is returned.
constexpr TypeName kExactNames[] = {
    {u"N4", zoDBT_N4},           {u"MSSQL2000", zoDBT_MSSQL2000}, {u"MSSQL2005", zoDBT_MSSQL2005},
    {u"MSSQL2008", zoDBT_MSSQL2008}, {u"MSSQL2012", zoDBT_MSSQL2012}, {u"MSSQL2014", zoDBT_MSSQL2014},
    {u"MSSQL2016", zoDBT_MSSQL2016}, {u"MSSQL", zoDBT_MSSQL},     {u"MYSQL", zoDBT_MySQL},
    {u"ORACLE", zoDBT_Oracle},   {u"DB2", zoDBT_DB2},             {u"INFORMIX", zoDBT_Informix},
    {u"SQLITE", zoDBT_SQLite},   {u"POSTGRESQL", zoDBT_PostgreSQL},
};

// The kind the configuration database's provider names, for installations without DatabaseType.
String ProviderTypeText() {
  try {
    // When the data-link file is absent, GetConnectionString supplies SQLite settings, so the kind
    // then comes from that default provider.
    const platform::DbConnectionSettings settings =
        platform::ParseConnectionString(StringToUtf8(TzoNorvo::GetConnectionString(false)));
    return Utf8ToString(platform::DbProviderName(settings.provider));
  } catch (const std::exception&) {  // no readable connection string: the registry's own default
    return u"MSSQL";
  }
}

}  // namespace

// ---- Version-resource rules -----------------------------------------------------------------------

namespace norvo_detail {

String ProgramNameOf(const std::optional<TzoFileInfo>& info, StringView exeFile) {
  // All four conditions must hold. For example, a real description with a blank LegalCopyright
  // still falls back to the file-name table.
  if (info && !Contains(info->FileDescription, kVersionMask) && !IsBlank(info->LegalCopyright) &&
      !info->FileDescription.empty()) {
    return info->FileDescription;
  }
  // exeFile comes from ParamStrW(0), so the name looked up is the one the program was started
  // with.
  const String file = LowerCaseText(TzoFiles::ExtractPureFileName(exeFile));
  for (const ProgramRow& row : kFamilyPrograms) {
    if (row.file == file) return String(row.name);
  }
  return u"Unknown";
}

String ProgramVersionStringOf(const std::optional<TzoFileInfo>& info, StringView fileVersion, StringView cpuText) {
  // Without a version resource the file version is not used, and the text is "unknown build
  // (cpu)".
  if (!info) return u"unknown build (" + String(cpuText) + u")";
  const String& product = info->ProductVersion;
  // Only a prefix is checked here. "9999.9999.0.1" is a development build in this text, but
  // ProductVersionOf returns it unchanged because it looks for the full "9999.9999.9999.9999". Any
  // other non-blank ProductVersion P gives "fileVersion (cpu) release P".
  const bool development = product.starts_with(kVersionMask) || product.starts_with(u"9999.9999.") || IsBlank(product);
  const String build = development ? String(kDevelopmentBuild) : u"release " + product;
  return String(fileVersion) + u" (" + String(cpuText) + u") " + build;
}

String ProductVersionOf(const std::optional<TzoFileInfo>& info) {
  if (!info) return u"unknown";
  const String& product = info->ProductVersion;
  // Unlike ProgramVersionStringOf, these checks search the whole text rather than its start.
  if (Contains(product, kVersionMask) || Contains(product, u"9999.9999.9999.9999") || IsBlank(product)) {
    return kDevelopmentBuild;
  }
  return product;
}

String ProductCopyrightOf(const std::optional<TzoFileInfo>& info) {
  if (!info || Contains(info->LegalCopyright, kVersionMask) || IsBlank(info->LegalCopyright)) {
    return kProductCopyright;
  }
  return info->LegalCopyright;
}

}  // namespace norvo_detail

// ---- The running program --------------------------------------------------------------------------

String TzoNorvo::GetProgramTechName() {
  // The result is lower-cased, so it can be compared directly with other lower-case names.
  return LowerCaseText(TzoFiles::ExtractPureFileName(CommandLine::ParamStrW(0)));
}

String TzoNorvo::GetProgramName() {
  // The version resource is read from the module file, but the fallback lookup uses the started
  // path.
  return norvo_detail::ProgramNameOf(RunningFileInfo(), CommandLine::ParamStrW(0));
}

String TzoNorvo::GetProgramVersionString() {
  const String exe = TzoTools::GetModuleFileName();
  return norvo_detail::ProgramVersionStringOf(
      RunningFileInfo(), AnsiToString(TzoVersionTools::GetInternalFileVersionStr(exe)), CpuText());
}

String TzoNorvo::GetProductVersion() { return norvo_detail::ProductVersionOf(RunningFileInfo()); }

// The text parsed is what ProductVersionOf returns, so a development build passes "development
// build" here.
TzoVersion TzoNorvo::GetProductTzoVersion() { return TzoVersionTools::GetVersionFromStr(GetProductVersion()); }

String TzoNorvo::GetProductCopyright() { return norvo_detail::ProductCopyrightOf(RunningFileInfo()); }

// ---- Configuration database -----------------------------------------------------------------------

String TzoNorvo::GetConnectionString(bool FileLink) {
  const String udl = GetConfigPath() + kNorvoUdlFileName;
  // With FileLink set, only the reference form is built; the file is neither read nor checked.
  if (FileLink) return u"FILE NAME=" + udl;
  // A link that leads nowhere is a data-link file that cannot be read ("Provider="), not a missing one.
  if (!DataLinkFileAbsent(udl)) return TzoTools::GetConnectionstringFromUdlFile(udl);
  // No data-link file at all means a SQLite database under the data path with the default name.
  platform::DbConnectionSettings settings;
  settings.provider = platform::DbProvider::SQLite;
  settings.dataSource = StringToUtf8(GetDataPath() + kNorvoDefaultDatabaseName);
  return Utf8ToString(platform::FormatConnectionString(settings));
}

TzoDatabaseType TzoNorvo::GetDatabaseType(bool GetCommonType, TzoDatabaseType Default) {
  // A DatabaseType value in the registry takes precedence over the provider named in the
  // connection string.
  const bool configured = TzoRegistry::ValueExists(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"DatabaseType");
  const Variant value = configured ? TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"DatabaseType",
                                                           Variant::Text(u""), false)
                                   : Variant::Text(ProviderTypeText());
  // Upper-casing lets "mssql" match. Values that are not text are converted with VarToStrExt
  // first.
  const String text = UpperCaseText(value.IsText() ? value.AsString() : TzoTypes::VarToStrExt(value));
  if (GetCommonType) {
    for (const TypeName& row : kCommonPrefixes) {
      if (StringView(text).starts_with(row.text)) return row.type;
    }
  } else {
    for (const TypeName& row : kExactNames) {
      if (text == row.text) return row.type;
    }
  }
  // This is reached when nothing matches, for example an empty registry value.
  return Default;
}

bool TzoNorvo::IsDatabaseAvailable() noexcept {
  try {
    // When the program is not installed, no connection is attempted.
    if (!IsNorvoInstalled()) return false;
    platform::DbConnection connection;
    connection.Open(StringToUtf8(GetConnectionString(false)), kConnectTimeoutSeconds);
    // The connection is closed at once; only whether Open succeeded matters.
    connection.Close();
    return true;
  } catch (...) {  // any failure to connect is the answer "not available"
    return false;
  }
}

String TzoNorvo::GetDatabaseVersion() {
  // A kind text that matches no common prefix is treated as MSSQL.
  const TzoDatabaseType type = GetDatabaseType(true, zoDBT_MSSQL);
  const String typeText = TzoTypes::GetDatabaseTypeStr(type);
  try {
    const String statement = TzoSQL::PrepareSQL(VersionStatement(type, typeText));
    platform::DbConnection connection;
    connection.Open(StringToUtf8(GetConnectionString(false)), kConnectTimeoutSeconds);
    const platform::DbResult result = connection.Query(StringToUtf8(statement));
    String text;
    if (!result.Empty()) {
      for (size_t field = 0; field < result.FieldCount(); ++field) {
        // Only the first row is read. Each field is followed by a blank, and the trailing blank is
        // trimmed later.
        text += result.Value(0, field).AsString() + u" ";
      }
    }
    // Line breaks inside a field value become blanks, so the result stays on one line.
    text = TzoStrings::Breaks2BlanksW(text);
    return typeText + u" (" + String(strings_detail::TrimView(StringView(text))) + u")";
  } catch (const std::exception& e) {
    // Open, Query and VersionStatement failures all land here and become text; this method itself
    // does not throw them.
    return Utf8ToString(kMsgUnableToGetDatabaseVersion) + typeText + u" (" + Utf8ToString(e.what()) + u")";
  }
}

}  // namespace zo
