#include "foundation/system/zoFileListings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/system/zoFileDates.h"
#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoClock.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoStringSearch.h"

namespace zo {
namespace {

// An archive that is discarded (left unchanged on disk) unless it is closed successfully.
using ZipArchive = std::unique_ptr<zip_t, decltype([](zip_t* z) { zip_discard(z); })>;

// The text up to and with the last "/"; empty when there is none.
StringView FolderPart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? StringView{} : path.substr(0, slash + 1);
}

StringView NamePart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

bool AddEntry(zip_t* archive, const std::string& name, zip_source_t* source) {
  if (source == nullptr) return false;
  if (zip_file_add(archive, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);  // ownership passes to the archive only on success
    return false;
  }
  return true;
}

// The folder bytes to search for a path's name part ("./" for a bare name).
std::string SearchFolder(StringView folder) { return folder.empty() ? std::string("./") : StringToUtf8(folder); }

// Every entry (any attribute, "." and ".." included) matching the name mask of path.
std::vector<posix::FoundEntry> EntriesMatching(StringView path) {
  return posix::FindEntries(SearchFolder(FolderPart(path)), StringToUtf8(NamePart(path)), posix::kAttrAny);
}

// Folders and the value 8 are never listed as files.
bool IsFileEntry(const posix::FoundEntry& entry) {
  return (entry.attributes & (posix::kAttrDirectory | 8U)) == 0;
}

// Adds the files of Path (folder and name mask) that Keep(entry, full name) accepts to FileList, which
// becomes sorted without duplicates; the count added. A failure ends the listing with what it found.
template <class Keep>
uint32_t ListFiles(StringView Path, TStringList& FileList, Keep keep) {
  uint32_t count = 0;
  try {
    FileList.SetSorted(true);
    FileList.SetDuplicates(dupIgnore);
    const String folder(FolderPart(Path));
    for (const posix::FoundEntry& entry : EntriesMatching(Path)) {
      if (!IsFileEntry(entry)) continue;
      const String full = folder + Utf8ToString(entry.name);
      if (!keep(entry, full)) continue;
      FileList.Add(full);
      ++count;
    }
  } catch (...) {  // a listing that fails answers what it found so far
  }
  return count;
}

// Anything at all (".", ".." included) matches path's name mask.
bool AnythingMatches(StringView path) { return !EntriesMatching(path).empty(); }

// Days counted from local midnight as minutes; 0 stays 0.
uint32_t DaysToMinutes(uint32_t days) {
  if (days == 0) return 0;
  const time_t now = std::chrono::system_clock::to_time_t(CurrentClock().Now());
  struct tm local {};
  if (localtime_r(&now, &local) == nullptr) throw std::runtime_error("no local time");
  const int64_t sinceMidnight = int64_t{local.tm_hour} * 60 + local.tm_min;
  const uint64_t minutes = (static_cast<uint64_t>(days) - 1) * 1440 + static_cast<uint64_t>(sinceMidnight);
  if (minutes > UINT32_MAX) throw std::overflow_error("days out of range");
  return static_cast<uint32_t>(minutes);
}

// ---- Unpacking ----

// An archive opened for reading, closed without writing anything back.
ZipArchive OpenForReading(StringView zipFile) {
  int error = 0;
  return ZipArchive(zip_open(StringToUtf8(zipFile).c_str(), ZIP_RDONLY, &error));
}

// True when the entry is stored as a symbolic link (Unix mode in the external attributes).
bool IsLinkEntry(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) < 0) return true;
  return system == ZIP_OPSYS_UNIX && S_ISLNK(attributes >> 16);
}

// The entry name as a relative "/" path of checked parts, "\" counting as "/" as well; empty when the
// name could leave the target folder (absolute, drive, "..", empty or control-character parts).
// A trailing "/" (folder entry) is kept.
std::string CheckedEntryName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.empty() || name.front() == '/' || (name.size() >= 2 && name[1] == ':')) return {};
  const bool folder = name.back() == '/';
  if (folder) name.pop_back();
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    if (part.empty() || part == "." || part == "..") return {};
    for (const char c : part)
      if (static_cast<unsigned char>(c) < 32 || c == 127) return {};
    start = end + 1;
  }
  return folder ? name + "/" : name;
}

