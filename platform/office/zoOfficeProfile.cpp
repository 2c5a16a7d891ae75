// zoOfficeProfile.cpp: the settings file every profile carries, and templates read into memory once and
// written out for each conversion.
#include "platform/office/zoOfficeProfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoOfficeProcess.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/posix/zoFileIo.h"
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
  if (!WriteAll(fd.Get(), bytes)) Fail("profile file", path.string(), errno);
}

// What LibreOffice left in a profile is read back within these bounds; a first start writes well
// under a megabyte in a few folders.
struct TemplateBudget {
  uint64_t bytes = 16 * kMiB;
  size_t entries = 4096;
  int depth = 16;
};

// Reads the entries of the folder dir (named prefix inside the profile) into entries: folders before
// what they hold, regular files with one link; links, FIFOs and the like are left out. Throws
// zo::Exception when the profile passes the budget or cannot be read.
void ReadFolder(int dir, const std::string& prefix, ProfileTemplate& entries, TemplateBudget& budget) {
  if (--budget.depth < 0) throw Exception(std::string("the prepared profile is nested too deep"));
  UniqueFd listed(OpenBeneath(dir, ".", O_RDONLY | O_DIRECTORY));
  using DirHandle = std::unique_ptr<DIR, decltype([](DIR* p) { closedir(p); })>;
  const DirHandle listing(listed ? fdopendir(listed.Get()) : nullptr);
  if (!listing)
    throw Exception("cannot read the prepared profile: " + std::generic_category().message(errno));
  (void)listed.Release();  // the listing owns it now
  while (const dirent* found = readdir(listing.get())) {
    const std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    if (entries.size() >= budget.entries)
      throw Exception(std::string("the prepared profile has too many files"));
    UniqueFd entry(OpenBeneath(dir, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY));
    struct stat info {};
    if (!entry || fstat(entry.Get(), &info) != 0) continue;  // a link, a socket: no part of a profile
    ProfileEntry item{prefix + name, S_ISDIR(info.st_mode), {}, static_cast<mode_t>(info.st_mode & S_IRWXU)};
    if (item.folder) {
      entries.push_back(std::move(item));
      ReadFolder(entry.Get(), prefix + name + "/", entries, budget);
      continue;
    }
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) continue;
    if (static_cast<uint64_t>(info.st_size) > budget.bytes)
      throw Exception(std::string("the prepared profile is too large"));
    budget.bytes -= static_cast<uint64_t>(info.st_size);
    item.bytes.resize(static_cast<size_t>(info.st_size));
    item.bytes.resize(ReadUpTo(entry.Get(), item.bytes.data(), item.bytes.size()));
    entries.push_back(std::move(item));
  }
  ++budget.depth;
}

// The profile LibreOffice left in the job folder, read through the job folder's descriptor.
ProfileTemplate ReadTemplate(const PrivateFolder& job) {
  const std::string name(kProfileFolderName);
  const UniqueFd profile(OpenBeneath(job.Descriptor(), name.c_str(), O_RDONLY | O_DIRECTORY));
  if (!profile) throw Exception(std::string("the prepared profile is no folder"));
  ProfileTemplate entries;
  TemplateBudget budget;
  ReadFolder(profile.Get(), "", entries, budget);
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
  PrivateFolder job(tempParent, kOfficeJobFolderPrefix);
  WriteOfficeSettings(job.Path() + "/" + std::string(kProfileFolderName));
  if (!prepare(job)) return nullptr;
  try {
    ProfileTemplate made = ReadTemplate(job);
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
  // False when deadline passed while another call prepared a template.
  bool Get(const std::string& setUp, const std::string& tempParent, const ProfilePreparation& prepare,
           std::chrono::steady_clock::time_point deadline, std::shared_ptr<const ProfileTemplate>& made) {
    const std::unique_lock lock(mutex_, deadline);
    if (!lock.owns_lock()) return false;
    const auto found = templates_.find(setUp);
    if (found != templates_.end()) {
      made = found->second;
      return true;
    }
    made = Prepare(tempParent, prepare);
    if (made) templates_.emplace(setUp, made);
    return true;
  }

 private:
  std::timed_mutex mutex_;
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

bool WriteOfficeProfile(const std::string& profileFolder, const std::string& setUp,
                        const std::string& tempParent, const ProfilePreparation& prepare,
                        std::chrono::steady_clock::time_point deadline) {
  std::shared_ptr<const ProfileTemplate> made;
  if (!Templates().Get(setUp, tempParent, prepare, deadline, made)) return false;
  if (made) {
    WriteTemplate(*made, profileFolder);
  } else {
    MakeFolder(profileFolder);
    WriteOfficeSettings(profileFolder);
  }
  return true;
}

}  // namespace zo::platform
