// zoOfficeProfile.cpp: the settings file every profile carries, and templates read into memory once and
// written out for each conversion.
#include "platform/office/zoOfficeProfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// Writer links: 2 = never updated; Calc links: 1 = never. BlockUntrustedRefererLinks keeps images and
// other content that a document only links to from loading; the macro settings are the strictest.
constexpr std::string_view kSettingItems =
    R"(<item oor:path="/org.openoffice.Office.Writer/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>2</value></prop></item>
<item oor:path="/org.openoffice.Office.Calc/Content/Update"><prop oor:name="Link" oor:op="fuse"><value>1</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="BlockUntrustedRefererLinks" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
)";
constexpr std::string_view kSettingsHead =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
)";
constexpr std::string_view kSettingsEnd = "</oor:items>";
constexpr std::string_view kSettingsFile = "user/registrymodifications.xcu";

std::string SettingsFile() {
  return std::string(kSettingsHead) + std::string(kSettingItems) + std::string(kSettingsEnd) + "\n";
}

// One folder or file of a profile, by its path inside the profile.
struct ProfileEntry {
  std::string path;
  bool folder = false;
  std::string bytes;
  mode_t ownerMode = 0600;
};
using ProfileTemplate = std::vector<ProfileEntry>;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw Exception("cannot write " + what + " " + path + ": " + std::generic_category().message(error));
}

void MakeFolder(const fs::path& path) {
  if (::mkdir(path.c_str(), 0700) != 0) Fail("profile folder", path.string(), errno);
}

void WriteNewFile(const fs::path& path, std::string_view bytes, mode_t mode) {
  const UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!fd) Fail("profile file", path.string(), errno);
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd.Get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) Fail("profile file", path.string(), written < 0 ? errno : EIO);
    bytes.remove_prefix(static_cast<size_t>(written));
  }
}

// The profile LibreOffice left in folder; folders come before what they hold, links are left out.
ProfileTemplate ReadTemplate(const fs::path& folder) {
  ProfileTemplate entries;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    ProfileEntry item{fs::relative(entry.path(), folder).string(),
                      fs::is_directory(status),
                      {},
                      static_cast<mode_t>(status.permissions() & fs::perms::owner_all)};
    if (!item.folder && !fs::is_regular_file(status)) continue;
    if (!item.folder) {
      std::ifstream in(entry.path(), std::ios::binary);
      item.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) throw Exception("cannot read profile file " + entry.path().string());
    }
    entries.push_back(std::move(item));
  }
  return entries;
}

// LibreOffice rewrites the settings file on its way out; the items are put back at its end, where they
// win over anything it wrote, so no template can lose them.
void KeepSettings(ProfileTemplate& entries) {
  for (ProfileEntry& entry : entries) {
    if (entry.path != kSettingsFile) continue;
    const size_t end = entry.bytes.rfind(kSettingsEnd);
    if (end != std::string::npos) {
      entry.bytes.insert(end, kSettingItems);
      return;
    }
    entry.bytes = SettingsFile();
    return;
  }
  throw Exception(std::string("the prepared profile has no settings file"));
}

void WriteTemplate(const ProfileTemplate& entries, const fs::path& folder) {
  MakeFolder(folder);
  for (const ProfileEntry& entry : entries) {
    if (entry.folder) {
      MakeFolder(folder / entry.path);
    } else {
      WriteNewFile(folder / entry.path, entry.bytes, entry.ownerMode | S_IRUSR | S_IWUSR);
    }
  }
}

// The template prepared in a private folder of tempParent; nothing when LibreOffice did not end well.
std::shared_ptr<const ProfileTemplate> Prepare(const std::string& tempParent,
                                               const ProfilePreparation& prepare) {
  const PrivateFolder job(tempParent, "zo-office-");
  const std::string profile = job.Path() + "/profile";
  WriteOfficeSettings(profile);
  if (!prepare(job.Path(), profile)) return nullptr;
  try {
    ProfileTemplate made = ReadTemplate(profile);
    KeepSettings(made);
    return std::make_shared<const ProfileTemplate>(std::move(made));
  } catch (const std::exception&) {
    return nullptr;  // a profile that cannot be read is as good as none
  }
}

class TemplateStore final {
 public:
  // The template of setUp, prepared on the first call; nothing when its preparation failed, which the
  // next call tries again (a run stopped by a short time limit must not cost every later conversion).
  std::shared_ptr<const ProfileTemplate> Get(const std::string& setUp, const std::string& tempParent,
                                             const ProfilePreparation& prepare) {
    const std::scoped_lock lock(mutex_);
    const auto found = templates_.find(setUp);
    if (found != templates_.end()) return found->second;
    std::shared_ptr<const ProfileTemplate> made = Prepare(tempParent, prepare);
    if (made) templates_.emplace(setUp, made);
    return made;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ProfileTemplate>> templates_;
};

TemplateStore& Templates() {
  static TemplateStore store;
  return store;
}

}  // namespace

void WriteOfficeSettings(const std::string& profileFolder) {
  const fs::path file = fs::path(profileFolder) / kSettingsFile;
  std::error_code error;
  fs::create_directories(file.parent_path(), error);
  if (error) Fail("profile folder", file.parent_path().string(), error.value());
  WriteNewFile(file, SettingsFile(), 0600);
}

void WriteOfficeProfile(const std::string& profileFolder, const std::string& setUp,
                        const std::string& tempParent, const ProfilePreparation& prepare) {
  const std::shared_ptr<const ProfileTemplate> made = Templates().Get(setUp, tempParent, prepare);
  if (made) {
    WriteTemplate(*made, profileFolder);
  } else {
    MakeFolder(profileFolder);
    WriteOfficeSettings(profileFolder);
  }
}

}  // namespace zo::platform
