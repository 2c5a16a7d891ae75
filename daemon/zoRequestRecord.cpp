// zoRequestRecord.cpp: the names of the files the document request in flight has in the temp folder
// (daemon).
#include "daemon/zoRequestRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/system/zoPosixFile.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/posix/zoFileIo.h"

namespace zo::daemon {
namespace {

// Far more than the names of any request: what lies beyond is not a record of ours.
constexpr size_t kLongestRecord = 1 << 20;

// The whole of the open record, up to kLongestRecord bytes.
std::string ReadRecord(int fd) {
  std::string bytes(kLongestRecord, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  return bytes;
}

// Removes Name from Dir when it is a regular file of this process's user.
bool RemoveOwnFile(int Dir, const std::string& Name) {
  struct stat info {};
  return posix::IsPlainFileName(Name) && !RequestRecord::IsRecordName(Name) && ::fstatat(Dir, Name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && ::unlinkat(Dir, Name.c_str(), 0) == 0;
}

}  // namespace

bool RequestRecord::Open(const std::string& Folder) noexcept {
  if (file_) return true;
  try {
    if (!folder_ || Folder != folderPath_) {
      folder_ = platform::UniqueFd(::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      folderPath_ = Folder;
    }
    if (!folder_) return false;
    file_ = platform::CreateTempFile(folder_.Get(), O_WRONLY, S_IRUSR | S_IWUSR, name_,
                                     platform::kRequestRecordSuffix);
    size_ = 0;
    return static_cast<bool>(file_);
  } catch (...) {  // no memory for a name: no record
    return false;
  }
}

void RequestRecord::Note(const std::string& Folder, std::string_view Name) noexcept {
  const std::scoped_lock lock(mutex_);
  if (!Open(Folder)) return;
  try {
    const std::string line = std::string(Name) + "\n";
    if (::pwrite(file_.Get(), line.data(), line.size(), static_cast<off_t>(size_)) ==
        static_cast<ssize_t>(line.size()))
      size_ += line.size();
  } catch (...) {  // NOLINT(bugprone-empty-catch): the name is left to the sweep of old files
  }
}

void RequestRecord::Clear() noexcept {
  const std::scoped_lock lock(mutex_);
  if (!file_) return;
  // Removed while still locked: no sweep can take it as left and remove what it names meanwhile.
  (void)::unlinkat(folder_.Get(), name_.c_str(), 0);
  file_.Reset();
}

bool RequestRecord::IsRecordName(std::string_view Name) noexcept {
  return platform::IsWriterTempFileName(Name, platform::kRequestRecordSuffix);
}

size_t RequestRecord::RemoveLeftFiles(int Dir, const std::string& Name) noexcept {
  if (!IsRecordName(Name)) return 0;
  size_t removed = 0;
  try {
    // Held while it is read and removed: a process starting to use it meanwhile cannot.
    const platform::UniqueFd record = platform::PrivateFolder::TakeAbandoned(Dir, Name);
    struct stat info {};
    if (!record || ::fstat(record.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
      return 0;
    const std::string names = ReadRecord(record.Get());
    for (size_t start = 0, end; (end = names.find('\n', start)) != std::string::npos; start = end + 1) {
      if (RemoveOwnFile(Dir, names.substr(start, end - start))) ++removed;
    }
    (void)::unlinkat(Dir, Name.c_str(), 0);
  } catch (...) {  // NOLINT(bugprone-empty-catch): what is left waits for the sweep of old files
  }
  return removed;
}

}  // namespace zo::daemon
