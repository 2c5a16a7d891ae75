// zoConfigTypes.cpp: the small enumerations of the configuration tree and their texts (config).
#include "config/zoConfigTypes.h"

#include <array>

#include "foundation/text/zoCase.h"

namespace zo {
namespace {

// The index of each text is its enumerator value, so the order must follow TzoExportFormatVersion;
// index 0 also serves as the text for any value outside the table.
constexpr std::array<StringView, 5> kExportFormatWords = {u"Unknown", u"1.2", u"1.3", u"1.4", u"1.5"};
constexpr std::array<StringView, 4> kPackageDescriptionWords = {u"", u"PlainText", u"MarkDown", u"RichText"};

}  // namespace

String GetExportFormatVersionStr(TzoExportFormatVersion Version) {
  return Version < kExportFormatWords.size() ? String(kExportFormatWords[Version])
                                             : String(kExportFormatWords[0]);
}

TzoExportFormatVersion GetExportFormatVersion(StringView Version) {
  // The search starts at 1, so "Unknown" itself reaches zoEFV_Unknown only through the fallback
  // below; the comparison is exact, so " 1.2" or "v1.2" give zoEFV_Unknown.
  for (size_t i = 1; i < kExportFormatWords.size(); ++i) {
    if (Version == kExportFormatWords[i]) return static_cast<TzoExportFormatVersion>(i);
  }
  return zoEFV_Unknown;
}

String GetPackageDescriptionTypeStr(TzoPackageDescriptionType Type) {
  // A value past the table gives an empty text, the same text as zoPDT_Unknown.
  return Type < kPackageDescriptionWords.size() ? String(kPackageDescriptionWords[Type]) : String();
}

TzoPackageDescriptionType GetPackageDescriptionType(StringView Type) {
  const String upper = UpperCaseText(Type);
  // Both sides are upper-cased, so "markdown" and "MarkDown" both give zoPDT_MarkDown; index 0
  // (the empty word) is skipped.
  for (size_t i = 1; i < kPackageDescriptionWords.size(); ++i) {
    if (upper == UpperCaseText(kPackageDescriptionWords[i])) return static_cast<TzoPackageDescriptionType>(i);
  }
  return zoPDT_Unknown;
}

}  // namespace zo
