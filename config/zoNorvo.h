// zoNorvo.h: the product environment TzoNorvo (config).
// TzoNorvo keeps no state: every call reads the registry (HKEY_LOCAL_MACHINE "SOFTWARE\norvo\System\"),
// the command line, the environment and the file system afresh, so any thread may call any operation
// and a change is seen by the next call. Folder paths end with "/".
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

inline constexpr char16_t kNorvoSystemKey[] = u"SOFTWARE\\norvo\\System\\";
inline constexpr char16_t kNorvoSiblingKey[] = u"SOFTWARE\\norvo\\PLYMA\\";
inline constexpr char16_t kNorvoSysEnvironment[] = u"NORVOSYS";
// The data-link file in the configuration folder, and the SQLite database in the data folder that a
// missing data-link file stands for.
inline constexpr char16_t kNorvoUdlFileName[] = u"zosyscfg.udl";
inline constexpr char16_t kNorvoDefaultDatabaseName[] = u"zosyscfg.db";
// The sibling daemon whose presence in the binary folder marks an installation ("zokelvansrv.exe" is
// accepted as well, for installations copied from the other platform).
inline constexpr char16_t kNorvoSiblingDaemon[] = u"zokelvansrv";
inline constexpr char16_t kNorvoStyleFileName[] = u"zoStyle.xml";

inline constexpr std::string_view kMsgUnknownCpuPlatform = "unknown cpu platform for runtime application";
inline constexpr std::string_view kMsgUnableToGetDatabaseVersion = "Unable to get database version for ";

class TzoNorvo final {
 public:
  TzoNorvo() = delete;

  // ---- Installation root and folders (R = GetSysPath) ----

  // The installation root: the registry value Path, else the environment variable NORVOSYS (each
  // trimmed, "/" appended; blanks count as empty), else the default root: /var/lib/norvo/ when that
  // is an existing writable folder, else $XDG_DATA_HOME/norvo/ (or $HOME/.local/share/norvo/), else
  // the program's folder. Never throws.
  [[nodiscard]] static String GetSysPath() noexcept;
  // True when the registry value Path exists and names an existing folder, and both
  // GetConfigPath() + "zosyscfg.udl" and GetBinaryPath() + "zokelvansrv" (or ".exe") exist.
  [[nodiscard]] static bool IsNorvoInstalled() noexcept;
  // The folder of the running executable, ending with "/".
  [[nodiscard]] static String GetProgramPath();

  [[nodiscard]] static String GetBinaryPath() noexcept;      // R + "sys/"
  [[nodiscard]] static String GetConfigPath() noexcept;      // R + "cfg/"
  [[nodiscard]] static String GetLogPath() noexcept;         // R + "log/"
  [[nodiscard]] static String GetBatchLogPath() noexcept;    // R + "log/batch/"
  [[nodiscard]] static String GetDataPath() noexcept;        // R + "data/"
  [[nodiscard]] static String GetDataBackupPath() noexcept;  // R + "backup/"
  [[nodiscard]] static String GetBlobPath() noexcept;        // R + "data/blobs/"
  [[nodiscard]] static String GetDocPath() noexcept;         // R + "doc/"
  [[nodiscard]] static String GetPackagesPath() noexcept;    // R + "packages/"
  [[nodiscard]] static String GetPubRootPath() noexcept;     // R + "sys/pub/", the public web root
  [[nodiscard]] static String GetSupplyPath() noexcept;      // R + "sys/pub/supply/"
  [[nodiscard]] static String GetPluginsPath() noexcept;     // R + "sys/plugins/"
  // R + "sys/backup/", created level by level when missing.
  [[nodiscard]] static String GetBackupPath();
  // The start parameter --DebugPath=, else the registry value DebugPath, else R + "log/debug/"; an
  // empty value counts as missing.
  [[nodiscard]] static String GetDebugPath();
  // R + "sys/com/" for Version -1, else R + "sys/com/" + Version + "/".
  [[nodiscard]] static String GetComponentPath(int32_t Version);
  // R + "sys/plugins/upload/" + platform text + "/" (platform text: TzoTypes::GetOSPlatformStr).
  [[nodiscard]] static String GetPluginsUploadPath(TzoOSPlatform OSPlatform);
  // R + "sys/plugins/updates/" + platform text + "/".
  [[nodiscard]] static String GetPluginsUpdatePath(TzoOSPlatform OSPlatform);
  // R + "sys/plugins/supply/" + engine folder + "/" + platform text + "/"; the engine folder is
  // empty for engine types without one.
  [[nodiscard]] static String GetPluginsSupplyPath(TzoOSPlatform OSPlatform, TEngineType EngineType);
  // Installed: R + "sys/com/ocr/" + OCR folder; else the program's folder + "ocr/" + OCR folder.
  [[nodiscard]] static String GetOCRDataPath(TzoOCREngine OCREngine);
  // The first existing of R + "sys/com/fr10/FREngine.dll" and the sibling product's Path +
  // "ocr/finereader/10/FREngine.dll", else the program's folder + "FREngine.dll".
  [[nodiscard]] static String GetFineReaderEnginePath();
  // Installed: R + "sys/temp/"; else the system temp folder. ServiceSpecific appends
  // GetProgramTechName() + "-" + the --instanceid= start parameter (3 digits at least) + "~~~/";
  // CheckAndCreatePath creates the folder. Throws EConvertError for an instanceid that is no integer.
  [[nodiscard]] static String GetTempPath(bool CheckAndCreatePath, bool ServiceSpecific);
  // GetTempPath(false, false) + "work-" + a new 32-digit id + "~~~/", created; a new folder per call.
  [[nodiscard]] static String GetTempWorkPath();
  // The common (/var/lib/) or the user's data folder ($XDG_DATA_HOME or $HOME/.local/share/) +
  // "norvo/"; the relative "norvo/" when neither can be named.
  [[nodiscard]] static String GetAppDataPath(bool Common);
  // GetAppDataPath(false) + "plugins/work/" + name + "-" + InstanceId (3 digits at least) + "~~~/" +
  // platform text + "/", created. The name is Service or the executable's name, lower-cased;
  // zoOSP_Unknown takes the platform from the executable (x86 Win32, x64 Win64). Throws
  // kMsgUnknownCpuPlatform for any other processor.
  [[nodiscard]] static String GetPluginsWorkPath(TzoOSPlatform OSPlatform, StringView Service, int32_t InstanceId);
  // "zoStyle.xml" in the program's folder when it exists, else in R + "cfg/".
  [[nodiscard]] static bool StyleDefinitionExists();
  [[nodiscard]] static String GetStyleDefinitionPath();