// What one unpacking has written, removed again unless the unpacking keeps it: a failed unzip leaves
// nothing behind, not even the folders it made.
class WrittenFiles {
 public:
  WrittenFiles() = default;
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
  ~WrittenFiles() {
    if (kept_) return;
    for (const std::string& file : files_) unlink(file.c_str());
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) rmdir(it->c_str());
  }

  void AddFile(std::string path) { files_.push_back(std::move(path)); }
  void AddFolder(std::string path) { folders_.push_back(std::move(path)); }
  void Keep() noexcept { kept_ = true; }

 private:
  std::vector<std::string> files_;
  std::vector<std::string> folders_;  // in creation order, parents first
  bool kept_ = false;
};

// Creates every missing level of folder (ending with "/"), as CreatePath does, recording the levels
// made; true when folder is a folder afterwards.
bool MakeTargetFolder(const std::string& folder, WrittenFiles& written) {
  for (size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
    std::string level = folder.substr(0, slash + 1);
    if (mkdir(level.c_str(), 0777) == 0) written.AddFolder(std::move(level));
  }
  struct stat info {};
  return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates the folders of relative (parts checked) below base, which must exist; a part that exists as
// anything but a real folder (a link included) fails.
bool MakeFoldersBelow(const std::string& base, std::string_view relative, WrittenFiles& written) {
  std::string path = base;
  size_t start = 0;
  while (start < relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string_view::npos) break;  // the rest is the file name
    path.append(relative.substr(start, end - start)).push_back('/');
    if (mkdir(path.c_str(), 0777) == 0) {
      written.AddFolder(path);
    } else if (errno != EEXIST) {
      return false;
    }
    struct stat info {};
    const std::string part = path.substr(0, path.size() - 1);  // a trailing "/" would follow a link
    if (lstat(part.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    start = end + 1;
  }
  return true;
}

// Copies entry index to fd, at most limit bytes; the count written, or -1 on failure, when the
// entry holds more than limit or other than the size its header names.
int64_t WriteEntry(zip_t* archive, zip_uint64_t index, int fd, int64_t limit) {
  using ZipFileHandle = std::unique_ptr<zip_file_t, decltype([](zip_file_t* f) { zip_fclose(f); })>;
  zip_stat_t stat;
  zip_stat_init(&stat);
  if (zip_stat_index(archive, index, 0, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0) return -1;
  ZipFileHandle entry(zip_fopen_index(archive, index, 0));
  if (!entry) return -1;
  std::vector<char> buffer(64 * 1024);
  int64_t total = 0;
  for (;;) {
    const zip_int64_t got = zip_fread(entry.get(), buffer.data(), buffer.size());
    if (got < 0) return -1;
    if (got == 0) return static_cast<zip_uint64_t>(total) == stat.size ? total : -1;
    total += got;
    if (total > limit) return -1;
    if (!posix::WriteAll(fd, buffer.data(), static_cast<size_t>(got))) return -1;
  }
}

}  // namespace

bool FileListings::AddFileToZip(StringView InFile, StringView ZipFile, AnsiStringView Data) {
  try {
    if (!FileOperations::FileExists(InFile) && strings_detail::TrimView(Data).empty()) return false;
    const std::string name = StringToUtf8(NamePart(InFile));
    if (name.empty()) return false;
    int error = 0;
    ZipArchive archive(zip_open(StringToUtf8(ZipFile).c_str(), ZIP_CREATE, &error));
    if (!archive) return false;
    if (zip_set_archive_comment(archive.get(), nullptr, 0) < 0) return false;
    // The archive reads the source when it is closed, so Data must outlive zip_close: it does.
    zip_source_t* source = Data.empty()
                               ? zip_source_file(archive.get(), StringToUtf8(InFile).c_str(), 0, -1)
                               : zip_source_buffer(archive.get(), Data.data(), Data.size(), 0);
    if (!AddEntry(archive.get(), name, source)) return false;
    if (zip_close(archive.get()) < 0) return false;  // the guard discards the failed archive
    archive.release();
    return true;
  } catch (...) {  // the contract: every failure is false
    return false;
  }
}

bool FileListings::AddFilesToZip(const TStrings& InFiles, StringView ZipFile) {
  try {
    int error = 0;
    ZipArchive archive(zip_open(StringToUtf8(ZipFile).c_str(), ZIP_CREATE, &error));
    if (!archive) return false;
    if (zip_set_archive_comment(archive.get(), nullptr, 0) < 0) return false;
    for (int32_t i = 0; i < InFiles.Count(); ++i) {
      const String& file = InFiles.Get(i);
      const std::string bytes = StringToUtf8(file);
      const std::string name = StringToUtf8(NamePart(file));
      // The archive reads its sources only when it is saved: test readability now, so a bad file
      // fails before anything is written.
      if (name.empty() || !posix::OpenPath(bytes, O_RDONLY)) return false;
      if (!AddEntry(archive.get(), name, zip_source_file(archive.get(), bytes.c_str(), 0, -1))) return false;
    }
    if (zip_close(archive.get()) < 0) return false;
    archive.release();
    return true;
  } catch (...) {
    return false;
  }
}

bool FileListings::GetFileFromZip(StringView Outfile, StringView ZipFile, const ZipLimits& Limits) {
  try {
    ZipArchive archive = OpenForReading(ZipFile);
    if (!archive || zip_get_num_entries(archive.get(), 0) < 1 || IsLinkEntry(archive.get(), 0)) return false;
    posix::ReplacementFile out(StringToUtf8(Outfile));
    if (!out.Valid()) return false;
    if (WriteEntry(archive.get(), 0, out.Fd(), std::min(Limits.maxEntryBytes, Limits.maxTotalBytes)) < 0) return false;
    return out.Publish(true);
  } catch (...) {
    return false;
  }
}

namespace {

// The body of GetFilesFromZip: true when every entry was unpacked; throws what the lists throw.
bool UnpackArchive(StringView ZipFile, StringView TargetPath, TStrings& ContentFiles, const ZipLimits& Limits) {
  const String target = FileOperations::CheckPathExt(TargetPath);
  if (target.empty()) return false;
  ZipArchive archive = OpenForReading(ZipFile);
  if (!archive) return false;
  const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || count > Limits.maxEntries) return false;
  // Every name is checked before the first byte is written, so a hostile archive writes nothing.
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    if (raw == nullptr || IsLinkEntry(archive.get(), static_cast<zip_uint64_t>(i))) return false;
    names.push_back(CheckedEntryName(raw));
    if (names.back().empty()) return false;
  }
  const std::string base = StringToUtf8(target);
  WrittenFiles written;
  if (!MakeTargetFolder(base, written)) return false;
  int64_t budget = Limits.maxTotalBytes;
  for (zip_int64_t i = 0; i < count; ++i) {
    const std::string& name = names[static_cast<size_t>(i)];
    if (!MakeFoldersBelow(base, name, written)) return false;
    if (name.back() == '/') continue;  // a folder entry: its folder now exists
    const String fresh =
        FileOperations::CreateFreeFile(target + Utf8ToString(name), 99999999, u"-", false, false);
    if (fresh.empty()) return false;
    written.AddFile(StringToUtf8(fresh));
    posix::UniqueFd fd = posix::OpenPath(StringToUtf8(fresh), O_WRONLY | O_TRUNC | O_NOFOLLOW);
    if (!fd || fchmod(fd.Get(), 0600) != 0) return false;
    const int64_t size =
        WriteEntry(archive.get(), static_cast<zip_uint64_t>(i), fd.Get(), std::min(Limits.maxEntryBytes, budget));
    if (size < 0) return false;
    budget -= size;
    ContentFiles.Add(fresh);
  }
  written.Keep();
  return true;
}

}  // namespace

