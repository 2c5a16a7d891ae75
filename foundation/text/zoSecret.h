// zoSecret.h: showing and comparing secrets such as instance tokens (foundation/text).
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

// The form of a secret that may appear in logs and pages: "***" followed by its last four characters
// when it has at least 16, else "***" alone (short secrets show nothing of themselves); empty stays empty.
[[nodiscard]] AnsiString MaskSecret(AnsiStringView Secret);
[[nodiscard]] String MaskSecret(StringView Secret);

// Text with every place that spells Secret replaced by MaskSecret(Secret), so that no form of it a
// reader could decode is left: Secret's UTF-8 bytes (read from Windows-1252), ASCII letters in any
// case, each byte written as itself, as a percent escape ("%35", or "%u0035" for a character), as a
// log escape ("\x35", see AppendLogSafe) or, for a blank, as "+", and such escapes written as escapes
// again, up to kSecretEscapeDepth times ("%2535", "\x5Cx35"). A place is replaced whole, from the first byte
// of its first character's escape to the last of its last one's. An empty Secret masks nothing. Runs in time
// proportional to Text's size times Secret's.
inline constexpr size_t kSecretEscapeDepth = 3;
[[nodiscard]] String MaskSecretInText(StringView Text, AnsiStringView Secret);

// Equality whose running time depends on the lengths only, not on where the texts differ.
[[nodiscard]] bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept;

}  // namespace zo
