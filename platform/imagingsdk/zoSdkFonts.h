// zoSdkFonts.h: resolving a font family to a font file through fontconfig (platform/imagingsdk).
// Stateless and reentrant (fontconfig guards its own configuration).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

// Cairo's font face type, declared here so that users of this header need no Cairo include path.
typedef struct _cairo_font_face cairo_font_face_t;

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

struct CairoFontFaceDeleter {
  void operator()(cairo_font_face_t* face) const noexcept;
};
using CairoFontFace = std::unique_ptr<cairo_font_face_t, CairoFontFaceDeleter>;

// face = a Cairo face of the upright face ResolveFontFace finds for the family; the lookup's status when
// it finds none, kOutOfMemory or kGenericError when Cairo cannot make the face.
SdkStatus MakeCairoFontFace(std::string_view familyUtf8, bool bold, CairoFontFace& face);

}  // namespace zo::platform
