// zoDataLink.cpp: reading the data-link file so that an operator learns what is wrong with it.
#include "config/zoDataLink.h"

#include <fcntl.h>
#include <sys/stat.h>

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

}  // namespace

std::optional<String> ReadDataLinkFile(StringView FileName) {
  const std::string path = StringToUtf8(FileName);
  const posix::UniqueFd fd = posix::OpenPath(path, O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    Unreadable(path, posix::ErrorText(errno));
  }
  struct stat info {};
  if (fstat(fd.Get(), &info) != 0) Unreadable(path, posix::ErrorText(errno));
  if (!S_ISREG(info.st_mode)) Unreadable(path, "not a regular file");

  std::string bytes(kMaxDataLinkBytes, '\0');
  errno = 0;
  bytes.resize(posix::ReadUpTo(fd.Get(), bytes.data(), bytes.size()));
  if (errno != 0) Unreadable(path, posix::ErrorText(errno));

  std::optional<String> connection = TzoTools::UdlConnectionString(bytes);
  if (!connection) Unusable(path, "no Provider line in its [oledb] section");
  try {
    (void)platform::ParseConnectionString(StringToUtf8(*connection));
  } catch (const platform::DbError& e) {
    Unusable(path, e.Describe());
  }
  return connection;
}

}  // namespace zo
