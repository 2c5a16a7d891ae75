// zoStrings.h: the string utility class TzoStrings (foundation/text).
// TzoStrings is stateless and reentrant: every operation is class-level, e.g. TzoStrings::PosW(...).
#pragma once

#include "foundation/text/zoPlaceholders.h"
#include "foundation/text/zoRegExSearch.h"
#include "foundation/text/zoStringCompression.h"
#include "foundation/text/zoStringSearch.h"
#include "foundation/text/zoStringSplit.h"
#include "foundation/text/zoStopWords.h"
#include "foundation/text/zoTextCleanup.h"
#include "foundation/text/zoTextMiningDates.h"
#include "foundation/text/zoTextMiningHelpers.h"
#include "foundation/text/zoWordStems.h"

namespace zo {

// Public inheritance makes every operation of the ten bases reachable as TzoStrings::Name; a name
// declared in two bases would make such a call ambiguous, so each base needs its own member names.
class TzoStrings final : public StringSearch,
                         public StringSplit,
                         public StringCompression,
                         public Placeholders,
                         public TextCleanup,
                         public RegExSearch,
                         public TextMiningDates,
                         public WordStems,
                         public StopWords,
                         public TextMiningHelpers {
 public:
  // The default constructor is deleted and the class is final, so no TzoStrings object is made
  // this way and nothing derives from it; the class serves only as the scope of the calls.
  TzoStrings() = delete;
};

}  // namespace zo
