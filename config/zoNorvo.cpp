/*
 * Works out where the installation lives and reads the product's registry switches, cluster paths
 * and thread priority names for the stateless TzoNorvo. Every folder getter appends a fixed
 * subpath to GetSysPath, which tries the registry value Path, then NORVOSYS, then DefaultRoot, and
 * falls back to the program's folder on any exception. Registry reads go through ReadText and
 * ReadBool, which pass a fallback Variant to TzoRegistry::GetValue and convert whatever type comes
 * back, so a value stored as text, integer or boolean reads the same. GetOCRDataPath and
 * GetTempPath switch between installation folders and program or system folders by
 * IsNorvoInstalled.
 */
#include "config/zoNorvo.h"

#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoLanguages.h"
#include "foundation/system/zoRegistry.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStrings.h"
#include "foundation/text/zoTypes.h"
#include "foundation/text/zoVariant.h"

namespace zo {
namespace {

constexpr char16_t kDefaultMachineRoot[] = u"/var/lib/norvo/";
constexpr char16_t kClusterRoot[] = u"/norvo/Software/norvo kelvan daemon/";
// Start parameters are looked up with this prefix, so the command line carries them as
// --DebugPath=, --Debug= or --instanceid=.
constexpr AnsiStringView kParamPrefix = "--";

// An unset variable and one set to an empty value both give an empty String, which GetSysPath then
// treats as blank.
String Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? Utf8ToString(value) : String();
}

// A value of only spaces counts as blank, so a registry Path of "  " falls through to NORVOSYS.
bool IsBlank(StringView text) { return strings_detail::TrimView(text).empty(); }

// Errors from is_directory land in ec instead of throwing, so a missing or unreachable folder
// gives false; the folder must also grant this process write and search access.
bool IsWritableFolder(StringView path) {
  std::error_code ec;
  const std::string p = StringToUtf8(path);
  return std::filesystem::is_directory(p, ec) && ::access(p.c_str(), W_OK | X_OK) == 0;
}

// The root when neither the registry nor NORVOSYS names one.
String DefaultRoot() {
  // Order matters: a writable machine folder wins over the per-user data folder, and the program's
  // folder is the last resort.
  if (IsWritableFolder(kDefaultMachineRoot)) return kDefaultMachineRoot;
  const String user = TzoTools::GetSpecialFolderPath(kCsidlLocalAppData);
  if (!user.empty()) return user + u"norvo/";
  return TzoNorvo::GetProgramPath();
}

// A non-text value is converted by VarToStrExt, so a number stored in the registry reads as its
// decimal text.
String TextOf(const Variant& value) {
  return value.IsText() ? value.AsString() : TzoTypes::VarToStrExt(value);
}

String ReadText(HKEY root, StringView name, StringView fallback) {
  return TextOf(TzoRegistry::GetValue(root, kNorvoSystemKey, name, Variant::Text(fallback), false));
}

// A boolean is taken as is, an integer counts as true when nonzero (a stored 2 gives true), and
// anything else goes through StrToBool as text.
bool BoolOf(const Variant& value) {
  if (value.VarType() == kVarBoolean) return value.AsBool();
  if (value.IsInteger()) return value.AsInt64() != 0;
  return TzoConversion::StrToBool(TextOf(value));
}

bool ReadBool(HKEY root, StringView name, bool fallback) {
  return BoolOf(TzoRegistry::GetValue(root, kNorvoSystemKey, name, Variant::Bool(fallback), false));
}

// The machine value, replaced by the user's value of the same name where that exists.
bool ReadOverriddenBool(StringView name) {
  // The machine value is read first and passed as the user's fallback: without a user value the
  // machine value holds, and without either the result is false.
  return ReadBool(HKEY_CURRENT_USER, name, ReadBool(HKEY_LOCAL_MACHINE, name, false));
}

String StartParamText(StringView name, StringView fallback) {
  return TextOf(CommandLine::GetStartParam(name, Variant::Text(fallback), kParamPrefix));
}

[[noreturn]] void ThrowNotAnInteger(StringView text) {
  // The second argument gives the exception the class name EConvertError, which callers see for a
  // text that is no integer.
  throw Exception("'" + StringToUtf8(text) + "' is not a valid integer value", "EConvertError");
}

// A text read as a 32-bit integer, raising the conversion error otherwise.
int32_t StrictInt32(StringView text) {
  // The trimmed text is read as 64 bits and then range-checked, so " 7 " gives 7 while
  // "3000000000" parses but exceeds INT32_MAX and throws; the message quotes the untrimmed text.
  const std::optional<int64_t> value = TzoConversion::ReadInteger(strings_detail::TrimView(text));
  if (!value || *value < INT32_MIN || *value > INT32_MAX) ThrowNotAnInteger(text);
  return static_cast<int32_t>(*value);
}

// An engine type without a folder gives an empty name, so GetPluginsSupplyPath then yields
// "supply//<platform>/".
StringView EngineFolder(TEngineType type) {
  switch (type) {
    case zoET_ExportService: return u"export";
    case zoET_ConversionEngine: return u"conversion";
    case zoET_UserExit: return u"userexit";
    case zoET_RecognitionEngine: return u"recognition";
    default: return u"";
  }
}

// Unlike EngineFolder these end with "/", because GetOCRDataPath appends nothing after them; an
// unknown engine gives the ocr folder itself.
StringView OcrFolder(TzoOCREngine engine) {
  switch (engine) {
    case zoOCR_FineReader: return u"finereader/data/";
    case zoOCR_Transym: return u"transym/";
    case zoOCR_Tesseract: return u"tesseract/";
    case zoOCR_Nicomsoft: return u"nicomsoft/";
    default: return u"";
  }
}

bool FileExists(StringView path) { return TzoFiles::FileExists(path); }

}  // namespace

