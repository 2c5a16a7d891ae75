// zoTypes.h: the shared records and enumerations and the utility class TzoTypes (foundation/text).
// TzoTypes gathers class-level operations only; it is never instantiated and holds no state.
#pragma once

#include "foundation/text/zoRectSets.h"
#include "foundation/text/zoTypeDefs.h"
#include "foundation/text/zoTypeWords.h"
#include "foundation/text/zoVariant.h"
#include "foundation/text/zoVariantTexts.h"

namespace zo {

class TzoTypes final : public TypeWords, public VariantTexts, public RectSetHelpers {
 public:
  TzoTypes() = delete;
};

}  // namespace zo
