// zoExportExecution.cpp: driving one export engine through an export, and asking it for its folder (engines).
// The blob files are made read-only while the engine has them and get their attributes back
// afterwards; they are deleted only with the caller's request and the engine's consent (code 550).
#include <exception>
#include <optional>
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "engines/zoEngineSupport.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoTypes.h"

namespace zo {

namespace {

using engine_support::Clock;
using engine_support::Send;

constexpr TVarType kNullTypeCode = 1;

String Rounded(double value) { return DecimalText(TzoMath::RoundExt(value, rmNearest)); }

// Page, zone (left, top, width, height) and confidence, comma-separated.
String Position(int32_t page, const TRelRect& zone, double confidence) {
  return DecimalText(page) + u"," + Rounded(zone.Left) + u"," + Rounded(zone.Top) + u"," + Rounded(zone.Width) +
         u"," + Rounded(zone.Height) + u"," + Rounded(confidence);
}

// The data of code 400 for one field, by interface version.
String FieldText(const TzoEngineManager& manager, int32_t version, const TzoDocumentField& field) {
  const String type = TzoTypes::GetVarTypeStr(field.VarType);
  if (version == 2)
    return field.Name + u"[" + type + u"]=" + manager.FormatFieldValue(field.Value, field.VarType, 2);
  if (version == 3 || version == 4) {
    return field.Name + u"[" + type + u"," + Position(field.Page, field.Zone, field.Confidence) + u"]=" +
           manager.FormatFieldValue(field.Value, field.VarType, 2);
  }
  return field.Name + u"=" + manager.FormatFieldValue(field.Value, field.VarType, 1);
}

// The data of code 460 for row r.
String RowText(size_t r, const TzoMetaTableDataRow& row) {
  return DecimalText(static_cast<int64_t>(r)) + u"=[" + Position(row.Page, row.Zone, row.Confidence) + u"]";
}

// The data of code 450 for the cell of row r under header column column.
String CellText(const TzoEngineManager& manager, int32_t version, size_t r,
                const TzoMetaTableDataHeaderField& column, const TzoMetaTableDataColumnField& cell) {
  const String row = DecimalText(static_cast<int64_t>(r));
  // An empty cell travels as the null type whatever its column says.
  const TVarType type = TzoTypes::VarIsInitial(cell.Value) ? kNullTypeCode : column.VarType;
  const String typeName = TzoTypes::GetVarTypeStr(type);
  if (version == 2) {
    return column.ExtName + u"[" + typeName + u"]," + row + u"=" +
           manager.FormatFieldValue(cell.Value, type, 2);
  }
  if (version == 3 || version == 4) {
    return column.ExtName + u"[" + typeName + u"," + Position(cell.Page, cell.Zone, cell.Confidence) + u"]," +
           row + u"=" + manager.FormatFieldValue(cell.Value, type, 3);
  }
  return column.ExtName + u"," + row + u"=" + manager.FormatFieldValue(cell.Value, column.VarType, 1);
}

// Gives the file the blob's stored attributes, with read-only added while the engine has it.
bool SetAttributes(const TzoDocumentBlob& blob, bool readOnly) {
  return posix::SetReadOnly(StringToUtf8(blob.FileName),
                            readOnly || (blob.Attributes & posix::kAttrReadOnly) != 0);
}

void DeleteBlobFiles(const TzoDocumentBlobs& blobs) {
  for (const TzoDocumentBlob& blob : blobs) {
    if (!blob.FileName.empty()) TzoFiles::ForceDeleteFile(blob.FileName);
  }
}

// One export run: the request sequence of ExecuteExport with its logging.
class ExportRun {
 public:
  ExportRun(TzoEngineManager& manager, int32_t id) : m_(manager), id_(id) {}

  void Log(TzoLogInfoType kind, const String& text) const { engine_support::Log(m_, kind, text); }
  String Send(int32_t code, StringView data) { return engine_support::Send(m_, id_, code, data); }
  int32_t Version() const { return m_.Engines[static_cast<size_t>(id_)].InterfaceVersion; }

  void SendFields(const TzoDocumentFields& fields) {
    const int32_t version = Version();
    for (const TzoDocumentField& field : fields) {
      if (!field.Name.empty()) Send(400, FieldText(m_, version, field));
    }
  }

  // Rows with another number of cells than the header has columns are skipped whole.
  void SendTable(const TzoMetaTableData& table) {
    const int32_t version = Version();
    for (size_t r = 0; r < table.Rows.size(); ++r) {
      const TzoMetaTableDataRow& row = table.Rows[r];
      if (row.Columns.size() != table.Header.size()) continue;
      if (version == 4) Send(460, RowText(r, row));
      for (size_t c = 0; c < row.Columns.size(); ++c) {
        if (!table.Header[c].ExtName.empty())
          Send(450, CellText(m_, version, r, table.Header[c], row.Columns[c]));
      }
    }
  }