// ---- Installation root and folders ----------------------------------------------------------------

String TzoNorvo::GetProgramPath() {
  const String exe = CommandLine::ParamStrW(0);
  const size_t slash = exe.rfind(u'/');
  // Everything up to and including the last slash of argv[0], e.g. "/opt/x/sys/zokelvansrv" gives
  // "/opt/x/sys/"; a bare name without a slash gives "./".
  return slash == String::npos ? String(u"./") : exe.substr(0, slash + 1);
}

String TzoNorvo::GetSysPath() noexcept {
  try {
    String root;
    // Path is read only when it exists; otherwise root stays empty and the next candidate is
    // tried.
    if (TzoRegistry::ValueExists(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"Path")) {
      root = TzoFiles::CheckPathExt(ReadText(HKEY_LOCAL_MACHINE, u"Path", u""));
    }
    if (IsBlank(root)) root = TzoFiles::CheckPathExt(Env("NORVOSYS"));
    if (IsBlank(root)) root = DefaultRoot();
    return root;
  } catch (...) {  // the root must always have an answer; the fallback is the program's folder
    try {
      return GetProgramPath();
    } catch (...) {
      // Reached only when GetProgramPath itself throws, so GetSysPath still returns a usable
      // relative root.
      return u"./";
    }
  }
}

bool TzoNorvo::IsNorvoInstalled() noexcept {
  try {
    // Only the registry value Path counts: a root found through NORVOSYS or DefaultRoot never
    // makes an installation.
    if (!TzoRegistry::ValueExists(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"Path")) return false;
    if (!TzoFiles::PathExists(ReadText(HKEY_LOCAL_MACHINE, u"Path", u""))) return false;
    if (!FileExists(GetConfigPath() + kNorvoUdlFileName)) return false;
    const String daemon = GetBinaryPath() + kNorvoSiblingDaemon;
    // Either daemon name is accepted, the second for installations copied from the other platform.
    return FileExists(daemon) || FileExists(daemon + u".exe");
  } catch (...) {  // a failed test means "not installed"
    return false;
  }
}

