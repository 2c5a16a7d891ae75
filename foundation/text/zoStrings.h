// zoStrings.h: the string utility class TzoStrings (foundation/text).
// TzoStrings is stateless and reentrant: every operation is class-level, e.g. TzoStrings::PosW(...).
#pragma once

#include "foundation/text/zoPlaceholders.h"
#include "foundation/text/zoStringCompression.h"
#include "foundation/text/zoStringSearch.h"
#include "foundation/text/zoStringSplit.h"
#include "foundation/text/zoTextCleanup.h"

namespace zo {

class TzoStrings final : public StringSearch,
                         public StringSplit,
                         public StringCompression,
                         public Placeholders,
                         public TextCleanup {
 public:
  TzoStrings() = delete;
};

}  // namespace zo
