// zoEngineCalls.cpp: TzoEngineManager's calls through the engine entry point (see zoEngineManagerEvo2.h).
// One call: size and fill the data buffer, run the entry point under the fault guard, read the answer
// and the message, and turn a library error or a crash into Message (re-initialising after a crash).
#include "engines/zoEngineManagerEvo2.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"
#include "platform/dynlib/zoElfReader.h"
#include "platform/dynlib/zoGuardedCall.h"

namespace zo {

namespace {

constexpr int64_t kMinCallBufferBytes = 100000;
constexpr std::u16string_view kStdCallMarker = u"zoSTDCALLSupport";

// Kind names under which failures are reported.
constexpr std::string_view kKindException = "Exception";
constexpr std::string_view kKindAccessViolation = "EAccessViolation";
constexpr std::string_view kKindExternalException = "EExternalException";

// A failure text naming one of these kinds makes the engine be re-initialised ("EExternal" also
// covers "EExternalException").
constexpr std::u16string_view kCriticalKinds[] = {u"EExternal", u"EAccessViolation", u"EControlC"};

// Why a call did not give result 0.
struct CallFailure {
  std::string kind;
  String text;
  bool crashed = false;  // the module itself faulted: it must not be called again before a reload
};

// What one call through the entry point gave.
template <typename Char>
struct CallOutcome {
  std::optional<platform::FaultReport> fault;
  bool noEntryPoint = false;
  int32_t code = 0;
  std::basic_string<Char> answer;
  std::basic_string<Char> message;
};

// An 8-bit engine's outcome with its texts read as Windows-1252.
CallOutcome<char16_t> Widened(CallOutcome<char>&& narrow) {
  CallOutcome<char16_t> wide;
  wide.fault = std::move(narrow.fault);
  wide.noEntryPoint = narrow.noEntryPoint;
  wide.code = narrow.code;
  wide.answer = AnsiToString(narrow.answer);
  wide.message = AnsiToString(narrow.message);
  return wide;
}

// The text up to the first zero, never past the buffer's end (a library may leave no zero).
template <typename Char>
std::basic_string<Char> BoundedText(const Char* buffer, size_t units) {
  const Char* end = std::find(buffer, buffer + units, Char{0});
  return std::basic_string<Char>(buffer, end);
}

// Code units up to the blank removed at both ends.
String TrimControls(StringView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= u' ') ++begin;
  while (end > begin && text[end - 1] <= u' ') --end;
  return String(text.substr(begin, end - begin));
}

String Hex16(uintptr_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "%016" PRIXPTR, value);
  return AnsiToString(text);
}

// " in module 'name'" for the module holding address; empty when none does.
String ModuleClause(uintptr_t address) {
  const std::string file = platform::ModuleFileOf(address);
  if (file.empty()) return String();
  const size_t slash = file.rfind('/');
  return u" in module '" + Utf8ToString(slash == std::string::npos ? file : file.substr(slash + 1)) + u"'";
}

String AccessWord(platform::FaultAccess access) {
  switch (access) {
    case platform::FaultAccess::kWrite:
      return u"Write";
    case platform::FaultAccess::kExecute:
      return u"Execution";
    default:
      return u"Read";
  }
}

// The run time's texts: an access violation names where it happened and what was touched.
CallFailure FaultFailure(const platform::FaultReport& fault) {
  CallFailure failure;
  failure.crashed = true;
  const uintptr_t at = fault.instructionAddress != 0 ? fault.instructionAddress : fault.faultAddress;
  if (fault.kind == platform::FaultKind::kAccessViolation) {
    failure.kind = kKindAccessViolation;
    failure.text = u"Access violation at address " + Hex16(at) + ModuleClause(at) + u". " + AccessWord(fault.access) +
                   u" of address " + Hex16(fault.faultAddress);
  } else {
    failure.kind = kKindExternalException;
    failure.text = u"External exception " + Utf8ToString(platform::FaultSignalText(fault)) + u" at address " + Hex16(at) + ModuleClause(at);
  }
  return failure;
}

