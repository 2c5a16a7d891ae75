// zoFileSaveLoad.cpp: whole-file saves, loads and merges.
#include "foundation/system/zoFileSaveLoad.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <new>
#include <optional>
#include <string>

#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoException.h"

namespace zo {
namespace {

constexpr size_t kMaxData = INT32_MAX;

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Appends data at the end of the existing file; a write that fails is cut back to the old length.
bool AppendTo(const std::string& path, AnsiStringView data) {
  const posix::UniqueFd fd = posix::OpenWithMode(path, posix::kOpenReadWrite);
  if (!fd) return false;
  const off_t end = lseek(fd.Get(), 0, SEEK_END);
  if (end < 0) return false;
  if (posix::WriteAll(fd.Get(), data.data(), data.size())) return true;
  if (ftruncate(fd.Get(), end) != 0) {
    // Nothing more can be done; the result already says the save failed.
  }
  return false;
}

// Writes data as the file's new content beside it and renames it over the old one.
bool Replace(const std::string& path, AnsiStringView data) {
  posix::ReplacementFile out(path);
  if (!out.Valid() || !posix::WriteAll(out.Fd(), data.data(), data.size())) return false;
  out.AdoptTargetOwnership();
  return out.Publish(true);
}

bool Load(StringView fileName, AnsiString& data, uint16_t mode, std::optional<int32_t> maxSize) {
  try {
    const posix::UniqueFd fd = posix::OpenWithMode(StringToUtf8(fileName), mode);
    if (!fd) return false;
    struct stat info {};
    if (fstat(fd.Get(), &info) != 0) return false;
    size_t wanted = static_cast<size_t>(info.st_size);
    if (maxSize) {
      if (static_cast<int64_t>(*maxSize) < info.st_size) wanted = static_cast<size_t>(*maxSize);
    } else if (wanted > kMaxData) {
      return false;
    }
    data.clear();
    data.resize(wanted);
    return posix::ReadUpTo(fd.Get(), data.data(), wanted) == wanted;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

[[noreturn]] void ThrowOpenError(StringView fileName, int error) {
  std::string message = "Cannot open file \"";
  message.append(StringToUtf8(fileName)).append("\". ").append(posix::ErrorText(error));
  throw Exception(std::move(message), std::string(kFileOpenErrorClass));
}

}  // namespace

bool FileSaveLoad::SaveStringToFile(StringView FileName, AnsiStringView Data, bool Append, bool MD5Check,
                                    AnsiStringView MD5) {
  if (Data.size() > kMaxData) return false;
  try {
    const std::string path = StringToUtf8(FileName);
    // Any existing file takes the append, a hidden one too: replacing it would lose its content.
    const bool written = Append && IsRegularFile(path) ? AppendTo(path, Data) : Replace(path, Data);
    if (!written) return false;
    return !MD5Check || TzoMD5::GetMD5FromFile(FileName, kOpenReadShareDenyWrite) == MD5;
  } catch (const std::exception&) {  // a failing digest or allocation is a failed save
    return false;
  }
}

bool FileSaveLoad::LoadFileToString(StringView FileName, AnsiString& Data) {
  return Load(FileName, Data, kOpenReadShareDenyWrite, std::nullopt);
}

bool FileSaveLoad::LoadFileToString(StringView FileName, AnsiString& Data, uint16_t AccessMode) {
  return Load(FileName, Data, AccessMode, std::nullopt);
}

bool FileSaveLoad::LoadFileToString(StringView FileName, AnsiString& Data, int32_t MaxSize) {
  if (MaxSize < 0) return false;
  return Load(FileName, Data, kOpenReadShareDenyWrite, MaxSize);
}

bool FileSaveLoad::MergeFiles(StringView FirstFileName, StringView SecondFileName) {
  if (!FileOperations::FileExists(FirstFileName) || !FileOperations::FileExists(SecondFileName)) return false;
  const posix::UniqueFd first = posix::OpenWithMode(StringToUtf8(FirstFileName), posix::kOpenRead);
  if (!first) ThrowOpenError(FirstFileName, errno);
  const posix::UniqueFd second = posix::OpenWithMode(StringToUtf8(SecondFileName), posix::kOpenReadWrite);
  if (!second) ThrowOpenError(SecondFileName, errno);
  const off_t end = lseek(second.Get(), 0, SEEK_END);
  if (end < 0) throw Exception(std::string(kMsgStreamWriteError), std::string(kWriteErrorClass));
  const posix::CopyOutcome outcome = posix::CopyData(first.Get(), second.Get());
  if (outcome == posix::CopyOutcome::kDone) return true;
  if (ftruncate(second.Get(), end) != 0) {
    // The exception below reports the failure either way.
  }
  if (outcome == posix::CopyOutcome::kReadFailed) {
    throw Exception(std::string(kMsgStreamReadError), std::string(kReadErrorClass));
  }
  throw Exception(std::string(kMsgStreamWriteError), std::string(kWriteErrorClass));
}

}  // namespace zo
