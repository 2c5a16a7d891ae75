// zoDataLink.cpp: reading the data-link file so that an operator learns what is wrong with it.
#include "config/zoDataLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string>

#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "platform/db/zoDbConnectionString.h"
#include "platform/db/zoDbError.h"

namespace zo {
namespace {

// A data-link file holds three short lines; what lies beyond this is no part of one.
constexpr size_t kMaxDataLinkBytes = 65536;

[[noreturn]] void Unreadable(const std::string& path, std::string_view reason) {
  throw Exception(std::string(kMsgDataLinkUnreadable) + path + " (" + std::string(reason) + ")");
}

[[noreturn]] void Unusable(const std::string& path, std::string_view why) {
  throw Exception("the data-link file " + path + " holds no usable connection string: " + std::string(why) +
                  "; " + std::string(kDataLinkForm));
}

// The folder path holds its entry in; empty for a path without a folder part or for "/".
std::string FolderOf(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || path == "/") return {};
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The symbolic link that makes the missing path missing: path itself or a folder on its way, whichever
// is the nearest entry that is there, when that entry is a link that leads nowhere. std::nullopt when
// the nearest entry is a plain one or a link that leads somewhere: path simply has no entry.
std::optional<std::string> BrokenLinkOnTheWay(std::string path) {
  for (; !path.empty(); path = FolderOf(path)) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
      if (errno == ENOENT) continue;  // a folder further up may be the link
      return std::nullopt;
    }
    struct stat target {};
    if (!S_ISLNK(entry.st_mode) || stat(path.c_str(), &target) == 0) return std::nullopt;
    return path;
  }
  return std::nullopt;
}

// Why the data-link file behind a broken link cannot be read: the system's reason, the link and
// where it leads.
std::string BrokenLinkReason(const std::string& link) {
  std::string reason = posix::ErrorText(ENOENT) + ": the symbolic link " + link;
  std::array<char, 4096> target{};
  const ssize_t length = readlink(link.c_str(), target.data(), target.size());
  if (length > 0 && static_cast<size_t>(length) < target.size())
    reason += " leads to " + std::string(target.data(), static_cast<size_t>(length)) + ", which is not there";
  else
    reason += " leads nowhere";
  return reason;
}

// libpq chooses what a connection string leaves out (the local socket, port 5432, the daemon's user).
std::string OrDefault(const std::string& value) { return value.empty() ? "(default)" : value; }

}  // namespace

bool DataLinkFileAbsent(StringView FileName) noexcept {
  try {
    const std::string path = StringToUtf8(FileName);
    struct stat entry {};
    if (lstat(path.c_str(), &entry) == 0 || errno != ENOENT) return false;
    return !BrokenLinkOnTheWay(FolderOf(path));
  } catch (...) {  // no memory for the path: nothing can be said to be absent
    return false;
  }
}

std::optional<String> ReadDataLinkFile(StringView FileName) {
  const std::string path = StringToUtf8(FileName);
  const posix::UniqueFd fd = posix::OpenPath(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd) {
    if (errno != ENOENT) Unreadable(path, posix::ErrorText(errno));
    // Only a file that is not there at all means the embedded database: a link to a share that is
    // not mounted must stop the start, not switch to another database.
    if (const std::optional<std::string> link = BrokenLinkOnTheWay(path)) Unreadable(path, BrokenLinkReason(*link));
    return std::nullopt;
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) Unreadable(path, posix::ErrorText(errno));
  if (!S_ISREG(info.st_mode)) Unreadable(path, "not a regular file");

  std::string bytes(kMaxDataLinkBytes, '\0');
  errno = 0;
  bytes.resize(posix::ReadUpTo(fd.Get(), bytes.data(), bytes.size()));
  if (errno != 0) Unreadable(path, posix::ErrorText(errno));

  std::optional<String> connection = TzoTools::UdlConnectionString(bytes);
  if (!connection) {
    Unusable(path, TzoTools::UdlHasOledbSection(bytes) ? "no Provider line in its [oledb] section"
                                                       : "no [oledb] line before its connection string");
  }
  try {
    (void)platform::ParseConnectionString(StringToUtf8(*connection));
  } catch (const platform::DbError& e) {
    Unusable(path, e.Describe());
  }
  return connection;
}

String DescribeConfigurationDatabase(StringView ConnectionString) {
  const platform::DbConnectionSettings settings = platform::ParseConnectionString(StringToUtf8(ConnectionString));
  if (settings.provider == platform::DbProvider::SQLite) return Utf8ToString("the SQLite file " + settings.dataSource);
  return Utf8ToString("the PostgreSQL database " + OrDefault(settings.database) + " on " + OrDefault(settings.host) +
                      " port " + OrDefault(settings.port) + " as user " + OrDefault(settings.user));
}

}  // namespace zo
