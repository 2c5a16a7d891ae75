/*
 * Reads and sets file times, reports file sizes, formats byte counts and finds free disk space on
 * a POSIX system. Times move between system timespecs and local date-time doubles, counted in days
 * from kUnixDateDelta, through LocalDateTime and FileTime, which convert via UTC with TzoDateTime.
 * Packed rounds a value through the packed form of posix::PackedLocalDateTime. Reading uses statx,
 * or posix::FindEntries where a name mask may match. Setting opens the file and changes a single
 * time slot with futimens. Conversion exceptions are caught, so failures come back as 0, -1 or
 * false.
 */
#include "foundation/system/zoFileDates.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <optional>
#include <string>

#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoDateTime.h"

namespace zo {
namespace {

constexpr double kSecondsPerDay = 86400.0;

std::string Native(StringView path) { return StringToUtf8(path); }

// The index just past the last "/", or 0 when there is none: "a/b.txt" gives 2, which splits it
// into the folder "a/" and the name "b.txt".
size_t NameStart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? 0 : slash + 1;
}

// The first entry of a directory search for path (any attribute).
std::optional<posix::FoundEntry> FirstEntry(StringView path) {
  const size_t start = NameStart(path);
  auto found = posix::FindEntries(Native(path.substr(0, start)), Native(path.substr(start)), posix::kAttrAny);
  if (found.empty()) return std::nullopt;
  return std::move(found.front());
}

// A file time as a local date-time value, to the millisecond; none when the zone cannot be queried.
std::optional<double> LocalDateTime(int64_t seconds, int64_t nanoseconds) {
  // Nanoseconds are rounded to whole milliseconds before they are added, so 999,600,000 ns becomes
  // 1000 ms and carries into the next second.
  const double millis = std::round(static_cast<double>(nanoseconds) / 1e6);
  // Whole days since the date-time epoch: seconds 86400 with 0 ns gives kUnixDateDelta + 1.
  const double utc = kUnixDateDelta + (static_cast<double>(seconds) + millis / 1000.0) / kSecondsPerDay;
  try {
    return TzoDateTime::GMTToLocaleDateTime(utc);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The local date-time value as a file time (to the millisecond); none when it cannot be converted.
std::optional<struct timespec> FileTime(double local) {
  double utc = 0;
  try {
    utc = TzoDateTime::LocaleDateTimeToGMT(local);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  const double millis = std::round((utc - kUnixDateDelta) * kSecondsPerDay * 1000.0);
  // Rejects NaN and infinity, and bounds the magnitude so the cast to int64_t below stays in
  // range.
  if (!std::isfinite(millis) || std::fabs(millis) > 9.2e15) return std::nullopt;
  const auto total = static_cast<int64_t>(millis);
  int64_t seconds = total / 1000;
  int64_t rest = total % 1000;
  // Integer division truncates toward zero, so negatives are moved down one second: total -1500
  // gives seconds -1 and rest -500, which becomes -2 and 500, that is -1.5 s.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  struct timespec at {};
  at.tv_sec = static_cast<time_t>(seconds);
  at.tv_nsec = static_cast<long>(rest * 1000000);
  return at;
}

// The local value in the packed form: seconds rounded down to even, years 1980 to 2107 only.
std::optional<double> Packed(double local) {
  const auto at = FileTime(local);
  if (!at) return std::nullopt;
  return posix::PackedLocalDateTime(*at);
}

// Creation time (birth time where recorded, else last write) and last-write time of path, links
// followed; none when path names nothing.
struct Times {
  struct timespec creation {};
  struct timespec lastWrite {};
};
std::optional<Times> TimesOf(const std::string& path) {
  struct statx info {};
  // Flags 0 follow links. A birth time is only asked for; stx_mask tells whether the file system
  // supplied one.
  if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &info) != 0) return std::nullopt;
  Times times;
  times.lastWrite = {static_cast<time_t>(info.stx_mtime.tv_sec), static_cast<long>(info.stx_mtime.tv_nsec)};
  times.creation = (info.stx_mask & STATX_BTIME) != 0 ? timespec{static_cast<time_t>(info.stx_btime.tv_sec),
                                                                 static_cast<long>(info.stx_btime.tv_nsec)}
                                                      : times.lastWrite;
  return times;
}

// A zone failure reads as 0, the same value the public getters give for a missing file.
double ToLocal(const struct timespec& at) { return LocalDateTime(at.tv_sec, at.tv_nsec).value_or(0); }

// Opens an existing file for writing (access as the open mode asks) or a folder for reading, which is
// all that setting its times needs.
posix::UniqueFd OpenForTimes(const std::string& path, int fileAccess) {
  // O_NONBLOCK keeps the open from waiting on a FIFO. A folder refuses write access with EISDIR,
  // so it is reopened read-only, which futimens accepts.
  posix::UniqueFd fd(::open(path.c_str(), fileAccess | O_CLOEXEC | O_NONBLOCK));
  if (!fd && errno == EISDIR) fd = posix::UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd;
}

// Sets the last-access (index 0) or last-write (index 1) time of fd, leaving the other as it is.
bool SetTime(int fd, size_t index, const struct timespec& at) {
  std::array<struct timespec, 2> times{};
  // UTIME_OMIT in both slots, then one slot overwritten, so only the chosen time changes.
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_nsec = UTIME_OMIT;
  times[index] = at;
  return futimens(fd, times.data()) == 0;
}

// B divided by divisor with two decimals, halves rounded away from zero, in integers (exact).
AnsiString Fixed2(int64_t b, uint64_t divisor) {
  // Unsigned negation gives the magnitude even for INT64_MIN, where negating the signed value
  // would overflow.
  const uint64_t magnitude = b < 0 ? 0 - static_cast<uint64_t>(b) : static_cast<uint64_t>(b);
  uint64_t whole = magnitude / divisor;
  const uint64_t rest = (magnitude % divisor) * 100;  // divisor <= 2^30: no overflow
  uint64_t cents = rest / divisor;
  // The remainder decides the rounding. 1023 over 1024 gives rest 102300, 99 cents and remainder
  // 924; 924·2 ≥ 1024 lifts this to 100 cents, so the result reads "1.00".
  if ((rest % divisor) * 2 >= divisor) ++cents;
  if (cents == 100) {
    cents = 0;
    ++whole;
  }
  // The sign appears only when the result is not zero: -1 byte prints "0.00", not "-0.00".
  AnsiString text = (b < 0 && (whole != 0 || cents != 0)) ? "-" : "";
  text += std::to_string(whole);
  text += '.';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

}  // namespace

double FileDates::GetFileCreationDate(StringView Fname) {
  const auto times = TimesOf(Native(Fname));
  return times ? ToLocal(times->creation) : 0;
}

double FileDates::GetFileChangeDate(StringView Fname) {
  const auto times = TimesOf(Native(Fname));
  return times ? ToLocal(times->lastWrite) : 0;
}

double FileDates::GetFileDateTime(StringView FileName) {
  const auto entry = FirstEntry(FileName);
  if (!entry) return 0;
  return posix::PackedLocalDateTime(entry->lastWrite).value_or(0);
}

double FileDates::GetCreationTimeOfFile(StringView AFileName) {
  const auto entry = FirstEntry(AFileName);
  if (!entry) return 0;
  // Joins the folder part with the matched name, so statx sees the real entry instead of the mask.
  const auto times = TimesOf(Native(AFileName.substr(0, NameStart(AFileName))) + entry->name);
  return times ? ToLocal(times->creation) : 0;
}

bool FileDates::SetFileTimesHelper(StringView FileName, double DateTime, TFileTimes Times) {
  // Opening comes first, so a missing or unwritable file fails before any time conversion.
  const posix::UniqueFd fd = OpenForTimes(Native(FileName), O_WRONLY);
  if (!fd) return false;
  const auto at = FileTime(DateTime);
  if (!at) return false;
  switch (Times) {
    case ftLastAccess:
      return SetTime(fd.Get(), 0, *at);
    case ftLastWrite:
      return SetTime(fd.Get(), 1, *at);
    case ftCreation:
      return false;  // no system call sets a birth time
  }
  // Reached only for a Times value outside the three cases.
  return false;
}

bool FileDates::SetFileLastWriteDate(StringView FileName, double DateTime) {
  return SetFileTimesHelper(FileName, DateTime, ftLastWrite);
}

bool FileDates::SetFileLastAccessDate(StringView FileName, double DateTime) {
  return SetFileTimesHelper(FileName, DateTime, ftLastAccess);
}

bool FileDates::SetFileCreationDate(StringView FileName, double DateTime) {
  return SetFileTimesHelper(FileName, DateTime, ftCreation);
}

bool FileDates::SetFileDate(StringView FileName, double NewDate) {
  const posix::UniqueFd fd = posix::OpenPath(Native(FileName), O_RDWR);
  if (!fd) return false;
  // Packing and then converting back stores the packed time itself: 10:00:03.700 is written as
  // 10:00:02.
  const auto packed = Packed(NewDate);
  if (!packed) return false;
  const auto at = FileTime(*packed);
  return at && SetTime(fd.Get(), 1, *at);
}

bool FileDates::TouchFile(StringView FileName) {
  const posix::UniqueFd fd = OpenForTimes(Native(FileName), O_WRONLY);
  if (!fd) return false;
  // Like SetFileDate, but the open also accepts a folder and needs only write access.
  const auto packed = Packed(TzoDateTime::Now());
  if (!packed) return false;
  const auto at = FileTime(*packed);
  return at && SetTime(fd.Get(), 1, *at);
}

bool FileDates::CopyFileDateAttribute(StringView SourceFilePath, StringView DestinationFilePath) {
  // Takes the source through the mask-aware GetCreationTimeOfFile. The setter's result is dropped.
  SetFileDate(DestinationFilePath, GetCreationTimeOfFile(SourceFilePath));
  return true;
}

bool FileDates::CopyFileAllDateAttribute(StringView SourceFilePath, StringView DestinationFilePath) {
  // SetFileTimesHelper refuses ftCreation, so only the last-write line changes the destination.
  SetFileCreationDate(DestinationFilePath, GetCreationTimeOfFile(SourceFilePath));
  SetFileLastWriteDate(DestinationFilePath, GetFileChangeDate(SourceFilePath));
  return true;
}

int64_t FileDates::GetFileSize(StringView SzFile) {
  if (!FileOperations::FileExists(SzFile)) return 0;
  const size_t start = NameStart(SzFile);
  // Attribute filter 0 here, where GetFileSizeEx uses kAttrAny.
  const auto found = posix::FindEntries(Native(SzFile.substr(0, start)), Native(SzFile.substr(start)), 0);
  return found.empty() ? 0 : found.front().size;
}

int64_t FileDates::GetFileSizeEx(StringView SzFile) {
  const auto entry = FirstEntry(SzFile);
  // -1 keeps a missing entry apart from an empty file.
  return entry ? entry->size : -1;
}

AnsiString FileDates::ByteToKb(int64_t B) { return Fixed2(B, 1024); }
AnsiString FileDates::ByteToMb(int64_t B) { return Fixed2(B, 1048576); }
AnsiString FileDates::ByteToGb(int64_t B) { return Fixed2(B, 1073741824); }

String FileDates::ByteToStr(int64_t B) {
  struct Unit {
    uint64_t size;
    const char* label;
  };
  // Largest unit first, so each later unit splits only what is left over.
  static constexpr std::array<Unit, 3> kUnits{{{1073741824, " GB"}, {1048576, " MB"}, {1024, " KB"}}};
  uint64_t rest = B < 0 ? 0 - static_cast<uint64_t>(B) : static_cast<uint64_t>(B);
  std::string text = B < 0 ? "-" : "";
  for (const Unit& unit : kUnits) {
    if (rest < unit.size) continue;
    // 2·2^30 + 5·2^20 + 10 gives "2 GB ", then "5 MB ", skips KB and ends with "10 Bytes".
    text += std::to_string(rest / unit.size) + unit.label + " ";
    rest %= unit.size;
  }
  // With rest 0 and nonzero B, as 1024 gives "1 KB ", the trailing space is dropped. B 0 gives "0
  // Bytes".
  if (rest != 0 || B == 0) {
    text += std::to_string(rest) + " Bytes";
  } else {
    text.pop_back();
  }
  return Widen(text);
}

int64_t FileDates::GetFreeDiskSpace(StringView Path, bool InMB) {
  size_t first = 0;
  size_t last = Path.size();
  while (first < last && Path[first] <= 32) ++first;
  while (last > first && Path[last - 1] <= 32) --last;
  std::string path = Native(Path.substr(first, last - first));
  // Only an absolute path with a single leading "/" is queried.
  if (path.empty() || path[0] != '/' || path.starts_with("//")) return -1;
  struct statvfs info {};
  // The nearest existing folder stands for a path that does not exist (yet).
  while (statvfs(path.c_str(), &info) != 0) {
    // Only a missing path or a missing folder in the path leads to the parent; any other error
    // gives -1.
    if (errno != ENOENT && errno != ENOTDIR) return -1;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const size_t slash = path.rfind('/');
    if (path == "/" || slash == std::string::npos) return -1;
    // "/data/new/file" tries "/data/new/" next, then trailing slashes are stripped and "/data/" is
    // tried; failing at "/" gives -1.
    path.resize(slash + 1);
  }
  // f_bavail counts blocks free to unprivileged callers, in units of f_frsize.
  const auto free = static_cast<int64_t>(static_cast<uint64_t>(info.f_bavail) * info.f_frsize);
  // Integer division rounds down to whole MiB.
  return InMB ? free / 1048576 : free;
}

}  // namespace zo
