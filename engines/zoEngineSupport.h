// zoEngineSupport.h: what the engine manager's operations share (engines).
// Guards on an engine id, one request whose failure becomes an exception carrying the call layer's
// Message, the manager's log line, and the reading of scheme records and their step nodes. Stateless;
// the manager's rule of no overlapping calls applies.
#pragma once

#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoSecret.h"

namespace zo::engine_support {

using Clock = std::chrono::steady_clock;

// Milliseconds since started, in decimal.
[[nodiscard]] String ElapsedMs(Clock::time_point started);

// The engine record of id. Throws zo::Exception "bad engineid selected" for an id outside Engines.
TEngine& EngineOf(TzoEngineManager& manager, int32_t id);
// Throws zo::Exception wrongKindText when the engine is not of kind, then "engine is not registered"
// and "engine is not initialized".
void RequireKind(const TEngine& engine, TEngineType kind, StringView wrongKindText);
void RequireReady(const TEngine& engine);

// Writes text to the manager's log service, as the system's own entry; nothing without a service.
void Log(const TzoEngineManager& manager, TzoLogInfoType kind, const String& text);
// What masks the instance token of the manager's log service, which no line may carry (an empty mask
// without one).
[[nodiscard]] const SecretMask& LogMask(const TzoEngineManager& manager) noexcept;
// What an engine wrote, as a log line may carry it: the token masked, then escaped (LogSafeUtf8) within
// kLoggedEngineTextBytes (an engine's message buffer holds up to 100,000 bytes).
inline constexpr size_t kLoggedEngineTextBytes = 1024;
[[nodiscard]] String EngineTextForLog(const TzoEngineManager& manager, StringView text);

// "library returned an error (" + code + ") - " + message.
[[nodiscard]] String LibraryError(int32_t code, StringView message);

// Sends code with data to engine id and returns the answer. A failed call throws zo::Exception
// LibraryError(code, the manager's Message after the call).
String Send(TzoEngineManager& manager, int32_t id, int32_t code, StringView data);
// The same, also giving the engine's message.
String Send(TzoEngineManager& manager, int32_t id, int32_t code, StringView data, String& engineMessage);

// The name part of path: the text after its last "/", or all of it when it has none.
[[nodiscard]] StringView NamePart(StringView path) noexcept;

// True when fileName names a regular file (links followed).
[[nodiscard]] bool IsPlainFile(StringView fileName);

// The text of a configuration value as read (a raw property is text already).
[[nodiscard]] String ValueText(const Variant& value);

// Reads the raw values of a scheme's step node key + "/" + step into properties; false when they
// cannot be read.
[[nodiscard]] bool StepProperties(TzoConfigManager& config, StringView key, StringView step,
                                  TProperties& properties);
// The text of the property named name (ValueText); empty when there is none.
[[nodiscard]] String PropertyText(TzoConfigManager& config, StringView name, TProperties& properties);

// The index of the record a scheme load works on: the scheme found by the manager's lookup (Lookup,
// which trims the name), else the record whose SORTL equals Scheme upper-cased exactly, as a name with
// outer blanks is stored; -1 when neither exists. Finding that record keeps every load of such a name
// from appending another one.
template <class Scheme>
[[nodiscard]] int32_t SchemeRecord(const std::vector<Scheme>& schemes, int32_t lookup, StringView name) {
  if (lookup >= 0) return lookup;
  const String sortl = UpperCaseText(name);
  for (size_t i = 0; i < schemes.size(); ++i) {
    if (schemes[i].SORTL == sortl) return static_cast<int32_t>(i);
  }
  return -1;
}

// Appends a record for a scheme not loaded before, named name as requested; its index.
template <class Scheme>
[[nodiscard]] int32_t AddSchemeRecord(std::vector<Scheme>& schemes, StringView name) {
  Scheme record;
  record.Name = String(name);
  record.SORTL = UpperCaseText(name);
  schemes.push_back(std::move(record));
  return static_cast<int32_t>(schemes.size() - 1);
}

// The items of a comma-separated list exactly as written (blanks stay; two adjacent commas or a
// trailing comma give an empty item).
[[nodiscard]] std::vector<String> CommaItems(StringView list);

}  // namespace zo::engine_support
