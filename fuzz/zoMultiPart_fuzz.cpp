// zoMultiPart_fuzz.cpp: libFuzzer target for the splitting of "multipart/form-data" bodies.
//
// The input is a body. A split must keep its contract: an empty body leaves the parts alone, every
// part's lookup key is its name upper-cased, and every part's content is bytes of the body.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/text/zoCase.h"
#include "fuzz/zoFuzzSupport.h"
#include "host/zoNet.h"

using zo::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view body = zo::fuzz::Bytes(data, size);
  for (const bool lowerCaseContentType : {false, true}) {
    const zo::TMultiParts before{zo::TMultiPart{.Name = "kept"}};
    zo::TMultiParts parts = before;
    const bool split = zo::TzoNet::ParseMultiPartData(body, parts, lowerCaseContentType);
    if (body.empty()) Check(!split && parts == before);
    if (parts == before) continue;  // refused before anything was split
    for (std::size_t i = 0; i < parts.size(); ++i) {
      const zo::TMultiPart& part = parts[i];
      Check(part.SORTL == zo::AsciiUpperCaseAnsi(part.Name));
      const int32_t found = zo::TzoNet::GetMultiPartId(parts, part.Name);
      Check(found >= 0 && static_cast<std::size_t>(found) <= i);
      if (body.size() <= 4096) Check(body.find(part.Data) != std::string_view::npos);
    }
  }
  return 0;
}
