// zoDbConnectionString.h: connection strings of the form "Key=Value;..." (platform/db).
// Stateless and reentrant.
#pragma once

#include <string>
#include <string_view>

namespace zo::platform {

enum class DbProvider { SQLite, PostgreSQL };

// The provider's name as connection strings and reports spell it: "SQLite" or "PostgreSQL".
[[nodiscard]] std::string_view DbProviderName(DbProvider provider) noexcept;

// What a connection string says. Keys not listed here are accepted and ignored, as data-link files
// carry provider options that have no meaning on this platform.
struct DbConnectionSettings {
  DbProvider provider = DbProvider::SQLite;
  std::string dataSource;  // SQLite: "Data Source", the database file
  std::string host;        // PostgreSQL: "Host" (alias "Server")
  std::string port;        // "Port"
  std::string database;    // "Database" (alias "Initial Catalog")
  std::string user;        // "User ID" (aliases "UID", "User")
  std::string password;    // "Password" (alias "PWD"); never shown
  std::string sslMode;     // "SSL Mode" (alias "SSLMode"): libpq's sslmode

  // The settings as a connection string, values quoted where needed, with the password replaced by
  // "***"; for logs and messages.
  [[nodiscard]] std::string Describe() const;
};

// Parses "Key=Value;Key=Value". Keys are trimmed and matched without regard to ASCII case; values are
// trimmed, and a value that starts with a double (or single) quote runs to the matching quote, where a
// doubled quote stands for one and ";" is plain text. Empty segments are skipped; a later key
// replaces an earlier one. Throws DbUsageError kMsgDbConnectionString for a segment without "=" or an
// unterminated quote (the detail gives the byte offset, never the text), kMsgDbUnknownProvider for a
// missing or unknown "Provider" (matched without regard to case).
[[nodiscard]] DbConnectionSettings ParseConnectionString(std::string_view text);

// The connection string of settings, quoting values that hold ";", quotes or outer blanks, so that
// ParseConnectionString gives the same settings back. Empty settings are left out.
[[nodiscard]] std::string FormatConnectionString(const DbConnectionSettings& settings);

}  // namespace zo::platform
