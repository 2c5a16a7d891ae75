// zoHashedStringList.h: the hashed string list (foundation/text).
// A list belongs to one thread at a time.
#pragma once

#include "foundation/text/zoAnsiStringList.h"

namespace zo {

// The string list that the date operations fill with "found text=converted text" entries; it
// behaves as TStringList and is a type of its own so operations can take either kind.
class THashedStringList final : public TStringList {};

}  // namespace zo
