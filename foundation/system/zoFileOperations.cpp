// zoFileOperations.cpp: file and folder operations over the POSIX helpers.
#include "foundation/system/zoFileOperations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoDateTime.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStrings.h"

namespace zo {
namespace {

constexpr size_t kMaxFileNameLength = 256;
constexpr int kIdDigits = 6;
constexpr uint32_t kPlainFiles = posix::kAttrArchive;
constexpr uint32_t kPlainReadOnlyHidden = posix::kAttrArchive | posix::kAttrReadOnly | posix::kAttrHidden;

std::string Native(StringView path) { return StringToUtf8(path); }

StringView Trimmed(StringView text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && text[begin] <= 32) ++begin;
  while (end > begin && text[end - 1] <= 32) --end;
  return text.substr(begin, end - begin);
}

// Position after the last "/" (0 when there is none): where the name part begins.
size_t NameStart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? 0 : slash + 1;
}

StringView FolderPart(StringView path) { return path.substr(0, NameStart(path)); }
StringView NamePart(StringView path) { return path.substr(NameStart(path)); }

// The extension with its dot, only when the last "." lies in the name part; else empty.
StringView ExtensionPart(StringView path) {
  const size_t dot = path.rfind(u'.');
  return dot == StringView::npos || dot < NameStart(path) ? StringView() : path.substr(dot);
}

int64_t RoundHalfEven(double value) {
  const double lower = std::floor(value);
  const double fraction = value - lower;
  int64_t result = static_cast<int64_t>(lower);
  if (fraction > 0.5 || (fraction == 0.5 && (result & 1) != 0)) ++result;
  return result;
}

// Minutes from a file time (packed form) to now; 0 when the time has no packed form.
int64_t AgeInMinutes(const struct timespec& lastWrite) {
  const std::optional<double> written = posix::PackedLocalDateTime(lastWrite);
  if (!written) return 0;
  return RoundHalfEven((TzoDateTime::Now() - *written) * 1440.0);
}

// The local time of at as "yyyymmddhhnnsszzz", as the current time stamp text is written.
String TimeStampText(std::chrono::system_clock::time_point at) {
  return TzoDateTime::FormatDateTime(u"yyyymmddhhnnsszzz", TzoDateTime::InstantToDateTime(at));
}

enum class Probe { kFree, kTaken, kFailed };

// Walks the free-name candidates until probe answers kFree (the name) or kFailed ("").
template <class ProbeFn>
String WalkFreeNames(StringView destination, uint32_t maxRetry, StringView separator, bool alwaysAddId,
                     bool withLeadingZero, ProbeFn&& probe) {
  const StringView extension = ExtensionPart(destination);
  const StringView base = destination.substr(0, destination.size() - extension.size());
  const auto numbered = [&](String suffix) {
    String name(base);
    return name.append(separator).append(suffix).append(extension);
  };
  String candidate;
  Probe state = Probe::kTaken;
  for (uint32_t n = 1;; ++n) {
    if (n == 1 && !alwaysAddId) {
      candidate.assign(destination);
    } else {
      const String number = Widen(std::to_string(n));
      candidate = numbered(withLeadingZero ? TzoStrings::FillStrNullW(number, kIdDigits) : number);
    }
    state = probe(candidate);
    if (state != Probe::kTaken || n >= maxRetry) break;
  }
  // Time-stamped names, each at least a millisecond after the one before, so the walk ends even
  // under a clock that stands still.
  using Millis = std::chrono::time_point<std::chrono::system_clock, std::chrono::milliseconds>;
  Millis last{};
  while (state == Probe::kTaken) {
    Millis at = std::chrono::floor<std::chrono::milliseconds>(CurrentClock().Now());
    if (last != Millis{} && at <= last) at = last + std::chrono::milliseconds(1);
    last = at;
    candidate = numbered(TimeStampText(at));
    state = probe(candidate);
  }
  return state == Probe::kFree ? candidate : String();
}

// Whether a folder walk enters links to folders. Deletes never do: they act on the link, never on
// what lies behind it.
enum class Links { kFollow, kStay };

