// zoHost.h: the computer, user and locale facts of the running process (platform/host).
// Names are returned as UTF-8 std::string. Nothing is cached: every call asks the system again. Safe on
// any thread, provided nobody changes the environment (setenv) at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zo::platform {

// Computer-name formats, numbered as callers pass them. Linux has no separate "physical" names, so each
// physical format answers like its plain twin.
enum class ComputerNameFormat : uint32_t {
  kNetBios = 0,
  kDnsHostname = 1,
  kDnsDomain = 2,
  kDnsFullyQualified = 3,
  kPhysicalNetBios = 4,
  kPhysicalDnsHostname = 5,
  kPhysicalDnsDomain = 6,
  kPhysicalDnsFullyQualified = 7,
};

// Extended user-name formats, numbered as callers pass them (the gaps are numbers without a format).
enum class UserNameFormat : uint32_t {
  kUnknown = 0,
  kFullyQualifiedDn = 1,
  kSamCompatible = 2,
  kDisplay = 3,
  kUniqueId = 6,
  kCanonical = 7,
  kUserPrincipal = 8,
  kCanonicalEx = 9,
  kServicePrincipal = 10,
  kDnsDomain = 12,
};

// Returns the short host name: gethostname() up to its first ".". Empty when the call fails.
[[nodiscard]] std::string ComputerName();

// Returns the host name in `format` (a ComputerNameFormat value): the short name for 0, 1, 4, 5; the DNS
// domain (the fully qualified name behind its first ".", empty without one) for 2 and 6; the fully
// qualified name for 3 and 7. Empty for any other value and when the system cannot tell.
[[nodiscard]] std::string ComputerNameEx(uint32_t format);

// Returns the canonical name of this host (getaddrinfo with AI_CANONNAME, as `hostname -f` does), or
// the gethostname() text unchanged when the resolver gives none. May wait for the resolver.
[[nodiscard]] std::string FullyQualifiedComputerName();

// Returns the login name of the effective user (getpwuid_r of geteuid). Empty when it has no entry.
[[nodiscard]] std::string UserName();

// Returns the user's name in `format` (a UserNameFormat value) where that format has a meaning
// without a directory service: 2 gives the upper-cased short host name, "\" and the login name; 3 the
// full name of the account (first field of its GECOS text) when it has one. Every other format, and
// these when the facts are missing, give std::nullopt (the query failed).
[[nodiscard]] std::optional<std::string> UserNameEx(uint32_t format);

// A POSIX locale name taken apart: language lower case ("de"), territory upper case ("DE", may be
// empty), modifier without "@" ("latin", usually empty). The codeset is dropped.
struct LocaleFacts {
  std::string language;
  std::string territory;
  std::string modifier;
  friend bool operator==(const LocaleFacts&, const LocaleFacts&) = default;
};

// Parses "language[_territory][.codeset][@modifier]". "C", "POSIX", the empty text and anything whose
// language is not two or three ASCII letters give {"en", "US", ""}. A territory that is not two
// letters or three digits is dropped.
[[nodiscard]] LocaleFacts ParseLocaleName(std::string_view name);

// Returns the user's locale for messages: the first non-empty of LC_ALL, LC_MESSAGES and LANG, parsed
// by ParseLocaleName ({"en", "US", ""} when none is set).
[[nodiscard]] LocaleFacts UserLocale();

}  // namespace zo::platform
