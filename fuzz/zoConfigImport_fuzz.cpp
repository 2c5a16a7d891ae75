// zoConfigImport_fuzz.cpp: libFuzzer target for the configuration import (configuration documents,
// packages and backups) into a tree on an in-memory SQLite database.
//
// The first byte chooses the import's switches, the rest is the document. Without RaiseExceptions
// neither the import nor the package header reader may throw.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/zoConfigManager.h"
#include "fuzz/zoFuzzSupport.h"

namespace {

zo::ConfigManagerSettings Settings() {
  zo::ConfigManagerSettings settings;
  settings.connectTimeoutSeconds = 5;
  settings.checkIntervalTicks = 1000000;  // no connection checks of its own during a run
  settings.rebuildPause = std::chrono::milliseconds(0);
  settings.userName = u"fuzz";
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static zo::fuzz::MemoryFile file;
  const uint8_t switches = data[0];
  const zo::String path = zo::Utf8ToString(file.Hold(zo::fuzz::Bytes(data + 1, size - 1)));

  // A fresh tree per input, so every run can be repeated on its own.
  zo::TzoConfigManager tree(false, u"Provider=SQLite;Data Source=:memory:", u"zo_configuration", Settings());
  (void)tree.GetPackageInformation(path);
  zo::String info;
  (void)tree.Import((switches & 1) != 0 ? u"/fuzz" : u"", path, info, {}, (switches & 2) != 0,
                    (switches & 4) != 0, (switches & 8) != 0, (switches & 16) != 0, (switches & 32) != 0);
  return 0;
}