// A call without an entry point is what calling address 0 would be.
CallFailure NoEntryPointFailure() {
  return CallFailure{std::string(kKindAccessViolation),
                     u"Access violation at address " + Hex16(0) + u". Read of address " + Hex16(0), false};
}

// Calls fn with a zero-filled buffer of bufferBytes holding value and its zero, and the message buffer
// (msgUnits code units, first unit cleared). Entry points take the buffer size in bytes.
template <typename Char, typename Function>
CallOutcome<Char> CallEntry(Function fn, int32_t code, std::basic_string_view<Char> value, int64_t bufferBytes,
                            Char* msg, size_t msgUnits) {
  CallOutcome<Char> outcome;
  if (bufferBytes > std::numeric_limits<int32_t>::max()) throw std::bad_alloc();
  std::vector<Char> buffer(static_cast<size_t>(bufferBytes) / sizeof(Char));
  std::copy(value.begin(), value.end(), buffer.begin());
  msg[0] = Char{0};
  if (fn == nullptr) {
    outcome.noEntryPoint = true;
    return outcome;
  }
  int32_t result = 0;
  Char* const data = buffer.data();
  const auto size = static_cast<int32_t>(bufferBytes);
  auto call = [&] { result = fn(code, data, size, msg); };
  outcome.fault = platform::RunGuarded(call);
  if (outcome.fault) return outcome;
  outcome.code = result;
  outcome.message = BoundedText(msg, msgUnits);
  if (result == 0) outcome.answer = BoundedText(buffer.data(), buffer.size());
  return outcome;
}

}  // namespace

int64_t TzoEngineManager::CallBufferSize(StringView Value, bool UnicodeSupport) noexcept {
  const auto doubled = 2 * static_cast<int64_t>(Value.size());
  if (doubled < kMinCallBufferBytes) return kMinCallBufferBytes;
  return doubled + (UnicodeSupport ? 2 : 1);
}

String TzoEngineManager::EntryPointName(TEngineType EngineType, bool UnicodeSupport) {
  switch (EngineType) {
    case zoET_ExportService:
      return UnicodeSupport ? u"zoWideExport" : u"zoExport";
    case zoET_ConversionEngine:
      return UnicodeSupport ? u"zoWideConvert" : u"zoConvert";
    case zoET_UserExit:
      return UnicodeSupport ? u"zoWideUserexit" : u"zoUserexit";
    case zoET_RecognitionEngine:
      return UnicodeSupport ? u"zoWideRecoEngine" : u"zoRecoEngine";
    default:
      return String();
  }
}

void TzoEngineManager::GetDllExportNames(StringView FileName, std::vector<String>& List) {
  List.clear();
  try {
    const std::optional<std::vector<std::string>> names = platform::ReadExportNames(StringToUtf8(FileName));
    if (!names) return;
    List.reserve(names->size());
    for (const std::string& name : *names) List.push_back(AnsiToString(name));
  } catch (...) {  // an unreadable file exports nothing
    List.clear();
  }
}

bool TzoEngineManager::SupportsStdCall(StringView LibraryPath) {
  std::vector<String> names;
  GetDllExportNames(LibraryPath, names);
  const String wanted = UpperCaseText(kStdCallMarker);
  return std::any_of(names.begin(), names.end(), [&](const String& name) { return UpperCaseText(name) == wanted; });
}

