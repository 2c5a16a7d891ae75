// zoPlayedArchive.h: an archive library played by a C function, for tests of the document requests
// over a real connection (tests/daemon). One played library serves the whole test program; the
// DocumentRequestTest fixture resets it and hands it to its daemon state.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "daemon/zoLibraryCodes.h"
#include "host/zoComTools.h"
#include "tests/daemon/zoServerThreadFixture.h"

namespace zo::daemon::test {

struct PlayedArchive {
  std::mutex mutex;
  // The entry lines 310 to 320 answer for any document.
  std::vector<std::string> entries;
  // The OBJ values handed in since the last 150; 400 moves their files to storeIn.
  std::vector<std::string> blobs;
  std::string storeIn;
  int failValueAt = -1;     // 320 for this entry answers -1
  bool failCreate = false;  // 400 answers 1 with "archive full"
  int calls = 0;

  // Back to a library that knows no entries and fails nothing.
  void Reset(std::string StoreIn = {}) {
    const std::scoped_lock lock(mutex);
    entries.clear();
    blobs.clear();
    storeIn = std::move(StoreIn);
    failValueAt = -1;
    failCreate = false;
    calls = 0;
  }
};

inline PlayedArchive& Played() {
  static PlayedArchive played;
  return played;
}

extern "C" inline int32_t PlayArchiveLibrary(int32_t code, char* data, int32_t /*length*/, char* message) {
  PlayedArchive& played = Played();
  const std::scoped_lock lock(played.mutex);
  ++played.calls;
  switch (code) {
    case zoRQ_Reset:
      played.blobs.clear();
      return 0;
    case zoRQ_SetParam:
      if (std::strncmp(data, "OBJ(", 4) == 0) played.blobs.emplace_back(std::strchr(data, '=') + 1);
      return 0;
    case zoRQ_GetIndexCount:
      std::strcpy(data, std::to_string(played.entries.size()).c_str());
      return 0;
    case zoRQ_GetIndexSize:
      std::strcpy(data, std::to_string(played.entries.at(std::stoul(data)).size()).c_str());
      return 0;
    case zoRQ_GetIndexValue: {
      const size_t i = std::stoul(data);
      if (static_cast<int>(i) == played.failValueAt) return -1;
      std::memcpy(data, played.entries.at(i).c_str(), played.entries[i].size() + 1);
      return 0;
    }
    case zoRQ_CreateDocument:
      if (played.failCreate) {
        std::strcpy(message, "archive full");
        return 1;
      }
      for (const std::string& blob : played.blobs) {
        const std::filesystem::path from(blob);
        std::filesystem::rename(from, std::filesystem::path(played.storeIn) / from.filename());
      }
      std::strcpy(message, "DOC1");
      return 0;
    default:
      return 0;
  }
}

// A request server whose archive library is the played one, reset for each test.
class DocumentRequestTest : public ServerThreadFixture {
 protected:
  DocumentRequestTest() {
    Played().Reset();
    state_.ArchiveRequestFunc = &PlayArchiveLibrary;
    // The program's buffers, as the library loader leaves them.
    state_.RequestBuffer.emplace(kRequestBufferSize);
    state_.MessageBuffer.emplace(kMessageBufferSize);
  }

  // Sends the request; the reply's parts as "name=value".
  std::vector<std::string> Ask(const std::string& Request) const {
    const std::string reply = Exchange(Request);
    AnsiString type;
    TComResExt parts;
    EXPECT_TRUE(TzoComTools::ParseComAnswer(reply, type, parts, true)) << reply;
    std::vector<std::string> named;
    for (const TComPart& part : parts) named.push_back(part.OrgParam + "=" + part.Value);
    return named;
  }
};

}  // namespace zo::daemon::test