  void SendBlobs(const TzoDocumentBlobs& blobs) {
    for (const TzoDocumentBlob& blob : blobs) {
      if (!blob.Active) continue;
      if (!engine_support::IsPlainFile(blob.FileName))
        throw Exception(u"file " + blob.FileName + u" not found!");
      if (!SetAttributes(blob, true)) {
        throw Exception(u"not enough rights on file " + blob.FileName + u" - please verify permissions!");
      }
      Send(500, blob.FileName);
      Send(510, blob.Name);
      Send(530, blob.DocType);
    }
  }

  // Codes 600 and 170, and the roll-back of a stack when one of them failed; the answer of 170.
  String Execute(String& engineBuffer, const String& stackId) {
    std::optional<String> failure;
    String engineMessage;
    try {
      engine_support::Send(m_, id_, 600, u"", engineMessage);
      Log(zoLog_Debug, u"export successfully processed");
      if (!engineMessage.empty()) {
        Log(zoLog_Process, u"engine message [" + engine_support::EngineTextForLog(m_, engineMessage) + u"]");
      }
    } catch (const Exception& e) {
      failure = e.Message();
    }
    String answer;
    try {
      answer = Send(170, engineBuffer);
      engineBuffer = answer;
      Log(zoLog_Debug, u"engine buffer [" + engine_support::EngineTextForLog(m_, engineBuffer) + u"]");
    } catch (const Exception& e) {
      failure = e.Message();  // reported in place of a failed 600
    }
    if (!failure) return answer;
    if (!stackId.empty()) {
      String ignored;
      if (!m_.ExecEngineFunc(id_, 700, stackId, ignored))
        *failure += u" (roll back failed - " + m_.Message + u")";
    }
    throw Exception(*failure);
  }

 private:
  TzoEngineManager& m_;
  int32_t id_;
};

}  // namespace

bool TzoEngineManager::ExecuteExport(int32_t EngineId, const TzoDocumentFields& IndexList,
                                     TzoDocumentBlobs& BlobList, const TzoMetaTableData& PosData,
                                     StringView Destination, StringView Subject, bool DeleteFiles,
                                     bool DelOnError, String& EngineBuffer, AnsiStringView StackId,
                                     bool StackStart, bool StackEnd, AnsiStringView DocId) {
  const Clock::time_point started = Clock::now();
  bool consent = false;
  try {
    const TEngine& engine = engine_support::EngineOf(*this, EngineId);
    ExportRun run(*this, EngineId);
    run.Log(zoLog_Debug, u"executing exportservice " + engine.Name);
    engine_support::RequireKind(engine, zoET_ExportService, u"wrong engine type selected");

    const String stackId = AnsiToString(StackId);
    // Read per use: a re-initialisation after a crash may change the record.
    run.Send(110, Engines[static_cast<size_t>(EngineId)].Config);
    consent = TzoConversion::StrToBool(run.Send(550, u""));
    run.Log(zoLog_Debug, u"export destination [" + String(Destination) + u"]");
    run.Send(130, Destination);
    if (StackStart) run.Send(250, stackId);
    run.Send(200, u"");
    run.Send(160, EngineBuffer);
    run.Send(300, Subject);
    run.Send(350, AnsiToString(DocId));
    run.SendFields(IndexList);
    run.SendTable(PosData);
    run.SendBlobs(BlobList);
    String lastAnswer = run.Execute(EngineBuffer, stackId);
    if (StackEnd) lastAnswer = run.Send(650, stackId);

    for (const TzoDocumentBlob& blob : BlobList) {
      if (blob.Active) (void)SetAttributes(blob, false);
    }
    if (DeleteFiles && consent) DeleteBlobFiles(BlobList);
    Message = u"successfully exported: " + lastAnswer + u" (" + engine_support::ElapsedMs(started) + u"ms)";
    return true;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  // The deletion still needs the caller's request and a consent the engine gave before the failure.
  if (DelOnError && DeleteFiles && consent) DeleteBlobFiles(BlobList);
  return false;
}

bool TzoEngineManager::ExecuteExport(StringView Engine, const TzoDocumentFields& IndexList,
                                     const TzoMetaTableData& PosData, TzoDocumentBlobs& BlobList,
                                     String& EngineBuffer, StringView Destination, StringView Subject) {
  if (!DownloadEngine(Engine, zoET_ExportService)) throw Exception(Message);
  const int32_t id = GetEngineIntId(zoET_ExportService, Engine);
  if (id < 0) throw Exception(u"engine " + String(Engine) + u" not found");
  return ExecuteExport(id, IndexList, BlobList, PosData, Destination, Subject, false, true, EngineBuffer, "",
                       false, false, "");
}

String TzoEngineManager::GetExportPath(int32_t EngineId) {
  try {
    engine_support::RequireKind(engine_support::EngineOf(*this, EngineId), zoET_ExportService,
                                u"wrong enginetype selected");
    const String folder = TzoFiles::CheckPathExt(Send(*this, EngineId, 120, u""));
    if (!TzoFiles::PathExists(folder)) TzoFiles::CreatePath(folder, true);
    return folder;
  } catch (const std::exception& e) {  // our Exception's what() is its message
    Message = Utf8ToString(e.what());
  }
  return String();
}

}  // namespace zo
