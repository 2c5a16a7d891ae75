// zoEngineSupport.cpp: guards, single requests, logging and scheme helpers of the engine manager
// (engines).
#include "engines/zoEngineSupport.h"

#include <sys/stat.h>

#include <string>

#include "foundation/text/zoException.h"
#include "foundation/text/zoLogText.h"
#include "foundation/text/zoSecret.h"
#include "foundation/text/zoTypes.h"
#include "host/zoConsoleTools.h"

namespace zo::engine_support {

// Helpers for the engine manager: they look up an engine by id and check its kind and registration
// state, send one request through the manager and turn a failed call into an exception, mask
// engine text before it is logged through the optional console tools, and supply small text, path
// and config-property utilities.
String ElapsedMs(Clock::time_point started) {
  return DecimalText(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
}

// A negative or out-of-range id throws; the returned reference points into manager.Engines, so it
// is valid only while that vector is not resized.
TEngine& EngineOf(TzoEngineManager& manager, int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= manager.Engines.size()) {
    throw Exception(String(TzoEngineManager::kMsgBadEngineId));
  }
  return manager.Engines[static_cast<size_t>(id)];
}

// Kind is checked before readiness, so an engine of the wrong kind reports wrongKindText even when
// it is also unregistered.
void RequireKind(const TEngine& engine, TEngineType kind, StringView wrongKindText) {
  if (engine.EngineType != kind) throw Exception(String(wrongKindText));
  RequireReady(engine);
}

void RequireReady(const TEngine& engine) {
  if (!engine.Registered) throw Exception(u"engine is not registered");
  if (!engine.Initialized) throw Exception(u"engine is not initialized");
}

// Logging silently does nothing when the manager has no console tools.
void Log(const TzoEngineManager& manager, TzoLogInfoType kind, const String& text) {
  if (manager.ConsoleTools != nullptr) manager.ConsoleTools->Log(kind, text, u"localhost", 0, zoLOT_System);
}

const SecretMask& LogMask(const TzoEngineManager& manager) noexcept {
  return manager.ConsoleTools != nullptr ? manager.ConsoleTools->LogMask() : SecretMask::None();
}

// Text goes to UTF-8, is cut to kLoggedEngineTextBytes and is masked with the console's mask, or
// with SecretMask::None() when there are no console tools.
String EngineTextForLog(const TzoEngineManager& manager, StringView text) {
  return Utf8ToString(LogSafeUtf8(StringToUtf8(text), kLoggedEngineTextBytes, LogMask(manager)));
}

String LibraryError(int32_t code, StringView message) {
  return u"library returned an error (" + DecimalText(code) + u") - " + String(message);
}

String Send(TzoEngineManager& manager, int32_t id, int32_t code, StringView data) {
  String answer;
  // The error text takes manager.Message as it stands after the failed call.
  if (!manager.ExecEngineFunc(id, code, data, answer)) throw Exception(LibraryError(code, manager.Message));
  return answer;
}

String Send(TzoEngineManager& manager, int32_t id, int32_t code, StringView data, String& engineMessage) {
  String answer;
  if (!manager.ExecEngineFuncEx(id, code, data, answer, engineMessage)) {
    throw Exception(LibraryError(code, manager.Message));
  }
  return answer;
}

// Only '/' counts as a separator: "a/b/c.txt" gives "c.txt", and a path ending in '/' gives an
// empty name.
StringView NamePart(StringView path) noexcept {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

// Empty names, paths stat cannot reach and non-regular entries such as directories all give false.
bool IsPlainFile(StringView fileName) {
  struct stat info {};
  return !fileName.empty() && stat(StringToUtf8(fileName).c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

String ValueText(const Variant& value) {
  return value.IsText() ? value.AsString() : TzoTypes::VarToStrExt(value);
}

bool StepProperties(TzoConfigManager& config, StringView key, StringView step, TProperties& properties) {
  // Reads the node named key + "/" + step.
  return config.GetNodeProperties(String(key) + u"/" + String(step), properties, true, true, true, u"", "",
                                  false, true, false);
}

String PropertyText(TzoConfigManager& config, StringView name, TProperties& properties) {
  return ValueText(config.GetPropertyValueByName(name, Variant::Text(u""), properties, false));
}

// Every comma splits, so empty items are kept: "a,,b" gives "a", "", "b", and an empty list gives
// one empty item.
std::vector<String> CommaItems(StringView list) {
  std::vector<String> items;
  size_t start = 0;
  for (size_t comma = list.find(u','); comma != StringView::npos; comma = list.find(u',', start)) {
    items.emplace_back(list.substr(start, comma - start));
    start = comma + 1;
  }
  items.emplace_back(list.substr(start));
  return items;
}

}  // namespace zo::engine_support
