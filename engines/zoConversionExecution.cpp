// zoConversionExecution.cpp: running conversion schemes and conversion engines over a blob list (engines).
// One engine run sends the fixed sequence of request codes, reads the result files back with code 300
// and hands them to the placement rules (zoConversionResults.cpp). Inputs that the run consumes are
// deleted only after every result has been placed, so a failure never loses a document's content.
#include <exception>
#include <string>
#include <vector>

#include "config/zoNorvo.h"
#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace {

using engine_support::Clock;

String SuccessText(Clock::time_point started) {
  return u"successfully converted (" + engine_support::ElapsedMs(started) + u"ms)";
}

[[noreturn]] void Fail(const String& text) { throw Exception(text); }

// The output folder of a run: the system temp folder when none is given, always ending in "/".
String OutputFolder(StringView OutPath) {
  String folder = OutPath.empty() ? TzoNorvo::GetTempPath(true, false) : String(OutPath);
  if (folder.empty() || folder.back() != u'/') folder += u'/';
  return folder;
}

// How a failed engine call is reported: the conversion codes' own prefix (C) or the general one (L).
enum class CallKind { kConvert, kLibrary };

// One request to the engine; a failure throws the caller's text around the call layer's Message.
class EngineSession {
 public:
  EngineSession(TzoEngineManager& manager, int32_t engineId) : manager_(manager), id_(engineId) {}

  String Send(int32_t code, StringView data, CallKind kind) {
    String answer;
    if (!manager_.ExecEngineFunc(id_, code, data, answer)) FailCall(code, kind);
    return answer;
  }
  // Code 600: the engine's message comes back too.
  String SendWithMessage(int32_t code, StringView data, CallKind kind, String& message) {
    String answer;
    if (!manager_.ExecEngineFuncEx(id_, code, data, answer, message)) FailCall(code, kind);
    return answer;
  }
  // Code 115 and its kind: answer and result are not looked at.
  void Tell(int32_t code, StringView data) {
    String answer;
    manager_.ExecEngineFunc(id_, code, data, answer);
  }
  // The full path of result file index.
  String Result(int64_t index) { return Send(300, DecimalText(index), CallKind::kConvert); }
  // True when one of the count results is exactly fileName; asks from result 0 on and stops at the hit.
  bool IsResult(StringView fileName, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      if (Result(i) == fileName) return true;
    }
    return false;
  }

 private:
  [[noreturn]] void FailCall(int32_t code, CallKind kind) const {
    const String prefix = kind == CallKind::kConvert ? u"convert engine library returned an error ("
                                                     : u"library returned an error (";
    Fail(prefix + DecimalText(code) + u") - " + manager_.Message);
  }

  TzoEngineManager& manager_;
  int32_t id_;
};

// Codes 400: one per named index field; the value in its canonical text form.
void SendIndexFields(const TzoEngineManager& manager, EngineSession& session, const TzoDocumentFields& fields) {
  for (const TzoDocumentField& field : fields) {
    if (field.Name.empty()) continue;
    session.Send(400,
                 field.Name + u"[" + TzoTypes::GetVarTypeStr(field.VarType) + u"]=" +
                     manager.FormatFieldValue(field.Value, field.VarType, 2),
                 CallKind::kLibrary);
  }
}

// Codes 450: one per cell of a well-formed row whose column has an external name. A row with another
// number of cells than the header has columns is skipped whole.
void SendTableData(const TzoEngineManager& manager, EngineSession& session, const TzoMetaTableData& table) {
  const TzoMetaTableDataHeader& header = table.Header;
  for (size_t row = 0; row < table.Rows.size(); ++row) {
    const TzoMetaTableDataColumn& cells = table.Rows[row].Columns;
    if (cells.size() != header.size()) continue;
    for (size_t col = 0; col < cells.size(); ++col) {
      if (header[col].ExtName.empty()) continue;
      session.Send(450,
                   header[col].ExtName + u"[" + TzoTypes::GetVarTypeStr(header[col].VarType) + u"]," +
                       DecimalText(static_cast<int64_t>(row)) + u"=" +
                       manager.FormatFieldValue(cells[col].Value, header[col].VarType, 2),
                   CallKind::kLibrary);
    }
  }
}

bool IsWildcard(StringView word) { return word == u"*" || word == u"*.*"; }

bool StepTakes(const TConversionMapping& step, const TzoDocumentBlob& blob) {
  return (!blob.Extension.empty() && blob.Extension == step.SourceExtension) ||
         (!blob.MimeType.empty() && blob.MimeType == step.MimeType) || IsWildcard(step.SourceExtension) ||
         IsWildcard(step.MimeType);
}