bool FileListings::GetFilesFromZip(StringView ZipFile, StringView TargetPath, TStrings& ContentFiles,
                                   const ZipLimits& Limits) {
  bool unpacked = false;
  try {
    ContentFiles.Clear();
    unpacked = UnpackArchive(ZipFile, TargetPath, ContentFiles, Limits);
  } catch (...) {  // the contract: every failure is false
  }
  if (!unpacked) ContentFiles.Clear();  // what it named is gone again
  return unpacked;
}

uint32_t FileListings::GetFileListByFileAgeInMinutes(StringView Path, uint32_t Minutes, TStringList& FileList,
                                                     TFileAge FileAge, int32_t Attributes, int32_t MaxFiles) {
  uint32_t count = 0;
  try {
    FileList.SetSorted(true);
    FileList.SetDuplicates(dupIgnore);
    const String folder(FolderPart(Path));
    for (const posix::FoundEntry& entry : EntriesMatching(Path)) {
      const bool skipped = !IsFileEntry(entry) || (entry.attributes & static_cast<uint32_t>(Attributes)) == 0;
      if (!skipped) {
        const String full = folder + Utf8ToString(entry.name);
        bool taken = Minutes == 0;
        if (!taken) {
          const int64_t age = FileOperations::GetFileAgeInMinutes(full);
          taken = FileAge == faYounger ? age <= static_cast<int64_t>(Minutes) : age >= static_cast<int64_t>(Minutes);
        }
        if (taken) {
          FileList.Add(full);
          ++count;
        }
      }
      if (MaxFiles >= 1 && FileList.Count() >= MaxFiles) break;
    }
  } catch (...) {  // a failure ends the listing with the count reached
  }
  return count;
}

