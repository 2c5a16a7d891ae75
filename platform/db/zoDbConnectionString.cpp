// zoDbConnectionString.cpp: connection string parsing and formatting.
#include "platform/db/zoDbConnectionString.h"

#include <array>

#include "platform/db/zoDbError.h"
#include "platform/db/zoDbValue.h"

namespace zo::platform {
namespace {

bool IsBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Only the four ASCII blanks of IsBlank are removed, from both ends.
std::string_view Trim(std::string_view text) noexcept {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

[[noreturn]] void Malformed(size_t offset) {
  throw DbUsageError(kMsgDbConnectionString, "at offset " + std::to_string(offset));
}

// The setting a key names, or nullptr for keys this platform ignores.
std::string* SettingOf(DbConnectionSettings& settings, std::string_view key) {
  // Each accepted key spelling points to its field through a pointer to member, and several
  // spellings share a field. Because each match overwrites the field, "Server=a;Host=b" leaves
  // host as "b".
  struct Alias {
    std::string_view key;
    std::string DbConnectionSettings::*field;
  };
  static constexpr std::array<Alias, 12> kAliases = {{
      {"Data Source", &DbConnectionSettings::dataSource},
      {"Host", &DbConnectionSettings::host},
      {"Server", &DbConnectionSettings::host},
      {"Port", &DbConnectionSettings::port},
      {"Database", &DbConnectionSettings::database},
      {"Initial Catalog", &DbConnectionSettings::database},
      {"User ID", &DbConnectionSettings::user},
      {"UID", &DbConnectionSettings::user},
      {"User", &DbConnectionSettings::user},
      {"Password", &DbConnectionSettings::password},
      {"PWD", &DbConnectionSettings::password},
      {"SSL Mode", &DbConnectionSettings::sslMode},
  }};
  for (const Alias& alias : kAliases) {
    if (EqualsIgnoringAsciiCase(alias.key, key)) return &(settings.*alias.field);
  }
  // Checked after the table; any other key gives nullptr, and the caller drops its value.
  if (EqualsIgnoringAsciiCase(key, "SSLMode")) return &settings.sslMode;
  return nullptr;
}

// Blanks at either end are quoted because the parser would trim them, ";" because it ends a
// segment, and quote characters so a value beginning with one is not read as a quoted value.
bool NeedsQuotes(std::string_view value) noexcept {
  if (value.empty()) return false;
  if (IsBlank(value.front()) || IsBlank(value.back())) return true;
  return value.find_first_of(";\"'") != std::string_view::npos;
}

// Empty values are skipped entirely, so they disappear from the string. Inside the double quotes
// only double quotes are doubled: a"b becomes "a""b", which ParseConnectionString reads back as
// a"b.
void AppendSetting(std::string& out, std::string_view key, std::string_view value) {
  if (value.empty()) return;
  if (!out.empty()) out.push_back(';');
  out.append(key);
  out.push_back('=');
  if (!NeedsQuotes(value)) {
    out.append(value);
    return;
  }
  out.push_back('"');
  for (const char c : value) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

std::string_view DbProviderName(DbProvider provider) noexcept {
  // Any provider other than PostgreSQL is named SQLite.
  return provider == DbProvider::PostgreSQL ? "PostgreSQL" : "SQLite";
}

DbConnectionSettings ParseConnectionString(std::string_view text) {
  DbConnectionSettings settings;
  std::string provider;
  bool haveProvider = false;
  size_t i = 0;
  while (i < text.size()) {
    // One segment: key "=" value, up to the next ";" outside quotes.
    const size_t segmentStart = i;
    // Whichever of "=" or ";" comes first decides whether the segment has a key. If ";" comes
    // first, or neither occurs, the segment must be blank: "Provider=SQLite;;" skips the empty
    // segment, while "abc;" throws with the offset of "abc".
    const size_t equals = text.find_first_of("=;", i);
    if (equals == std::string_view::npos || text[equals] == ';') {
      const size_t end = equals == std::string_view::npos ? text.size() : equals;
      if (!Trim(text.substr(i, end - i)).empty()) Malformed(segmentStart);
      // When end is text.size(), i moves one past the end and the loop condition stops it.
      i = end + 1;
      continue;
    }
    const std::string_view key = Trim(text.substr(i, equals - i));
    if (key.empty()) Malformed(segmentStart);
    i = equals + 1;
    while (i < text.size() && IsBlank(text[i])) ++i;
    std::string value;
    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
      const char quote = text[i];
      // The quote's offset is kept so an unterminated quote is reported at its opening.
      const size_t open = i++;
      for (;;) {
        if (i >= text.size()) Malformed(open);
        if (text[i] == quote) {
          // A doubled quote inside the value stands for one: 'it''s' gives it's.
          if (i + 1 < text.size() && text[i + 1] == quote) {
            value.push_back(quote);
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value.push_back(text[i++]);
      }
      // Only blanks may follow the closing quote before the next ";": "PWD='a' b" throws, with the
      // offset just past the closing quote.
      const size_t end = text.find(';', i);
      if (!Trim(text.substr(i, (end == std::string_view::npos ? text.size() : end) - i)).empty()) {
        Malformed(i);
      }
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      const size_t end = text.find(';', i);
      const size_t stop = end == std::string_view::npos ? text.size() : end;
      value = Trim(text.substr(i, stop - i));
      i = stop + 1;
    }
    // The provider is kept aside and checked only after the loop, so a later Provider key replaces
    // an earlier one. Values of keys that SettingOf does not know are dropped.
    if (EqualsIgnoringAsciiCase(key, "Provider")) {
      provider = std::move(value);
      haveProvider = true;
    } else if (std::string* setting = SettingOf(settings, key)) {
      *setting = std::move(value);
    }
  }
  // Without any Provider key, haveProvider is false and the throw below carries an empty detail.
  if (haveProvider && EqualsIgnoringAsciiCase(provider, "SQLite")) {
    settings.provider = DbProvider::SQLite;
  } else if (haveProvider && EqualsIgnoringAsciiCase(provider, "PostgreSQL")) {
    settings.provider = DbProvider::PostgreSQL;
  } else {
    // The provider is no secret, but it is caller text: keep it in the detail, not the message.
    throw DbUsageError(kMsgDbUnknownProvider, provider);
  }
  return settings;
}

std::string FormatConnectionString(const DbConnectionSettings& settings) {
  // Provider always comes first and the keys follow in a fixed order, using the first spelling of
  // each setting.
  std::string out = "Provider=";
  out.append(DbProviderName(settings.provider));
  AppendSetting(out, "Data Source", settings.dataSource);
  AppendSetting(out, "Host", settings.host);
  AppendSetting(out, "Port", settings.port);
  AppendSetting(out, "Database", settings.database);
  AppendSetting(out, "User ID", settings.user);
  AppendSetting(out, "Password", settings.password);
  AppendSetting(out, "SSL Mode", settings.sslMode);
  return out;
}

std::string DbConnectionSettings::Describe() const {
  // The password is replaced in a copy, so the object itself keeps the real password.
  DbConnectionSettings shown = *this;
  if (!shown.password.empty()) shown.password = "***";
  return FormatConnectionString(shown);
}

}  // namespace zo::platform