// Each getter resolves the root afresh, so a registry change is seen by the next call.
String TzoNorvo::GetBinaryPath() noexcept { return GetSysPath() + u"sys/"; }
String TzoNorvo::GetConfigPath() noexcept { return GetSysPath() + u"cfg/"; }
String TzoNorvo::GetLogPath() noexcept { return GetSysPath() + u"log/"; }
String TzoNorvo::GetBatchLogPath() noexcept { return GetSysPath() + u"log/batch/"; }
String TzoNorvo::GetDataPath() noexcept { return GetSysPath() + u"data/"; }
String TzoNorvo::GetDataBackupPath() noexcept { return GetSysPath() + u"backup/"; }
String TzoNorvo::GetBlobPath() noexcept { return GetSysPath() + u"data/blobs/"; }
String TzoNorvo::GetDocPath() noexcept { return GetSysPath() + u"doc/"; }
String TzoNorvo::GetPackagesPath() noexcept { return GetSysPath() + u"packages/"; }
String TzoNorvo::GetPubRootPath() noexcept { return GetSysPath() + u"sys/pub/"; }
String TzoNorvo::GetSupplyPath() noexcept { return GetSysPath() + u"sys/pub/supply/"; }
String TzoNorvo::GetPluginsPath() noexcept { return GetSysPath() + u"sys/plugins/"; }

String TzoNorvo::GetBackupPath() {
  String path = GetSysPath() + u"sys/backup/";
  TzoFiles::CreatePath(path, true);
  return path;
}

String TzoNorvo::GetDebugPath() {
  // The start parameter wins over the registry value, which wins over R + "log/debug/".
  String path = TzoFiles::CheckPathExt(StartParamText(u"DebugPath", u""));
  if (!path.empty()) return path;
  const String fallback = GetSysPath() + u"log/debug/";
  if (TzoRegistry::ValueExists(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"DebugPath")) {
    path = TzoFiles::CheckPathExt(ReadText(HKEY_LOCAL_MACHINE, u"DebugPath", fallback));
  }
  // An empty registry value would send debug files to the working folder.
  return path.empty() ? fallback : path;
}

String TzoNorvo::GetComponentPath(int32_t Version) {
  String path = GetSysPath() + u"sys/com/";
  // Version -1 selects the unversioned folder; Version 3 gives R + "sys/com/3/".
  if (Version != -1) path += DecimalText(Version) + u"/";
  return path;
}

String TzoNorvo::GetPluginsUploadPath(TzoOSPlatform OSPlatform) {
  return GetPluginsPath() + u"upload/" + TzoTypes::GetOSPlatformStr(OSPlatform) + u"/";
}

String TzoNorvo::GetPluginsUpdatePath(TzoOSPlatform OSPlatform) {
  return GetPluginsPath() + u"updates/" + TzoTypes::GetOSPlatformStr(OSPlatform) + u"/";
}

String TzoNorvo::GetPluginsSupplyPath(TzoOSPlatform OSPlatform, TEngineType EngineType) {
  return GetPluginsPath() + u"supply/" + String(EngineFolder(EngineType)) + u"/" +
         TzoTypes::GetOSPlatformStr(OSPlatform) + u"/";
}

String TzoNorvo::GetOCRDataPath(TzoOCREngine OCREngine) {
  if (IsNorvoInstalled()) return GetSysPath() + u"sys/com/ocr/" + String(OcrFolder(OCREngine));
  // Without an installation the OCR data is looked for beside the executable.
  return GetProgramPath() + u"ocr/" + String(OcrFolder(OCREngine));
}

String TzoNorvo::GetFineReaderEnginePath() {
  String path = GetSysPath() + u"sys/com/fr10/FREngine.dll";
  if (FileExists(path)) return path;
  // A missing sibling Path would otherwise test a name relative to the working folder.
  const String sibling = TzoFiles::CheckPathExt(
      TextOf(TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, kNorvoSiblingKey, u"Path", Variant::Text(u""), false)));
  if (!sibling.empty()) {
    path = sibling + u"ocr/finereader/10/FREngine.dll";
    if (FileExists(path)) return path;
  }
  // Returned without checking that it exists, so callers may get a file that is not there.
  return GetProgramPath() + u"FREngine.dll";
}

