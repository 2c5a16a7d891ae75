// zoRecognition.cpp: field and zone recognition through recognition engines, with the engine's script
// and the caller's field script run on the script engine (engines).
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "engines/zoScriptManager.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "platform/script/zoScripter.h"

namespace zo {

namespace {

using engine_support::Clock;

String SuccessText(Clock::time_point started) {
  return u"successfully recognized (" + engine_support::ElapsedMs(started) + u"ms)";
}

// A script of only blanks counts as none, so it is neither compiled nor run.
bool IsBlank(StringView text) { return strings_detail::TrimView(text).empty(); }

// The variables an engine script sees besides RecoResult, bound by reference.
struct EngineScriptVariables {
  String LastRecoResult;  // never filled
  // A script sets this to abort. It is checked after each run and never reset, and only the zone
  // path puts StopMsg into the error text.
  bool StopReco = false;
  String StopMsg;
};

// A scripter for an engine script: the built-in routines, the common script functions and the four
// variables, RecoResult bound to recoResult.
std::unique_ptr<platform::Scripter> EngineScripter(StringView script, EngineScriptVariables& vars,
                                                   String& recoResult) {
  // The variables are bound by reference, so vars and recoResult must outlive the scripter. In
  // ExecuteSCORecognition they are declared before the pointer, so they are destroyed after it.
  auto scripter = std::make_unique<platform::Scripter>();
  scripter->AddLibrary(std::make_unique<TzoCommonScriptFunctions>());
  scripter->AddVariable(u"LastRecoResult", vars.LastRecoResult);
  scripter->AddVariable(u"RecoResult", recoResult);
  scripter->AddVariable(u"StopReco", vars.StopReco);
  scripter->AddVariable(u"StopMsg", vars.StopMsg);
  scripter->SetSourceCode(String(script));
  return scripter;
}

// Sends one request; a refusal fails the operation with the call layer's Message.
String Request(TzoEngineManager& manager, int32_t id, int32_t code, StringView data) {
  String answer;
  // The error text is the constant, then the code, then ") - " and the manager's Message; for code
  // 200 it reads "…200) - " followed by that message.
  if (!manager.ExecEngineFunc(id, code, data, answer)) {
    throw Exception(String(TzoEngineManager::kMsgRecognitionCallFailed) + DecimalText(code) + u") - " +
                    manager.Message);
  }
  return answer;
}

// The id must name a recognition engine.
void CheckRecognitionEngine(TzoEngineManager& manager, int32_t id) {
  // EngineOf throws "bad engineid selected" for an id outside Engines, before the type is checked.
  if (engine_support::EngineOf(manager, id).EngineType != zoET_RecognitionEngine) {
    throw Exception(TzoEngineManager::kMsgWrongEngineType);
  }
}

// The next comma-ended number of a zone answer, removed from it with its comma. Without a further
// comma the part is empty (0) and nothing is removed; a part that is no 32-bit number gives -1.
int32_t TakeNumber(String& answer) {
  // For "10,20,30,40,Total" the four calls give 10, 20, 30 and 40 and leave "Total". For "10,20"
  // they give 10 and then 0 three times, leaving "20".
  const size_t comma = answer.find(u',');
  if (comma == String::npos) return 0;
  const int64_t value = TzoConversion::StrToInt(StringView(answer).substr(0, comma), -1);
  answer.erase(0, comma + 1);
  // The part is parsed as 64-bit and then range-checked, so "3000000000," gives -1 instead of a
  // wrapped value.
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return -1;
  return static_cast<int32_t>(value);
}

}  // namespace

AnsiString TzoEngineManager::LengthUnitToStr(TzoLengthUnit Unit, bool Bracketed, bool Short) {
  static constexpr const char* kNames[] = {"zoLU_Pixel", "zoLU_Twips", "zoLU_mm",
                                           "zoLU_cm",    "zoLU_m",     "zoLU_Inch"};
  // The array is indexed by the unit's value; a unit past its end gives empty text ("[]" when
  // bracketed). Short drops the text up to the first underscore: zoLU_mm becomes "mm", or "[mm]"
  // when bracketed.
  AnsiString text = Unit < std::size(kNames) ? kNames[Unit] : "";
  if (const size_t underscore = text.find('_'); Short && underscore != AnsiString::npos)
    text.erase(0, underscore + 1);
  return Bracketed ? "[" + text + "]" : text;
}

bool TzoEngineManager::ExecuteRecognition(int32_t EngineId, StringView ImageFile, const TRect& Area,
                                          TzoLengthUnit LengthUnit, AnsiStringView FieldScript,
                                          String& RecoResult) {
  // Cleared first, so a failure before code 200 leaves it empty. A later script failure leaves
  // whatever the engine or script put there.
  RecoResult.clear();
  const Clock::time_point started = Clock::now();
  // Both recognition entry points take this lock, so their request sequences and scripts on an
  // engine never interleave across threads.
  const std::scoped_lock lock(RecognitionLock);
  try {
    CheckRecognitionEngine(*this, EngineId);
    // Sent as edges, not as a size: {10, 20, 110, 220} becomes "10,20,110,220".
    const String area = DecimalText(Area.Left) + u"," + DecimalText(Area.Top) + u"," + DecimalText(Area.Right) + u"," +
                        DecimalText(Area.Bottom);
    const String unit = AnsiToString(LengthUnitToStr(LengthUnit, false, false));
    const TEngine& engine = Engines[static_cast<size_t>(EngineId)];
    (void)Request(*this, EngineId, 110, engine.Config);
    (void)Request(*this, EngineId, 112, unit);
    (void)Request(*this, EngineId, 120, area);
    RecoResult = Request(*this, EngineId, 200, ImageFile);

    // The engine script runs before the field script and may rewrite RecoResult, and the field
    // script then sees its result.
    if (const String& script = Engines[static_cast<size_t>(EngineId)].Script; !IsBlank(script)) {
      EngineScriptVariables vars;
      EngineScripter(script, vars, RecoResult)->Execute();
      if (vars.StopReco) throw Exception(String(kMsgStoppedByScript) + u"!");
    }
    if (const String fieldScript = AnsiToString(FieldScript); !IsBlank(fieldScript)) {
      // The field script sees only RecoResult: no common functions and no stop variables.
      platform::Scripter scripter;
      scripter.AddVariable(u"RecoResult", RecoResult);
      scripter.SetSourceCode(fieldScript);
      scripter.Execute();
    }
    Message = SuccessText(started);
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  return false;
}

bool TzoEngineManager::ExecuteRecognition(StringView Engine, StringView ImageFile, const TRect& Area,
                                          TzoLengthUnit LengthUnit, String& RecoResult) {
  // Unlike the id overload, a failed download or an unknown engine throws instead of returning
  // false; no field script is run.
  if (!DownloadEngine(Engine, zoET_RecognitionEngine)) throw Exception(Message);
  const int32_t id = GetEngineIntId(zoET_RecognitionEngine, Engine);
  if (id < 0) throw Exception(u"engine " + String(Engine) + u" not found");
  return ExecuteRecognition(id, ImageFile, Area, LengthUnit, "", RecoResult);
}

bool TzoEngineManager::ExecuteSCORecognition(int32_t EngineId, StringView ImageFile, TzoSCOZones& SCOZones) {
  SCOZones.clear();
  const Clock::time_point started = Clock::now();
  const std::scoped_lock lock(RecognitionLock);
  try {
    CheckRecognitionEngine(*this, EngineId);
    (void)Request(*this, EngineId, 110, Engines[static_cast<size_t>(EngineId)].Config);
    (void)Request(*this, EngineId, 250, ImageFile);
    // An answer that is not a number parses as -1 and fails the range check. "0" leaves SCOZones
    // empty and succeeds.
    const int64_t count = TzoConversion::StrToInt(Request(*this, EngineId, 300, u""), -1);
    if (count < 0 || count > std::numeric_limits<int32_t>::max()) throw Exception(kMsgZoneCountRange);
    // When a later zone fails, the zones after it keep their default values.
    SCOZones.resize(static_cast<size_t>(count));

    String recoResult;
    EngineScriptVariables vars;
    std::unique_ptr<platform::Scripter> scripter;
    // Compiled once and run once per zone, each time on the recoResult bound for that zone.
    if (const String& script = Engines[static_cast<size_t>(EngineId)].Script; !IsBlank(script)) {
      scripter = EngineScripter(script, vars, recoResult);
      scripter->Compile();
    }
    for (int64_t i = 0; i < count; ++i) {
      String answer = Request(*this, EngineId, 310, DecimalText(i));
      TzoSCOZone& zone = SCOZones[static_cast<size_t>(i)];
      zone.Rect.Left = TakeNumber(answer);
      zone.Rect.Top = TakeNumber(answer);
      zone.Rect.Right = TakeNumber(answer);
      zone.Rect.Bottom = TakeNumber(answer);
      // Whatever follows the four numbers becomes the zone's text unless the script changes it:
      // "10,20,30,40,Total" gives "Total".
      recoResult = std::move(answer);
      if (scripter) {
        scripter->Execute();
        if (vars.StopReco) throw Exception(String(kMsgStoppedByScript) + u" (" + vars.StopMsg + u")!");
      }
      zone.Text = recoResult;
    }
    Message = SuccessText(started);
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  return false;
}

}  // namespace zo