// A copy of blob appended to (or put in the first free slot of) list.
void CopyBlob(TzoDocumentBlobs& list, const TzoDocumentBlob& blob) {
  if (!TzoEngineManager::AddBlob(list, blob.FileName, blob.Name, blob.DocType, blob.Data, blob.Origin)) {
    Fail(u"error adding blob " + blob.FileName);
  }
}

}  // namespace

bool TzoEngineManager::ExecuteConversionScheme(StringView Scheme, const TzoDocumentFields& IndexList,
                                               const TzoMetaTableData& PosData, TzoDocumentBlobs& BlobList,
                                               bool StackStart, bool StackEnd, bool AllowNoBlobs) {
  return ExecuteConversionScheme(Scheme, u"", u"", IndexList, PosData, BlobList, StackStart, StackEnd, AllowNoBlobs);
}

bool TzoEngineManager::ExecuteConversionScheme(StringView Scheme, StringView OutPath, StringView BlobNamePrefix,
                                               const TzoDocumentFields& IndexList, const TzoMetaTableData& PosData,
                                               TzoDocumentBlobs& BlobList, bool StackStart, bool StackEnd,
                                               bool AllowNoBlobs) {
  const Clock::time_point started = Clock::now();
  Message.clear();
  try {
    const String outPath = OutputFolder(OutPath);

    int32_t id = GetConversionSchemeIntId(Scheme);
    if (id < 0 || !ConversionSchemes[static_cast<size_t>(id)].Initialized ||
        ConversionSchemes[static_cast<size_t>(id)].Update) {
      if (!LoadConversionScheme(Scheme)) return false;  // Message is the load's
      id = GetConversionSchemeIntId(Scheme);
    }
    // A name with outer blanks is loaded under its untrimmed name, which the lookup never finds.
    if (id < 0) Fail(u"conversion scheme " + String(Scheme) + u" is not initialized");
    const size_t scheme = static_cast<size_t>(id);
    if (!ConversionSchemes[scheme].Initialized) {
      Fail(u"conversion scheme " + ConversionSchemes[scheme].Name + u" is not initialized");
    }

    for (TConversionMapping& step : ConversionSchemes[scheme].Mappings) step.Used = false;

    // By index: the scheme's step list is not touched by a run, but no reference is held across one.
    for (size_t s = 0; s < ConversionSchemes[scheme].Mappings.size(); ++s) {
      TzoDocumentBlobs work;
      for (size_t i = 0; i < BlobList.size(); ++i) {
        if (!BlobList[i].Active || !StepTakes(ConversionSchemes[scheme].Mappings[s], BlobList[i])) continue;
        ConversionSchemes[scheme].Mappings[s].Used = true;
        CopyBlob(work, BlobList[i]);
        RemoveBlob(BlobList, static_cast<int32_t>(i));
      }
      if (work.empty() && !AllowNoBlobs) continue;
      const TConversionMapping step = ConversionSchemes[scheme].Mappings[s];
      if (!ExecuteConversion(step.EngineId, outPath, BlobNamePrefix, IndexList, PosData, work, step.RetainOriginal,
                             StackStart, StackEnd, AllowNoBlobs)) {
        return false;  // Message is the step's
      }
      // Results take the slots their inputs left before any is appended.
      for (const TzoDocumentBlob& result : work) CopyBlob(BlobList, result);
    }

    CondenseBlobList(BlobList);
    SortConversionResults(id, BlobList);
    Message = SuccessText(started);
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  return false;
}

bool TzoEngineManager::ExecuteConversion(int32_t EngineId, StringView OutPath, StringView BlobNamePrefix,
                                         const TzoDocumentFields& IndexList, const TzoMetaTableData& PosData,
                                         TzoDocumentBlobs& BlobList, bool RetainOriginal, bool StackStart,
                                         bool StackEnd, bool AllowNoBlobs) {
  if (BlobList.empty() && !AllowNoBlobs) return true;
  const Clock::time_point started = Clock::now();
  Message.clear();
  try {
    const TzoDocumentBlobs inputs = BlobList;  // as passed, inactive entries included: placement matches on them
    TzoDocumentBlobs retained;
    TzoDocumentBlobs results;
    const String outPath = OutputFolder(OutPath);
    ConversionCall call{outPath, String(BlobNamePrefix), IndexList, BlobList, {}};

    CondenseBlobList(BlobList);

    engine_support::RequireKind(engine_support::EngineOf(*this, EngineId), zoET_ConversionEngine,
                                u"wrong engine type selected");
    if (BlobList.empty() && !AllowNoBlobs) Fail(u"no blobs to convert found");

    // The engine may read the inputs but must not change them.
    for (const TzoDocumentBlob& blob : BlobList) {
      if (!blob.FileName.empty()) posix::SetReadOnly(StringToUtf8(blob.FileName), true);
    }

    const String baseName =
        BlobList.empty() ? String(u"file")
                         : BuildBaseBlobName(call, DefaultBlobNameTemplate,
                                             TzoFiles::ExtractPureFileName(BlobList.front().FileName),
                                             BlobList.front().Name);

    EngineSession session(*this, EngineId);
    // Read per use: a re-initialisation after a crash may change the record.
    session.Send(110, Engines[static_cast<size_t>(EngineId)].Config, CallKind::kConvert);
    session.Tell(115, u"MaxSingleBlobNameLength=" + DecimalText(MaxSingleBlobNameLen));
    session.Tell(115, u"MaxOutputBlobNameLength=" + DecimalText(MaxOutputBlobNameLen));
    session.Tell(115, u"DefaultBlobNameTemplate=" + baseName);
    session.Send(550, u"", CallKind::kConvert);
    session.Send(130, outPath, CallKind::kConvert);
    const int32_t version = Engines[static_cast<size_t>(EngineId)].InterfaceVersion;
    if (version >= 2 && version <= 4) SendIndexFields(*this, session, IndexList);
    if (version == 3 || version == 4) SendTableData(*this, session, PosData);
    for (const TzoDocumentBlob& blob : BlobList) session.Send(500, blob.FileName, CallKind::kConvert);
    if (StackStart) session.Send(700, u"", CallKind::kLibrary);
    String engineMessage;
    session.SendWithMessage(600, u"", CallKind::kConvert, engineMessage);
    if (!engineMessage.empty()) {
      engine_support::Log(*this, zoLog_Process,
                          u"engine message: " + engine_support::EngineTextForLog(*this, engineMessage));
    }
    if (StackEnd) session.Send(710, u"", CallKind::kLibrary);
    const int64_t count = TzoConversion::StrToInt(session.Send(200, u"", CallKind::kConvert), -1);
    if (count < 1) Fail(u"engine returned no conversion results");

    // Which inputs stay beside the results, and which go once the results are placed.
    std::vector<String> consumed;
    for (const TzoDocumentBlob& blob : BlobList) {
      if (RetainOriginal) {
        if (blob.FileName.empty() || session.IsResult(blob.FileName, count)) continue;
        if (!AddBlob(retained, blob.FileName, blob.Name, blob.DocType, AnsiString(), blob.Origin)) {
          Fail(u"error adding blob " + blob.FileName);
        }
      } else {
        if (!blob.FileName.empty()) posix::SetReadOnly(StringToUtf8(blob.FileName), false);
        if (blob.FileName.empty() || blob.Origin == zoDO_FileSystem || blob.Origin == zoDO_Unknown) continue;
        if (!session.IsResult(blob.FileName, count)) consumed.push_back(blob.FileName);
      }
    }

    BlobList.clear();
    for (int64_t i = 0; i < count; ++i) {
      if (!AddBlob(results, session.Result(i), u"", u"", AnsiString(), zoDO_Conversion)) {
        Fail(u"error adding blob " + DecimalText(i));
      }
    }

    PlaceConversionResults(call, inputs, results, retained, RetainOriginal);
    // Every result is in place: only now may the consumed inputs go.
    for (const String& file : consumed) TzoFiles::ForceDeleteFile(file);

    Message = SuccessText(started);
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  return false;
}

bool TzoEngineManager::ExecuteConversion(StringView Engine, const TzoDocumentFields& IndexList,
                                         const TzoMetaTableData& PosData, TzoDocumentBlobs& BlobList,
                                         bool RetainOriginal, bool StackStart, bool StackEnd, bool AllowNoBlobs) {
  if (!DownloadEngine(Engine, zoET_ConversionEngine)) throw Exception(Message);
  const int32_t id = GetEngineIntId(zoET_ConversionEngine, Engine);
  if (id < 0) throw Exception(u"engine " + String(Engine) + u" not found");
  return ExecuteConversion(id, u"", u"", IndexList, PosData, BlobList, RetainOriginal, StackStart, StackEnd,
                           AllowNoBlobs);
}

}  // namespace zo