String TzoNorvo::GetTempPath(bool CheckAndCreatePath, bool ServiceSpecific) {
  String path;
  try {
    if (IsNorvoInstalled()) path = GetSysPath() + u"sys/temp/";
  } catch (const std::exception&) {  // the system temp folder below is the documented fallback
    path.clear();
  }
  // Also reached when the installation test fails or throws.
  if (path.empty()) path = TzoFiles::GetTempPath();
  if (ServiceSpecific) {
    // A missing --instanceid gives 0; a non-integer throws EConvertError. With program name
    // "zokelvansrv" and instance 7 the folder becomes "zokelvansrv-007~~~/".
    const int32_t instance = StrictInt32(StartParamText(u"instanceid", u"0"));
    path += GetProgramTechName() + u"-" + TzoStrings::FillIntNullW(instance, 3) + u"~~~/";
  }
  if (CheckAndCreatePath) TzoFiles::CreatePath(path, true);
  return path;
}

String TzoNorvo::GetTempWorkPath() {
  // A new id per call gives each caller its own work folder under the temp root.
  String path = GetTempPath(false, false) + u"work-" + AnsiToString(TzoTools::CreateId()) + u"~~~/";
  TzoFiles::CreatePath(path, false);
  return path;
}

String TzoNorvo::GetAppDataPath(bool Common) {
  return TzoTools::GetSpecialFolderPath(Common ? kCsidlCommonAppData : kCsidlLocalAppData) + u"norvo/";
}

String TzoNorvo::GetPluginsWorkPath(TzoOSPlatform OSPlatform, StringView Service, int32_t InstanceId) {
  const String name = LowerCaseText(Service.empty() ? TzoFiles::ExtractPureFileName(CommandLine::ParamStrW(0))
                                                    : String(Service));
  if (OSPlatform == zoOSP_Unknown) {
    // The platform comes from the executable's processor type: x86 gives Win32, x64 Win64,
    // anything else throws.
    switch (TzoTools::GetExecutableCPUPlatform(TzoTools::GetModuleFileName())) {
      case zoCPU_x86: OSPlatform = zoOSP_Win32; break;
      case zoCPU_x64: OSPlatform = zoOSP_Win64; break;
      default: throw Exception(std::string(kMsgUnknownCpuPlatform));
    }
  }
  // Service "OCR", instance 2, Win64 gives AppData + "norvo/plugins/work/ocr-002~~~/" + the Win64
  // text + "/".
  String path = GetAppDataPath(false) + u"plugins/work/" + name + u"-" + TzoStrings::FillIntNullW(InstanceId, 3) +
                u"~~~/" + TzoTypes::GetOSPlatformStr(OSPlatform) + u"/";
  TzoFiles::CreatePath(path, true);
  return path;
}

bool TzoNorvo::StyleDefinitionExists() {
  // The program's folder wins over the configuration folder, matching GetStyleDefinitionPath.
  return FileExists(GetProgramPath() + kNorvoStyleFileName) || FileExists(GetConfigPath() + kNorvoStyleFileName);
}

String TzoNorvo::GetStyleDefinitionPath() {
  String local = GetProgramPath() + kNorvoStyleFileName;
  return FileExists(local) ? local : GetConfigPath() + kNorvoStyleFileName;
}

// ---- Switches -------------------------------------------------------------------------------------

bool TzoNorvo::IsDevModeActive() {
  const bool machine = ReadBool(HKEY_LOCAL_MACHINE, u"Development", false);
  // A machine Development value of true short-circuits; otherwise --Debug is read as a truth word,
  // false when absent.
  return machine || TzoConversion::StrToBool(StartParamText(u"Debug", u"false"));
}

bool TzoNorvo::IsDocuModeActive() { return ReadOverriddenBool(u"DocuMode"); }

TzoThemeOption TzoNorvo::IsNorvoThemeActive() {
  return ReadOverriddenBool(u"ThemeActive") ? zoTO_Enabled : zoTO_Disabled;
}

