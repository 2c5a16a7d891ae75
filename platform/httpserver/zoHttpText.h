// zoHttpText.h: ASCII helpers of the HTTP server's parser and replies (platform/httpserver).
// Internal to the folder. Stateless and reentrant.
#pragma once

#include <algorithm>
#include <string_view>

namespace zo::platform::http {

[[nodiscard]] constexpr char LowerAscii(char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// ASCII case-insensitive equality.
[[nodiscard]] constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Whether text holds CR, LF or NUL, which would break a header block.
[[nodiscard]] constexpr bool HasControlBreak(std::string_view text) noexcept {
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A character of an HTTP token (method, header name).
[[nodiscard]] constexpr bool IsTokenChar(char c) noexcept {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// text without leading and trailing blanks and tabs.
[[nodiscard]] constexpr std::string_view TrimBlanks(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Calls visit(item) for each comma-separated item of a header value, trimmed, empty items skipped.
template <class Visit>
void ForEachListItem(std::string_view value, Visit visit) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    const std::string_view item = TrimBlanks(value.substr(0, comma));
    if (!item.empty()) visit(item);
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
}

}  // namespace zo::platform::http
