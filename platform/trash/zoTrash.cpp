// zoTrash.cpp: the freedesktop.org Trash written out over POSIX calls. GLib's g_file_trash refuses
// tmpfs and other mounts it counts as the system's own, so its steps are done here.
// Every step past the file's own folder works on descriptors opened without following links, so a
// link planted in a shared volume's trash cannot redirect a file or its .trashinfo.
#include "platform/trash/zoTrash.h"

#include <fcntl.h>
#include <mntent.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::platform {
namespace {

constexpr std::string_view kInfoSuffix = ".trashinfo";
// Bounds the search for a free trash name.
constexpr int kMaxNameTries = 1 << 16;

using CString = std::unique_ptr<char, decltype([](char* p) { std::free(p); })>;
using MountTable = std::unique_ptr<FILE, decltype([](FILE* f) { endmntent(f); })>;

// An opened trash: the real path of its folder and its files/ and info/ folders.
struct OpenTrash {
  std::string folder;
  std::string topdir;  // the top of the mount for a volume's trash; empty for the home trash
  UniqueFd files;
  UniqueFd info;
};

std::string Join(std::string_view folder, std::string_view name) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  std::string path(folder);
  if (path != "/") path += '/';
  path += name;
  return path;
}

// True when path is folder or lies beneath it.
bool IsWithin(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::optional<std::string> RealPath(const std::string& path) {
  const CString real(realpath(path.c_str(), nullptr));
  if (!real) return std::nullopt;
  return std::string(real.get());
}

// The real path of path or of its nearest existing ancestor.
std::optional<std::string> RealPathOfNearest(std::string path) {
  while (true) {
    if (std::optional<std::string> real = RealPath(path)) return real;
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return RealPath("/");
    path.resize(slash);
  }
}

// The mount point that holds the real path (the last listed wins: it lies on top).
std::optional<std::string> MountPointOf(const std::string& real) {
  const MountTable table(setmntent("/proc/self/mounts", "re"));
  if (!table) return std::nullopt;
  std::optional<std::string> best;
  mntent entry{};
  std::vector<char> line(16384);
  while (getmntent_r(table.get(), &entry, line.data(), static_cast<int>(line.size())) != nullptr) {
    const std::string_view dir = entry.mnt_dir;
    if (IsWithin(real, dir) && (!best || dir.size() >= best->size())) best = std::string(dir);
  }
  return best;
}

bool IsOwnPrivateFolder(int fd, uid_t uid) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == uid &&
         (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Opens the folder name beneath dir, made (0700) when missing; a link there is refused.
UniqueFd OpenOwnFolder(int dir, const std::string& name, uid_t uid) {
  if (mkdirat(dir, name.c_str(), 0700) != 0 && errno != EEXIST) return {};
  UniqueFd fd(openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd || !IsOwnPrivateFolder(fd.Get(), uid)) return {};
  return fd;
}

std::optional<OpenTrash> OpenParts(UniqueFd folderFd, std::string folder, std::string topdir, uid_t uid) {
  if (!folderFd) return std::nullopt;
  OpenTrash trash{std::move(folder), std::move(topdir), OpenOwnFolder(folderFd.Get(), "files", uid),
                  OpenOwnFolder(folderFd.Get(), "info", uid)};
  if (!trash.files || !trash.info) return std::nullopt;
  return trash;
}

// Makes folder and its missing ancestors (0700).
bool MakeFolders(const std::string& folder) {
  for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
    if (mkdir(folder.substr(0, end).c_str(), 0700) != 0 && errno != EEXIST) return false;
    if (end == std::string::npos) return true;
  }
}

// The home trash, its missing folders made; the user's own path, so links on the way are followed.
std::optional<OpenTrash> OpenHomeTrash(const std::string& folder, uid_t uid) {
  if (!MakeFolders(folder)) return std::nullopt;
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const std::optional<std::string> real = RealPath(folder);
  if (!fd || !real || !IsOwnPrivateFolder(fd.Get(), uid)) return std::nullopt;
  return OpenParts(std::move(fd), *real, {}, uid);
}

// The trash at the top of a mount: the user's folder in an administrator's sticky .Trash, else
// .Trash-$uid. A .Trash that is a link or lacks the sticky bit is passed over.
std::optional<OpenTrash> OpenVolumeTrash(const std::string& topdir, uid_t uid) {
  const UniqueFd top(open(topdir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!top) return std::nullopt;
  const std::string uidText = std::to_string(uid);
  const UniqueFd shared(openat(top.Get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (shared && fstat(shared.Get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
    if (UniqueFd own = OpenOwnFolder(shared.Get(), uidText, uid)) {
      return OpenParts(std::move(own), Join(Join(topdir, ".Trash"), uidText), topdir, uid);
    }
  }
  const std::string name = ".Trash-" + uidText;
  return OpenParts(OpenOwnFolder(top.Get(), name, uid), Join(topdir, name), topdir, uid);
}

// The trash for a file in the folder with real path parent.
std::optional<OpenTrash> OpenTrashFor(const std::string& parent, uid_t uid) {
  const std::optional<std::string> mount = MountPointOf(parent);
  if (!mount) return std::nullopt;
  const std::string home = HomeTrashFolder();
  if (!home.empty()) {
    const std::optional<std::string> homeBase = RealPathOfNearest(home);
    if (homeBase && MountPointOf(*homeBase) == mount) return OpenHomeTrash(home, uid);
  }
  return OpenVolumeTrash(*mount, uid);
}

// The trash name of the n-th try: name, then name.2, name.3, ...; cut (never inside a UTF-8
// sequence) so that the .trashinfo name still fits a directory entry.
std::string TrashName(std::string_view name, int n) {
  const std::string suffix = n == 1 ? std::string() : "." + std::to_string(n);
  const size_t room = NAME_MAX - kInfoSuffix.size() - suffix.size();
  size_t keep = std::min(room, name.size());
  while (keep > 0 && keep < name.size() && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
  return std::string(name.substr(0, keep)) + suffix;
}

// Every byte but the unreserved URI characters and "/" as %XX.
void AppendEscaped(std::string& out, std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
}

std::string InfoText(std::string_view originalPath) {
  std::string text = "[Trash Info]\nPath=";
  AppendEscaped(text, originalPath);
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  char date[32] = "";
  if (localtime_r(&now, &local) != nullptr) std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  text += "\nDeletionDate=";
  text += date;
  text += '\n';
  return text;
}

// 0 when moved, else the errno; an entry already at the target is never replaced.
int MoveNoReplace(int fromDir, const std::string& from, int toDir, const std::string& to) {
  if (renameat2(fromDir, from.c_str(), toDir, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL) return errno;
  // A file system without RENAME_NOREPLACE: the exclusive .trashinfo already reserves the name.
  struct stat st {};
  if (fstatat(toDir, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
  return renameat(fromDir, from.c_str(), toDir, to.c_str()) == 0 ? 0 : errno;
}

std::optional<TrashedFile> MoveInto(const OpenTrash& trash, int parent, const std::string& name,
                                    const std::string& original) {
  // The home trash names the absolute path, a volume's trash the path below its top.
  const size_t cut = trash.topdir.empty() ? 0 : trash.topdir == "/" ? 1 : trash.topdir.size() + 1;
  const std::string info = InfoText(std::string_view(original).substr(cut));
  for (int n = 1; n <= kMaxNameTries; ++n) {
    const std::string trashName = TrashName(name, n);
    const std::string infoName = trashName + std::string(kInfoSuffix);
    const UniqueFd infoFd(openat(trash.info.Get(), infoName.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!infoFd) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // The description is on disk before the file moves, so no trashed file is left without one.
    const bool described = WriteAll(infoFd.Get(), info) && fsync(infoFd.Get()) == 0;
    const int moved = described ? MoveNoReplace(parent, name, trash.files.Get(), trashName) : EIO;
    if (moved == 0) {
      return TrashedFile{Join(Join(trash.folder, "files"), trashName),
                         Join(Join(trash.folder, "info"), infoName)};
    }
    unlinkat(trash.info.Get(), infoName.c_str(), 0);
    if (moved != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::string HomeTrashFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    return Join(data, "Trash");
  }
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable != nullptr) home = variable;
  if (home.empty()) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr) {
      home = found->pw_dir;
    }
  }
  if (home.empty() || home[0] != '/') return {};
  return Join(home, ".local/share/Trash");
}

std::optional<TrashedFile> MoveToTrash(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const size_t slash = path.rfind('/');
  const std::string name(slash == std::string_view::npos ? path : path.substr(slash + 1));
  if (name.empty() || name == "." || name == ".." || name.find('\0') != std::string::npos)
    return std::nullopt;
  const std::string folder = slash == std::string_view::npos ? "."
                             : slash == 0                    ? "/"
                                                             : std::string(path.substr(0, slash));
  const std::optional<std::string> parent = RealPath(folder);
  if (!parent) return std::nullopt;
  const UniqueFd parentFd(open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat st {};
  if (!parentFd || fstatat(parentFd.Get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  const std::string original = Join(*parent, name);
  const std::optional<OpenTrash> trash = OpenTrashFor(*parent, geteuid());
  // A file inside the trash stays there; the trash cannot hold itself.
  if (!trash || IsWithin(original, trash->folder)) return std::nullopt;
  return MoveInto(*trash, parentFd.Get(), name, original);
}

}  // namespace zo::platform
