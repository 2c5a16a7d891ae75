// zoFileOperations.h: existence, paths, folder lists, moves, copies and deletes (foundation/system).
// FileOperations is stateless and reentrant; reach it through TzoFiles (zoFiles.h). Paths use "/", folder
// paths end with "/". File attributes map to POSIX as zoPosixFile.h states (hidden = a name beginning
// with "."). Nothing raises except where a contract says so; failures show in the result.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

// What a copy or move does when its target exists; "same" means equal MD5 digests.
enum TzoEXISTS_MODE : uint8_t {
  IF_SAME_DO_NOTHING,
  OVERWRITE,
  UNIQE_FILENAME,
  IF_NOT_SAME_USE_UNIQUE_FILE_NAME
};

// The copy flag that makes CopyFile32 fail on an existing destination.
inline constexpr uint32_t kCopyFileFailIfExists = 1;

// The message of the EOSError that GetWinPath raises: the system cannot tell a Windows folder.
inline constexpr std::string_view kMsgNoWindowsFolder = "the Windows folder cannot be found on this system";

class FileOperations {
 public:
  // How ForceDeleteFile retries. The defaults are the product's; tests shorten the pause and may stand
  // in for the system delete (deleteFile answers whether the delete call succeeded).
  struct ForceDeleteSettings {
    uint32_t attempts = 10;
    std::chrono::milliseconds pause{100};
    std::function<bool(const std::string& path)> deleteFile;
  };

  // ---- Existence, size and age ----

  // True when a plain file (not hidden, system or a folder) matches Path; "*" and "?" in the name part
  // are honoured.
  [[nodiscard]] static bool FileExists(StringView Path);
  // True when the folder part of Path exists as a folder (a link to one counts). The last part of
  // Path is always a file name: a folder path must end with "/" to be tested itself.
  [[nodiscard]] static bool PathExists(StringView Path);
  // False for a missing file; true when the file cannot be opened for reading and writing without
  // sharing (it is refused, or another holder keeps a lock on it). A snapshot only.
  [[nodiscard]] static bool FileIsInUse(StringView FileName);
  // The size of the first entry matching Name (any attribute); 0 for an empty Name or no match.
  [[nodiscard]] static int64_t GetSizeOfFile(StringView Name);
  // Minutes since the file's last write in the packed form (2-second resolution), rounded half to
  // even; negative for a file written in the future; 0 on any failure.
  [[nodiscard]] static int64_t GetFileAgeInMinutes(StringView FileName);

  // ---- Path and name helpers ----

  // Path trimmed of codes 0 to 32 with "/" appended unless empty or already there.
  [[nodiscard]] static String CheckPathExt(StringView Path);
  // Path trimmed of codes 0 to 32 without one trailing "/".
  [[nodiscard]] static String ErasePathExt(StringView Path);
  // Extension trimmed, with "." in front when non-empty and missing; lower-cased with ToLowercase.
  [[nodiscard]] static String CheckFileExtension(StringView Extension, bool ToLowercase);
  // The name part of Path without everything from its last "." on.
  [[nodiscard]] static String ExtractPureFileName(StringView Path);
  // Str without the file-name characters (kFileNameCharSet), cut to 256 units keeping its extension.
  [[nodiscard]] static String ConvertToFileName(StringView Str);
  // A name no plain file occupies yet: Destination itself (unless AlwaysAddId), then its name with
  // Separator and 1, 2, ... (six digits with WithLeadingZero) before the extension, at most MaxRetry
  // candidates, then Separator and the local time "yyyymmddhhnnsszzz" until one is free. Only tests:
  // another caller may be given the same name (use CreateFreeFile to reserve one).
  [[nodiscard]] static String GetFreeFileName(StringView Destination, uint32_t MaxRetry, StringView Separator,
                                              bool AlwaysAddId, bool WithLeadingZero);
  // The same candidates, each created empty with O_EXCL until one creation succeeds, so concurrent
  // callers always get distinct files; the name created, or "" when a creation fails for another
  // reason than an existing name (a missing folder, no right).
  [[nodiscard]] static String CreateFreeFile(StringView Destination, uint32_t MaxRetry, StringView Separator,
                                             bool AlwaysAddId, bool WithLeadingZero);

