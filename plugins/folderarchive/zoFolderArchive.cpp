// zoFolderArchive.cpp: the folder archive library's entry point ArchiveRequest (plugins/folderarchive).
// Settings (code 50, "name=value", names in any case):
//   ArchivePath  folder that holds one sub-folder per document (created, mode 0700, when missing)
//   TempPath     the daemon's temp folder: blobs of new documents are taken from it, fetched blobs
//                are placed in it
// Both are required by code 100. Requests follow the daemon's library codes; see plugins/README.md for
// the query language. One process-wide state serves every caller; a mutex keeps callers apart. The
// state holds no index value beyond the first few KiB of a document's file: a new document's values go
// to its file as they come (200), a fetched document's are read from its file into the daemon's buffer
// (320), and a query's rows are read when they are asked for (540).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "daemon/zoLibraryCodes.h"
#include "plugins/folderarchive/zoArchiveQuery.h"
#include "plugins/folderarchive/zoArchiveStore.h"

namespace zo::folderarchive {
namespace {

using namespace zo::daemon;

// The buffers the daemon hands over (kRequestBufferSize, kMessageBufferSize): it never gives less for
// the codes that answer.
constexpr size_t kDataBufferSize = kRequestBufferSize;
// GETDOCEXT's own data buffer, which 305 and 310 answer into.
constexpr size_t kSmallDataBufferSize = 100'000;

// The document 300 fetched: its blob copies' entries first, then its index values.
struct FetchedDocument {
  StoredDocument doc;
  std::vector<NameValue> blobs;    // answered "OBJ(ext)=<temp path><name>"
  std::vector<int64_t> announced;  // per entry: the size 305 answered, -1 before

