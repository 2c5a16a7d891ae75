// zoGetDocExt.cpp: GETDOCEXT: fetch one archived document's blob files and index values from the
// archive library, optionally converted and stamped (daemon). The whole request holds DocLock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

#include "daemon/zoClientLog.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoLibraryBridge.h"
#include "daemon/zoRequestNeeds.h"
#include "daemon/zoServerThread.h"
#include "daemon/zoTempFolder.h"
#include "engines/zoEngineManagerEvo2.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"

namespace zo::daemon {
namespace {

StringView WithoutFolder(StringView path) {
  const size_t slash = path.find_last_of(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

// The real path of a folder, "" when it cannot be resolved.
std::string RealFolder(const std::string& folder) {
  char real[PATH_MAX];
  return ::realpath(folder.c_str(), real) == nullptr ? std::string() : std::string(real);
}

// True when path names a regular file, not a link, directly in the folder whose real path is
// folderReal, once the links of its folder part are resolved.
bool LiesDirectlyIn(const std::string& path, const std::string& folderReal) {
  const size_t slash = path.rfind('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  if (folderReal.empty() || !posix::IsPlainFileName(name) || RealFolder(folder) != folderReal) return false;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The longest blob file name read from an entry: far beyond any path, which then lies nowhere.
constexpr uint64_t kLongestBlobPath = 4096;

// The kind of an entry line: its first three letters, upper-cased (a nameless entry's value is the line).
AnsiString EntryKind(const ComPartView& entry) {
  if (!entry.OrgParam.empty()) return UpperCaseAnsi(entry.OrgParam.substr(0, 3));
  char head[3] = {};
  const size_t n = entry.SpooledValue ? entry.SpooledValue.ReadAt(0, head, sizeof head)
                                      : std::min<size_t>(3, entry.Value.size());
  if (!entry.SpooledValue) std::memcpy(head, entry.Value.data(), n);
  return UpperCaseAnsi(AnsiStringView(head, n));
}

// The value of an entry, wherever it lies, in memory.
AnsiString EntryValue(const ComPartView& entry) {
  return entry.SpooledValue ? entry.SpooledValue.Read() : AnsiString(entry.Value);
}

// The file an OBJ entry names, when it can name one at all.
std::optional<std::string> BlobPath(const ComPartView& entry) {
  if (EntryKind(entry) != "OBJ" || entry.ValueSize() > kLongestBlobPath) return std::nullopt;
  return StringToUtf8(AnsiToString(EntryValue(entry)));
}

// Removes the blob files that entry lines name directly in the temp folder: the copies the archive
// library delivered for a request that failed before the daemon took them over.
void RemoveDeliveredFiles(const ComParts& Entries, const std::string& TempReal) noexcept {
  for (const ComPartView& entry : Entries) {
    try {
      const std::optional<std::string> path = BlobPath(entry);
      if (path && LiesDirectlyIn(*path, TempReal)) ::unlink(path->c_str());
    } catch (...) {  // NOLINT: a name that cannot be handled is left to the sweep
    }
  }
}

// Whether an entry is an index value answered as it stands: an IDX line with a name.
bool IsFieldEntry(const ComPartView& entry) { return !entry.OrgParam.empty() && EntryKind(entry) == "IDX"; }

// Fills Fields from the IDX lines, named with their prefix; a line without a name is no field.
void ListDocumentFields(const ComParts& Entries, TzoDocumentFields& Fields) {
  for (const ComPartView& entry : Entries) {
    if (!IsFieldEntry(entry)) continue;
    TzoEngineManager::AddIndex(Fields, AnsiToString(entry.OrgParam),
                               Variant::Text(AnsiToString(EntryValue(entry))), kVarUCS2Str, 100.0);
  }
}

}  // namespace

// Fills the blob list from the OBJ entry lines. A blob file outside the temp folder is never
// converted, stamped, announced or deleted: it is logged and left alone.
void TServerThread::ListDocumentBlobs(const ComParts& Entries, TzoDocumentBlobs& Blobs) {
  const std::string tempReal = RealFolder(StringToUtf8(state_.TempPath));
  for (const ComPartView& entry : Entries) {
    if (EntryKind(entry) != "OBJ") continue;
    const std::optional<std::string> path = BlobPath(entry);
    const String file =
        path ? Utf8ToString(*path)
             : u"(a name of " + DecimalText(static_cast<int64_t>(entry.ValueSize())) + u" bytes)";
    if (!path || !LiesDirectlyIn(*path, tempReal)) {
      Log(zoLog_Warning, u"blob file outside the temp folder left alone (" + file + u")");
      continue;
    }
    TzoEngineManager::AddBlob(Blobs, file, u"", u"", "", zoDO_FileSystem);
  }
}

void TServerThread::ReadDocumentEntries(TBusLogicLibrary Archive, int64_t Count, LibraryBuffer& Data,
                                        LibraryBuffer& Message, ComParts& Entries, BudgetHold& Values,
                                        RequestTempFiles& Files) {
  // The names are the library's answer, which RequestMemoryMB does not bound (the document's creation
  // did): once the library has delivered the blobs, nothing is refused for memory that would leave
  // them behind unnamed, so a spooled value's name takes its room uncounted.
  std::shared_ptr<SpoolFile> spool;
  for (int64_t i = 0; i < Count; ++i) {
    const LibraryBuffer answered = GetIndexEntry(Archive, static_cast<int32_t>(i), Data, Message);
    const AnsiStringView line = answered.View();
    const size_t equals = line.find('=');
    const AnsiStringView name = equals == AnsiStringView::npos ? AnsiStringView() : line.substr(0, equals);
    const AnsiStringView value = name.empty() ? line : line.substr(equals + 1);
    const AnsiString param = UpperCaseAnsi(name);
    if (param.starts_with("OBJ") && value.size() <= kLongestBlobPath)
      Files.NoteDelivered(StringToUtf8(AnsiToString(value)));
    if (line.size() <= kRequestMemoryBytes &&
        Values.Grow(Entries.GrowthFor(ComParts::CopiedBytes(param, name, value.size())))) {
      Entries.Add(param, name, value);
      continue;
    }
    if (!spool) spool = TakeSpoolFile();
    const uint64_t at = spool->Append(value.data(), value.size());
    Entries.AddSpooled(param, name, SpoolSlice(spool, at, value.size()));
  }
}

void TServerThread::HandleGetDocExt() {
  const DocTurn turn(state_);
  if (!turn.Held()) return AnswerFailure("GETDOCEXT", kMsgDaemonStopping);
  const int64_t t0 = TickCount();
  TzoDocumentFields fields;
  TzoMetaTableData meta;
  TzoDocumentBlobs blobs;
  RequestTempFiles files(state_);
  // The archive library's entry lines: small ones in memory, large ones in a spool file.
  ComParts entries;
  BudgetHold entryValues(&state_.RequestMemory, true);
  try {
    RefuseWhenStopping();
    RefuseOverBoundValues("GETDOCEXT", ComRes, state_.LogMask());
    LoadSpooledValues(kGetDocExtReadParts);
    LibraryBuffer data(kGetDocBufferSize);
    LibraryBuffer message(kMessageBufferSize);
    const AnsiString docId = TzoComTools::GetComParam(ComRes, "DOCID");
    // The user table is never filled, so a USER value never matches and is not logged.
    Log(u"getdocext", u"docid=" + ClientTextForLog(docId, state_.LogMask()));
    // The archive library writes the document's blobs to the temp folder: not below the floor.
    const String shortage =
        TempSpaceShortage(StringToUtf8(state_.TempPath), 0, state_.Settings()->MinFreeTempMB);
    if (!shortage.empty()) throw Exception(shortage);

    const TBusLogicLibrary archive = state_.ArchiveRequestFunc;
    if (archive == nullptr) throw Exception(std::string("archive library not loaded"));
    LibraryBuffer empty(1);
    CallLibrary(archive, zoRQ_Reset, empty, message);
    for (const AnsiStringView name : kGetDocExtLibraryParts) {
      CallLibrary(archive, zoRQ_SetParam, AnsiString(name) + "=" + TzoComTools::GetComParam(ComRes, name),
                  data, message);
    }
    if (CallLibrary(archive, zoRQ_GetDocument, data, message) == -1) {
      throw Exception(u"Archivelibrary returned an error (" + LibraryText(message) + u")");
    }
    CallLibrary(archive, zoRQ_GetIndexCount, data, message);
    const int64_t count = ReadLibraryNumber(data);
    ComList.clear();
    ReadDocumentEntries(archive, count, data, message, entries, entryValues, files);
    ListDocumentBlobs(entries, blobs);
    // The delivered copies become files of the daemon's own: the sweep removes those never fetched.
    files.Adopt(blobs);

    // Index values become fields only for a conversion, which may change them; otherwise the reply
    // carries their lines as the library answered them.
    const String scheme = RequestedConversionScheme(state_.Settings()->AlwaysConvertOutput);
    if (!scheme.empty()) {
      ListDocumentFields(entries, fields);
      RunConversionScheme(scheme, fields, meta, blobs, files);
    }
    StampRequestedBlobs(blobs);
    files.Settle(blobs);

    TzoComTools::AddComParam("Result", "OK", ComList);
    for (const TzoDocumentBlob& blob : blobs) {
      if (!blob.Active) continue;
      const StringView extension = StringView(blob.Extension).substr(blob.Extension.empty() ? 0 : 1);
      TzoComTools::AddComParam("OBJ(" + StringToAnsi(UpperCaseText(extension)) + ")",
                               StringToAnsi(WithoutFolder(blob.FileName)), ComList);
    }
    for (const TzoDocumentField& field : fields) {
      TzoComTools::AddComParam(StringToAnsi(field.Name), StringToAnsi(TzoTypes::VarToStr(field.Value)), ComList);
    }
    std::vector<ComEntry> reply(ComList.begin(), ComList.end());
    if (scheme.empty()) std::copy_if(entries.begin(), entries.end(), std::back_inserter(reply), IsFieldEntry);
    const auto dt = static_cast<uint32_t>(TickCount() - t0);
    UpdateAverage(state_.AverageGetDocTime, dt);
    // The entries' memory goes back before the client can have the whole reply.
    if (!SendResult(reply, [&entries, &entryValues] {
          entries.clear();
          entryValues.Clear();
        })) {
      // Nobody can ask for files a reply that did not arrive names.
      files.Discard();
      Log(zoLog_Error,
          u"document not delivered: the client did not take the reply (" + DecimalText(dt) + u"ms)");
      return;
    }
    Log(zoLog_Success, u"document successfully delivered (" + DecimalText(dt) + u"ms)");
  } catch (const std::exception& e) {
    // No client can fetch what a failed request wrote.
    files.Discard();
    RemoveDeliveredFiles(entries, RealFolder(StringToUtf8(state_.TempPath)));
    const String text = MessageOf(e);
    Log(zoLog_Error, u"error during getdocext (" + MessageForLog(text, state_.LogMask()) + u")");
    SendFailure("GETDOCEXT", text);
  }
}

}  // namespace zo::daemon
