// zoSdkPoDoFo.h: PoDoFo set-up and strings shared by the stand-in's PDF units (platform/imagingsdk).
// Internal to platform/imagingsdk; stateless apart from PoDoFo's process-wide report switches.
#pragma once

#include <podofo/podofo.h>

#include <string_view>

namespace zo::platform::pdf_internal {

// PoDoFo reports parse trouble on stderr; the stand-in reports through its statuses instead. Once per
// process, safe from any thread.
void QuietPoDoFo();

// The UTF-8 text as a PDF string (text strings of the document information, outlines and drawing).
[[nodiscard]] PoDoFo::PdfString Utf8(std::string_view text);

}  // namespace zo::platform::pdf_internal
