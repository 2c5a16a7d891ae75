// zoFileUtilities.h: unique temp names, paths with placeholders, shortened paths, special folders, file
// owners, exclusive file locks and secure wiping (foundation/system).
// FileUtilities is stateless and reentrant; reach it through TzoFiles (zoFiles.h). Paths use "/",
// folder paths end with "/". Only CreateUniqueFilename and GetShortDOSPath raise; the other
// operations report failure through their result.
#pragma once

#include <cstdint>

#include "foundation/text/zoText.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo {

class FileUtilities {
 public:
  // Creates a new empty file "~", four upper-case hex digits and ".tmp" in TempDirectory
  // (exclusively, mode 0600; it stays) and returns a name derived from it that is not created: its
  // name part without ".tmp" padded with "0" to 8 characters, "." and Ext, in the same folder. Throws
  // zo::Exception (class "EOSError") with the system's error text when no file can be created.
  [[nodiscard]] static String CreateUniqueFilename(StringView TempDirectory, StringView Ext);
  // InPath with its default placeholders expanded for UserName and HostName
  // (TzoStrings::CheckDefaultPlaceHolders); with CheckPathSuffix it ends with "/".
  [[nodiscard]] static String BuildPathStr(StringView InPath, bool CheckPathSuffix, StringView UserName,
                                           StringView HostName);
  // Path for display in about Maxlen units: unchanged when it fits, otherwise its leading folders as
  // far as they fit with the name, ".../" and the name part (longer than Maxlen when the name is).
  [[nodiscard]] static String ShortPath(StringView Path, int32_t Maxlen);
  // The short form of an existing path: names have no short form here, so the path itself. Throws
  // zo::Exception "unable to determine short path name from " and SLongName for a path that does not
  // exist or is longer than 259 units.
  [[nodiscard]] static String GetShortDOSPath(StringView SLongName);
  // The folder that stands for the special folder id (the kCsidl... ids of zoSystemTools.h) without a
  // trailing "/"; empty for an id this system has no folder for. Creates nothing.
  [[nodiscard]] static String GetSpecialFolder(int32_t Folder);
  // The user's local data folder followed by "Temp/"; empty when the data folder is unknown.
  [[nodiscard]] static String GetUserTempPath();
  // The account owning the file (links followed): Username its login name, Domain the computer name.
  // False, with both outputs unchanged, when the file or the account cannot be read.
  static bool GetFileOwner(StringView FileName, String& Domain, String& Username);
  // Opens the existing file for writing with an exclusive lock that every open honouring the file
  // open-mode words respects, so nobody else opens it until the lock is released. An invalid handle
  // when the file cannot be opened or is locked already. The lock also ends when the handle goes.
  [[nodiscard]] static platform::UniqueFd CreateFileLock(StringView FileName);
  // Closes the lock handle; true when an open handle was closed.
  static bool ReleaseFileLock(platform::UniqueFd& Handle);
  // Overwrites the plain file in place, block by block (64 KiB): passes 1, 3, 5 write 0, passes 2, 4, 6
  // write 255, pass 7 writes 246, later passes one random letter A..Z each; RewrittenTimes 0 or less
  // means 7 once the file has bytes. The overwrite is flushed to the disk, then the file is renamed
  // RenameTimes times to a new GUID text in its own folder, truncated to 0 bytes and deleted. A link
  // is never followed: a link, a folder or another kind of file, or a file that cannot be opened, gives
  // false and is left alone. True when no input/output error occurred. Never throws.
  static bool WipeFile(StringView SzFilename, int32_t RewrittenTimes, int32_t RenameTimes);
  // Wipes (WipeFile) every entry of folder APath matching AFindMask ("*" and "?"; hidden ones too),
  // with AWithSub in every subfolder as well (links to folders are not entered). Nothing happens when
  // either text is empty.
  static void SecureDeleteFiles(StringView APath, StringView AFindMask, bool AWithSub, int32_t RewrittenTimes,
                                int32_t RenameTimes);
};

}  // namespace zo