  // ---- Folders ----

  // Creates every level of the folder part of Path. With CheckExistence an existing folder gives true
  // at once; otherwise the result is whether the last level was created now (false when it existed).
  static bool CreatePath(StringView Path, bool CheckExistence);
  // Removes the folder part of Path (empty folders only); with Recursive its subfolders first, where a
  // link to a folder is removed as the link (what it names is never entered). True when every removal
  // succeeded; files are never deleted.
  static bool DeletePath(StringView Path, bool Recursive);
  // Adds the folders below the folder part of Root ("/"-terminated, not hidden or system ones) that
  // PathList does not hold yet (by its own search), depth-first pre-order with Recursive; Root itself
  // first with AddRoot. A folder reached again through a link to one of its ancestors is added but not
  // entered. Always true.
  static bool GetPathList(StringView Root, TStrings& PathList, bool AddRoot, bool Recursive);

  // ---- Single files ----

  // Moves Source to Destination, never replacing an existing one (also across file systems). One
  // attempt; true on success.
  static bool MoveFile32(StringView Source, StringView Destination);
  // Copies Source to Destination; fails when Destination exists.
  static bool CopyFile32(StringView Source, StringView Destination);
  // Copies with copy flags: without kCopyFileFailIfExists an existing Destination is replaced, through
  // a complete temp file renamed over it, so a failed copy leaves it as it was. Pass the flags as
  // uint32_t (a literal 0 is ambiguous with the counting overload).
  static bool CopyFile32(StringView Source, StringView Destination, uint32_t CopyFlags);
  // Deletes Filename, up to 10 attempts with 100 ms after each failed one; true when no plain file of
  // that name exists at the end (a missing name costs one pause; a folder is left and gives true).
  static bool ForceDeleteFile(StringView Filename);
  static bool ForceDeleteFile(StringView Filename, const ForceDeleteSettings& settings);
  // Creates Filename empty unless it exists (O_EXCL: an existing file is never touched); true when
  // created.
  static bool CreateBlankFile(StringView Filename);

  // ---- Many files at once (Source = folder + name or mask) ----

  // Moves the matching plain files (with IgnoreFileAttributes also read-only and hidden ones) below
  // the folder part of Destination, keeping the subfolder layout with SubFolders; never replaces.
  // With DeleteSourcePaths the emptied source folders are removed. The count of files moved.
  static int32_t MoveFile32(StringView Source, StringView Destination, bool SubFolders,
                            bool IgnoreFileAttributes, bool DeleteSourcePaths);
  // Copies the matching plain files below the folder part of Destination, replacing existing ones
  // (completely or not at all); the count of files copied.
  static int32_t CopyFile32(StringView Source, StringView Destination, bool SubFolders);
  // Deletes the matching plain files at least AgeInMin minutes old (0: all) with ForceDeleteFile, with
  // Subfolder in subfolders too (never behind a link to a folder); RetainExecutables keeps .dll, .exe,
  // .com and .sys files. The count deleted.
  static int32_t DeleteFile32(StringView Source, uint32_t AgeInMin, bool Subfolder, bool RetainExecutables);

  // ---- System folders ----

  // The temporary folder ($TMPDIR, else /tmp) ending with "/".
  [[nodiscard]] static String GetTempPath();
  // The Windows folder, for the calling user with UserSpecific. This system has none, so it throws
  // zo::Exception kMsgNoWindowsFolder (class "EOSError"), as when the system cannot tell the folder;
  // it never answers the empty text.
  [[nodiscard]] static String GetWinPath(bool UserSpecific);
};

}  // namespace zo
