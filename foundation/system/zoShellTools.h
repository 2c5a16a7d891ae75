// zoShellTools.h: shell, desktop and other system utilities of TzoTools (foundation/system).
// ShellTools is one base of TzoTools (zoToolsEvo2.h). This system runs without a desktop: shell links,
// file-type registration, screenshots, the credentials prompt, the clipboard, the foreground window
// and the shutdown request give their documented false or empty results. System facts, passwords,
// parameter strings, start parameters and the quick debug log have their full meaning. No state is
// kept; every operation may run on any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// Class name of the error GetResource raises: the program carries no resources here.
inline constexpr std::string_view kResNotFoundClass = "EResNotFound";

class ShellTools {
 public:
  // ---- Shell and desktop (no desktop here) ----

  // No shell links here: false, nothing written.
  static bool CreateLinkFile(StringView FileName, StringView Parameter, StringView Description, StringView LinkFile,
                             StringView IconFile, int32_t IconId);
  // No file-type registry here: false.
  static bool RegisterFileType(StringView ExeFile, StringView FileType, StringView Extension, StringView IconFile,
                               int32_t IconId, bool EnableNewFile);
  // No screen to capture: false, no file written.
  static bool TakeScreenShot(StringView JpegFileName, bool ActiveWindow, int32_t JpegQuality);
  // Writes the text as one line to standard error (the service journal) instead of a box that would
  // block; true.
  static bool ShowMessage(const Variant& MessageText);
  // No dialog to ask with: false, UserName and Password unchanged.
  static bool PromptForCredentials(StringView Caption, StringView MessageText, String& UserName, String& Password);
  // No clipboard: false. The text it would place is HtmlClipboardText.
  static bool CopyHTMLToClipBoard(StringView PlainStr, StringView HtmlStr);
  // The "HTML Format" clipboard text of HtmlStr: the 81-byte header whose "EndFragment:" holds the
  // total length in six digits, HtmlStr as UTF-8 and CR LF.
  [[nodiscard]] static AnsiString HtmlClipboardText(StringView HtmlStr);
  // No window to bring forward; always true.
  static bool PushApplicationToFront();
  // No foreground window: empty.
  [[nodiscard]] static String GetActiveWindowTitle();
  // No keyboard queue: 0 removed.
  static int32_t ClearKeyboardBuffer();
  // No visual theme: false.
  [[nodiscard]] static bool IsWindowsThemeActive();
  // True when the process runs in a remote login (SSH_CONNECTION or SSH_CLIENT set).
  [[nodiscard]] static bool IsRDPSession();
  [[nodiscard]] static bool IsRemoteSession();
  // A service does not shut its machine down: false, nothing requested.
  static bool SystemShutDown(bool QuickShutDown, bool Reboot, bool PowerOff, bool LogOff);

  // ---- System facts ----

  // This system is no Windows version: zoWV_Unknown. WindowsVersionOf holds the table.
  [[nodiscard]] static TzoWindowsVersion GetWindowsVersion();
  // The named version of Major.Minor for a workstation or a server product (R2 tells 2003 R2 apart);
  // zoWV_Unknown for every other pair.
  [[nodiscard]] static TzoWindowsVersion WindowsVersionOf(uint32_t Major, uint32_t Minor, bool Workstation, bool R2);
  // The number of processors online; at least 1.
  [[nodiscard]] static uint32_t GetNumberOfProcessors();
  // The type of the file system holding the path Drive: "Removable", "Fixed", "Network", "CD-ROM",
  // "RAM Disk", "Unknown" (unknown type or a missing path), "Error" when the query fails otherwise.
  [[nodiscard]] static String GetDriveTypeStr(AnsiStringView Drive);
  // The label of the file system holding the path DriveChar (from /dev/disk/by-label); empty when it
  // has none or on failure.
  [[nodiscard]] static String GetVolumeLabel(StringView DriveChar);
  // Milliseconds since the system started, wrapping at 2^32.
  [[nodiscard]] static uint32_t GetTickCount();
  // The program carries no resources here: throws kResNotFoundClass "Resource <Name> not found".
  [[nodiscard]] static AnsiString GetResource(StringView Name, StringView DType);

  // ---- Texts ----

  // PWLen characters (none for 0 or less) from the system's secure random source: each draws a kind
  // uniformly (digit, upper-case, lower-case letter, with HighSec also one of "!%#$+?*"), then a
  // character of that kind uniformly.
  [[nodiscard]] static AnsiString GeneratePassword(int32_t PWLen, bool HighSec);
  // The value of the first ";"-separated item "key=value" (trimmed at its ends) whose key equals
  // Parameter under ASCII upper-casing; Default when none does. An item without "=" has an empty key.
  [[nodiscard]] static String GetConfigStringParameter(StringView ConfigString, StringView Parameter,
                                                       StringView Default);
  // Appends the values of all matching items (every item for an empty Parameter); always true.
  static bool GetConfigStringParameters(StringView ConfigString, StringView Parameter, TStrings& Values);
  // Default, or the value after "=" of the first command-line parameter whose part before its first
  // "=", upper-cased, is Prefix + UpperCaseText(Name), converted by TzoTypes::StrToVarExt to
  // ResultType (kVarNull: the type of Default). Conversion errors pass to the caller.
  [[nodiscard]] static Variant GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix,
                                             TVarType ResultType);
  // Appends "[dd.mm.yyyy hh:nn:ss-zzz] text" CR LF (UTF-8) to OtherLogFile, else to "qdl.log" beside
  // the executable. Control characters of the text become blanks, so one call is one line; the file
  // is never followed through a link and is created with mode 0600. False on any failure.
  static bool qdl(const Variant& Data, StringView OtherLogFile = {});
};

}  // namespace zo
