// zoPrivateFolder.cpp: mkdtemp and a bounded removal that follows no links.
#include "platform/office/zoPrivateFolder.h"

#include <fcntl.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/text/zoException.h"

namespace zo::platform {
namespace {

std::string TempParent() {
  std::error_code error;
  std::filesystem::path parent = std::filesystem::temp_directory_path(error);
  if (error) parent = "/tmp";
  return parent.string();
}

}  // namespace

PrivateFolder::PrivateFolder(const std::string& parent, std::string_view prefix) {
  std::string base = parent.empty() ? TempParent() : parent;
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = std::filesystem::absolute(base).string() + "/" + std::string(prefix) + "XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr) {
    const std::error_code error(errno, std::generic_category());
    throw Exception("cannot create a private folder in " + base + ": " + error.message());
  }
  path_ = name.data();
  fd_ = UniqueFd(open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd_) {
    const std::error_code error(errno, std::generic_category());
    (void)RemoveBy(RemovalClock::now() + kRemovalTime);
    throw Exception("cannot open the private folder " + base + ": " + error.message());
  }
}

PrivateFolder::~PrivateFolder() { (void)RemoveBy(RemovalClock::now() + kRemovalTime); }

PrivateFolder::PrivateFolder(PrivateFolder&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::move(other.fd_)) {}

PrivateFolder& PrivateFolder::operator=(PrivateFolder&& other) noexcept {
  if (this != &other) {
    (void)RemoveBy(RemovalClock::now() + kRemovalTime);
    path_ = std::exchange(other.path_, {});
    fd_ = std::move(other.fd_);
  }
  return *this;
}

std::optional<RemovalFailure> PrivateFolder::RemoveBy(RemovalClock::time_point deadline) noexcept {
  if (path_.empty()) return std::nullopt;
  fd_.Reset();
  std::optional<RemovalFailure> failure = RemoveTreeBy(path_, deadline);
  path_.clear();
  return failure;
}

void PrivateFolder::RemoveOnceEnded(UniqueFd writerEnd) noexcept {
  if (path_.empty()) return;
  fd_.Reset();
  RemoveTreeLater(path_, std::move(writerEnd));
  path_.clear();
}

}  // namespace zo::platform
