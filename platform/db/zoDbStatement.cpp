// zoDbStatement.cpp: named parameter rewriting.
#include "platform/db/zoDbStatement.h"

#include <unordered_map>

namespace zo::platform {
namespace {

bool IsNameStart(char c) noexcept {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameChar(char c) noexcept { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// The end of a quoted run that starts at sql[begin] == quote: after the closing quote, or sql.size()
// when it is unterminated. A doubled quote is part of the run; with backslashEscapes a backslash
// takes the next byte with it.
size_t SkipQuoted(std::string_view sql, size_t begin, char quote, bool backslashEscapes) noexcept {
  size_t i = begin + 1;
  while (i < sql.size()) {
    const char c = sql[i];
    if (backslashEscapes && c == '\\') {
      i += 2;
    } else if (c == quote) {
      if (i + 1 < sql.size() && sql[i + 1] == quote) {
        i += 2;
      } else {
        return i + 1;
      }
    } else {
      ++i;
    }
  }
  return sql.size();
}

// A dollar-quoted string starting at sql[begin] == '$': its end, or begin when "$tag$" does not
// open one there.
size_t SkipDollarQuoted(std::string_view sql, size_t begin) noexcept {
  size_t i = begin + 1;
  if (i < sql.size() && sql[i] != '$') {
    if (!IsNameStart(sql[i])) return begin;
    while (i < sql.size() && IsNameChar(sql[i])) ++i;
  }
  if (i >= sql.size() || sql[i] != '$') return begin;
  const std::string_view tag = sql.substr(begin, i + 1 - begin);
  const size_t close = sql.find(tag, i + 1);
  return close == std::string_view::npos ? sql.size() : close + tag.size();
}

std::string UpperAscii(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

}  // namespace

RewrittenSql RewriteNamedParameters(std::string_view sql, PlaceholderStyle style) {
  RewrittenSql out;
  out.sql.reserve(sql.size() + 8);
  std::unordered_map<std::string, size_t> numbers;  // upper-cased name -> 1-based number
  const char marker = style == PlaceholderStyle::Dollar ? '$' : '?';
  size_t copied = 0;  // sql[copied, i) is still to be copied
  size_t i = 0;
  while (i < sql.size()) {
    const char c = sql[i];
    const char next = i + 1 < sql.size() ? sql[i + 1] : '\0';
    const bool afterName = i > 0 && IsNameChar(sql[i - 1]);
    if (c == '\'') {
      // E'...' (PostgreSQL) takes backslash escapes; a name ending in E does not start one.
      const bool escaped = i > 0 && (sql[i - 1] == 'E' || sql[i - 1] == 'e') &&
                           !(i > 1 && IsNameChar(sql[i - 2]));
      i = SkipQuoted(sql, i, '\'', escaped);
    } else if (c == '"') {
      i = SkipQuoted(sql, i, '"', false);
    } else if (c == '-' && next == '-') {
      const size_t eol = sql.find('\n', i);
      i = eol == std::string_view::npos ? sql.size() : eol + 1;
    } else if (c == '/' && next == '*') {
      const size_t close = sql.find("*/", i + 2);
      i = close == std::string_view::npos ? sql.size() : close + 2;
    } else if (c == '$' && !afterName) {
      const size_t end = SkipDollarQuoted(sql, i);
      i = end == i ? i + 1 : end;
    } else if (c == ':' && next == ':') {
      i += 2;  // a cast
    } else if (c == ':' && IsNameStart(next)) {
      size_t end = i + 1;
      while (end < sql.size() && IsNameChar(sql[end])) ++end;
      const std::string_view name = sql.substr(i + 1, end - i - 1);
      const auto [it, added] = numbers.try_emplace(UpperAscii(name), out.names.size() + 1);
      if (added) out.names.emplace_back(name);
      out.sql.append(sql.substr(copied, i - copied));
      out.sql.push_back(marker);
      out.sql.append(std::to_string(it->second));
      i = copied = end;
    } else {
      ++i;
    }
  }
  out.sql.append(sql.substr(copied));
  return out;
}

}  // namespace zo::platform
