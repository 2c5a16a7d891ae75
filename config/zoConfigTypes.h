// zoConfigTypes.h: the small enumerations of the configuration tree and their texts (config).
// Stateless and reentrant.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"

namespace zo {

enum TContextHelpArea : uint8_t { CH_System, CH_Customer, CH_None };

// TST_V1: the table has no CHANGEUSER and CHANGEDATE columns; TST_V2: it has both.
enum TTableStructureType : uint8_t { TST_V1, TST_V2 };

enum TzoKeyCompareResult : uint8_t {
  zoKCR_NoMatch,
  zoKCR_Identical,
  zoKCR_OneLevelLower,
  zoKCR_MoreThanOneLevelLower
};

enum TzoExportFormatVersion : uint8_t { zoEFV_Unknown, zoEFV_V1_2, zoEFV_V1_3, zoEFV_V1_4, zoEFV_V1_5 };

enum TzoPackageDescriptionType : uint8_t { zoPDT_Unknown, zoPDT_PlainText, zoPDT_MarkDown, zoPDT_RichText };

// "Unknown", "1.2", "1.3", "1.4", "1.5".
[[nodiscard]] String GetExportFormatVersionStr(TzoExportFormatVersion Version);
// The exact texts "1.2" to "1.5" (case and blanks matter); anything else zoEFV_Unknown.
[[nodiscard]] TzoExportFormatVersion GetExportFormatVersion(StringView Version);
// "", "PlainText", "MarkDown", "RichText".
[[nodiscard]] String GetPackageDescriptionTypeStr(TzoPackageDescriptionType Type);
// Upper-cased "PLAINTEXT", "MARKDOWN", "RICHTEXT"; anything else zoPDT_Unknown.
[[nodiscard]] TzoPackageDescriptionType GetPackageDescriptionType(StringView Type);

}  // namespace zo
