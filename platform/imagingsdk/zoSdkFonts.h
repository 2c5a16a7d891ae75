// zoSdkFonts.h: fonts found through fontconfig, in the SDK's statuses and as Cairo faces
// (platform/imagingsdk). Stateless and reentrant (fontconfig guards its own configuration).
#pragma once

#include <memory>
#include <string_view>

#include "platform/fonts/zoFontLookup.h"
#include "platform/imagingsdk/zoImagingSdk.h"

// Cairo's font face type, declared here so that users of this header need no Cairo include path.
typedef struct _cairo_font_face cairo_font_face_t;

namespace zo::platform {

// The SDK's status of a font lookup (platform/fonts/zoFontLookup.h): kOk, kFontFamilyNotFound,
// kFontStyleNotFound, kNotTrueTypeFont, kOutOfMemory or kGenericError.
[[nodiscard]] SdkStatus FontLookupSdkStatus(FontLookupStatus status) noexcept;

struct CairoFontFaceDeleter {
  void operator()(cairo_font_face_t* face) const noexcept;
};
using CairoFontFace = std::unique_ptr<cairo_font_face_t, CairoFontFaceDeleter>;

// face = a Cairo face of the upright face FindFontFace finds for the family; the lookup's status when
// it finds none, kOutOfMemory or kGenericError when Cairo cannot make the face.
SdkStatus MakeCairoFontFace(std::string_view familyUtf8, bool bold, CairoFontFace& face);

}  // namespace zo::platform
