// zoText.h: the string model (foundation/text).
// Text is UTF-16 (String); 8-bit text is a byte string (AnsiString) in Windows-1252 where a code page
// matters. UTF-8 appears only at the edges (files, database, HTTP, console). All functions are stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zo {

using String = std::u16string;          // UnicodeString and WideString
using StringView = std::u16string_view;
using AnsiString = std::string;         // AnsiString, RawByteString: bytes
using AnsiStringView = std::string_view;

// Maps each Windows-1252 byte to its UTF-16 unit. The five undefined bytes 0x81, 0x8D, 0x8F, 0x90 and
// 0x9D map to U+0081 etc., so every byte survives AnsiToString followed by StringToAnsi.
[[nodiscard]] String AnsiToString(AnsiStringView bytes);

// Maps each UTF-16 unit to its Windows-1252 byte; a unit without one becomes "?".
[[nodiscard]] AnsiString StringToAnsi(StringView text);

// The Windows-1252 byte of one unit, or '?' when it has none.
[[nodiscard]] char UnitToAnsi(char16_t unit) noexcept;
// The UTF-16 unit of one Windows-1252 byte.
[[nodiscard]] char16_t AnsiToUnit(char byte) noexcept;

// Decodes UTF-8; each invalid or truncated sequence becomes U+FFFD.
[[nodiscard]] String Utf8ToString(std::string_view utf8);

// Encodes UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
[[nodiscard]] std::string StringToUtf8(StringView text);
// 8-bit text as UTF-8: StringToUtf8(AnsiToString(bytes)), the same bytes when all are ASCII.
[[nodiscard]] std::string AnsiToUtf8(AnsiStringView bytes);

// Appends text's code units to bytes as UTF-16LE, two bytes each, no byte order mark.
void AppendUtf16Le(std::string& bytes, StringView text);

// Widens ASCII (or Latin-1) bytes unit by unit; meant for literals and protocol words.
[[nodiscard]] String Widen(std::string_view latin1);
// The decimal text of value ("-12"), for messages and log lines.
[[nodiscard]] String DecimalText(int64_t value);
// The whole number text writes in decimal, an optional sign and digits alone (no blank, no "0x"), when it
// fits 32 bits; nullopt otherwise. Never throws.
[[nodiscard]] std::optional<int32_t> DecimalInt32(std::string_view text) noexcept;

}  // namespace zo
