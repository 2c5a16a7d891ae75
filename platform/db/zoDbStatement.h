// zoDbStatement.h: named ":NAME" parameters in SQL text (platform/db).
// Stateless and reentrant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zo::platform {

// How rewritten placeholders are spelled: "$1" for libpq, "?1" for SQLite.
enum class PlaceholderStyle { Dollar, Question };

// SQL with its named placeholders replaced by numbered ones. names[i] is the name of placeholder
// i + 1, in order of first appearance; a name used again gets the same number.
struct RewrittenSql {
  std::string sql;
  std::vector<std::string> names;
};

// Finds ":NAME" placeholders (a letter or "_" followed by letters, digits and "_") and numbers them.
// Text inside '...' literals (E'...' with backslash escapes), "..." identifiers, $tag$...$tag$ strings,
// -- and /* */ comments is copied unchanged, as are "::" casts. Names are matched without regard to
// ASCII case. Linear in the length of sql; never throws but for allocation.
[[nodiscard]] RewrittenSql RewriteNamedParameters(std::string_view sql, PlaceholderStyle style);

}  // namespace zo::platform
