// zoEngineDownload.cpp: TzoEngineManager's engine download from the configuration tree and its
// registration (see zoEngineManagerEvo2.h). The configuration reads and the file work run outside
// EngineListLock; the record changes run under it.
#include "engines/zoEngineManagerEvo2.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "foundation/system/zoBase64.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/system/zoVersionTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace {

constexpr char16_t kQuote = u'"';
// Downloaded libraries are the owner's alone: read, and mapped executable by the loader.
constexpr mode_t kLibraryFileMode = 0700;

String Quoted(StringView text) { return kQuote + String(text) + kQuote; }

// The extension of the name part of path with its dot; empty when it has none.
String ExtensionOf(StringView path) {
  // A dot inside a directory name lies before start and is ignored. "/opt/a.b/lib" gives empty,
  // and "/opt/lib/conv.so" gives ".so".
  const size_t slash = path.rfind(u'/');
  const size_t start = slash == StringView::npos ? 0 : slash + 1;
  const size_t dot = path.rfind(u'.');
  return dot == StringView::npos || dot < start ? String() : String(path.substr(dot));
}

// The library values' suffix: none when the node has the plain LibraryName, else by the processor
// platform of the running program (" Win32", " Win64", or none when it cannot be told).
String PlatformSuffix(TzoConfigManager& config, StringView key) {
  // When the plain LibraryName exists, the name, hash and data are all read without a suffix. On a
  // processor that is neither x86 nor x64 the suffix is empty while LibraryName is absent, so the
  // name reads empty and DownloadEngine throws "not found" with empty parentheses.
  if (config.ConfigValueExists(key, u"LibraryName")) return String();
  switch (TzoTools::GetExecutableCPUPlatform(TzoTools::GetModuleFileName())) {
    case zoCPU_x86:
      return u" Win32";
    case zoCPU_x64:
      return u" Win64";
    default:
      return String();
  }
}

String ReadText(TzoConfigManager& config, StringView key, StringView name) {
  // A missing value reads as empty text.
  return TzoTypes::VarToStr(config.GetConfigValue(key, name, Variant::Text(u""), false));
}

// A date value of the node; std::nullopt when it is missing or empty, so the caller keeps what it has.
std::optional<TDateTime> ReadDate(TzoConfigManager& config, StringView key, StringView name) {
  // A Null default is used so that a missing value can be told apart from a present one.
  const Variant value = config.GetConfigValue(key, name, Variant::Null(), false);
  if (value.IsNull() || value.IsEmpty()) return std::nullopt;
  // A non-date value whose text is empty also counts as missing.
  if (value.VarType() != kVarDate && TzoTypes::VarToStr(value).empty()) return std::nullopt;
  return TzoTypes::VarToDateTime(value);
}

// Both digests as 32 hexadecimal digits, letter case aside.
bool SameDigest(AnsiStringView computed, AnsiStringView configured) {
  return computed.size() == configured.size() && UpperCaseText(AnsiToString(computed)) == UpperCaseText(AnsiToString(configured));
}

void RemoveQuietly(const std::string& path) noexcept {
  // The error_code overload keeps a missing file or a failed removal from throwing, as the
  // noexcept requires.
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Writes bytes to a new file beside target (created exclusively, mode 0700, never through a link) and
// returns its path; the caller renames it into place. Throws failText when it cannot be written whole.
std::string WriteBesides(const std::string& target, AnsiStringView bytes, const String& failText) {
  // Up to ten temporary names, each target plus ".~" plus a new id, are tried. Only a name clash
  // (EEXIST) leads to another try; any other open failure ends the loop and throws failText.
  for (int attempt = 0; attempt < 10; ++attempt) {
    const std::string temp = target + ".~" + TzoTools::CreateId();
    posix::UniqueFd fd = posix::OpenPath(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kLibraryFileMode);
    if (!fd) {
      if (errno == EEXIST) continue;
      break;
    }
    // The mode asked for is cut by the umask only; make it exact.
    const bool written = fchmod(fd.Get(), kLibraryFileMode) == 0 && posix::WriteAll(fd.Get(), bytes.data(), bytes.size()) &&
                         fsync(fd.Get()) == 0;
    // The descriptor is closed before the path is returned or removed.
    fd = posix::UniqueFd();
    if (written) return temp;
    // A partly written file is removed, so no incomplete library is left beside target.
    RemoveQuietly(temp);
    break;
  }
  throw Exception(failText);
}

}  // namespace

