// zoTempFolder.cpp: the daemon's own files in its temp folder (daemon).
#include "daemon/zoTempFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>
#include <utility>

#include "daemon/zoDaemonState.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoLogText.h"
#include "foundation/text/zoStrings.h"
#include "host/zoConsoleTools.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/office/zoMsgConvert.h"
#include "platform/office/zoOfficeProcess.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::daemon {
namespace {

using Clock = std::chrono::system_clock;

// Widths the name checks require: 16 upper-case hexadecimal digits of instance, at least 7 digits
// of number, 32 of id, and the 6 characters mkdtemp adds to a folder name.
constexpr size_t kInstanceDigits = 16;
constexpr size_t kIdDigits = 32;
constexpr size_t kNumberDigits = 7;
constexpr std::string_view kConversionWord = "-conversion-";
constexpr size_t kFolderSuffix = 6;  // the characters mkdtemp adds
constexpr uint64_t kMiB = uint64_t{1} << 20;

bool IsUpperHex(char c) noexcept { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }
bool IsDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsLowerAlnum(char c) noexcept { return IsDigit(c) || (c >= 'a' && c <= 'z'); }
bool IsAlnum(char c) noexcept { return IsLowerAlnum(c) || (c >= 'A' && c <= 'Z'); }

// Takes Count characters that all pass Test from the front of Text.
template <class Test>
bool Take(std::string_view& Text, size_t Count, Test&& Pass) noexcept {
  // The size test comes first, so Text.begin() + Count stays in range; on failure Text is left
  // untouched, though earlier Takes of a chain may already have consumed their parts.
  if (Text.size() < Count || !std::all_of(Text.begin(), Text.begin() + static_cast<ptrdiff_t>(Count), Pass)) {
    return false;
  }
  Text.remove_prefix(Count);
  return true;
}

bool TakeText(std::string_view& Text, std::string_view Prefix) noexcept {
  if (!Text.starts_with(Prefix)) return false;
  Text.remove_prefix(Prefix.size());
  return true;
}

// st_mtim's seconds and nanoseconds as one system_clock time, comparable with Cutoff and Since.
Clock::time_point ModifiedAt(const struct stat& Info) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
      std::chrono::seconds(Info.st_mtim.tv_sec) + std::chrono::nanoseconds(Info.st_mtim.tv_nsec)));
}

// The names in the folder open as Dir (a duplicate of it is read, so Dir stays usable).
std::vector<std::string> NamesIn(int Dir) {
  using Listing = std::unique_ptr<DIR, decltype([](DIR* p) { ::closedir(p); })>;
  std::vector<std::string> names;
  // fdopendir takes over the descriptor it is given and closedir closes it, so a dup is handed
  // over and released only once the listing exists; if fdopendir fails, walk closes it. The
  // listing includes "." and "..", which no name test accepts.
  platform::UniqueFd walk(::dup(Dir));
  if (!walk) return names;
  const Listing listing(::fdopendir(walk.Get()));
  if (listing == nullptr) return names;
  (void)walk.Release();  // the listing owns it now
  while (const dirent* entry = ::readdir(listing.get())) names.emplace_back(entry->d_name);
  return names;
}

// The real path of the folder part of Path (ending in "/"); empty when it cannot be resolved.
std::string RealFolderOf(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  // A path without "/" has no folder part and gives empty, so it never matches a real folder.
  if (slash == std::string::npos) return {};
  char real[PATH_MAX];
  if (::realpath(Path.substr(0, slash + 1).c_str(), real) == nullptr) return {};
  std::string folder = real;
  // realpath leaves no trailing slash except on "/"; appending one makes "/tmp/x/../a.pdf" give
  // "/tmp/", comparable with RealFolder("/tmp/").
  if (folder.back() != '/') folder += '/';
  return folder;
}

std::string RealFolder(const std::string& Folder) {
  char real[PATH_MAX];
  if (::realpath(Folder.c_str(), real) == nullptr) return {};
  std::string folder = real;
  if (folder.back() != '/') folder += '/';
  return folder;
}

// True when the file Path is marked as held by an unanswered request of another run of Own's instance:
// that run ended (one process of the machine serves an instance id), and the request with it.
bool HeldByEndedRun(const std::string& Path, const platform::RunMark& Own) {
  const std::optional<platform::RunMark> mark = platform::RequestMarkOf(Path);
  // Same instance but another run; a mark of this run or of another instance is left alone.
  return mark && mark->Instance == Own.Instance && mark->Run != Own.Run;
}

// Drops one leading dot: ".PDF" gives "PDF"; the lower-casing and filtering happen in
// NewTempFileName.
AnsiString LowerExtension(StringView Extension) {
  // Blob extensions carry their dot and are letters and digits only.
  return StringToAnsi(Extension.substr(Extension.starts_with(u'.') ? 1 : 0));
}

}  // namespace

