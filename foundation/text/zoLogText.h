// zoLogText.h: text from outside written so that a log line can carry it (foundation/text).
// Whatever a client or a converter sends, its text can neither start a line of its own, nor move the
// cursor or clear a terminal, nor reorder or hide what stands beside it. All functions are stateless.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

class SecretMask;

// True for the code points a log line never carries as they are: C0 controls (carriage return and tab
// included), DEL, C1 controls, the line and paragraph separators U+2028 and U+2029, and the bidi
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069).
[[nodiscard]] bool IsHiddenInLog(char32_t CodePoint) noexcept;

// Appends Bytes (meant to be UTF-8, may be anything) to Out as a log line may carry them: each byte
// of a code point IsHiddenInLog names, each byte that is no UTF-8, and the backslash written as \xNN
// (upper-case hex); everything else copied. The backslash is written out so that every \xNN of the
// result is an escape: a text that reads "\x0D" comes out as "\x5Cx0D". Escaped text must not be
// escaped again. Stops before the first character or escape that would make Out longer than Cap
// bytes. Returns the count of bytes of Bytes taken.
size_t AppendLogSafe(std::string& Out, std::string_view Bytes, size_t Cap);

// Bytes as AppendLogSafe writes them, whole when that fits in Cap bytes, else cut at a whole character
// or escape with "..." ending it, within Cap. Requires: Cap >= 3.
[[nodiscard]] std::string LogSafeUtf8(std::string_view Bytes, size_t Cap);

// Bytes from outside (what a converter, an engine or a helper wrote) as LogSafeUtf8 writes them, with
// Mask's secret masked first: escaping after masking cannot hide a form of it (a backslash written out
// makes one more round of escapes of what the outside wrote).
[[nodiscard]] std::string LogSafeUtf8(std::string_view Bytes, size_t Cap, const SecretMask& Mask);

// Text as AppendLogSafe writes it (an unpaired surrogate as U+FFFD), without a cut.
[[nodiscard]] String LogSafeText(StringView Text);

// The length of the longest start of a log line within Limit bytes (UTF-8) or units (UTF-16) that splits
// no character (a UTF-8 sequence, a surrogate pair) and no escape \xNN that AppendLogSafe wrote, so a cut
// line holds only whole escapes. Text itself when it is within Limit.
[[nodiscard]] size_t LogCutLength(std::string_view Text, size_t Limit) noexcept;
[[nodiscard]] size_t LogCutLength(StringView Text, size_t Limit) noexcept;

// The byte count of the character Bytes starts with: its UTF-8 sequence, or 1 for a byte that starts
// none (AppendLogSafe writes such a byte alone). Requires: Bytes is not empty.
[[nodiscard]] size_t LoggedCharacterBytes(std::string_view Bytes) noexcept;

}  // namespace zo
