// zoSdkFonts.h: resolving a font family to a font file through fontconfig (platform/imagingsdk).
// Stateless and reentrant (fontconfig guards its own configuration).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

// A font face found for a family: its file, the face index inside the file and its family name.
struct FontFace {
  SdkStatus status = sdk_status::kOk;
  std::string file;
  int32_t index = 0;
  std::string family;
};

// Finds the TrueType/OpenType face of familyUtf8 with the asked weight. fontconfig substitutes silently,
// so the face found must carry the asked family or one the font configuration binds to it as a
// metric-compatible replacement (Liberation Sans for Arial); any other fallback gives
// kFontFamilyNotFound. A bold request needs a face of at least demi-bold weight, a regular one a lighter
// face (kFontStyleNotFound); a face in another format gives kNotTrueTypeFont. Never throws.
[[nodiscard]] FontFace ResolveFontFace(std::string_view familyUtf8, bool bold, bool italic);

}  // namespace zo::platform
