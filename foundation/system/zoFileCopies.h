// zoFileCopies.h: file comparison by content digest, copies and moves by exist mode, folder mirrors
// (foundation/system).
// FileCopies is stateless and reentrant; reach it through TzoFiles (zoFiles.h). Copies are written to
// a temp name beside the target and renamed, so a target is never left half written. A free name is
// GetFreeFileName(name, 99999999, "-", false, false): only tested, not reserved, so a copy or move to
// it still refuses to replace a file that appeared meanwhile.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/system/zoFileOperations.h"
#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgFile1NotExists = "File 1 not exists";
inline constexpr std::string_view kMsgFile2NotExists = "File 2 not exists";
inline constexpr std::string_view kMsgDestinationPathTooLong = "destination path to long";
// Targets of this many UTF-16 units or more are too long for the keeping-path copies.
inline constexpr size_t kMaxKeptPathLength = 255;

class FileCopies {
 public:
  // True when the MD5 digests of both files are equal (read while others may read). A missing file
  // throws the digest's "file <name> not found".
  [[nodiscard]] static bool CompareFile(StringView FileOne, StringView FileTwo);
  // Throws kMsgFile1NotExists / kMsgFile2NotExists when a file whose check is on is missing; false when
  // a file is missing or the name parts differ (ignoring case; CompareFileName has no effect: the names
  // are always compared); else CompareFile of the two.
  [[nodiscard]] static bool CompareFile(StringView FileOne, StringView FileTwo, bool CheckFileExistsOne,
                                        bool CheckFileExistsTwo, bool CompareFileName);

  // ---- Copies and moves by exist mode ("same": Destination exists and CompareFile is true) ----

  // IF_SAME_DO_NOTHING: true when same, else false; nothing is copied. OVERWRITE: replaces an existing
  // Destination. UNIQE_FILENAME: CopyFileWithUniqueFileName. IF_NOT_SAME_USE_UNIQUE_FILE_NAME: true
  // when same, else CopyFileWithUniqueFileName. A missing Source with an existing Destination raises
  // the digest's missing-file exception in the first and last mode.
  static bool CopyFile32(StringView Source, StringView Destination, TzoEXISTS_MODE ExistMode);
  // Copies Source by content. False (nothing copied) when Source is missing or the comparison fails;
  // true at once for IF_SAME_DO_NOTHING when same. OVERWRITE replaces a same Destination, UNIQE_FILENAME
  // takes a free name when same, IF_NOT_SAME_USE_UNIQUE_FILE_NAME takes a free name when the name parts
  // are equal (ignoring case); an existing file at the chosen name is replaced. Throws when the copy
  // itself fails (the target is then unchanged).
  static bool StreamCopyFile(StringView Source, StringView Destination, TzoEXISTS_MODE ExistMode);
  // Copies Source to DestinationStartPath + the part of Source from its first "/" on (trimmed, runs of
  // "/" collapsed except a leading "//"), creating its folder, by ExistMode as CopyFile32. A target of
  // kMaxKeptPathLength units or more throws kMsgDestinationPathTooLong with ErrorWhenPathToLong, else is
  // copied without replacing. False when the kept part holds a "." or ".." segment (it would leave
  // DestinationStartPath).
  static bool CopyFileKeepingPath32(StringView Source, StringView DestinationStartPath,
                                    bool ErrorWhenPathToLong, TzoEXISTS_MODE ExistMode);
  // The same target, its folder created, then StreamCopyFile with ExistMode; the same length rule.
  static bool StreamCopyFileKeepingPath(StringView Source, StringView DestinationStartPath,
                                        bool ErrorWhenPathToLong, TzoEXISTS_MODE ExistMode);
  // Copies (moves) to DestinationPath, or to a free name when it exists; never replaces a file.
  static bool CopyFileWithUniqueFileName(StringView SourceFilepath, StringView DestinationPath);
  static bool MoveFileWithUniqueFileName(StringView SourceFilepath, StringView DestinationPath);
  // Moves as MoveFileWithUniqueFileName; the name used, or "" when the move failed.
  [[nodiscard]] static String MoveAndGetFileWithUniqueFileName(StringView SourceFilepath,
                                                               StringView DestinationPath);
  // Moves Source to a free name of Destination, made writable first; true when moved.
  static bool ForceMoveFile32(StringView Source, StringView Destination);
  // Moves by ExistMode, keeping Source's last-write time, and returns the destination chosen (also when
  // the move failed). OVERWRITE moves to Destination (fails when it exists); UNIQE_FILENAME to a free
  // name; IF_NOT_SAME_USE_UNIQUE_FILE_NAME deletes Source when same, else moves to a free name;
  // IF_SAME_DO_NOTHING gives "" and does nothing when same, else moves to a free name and also carries
  // the creation time where settable.
  [[nodiscard]] static String ForceMoveFile32(StringView Source, StringView Destination,
                                              TzoEXISTS_MODE ExistMode);

  // ---- Mirror ----

  // Mirrors the plain files matching the name part of Source from its folder (with SubFolders, its
  // whole tree) to the folder Destination: copies each (skipping, without OverWrite, one whose target
  // has the same packed last-write time), then deletes target files whose source is gone and removes
  // empty target folders whose source folder is gone. Source folders listed (upper-cased, whole) in
  // ExclusionPaths are not copied; the list's entries are upper-cased in place. Links to folders are
  // never entered and a link at a target file is replaced, so nothing outside the two folders is read
  // or written. A failed copy throws "copy file <s> to <t> failed (<system text>)" with
  // RaiseExceptions, else is passed over. The count of files copied.
  static int32_t SyncCopyFile32(StringView Source, StringView Destination, bool SubFolders, bool OverWrite,
                                bool RaiseExceptions, TStrings* ExclusionPaths);

  // Moves the file (or folder) into the freedesktop.org Trash of its volume with its .trashinfo, as
  // file managers do (zoTrash.h). True when it went there; false, and the file stays, otherwise.
  static bool MoveFileToRecycleBin(StringView SFileName);
};

}  // namespace zo
