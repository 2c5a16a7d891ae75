// zoLibraryBridge.cpp: loading, initialising and finalising the archive and business logic libraries,
// and the call helpers the request handlers share (daemon).
#include "daemon/zoLibraryBridge.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>

#include "config/zoConfigManager.h"
#include "daemon/zoDaemonState.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"
#include "host/zoConsoleTools.h"

namespace zo::daemon {
namespace {

// The two kinds differ only in their texts.
struct LibraryKindTexts {
  const char16_t* LoadFailed;
  const char16_t* FunctionFailed;
  const char16_t* ErrorLoading;
  const char16_t* TryToFree;
};

constexpr LibraryKindTexts kArchiveTexts{u"load archive library failed", u"load archive library function failed",
                                         u"error loading archive library (", u"try to free archive library"};
constexpr LibraryKindTexts kBusinessTexts{u"load business logic library failed",
                                          u"load business logic library function failed",
                                          u"error loading business logic library (",
                                          u"try to free business logic library"};

void LogStartup(DaemonState& state, StringView text) {
  state.ConsoleTools->Log(zoLog_Startup, text, kLogLocalhost, 0, zoLOT_System);
}

void LogError(DaemonState& state, StringView text) {
  state.ConsoleTools->Log(zoLog_Error, text, kLogLocalhost, 0, zoLOT_System);
}

// The file name part of a path: the text after the last "/".
StringView FileNamePart(StringView path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}


String BasicsValue(DaemonState& state, StringView name, bool create) {
  return TzoTypes::VarToStr(state.ConfigManager->GetConfigValue(kBasicsKey, name, Variant(String()), create));
}

String ExceptionText(const std::exception& e) { return ExceptionMessage(e); }

// The Basics key of the n-th business logic library.
String BusLogKey(size_t n) { return u"BusLogLibrary" + AnsiToString(std::to_string(n)); }

// Logs "loading <kind> library <file> version <version>" and raises the general error when no file is
// at the path. The general error's text names no key (and no file when the value is empty), so the
// line before it says which value of Basics to set.
void AnnounceLibrary(DaemonState& state, StringView kind, StringView key, const String& path) {
  LogStartup(state, u"loading " + String(kind) + u" library " + String(FileNamePart(path)) + u" version " +
                        TzoTools::GetProgramVersion(path));
  if (TzoFiles::FileExists(path)) return;
  const String value = u"the " + String(key) + u" value of " + kBasicsKey;
  LogError(state, path.empty() ? value + u" is empty: it must name the " + String(kind) + u" library's file"
                               : value + u" does not name an existing file: " + path);
  throw Exception(String(kind) + u" library " + path + u" not found!");
}

// Opens the module and resolves the entry; the module is held by `module` as soon as it is open.
TBusLogicLibrary OpenEntry(platform::DynamicLibrary& module, const String& path, const char* exportName,
                           const LibraryKindTexts& texts) {
  // The loader's reason names the file ("/opt/x.so: invalid ELF header"); it is added where it does not.
  try {
    module = platform::DynamicLibrary::Open(StringToUtf8(path));
  } catch (const std::exception& e) {
    const String reason = Utf8ToString(e.what());
    throw Exception(String(texts.LoadFailed) + u": " +
                    (reason.starts_with(path) ? reason : path + u": " + reason));
  }
  const auto entry = module.Function<int32_t(int32_t, char*, int32_t, char*)>(exportName);
  if (entry == nullptr) {
    throw Exception(String(texts.FunctionFailed) + u": " + path + u" exports no function " +
                    Utf8ToString(exportName));
  }
  return entry;
}

// A non-zero result fails with the library's message.
void Require(int32_t result, const LibraryBuffer& msg) {
  if (result != 0) throw Exception(LibraryText(msg));
}

// The failure path of a load: log lines, 900 when the entry was resolved, buffers freed, module
// unloaded; each step as far as it goes.
[[noreturn]] void AbortLoad(DaemonState& state, const LibraryKindTexts& texts, StringView message,
                            TBusLogicLibrary entry, platform::DynamicLibrary& module) {
  String line = String(texts.ErrorLoading) + String(message) + u")";
  try {
    LogError(state, line);
    LogError(state, texts.TryToFree);
  } catch (...) {  // the log service failing must not keep the library loaded
  }
  if (entry != nullptr && state.RequestBuffer && state.MessageBuffer) {
    try {
      CallLibrary(entry, zoRQ_Finalize, *state.RequestBuffer, *state.MessageBuffer);
    } catch (...) {  // swallowed: the start-up ends anyway
    }
  }
  TLibraryBridge::FreeBuffers(state);
  module.Close();
  throw LibraryStartupAbort(std::move(line));
}

}  // namespace

// ---- calls ----

int32_t CallLibrary(TBusLogicLibrary Func, int32_t Code, LibraryBuffer& Data, LibraryBuffer& Msg) {
  return Func(Code, Data.Data(), 0, Msg.Data());
}

int32_t CallLibrary(TBusLogicLibrary Func, int32_t Code, AnsiStringView Text, LibraryBuffer& Data,
                    LibraryBuffer& Msg) {
  WriteLibraryText(Data, Text);
  return CallLibrary(Func, Code, Data, Msg);
}

void WriteLibraryText(LibraryBuffer& Data, AnsiStringView Text) {
  if (Text.size() >= Data.Size()) throw Exception(std::string(kMsgTextTooLong));
  Data.Write(Text);
}

void WritePartText(LibraryBuffer& Data, const ComPartView& Part) {
  const uint64_t size = Part.TextSize();
  if (size >= Data.Size()) throw Exception(std::string(kMsgTextTooLong));
  Part.CopyText(Data.Data());
  Data.Data()[size] = '\0';
}

int64_t ReadLibraryNumber(const LibraryBuffer& Data) {
  return TzoConversion::StrToInt(AnsiToString(Data.Text()), -1);
}

String LibraryText(const LibraryBuffer& Data) { return AnsiToString(Data.Text()); }

LibraryBuffer GetIndexEntry(TBusLogicLibrary Func, int32_t Index, LibraryBuffer& Data, LibraryBuffer& Msg) {
  const AnsiString indexText = std::to_string(Index);
  if (CallLibrary(Func, zoRQ_GetIndexSize, indexText, Data, Msg) == -1) {
    throw Exception("unable to get index size for id " + indexText);
  }
  const int64_t size = ReadLibraryNumber(Data);
  // A negative or absurd size cannot be honoured: the daemon would either allocate too little for what
  // the library writes or more than it can hold.
  if (size < 0 || size > kMaxIndexEntrySize) throw Exception("unable to get index size for id " + indexText);
  const size_t announced = std::max(static_cast<size_t>(size), indexText.size()) + 1;
  LibraryBuffer entry(announced + kIndexGuardBytes);
  entry.Write(indexText);
  Msg.Clear();
  if (CallLibrary(Func, zoRQ_GetIndexValue, entry, Msg) == -1) {
    // The library's reason, when it gives one, names what failed (a damaged document, say).
    const AnsiString reason = Msg.Text();
    throw Exception("unable to get index value for id " + indexText +
                    (reason.empty() ? "" : " (" + reason + ")"));
  }
  // An answer without its terminator inside the announced size went past the buffer the library was
  // promised; it is refused rather than cut.
  if (std::memchr(entry.Data(), 0, announced) == nullptr) {
    throw Exception("unable to get index value for id " + indexText);
  }
  return entry;
}

// ---- loading ----

void TLibraryBridge::LoadArchiveLibrary(DaemonState& state) {
  const String path = BasicsValue(state, u"ArchiveLibrary", true);
  AnnounceLibrary(state, u"archive", u"ArchiveLibrary", path);

  state.RequestBuffer.emplace(kRequestBufferSize);
  state.MessageBuffer.emplace(kMessageBufferSize);
  state.ArchiveRequestFunc = nullptr;
  LibraryBuffer& data = *state.RequestBuffer;
  LibraryBuffer& msg = *state.MessageBuffer;

  TBusLogicLibrary entry = nullptr;
  try {
    entry = OpenEntry(archiveModule_, path, kArchiveRequestExport, kArchiveTexts);
    state.ArchiveRequestFunc = entry;
    LogStartup(state, u"initializing archive library");
    std::vector<TArcLibConfigItem> config;
    {
      std::shared_lock lock(state.ConfigLock);
      config = state.ArcLibConfig;
    }
    for (const TArcLibConfigItem& item : config) {
      Require(CallLibrary(entry, zoRQ_SetConfig, StringToAnsi(item.Name + u"=" + item.Value), data, msg), msg);
    }
    // 100 sees the data buffer as the last 50 left it: empty text without any.
    Require(CallLibrary(entry, zoRQ_Initialize, data, msg), msg);
    LogStartup(state, u"archive library successfully loaded");
    CallLibrary(entry, zoRQ_SetParam, "TOKEN=" + state.ConsoleTools->InstanceToken(), data, msg);
    CallLibrary(entry, zoRQ_Query, "VERSION", data, msg);
    LogStartup(state, u"archive library returned version " + LibraryText(data));
  } catch (const std::exception& e) {
    state.ArchiveRequestFunc = nullptr;
    AbortLoad(state, kArchiveTexts, ExceptionText(e), entry, archiveModule_);
  }
}

void TLibraryBridge::LoadBusinessLogicLibraries(DaemonState& state) {
  state.BusLogicLibraryList.clear();
  busModules_.clear();
  if (!state.RequestBuffer || !state.MessageBuffer) {
    state.RequestBuffer.emplace(kRequestBufferSize);
    state.MessageBuffer.emplace(kMessageBufferSize);
  }
  for (size_t n = 0;; ++n) {
    String path = BasicsValue(state, BusLogKey(n), false);
    if (path.empty()) break;
    state.BusLogicLibraryList.push_back(TBusLogicLibraries{std::move(path), String(), nullptr});
    busModules_.emplace_back();
    LoadOneBusinessLibrary(state, state.BusLogicLibraryList.size() - 1);
  }
}

void TLibraryBridge::LoadOneBusinessLibrary(DaemonState& state, size_t index) {
  TBusLogicLibraries& library = state.BusLogicLibraryList[index];
  platform::DynamicLibrary& module = busModules_[index];
  AnnounceLibrary(state, u"business logic", BusLogKey(index), library.Path);

  TBusLogicLibrary entry = nullptr;
  try {
    LibraryBuffer& data = *state.RequestBuffer;
    LibraryBuffer& msg = *state.MessageBuffer;
    data.Clear();
    msg.Clear();
    entry = OpenEntry(module, library.Path, kBusLogRequestExport, kBusinessTexts);
    library.Func = entry;
    LogStartup(state, u"initializing business logic library");
    Require(CallLibrary(entry, zoRQ_Initialize, data, msg), msg);
    LogStartup(state, u"business logic library successfully loaded");
    LogStartup(state, u"busloglib returned (" + LibraryText(msg) + u")");
    CallLibrary(entry, zoRQ_SetParam, "TOKEN=" + state.ConsoleTools->InstanceToken(), data, msg);
    CallLibrary(entry, zoRQ_Query, "VERSION", data, msg);
    LogStartup(state, u"business logic library returned version " + LibraryText(data));
    CallLibrary(entry, zoRQ_Query, "NAME", data, msg);
    library.Name = String(strings_detail::TrimView(StringView(UpperCaseText(LibraryText(data)))));
    if (library.Name.empty()) throw Exception(std::string("bad business logic name name returned"));
    LogStartup(state, u"business logic name is " + LowerCaseText(library.Name));
  } catch (const std::exception& e) {
    library.Func = nullptr;
    AbortLoad(state, kBusinessTexts, ExceptionText(e), entry, module);
  }
}

// ---- finalising ----

void TLibraryBridge::FinalizeLibraries(DaemonState& state) noexcept {
  // 900 goes with the shared buffers; should they be gone already, with a fresh pair.
  auto finalize = [&state](TBusLogicLibrary entry) {
    if (entry == nullptr) return;
    try {
      if (state.RequestBuffer && state.MessageBuffer) {
        CallLibrary(entry, zoRQ_Finalize, *state.RequestBuffer, *state.MessageBuffer);
      } else {
        LibraryBuffer data(kRequestBufferSize);
        LibraryBuffer msg(kMessageBufferSize);
        CallLibrary(entry, zoRQ_Finalize, data, msg);
      }
    } catch (...) {  // swallowed: the next library follows
    }
  };
  finalize(state.ArchiveRequestFunc);
  state.ArchiveRequestFunc = nullptr;
  archiveModule_.Close();
  for (size_t i = 0; i < state.BusLogicLibraryList.size(); ++i) {
    finalize(state.BusLogicLibraryList[i].Func);
    state.BusLogicLibraryList[i].Func = nullptr;
    if (i < busModules_.size()) busModules_[i].Close();
  }
  state.BusLogicLibraryList.clear();
  busModules_.clear();
}

void TLibraryBridge::FreeBuffers(DaemonState& state) noexcept {
  state.RequestBuffer.reset();
  state.MessageBuffer.reset();
}

}  // namespace zo::daemon
