// zoSystemTools.h: what the running system says about itself (foundation/system).
// SystemTools is one base of TzoTools (zoToolsEvo2.h): identifiers, computer and user names, the
// environment, module and special folders, executable and system platform, data-link files, version
// texts and XML text preparation. It keeps no state; every operation may run on any thread (the
// environment is shared with the rest of the process, as the system shares it).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace zo {

inline constexpr std::string_view kMsgUnknownFormatDescriptor = "unknown format descriptor";
inline constexpr std::string_view kMsgInvalidFormatType = "invalid format type";
inline constexpr std::string_view kMsgInvalidExecutable = "Invalid executable";
inline constexpr std::string_view kMsgInvalidConnectionString = "invalid connection string";
// Class names of the file errors passed out of IsExecutablex64 and CreateUDLFile.
inline constexpr std::string_view kFileCreateErrorClass = "EFCreateError";

// The text every version-text query answers when the file has no version resource.
inline constexpr std::u16string_view kUnknownVersionText = u"Unknown";

// Special-folder ids (the shell's numbering); the flag bits 0xFF00 are ignored.
inline constexpr int32_t kCsidlAppData = 0x1A;          // the user's configuration: $XDG_CONFIG_HOME
inline constexpr int32_t kCsidlLocalAppData = 0x1C;     // the user's data: $XDG_DATA_HOME
inline constexpr int32_t kCsidlInternetCache = 0x20;    // the user's cache: $XDG_CACHE_HOME
inline constexpr int32_t kCsidlCommonAppData = 0x23;    // data shared by all users: /var/lib
inline constexpr int32_t kCsidlWindows = 0x24;          // none here
inline constexpr int32_t kCsidlSystem = 0x25;           // none here
inline constexpr int32_t kCsidlProfile = 0x28;          // the user's home folder
inline constexpr int32_t kCsidlProgramFilesCommon = 0x2B;  // none here

// value rounded to Decimals places by TzoMath::RoundTo.
[[nodiscard]] double RoundToDecimals(double Value, int32_t Decimals) noexcept;

class SystemTools {
 public:
  // ---- Identifiers ----

  // A new random GUID as "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (38 characters, upper-case hex).
  [[nodiscard]] static AnsiString CreateGuidStr();
  // A new identifier: 32 upper-case hexadecimal digits.
  [[nodiscard]] static TIdType CreateId();

  // ---- Computer and user names (empty when the system cannot tell) ----

  // The short host name.
  [[nodiscard]] static String GetComputerName();
  // The host name in Format 0..8 (3: fully qualified). Throws kMsgUnknownFormatDescriptor otherwise.
  [[nodiscard]] static String GetComputerNameEx(uint32_t Format);
  // The login name of the effective user, trimmed.
  [[nodiscard]] static String GetUserName();
  // The user's name in an extended Format where the system knows it, trimmed; otherwise built from
  // the names: 0, 3, 7, 9 the login name; 1, 2, 8, 10, 11 the upper-cased computer name, "\" and the
  // login name; 6 empty. Throws kMsgInvalidFormatType for any other Format the system cannot answer.
  [[nodiscard]] static String GetUserNameEx(uint32_t Format);

  // ---- Environment ----

  // The value of the environment variable, empty when it is not set. Nothing is expanded or run.
  [[nodiscard]] static String GetEnvironmentString(StringView EnvironmentStr);
  // A copy of Default when the variable is empty or not set; otherwise its value read by
  // TzoTypes::StrToVarExt as ResultType (kVarNull: the type of Default). Never throws.
  [[nodiscard]] static Variant GetEnvironmentStringEx(StringView EnvironmentStr, const Variant& Default,
                                                      TVarType ResultType);

  // ---- Module and folder paths (folder paths end with "/") ----

  // The full path of the program's executable; empty when it cannot be read.
  [[nodiscard]] static String GetModuleFileName();
  [[nodiscard]] static String GetModuleFileNameInfo();
  // The folder of GetModuleFileName as Windows-1252 bytes.
  [[nodiscard]] static AnsiString GetModulePath();
  // The folder that stands for special folder CSIDL here (the kCsidl... ids), trimmed, with a
  // trailing "/". Empty for ids this system has no folder for and when the home folder is unknown.
  // The folder need not exist.
  [[nodiscard]] static String GetSpecialFolderPath(int32_t CSIDL);
  // GetSpecialFolderPath(kCsidlLocalAppData).
  [[nodiscard]] static String GetAppDataPath();
  // The registry value HKEY_LOCAL_MACHINE "SOFTWARE\Microsoft\Windows\CurrentVersion" "ProgramFilesDir"
  // with a trailing "/"; empty when it is not set.
  [[nodiscard]] static String GetProgramFilesPath();
  // GetWinPath(false) + "System32/"; throws what GetWinPath throws, so on this system always
  // kMsgNoWindowsFolder.
  [[nodiscard]] static String GetNativeWindowsSystem32Folder();