bool TzoEngineManager::DownloadEngine(StringView EngineName, TEngineType EngineType) {
  return DownloadEngine(EngineName, EngineType, u"", true, u"");
}

bool TzoEngineManager::DownloadEngine(StringView EngineName, TEngineType EngineType, StringView EnginePath,
                                      bool AutoRegister, StringView InitString) {
  // The early return for an engine that is already current leaves Message empty.
  Message.clear();
  int32_t id = -1;
  try {
    String enginePath(EnginePath);
    // A path that CheckPathExt turns empty falls back to DefEnginePath.
    if (TzoFiles::CheckPathExt(enginePath).empty()) enginePath = DefEnginePath;
    enginePath = TzoFiles::CheckPathExt(enginePath);

    id = GetEngineIntId(EngineType, EngineName);
    const String key = GetEngineConfigPathFromType(EngineType) + TzoConfigManager::PrepareKey(EngineName);
    // A known engine without its Update flag is left as it is: no configuration read and no file
    // check.
    if (id >= 0) {
      const std::scoped_lock guard(EngineListLock);
      if (!Engines[static_cast<size_t>(id)].Update) return true;
    }

    TzoConfigManager& config = *ConfigManager;
    const String suffix = PlatformSuffix(config, key);
    TIdType engineId;
    {
      const std::scoped_lock guard(EngineListLock);
      // An existing record keeps its Id. A new engine gets a fresh one, which names the local file
      // when UseUniqueLibraryFileIds is set.
      engineId = id >= 0 ? Engines[static_cast<size_t>(id)].Id : TzoTools::CreateId();
    }
    engineId = ToIdType(engineId);

    const String libraryName = ReadText(config, key, u"LibraryName" + suffix);
    const AnsiString libraryHash = StringToAnsi(ReadText(config, key, u"LibraryHash" + suffix));
    if (libraryName.empty()) {
      const String bare = suffix.empty() ? String() : suffix.substr(1);
      throw Exception(u"engine " + Quoted(key) + u" not found (" + bare + u")");
    }
    // The local name is enginePath, the library's pure file name, "_", the id or the engine name
    // made file-name safe, and finally the library's extension.
    const String local = enginePath + TzoFiles::ExtractPureFileName(libraryName) + u"_" +
                         TzoFiles::ConvertToFileName(UseUniqueLibraryFileIds ? AnsiToString(engineId) : String(EngineName)) +
                         ExtensionOf(libraryName);
    const std::string localPath = StringToUtf8(local);

    const bool exists = std::filesystem::exists(localPath);
    // A file is written only when it is missing or its MD5 differs from the configured hash.
    const bool download = !exists || TzoMD5::GetMD5FromFile(local) != libraryHash;
    if (!download) {
      Message = u"existing engine " + Quoted(key) + u" (" + local + u") is identical";
    } else {
      // A known engine is finalised before its file may be replaced, and the result is ignored.
      if (id >= 0) (void)FinalizeEngine(id, false);
      // A file held by another process is not replaced. The record is still refreshed below, and
      // because download is set the engine is initialised again, which overwrites this Message.
      if (exists && TzoFiles::FileIsInUse(local)) {
        Message = u"engine " + local + u" is in use by another process";
      } else {
        if (!TzoFiles::CreatePath(enginePath, true)) {
          throw Exception(u"unable to create engine path " + enginePath);
        }
        // LibraryData holds the library as base64, read with the same suffix as the name and the
        // hash.
        const AnsiString bytes = TzoBase64::Base64ToStr(StringToAnsi(ReadText(config, key, u"LibraryData" + suffix)));
        // Only bytes that are what the node's hash says are ever written, let alone loaded.
        if (!SameDigest(TzoMD5::GetMD5(bytes.data(), static_cast<int32_t>(bytes.size())), libraryHash)) {
          throw Exception(u"library data of engine " + Quoted(key) + u" does not match its hash");
        }
        const String streamError = u"unable to stream engine binaries to " + local;
        // The bytes go to a temporary name first. The rename below then replaces localPath in one
        // step, so localPath never holds partial data.
        const std::string temp = WriteBesides(localPath, bytes, streamError);
        // The version resource is read as data, before the file takes the library's name.
        TzoFileInfo info;
        String refusal;
        if (!TzoTools::GetFileInfo(Utf8ToString(temp), info)) {
          refusal = u"cannot load file information from " + local;
        } else if (LowerCaseText(info.OriginalFilename) == u"zomervilexport.dll" &&
                   TzoVersionTools::CompareVersions(info.ProductVersion, u"5.4") == zoVC_Older) {
          refusal = u"incompatible engine version";
        }
        if (!refusal.empty()) {
          RemoveQuietly(temp);
          // The old library at localPath is deleted as well, so a refused download leaves no
          // library under that name.
          if (std::filesystem::exists(localPath)) (void)TzoFiles::ForceDeleteFile(local);
          throw Exception(refusal);
        }
        if (std::rename(temp.c_str(), localPath.c_str()) != 0) {
          RemoveQuietly(temp);
          throw Exception(streamError);
        }
      }
    }

    // For a known engine, the values are read outside the lock and only written into the record
    // under it.
    if (id >= 0) {
      String libraryConfig = ReadText(config, key, u"LibraryConfig");
      String script = ReadText(config, key, u"Script");
      // A node without dates leaves the record's dates as they are.
      const std::optional<TDateTime> creaDate = ReadDate(config, key, u"CreationDate");
      const std::optional<TDateTime> changeDate = ReadDate(config, key, u"ChangeDate");
      {
        const std::scoped_lock guard(EngineListLock);
        TEngine& engine = Engines[static_cast<size_t>(id)];
        engine.Config = std::move(libraryConfig);
        engine.Script = std::move(script);
        engine.Hash = libraryHash;
        if (creaDate) engine.CreaDate = *creaDate;
        if (changeDate) engine.ChangeDate = *changeDate;
        engine.FileInfoAvail = TzoTools::GetFileInfo(engine.LibraryPath, engine.FileInfo);
        engine.Update = false;
      }
      // Only a newly written file, or one left in use, leads to initialisation. An identical file
      // ends here with the "is identical" message.
      if (download) {
        // The record's own InitString is used here, not the InitString argument.
        const String initString = Engines[static_cast<size_t>(id)].InitString;
        if (!InitializeEngine(id, initString)) {
          throw Exception(u"error during initialize engine " + Quoted(EngineName) + u" (" + Message + u")");
        }
        Message = u"engine " + Quoted(key) + u" version " + Engines[static_cast<size_t>(id)].Version +
                  u" successfully downloaded and initialized";
      }
      return true;
    }

    // Without AutoRegister, the file stays on disk and no record is created.
    if (!AutoRegister) {
      Message = u"engine " + Quoted(key) + u" successfully downloaded";
      return true;
    }
    const TDateTime now = TzoDateTime::Now();
    const String description = ReadText(config, key, u"Description");
    const String libraryConfig = ReadText(config, key, u"LibraryConfig");
    const String script = ReadText(config, key, u"Script");
    // A new record's dates default to now when the node lacks them, and UnicodeSupport defaults to
    // true.
    const TDateTime creaDate = TzoTypes::VarToDateTime(config.GetConfigValue(key, u"CreationDate", Variant::Date(now), false));
    const TDateTime changeDate = TzoTypes::VarToDateTime(config.GetConfigValue(key, u"ChangeDate", Variant::Date(now), false));
    const bool unicode = TzoTypes::VarToBoolean(config.GetConfigValue(key, u"UnicodeSupport", Variant::Bool(true), false));
    if (!RegisterEngine(EngineName, engineId, description, local, libraryConfig, script, creaDate, changeDate, libraryHash,
                        key, EngineType, unicode)) {
      throw Exception(u"unable to autoregister engine " + Quoted(key));
    }
    // RegisterEngine appends to Engines, so the id is looked up again.
    id = GetEngineIntId(EngineType, EngineName);
    if (id < 0) throw Exception(u"internal engine id not found for " + String(EngineName));
    if (InitializeEngine(id, InitString)) {
      Message = u"engine " + Quoted(key) + u" version " + Engines[static_cast<size_t>(id)].Version +
                u" successfully downloaded and initialized";
      return true;
    }
    // The record stays registered but not initialised, and the call returns false.
    Message = u"error during initialize engine " + Quoted(key) + u" (" + Message + u")";
    return false;
  } catch (const std::exception& e) {
    Message = u"error downloading engine from database (" + Utf8ToString(e.what()) + u")";
    // The bound check also covers an id taken at the second lookup. A failure marks that record
    // neither registered nor initialised.
    if (id >= 0 && static_cast<size_t>(id) < Engines.size()) {
      const std::scoped_lock guard(EngineListLock);
      Engines[static_cast<size_t>(id)].Registered = false;
      Engines[static_cast<size_t>(id)].Initialized = false;
    }
    return false;
  }
}