int32_t TzoEngineManager::ExecEngineFuncEx2(int32_t EngineId, int32_t fCode, StringView Value, String& fResult,
                                            String& fMsg) {
  int32_t result = -1;
  fResult.clear();
  fMsg.clear();
  if (EngineId < 0 || static_cast<size_t>(EngineId) >= Engines.size()) {
    Message = String(kMsgBadEngineId);
    return -1;
  }
  std::optional<CallFailure> failure;
  try {
    TEngine& engine = Engines[static_cast<size_t>(EngineId)];
    const bool stdCall = engine.DllInterfaceType == zoEIT_STDCALL;
    const CallOutcome<char16_t> outcome =
        engine.UnicodeSupport
            ? CallEntry<char16_t>(stdCall ? engine.WSTDCALLLibFunction : engine.WLibFunction, fCode, Value,
                                  CallBufferSize(Value, true), WfuncMsg(), kFuncMsgBufferBytes / sizeof(char16_t))
            : Widened(CallEntry<char>(stdCall ? engine.ASTDCALLLibFunction : engine.ALibFunction, fCode,
                                      AnsiStringView(StringToAnsi(Value)), CallBufferSize(Value, false), AfuncMsg(),
                                      kFuncMsgBufferBytes));
    if (outcome.noEntryPoint) {
      failure = NoEntryPointFailure();
    } else if (outcome.fault) {
      failure = FaultFailure(*outcome.fault);
    } else if (outcome.code != 0) {
      result = outcome.code;
      failure = CallFailure{std::string(kKindException), u"engine library returned an error (" +
                                                             AnsiToString(std::to_string(fCode)) + u" - " +
                                                             outcome.message + u")"};
    } else {
      fResult = outcome.answer;
      fMsg = TrimControls(outcome.message);
    }
    if (!failure) {
      Message = TzoStrings::Breaks2BlanksW(fMsg);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    failure = CallFailure{"EOutOfMemory", u"Out of memory"};
  } catch (const Exception& e) {
    failure = CallFailure{e.ClassName(), e.Message()};
  } catch (const std::exception& e) {
    failure = CallFailure{std::string(kKindException), Utf8ToString(e.what())};
  } catch (...) {  // a foreign exception thrown through the entry point
    failure = CallFailure{std::string(kKindExternalException), u"External exception"};
  }

  try {
    fResult.clear();
    fMsg.clear();
    // The library's line breaks stay: where the message is logged they are written out (\x0D\x0A), as
    // everything else the library said.
    Message = Utf8ToString(failure->kind) + u" - " + failure->text;
    TEngine& engine = Engines[static_cast<size_t>(EngineId)];
    if (failure->crashed) {
      // Whatever the module holds may be broken now: no entry into it, code 900 included, until it
      // has been unloaded and loaded again.
      engine.Faulted = true;
      engine.WLibFunction = nullptr;
      engine.ALibFunction = nullptr;
      engine.WSTDCALLLibFunction = nullptr;
      engine.ASTDCALLLibFunction = nullptr;
    }
    const bool critical = std::any_of(std::begin(kCriticalKinds), std::end(kCriticalKinds),
                                      [&](StringView kind) { return Message.find(kind) != String::npos; });
    // Inside the engine's own initialisation or finalisation the failure is that operation's to
    // report: re-initialising from there again would recurse without bound on a library that always
    // crashes.
    if (critical && engine.LifecycleDepth == 0) {
      const String kept = Message;
      if (ReInitializeEngine(EngineId)) {
        Message = u"critical exception trapped and engine successfully reinitialized (" + kept + u")!";
      } else {
        Message = u"critical exception trapped and reinitialization failed (" + kept + u")";
      }
    }
  } catch (...) {  // composing the texts can only fail for memory; the result stands
  }
  return result;
}

bool TzoEngineManager::ExecEngineFuncEx(int32_t EngineId, int32_t fCode, StringView Value, String& fResult,
                                        String& fMsg) {
  return ExecEngineFuncEx2(EngineId, fCode, Value, fResult, fMsg) == 0;
}

bool TzoEngineManager::ExecEngineFunc(int32_t EngineId, int32_t fCode, StringView Value, String& fResult) {
  String message;
  return ExecEngineFuncEx(EngineId, fCode, Value, fResult, message);
}

}  // namespace zo
