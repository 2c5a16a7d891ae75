// zoDatePattern.h: the short date pattern of a named locale (platform/locale).
// Stateless; safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zo::platform {

// The short date pattern (day, month and four-digit year in the locale's order and with its
// separators) of localeName, a POSIX ("de_CH", "sr_RS@latin") or BCP 47 ("de-CH") name, written in
// the pattern letters d, m and y ("dd.mm.yyyy"); literal text stays in quotes. Empty when the locale
// data knows no such language. Never throws except for allocation.
[[nodiscard]] std::u16string ShortDatePattern(std::string_view localeName);

}  // namespace zo::platform
