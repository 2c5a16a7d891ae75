// zoFontLookup.cpp: fontconfig lookup with a family and weight check.
#include "platform/fonts/zoFontLookup.h"

#include <fontconfig/fontconfig.h>

#include <memory>
#include <vector>

namespace zo::platform {
namespace {

using Config = std::unique_ptr<FcConfig, decltype([](FcConfig* c) { FcConfigDestroy(c); })>;
using Pattern = std::unique_ptr<FcPattern, decltype([](FcPattern* p) { FcPatternDestroy(p); })>;

const FcChar8* Bytes(const std::string& s) { return reinterpret_cast<const FcChar8*>(s.c_str()); }

// Family names compare as fontconfig compares them: ignoring blanks and ASCII case.
bool SameFamily(std::string_view a, std::string_view b) {
  auto next = [](std::string_view s, size_t& i) -> int {
    while (i < s.size() && s[i] == ' ') ++i;
    if (i == s.size()) return -1;
    const unsigned char c = static_cast<unsigned char>(s[i++]);
    return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c;
  };
  size_t i = 0;
  size_t j = 0;
  for (;;) {
    const int x = next(a, i);
    const int y = next(b, j);
    if (x != y) return false;
    if (x < 0) return true;
  }
}

// The families fontconfig's configuration puts in place of the asked one without weakening it: the asked
// family itself (strong) and metric-compatible aliases (binding "same"). Generic fallbacks are weak.
std::vector<std::string> AcceptedFamilies(FcPattern* substituted) {
  std::vector<std::string> families;
  FcValue value;
  FcValueBinding binding;
  for (int i = 0; FcPatternGetWithBinding(substituted, FC_FAMILY, i, &value, &binding) == FcResultMatch;
       ++i) {
    if (value.type == FcTypeString && binding != FcValueBindingWeak) {
      families.emplace_back(reinterpret_cast<const char*>(value.u.s));
    }
  }
  return families;
}

bool FaceHasFamily(FcPattern* face, const std::vector<std::string>& accepted, std::string& matched) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(face, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    for (const auto& family : accepted) {
      if (SameFamily(reinterpret_cast<const char*>(name), family)) {
        matched = reinterpret_cast<const char*>(name);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

FoundFontFace FindFontFace(std::string_view familyUtf8, bool bold, bool italic, FontList list) {
  FoundFontFace result;
  const std::string family(familyUtf8);
  if (family.empty() || family.find('\0') != std::string::npos) {
    result.status = FontLookupStatus::kFamilyNotFound;
    return result;
  }
  // The process-wide configuration (FcInit) keeps the font list of its first load and re-scans at most
  // every 30 s; one of the call's own sees what is installed now, at some milliseconds a load.
  const Config config(list == FontList::kInstalledNow ? FcInitLoadConfigAndFonts() : nullptr);
  if (list == FontList::kInstalledNow ? !config : FcInit() == FcFalse) {
    result.status = FontLookupStatus::kFailed;
    return result;
  }
  Pattern request(FcPatternCreate());
  if (!request) {
    result.status = FontLookupStatus::kOutOfMemory;
    return result;
  }
  FcPatternAddString(request.get(), FC_FAMILY, Bytes(family));
  FcPatternAddInteger(request.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(request.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcConfigSubstitute(config.get(), request.get(), FcMatchPattern);
  FcDefaultSubstitute(request.get());
  const std::vector<std::string> accepted = AcceptedFamilies(request.get());

  FcResult matchResult = FcResultNoMatch;
  Pattern face(FcFontMatch(config.get(), request.get(), &matchResult));
  if (!face || matchResult != FcResultMatch || !FaceHasFamily(face.get(), accepted, result.family)) {
    result.status = FontLookupStatus::kFamilyNotFound;
    return result;
  }
  // A face the configuration emboldens synthetically (its weight then reads as bold) has no bold of
  // its own; neither is embedded as bold, so it does not count.
  int weight = FC_WEIGHT_REGULAR;
  FcPatternGetInteger(face.get(), FC_WEIGHT, 0, &weight);
  FcBool synthetic = FcFalse;
  FcPatternGetBool(face.get(), FC_EMBOLDEN, 0, &synthetic);
  if (synthetic == FcTrue || (weight >= FC_WEIGHT_DEMIBOLD) != bold) {
    result.status = FontLookupStatus::kStyleNotFound;
    return result;
  }
  FcChar8* format = nullptr;
  if (FcPatternGetString(face.get(), FC_FONTFORMAT, 0, &format) != FcResultMatch ||
      FcStrCmpIgnoreCase(format, Bytes("TrueType")) != 0) {
    result.status = FontLookupStatus::kNotTrueType;
    return result;
  }
  FcChar8* file = nullptr;
  if (FcPatternGetString(face.get(), FC_FILE, 0, &file) != FcResultMatch) {
    result.status = FontLookupStatus::kFamilyNotFound;
    return result;
  }
  result.file = reinterpret_cast<const char*>(file);
  FcPatternGetInteger(face.get(), FC_INDEX, 0, &result.index);
  return result;
}

}  // namespace zo::platform
