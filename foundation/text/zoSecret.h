// zoSecret.h: showing and comparing secrets such as instance tokens (foundation/text).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// The form of a secret that may appear in logs and pages: "***" followed by its last four characters
// when it has at least 16, else "***" alone (short secrets show nothing of themselves); empty stays empty.
[[nodiscard]] AnsiString MaskSecret(AnsiStringView Secret);
[[nodiscard]] String MaskSecret(StringView Secret);

// Text with every place that spells Secret, or any kMaskedSecretRun of its bytes in a row, replaced by
// MaskSecret(Secret), so that no form of it a reader could decode is left, not even the part of it a cut
// left at the end of a value: Secret's UTF-8 bytes (read from Windows-1252), ASCII letters in any case,
// each byte written as itself, as a percent escape ("%35", or "%u0035" for a character), as a log escape
// ("\x35", see AppendLogSafe) or, for a blank, as "+", and such escapes written as escapes again, up to
// kSecretEscapeDepth times ("%2535", "\x5Cx35"). A place is replaced whole, from the first byte of its
// first character's escape to the last of its last one's; places that overlap are one. A secret shorter
// than kMaskedSecretRun is masked only where it stands whole. An empty Secret masks nothing. Runs in time
// proportional to Text's size (times the logarithm of Secret's).
inline constexpr size_t kSecretEscapeDepth = 3;
inline constexpr size_t kMaskedSecretRun = 8;
[[nodiscard]] String MaskSecretInText(StringView Text, AnsiStringView Secret);
// The same for UTF-8 bytes, which need not be valid: bytes that are no UTF-8 stay as they are where they
// are not masked.
[[nodiscard]] std::string MaskSecretInUtf8(std::string_view Text, AnsiStringView Secret);

// Bytes beyond the place where a text will be cut that MaskSecretInText must see so that a form of Secret
// that begins before the cut is masked whole: the longest form it recognises (each byte escaped
// kSecretEscapeDepth times the longest way), at most kMaxSecretLookahead. 0 for an empty Secret.
inline constexpr size_t kMaxSecretLookahead = 65536;
[[nodiscard]] size_t SecretLookahead(AnsiStringView Secret) noexcept;

// Equality whose running time depends on the lengths only, not on where the texts differ.
[[nodiscard]] bool SecretEquals(AnsiStringView Given, AnsiStringView Secret) noexcept;

}  // namespace zo