// The folders below root (which ends with "/"), depth-first pre-order; add(D, entry) is called for
// each folder D that contains(D) denies. ancestors holds the identities of the folders being walked.
template <class Contains, class Add>
void CollectFolders(const String& root, bool recursive, Links links, Contains& contains, Add& add,
                    std::vector<std::pair<dev_t, ino_t>>& ancestors) {
  for (const posix::FoundEntry& entry : posix::FindEntries(Native(root), "*.*", posix::kAttrDirectory)) {
    if ((entry.attributes & posix::kAttrDirectory) == 0 || entry.name == "." || entry.name == "..") continue;
    String folder = root;
    folder.append(Utf8ToString(entry.name)).push_back(u'/');
    if (contains(folder)) continue;
    add(folder, entry);
    if (!recursive || (entry.link && links == Links::kStay)) continue;
    const std::pair<dev_t, ino_t> identity{entry.device, entry.inode};
    if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) continue;  // a link loop
    ancestors.push_back(identity);
    CollectFolders(folder, true, links, contains, add, ancestors);
    ancestors.pop_back();
  }
}

template <class Contains, class Add>
void CollectFoldersFrom(const String& root, bool recursive, Links links, Contains& contains, Add& add) {
  std::vector<std::pair<dev_t, ino_t>> ancestors;
  struct stat info {};
  if (stat(Native(root.empty() ? StringView(u".") : StringView(root)).c_str(), &info) == 0) {
    ancestors.emplace_back(info.st_dev, info.st_ino);
  }
  CollectFolders(root, recursive, links, contains, add, ancestors);
}

// One folder of a walk, and whether it is a link to a folder.
struct WalkedFolder {
  String path;
  bool link = false;
};

// The folder part of source and, with subFolders, every folder below it; compared exactly, as the
// file system does. With Links::kStay links to folders are listed but not entered.
std::vector<WalkedFolder> WalkFolders(StringView source, bool subFolders, Links links) {
  const String root(FolderPart(source));
  std::vector<WalkedFolder> folders{{root, false}};
  if (!subFolders) return folders;
  std::unordered_set<String> seen;
  auto contains = [&](const String& folder) { return seen.count(folder) != 0; };
  auto add = [&](const String& folder, const posix::FoundEntry& entry) {
    seen.insert(folder);
    folders.push_back({folder, entry.link});
  };
  CollectFoldersFrom(root, true, links, contains, add);
  return folders;
}

// The folders whose files a mask-wide move or copy visits.
std::vector<String> SourceFolders(StringView source, bool subFolders) {
  std::vector<String> paths;
  for (WalkedFolder& folder : WalkFolders(source, subFolders, Links::kFollow)) paths.push_back(std::move(folder.path));
  return paths;
}

// The plain files of folder matching mask.
std::vector<posix::FoundEntry> FilesIn(const String& folder, StringView mask, uint32_t wanted) {
  return posix::FindEntries(Native(folder), Native(mask), wanted);
}

bool IsExecutableExtension(StringView name) {
  const String extension = LowerCaseText(ExtensionPart(name));
  return extension == u".dll" || extension == u".exe" || extension == u".com" || extension == u".sys";
}

bool MoveNoReplace(const std::string& source, const std::string& target) {
  if (posix::RenameNoReplace(source, target)) return true;
  if (errno != EXDEV) return false;
  // Across file systems a plain file is copied (completely, never over an existing target) and the
  // source removed afterwards; a move that cannot remove its source takes the copy back.
  struct stat info {};
  if (stat(source.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    errno = EXDEV;
    return false;
  }
  if (!posix::CopyRegularFile(source, target, false)) return false;
  if (unlink(source.c_str()) == 0) return true;
  const int error = errno;
  unlink(target.c_str());
  errno = error;
  return false;
}

}  // namespace

// ---- Existence, size and age ----

bool FileOperations::FileExists(StringView Path) {
  return !posix::FindEntries(Native(FolderPart(Path)), Native(NamePart(Path)), kPlainFiles).empty();
}

