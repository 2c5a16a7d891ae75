/*
 * Copies, moves and mirrors files, choosing how an existing destination is handled from a
 * TzoEXISTS_MODE: overwrite it, pick a free name beside it, or skip it when it matches. Two files
 * count as equal when their MD5 digests match, and the two-argument CompareFile hashes both files
 * in full. The keeping-path copies build their target with KeptTarget, create its folders, and
 * then go through CopyFile32 or StreamCopyFile. SyncCopyFile32 first copies masked files into a
 * mirror tree and then removes mirror files and folders that the source no longer has, skipping
 * symbolic links on both sides.
 */
#include "foundation/system/zoFileCopies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

#include "foundation/system/zoFileDates.h"
#include "foundation/system/zoFileOperations.h"
#include "foundation/system/zoMD5.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/system/zoProcessTools.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringSearch.h"
#include "platform/trash/zoTrash.h"

namespace zo {
namespace {

// Text after the last '/', or the whole path when it has none; for example "/a/b.txt" gives
// "b.txt".
StringView NamePart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

// Keeps the trailing slash, so "/a/b.txt" gives "/a/"; a path without a slash gives an empty view.
StringView FolderPart(StringView path) {
  const size_t slash = path.rfind(u'/');
  return slash == StringView::npos ? StringView() : path.substr(0, slash + 1);
}

std::string Native(StringView path) { return StringToUtf8(path); }

String FreeName(StringView destination) {
  return FileOperations::GetFreeFileName(destination, 99999999, u"-", false, false);
}

// Only the name parts are compared, so the folders never matter; for example "/x/f.txt" and
// "/y/f.txt" match.
bool SameNames(StringView one, StringView two) {
  return StringSearch::EqualsW(NamePart(one), NamePart(two), false, true);
}

// The target of the keeping-path copies, or none when the kept part of source has a "." or ".."
// segment.
std::optional<String> KeptTarget(StringView source, StringView startPath) {
  // The kept part starts at the first '/'. An absolute "/home/u/f.txt" with start "/backup" gives
  // "/backup/home/u/f.txt", while a relative "dir/f.txt" keeps only "/f.txt".
  const size_t slash = source.find(u'/');
  const StringView kept = slash == StringView::npos ? source : source.substr(slash);
  // Using <= visits every segment, including an empty last one; empty segments are neither "." nor
  // "..", so they pass.
  for (size_t pos = 0; pos <= kept.size();) {
    size_t end = kept.find(u'/', pos);
    if (end == StringView::npos) end = kept.size();
    const StringView segment = kept.substr(pos, end - pos);
    if (segment == u"." || segment == u"..") return std::nullopt;
    pos = end + 1;
  }
  String joined(startPath);
  joined += kept;
  size_t first = 0;
  // Characters up to 32 (space and control codes) are trimmed from both ends of the joined path.
  size_t last = joined.size();
  while (first < last && joined[first] <= 32) ++first;
  while (last > first && joined[last - 1] <= 32) --last;
  String target;
  target.reserve(last - first);
  for (size_t i = first; i < last; ++i) {
    // Drops a '/' that follows a kept '/', so "/backup//home" becomes "/backup/home". The
    // condition i > first + 1 lets a doubled slash at the very start survive.
    if (joined[i] == u'/' && i > first + 1 && !target.empty() && target.back() == u'/') continue;
    target += joined[i];
  }
  return target;
}

// True when path (below root, both "/"-terminated folders) passes through a link: mirrors never
// follow one out of their folders.
bool PassesLink(const String& root, const String& path) {
  // The search starts at root.size(), so the slash that ends root is skipped and only folders
  // below root are tested. For root "/s/" and path "/s/a/b/", it lstats "/s/a" and then "/s/a/b".
  // A failing lstat counts as no link.
  for (size_t pos = path.find(u'/', root.size()); pos != String::npos; pos = path.find(u'/', pos + 1)) {
    struct stat info {};
    if (lstat(Native(StringView(path).substr(0, pos)).c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return true;
  }
  return false;
}

bool IsLink(const String& path) {
  struct stat info {};
  return lstat(Native(path).c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Copies source over target by content through a temp file beside the target; throws on failure.
void StreamCopy(StringView source, StringView target) {
  // A failure to open the source, copy the data or publish the result throws an Exception that
  // carries the text for errno.
  const posix::UniqueFd in = posix::OpenWithMode(Native(source), posix::kOpenRead);
  if (!in) {
    throw Exception("Cannot open file \"" + Native(source) + "\". " + posix::ErrorText(errno));
  }
  posix::ReplacementFile out(Native(target));
  if (!out.Valid() || posix::CopyData(in.Get(), out.Fd()) != posix::CopyOutcome::kDone ||
      !out.Publish(true)) {
    throw Exception("Cannot create file \"" + Native(target) + "\". " + posix::ErrorText(errno));
  }
}

}  // namespace

// Compares only the contents, never the names or the dates.
bool FileCopies::CompareFile(StringView FileOne, StringView FileTwo) {
  return TzoMD5::GetMD5FromFile(FileOne, kOpenReadShareDenyWrite) ==
         TzoMD5::GetMD5FromFile(FileTwo, kOpenReadShareDenyWrite);
}

// Missing files throw only when the matching check flag is set; otherwise they make the result
// false. The name parts must match before any hashing. The last parameter is not used.
bool FileCopies::CompareFile(StringView FileOne, StringView FileTwo, bool CheckFileExistsOne,
                             bool CheckFileExistsTwo, bool /*CompareFileName*/) {
  const bool oneExists = FileOperations::FileExists(FileOne);
  const bool twoExists = FileOperations::FileExists(FileTwo);
  if (CheckFileExistsOne && !oneExists) throw Exception(std::string(kMsgFile1NotExists));
  if (CheckFileExistsTwo && !twoExists) throw Exception(std::string(kMsgFile2NotExists));
  if (!oneExists || !twoExists) return false;
  if (!StringSearch::EqualsW(NamePart(FileOne), NamePart(FileTwo), false, true)) return false;
  return CompareFile(FileOne, FileTwo);
}

// IF_SAME_DO_NOTHING never copies: it returns true only when the destination exists with equal
// content. IF_NOT_SAME_USE_UNIQUE_FILE_NAME treats an identical destination as success and copies
// nothing.
bool FileCopies::CopyFile32(StringView Source, StringView Destination, TzoEXISTS_MODE ExistMode) {
  switch (ExistMode) {
    case IF_SAME_DO_NOTHING:
      return FileOperations::FileExists(Destination) && CompareFile(Source, Destination);
    case OVERWRITE:
      return FileOperations::CopyFile32(Source, Destination, uint32_t{0});
    case UNIQE_FILENAME:
      return CopyFileWithUniqueFileName(Source, Destination);
    case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
      if (FileOperations::FileExists(Destination) && CompareFile(Source, Destination)) return true;
      return CopyFileWithUniqueFileName(Source, Destination);
  }
  return false;
}

bool FileCopies::StreamCopyFile(StringView Source, StringView Destination, TzoEXISTS_MODE ExistMode) {
  String target(Destination);
  try {
    // A missing source throws inside CompareFile and is turned into false. "same" also needs equal
    // names, because it comes from the five-argument overload.
    const bool same = CompareFile(Source, Destination, true, false, false);
    switch (ExistMode) {
      case IF_SAME_DO_NOTHING:
        if (same) return true;
        break;
      case OVERWRITE:
        if (same) FileOperations::ForceDeleteFile(Destination);
        break;
      case UNIQE_FILENAME:
        if (same) target = FreeName(Destination);
        break;
      case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
        // This mode moves to a free name whenever the names match, whatever the contents.
        if (SameNames(Source, Destination)) target = FreeName(Destination);
        break;
    }
  } catch (const std::exception&) {
    return false;
  }
  // It sits outside the try, so a copy failure reaches the caller as an exception instead of
  // false.
  StreamCopy(Source, target);
  return true;
}

bool FileCopies::CopyFileKeepingPath32(StringView Source, StringView DestinationStartPath,
                                       bool ErrorWhenPathToLong, TzoEXISTS_MODE ExistMode) {
  const auto target = KeptTarget(Source, DestinationStartPath);
  if (!target) return false;
  // At or above kMaxKeptPathLength, without the error flag, the copy ignores ExistMode and goes
  // straight through FileOperations::CopyFile32.
  if (target->size() >= kMaxKeptPathLength) {
    if (ErrorWhenPathToLong) throw Exception(std::string(kMsgDestinationPathTooLong));
    FileOperations::CreatePath(*target, true);
    return FileOperations::CopyFile32(Source, *target);
  }
  FileOperations::CreatePath(*target, true);
  return CopyFile32(Source, *target, ExistMode);
}

bool FileCopies::StreamCopyFileKeepingPath(StringView Source, StringView DestinationStartPath,
                                           bool ErrorWhenPathToLong, TzoEXISTS_MODE ExistMode) {
  const auto target = KeptTarget(Source, DestinationStartPath);
  if (!target) return false;
  // A long path without the error flag falls through to the normal route, so ExistMode still
  // applies here.
  if (target->size() >= kMaxKeptPathLength && ErrorWhenPathToLong) {
    throw Exception(std::string(kMsgDestinationPathTooLong));
  }
  FileOperations::CreatePath(*target, true);
  return StreamCopyFile(Source, *target, ExistMode);
}

bool FileCopies::CopyFileWithUniqueFileName(StringView SourceFilepath, StringView DestinationPath) {
  // A free name is used only when the destination already exists.
  const String target =
      FileOperations::FileExists(DestinationPath) ? FreeName(DestinationPath) : String(DestinationPath);
  return FileOperations::CopyFile32(SourceFilepath, target);
}

bool FileCopies::MoveFileWithUniqueFileName(StringView SourceFilepath, StringView DestinationPath) {
  return !MoveAndGetFileWithUniqueFileName(SourceFilepath, DestinationPath).empty();
}

String FileCopies::MoveAndGetFileWithUniqueFileName(StringView SourceFilepath, StringView DestinationPath) {
  const String target =
      FileOperations::FileExists(DestinationPath) ? FreeName(DestinationPath) : String(DestinationPath);
  // An empty string signals a failed move; MoveFileWithUniqueFileName maps it to false.
  return FileOperations::MoveFile32(SourceFilepath, target) ? target : String();
}

bool FileCopies::ForceMoveFile32(StringView Source, StringView Destination) {
  // The target always comes from FreeName. The source's read-only state is cleared first so that
  // the move is not refused.
  const String target = FreeName(Destination);
  posix::SetReadOnly(Native(Source), false);
  return FileOperations::MoveFile32(Source, target);
}

String FileCopies::ForceMoveFile32(StringView Source, StringView Destination, TzoEXISTS_MODE ExistMode) {
  const bool exists = FileOperations::FileExists(Destination);
  // Both dates are read before the move, because the source path is gone afterwards.
  const double created = FileDates::GetCreationTimeOfFile(Source);
  const double written = FileDates::GetFileChangeDate(Source);
  // The target is returned whether or not the move succeeded; the write date is restored only on
  // success.
  const auto moveTo = [&](const String& target) {
    if (FileOperations::MoveFile32(Source, target)) FileDates::SetFileLastWriteDate(target, written);
    return target;
  };
  switch (ExistMode) {
    case OVERWRITE:
      return moveTo(String(Destination));
    case UNIQE_FILENAME:
      return moveTo(FreeName(Destination));
    case IF_NOT_SAME_USE_UNIQUE_FILE_NAME:
      // An identical destination makes the source redundant, so the source is deleted and the
      // existing destination is returned.
      if (exists && CompareFile(Source, Destination)) {
        FileOperations::ForceDeleteFile(Source);
        return String(Destination);
      }
      return moveTo(FreeName(Destination));
    case IF_SAME_DO_NOTHING: {
      // An identical destination leaves the source in place and returns an empty string. Otherwise
      // the creation date is restored as well.
      if (exists && CompareFile(Source, Destination)) return String();
      const String target = moveTo(FreeName(Destination));
      FileDates::SetFileCreationDate(target, created);
      return target;
    }
  }
  return String();
}

int32_t FileCopies::SyncCopyFile32(StringView Source, StringView Destination, bool SubFolders, bool OverWrite,
                                   bool RaiseExceptions, TStrings* ExclusionPaths) {
  const String destRoot = FileOperations::CheckPathExt(Destination);
  const String sourceRoot(FolderPart(Source));
  const StringView mask = NamePart(Source);
  const std::string nativeMask = Native(mask);

  TStringList sourceFolders;
  sourceFolders.Add(sourceRoot);
  // When SubFolders is true, the list also gets the folders below sourceRoot, after the root
  // itself.
  if (SubFolders) FileOperations::GetPathList(sourceRoot, sourceFolders, false, true);
  if (ExclusionPaths != nullptr) {
    // The caller's exclusion list is upper-cased in place, so the folder check below ignores case.
    for (int32_t i = 0; i < ExclusionPaths->Count(); ++i)
      ExclusionPaths->Put(i, UpperCaseText(ExclusionPaths->Strings(i)));
  }

  int32_t copied = 0;
  for (int32_t i = 0; i < sourceFolders.Count(); ++i) {
    const String& folder = sourceFolders.Strings(i);
    if (ExclusionPaths != nullptr && ExclusionPaths->IndexOf(UpperCaseText(folder)) >= 0) continue;
    // Maps a source folder to the mirror by swapping the sourceRoot prefix for destRoot; for
    // example sourceRoot + "a/" becomes destRoot + "a/".
    const String target = destRoot + folder.substr(sourceRoot.size());
    if (PassesLink(sourceRoot, folder) || PassesLink(destRoot, target)) continue;
    FileOperations::CreatePath(target, true);
    for (const posix::FoundEntry& entry :
         posix::FindEntries(Native(folder), nativeMask, posix::kAttrArchive)) {
      const String name = Utf8ToString(entry.name);
      const String from = folder + name;
      const String to = target + name;
      if (IsLink(from)) continue;
      // Without OverWrite, a mirror file with the same date-time stamp counts as current and is
      // skipped.
      if (!OverWrite && FileOperations::FileExists(to) &&
          FileDates::GetFileDateTime(from) == FileDates::GetFileDateTime(to)) {
        continue;
      }
      if (IsLink(to)) unlink(Native(to).c_str());  // the mirror holds files, never writes through a link
      if (FileOperations::CopyFile32(from, to, uint32_t{0})) {
        ++copied;
      } else if (RaiseExceptions) {
        // The error text is read straight after the failed copy, before any other call can replace
        // it.
        const String reason = ProcessTools::GetLastErrorMessage();
        throw Exception("copy file " + Native(from) + " to " + Native(to) + " failed (" + Native(reason) +
                        ")");
      }
    }
  }

  TStringList destFolders;
  destFolders.Add(destRoot);
  if (SubFolders) FileOperations::GetPathList(destRoot, destFolders, false, true);
  // Walks the mirror folders from the end of the list. It removes masked files that have no source
  // counterpart, then removes the folder itself when its source folder is gone.
  for (int32_t i = destFolders.Count() - 1; i >= 0; --i) {
    const String& folder = destFolders.Strings(i);
    if (PassesLink(destRoot, folder)) continue;
    const String from = sourceRoot + folder.substr(destRoot.size());
    for (const posix::FoundEntry& entry :
         posix::FindEntries(Native(folder), nativeMask, posix::kAttrArchive)) {
      const String name = Utf8ToString(entry.name);
      // Only names that match the mask are removed; other files in the mirror stay.
      if (!FileOperations::FileExists(from + name)) unlink(Native(folder + name).c_str());
    }
    if (!FileOperations::PathExists(from)) FileOperations::DeletePath(folder, false);
  }
  // Counts only copied files; deletions are not included.
  return copied;
}

bool FileCopies::MoveFileToRecycleBin(StringView SFileName) {
  // Success means MoveToTrash returned a value.
  return platform::MoveToTrash(Native(SFileName)).has_value();
}

}  // namespace zo
