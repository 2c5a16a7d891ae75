#include "foundation/system/zoFileUtilities.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoSystemTools.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoPlaceholders.h"
#include "foundation/text/zoStringCompression.h"

namespace zo {
namespace {

constexpr std::string_view kOSErrorClass = "EOSError";
constexpr size_t kWipeBlockSize = 65536;
constexpr int32_t kDefaultWipePasses = 7;
constexpr size_t kMaxShortPath = 259;

std::string Native(StringView path) { return StringToUtf8(path); }

// The folder part of a native path, with its "/"; empty for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The byte a wipe pass writes over every byte of a block.
unsigned char PassValue(int32_t pass, std::mt19937& random) {
  if (pass <= 6) return pass % 2 == 1 ? 0x00 : 0xFF;
  if (pass == 7) return 0xF6;
  return static_cast<unsigned char>('A' + std::uniform_int_distribution<int>(0, 25)(random));
}

// Writes all of data at offset; false when fewer bytes were written.
bool WriteAllAt(int fd, const unsigned char* data, size_t size, off_t offset) noexcept {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<size_t>(written);
    offset += written;
  }
  return true;
}

// Reads up to size bytes at offset; the count read, -1 on an error.
ssize_t ReadAt(int fd, unsigned char* data, size_t size, off_t offset) noexcept {
  size_t done = 0;
  while (done < size) {
    const ssize_t got = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Overwrites the whole content of fd block by block; false on an input/output error.
bool OverwriteContent(int fd, int32_t passes) {
  std::vector<unsigned char> block(kWipeBlockSize);
  std::mt19937 random(std::random_device{}());
  off_t offset = 0;
  for (;;) {
    const ssize_t got = ReadAt(fd, block.data(), block.size(), offset);
    if (got < 0) return false;
    if (got == 0) return true;
    if (passes <= 0) passes = kDefaultWipePasses;
    const size_t size = static_cast<size_t>(got);
    for (int32_t pass = 1; pass <= passes; ++pass) {
      std::fill_n(block.begin(), size, PassValue(pass, random));
      if (!WriteAllAt(fd, block.data(), size, offset)) return false;
    }
    offset += got;
  }
}

// Renames path to a new GUID text in its folder times times; path follows the file. False on an error.
bool RenameToGuids(std::string& path, int32_t times) {
  for (int32_t i = 0; i < times; ++i) {
    std::string next = FolderOf(path);
    try {
      next.append(StringCompression::CreateGuidStr());
    } catch (const std::exception&) {
      return false;
    }
    if (!posix::RenameNoReplace(path, next)) return false;
    path = std::move(next);
  }
  return true;
}

}  // namespace

String FileUtilities::CreateUniqueFilename(StringView TempDirectory, StringView Ext) {
  const std::string folder = Native(FileOperations::CheckPathExt(TempDirectory));
  // Always four hex digits (0x1000..0xFFFF from a random start): with fewer, "~1" and "~10" would both
  // pad to "~1000000" and two calls could answer the same name.
  constexpr uint32_t kFirst = 0x1000;
  constexpr uint32_t kCount = 0x10000 - kFirst;
  std::random_device device;
  const uint32_t start = std::uniform_int_distribution<uint32_t>(0, kCount - 1)(device);
  for (uint32_t i = 0; i < kCount; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "~%X", kFirst + (start + i) % kCount);
    const posix::UniqueFd fd =
        posix::OpenPath(folder + name + ".tmp", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!fd && errno == EEXIST) continue;
    if (!fd) throw Exception(posix::ErrorText(errno), std::string(kOSErrorClass));
    std::string unique = name;
    unique.resize(8, '0');
    return Utf8ToString(folder + unique) + u"." + String(Ext);
  }
  throw Exception(posix::ErrorText(EEXIST), std::string(kOSErrorClass));
}

String FileUtilities::BuildPathStr(StringView InPath, bool CheckPathSuffix, StringView UserName,
                                   StringView HostName) {
  String path = Placeholders::CheckDefaultPlaceHolders(InPath, UserName, HostName);
  return CheckPathSuffix ? FileOperations::CheckPathExt(path) : path;
}

String FileUtilities::ShortPath(StringView Path, int32_t Maxlen) {
  if (static_cast<int64_t>(Path.size()) <= Maxlen) return String(Path);
  const size_t slash = Path.rfind(u'/');
  const StringView name = slash == StringView::npos ? Path : Path.substr(slash + 1);
  const int64_t room = int64_t{Maxlen} - static_cast<int64_t>(name.size()) - 4;
  size_t kept = 0;  // the head K is Path's first kept units; the rest R follows it
  for (;;) {
    const size_t next = Path.find(u'/', kept);
    if (next == StringView::npos) break;
    const int64_t firstSlashInRest = static_cast<int64_t>(next - kept) + 1;
    if (firstSlashInRest + static_cast<int64_t>(kept) >= room) break;
    kept = next + 1;
  }
  String result(Path.substr(0, kept));
  result.append(u".../").append(name);
  return result;
}

String FileUtilities::GetShortDOSPath(StringView SLongName) {
  struct stat info {};
  if (SLongName.empty() || SLongName.size() > kMaxShortPath || ::lstat(Native(SLongName).c_str(), &info) != 0) {
    throw Exception(u"unable to determine short path name from " + String(SLongName));
  }
  return String(SLongName);
}

String FileUtilities::GetSpecialFolder(int32_t Folder) {
  String path = SystemTools::GetSpecialFolderPath(Folder);
  if (path.size() > 1 && path.back() == u'/') path.pop_back();
  return path;
}

String FileUtilities::GetUserTempPath() {
  const String data = SystemTools::GetSpecialFolderPath(kCsidlLocalAppData);
  return data.empty() ? String() : data + u"Temp/";
}

bool FileUtilities::GetFileOwner(StringView FileName, String& Domain, String& Username) {
  struct stat info {};
  if (FileName.empty() || ::stat(Native(FileName).c_str(), &info) != 0) return false;
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(info.st_uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
    return false;
  }
  Username = Utf8ToString(found->pw_name);
  Domain = SystemTools::GetComputerName();
  return true;
}

platform::UniqueFd FileUtilities::CreateFileLock(StringView FileName) {
  if (FileName.empty()) return {};
  return posix::OpenWithMode(Native(FileName), posix::kOpenWrite | posix::kShareExclusive);
}

bool FileUtilities::ReleaseFileLock(platform::UniqueFd& Handle) {
  if (!Handle) return false;
  return ::close(Handle.Release()) == 0;
}

bool FileUtilities::WipeFile(StringView SzFilename, int32_t RewrittenTimes, int32_t RenameTimes) {
  if (SzFilename.empty()) return false;
  std::string path = Native(SzFilename);
  // O_NOFOLLOW: a link is never wiped through; the descriptor then stays on this one file while it is
  // renamed, so a name swapped in meanwhile is never truncated.
  posix::UniqueFd fd = posix::OpenPath(path, O_RDWR | O_NOFOLLOW);
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  bool ok = OverwriteContent(fd.Get(), RewrittenTimes);
  // The passes must reach the disk before the truncation lets the file system drop the dirty pages.
  if (::fsync(fd.Get()) != 0) ok = false;
  if (!RenameToGuids(path, RenameTimes)) ok = false;
  if (::ftruncate(fd.Get(), 0) != 0) ok = false;
  if (::close(fd.Release()) != 0) ok = false;
  if (::unlink(path.c_str()) != 0) ok = false;
  return ok;
}

void FileUtilities::SecureDeleteFiles(StringView APath, StringView AFindMask, bool AWithSub,
                                      int32_t RewrittenTimes, int32_t RenameTimes) {
  if (APath.empty() || AFindMask.empty()) return;
  const String folder = FileOperations::CheckPathExt(APath);
  const std::string native = Native(folder);
  for (const posix::FoundEntry& entry : posix::FindEntries(native, Native(AFindMask), posix::kAttrAny)) {
    if (entry.name == "." || entry.name == "..") continue;
    WipeFile(folder + Utf8ToString(entry.name), RewrittenTimes, RenameTimes);
  }
  if (!AWithSub) return;
  for (const posix::FoundEntry& entry : posix::FindEntries(native, "*.*", posix::kAttrAny)) {
    if (entry.name == "." || entry.name == ".." || (entry.attributes & posix::kAttrDirectory) == 0) continue;
    struct stat info {};
    // Searches follow links; a link to a folder (perhaps outside this tree) is never entered.
    if (::lstat((native + entry.name).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
    SecureDeleteFiles(folder + Utf8ToString(entry.name), AFindMask, AWithSub, RewrittenTimes, RenameTimes);
  }
}

}  // namespace zo