AnsiString TempFileInstance(AnsiStringView InstanceToken) {
  return TzoMD5::GetMD5FromString(InstanceToken).substr(0, kInstanceDigits);
}

AnsiString NewTempFileName(AnsiStringView Instance, int64_t Number, AnsiStringView Extension) {
  AnsiString extension;
  // Characters other than ASCII letters and digits are dropped, the letters lower-cased: Extension
  // "P.d-F" gives "pdf".
  for (const char c : Extension) {
    if (IsAlnum(c)) extension += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return AnsiString(Instance) + "-" + TzoStrings::FillIntNull(Number, kNumberDigits) + "-" +
         TzoTools::CreateId() + "." + extension;
}

bool IsTempFileName(std::string_view Name) noexcept {
  if (!Take(Name, kInstanceDigits, IsUpperHex) || !TakeText(Name, "-")) return false;
  // The number runs to the next "-" and may exceed 7 digits once the counter grows; a 3-digit
  // number fails (3 < 7). The extension after "." may be empty.
  const size_t digits = Name.find('-');
  if (digits == std::string_view::npos || digits < kNumberDigits || !Take(Name, digits, IsDigit))
    return false;
  if (!TakeText(Name, "-") || !Take(Name, kIdDigits, IsUpperHex) || !TakeText(Name, ".")) return false;
  return std::all_of(Name.begin(), Name.end(), IsLowerAlnum);
}

bool IsConversionFolderName(std::string_view Name) noexcept {
  // Each step consumes its part of Name; the final empty test rejects anything after the 6
  // characters.
  return Take(Name, kInstanceDigits, IsUpperHex) && TakeText(Name, kConversionWord) &&
         Take(Name, kFolderSuffix, IsAlnum) && Name.empty();
}

bool IsStampJobFolderName(std::string_view Name) noexcept {
  return TakeText(Name, kStampJobFolderPrefix) && Take(Name, kFolderSuffix, IsAlnum) && Name.empty();
}

bool IsConverterJobFolderName(std::string_view Name) noexcept {
  return (TakeText(Name, platform::kOfficeJobFolderPrefix) ||
          TakeText(Name, platform::kMsgJobFolderPrefix)) &&
         Take(Name, kFolderSuffix, IsAlnum) && Name.empty();
}

std::optional<uint64_t> AvailableBytes(const std::string& Folder) {
  std::filesystem::path folder = std::filesystem::path(Folder).lexically_normal();
  if (folder.filename().empty()) folder = folder.parent_path();  // "a/b/" names "a/b"
  for (;;) {
    struct statvfs info {};
    // f_bavail counts blocks free to unprivileged users, in units of f_frsize.
    if (::statvfs(folder.c_str(), &info) == 0) return static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
    // Only a missing folder moves up: "/data/tmp/new" missing is measured at "/data/tmp"; any
    // other error, or running out of parents, gives none.
    if (errno != ENOENT || !folder.has_relative_path()) return std::nullopt;
    folder = folder.parent_path();
  }
}

String TempSpaceShortage(const std::string& Folder, uint64_t Needed, int32_t FloorMB) {
  if (FloorMB <= 0) return {};
  const std::optional<uint64_t> available = AvailableBytes(Folder);
  const uint64_t floor = static_cast<uint64_t>(FloorMB) * kMiB;
  // Free space that cannot be read means no refusal; the floor is compared before subtracting, so
  // available - floor cannot wrap.
  if (!available || (*available >= floor && *available - floor >= Needed)) return {};
  String text = u"too little free space in the temp folder (" +
                DecimalText(static_cast<int64_t>(*available / kMiB)) + u" MB free, ";
  // Needed rounds up to whole MiB: 1 byte shows as 1 MB. With FloorMB 100, 150 MiB free and 60 MiB
  // needed, only 50 MiB sit above the floor, giving "150 MB free, 60 MB needed, 100 MB kept free
  // by MinFreeTempMB".
  if (Needed > 0) text += DecimalText(static_cast<int64_t>((Needed + kMiB - 1) / kMiB)) + u" MB needed, ";
  return text + DecimalText(FloorMB) + u" MB kept free by MinFreeTempMB)";
}

TempSweep SweepTempFolder(const std::string& Folder, Clock::time_point Cutoff,
                          platform::RemovalClock::time_point Deadline, const platform::RunMark* Own) {
  TempSweep sweep;
  const platform::UniqueFd dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return sweep;
  // Every failure counts in Failed, but only the first kMostSweepFailures keep their name and
  // reason.
  const auto fail = [&sweep](platform::RemovalFailure Failure) {
    ++sweep.Failed;
    if (sweep.Failures.size() < kMostSweepFailures) sweep.Failures.push_back(std::move(Failure));
  };
  const auto unlink = [&](const std::string& name, size_t& count) {
    if (::unlinkat(dir.Get(), name.c_str(), 0) == 0) {
      ++count;
    } else if (errno != ENOENT) {
      fail({name, std::generic_category().message(errno)});
    }
  };
  // RequestMarkOf takes a full path, not a name relative to dir.
  const std::string prefix = Folder.ends_with('/') ? Folder : Folder + "/";
  for (const std::string& name : NamesIn(dir.Get())) {
    if (platform::RemovalClock::now() >= Deadline) break;
    struct stat info {};
    const bool folder =
        IsConversionFolderName(name) || IsStampJobFolderName(name) || IsConverterJobFolderName(name);
    if (!folder && !platform::IsWriterTempFileName(name)) {
      // AT_SYMLINK_NOFOLLOW stats a link itself, so S_ISREG rejects links as well as folders,
      // FIFOs and devices.
      if (::fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        continue;
      // A daemon-named file older than Cutoff goes for its age; any other regular file only when
      // it is the effective user's and marked by an ended run.
      if (IsTempFileName(name) && ModifiedAt(info) < Cutoff) {
        unlink(name, sweep.Removed);
      } else if (Own != nullptr && info.st_uid == ::geteuid() && HeldByEndedRun(prefix + name, *Own)) {
        // Of any name: the archive library names the copies it delivers.
        unlink(name, sweep.Unanswered);
      }
      continue;
    }
    // Held while it is removed, so a process starting to use it meanwhile cannot.
    const platform::UniqueFd abandoned = platform::PrivateFolder::TakeAbandoned(dir.Get(), name);
    // The type is read from the held descriptor, not the name: a regular file counts only under a
    // writer temp name, a directory only under a folder name; any other pairing stays.
    if (!abandoned || ::fstat(abandoned.Get(), &info) != 0) continue;
    if (S_ISREG(info.st_mode) && !folder) {
      unlink(name, sweep.Abandoned);
    } else if (S_ISDIR(info.st_mode) && folder) {
      // RemoveTree shares the sweep's Deadline; a tree neither done nor failed adds to no count.
      platform::TreeRemoval removal = platform::RemoveTree(dir.Get(), name, Deadline);
      if (removal.done) {
        ++sweep.Abandoned;
      } else if (removal.failure) {
        fail(std::move(*removal.failure));
      }
    }
  }
  return sweep;
}

size_t RemoveCopiesOfRun(const std::string& Folder, AnsiStringView Instance, Clock::time_point Since,
                         platform::RemovalClock::time_point Deadline) {
  size_t removed = 0;
  const platform::UniqueFd dir(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return removed;
  for (const std::string& name : NamesIn(dir.Get())) {
    if (platform::RemovalClock::now() >= Deadline) break;
    struct stat info {};
    // IsTempFileName already requires 16 hexadecimal digits first; starts_with narrows them to
    // this instance, and Since skips files older than the run.
    if (!IsTempFileName(name) || !name.starts_with(Instance) ||
        ::fstatat(dir.Get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
        ModifiedAt(info) < Since) {
      continue;
    }
    // A failed unlink is neither counted nor reported.
    if (::unlinkat(dir.Get(), name.c_str(), 0) == 0) ++removed;
  }
  return removed;
}

std::vector<String> SweepFailureLog::Untold(const TempSweep& Sweep) {
  std::vector<String> lines;
  // told_ is replaced by this sweep's names, so a name that stops failing and later fails again is
  // told again; failures beyond the first kMostSweepFailures are never named.
  std::unordered_set<std::string> failing;
  for (const platform::RemovalFailure& failure : Sweep.Failures) {
    failing.insert(failure.name);
    if (told_.contains(failure.name)) continue;
    lines.push_back(u"old temp file " + Utf8ToString(LogSafeUtf8(failure.name, platform::kLoggableTextCap)) +
                    u" could not be removed (" + Utf8ToString(failure.reason) + u")");
  }
  told_ = std::move(failing);
  return lines;
}

RequestTempFiles::RequestTempFiles(DaemonState& State)
    : state_(State),
      tempPath_(StringToUtf8(State.TempPath)),
      instance_(TempFileInstance(State.ConsoleTools != nullptr ? State.ConsoleTools->InstanceToken()
                                                               : AnsiString())) {
  const auto now =
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  // Nanoseconds since the epoch; the destructor stores 0 again.
  state_.TempFilesInUseSince.store(now);
}

RequestTempFiles::~RequestTempFiles() { state_.TempFilesInUseSince.store(0); }

const platform::RunMark& RequestTempFiles::Run() const noexcept { return state_.Run; }

std::string RequestTempFiles::NextPath(AnsiStringView Extension) {
  // Pre-increment: the first path is numbered 1.
  return tempPath_ + NewTempFileName(instance_, ++number_, Extension);
}

void RequestTempFiles::Add(const std::string& Path) {
  // taken_ keeps duplicates out, so files_ lists each path once, in the order first taken.
  if (taken_.insert(Path).second) files_.push_back(Path);
}

void RequestTempFiles::NoteDelivered(const std::string& Path) noexcept {
  try {
    // A file elsewhere is never the daemon's to touch.
    const std::string folder = RealFolderOf(Path);
    // Real folders are compared, so a path through a link or ".." into TempPath counts while a
    // file in a subfolder does not; the catch covers throwing string work.
    if (!folder.empty() && folder == RealFolder(tempPath_)) (void)platform::MarkRequestFile(Path, state_.Run);
  } catch (...) {  // NOLINT(bugprone-empty-catch): unmarked, the file waits for the sweep of old files
  }
}

void RequestTempFiles::Add(const TzoDocumentBlobs& Blobs) {
  for (const TzoDocumentBlob& blob : Blobs) {
    if (blob.Active && !blob.FileName.empty()) Add(StringToUtf8(blob.FileName));
  }
}

String RequestTempFiles::ConversionFolder() {
  // Made once, named instance + "-conversion-" so that IsConversionFolderName recognises a killed
  // run's folder.
  if (!conversion_) conversion_.emplace(tempPath_, std::string(instance_) + std::string(kConversionWord));
  return Utf8ToString(conversion_->Path()) + u"/";
}

void RequestTempFiles::Adopt(TzoDocumentBlobs& Blobs) {
  const std::string tempReal = RealFolder(tempPath_);
  // Empty without a conversion folder; an empty folder is rejected first, so this value then
  // matches nothing.
  const std::string conversionReal = conversion_ ? RealFolder(conversion_->Path()) : std::string();
  // Every file is identified before any is renamed: one file named by two paths gets one new name.
  using FileId = std::pair<dev_t, ino_t>;
  std::vector<std::pair<TzoDocumentBlob*, FileId>> found;
  for (TzoDocumentBlob& blob : Blobs) {
    if (!blob.Active || blob.FileName.empty()) continue;
    const std::string path = StringToUtf8(blob.FileName);
    // A file already the request's keeps its path and is not renamed twice.
    if (taken_.contains(path)) continue;
    const std::string folder = RealFolderOf(path);
    struct stat info {};
    // lstat rejects links and non-regular files; st_dev and st_ino identify a file whatever path
    // names it.
    if (folder.empty() || (folder != tempReal && folder != conversionReal) ||
        ::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
      continue;
    }
    found.emplace_back(&blob, FileId{info.st_dev, info.st_ino});
  }
  std::map<FileId, std::string> adopted;
  for (const auto& [blob, id] : found) {
    // The first blob of a file renames it; later blobs with the same id take the recorded path.
    auto [slot, fresh] = adopted.try_emplace(id);
    if (fresh) {
      const std::string path = StringToUtf8(blob->FileName);
      // Before it takes the daemon's name: a kill a moment later leaves it marked.
      (void)platform::MarkRequestFile(path, state_.Run);
      const std::string target = NextPath(LowerExtension(blob->Extension));
      // RENAME_NOREPLACE never overwrites a file already at target.
      const bool renamed =
          ::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0;
      if (renamed) {
        // Its age in the folder counts from now, whenever the file was written; and it is as private
        // as the files the daemon writes itself. Through a descriptor: a link put in its place
        // meanwhile is not followed.
        const platform::UniqueFd file(::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file) {
          ::futimens(file.Get(), nullptr);
          ::fchmod(file.Get(), S_IRUSR | S_IWUSR);
        }
      }
      // A failed rename keeps the old path but still takes it, so Settle or Discard removes it
      // later.
      slot->second = renamed ? target : path;
      Add(slot->second);
    }
    blob->FileName = Utf8ToString(slot->second);
  }
}

void RequestTempFiles::Settle(const TzoDocumentBlobs& Blobs) noexcept {
  std::unordered_set<std::string> named;
  try {
    for (const TzoDocumentBlob& blob : Blobs) {
      if (blob.Active && !blob.FileName.empty()) named.insert(StringToUtf8(blob.FileName));
    }
  } catch (...) {  // NOLINT: without the list nothing is known to be unused; the sweep takes the rest
    return;
  }
  for (const std::string& path : files_) {
    // Every file no active blob names is unlinked, its errors ignored.
    if (!named.contains(path)) {
      ::unlink(path.c_str());
    } else {
      platform::UnmarkRequestFile(path);  // answered, or the archive library's now
    }
  }
}

void RequestTempFiles::Discard() noexcept {
  // Unlink errors are ignored; the conversion folder goes with conversion_ when the object is
  // destroyed.
  for (const std::string& path : files_) ::unlink(path.c_str());
}

}  // namespace zo::daemon
