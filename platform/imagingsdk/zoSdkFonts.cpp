// zoSdkFonts.cpp: the font lookup in the SDK's statuses, and Cairo faces of the fonts found.
#include "platform/imagingsdk/zoSdkFonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <memory>

namespace zo::platform {
namespace {

using Pattern = std::unique_ptr<FcPattern, decltype([](FcPattern* p) { FcPatternDestroy(p); })>;

// fontconfig takes file names as unsigned FcChar8 strings. The pointer is valid only while s lives
// and is not changed.
const FcChar8* Bytes(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

}  // namespace

// Maps each lookup outcome to the SDK status of the same meaning. kFailed, and any value outside
// the enumerators, fall through to kGenericError.
SdkStatus FontLookupSdkStatus(FontLookupStatus status) noexcept {
  switch (status) {
    case FontLookupStatus::kFound:
      return sdk_status::kOk;
    case FontLookupStatus::kFamilyNotFound:
      return sdk_status::kFontFamilyNotFound;
    case FontLookupStatus::kStyleNotFound:
      return sdk_status::kFontStyleNotFound;
    case FontLookupStatus::kNotTrueType:
      return sdk_status::kNotTrueTypeFont;
    case FontLookupStatus::kOutOfMemory:
      return sdk_status::kOutOfMemory;
    case FontLookupStatus::kFailed:
      break;
  }
  return sdk_status::kGenericError;
}

void CairoFontFaceDeleter::operator()(cairo_font_face_t* face) const noexcept { cairo_font_face_destroy(face); }

SdkStatus MakeCairoFontFace(std::string_view familyUtf8, bool bold, CairoFontFace& face) {
  const FoundFontFace found = FindFontFace(familyUtf8, bold, false);
  // The lookup's own status is passed on, so a missing family and a missing style stay
  // distinguishable to the caller.
  if (found.status != FontLookupStatus::kFound) return FontLookupSdkStatus(found.status);
  // The pattern names the exact file and face index the lookup chose, so Cairo's FreeType backend
  // opens that face. A null pattern means fontconfig could not allocate.
  Pattern pattern(FcPatternCreate());
  if (!pattern) return sdk_status::kOutOfMemory;
  FcPatternAddString(pattern.get(), FC_FILE, Bytes(found.file));
  FcPatternAddInteger(pattern.get(), FC_INDEX, found.index);
  face.reset(cairo_ft_font_face_create_for_pattern(pattern.get()));
  // Cairo reports failure through an error face object, not null. face holds that object either
  // way, and the deleter destroys it.
  if (cairo_font_face_status(face.get()) != CAIRO_STATUS_SUCCESS) return sdk_status::kGenericError;
  return sdk_status::kOk;
}

}  // namespace zo::platform