uint32_t FileListings::GetFileListByFileAgeInDays(StringView Path, uint32_t Days, TStringList& FileList,
                                                  TFileAge FileAge, int32_t Attributes, int32_t MaxFiles) {
  try {
    return GetFileListByFileAgeInMinutes(Path, DaysToMinutes(Days), FileList, FileAge, Attributes, MaxFiles);
  } catch (...) {
    return 0;
  }
}

uint32_t FileListings::GetFileListByFileAgeBetweenInMinutes(StringView Path, uint32_t FromMinutes, uint32_t ToMinutes,
                                                            TStringList& FileList) {
  return ListFiles(Path, FileList, [&](const posix::FoundEntry&, const String& full) {
    const int64_t age = FileOperations::GetFileAgeInMinutes(full);
    return (FromMinutes == 0 || age >= static_cast<int64_t>(FromMinutes)) &&
           (ToMinutes == 0 || age <= static_cast<int64_t>(ToMinutes));
  });
}

uint32_t FileListings::GetFileListBetweenFileAgeInDays(StringView Path, uint32_t FromDays, uint32_t ToDays,
                                                       TStringList& FileList) {
  try {
    return GetFileListByFileAgeBetweenInMinutes(Path, DaysToMinutes(FromDays), DaysToMinutes(ToDays), FileList);
  } catch (...) {
    return 0;
  }
}

uint32_t FileListings::GetFileListByFileAgeBetweenDate(StringView Path, double FromDate, double ToDate,
                                                       TStringList& FileList) {
  return ListFiles(Path, FileList, [&](const posix::FoundEntry& entry, const String&) {
    const std::optional<double> written = posix::PackedLocalDateTime(entry.lastWrite);
    return written && *written >= FromDate && *written <= ToDate &&
           EqualsFileName(Utf8ToString(entry.name), Path);
  });
}

bool FileListings::EqualsFileName(StringView PathWithoutMask, StringView PathPossibleWithMask) {
  return StringSearch::EqualsExW(NamePart(PathWithoutMask), NamePart(PathPossibleWithMask), true, true, u"*", u"?");
}

namespace {

bool ContainsIgnored(StringView path, const TStrings* ignore) {
  if (ignore == nullptr) return false;
  const String upper = UpperCaseText(path);
  for (int32_t i = 0; i < ignore->Count(); ++i) {
    // An empty entry names no folder; it must not shut out every path.
    const String entry = UpperCaseText(ignore->Get(i));
    if (!entry.empty() && upper.find(entry) != String::npos) return true;
  }
  return false;
}

// The visible subfolders of folder (ending "/"), "." and ".." left out.
std::vector<posix::FoundEntry> SubFolders(StringView folder) {
  std::vector<posix::FoundEntry> found = posix::FindEntries(SearchFolder(folder), "*", posix::kAttrDirectory);
  std::erase_if(found, [](const posix::FoundEntry& e) {
    return (e.attributes & posix::kAttrDirectory) == 0 || e.name == "." || e.name == "..";
  });
  return found;
}

using Visited = std::set<std::pair<dev_t, ino_t>>;

void AddSubDirs(StringView searchPath, TStrings& result, const TStrings* ignore, bool recursive, Visited& visited) {
  if (ContainsIgnored(searchPath, ignore)) return;
  std::vector<String> level;
  for (const posix::FoundEntry& entry : SubFolders(searchPath)) {
    String folder = String(searchPath) + Utf8ToString(entry.name) + u"/";
    if (ContainsIgnored(folder, ignore)) continue;
    result.Add(folder);
    // A folder reached again (through a link) is listed but not entered, so a loop ends.
    if (visited.emplace(entry.device, entry.inode).second) level.push_back(std::move(folder));
  }
  if (!recursive) return;
  for (const String& folder : level) AddSubDirs(folder, result, ignore, true, visited);
}

}  // namespace

