// zoFolderArchive.cpp: the folder archive library's entry point ArchiveRequest (plugins/folderarchive).
// Settings (code 50, "name=value", names in any case):
//   ArchivePath  folder that holds one sub-folder per document (created, mode 0700, when missing)
//   TempPath     the daemon's temp folder: blobs of new documents are taken from it, fetched blobs
//                are placed in it
// Both are required by code 100. Requests follow the daemon's library codes; see plugins/README.md for
// the query language. One process-wide state serves every caller; a mutex keeps callers apart.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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

struct State {
  std::string archivePath;
  std::string tempPath;
  std::unique_ptr<ArchiveStore> store;
  std::vector<NameValue> params;        // of the current request, since 150
  std::vector<NameValue> entries;       // of the document 300 fetched, each answered "name=value"
  std::vector<int64_t> announced;       // per entry: the size 305 answered, -1 before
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

// An entry is answered as "name=value", written straight from its parts.
size_t EntrySize(const NameValue& entry) noexcept { return entry.first.size() + 1 + entry.second.size(); }

// Writes the entry and its terminator; the buffer holds EntrySize + 1 bytes.
void WriteEntry(char* buffer, const NameValue& entry) {
  std::memcpy(buffer, entry.first.data(), entry.first.size());
  buffer += entry.first.size();
  *buffer++ = '=';
  std::memcpy(buffer, entry.second.data(), entry.second.size());
  buffer[entry.second.size()] = '\0';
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

std::string CreateDocument(State& state) {
  // The request's parameters are done with once the document is made or has failed: a document of
  // many index values would otherwise keep their memory until the next request.
  std::vector<NameValue> params = std::exchange(state.params, {});
  std::vector<NameValue> index;
  std::vector<BlobSource> blobs;
  for (auto& [name, value] : params) {
    const std::string upper = Upper(name);
    if (upper.rfind("IDX", 0) == 0) {
      index.emplace_back(std::move(name), std::move(value));
    } else if (upper.rfind("OBJ", 0) == 0) {
      const size_t open = name.find('(');
      const size_t close = open == std::string::npos ? std::string::npos : name.find(')', open + 1);
      if (close == std::string::npos) throw ArchiveError("invalid blob parameter " + name);
      blobs.push_back(BlobSource{Lower(Trim(std::string_view(name).substr(open + 1, close - open - 1))), value});
    }
  }
  return RequireStore(state).Create(index, blobs);
}

void GetDocument(State& state) {
  state.entries.clear();
  state.announced.clear();
  ArchiveStore& store = RequireStore(state);
  state.entries = store.Fetch(store.Load(Param(state, "DOCID")));
  state.announced.assign(state.entries.size(), -1);
}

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
      state.store = std::make_unique<ArchiveStore>(state.archivePath, state.tempPath);
      WriteText(msg, kMessageBufferSize, "folder archive ready");
      return 0;
    case zoRQ_Reset:
      state.params = {};
      return 0;
    case zoRQ_SetParam: {
      NameValue param = Split(text);
      // The instance token is not needed here and is not kept.
      if (Upper(param.first) != "TOKEN") state.params.push_back(std::move(param));
      return 0;
    }
    case zoRQ_Query:
      WriteText(data, kSmallDataBufferSize, Upper(Trim(text)) == "VERSION" ? ZO_FOLDERARCHIVE_VERSION : "");
      return 0;
    case zoRQ_GetDocument:
      GetDocument(state);
      return 0;
    case zoRQ_GetIndexCount:
      WriteText(data, kSmallDataBufferSize, std::to_string(state.entries.size()));
      return 0;
    case zoRQ_GetIndexSize: {
      const int64_t i = ReadIndex(text, state.entries.size());
      if (i < 0) throw ArchiveError("invalid index " + std::string(text));
      state.announced[i] = static_cast<int64_t>(EntrySize(state.entries[i]));
      WriteText(data, kSmallDataBufferSize, std::to_string(state.announced[i]));
      return 0;
    }
    case zoRQ_GetIndexValue: {
      // The buffer holds exactly the size 305 announced plus the terminator: without that answer the
      // buffer's size is unknown and nothing is written.
      const int64_t i = ReadIndex(text, state.entries.size());
      if (i < 0 || state.announced[i] != static_cast<int64_t>(EntrySize(state.entries[i]))) {
        throw ArchiveError("index value " + std::string(text) + " requested without its size");
      }
      WriteEntry(data, state.entries[i]);
      return 0;
    }
    case zoRQ_CreateDocument:
      WriteText(msg, kMessageBufferSize, CreateDocument(state));
      return 0;
    case zoRQ_ExecuteQuery:
      state.hits = HitList{};
      state.hits = RunQuery(ParseQuery(Param(state, "ASSQ"), Param(state, "FULLTEXT"), Param(state, "MAXHITS")),
                            RequireStore(state));
      return 0;
    case zoRQ_GetHitCount:
      WriteText(data, kSmallDataBufferSize, std::to_string(state.hits.Rows.size()));
      return 0;
    case zoRQ_GetQueryHeader:
      WriteText(data, kDataBufferSize, state.hits.Header);
      return 0;
    case zoRQ_GetQueryRow: {
      const int64_t i = ReadIndex(text, state.hits.Rows.size());
      if (i < 0) throw ArchiveError("invalid row " + std::string(text));
      WriteText(data, kDataBufferSize, state.hits.Rows[i]);
      return 0;
    }
    case zoRQ_Finalize:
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