bool TzoNorvo::IsProxy() { return ReadBool(HKEY_LOCAL_MACHINE, u"Proxy", false); }

bool TzoNorvo::IsProxy(String& ProxyName) {
  const bool proxy = IsProxy();
  // ProxyName is filled whether or not the proxy switch is on.
  ProxyName = TzoNorvo::ProxyName();
  return proxy;
}

String TzoNorvo::ProxyName() { return ReadText(HKEY_LOCAL_MACHINE, u"ProxyName", u"Default"); }

String TzoNorvo::GetLanguage(StringView Default) {
  const String machine = ReadText(HKEY_LOCAL_MACHINE, u"Language", LanguageTools::GetShortWindowsLanguage(Default));
  // The system's short language is the machine fallback and the machine value the user's fallback;
  // only the final result is upper-cased, so a stored "de" gives "DE".
  return UpperCaseText(ReadText(HKEY_CURRENT_USER, u"Language", machine));
}

// ---- Cluster and services -------------------------------------------------------------------------

int32_t TzoNorvo::GetClusterNode() {
  const Variant value =
      TzoRegistry::GetValue(HKEY_LOCAL_MACHINE, kNorvoSystemKey, u"ClusterNode", Variant::Int32(0), false);
  // An integer value is taken directly and text goes through StrictInt32, which throws for
  // non-numbers; a negative node such as -3 becomes 0.
  const int32_t node = value.IsInteger() ? static_cast<int32_t>(value.AsInt64()) : StrictInt32(TextOf(value));
  return node < 0 ? 0 : node;
}

String TzoNorvo::GetN4ClusterNodePath(int32_t ClusterNode) {
  return String(kClusterRoot) + u"Cluster/Node " + DecimalText(ClusterNode);
}

String TzoNorvo::GetN4ClusterNodeServicePath(StringView Service, int32_t ClusterNode, int32_t InstanceId) {
  String path = String(kClusterRoot) + u"Services/" + String(Service) + u"/Cluster/Node " + DecimalText(ClusterNode);
  // A negative InstanceId leaves the node path without an instance part, e.g.
  // "Services/X/Cluster/Node 1".
  if (InstanceId >= 0) path += u"/Instance " + DecimalText(InstanceId);
  return path;
}

int32_t TzoNorvo::GetDefaultServicePort(TzoKelvanService Service) noexcept {
  // KELVAN is fixed at 4040; any other service takes 4000 plus its ordinal, so ordinal 3 gives
  // 4003.
  return Service == zoESVC_KELVAN ? 4040 : 4000 + static_cast<int32_t>(Service);
}

// ---- Thread priority names ------------------------------------------------------------------------

namespace {
// The array index is the priority number, and both GetPriorityStr and GetPriorityFromStr rely on
// this order.
constexpr std::string_view kPriorityNames[] = {"Idle",   "Lowest",  "Lower",       "Normal",
                                               "Higher", "Highest", "Timecritical"};
}  // namespace

AnsiString TzoNorvo::GetPriorityStr(int32_t Priority) {
  if (Priority >= 0 && Priority <= 6) return AnsiString(kPriorityNames[Priority]);
  const std::string number = std::to_string(Priority);
  // 15 gives "Timecritical (15)"; -1 and 100000 give "Unknown (...)".
  if (Priority >= 7 && Priority <= 99999) return "Timecritical (" + number + ")";
  return "Unknown (" + number + ")";
}

int32_t TzoNorvo::GetPriorityFromStr(AnsiStringView Priority) {
  // Only the text before the first space is compared, so "Timecritical (15)" parses back to 6;
  // both sides are upper-cased, making the match case-insensitive.
  const AnsiString word = StringToAnsi(UpperCaseText(AnsiToString(Priority.substr(0, Priority.find(' ')))));
  for (int32_t i = 0; i < 7; ++i) {
    if (word == StringToAnsi(UpperCaseText(AnsiToString(kPriorityNames[i])))) return i;
  }
  // An unknown name gives 0, which cannot be told apart from "Idle".
  return 0;
}

}  // namespace zo