bool FileListings::GetSubDirs(StringView SSearchPath, TStrings& ResultList, const TStrings* IgnorePathes,
                              bool Recusive, bool AddRoot) {
  ResultList.BeginUpdate();
  struct EndUpdate {
    TStrings& list;
    ~EndUpdate() { list.EndUpdate(); }
  } guard{ResultList};
  if (ContainsIgnored(SSearchPath, IgnorePathes)) return false;
  if (AddRoot) ResultList.Add(String(SSearchPath));
  Visited visited;
  struct stat info {};
  if (stat(SearchFolder(SSearchPath).c_str(), &info) == 0) visited.emplace(info.st_dev, info.st_ino);
  AddSubDirs(SSearchPath, ResultList, IgnorePathes, Recusive, visited);
  return ResultList.Count() > 0;
}

bool FileListings::GetFlatPathList(StringView Root, TStrings& PathList) {
  for (const posix::FoundEntry& entry : SubFolders(FileOperations::CheckPathExt(Root))) {
    PathList.Add(Utf8ToString(entry.name));
  }
  return true;
}

bool FileListings::DirectoryIsEmpty(StringView Path) {
  const String folder = FileOperations::CheckPathExt(Path);
  struct stat info {};
  if (folder.empty() || stat(StringToUtf8(folder).c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
  for (const posix::FoundEntry& entry : posix::FindEntries(StringToUtf8(folder), "*", posix::kAttrAny)) {
    if (entry.name != "." && entry.name != "..") return false;
  }
  return true;
}

bool FileListings::DeleteDirectoryIsEmpty(StringView Path) {
  if (!DirectoryIsEmpty(Path)) return false;
  return rmdir(StringToUtf8(FileOperations::ErasePathExt(Path)).c_str()) == 0;
}

String FileListings::GetFileExtention(StringView FilePath) {
  const size_t dot = FilePath.rfind(u'.');
  return String(dot == StringView::npos ? FilePath : FilePath.substr(dot));
}

bool FileListings::GetFilePathesWithTypesInList(StringView AFilePath, const TStrings& AllowedList,
                                                TStrings& FilePathesResult, bool /*IsStarReplacerAllowed*/) {
  const String extension = GetFileExtention(AFilePath);
  bool failed = false;
  bool added = false;
  for (int32_t i = 0; i < AllowedList.Count(); ++i) {
    const String type = u"." + AllowedList.Get(i);
    if (!StringSearch::EqualsExW(type, extension, true, true, true, false)) continue;
    String path(AFilePath);
    if (!extension.empty()) {
      for (size_t at = path.find(extension); at != String::npos; at = path.find(extension, at + type.size())) {
        path.replace(at, extension.size(), type);
      }
    }
    if (path.size() >= type.size() &&
        UpperCaseText(StringView(path).substr(path.size() - type.size())) == UpperCaseText(type)) {
      FilePathesResult.Add(path);
      added = true;
    } else {
      failed = true;
    }
  }
  return added && !failed;
}

bool FileListings::GetValidFileTypesInList(StringView AFileName, const TStrings& AllowedList,
                                           TStrings& IncludedFileTypes, bool IsStarReplacerAllowed) {
  const String extension = GetFileExtention(AFileName);
  const bool all = IsStarReplacerAllowed && extension == u"*";
  const String wanted = UpperCaseText(strings_detail::TrimView(StringView(extension)));
  bool added = false;
  for (int32_t i = 0; i < AllowedList.Count(); ++i) {
    const String& entry = AllowedList.Get(i);
    if (all || UpperCaseText(strings_detail::TrimView(StringView(entry))) == wanted) {
      IncludedFileTypes.Add(entry);
      added = true;
    }
  }
  return added;
}

int32_t FileListings::GetFileTypesFromPathList(const TStrings& PathList, TStringList& ResultList) {
  ResultList.SetDuplicates(dupIgnore);
  for (int32_t i = 0; i < PathList.Count(); ++i) ResultList.Add(GetFileExtention(PathList.Get(i)));
  return ResultList.Count();
}

bool FileListings::FileTypeExists(const TStrings& FileList) {
  for (int32_t i = 0; i < FileList.Count(); ++i) {
    if (!AnythingMatches(FileList.Get(i))) return true;
  }
  return false;
}

bool FileListings::FileTypeExists(StringView Path, const TStrings& FileNameList) {
  for (int32_t i = 0; i < FileNameList.Count(); ++i) {
    if (AnythingMatches(String(Path) + FileNameList.Get(i))) return true;
  }
  return false;
}

}  // namespace zo
