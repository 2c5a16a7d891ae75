// zoSdkPoDoFo.cpp: PoDoFo set-up and strings shared by the stand-in's PDF units.
#include "platform/imagingsdk/zoSdkPoDoFo.h"

#include <openssl/provider.h>

#include <mutex>
#include <string>

namespace zo::platform::pdf_internal {

void QuietPoDoFo() {
  static std::once_flag once;
  std::call_once(once, [] {
    PoDoFo::PdfError::EnableDebug(false);
    PoDoFo::PdfError::EnableLogging(false);
  });
}

void PreparePoDoFo() {
  QuietPoDoFo();
  // RC4 of older PDFs lives in OpenSSL's legacy provider: loaded once, with the fallback to the default
  // provider on, and held for the life of the process (so leak checkers see it in use).
  static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_try_load(nullptr, "legacy", 1);
  (void)legacy;
}

PoDoFo::PdfString Utf8(std::string_view text) {
  const std::string copy(text);
  return PoDoFo::PdfString(reinterpret_cast<const PoDoFo::pdf_utf8*>(copy.c_str()));
}

}  // namespace zo::platform::pdf_internal
