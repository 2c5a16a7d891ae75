// zoLanguages.h: the language table and the short language code of the running system (foundation/system).
// The table is constant; LanguageTools keeps no state and is safe on any thread, provided nobody changes
// the locale environment variables (LC_ALL, LC_MESSAGES, LANG) at the same time.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/text/zoLanguageTable.h"
#include "foundation/text/zoText.h"

namespace zo {

// Locale information kinds that GetWindowsLanguage answers (the platform's numbering).
inline constexpr uint32_t kLocaleLanguageId = 0x0001;           // "0407"
inline constexpr uint32_t kLocaleAbbreviatedLanguage = 0x0003;  // "DEU"
inline constexpr uint32_t kLocaleIso639Name = 0x0059;           // "de"
inline constexpr uint32_t kLocaleIso3166Name = 0x005A;          // "DE"
inline constexpr uint32_t kLocaleName = 0x005C;                 // "de-DE"
inline constexpr uint32_t kLocaleIso639Name2 = 0x0067;          // "deu"
inline constexpr uint32_t kLocaleEnglishLanguageName = 0x1001;  // "German"

class LanguageTools {
 public:
  // The language table: 261 rows whose order is significant (the first matching row wins). The span
  // lives as long as the program.
  [[nodiscard]] static std::span<const LanguageRow> LanguageTable() noexcept;

  // Returns the locale information of kind localeType (one of the kLocale... kinds; the flag bits
  // 0x80000000 and 0x40000000 are ignored) for the user's locale, which is the POSIX locale for
  // messages (LC_ALL, LC_MESSAGES, LANG) seen as the Windows locale the language table knows. Returns an
  // empty text for any other kind and where the locale has no such fact. Never throws except for
  // allocation.
  [[nodiscard]] static String GetWindowsLanguage(uint32_t localeType);

  // Returns the upper-cased two-letter code of the first table row that matches the user's language
  // abbreviation or identifier (GetWindowsLanguage kinds 3 and 1), or defaultCode upper-cased when
  // no row matches.
  [[nodiscard]] static String GetShortWindowsLanguage(StringView defaultCode);

  // The table walk behind GetShortWindowsLanguage: a row matches when one of its ISO 639-2 codes or
  // its Windows abbreviation equals abbreviation, or its language identifier equals identifier (exact
  // comparisons; empty cells never match).
  [[nodiscard]] static String ShortLanguageCode(StringView abbreviation, StringView identifier,
                                                StringView defaultCode);

  // Returns the POSIX locale name ("de_CH", "sr_RS@latin") that stands for the Windows language
  // identifier languageId ("0807"), or an empty text when this platform has none for it.
  [[nodiscard]] static std::string PosixLocaleOfLanguageId(StringView languageId);
};

}  // namespace zo
