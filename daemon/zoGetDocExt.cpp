// zoGetDocExt.cpp: GETDOCEXT: fetch one archived document's blob files and index values from the
// archive library, optionally converted and stamped (daemon). The whole request holds DocLock.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <span>

#include "daemon/zoClientLog.h"
#include "daemon/zoDaemonState.h"
#include "daemon/zoLibraryBridge.h"
#include "daemon/zoServerThread.h"
#include "daemon/zoTempFolder.h"
#include "engines/zoEngineManagerEvo2.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoTypes.h"

namespace zo::daemon {
namespace {

// GETDOCEXT's own buffers; 305 and 310 answer into the data buffer.
constexpr size_t kGetDocBufferSize = 100'000;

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

// One entry line of the archive library: its kind (the first three letters, upper-cased), the name
// before the first "=" (empty without one) and the value after it (the whole line without one).
struct EntryLine {
  AnsiString kind;
  AnsiStringView name;
  AnsiStringView value;
};

EntryLine SplitEntry(AnsiStringView line) {
  const size_t equals = line.find('=');
  return {UpperCaseAnsi(line.substr(0, 3)), equals == AnsiStringView::npos ? AnsiStringView() : line.substr(0, equals),
          equals == AnsiStringView::npos ? line : line.substr(equals + 1)};
}

// Removes the blob files that entry lines name directly in the temp folder: the copies the archive
// library delivered for a request that failed before the daemon took them over.
void RemoveDeliveredFiles(std::span<const AnsiStringView> Entries, const std::string& TempReal) noexcept {
  for (const AnsiStringView line : Entries) {
    try {
      const EntryLine entry = SplitEntry(line);
      if (entry.kind != "OBJ") continue;
      const std::string path = StringToUtf8(AnsiToString(entry.value));
      if (LiesDirectlyIn(path, TempReal)) ::unlink(path.c_str());
    } catch (...) {  // NOLINT: a name that cannot be handled is left to the sweep
    }
  }
}

// Fills Fields from the IDX lines, named with their prefix; a line without "=" has no name and no field.
void ListDocumentFields(std::span<const AnsiStringView> Entries, TzoDocumentFields& Fields) {
  for (const AnsiStringView line : Entries) {
    const EntryLine entry = SplitEntry(line);
    if (entry.kind != "IDX") continue;
    TzoEngineManager::AddIndex(Fields, AnsiToString(entry.name), Variant::Text(AnsiToString(entry.value)),
                               kVarUCS2Str, 100.0);
  }
}

// Whether line is an index value answered as it stands: an IDX line with a name.
bool IsFieldLine(AnsiStringView line) {
  const EntryLine entry = SplitEntry(line);
  return entry.kind == "IDX" && !entry.name.empty();
}

}  // namespace

// Fills the blob list from the OBJ entry lines. A blob file outside the temp folder is never
// converted, stamped, announced or deleted: it is logged and left alone.
void TServerThread::ListDocumentBlobs(std::span<const AnsiStringView> Entries, TzoDocumentBlobs& Blobs) {
  const std::string tempReal = RealFolder(StringToUtf8(state_.TempPath));
  for (const AnsiStringView line : Entries) {
    const EntryLine entry = SplitEntry(line);
    if (entry.kind != "OBJ") continue;
    const String file = AnsiToString(entry.value);
    if (!LiesDirectlyIn(StringToUtf8(file), tempReal)) {
      Log(zoLog_Warning, u"blob file outside the temp folder left alone (" + file + u")");
      continue;
    }
    TzoEngineManager::AddBlob(Blobs, file, u"", u"", "", zoDO_FileSystem);
  }
}

void TServerThread::HandleGetDocExt() {
  const std::scoped_lock lock(state_.DocLock);
  const int64_t t0 = TickCount();
  TzoDocumentFields fields;
  TzoMetaTableData meta;
  TzoDocumentBlobs blobs;
  RequestTempFiles files(state_);
  // The archive library's entry lines, each read in place in the buffer it was answered in: a value of
  // any size is copied once.
  std::vector<LibraryBuffer> answered;
  std::vector<AnsiStringView> entries;
  try {
    LoadSpooledValues(KeptSpooled::kNone);
    LibraryBuffer data(kGetDocBufferSize);
    LibraryBuffer message(kMessageBufferSize);
    const AnsiString docId = TzoComTools::GetComParam(ComRes, "DOCID");
    // The user table is never filled, so a USER value never matches and is not logged.
    Log(u"getdocext", u"docid=" + ClientTextForLog(docId));
    // The archive library writes the document's blobs to the temp folder: not below the floor.
    const String shortage =
        TempSpaceShortage(StringToUtf8(state_.TempPath), 0, state_.Settings()->MinFreeTempMB);
    if (!shortage.empty()) throw Exception(shortage);

    const TBusLogicLibrary archive = state_.ArchiveRequestFunc;
    if (archive == nullptr) throw Exception(std::string("archive library not loaded"));
    LibraryBuffer empty(1);
    CallLibrary(archive, zoRQ_Reset, empty, message);
    CallLibrary(archive, zoRQ_SetParam, "DOCID=" + docId, data, message);
    CallLibrary(archive, zoRQ_SetParam, "SAPCONTREP=" + TzoComTools::GetComParam(ComRes, "SAPCONTREP"), data, message);
    CallLibrary(archive, zoRQ_SetParam, "TECHNAMES=" + TzoComTools::GetComParam(ComRes, "TECHNAMES"), data, message);
    if (CallLibrary(archive, zoRQ_GetDocument, data, message) == -1) {
      throw Exception(u"Archivelibrary returned an error (" + LibraryText(message) + u")");
    }
    CallLibrary(archive, zoRQ_GetIndexCount, data, message);
    const int64_t count = ReadLibraryNumber(data);
    ComList.clear();
    for (int64_t i = 0; i < count; ++i) {
      answered.push_back(GetIndexEntry(archive, static_cast<int32_t>(i), data, message));
      entries.push_back(answered.back().View());
    }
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
    std::vector<AnsiStringView> reply(ComList.begin(), ComList.end());
    if (scheme.empty()) std::copy_if(entries.begin(), entries.end(), std::back_inserter(reply), IsFieldLine);
    const auto dt = static_cast<uint32_t>(TickCount() - t0);
    UpdateAverage(state_.AverageGetDocTime, dt);
    SendResult(reply);
    Log(zoLog_Success, u"document successfully delivered (" + DecimalText(dt) + u"ms)");
  } catch (const std::exception& e) {
    // No client can fetch what a failed request wrote.
    files.Discard();
    RemoveDeliveredFiles(entries, RealFolder(StringToUtf8(state_.TempPath)));
    const String text = MessageOf(e);
    Log(zoLog_Error, u"error during getdocext (" + MessageForLog(text) + u")");
    SendErrorResult(text);
  }
}

}  // namespace zo::daemon