bool FileOperations::PathExists(StringView Path) {
  const String folder = CheckPathExt(FolderPart(Path));
  if (folder.empty()) return false;
  struct stat info {};
  return stat(Native(folder).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool FileOperations::FileIsInUse(StringView FileName) {
  if (!FileExists(FileName)) return false;
  return !posix::OpenWithMode(Native(FileName), posix::kOpenReadWrite | posix::kShareExclusive);
}

int64_t FileOperations::GetSizeOfFile(StringView Name) {
  if (Name.empty()) return 0;
  const auto found = posix::FindEntries(Native(FolderPart(Name)), Native(NamePart(Name)), posix::kAttrAny);
  return found.empty() ? 0 : found.front().size;
}

int64_t FileOperations::GetFileAgeInMinutes(StringView FileName) {
  const auto found =
      posix::FindEntries(Native(FolderPart(FileName)), Native(NamePart(FileName)), posix::kAttrAny);
  if (found.empty() || (found.front().attributes & posix::kAttrDirectory) != 0) return 0;
  return AgeInMinutes(found.front().lastWrite);
}

// ---- Path and name helpers ----

String FileOperations::CheckPathExt(StringView Path) {
  String path(Trimmed(Path));
  if (!path.empty() && path.back() != u'/') path.push_back(u'/');
  return path;
}

String FileOperations::ErasePathExt(StringView Path) {
  StringView path = Trimmed(Path);
  if (!path.empty() && path.back() == u'/') path.remove_suffix(1);
  return String(path);
}

String FileOperations::CheckFileExtension(StringView Extension, bool ToLowercase) {
  String extension(Trimmed(Extension));
  if (!extension.empty() && extension.front() != u'.') extension.insert(extension.begin(), u'.');
  return ToLowercase ? LowerCaseText(extension) : extension;
}

String FileOperations::ExtractPureFileName(StringView Path) {
  const StringView name = NamePart(Path);
  const size_t dot = name.rfind(u'.');
  return String(dot == StringView::npos ? name : name.substr(0, dot));
}

String FileOperations::ConvertToFileName(StringView Str) {
  String name = TzoStrings::ApplyTzoCharset(Str, kFileNameCharSet, true);
  if (name.size() <= kMaxFileNameLength) return name;
  const size_t dot = name.rfind(u'.');
  const StringView text(name);
  const StringView extension = dot == StringView::npos ? StringView() : text.substr(dot);
  StringView pure = dot == StringView::npos ? text : text.substr(0, dot);
  if (pure.empty()) pure = u"_";
  const size_t keep = extension.size() < kMaxFileNameLength ? kMaxFileNameLength - extension.size() : 1;
  String result(pure.substr(0, keep));
  result.append(extension);
  if (result.size() > kMaxFileNameLength) result.resize(kMaxFileNameLength);
  return result;
}

String FileOperations::GetFreeFileName(StringView Destination, uint32_t MaxRetry, StringView Separator,
                                       bool AlwaysAddId, bool WithLeadingZero) {
  return WalkFreeNames(Destination, MaxRetry, Separator, AlwaysAddId, WithLeadingZero,
                       [](const String& name) { return FileExists(name) ? Probe::kTaken : Probe::kFree; });
}

String FileOperations::CreateFreeFile(StringView Destination, uint32_t MaxRetry, StringView Separator,
                                      bool AlwaysAddId, bool WithLeadingZero) {
  return WalkFreeNames(
      Destination, MaxRetry, Separator, AlwaysAddId, WithLeadingZero, [](const String& name) {
        const posix::UniqueFd fd(open(Native(name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (fd) return Probe::kFree;
        return errno == EEXIST ? Probe::kTaken : Probe::kFailed;
      });
}

// ---- Folders ----

bool FileOperations::CreatePath(StringView Path, bool CheckExistence) {
  const StringView folder = FolderPart(Path);
  if (CheckExistence && PathExists(folder)) return true;
  bool created = false;
  for (size_t slash = folder.find(u'/'); slash != StringView::npos; slash = folder.find(u'/', slash + 1)) {
    // A level that exists or cannot be made is passed over; only the last one decides.
    created = mkdir(Native(folder.substr(0, slash + 1)).c_str(), 0777) == 0;
  }
  return created;
}

bool FileOperations::DeletePath(StringView Path, bool Recursive) {
  const StringView root = FolderPart(Path);
  if (root.empty()) return false;
  bool removedAll = true;
  const std::vector<WalkedFolder> folders = WalkFolders(root, Recursive, Links::kStay);
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    // A link to a folder goes as the link; the folder it names stays as it is.
    const bool removed = it->link ? unlink(Native(ErasePathExt(it->path)).c_str()) == 0
                                  : rmdir(Native(it->path).c_str()) == 0;
    if (!removed) removedAll = false;
  }
  return removedAll;
}

bool FileOperations::GetPathList(StringView Root, TStrings& PathList, bool AddRoot, bool Recursive) {
  const String root(FolderPart(Root));
  if (AddRoot) PathList.Add(root);
  auto contains = [&](const String& folder) { return PathList.IndexOf(folder) >= 0; };
  auto add = [&](const String& folder, const posix::FoundEntry&) { PathList.Add(folder); };
  CollectFoldersFrom(root, Recursive, Links::kFollow, contains, add);
  return true;
}

// ---- Single files ----

bool FileOperations::MoveFile32(StringView Source, StringView Destination) {
  return MoveNoReplace(Native(Source), Native(Destination));
}

bool FileOperations::CopyFile32(StringView Source, StringView Destination) {
  return CopyFile32(Source, Destination, kCopyFileFailIfExists);
}

bool FileOperations::CopyFile32(StringView Source, StringView Destination, uint32_t CopyFlags) {
  return posix::CopyRegularFile(Native(Source), Native(Destination),
                                (CopyFlags & kCopyFileFailIfExists) == 0);
}

bool FileOperations::ForceDeleteFile(StringView Filename) {
  return ForceDeleteFile(Filename, ForceDeleteSettings{});
}

bool FileOperations::ForceDeleteFile(StringView Filename, const ForceDeleteSettings& settings) {
  // The read-only attribute does not guard a name against unlink(2) here, so there is none to clear.
  const std::string path = Native(Filename);
  for (uint32_t attempt = 1;; ++attempt) {
    const bool deleted = settings.deleteFile ? settings.deleteFile(path) : unlink(path.c_str()) == 0;
    if (!deleted && settings.pause.count() > 0) std::this_thread::sleep_for(settings.pause);
    if (attempt >= settings.attempts || !FileExists(Filename)) break;
  }
  return !FileExists(Filename);
}

bool FileOperations::CreateBlankFile(StringView Filename) {
  if (FileExists(Filename)) return false;
  const posix::UniqueFd fd(open(Native(Filename).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  return static_cast<bool>(fd);
}

// ---- Many files at once ----

int32_t FileOperations::MoveFile32(StringView Source, StringView Destination, bool SubFolders,
                                   bool IgnoreFileAttributes, bool DeleteSourcePaths) {
  const String target(FolderPart(Destination));
  const std::vector<String> folders = SourceFolders(Source, SubFolders);
  const StringView mask = NamePart(Source);
  const uint32_t wanted = IgnoreFileAttributes ? kPlainReadOnlyHidden : kPlainFiles;
  int32_t moved = 0;
  for (const String& folder : folders) {
    const String targetFolder = target + folder.substr(folders.front().size());
    CreatePath(targetFolder, true);
    for (const posix::FoundEntry& entry : FilesIn(folder, mask, wanted)) {
      const std::string from = Native(folder) + entry.name;
      const std::string to = Native(targetFolder) + entry.name;
      const bool readOnly = (entry.attributes & posix::kAttrReadOnly) != 0;
      if (IgnoreFileAttributes && readOnly) posix::SetReadOnly(from, false);
      const bool ok = MoveNoReplace(from, to);
      if (ok) ++moved;
      // The attributes go with the file; a file that stayed gets them back rather than touching
      // whatever else owns the target name.
      if (IgnoreFileAttributes && readOnly) posix::SetReadOnly(ok ? to : from, true);
    }
  }
  if (DeleteSourcePaths) {
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
      posix::SetReadOnly(Native(ErasePathExt(*it)), false);
      DeletePath(*it, false);
    }
  }
  return moved;
}

int32_t FileOperations::CopyFile32(StringView Source, StringView Destination, bool SubFolders) {
  const String target(FolderPart(Destination));
  const std::vector<String> folders = SourceFolders(Source, SubFolders);
  const StringView mask = NamePart(Source);
  int32_t copied = 0;
  for (const String& folder : folders) {
    const String targetFolder = target + folder.substr(folders.front().size());
    CreatePath(targetFolder, true);
    for (const posix::FoundEntry& entry : FilesIn(folder, mask, kPlainFiles)) {
      if (posix::CopyRegularFile(Native(folder) + entry.name, Native(targetFolder) + entry.name, true))
        ++copied;
    }
  }
  return copied;
}

int32_t FileOperations::DeleteFile32(StringView Source, uint32_t AgeInMin, bool Subfolder,
                                     bool RetainExecutables) {
  const StringView mask = NamePart(Source);
  int32_t deleted = 0;
  for (const WalkedFolder& walked : WalkFolders(Source, Subfolder, Links::kStay)) {
    if (walked.link) continue;  // the files behind a link to a folder are not this folder's
    const String& folder = walked.path;
    for (const posix::FoundEntry& entry : FilesIn(folder, mask, kPlainFiles)) {
      if (AgeInMin != 0 && AgeInMinutes(entry.lastWrite) < static_cast<int64_t>(AgeInMin)) continue;
      const String name = Utf8ToString(entry.name);
      if (RetainExecutables && IsExecutableExtension(name)) continue;
      if (ForceDeleteFile(folder + name)) ++deleted;
    }
  }
  return deleted;
}

// ---- System folders ----

String FileOperations::GetTempPath() {
  const char* const tmp = std::getenv("TMPDIR");
  return CheckPathExt(Utf8ToString(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"));
}

String FileOperations::GetWinPath(bool /*UserSpecific*/) {
  throw Exception(std::string(kMsgNoWindowsFolder), "EOSError");
}

}  // namespace zo