  // ---- Executable and system platform ----

  // True when the ELF or PE file is not built for i386 (x86-64 and every other machine count as 64-bit).
  // Throws kMsgInvalidExecutable for a file of neither kind or a damaged header, zo::Exception of class
  // kFileOpenErrorClass when it cannot be opened and kMsgStreamReadError when it is shorter than its
  // headers. Reads the file as data; never loads it.
  [[nodiscard]] static bool IsExecutablex64(StringView ModuleFileName);
  // zoCPU_x64 or zoCPU_x86 by IsExecutablex64; zoCPU_Unknown when that throws.
  [[nodiscard]] static TzoCPUPlatform GetExecutableCPUPlatform(StringView ModuleFileName);
  // The running system: zoOSP_Linux64 on a 64-bit kernel, zoOSP_Linux32 on a 32-bit one,
  // zoOSP_Unknown when it cannot be told.
  [[nodiscard]] static TzoOSPlatform GetOSPlatform();
  // What the program runs as: a 32-bit executable on either system runs as 32-bit, a 64-bit one only on
  // a 64-bit system; zoOSP_Unknown for every other combination.
  [[nodiscard]] static TzoOSPlatform GetOSPlatformFromApplicationEnvironment();
  // The table behind GetOSPlatformFromApplicationEnvironment.
  [[nodiscard]] static TzoOSPlatform ApplicationPlatform(TzoOSPlatform System, TzoCPUPlatform Executable) noexcept;

  // ---- Data-link files ----

  // "Provider=" followed by the value of key "Provider" in section "[oledb]" of the data-link file: the
  // whole connection string line. Just "Provider=" when the file, the section or the key is missing;
  // empty when reading fails otherwise. UTF-16LE (with its byte-order mark) and UTF-8 files are read.
  [[nodiscard]] static String GetConnectionstringFromUdlFile(StringView FileName);
  // The connection string that the bytes of a data-link file hold, read as GetConnectionstringFromUdlFile
  // reads a file; std::nullopt when they hold no key "Provider" in section "[oledb]". For callers that
  // must tell why a file names no database.
  [[nodiscard]] static std::optional<String> UdlConnectionString(std::string_view Bytes);
  // True when the bytes of a data-link file hold the section line "[oledb]" (any case, blanks around it).
  [[nodiscard]] static bool UdlHasOledbSection(std::string_view Bytes);
  // Replaces FileName (mode 0600, written beside it and renamed) with the UTF-16LE data-link file
  // holding ConStr, and returns true. Throws kMsgInvalidConnectionString when ConStr holds CR, LF or
  // NUL, and kFileCreateErrorClass when the file cannot be written. ConStr never appears in a message.
  static bool CreateUDLFile(StringView FileName, StringView ConStr);

  // ---- Version texts ----

  // Fills the ten texts of FileName's version resource (trimmed; missing ones empty; "Comment" falls
  // back to "Comments") and returns true. Sets every field to "Unknown" and returns false when the file
  // has no version resource; returns false with the fields unchanged when it names no translation.
  static bool GetFileInfo(StringView FileName, TzoFileInfo& FileInfo);
  // ProductVersion " (build " file version ")" of FileName, "Unknown" without a version resource.
  [[nodiscard]] static String GetProgramVersion(StringView FileName);
  // The same for the program's executable.
  [[nodiscard]] static String GetProgramVersion();
  // TzoVersionTools::GetInternalFileVersion of FileName.
  static bool GetProgramVersion(StringView FileName, uint16_t& Major, uint16_t& Minor, uint16_t& Revision,
                                uint16_t& Build);
  // TzoVersionTools::GetInternalFileVersionStr of FileName ("a.b.c.d" or "Unknown").
  [[nodiscard]] static String GetFileBuild(StringView FileName);
  // LegalCopyright, ProductName, FileDescription of the program's executable; "Unknown" without one.
  [[nodiscard]] static String GetProgramCopyrightString();
  [[nodiscard]] static String GetProgramCopyright();
  [[nodiscard]] static String GetProgramProductString();
  [[nodiscard]] static String GetProgramDescription();
  // 0 when the version texts are equal, 1 when Ver1 is the greater, 2 when Ver2 is. Blanks are dropped,
  // "," counts as "."; parts compare as texts left-padded with "0" to 10 characters, so "1.10" > "1.9"
  // and a version with more parts is the greater ("1.2.0" > "1.2").
  [[nodiscard]] static int32_t CompareVersions(StringView Ver1, StringView Ver2);

  // ---- XML ----

  // Data with every character outside XML 1.0's Char production (lone surrogates included) replaced by a
  // blank; with ApplyNotationReplacements, "&", "<", ">", '"' and "'" then become entities (an "&" that
  // already begins an entity is escaped again).
  [[nodiscard]] static String PrepareXMLStringW(StringView Data, bool ApplyNotationReplacements);
};

}  // namespace zo
