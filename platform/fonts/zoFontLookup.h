// zoFontLookup.h: finding the font file of a family through fontconfig (platform/fonts).
// Stateless and reentrant (fontconfig guards its own configuration).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zo::platform {

enum class FontLookupStatus : uint8_t {
  kFound,
  kFamilyNotFound,  // no face of the family nor of one bound to it as a metric-compatible replacement
  kStyleNotFound,   // the family lacks the asked weight
  kNotTrueType,     // the face found is in another format
  kFailed,          // fontconfig could not be set up
  kOutOfMemory,
};

// Which font list a lookup reads.
enum class FontList {
  kLoaded,        // the process's, loaded at its first lookup (re-read at most every 30 s): fast
  kInstalledNow,  // loaded for the call (some milliseconds): sees a font installed or removed meanwhile
};

// A font face found for a family: its file, the face index inside the file and its family name.
struct FoundFontFace {
  FontLookupStatus status = FontLookupStatus::kFound;
  std::string file;
  int32_t index = 0;
  std::string family;
};

// Finds the TrueType/OpenType face of familyUtf8 with the asked weight. fontconfig substitutes silently,
// so the face found must carry the asked family or one the font configuration binds to it as a
// metric-compatible replacement (Liberation Sans for Arial); any other fallback gives kFamilyNotFound. A
// bold request needs a face of at least demi-bold weight, a regular one a lighter face (kStyleNotFound);
// a face in another format gives kNotTrueType; kFailed when fontconfig's configuration cannot be loaded.
// Never throws.
[[nodiscard]] FoundFontFace FindFontFace(std::string_view familyUtf8, bool bold, bool italic,
                                         FontList list = FontList::kLoaded);

}  // namespace zo::platform
