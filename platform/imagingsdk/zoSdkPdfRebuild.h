// zoSdkPdfRebuild.h: a damaged PDF's cross-reference data rebuilt from the objects its bytes hold
// (platform/imagingsdk). Internal to platform/imagingsdk; stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zo::platform::pdf_internal {

// The largest object number a PDF may use.
inline constexpr uint32_t kMaxObjectNumber = 8388607;

// A cross-reference section for bytes made from the objects found in them, as qpdf and poppler rebuild
// a damaged file's table: every "n g obj" that starts a line (the last one of a number wins) and the
// objects of the object streams found; with a trailer that names the last trailer's (or cross-reference
// stream's) catalog, information, identifier and encryption, or else the last catalog found. It is
// written to be appended to bytes, starting with a line end; "" when no catalog can be found. Linear in
// the size of bytes.
[[nodiscard]] std::string RebuiltXref(std::string_view bytes);

}  // namespace zo::platform::pdf_internal