// Appends a new record without looking for one of the same name. The record starts with the Pascal
// interface, interface version 1, and not loaded. It is built outside EngineListLock; only the
// append runs under it.
bool TzoEngineManager::RegisterEngine(StringView Name, const TIdType& Id, StringView Description, StringView LibPath,
                                      StringView Config, StringView Script, TDateTime CreaDate, TDateTime ChangeDate,
                                      AnsiStringView Hash, StringView RootKey, TEngineType EngineType,
                                      bool UnicodeSupport) {
  try {
    TEngine engine;
    engine.Name = String(Name);
    engine.SearchName = UpperCaseText(Name);
    engine.ConfigKey = String(RootKey);
    engine.Id = ToIdType(Id);
    engine.Description = String(Description);
    engine.LibraryPath = String(LibPath);
    const size_t slash = LibPath.rfind(u'/');
    // EngineDll is the text after the last "/", so "/opt/e/conv.so" gives "conv.so".
    engine.EngineDll = String(slash == StringView::npos ? LibPath : LibPath.substr(slash + 1));
    engine.Config = String(Config);
    engine.Script = String(Script);
    engine.CreaDate = CreaDate;
    engine.ChangeDate = ChangeDate;
    engine.Hash = AnsiString(Hash);
    engine.EngineType = EngineType;
    engine.DllInterfaceType = zoEIT_PASCAL;
    engine.UnicodeSupport = UnicodeSupport;
    engine.FileInfoAvail = TzoTools::GetFileInfo(engine.LibraryPath, engine.FileInfo);
    engine.Registered = true;
    engine.Initialized = false;
    engine.Loaded = false;
    engine.InterfaceVersion = 1;
    engine.Update = false;
    const std::scoped_lock guard(EngineListLock);
    Engines.push_back(std::move(engine));
    return true;
  } catch (...) {  // registration reports only its result
    return false;
  }
}

// The record stays in Engines with Registered false, so the ids of later engines do not shift. An
// out-of-range id returns false; otherwise the engine is finalised first and that result is
// ignored.
bool TzoEngineManager::UnRegisterEngine(int32_t Id) {
  try {
    if (Id < 0 || static_cast<size_t>(Id) >= Engines.size()) return false;
    (void)FinalizeEngine(Id, false);
    const std::scoped_lock guard(EngineListLock);
    Engines[static_cast<size_t>(Id)].Registered = false;
    return true;
  } catch (...) {  // unregistration reports only its result
    return false;
  }
}

}  // namespace zo
