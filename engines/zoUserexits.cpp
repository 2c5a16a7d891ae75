// zoUserexits.cpp: running user exits and asking engines for a new configuration (engines).
#include <exception>
#include <mutex>
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/text/zoException.h"

namespace zo {

// Drives a user exit engine through a fixed message order: the configuration (110), 102 "True",
// the calling field (200), one "Field=Value" per entry (300), the run (400), then one 500 query
// per entry whose answer becomes that entry's Value. Any std::exception gives false with its text
// in Message, and entries already answered keep their new Value.
bool TzoEngineManager::ExecuteUserexit(int32_t EngineId, StringView CallingField,
                                       TzoUserexitResultSet& ResultSet) {
  using engine_support::Send;
  const engine_support::Clock::time_point started = engine_support::Clock::now();
  try {
    const TEngine& engine = engine_support::EngineOf(*this, EngineId);
    engine_support::RequireKind(engine, zoET_UserExit, u"wrong engine type selected");
    if (engine.InterfaceVersion < 2) throw Exception(u"engine is not designed for server processing");

    // Read per use: a re-initialisation after a crash may change the record.
    Send(*this, EngineId, 110, Engines[static_cast<size_t>(EngineId)].Config);
    Send(*this, EngineId, 102, u"True");
    Send(*this, EngineId, 200, CallingField);
    for (const TzoUserexitResult& entry : ResultSet)
      Send(*this, EngineId, 300, entry.Field + u"=" + entry.Value);
    // With an empty result set, the answer to 400 is the one Message reports.
    String lastAnswer = Send(*this, EngineId, 400, CallingField);
    for (TzoUserexitResult& entry : ResultSet) {
      lastAnswer = Send(*this, EngineId, 500, entry.Field);
      entry.Value = lastAnswer;
    }
    Message = u"successfully processed: " + lastAnswer + u" (" + engine_support::ElapsedMs(started) + u"ms)";
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  return false;
}

// Hands the engine its stored configuration, sends 800 and stores the answer to 850 as the new
// Config, which later 110 messages pass on. Exceptions reach the caller and leave Config
// unchanged.
String TzoEngineManager::ConfigureEngine(int32_t EngineId) {
  using engine_support::Send;
  engine_support::RequireReady(engine_support::EngineOf(*this, EngineId));
  Send(*this, EngineId, 110, Engines[static_cast<size_t>(EngineId)].Config);
  Send(*this, EngineId, 800, u"");
  String config = Send(*this, EngineId, 850, u"");
  const std::scoped_lock guard(EngineListLock);
  Engines[static_cast<size_t>(EngineId)].Config = config;
  return config;
}

}  // namespace zo
