// zoBase64.h: Base64 transfer encoding with a tolerant decoder (foundation/system).
// Stateless and reentrant; the tables are constants.
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

class TzoBase64 final {
 public:
  TzoBase64() = delete;

  // InText in the standard alphabet with "=" padding; with Format true cut into lines of 76
  // characters joined by CR LF (no CR LF after the last line). Empty input gives "". Never fails.
  [[nodiscard]] static AnsiString StrToBase64(AnsiStringView InText, bool Format = false);

  // Decodes InText taking its alphabet characters as one continuous stream and skipping every other
  // byte ("=", CR, LF, blanks, "-", "_", ...). A final group of three characters gives two bytes, of
  // two characters one byte; a single leftover character gives nothing. Never fails.
  [[nodiscard]] static AnsiString Base64ToStr(AnsiStringView InText);
};

}  // namespace zo