  // ---- Switches ----

  // The registry value Development, or the start parameter --Debug= as a truth word.
  [[nodiscard]] static bool IsDevModeActive();
  // DocuMode / ThemeActive: the machine value, overridden by the user's value where it exists.
  [[nodiscard]] static bool IsDocuModeActive();
  [[nodiscard]] static TzoThemeOption IsNorvoThemeActive();
  // The registry value Proxy; the second form also gives ProxyName (default "Default").
  [[nodiscard]] static bool IsProxy();
  static bool IsProxy(String& ProxyName);
  [[nodiscard]] static String ProxyName();
  // The value Language (user's value wins), by default the system's short language code or Default;
  // upper-cased.
  [[nodiscard]] static String GetLanguage(StringView Default);

  // ---- Configuration database ----

  // FileLink: "FILE NAME=" + GetConfigPath() + "zosyscfg.udl". Otherwise the connection string of
  // that data-link file as TzoTools::GetConnectionstringFromUdlFile reads it (so a link that leads
  // nowhere gives no usable string); only without the file (DataLinkFileAbsent)
  // "Provider=SQLite;Data Source=" + GetDataPath() + "zosyscfg.db".
  [[nodiscard]] static String GetConnectionString(bool FileLink);
  // The registry value DatabaseType upper-cased, by GetCommonType its prefix (N4, MSSQL, MYSQL,
  // ORACLE, DB2, INFORMIX, SQLITE, POSTGRESQL) or the exact text; anything else Default. Without the
  // value, the provider of GetConnectionString(false) ("MSSQL" when that cannot be read).
  [[nodiscard]] static TzoDatabaseType GetDatabaseType(bool GetCommonType, TzoDatabaseType Default);
  // False when not installed; otherwise whether a connection opens. Never throws.
  [[nodiscard]] static bool IsDatabaseAvailable() noexcept;
  // The type text + " (" + the server's version texts + ")"; on a failure
  // kMsgUnableToGetDatabaseVersion + type text + " (" + message + ")". Never throws zo::Exception.
  [[nodiscard]] static String GetDatabaseVersion();

  // ---- Cluster and services ----

  // The registry value ClusterNode; negative gives 0. Throws EConvertError for a text that is no
  // 32-bit integer.
  [[nodiscard]] static int32_t GetClusterNode();
  [[nodiscard]] static String GetN4ClusterNodePath(int32_t ClusterNode);
  // ... "/Instance " + InstanceId appended when InstanceId >= 0.
  [[nodiscard]] static String GetN4ClusterNodeServicePath(StringView Service, int32_t ClusterNode, int32_t InstanceId);
  // zoESVC_KELVAN 4040; every other kind 4000 + its ordinal.
  [[nodiscard]] static int32_t GetDefaultServicePort(TzoKelvanService Service) noexcept;

  // ---- The running program ----

  [[nodiscard]] static String GetProgramName();
  // The executable's file name without folder and extension, lower-cased.
  [[nodiscard]] static String GetProgramTechName();
  // File version + " (" + processor + ") " + "release " + ProductVersion or "development build".
  [[nodiscard]] static String GetProgramVersionString();
  [[nodiscard]] static String GetProductVersion();
  [[nodiscard]] static TzoVersion GetProductTzoVersion();
  [[nodiscard]] static String GetProductCopyright();

  // ---- Thread priority names (8-bit) ----

  // 0..6 "Idle" .. "Timecritical"; 7..99999 "Timecritical (n)"; else "Unknown (n)".
  [[nodiscard]] static AnsiString GetPriorityStr(int32_t Priority);
  // The number of the name the first word names (any case); 0 when none.
  [[nodiscard]] static int32_t GetPriorityFromStr(AnsiStringView Priority);
};

// The version-resource rules behind the program operations, on a given resource (nullopt: none).
namespace norvo_detail {
[[nodiscard]] String ProgramNameOf(const std::optional<TzoFileInfo>& info, StringView exeFile);
[[nodiscard]] String ProgramVersionStringOf(const std::optional<TzoFileInfo>& info, StringView fileVersion,
                                            StringView cpuText);
[[nodiscard]] String ProductVersionOf(const std::optional<TzoFileInfo>& info);
[[nodiscard]] String ProductCopyrightOf(const std::optional<TzoFileInfo>& info);
}  // namespace norvo_detail

}  // namespace zo
