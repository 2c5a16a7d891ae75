// zoHost.cpp: POSIX implementation of the host, user and locale facts.
#include "platform/host/zoHost.h"

#include <netdb.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <vector>

namespace zo::platform {
namespace {

constexpr size_t kMaxPasswdBuffer = 1 << 20;

using AddrInfoList = std::unique_ptr<addrinfo, decltype([](addrinfo* p) { freeaddrinfo(p); })>;

// gethostname() as the kernel keeps it, possibly with dots; empty on failure.
std::string KernelHostName() {
  char buffer[HOST_NAME_MAX + 1] = {};
  if (gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::string_view BeforeFirstDot(std::string_view name) { return name.substr(0, name.find('.')); }

std::string_view BeforeFirstComma(std::string_view text) { return text.substr(0, text.find(',')); }

std::string_view AfterFirstDot(std::string_view name) {
  const size_t dot = name.find('.');
  return dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
}

// Looks up the password entry of the effective user and hands it to use(); false when there is none.
template <class Use>
bool WithOwnPasswdEntry(Use use) {
  const long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
  size_t size = suggested > 0 ? static_cast<size_t>(suggested) : 16384;
  for (;;) {
    std::vector<char> buffer(size);
    passwd entry{};
    passwd* found = nullptr;
    const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
    if (rc == ERANGE && size < kMaxPasswdBuffer) {
      size *= 2;
      continue;
    }
    if (rc != 0 || found == nullptr) return false;
    use(*found);
    return true;
  }
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

template <class Pred>
bool AllOf(std::string_view text, Pred pred) {
  for (const char c : text) {
    if (!pred(c)) return false;
  }
  return true;
}

LocaleFacts DefaultLocale() { return {"en", "US", ""}; }

}  // namespace

std::string ComputerName() { return std::string(BeforeFirstDot(KernelHostName())); }

std::string FullyQualifiedComputerName() {
  const std::string kernelName = KernelHostName();
  if (kernelName.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* raw = nullptr;
  if (getaddrinfo(kernelName.c_str(), nullptr, &hints, &raw) != 0) return kernelName;
  const AddrInfoList list(raw);
  if (list->ai_canonname == nullptr || list->ai_canonname[0] == '\0') return kernelName;
  return list->ai_canonname;
}

std::string ComputerNameEx(uint32_t format) {
  switch (static_cast<ComputerNameFormat>(format)) {
    case ComputerNameFormat::kNetBios:
    case ComputerNameFormat::kDnsHostname:
    case ComputerNameFormat::kPhysicalNetBios:
    case ComputerNameFormat::kPhysicalDnsHostname:
      return ComputerName();
    case ComputerNameFormat::kDnsDomain:
    case ComputerNameFormat::kPhysicalDnsDomain:
      return std::string(AfterFirstDot(FullyQualifiedComputerName()));
    case ComputerNameFormat::kDnsFullyQualified:
    case ComputerNameFormat::kPhysicalDnsFullyQualified:
      return FullyQualifiedComputerName();
  }
  return {};
}

std::string UserName() {
  std::string name;
  WithOwnPasswdEntry([&](const passwd& entry) { name = entry.pw_name != nullptr ? entry.pw_name : ""; });
  return name;
}

std::optional<std::string> UserNameEx(uint32_t format) {
  switch (static_cast<UserNameFormat>(format)) {
    case UserNameFormat::kSamCompatible: {
      const std::string user = UserName();
      std::string host = ComputerName();
      if (user.empty() || host.empty()) return std::nullopt;
      for (char& c : host) c = AsciiUpper(c);
      return host + "\\" + user;
    }
    case UserNameFormat::kDisplay: {
      std::string fullName;
      WithOwnPasswdEntry([&](const passwd& entry) {
        if (entry.pw_gecos != nullptr) fullName = std::string(BeforeFirstComma(entry.pw_gecos));
      });
      if (fullName.empty()) return std::nullopt;
      return fullName;
    }
    default:
      return std::nullopt;
  }
}

LocaleFacts ParseLocaleName(std::string_view name) {
  const size_t at = name.find('@');
  const std::string_view modifier = at == std::string_view::npos ? std::string_view{} : name.substr(at + 1);
  name = name.substr(0, at);
  name = name.substr(0, name.find('.'));
  const size_t underscore = name.find('_');
  const std::string_view language = name.substr(0, underscore);
  const std::string_view territory =
      underscore == std::string_view::npos ? std::string_view{} : name.substr(underscore + 1);
  if (language.size() < 2 || language.size() > 3 || !AllOf(language, IsAsciiLetter)) return DefaultLocale();
  LocaleFacts facts;
  for (const char c : language) facts.language += AsciiLower(c);
  if ((territory.size() == 2 && AllOf(territory, IsAsciiLetter)) ||
      (territory.size() == 3 && AllOf(territory, IsAsciiDigit))) {
    for (const char c : territory) facts.territory += AsciiUpper(c);
  }
  facts.modifier = modifier;
  return facts;
}

LocaleFacts UserLocale() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') return ParseLocaleName(value);
  }
  return DefaultLocale();
}

}  // namespace zo::platform
