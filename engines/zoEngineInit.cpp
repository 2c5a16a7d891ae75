// zoEngineInit.cpp: TzoEngineManager's engine initialisation, finalisation and re-initialisation (see
// zoEngineManagerEvo2.h). All three run under EngineListLock (re-entrant: a call made from inside them
// may recover through them again, which the call layer bounds by LifecycleDepth).
#include "engines/zoEngineManagerEvo2.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <mutex>
#include <string>

#include "engines/zoEngineSupport.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "host/zoIndy.h"

namespace zo {

namespace {

constexpr std::u16string_view kMsgLibHandleNull = u"load library exception - libhandle is null";

// Marks the engine's initialisation or finalisation as running for as long as the scope lives.
class LifecycleScope {
 public:
  explicit LifecycleScope(TEngine& engine) noexcept : engine_(engine) { ++engine_.LifecycleDepth; }
  ~LifecycleScope() { --engine_.LifecycleDepth; }
  LifecycleScope(const LifecycleScope&) = delete;
  LifecycleScope& operator=(const LifecycleScope&) = delete;

 private:
  TEngine& engine_;
};

// Copies text with its zero into a buffer of units code units, cut to units - 1.
void CopyToBuffer(char16_t* buffer, size_t units, StringView text) noexcept {
  const size_t count = std::min(text.size(), units - 1);
  std::copy_n(text.data(), count, buffer);
  buffer[count] = u'\0';
}

void ClearEntryPoints(TEngine& engine) noexcept {
  engine.WLibFunction = nullptr;
  engine.ALibFunction = nullptr;
  engine.WSTDCALLLibFunction = nullptr;
  engine.ASTDCALLLibFunction = nullptr;
}

// Unloads the module without a word to it; the record keeps its registration.
void Unload(TEngine& engine) noexcept {
  ClearEntryPoints(engine);
  engine.LibHandle.Close();
  engine.Initialized = false;
  engine.Loaded = false;
  engine.Faulted = false;
}

String ErrorText(const std::exception& e) { return Utf8ToString(e.what()); }

// The interface version answer: a decimal integer, 0 for no text, 1 for anything else.
int32_t InterfaceVersionOf(StringView answer) {
  const int64_t value = TzoConversion::StrToInt(answer, 1);
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return 1;
  return static_cast<int32_t>(value);
}

}  // namespace

bool TzoEngineManager::InitializeEngine(int32_t Id, StringView InitString) {
  try {
    const std::scoped_lock guard(EngineListLock);
    TEngine& engine = engine_support::EngineOf(*this, Id);
    const LifecycleScope scope(engine);
    engine.InitString = String(InitString);
    if (!engine.Registered) throw Exception(u"engine is unregistered and not available");
    if (engine.Initialized) {
      Message = u"engine already initialized";
      return true;
    }
    engine.DllInterfaceType = SupportsStdCall(engine.LibraryPath) ? zoEIT_STDCALL : zoEIT_PASCAL;

    // A module left loaded by a failed initialisation (possibly one that crashed) is unloaded first,
    // so every initialisation starts from a freshly loaded library.
    if (engine.Loaded || engine.LibHandle.IsOpen()) Unload(engine);
    CopyToBuffer(Dll(), kDllBufferBytes / sizeof(char16_t), engine.LibraryPath);
    try {
      engine.LibHandle = platform::DynamicLibrary::Open(StringToUtf8(engine.LibraryPath));
    } catch (const Exception&) {
      throw Exception(kMsgLibHandleNull);
    }
    // Loaded as soon as the module is, so finalisation unloads whatever a failure below leaves.
    engine.Loaded = true;
    engine.Faulted = false;

    const String entry = EntryPointName(engine.EngineType, engine.UnicodeSupport);
    if (entry.empty()) throw Exception(u"unknown enginetype");
    CopyToBuffer(DllFunc(), kDllFuncBufferBytes / sizeof(char16_t), entry);
    ClearEntryPoints(engine);
    const std::string symbol = StringToUtf8(entry);
    const bool stdCall = engine.DllInterfaceType == zoEIT_STDCALL;
    if (engine.UnicodeSupport) {
      if (stdCall) {
        engine.WSTDCALLLibFunction = engine.LibHandle.Function<std::remove_pointer_t<TWSTDCALLEngineFunc>>(symbol);
      } else {
        engine.WLibFunction = engine.LibHandle.Function<std::remove_pointer_t<TWEngineFunc>>(symbol);
      }
      if (engine.WLibFunction == nullptr && engine.WSTDCALLLibFunction == nullptr) {
        throw Exception(u"cannot load library function");
      }
    } else {
      if (stdCall) {
        engine.ASTDCALLLibFunction = engine.LibHandle.Function<std::remove_pointer_t<TASTDCALLEngineFunc>>(symbol);
      } else {
        engine.ALibFunction = engine.LibHandle.Function<std::remove_pointer_t<TAEngineFunc>>(symbol);
      }
      if (engine.ALibFunction == nullptr && engine.ASTDCALLLibFunction == nullptr) {
        throw Exception(u"cannot load library function");
      }
    }

    String answer;
    String message;
    const String initString = engine.InitString;
    if (ExecEngineFuncEx2(Id, 100, initString, answer, message) != 0) {
      throw Exception(u"engine library returned an error during initialize (100 - " + Message + u")");
    }
    if (!ExecEngineFunc(Id, 101, u"", answer)) {
      throw Exception(u"engine library returned an error during get interface version (101 - " + Message + u")");
    }
    engine.InterfaceVersion = InterfaceVersionOf(answer);
    (void)ExecEngineFunc(Id, 105, u"", answer);
    engine.Version = answer.empty() ? String(u"none") : answer;
    const String config = engine.Config;
    if (!ExecEngineFunc(Id, 110, config, answer)) {
      throw Exception(u"engine library returned an error during set config (110 - " + Message + u")");
    }
    Message = engine.UnicodeSupport
                  ? u"unicode engine successfully initialized - version " + engine.Version
                  : u"non unicode engine " + engine.Name + u" successfully initialized (version " + engine.Version + u")";
    engine_support::Log(*this, zoLog_Debug, Message);
    engine.Initialized = true;
    return true;
  } catch (const std::exception& e) {
    Message = u"engine initialization exception (" + ErrorText(e) + u")";
    return false;
  }
}

bool TzoEngineManager::FinalizeEngine(int32_t Id, bool ShutDown) {
  bool result = false;
  try {
    const std::scoped_lock guard(EngineListLock);
    TEngine& engine = engine_support::EngineOf(*this, Id);
    const LifecycleScope scope(engine);
    if (engine.Registered) {
      // A module that crashed gets no code 900: its state cannot be trusted to take another call.
      if (engine.Initialized && !engine.Faulted) {
        String answer;
        (void)ExecEngineFunc(Id, 900, u"", answer);
      }
      if (engine.Loaded) Unload(engine);
    }
    Message.clear();
    result = true;
  } catch (const std::exception& e) {
    Message = u"error during engine finalize operation (" + ErrorText(e) + u")";
  }
  // After the lock is released, on every way out.
  if (!ShutDown) (void)TzoIndy::ReInitializeSSL();
  return result;
}

bool TzoEngineManager::FinalizeEngines(bool ShutDown) {
  try {
    // Engines only grows, so every index stays valid; each finalisation takes the lock itself and
    // reloads TLS after releasing it.
    for (size_t i = 0; i < Engines.size(); ++i) (void)FinalizeEngine(static_cast<int32_t>(i), ShutDown);
    Message.clear();
    return true;
  } catch (const std::exception& e) {
    try {
      Message = u"error during engine finalize operation (" + ErrorText(e) + u")";
    } catch (...) {  // the text could not be built: the result still tells
    }
    return false;
  }
}

bool TzoEngineManager::ReInitializeEngine(int32_t Id) {
  try {
    Message.clear();
    if (!FinalizeEngine(Id, false)) return false;
    const String initString = Engines[static_cast<size_t>(Id)].InitString;
    return InitializeEngine(Id, initString);
  } catch (const std::exception& e) {
    Message = u"error during engine reinitialization (" + ErrorText(e) + u")";
    return false;
  }
}

}  // namespace zo
