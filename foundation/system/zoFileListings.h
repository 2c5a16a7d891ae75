// zoFileListings.h: zip archives, file listings by age and date, folder lists and file-type lists
// (foundation/system).
// FileListings is stateless and reentrant; reach it through TzoFiles (zoFiles.h). The caller's lists
// are written without locking, so a list must not be shared between threads during a call.
#pragma once

#include <cstdint>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"

namespace zo {

// Bounds on what unpacking writes: an archive names its own sizes, so they are never trusted.
struct ZipLimits {
  int64_t maxEntryBytes = int64_t{1} << 30;  // one unpacked entry
  int64_t maxTotalBytes = int64_t{4} << 30;  // every entry of one archive together
  int64_t maxEntries = 100000;
};

class FileListings {
 public:
  // ---- Zip archives (every failure is false; nothing throws) ----

  // Adds one entry to the zip archive ZipFile (created when absent), named by the name part of InFile:
  // Data when it has any bytes, else the content of InFile. False when InFile is missing and Data is
  // empty or only blanks, and on any failure of the archive (the archive then stays as it was). Never
  // throws.
  static bool AddFileToZip(StringView InFile, StringView ZipFile, AnsiStringView Data = {});

  // Adds every file of InFiles, in order, under its name part, with one save after the last. A file
  // that cannot be read gives false before anything is saved (the archive stays as it was).
  static bool AddFilesToZip(const TStrings& InFiles, StringView ZipFile);
  // Unpacks the first entry of ZipFile to Outfile (replaced completely or not at all). False for a
  // damaged or empty archive, a link entry, or an entry larger than the limits.
  static bool GetFileFromZip(StringView Outfile, StringView ZipFile, const ZipLimits& Limits = {});
  // Clears ContentFiles, creates TargetPath and unpacks every entry below it in archive order, each to
  // a free name (an existing name gets "-2", "-3", ... before its extension), created anew with mode
  // 0600, and lists the names. Entry names are checked before anything is written: an absolute name,
  // a drive, "..", an empty or control-character part, or a link entry refuses the whole archive.
  // Folder entries create their folder only. True when every entry was unpacked within Limits.
  static bool GetFilesFromZip(StringView ZipFile, StringView TargetPath, TStrings& ContentFiles,
                              const ZipLimits& Limits = {});

  // ---- Listings by age and date ----

  // Makes FileList sorted, ignoring duplicates, and adds the folder part of Path + name of every entry
  // matching the name mask of Path (hidden ones included, folders never) whose attributes share a bit
  // with Attributes: with Minutes 0 every one, else those at most (faYounger) or at least (faOlder)
  // Minutes old by GetFileAgeInMinutes. Stops once FileList holds MaxFiles entries when MaxFiles is 1
  // or more. The count of entries taken; a failure ends the search with the count so far.
  static uint32_t GetFileListByFileAgeInMinutes(StringView Path, uint32_t Minutes, TStringList& FileList,
                                                TFileAge FileAge, int32_t Attributes, int32_t MaxFiles);
  // As GetFileListByFileAgeInMinutes with Days counted from local midnight: 0 stays 0, else
  // (Days - 1) * 1440 + the minutes since midnight now. 0 on any failure.
  static uint32_t GetFileListByFileAgeInDays(StringView Path, uint32_t Days, TStringList& FileList, TFileAge FileAge,
                                             int32_t Attributes, int32_t MaxFiles);
  // The entries (every attribute, no limit) whose age A has (FromMinutes 0 or A >= FromMinutes) and
  // (ToMinutes 0 or A <= ToMinutes).
  static uint32_t GetFileListByFileAgeBetweenInMinutes(StringView Path, uint32_t FromMinutes, uint32_t ToMinutes,
                                                       TStringList& FileList);
  // The same with days converted as GetFileListByFileAgeInDays does.
  static uint32_t GetFileListBetweenFileAgeInDays(StringView Path, uint32_t FromDays, uint32_t ToDays,
                                                  TStringList& FileList);
  // The entries whose packed last-write time lies in [FromDate, ToDate] and whose name matches the
  // mask of Path.
  static uint32_t GetFileListByFileAgeBetweenDate(StringView Path, double FromDate, double ToDate,
                                                  TStringList& FileList);
  // True when the name part of PathWithoutMask matches that of PathPossibleWithMask ("*" many, "?" one
  // character), trimmed and ignoring case.
  [[nodiscard]] static bool EqualsFileName(StringView PathWithoutMask, StringView PathPossibleWithMask);

  // ---- Folder lists (folder paths end with "/") ----

  // Adds SSearchPath (with AddRoot) and its visible subfolders "SSearchPath + name/", skipping any
  // path that contains an entry of IgnorePathes (ignoring case); with Recusive their subfolders after
  // each level. A folder reached again through a link is added but not entered. False when SSearchPath
  // itself is ignored; otherwise true when ResultList holds anything.
  static bool GetSubDirs(StringView SSearchPath, TStrings& ResultList, const TStrings* IgnorePathes, bool Recusive,
                         bool AddRoot);
  // Adds the bare names of the visible subfolders of Root; always true.
  static bool GetFlatPathList(StringView Root, TStrings& PathList);
  // True when the folder exists and holds nothing (hidden entries count).
  [[nodiscard]] static bool DirectoryIsEmpty(StringView Path);
  // Removes the folder when DirectoryIsEmpty; false otherwise or when the removal fails.
  static bool DeleteDirectoryIsEmpty(StringView Path);

  // ---- File-type lists (types are written with their dot: ".pdf") ----

  // FilePath from its last "." on; the whole text without one.
  [[nodiscard]] static String GetFileExtention(StringView FilePath);
  // For each type T of AllowedList whose "." + T matches the extension E of AFilePath as a pattern
  // ("*" many characters), AFilePath with E replaced by "." + T. True when some path was added and
  // every replacement ended in its type. IsStarReplacerAllowed has no effect.
  static bool GetFilePathesWithTypesInList(StringView AFilePath, const TStrings& AllowedList,
                                           TStrings& FilePathesResult, bool IsStarReplacerAllowed);
  // Adds the entries of AllowedList equal to the extension of AFileName (trimmed, ignoring case), or
  // all of them when IsStarReplacerAllowed and that extension is "*". True when anything was added.
  static bool GetValidFileTypesInList(StringView AFileName, const TStrings& AllowedList, TStrings& IncludedFileTypes,
                                      bool IsStarReplacerAllowed);
  // Adds the extension of every path (duplicates ignored when ResultList is sorted); ResultList's count.
  static int32_t GetFileTypesFromPathList(const TStrings& PathList, TStringList& ResultList);
  // True as soon as one path or mask of FileList finds nothing; false when each finds something.
  [[nodiscard]] static bool FileTypeExists(const TStrings& FileList);
  // True as soon as Path + one name of FileNameList finds something.
  [[nodiscard]] static bool FileTypeExists(StringView Path, const TStrings& FileNameList);
};

}  // namespace zo
