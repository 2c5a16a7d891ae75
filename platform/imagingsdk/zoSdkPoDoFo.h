// zoSdkPoDoFo.h: PoDoFo set-up and strings shared by the stand-in's PDF units (platform/imagingsdk).
// Internal to platform/imagingsdk; stateless apart from PoDoFo's process-wide report switches.
#pragma once

#include <podofo/podofo.h>

#include <string_view>

namespace zo::platform::pdf_internal {

// PoDoFo reports parse trouble on stderr; the stand-in reports through its statuses instead. Once per
// process, safe from any thread.
void QuietPoDoFo();

// QuietPoDoFo, and lets PoDoFo open documents encrypted with RC4 (as older writers encrypt): OpenSSL
// keeps that cipher in its legacy provider, which is made available to the process beside the default
// one. Once per process, safe from any thread; without the provider such documents do not open.
void PreparePoDoFo();

// The UTF-8 text as a PDF string (text strings of the document information, outlines and drawing).
[[nodiscard]] PoDoFo::PdfString Utf8(std::string_view text);

}  // namespace zo::platform::pdf_internal
