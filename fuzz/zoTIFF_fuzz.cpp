// zoTIFF_fuzz.cpp: libFuzzer target for the reader of TIFF headers and directory chains.
//
// The input is a file. A failed read leaves the facts untouched; a successful one counts at least one
// directory and names its compression.
#include <cstddef>
#include <cstdint>

#include "fuzz/zoFuzzSupport.h"
#include "imaging/zoTIFF.h"

using zo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static zo::fuzz::MemoryFile file;
  const zo::String path = zo::Utf8ToString(file.Hold(zo::fuzz::Bytes(data, size)));
  zo::TzoTIFFInfo info;
  info.Width = -7;
  if (zo::TzoTIFF::ReadTIFFInfo(path, info)) {
    Check(info.Images >= 1 && info.CompStr == zo::TzoTIFF::CompressionName(info.CompType));
  } else {
    Check(info.Width == -7 && info.Images == 0);
  }
  return 0;
}
