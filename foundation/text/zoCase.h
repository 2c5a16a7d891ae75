// zoCase.h: the one case rule of the system (foundation/text).
// Stateless; safe on any thread.
#pragma once

#include "foundation/text/zoText.h"

namespace zo {

// Returns a copy of text with every UTF-16 code unit upper-cased by the simple case mapping;
// surrogates and units whose upper case lies outside the BMP stay as they are, so the length never
// changes. Never throws except for allocation.
[[nodiscard]] String UpperCaseText(StringView text);

// The lower-case twin of UpperCaseText.
[[nodiscard]] String LowerCaseText(StringView text);

// The case rule for Windows-1252 text: the bytes are read as text, mapped by UpperCaseText and
// written back; a mapping without a Windows-1252 byte keeps the original byte.
[[nodiscard]] AnsiString UpperCaseAnsi(AnsiStringView text);
[[nodiscard]] AnsiString LowerCaseAnsi(AnsiStringView text);

// Upper-cases the ASCII letters a-z only, every other unit unchanged: for protocol words, keys and
// names that compare by the English letters alone, whatever the case rule says of other letters.
[[nodiscard]] String AsciiUpperCaseText(StringView text);
[[nodiscard]] AnsiString AsciiUpperCaseAnsi(AnsiStringView text);
// The lower-case twin: A-Z become a-z.
[[nodiscard]] AnsiString AsciiLowerCaseAnsi(AnsiStringView text);
// Equality under the ASCII-only rule.
[[nodiscard]] bool EqualsAsciiNoCase(StringView a, StringView b) noexcept;
[[nodiscard]] bool EqualsAsciiNoCase(AnsiStringView a, AnsiStringView b) noexcept;

}  // namespace zo
