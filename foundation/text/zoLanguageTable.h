// zoLanguageTable.h: the language table and the POSIX locales of its Windows identifiers
// (foundation/text).
// Constant data: safe on any thread. The language lookups of the system tools and the short date
// pattern of a locale read it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

// One row of the language table. Empty cells are empty texts; every view refers to static storage.
struct LanguageRow {
  StringView code;                 // two-letter language code, upper case: what the lookups return
  StringView name;                 // English name, "Language - Region" for regional rows; informational
  StringView iso639Bibliographic;  // ISO 639-2/B code
  StringView iso639Terminology;    // ISO 639-2/T code where it differs from the /B code
  StringView windowsAbbreviation;  // the three-letter language abbreviation of a Windows locale
  StringView languageId;           // the Windows language identifier, four upper-case hexadecimal digits
};

// A POSIX locale that stands for a Windows locale of the table. The abbreviation is the table's for
// that identifier unless `abbreviation` says otherwise.
struct WindowsLocale {
  std::string_view language;
  std::string_view territory;
  std::string_view modifier;
  StringView languageId;
  StringView abbreviation;
};

inline constexpr std::size_t kLanguageRows = 261;

// The language table: rows whose order is significant (the first matching row wins). Lives as long as
// the program.
[[nodiscard]] std::span<const LanguageRow> LanguageTableRows() noexcept;

// Every identifier of the table with the POSIX locale it stands for; for a locale listed twice the
// first entry wins. Lives as long as the program.
[[nodiscard]] std::span<const WindowsLocale> WindowsLocaleRows() noexcept;

// The POSIX locale name ("de_CH", "sr_RS@latin") of the Windows language identifier languageId
// ("0807"); empty when the table has none for it.
[[nodiscard]] std::string PosixLocaleOfLanguageId(StringView languageId);

}  // namespace zo
