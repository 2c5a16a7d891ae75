// zoConfigString_fuzz.cpp: libFuzzer target for the XML configuration string reader and writer.
//
// The first byte chooses the reader's and writer's switches, the rest is the configuration string.
// Reading without RaiseExceptions never throws; a list that was read is written again, and what the
// writer makes must read back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/zoConfigTools.h"
#include "foundation/text/zoException.h"
#include "fuzz/zoFuzzSupport.h"

using zo::fuzz::Check;

namespace {

void Configure(zo::TzoConfigTools& tools, uint8_t switches) {
  tools.AllowMultiParams = (switches & 1) != 0;
  tools.AllowNameAttribute = (switches & 2) != 0;
  tools.ChangeProtection = (switches & 4) != 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const uint8_t switches = data[0];
  const std::string_view config = zo::fuzz::Bytes(data + 1, size - 1);
  zo::TzoConfigTools tools;
  Configure(tools, switches);
  zo::String root;
  if (!tools.ParseConfigString(config, root, false)) return 0;

  zo::AnsiString written;
  try {
    written = tools.BuiltConfigString(root.empty() ? zo::String(u"Config") : root, (switches & 8) != 0,
                                      (switches & 16) != 0, (switches & 32) != 0);
  } catch (const zo::Exception&) {  // names that no XML element can carry
    return 0;
  }
  zo::TzoConfigTools again;
  Configure(again, switches);
  zo::String rootAgain;
  Check(again.ParseConfigString(written, rootAgain, false));
  return 0;
}
