// zoLocale.h: case mapping and collation of the user's locale (platform/locale).
// Stateless apart from one immutable collator per strength; every function is safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zo::platform {

// Maps every UTF-16 code unit in place by the simple upper-case mapping. Surrogates and units whose
// mapping would leave the Basic Multilingual Plane stay unchanged, so the length never changes.
void UpperCaseUnits(std::u16string& text) noexcept;

// The lower-case twin of UpperCaseUnits.
void LowerCaseUnits(std::u16string& text) noexcept;

// Maps one code unit by the simple upper-/lower-case mapping; see UpperCaseUnits.
[[nodiscard]] char16_t UpperCaseUnit(char16_t unit) noexcept;
[[nodiscard]] char16_t LowerCaseUnit(char16_t unit) noexcept;

// Full (possibly length-changing) case mapping of the whole text, as used where the platform's
// full character mapping is meant.
[[nodiscard]] std::u16string FullUpperCase(std::u16string_view text);
[[nodiscard]] std::u16string FullLowerCase(std::u16string_view text);

// Compares two texts by the collation of the user's locale (LC_COLLATE, LC_ALL or LANG; the root
// collation for "C" and "POSIX"). Returns -1, 0 or +1; -2 when no collator could be opened.
[[nodiscard]] int CompareLocale(std::u16string_view a, std::u16string_view b, bool ignoreCase) noexcept;

}  // namespace zo::platform
