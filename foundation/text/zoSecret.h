// zoSecret.h: showing and comparing secrets such as instance tokens (foundation/text).
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

// The form of a secret that may appear in logs and pages: "***" followed by its last four characters
// when it has at least 16, else "***" alone (short secrets show nothing of themselves); empty stays empty.
[[nodiscard]] AnsiString MaskSecret(AnsiStringView Secret);
[[nodiscard]] String MaskSecret(StringView Secret);

// Equality whose running time depends on the lengths only, not on where the texts differ.
[[nodiscard]] bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept;

}  // namespace zo