  [[nodiscard]] size_t Count() const noexcept { return blobs.size() + doc.Index().size(); }
};

struct State {
  std::string archivePath;
  std::string tempPath;
  std::unique_ptr<ArchiveStore> store;
  std::vector<NameValue> params;            // of the current request, since 150, index values apart
  std::unique_ptr<DocumentWriter> pending;  // the document the current request's index values go to
  std::string failure;                      // why that document could not be started
  std::optional<FetchedDocument> fetched;
  HitList hits;
};

std::mutex& StateMutex() {
  static std::mutex mutex;
  return mutex;
}

State& TheState() {
  static State state;
  return state;
}

// Writes text zero-terminated into a buffer of capacity bytes, cut so the terminator fits.
void WriteText(char* buffer, size_t capacity, std::string_view text) {
  const size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// Entry i is answered as "name=value": its size.
uint64_t EntrySize(const FetchedDocument& fetched, size_t i) noexcept {
  if (i < fetched.blobs.size()) return fetched.blobs[i].first.size() + 1 + fetched.blobs[i].second.size();
  const IndexEntry& entry = fetched.doc.Index()[i - fetched.blobs.size()];
  return entry.Name.size() + 1 + entry.Value.Size;
}

// Writes entry i and its terminator, the value straight from its file; the buffer holds EntrySize + 1
// bytes.
void WriteEntry(const FetchedDocument& fetched, size_t i, char* buffer) {
  if (i < fetched.blobs.size()) {
    const std::string text = fetched.blobs[i].first + "=" + fetched.blobs[i].second;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return;
  }
  const IndexEntry& entry = fetched.doc.Index()[i - fetched.blobs.size()];
  std::memcpy(buffer, entry.Name.data(), entry.Name.size());
  buffer[entry.Name.size()] = '=';
  fetched.doc.ReadValue(entry, buffer + entry.Name.size() + 1);
  buffer[entry.Name.size() + 1 + entry.Value.Size] = '\0';
}

std::string Upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

NameValue Split(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {std::string(text), std::string()};
  return {std::string(text.substr(0, eq)), std::string(text.substr(eq + 1))};
}

// The value of the last parameter of that name (letter case ignored); empty when none.
std::string Param(const State& state, std::string_view name) {
  for (auto it = state.params.rbegin(); it != state.params.rend(); ++it) {
    if (Upper(it->first) == name) return it->second;
  }
  return {};
}

// A decimal index within [0, count), or -1.
int64_t ReadIndex(std::string_view text, size_t count) {
  if (text.empty() || text.size() > 10) return -1;
  int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value < static_cast<int64_t>(count) ? value : -1;
}

ArchiveStore& RequireStore(State& state) {
  if (!state.store) throw ArchiveError("folder archive is not initialized");
  return *state.store;
}

void SetConfig(State& state, std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) throw ArchiveError("invalid setting " + std::string(text));
  const std::string name = Upper(Trim(text.substr(0, eq)));
  const std::string value(Trim(text.substr(eq + 1)));
  if (name == "ARCHIVEPATH") {
    state.archivePath = value;
  } else if (name == "TEMPPATH") {
    state.tempPath = value;
  } else {
    throw ArchiveError("unknown setting " + std::string(text.substr(0, eq)));
  }
}

// Lets go of the documents of the last request: one being written goes (it lives beneath the store's
// folder, so before the store), with what was fetched or found.
void ForgetDocuments(State& state) noexcept {
  state.pending.reset();
  state.failure.clear();
  state.fetched.reset();
  state.hits = HitList{};
}

bool IsIndexName(std::string_view name) { return name.size() >= 3 && Upper(name.substr(0, 3)) == "IDX"; }

// Keeps a parameter of the current request; an index value goes to the document being written, which
// the first one starts.
void SetParam(State& state, std::string_view text) {
  const size_t eq = text.find('=');
  const std::string_view name = eq == std::string_view::npos ? text : text.substr(0, eq);
  if (IsIndexName(name)) {
    if (!state.store || !state.failure.empty()) return;  // 400 reports it
    if (!state.pending) {
      try {
        state.pending = state.store->NewDocument();
      } catch (const ArchiveError& e) {
        // No value may be lost: the document fails as a whole.
        state.failure = e.what();
        return;
      }
    }
    state.pending->AddIndexValue(name,
                                 eq == std::string_view::npos ? std::string_view() : text.substr(eq + 1));
    return;
  }
  NameValue param = Split(text);
  // The instance token is not needed here and is not kept.
  if (Upper(param.first) != "TOKEN") state.params.push_back(std::move(param));
}

std::string CreateDocument(State& state) {
  // The request's parameters and its document are done with once the document is made or has failed.
  std::vector<NameValue> params = std::exchange(state.params, {});
  std::unique_ptr<DocumentWriter> writer = std::move(state.pending);
  if (!state.failure.empty()) throw ArchiveError(std::exchange(state.failure, {}));
  std::vector<BlobSource> blobs;
  for (auto& [name, value] : params) {
    if (Upper(name).rfind("OBJ", 0) != 0) continue;
    const size_t open = name.find('(');
    const size_t close = open == std::string::npos ? std::string::npos : name.find(')', open + 1);
    if (close == std::string::npos) throw ArchiveError("invalid blob parameter " + name);
    blobs.push_back(
        BlobSource{Lower(Trim(std::string_view(name).substr(open + 1, close - open - 1))), value});
  }
  ArchiveStore& store = RequireStore(state);
  if (!writer) writer = store.NewDocument();
  return store.Place(*writer, blobs);
}

void GetDocument(State& state) {
  state.fetched.reset();
  ArchiveStore& store = RequireStore(state);
  StoredDocument doc = store.Open(Param(state, "DOCID"));
  std::vector<NameValue> blobs;
  try {
    blobs = store.CopyBlobs(doc);
  } catch (const ArchiveError&) {
    doc.Verify();  // a blob line that names no file may be the damage: then that is the error
    throw;
  }
  state.fetched.emplace(FetchedDocument{std::move(doc), std::move(blobs), {}});
  state.fetched->announced.assign(state.fetched->Count(), -1);
}

// The fetched document's entry count; 0 when none was fetched.
size_t FetchedCount(const State& state) noexcept { return state.fetched ? state.fetched->Count() : 0; }

// Serves one request; an ArchiveError or any other exception becomes the failure answer.
int32_t Serve(State& state, int32_t code, char* data, char* msg) {
  // Request texts are zero-terminated; index values come in buffers of their own size, which may be
  // larger than the data buffer.
  const std::string_view text(data, std::strlen(data));
  switch (code) {
    case zoRQ_SetConfig:
      SetConfig(state, text);
      return 0;
    case zoRQ_Initialize:
      ForgetDocuments(state);
      state.store = std::make_unique<ArchiveStore>(state.archivePath, state.tempPath);
      WriteText(msg, kMessageBufferSize, "folder archive ready");
      return 0;
    case zoRQ_Reset:
      // A document the last request did not finish goes with what was fetched or found for it.
      state.params = {};
      ForgetDocuments(state);
      return 0;
    case zoRQ_SetParam:
      SetParam(state, text);
      return 0;
    case zoRQ_Query:
      WriteText(data, kSmallDataBufferSize, Upper(Trim(text)) == "VERSION" ? ZO_FOLDERARCHIVE_VERSION : "");
      return 0;
    case zoRQ_GetDocument:
      GetDocument(state);
      return 0;
    case zoRQ_GetIndexCount:
      WriteText(data, kSmallDataBufferSize, std::to_string(FetchedCount(state)));
      return 0;
    case zoRQ_GetIndexSize: {
      const int64_t i = ReadIndex(text, FetchedCount(state));
      if (i < 0) throw ArchiveError("invalid index " + std::string(text));
      FetchedDocument& fetched = *state.fetched;
      fetched.announced[i] = static_cast<int64_t>(EntrySize(fetched, static_cast<size_t>(i)));
      WriteText(data, kSmallDataBufferSize, std::to_string(fetched.announced[i]));
      return 0;
    }
    case zoRQ_GetIndexValue: {
      // The buffer holds exactly the size 305 announced plus the terminator: without that answer the
      // buffer's size is unknown and nothing is written.
      const int64_t i = ReadIndex(text, FetchedCount(state));
      if (i < 0 || state.fetched->announced[i] !=
                       static_cast<int64_t>(EntrySize(*state.fetched, static_cast<size_t>(i)))) {
        throw ArchiveError("index value " + std::string(text) + " requested without its size");
      }
      WriteEntry(*state.fetched, static_cast<size_t>(i), data);
      // The daemon asks for each entry once, in order: after the last one nothing of the document is
      // kept, and the document's checksum, taken as its values were read, is compared. A damaged file
      // fails the last entry, so no fetch of it succeeds.
      if (static_cast<size_t>(i) + 1 == state.fetched->Count()) {
        const FetchedDocument done = std::move(*state.fetched);
        state.fetched.reset();
        done.doc.Verify();
      }
      return 0;
    }
    case zoRQ_CreateDocument:
      WriteText(msg, kMessageBufferSize, CreateDocument(state));
      return 0;
    case zoRQ_ExecuteQuery:
      state.hits = HitList{};
      state.hits =
          RunQuery(ParseQuery(Param(state, "ASSQ"), Param(state, "FULLTEXT"), Param(state, "MAXHITS")),
                   RequireStore(state), kDataBufferSize);
      return 0;
    case zoRQ_GetHitCount:
      WriteText(data, kSmallDataBufferSize, std::to_string(state.hits.DocIds.size()));
      return 0;
    case zoRQ_GetQueryHeader:
      WriteText(data, kDataBufferSize, state.hits.Header);
      return 0;
    case zoRQ_GetQueryRow: {
      const int64_t i = ReadIndex(text, state.hits.DocIds.size());
      if (i < 0) throw ArchiveError("invalid row " + std::string(text));
      WriteRow(state.hits, static_cast<size_t>(i), RequireStore(state), data, kDataBufferSize);
      return 0;
    }
    case zoRQ_Finalize:
      ForgetDocuments(state);
      state = State{};
      return 0;
    default:
      throw ArchiveError("unsupported request code " + std::to_string(code));
  }
}

}  // namespace
}  // namespace zo::folderarchive

// The one export. fLength is always 0 and not used.
extern "C" __attribute__((visibility("default"))) int32_t ArchiveRequest(int32_t fCode, char* fData, int32_t fLength,
                                                                          char* Msg) {
  using namespace zo::folderarchive;
  (void)fLength;
  // For 300, 305 and 320 only -1 counts as a failure; the other codes fail with any non-zero result.
  const int32_t failure = fCode == zoRQ_GetDocument || fCode == zoRQ_GetIndexSize || fCode == zoRQ_GetIndexValue ? -1 : 1;
  if (fData == nullptr || Msg == nullptr) return failure;
  const std::scoped_lock lock(StateMutex());
  try {
    return Serve(TheState(), fCode, fData, Msg);
  } catch (const std::exception& e) {
    WriteText(Msg, kMessageBufferSize, e.what());
  } catch (...) {
    WriteText(Msg, kMessageBufferSize, "unexpected failure");
  }
  return failure;
}
