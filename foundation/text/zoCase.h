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

}  // namespace zo
