// zoTempFolder.h: the daemon's own files in its temp folder: their names, the files of the document
// request in flight, the free-space floor and the sweep of old files (daemon).
// The free functions are stateless and reentrant. A RequestTempFiles belongs to the request thread
// that made it; requests make them under DocLock, so one lives at a time.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoTypeDefs.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/posix/zoFileMarks.h"
#include "platform/posix/zoTreeRemoval.h"

namespace zo::daemon {

class DaemonState;

// ---- names ----
// Every file the daemon keeps in TempPath is named <instance>-<number>-<id>.<extension>: 16 upper-case
// hexadecimal digits for the instance, a number of at least 7 decimal digits, 32 upper-case
// hexadecimal digits and an extension of lower-case letters and digits (maybe empty). A conversion's
// output folder is named <instance>-conversion-<6 letters or digits>, a stamp job's folder beside
// its PDF zostamp-<6 letters or digits>, the private folder of a converter run zo-office-<6> or
// zo-msg-<6>, and a file being written before it takes its name .~zo<16 hexadecimal digits>.tmp; each of
// these outlives its job only when the process that made it was killed. Nothing else in TempPath is
// ever swept: the folder may be the system's temp folder, shared with every other program.
inline constexpr std::string_view kStampJobFolderPrefix = "zostamp-";

// The instance part of the names: a digest of the token, which itself must never appear in a name.
[[nodiscard]] AnsiString TempFileInstance(AnsiStringView InstanceToken);
// A new name of the daemon's form; Extension keeps only its ASCII letters (lower-cased) and digits.
[[nodiscard]] AnsiString NewTempFileName(AnsiStringView Instance, int64_t Number, AnsiStringView Extension);
[[nodiscard]] bool IsTempFileName(std::string_view Name) noexcept;
[[nodiscard]] bool IsConversionFolderName(std::string_view Name) noexcept;
[[nodiscard]] bool IsStampJobFolderName(std::string_view Name) noexcept;
// zo-office-<6 letters or digits> or zo-msg-<6 letters or digits>.
[[nodiscard]] bool IsConverterJobFolderName(std::string_view Name) noexcept;

// ---- free space ----

// Bytes an unprivileged writer may still use on the file system of Folder (or of its nearest existing
// parent); none when that cannot be told.
[[nodiscard]] std::optional<uint64_t> AvailableBytes(const std::string& Folder);
// The refusal text when writing Needed more bytes to Folder would leave less than FloorMB MiB free
// there; empty when they fit, when FloorMB is 0 and when the free space cannot be told.
[[nodiscard]] String TempSpaceShortage(const std::string& Folder, uint64_t Needed, int32_t FloorMB);

// ---- sweep ----

struct TempSweep {
  size_t Removed = 0;    // files removed for their age
  size_t Abandoned = 0;  // folders and files that ended processes left, removed
  size_t Unanswered = 0;  // files of requests that ended processes never answered, removed
  size_t Failed = 0;     // entries that could not be removed
  // The first kMostSweepFailures of them: the entry's name in the folder (and below it, where a
  // folder's content resisted) with the system's reason; names that came from a converter are as it
  // chose them.
  std::vector<platform::RemovalFailure> Failures;
};
inline constexpr size_t kMostSweepFailures = 16;
// How long one sweep may take; what it leaves is taken up by the next.
inline constexpr std::chrono::seconds kSweepTime{10};

// Removes from Folder, until Deadline, every regular file with a name of the daemon's form last modified
// before Cutoff and, whatever their age, every conversion, stamp or converter job folder (with all it
// holds, whatever its depth, with a few descriptors) and every file being written (.~zo...tmp) that no
// process holds: what a process left that was killed or crashed (platform::PrivateFolder::TakeAbandoned),
// whichever program it was; and, where Own is given, whatever their age, the regular files of the
// daemon's user marked as held by an unanswered request of another run of Own's instance
// (platform::RequestMarkOf), which ended with that run. Never follows a link: a link of any name is left
// alone, as is everything else in the folder. Never throws; a folder that cannot be read is swept of nothing.
TempSweep SweepTempFolder(const std::string& Folder, std::chrono::system_clock::time_point Cutoff,
                          platform::RemovalClock::time_point Deadline = platform::RemovalClock::now() +
                                                                        kSweepTime,
                          const platform::RunMark* Own = nullptr);

// Removes from Folder, until Deadline, every regular file with a name of the daemon's form of Instance
// (TempFileInstance) last modified at Since or later: at a stop, once no request is left, what the
// run left of its own, which is the copies GETDOCEXT delivered that no GETBLOB fetched. Never follows a
// link. Returns how many were removed; never throws.
size_t RemoveCopiesOfRun(const std::string& Folder, AnsiStringView Instance,
                         std::chrono::system_clock::time_point Since,
                         platform::RemovalClock::time_point Deadline);

// The failures of successive sweeps, each told once: an entry already told is not told again while it
// keeps failing (a sweep runs every minute). Remembers the last sweep's failures only.
class SweepFailureLog final {
 public:
  // The lines to log for Sweep's failures not told before: "old temp file <name> could not be removed
  // (<reason>)", the name escaped and cut as converter text is.
  std::vector<String> Untold(const TempSweep& Sweep);

 private:
  std::unordered_set<std::string> told_;
};

// ---- the files of one document request ----

// The files one document request writes or takes over in TempPath. While it lives, the sweep passes
// over every file changed since it began (DaemonState::TempFilesInUseSince). The request ends by
// Settle (it succeeded: files no reply or library names are removed) or Discard (it failed: all
// are removed); the conversion folder goes with the object in any case.
class RequestTempFiles final {
 public:
  // Requires: State.TempPath is set and no other RequestTempFiles of State lives.
  explicit RequestTempFiles(DaemonState& State);
  ~RequestTempFiles();
  RequestTempFiles(const RequestTempFiles&) = delete;
  RequestTempFiles& operator=(const RequestTempFiles&) = delete;

  // The path of the request's next new file, numbered from 1 on in the order asked. The file is not
  // created here; Add it once written.
  [[nodiscard]] std::string NextPath(AnsiStringView Extension);
  // Takes Path, a file in TempPath, as one of the request's.
  void Add(const std::string& Path);
  // Takes every blob file of the list as one of the request's.
  void Add(const TzoDocumentBlobs& Blobs);
  // The folder (ending in "/") a conversion writes its results to, made on first use; it is removed
  // with everything left in it when the object goes.
  [[nodiscard]] String ConversionFolder();
  // Gives every active blob file of the list that lies directly in TempPath or in the conversion
  // folder and is not yet the request's a new name of the daemon's form in TempPath, its modification
  // time set to now, and takes it as the request's; the list then names the new files. A file that
  // cannot be renamed keeps its name and is taken as it is. Throws nothing the list could be left
  // half-changed by.
  void Adopt(TzoDocumentBlobs& Blobs);
  // Removes the request's files that no active blob of the list names: nobody can ask for them. The
  // others lose their mark (Run): they are answered, or the archive library's.
  void Settle(const TzoDocumentBlobs& Blobs) noexcept;
  // Removes every file of the request.
  void Discard() noexcept;
  // Marks Path, a blob file the archive library delivered, as held by the request until it is taken
  // over or removed, so the start after a kill removes it; only where it lies directly in TempPath.
  void NoteDelivered(const std::string& Path) noexcept;
  // How the request's files are marked as held by it (platform::MarkRequestFile) from the moment they
  // are written until the request has answered; a file the request writes itself is marked by its
  // writer.
  [[nodiscard]] const platform::RunMark& Run() const noexcept;

 private:
  DaemonState& state_;
  const std::string tempPath_;  // TempPath in UTF-8, ending in "/"
  const AnsiString instance_;
  int64_t number_ = 0;
  std::vector<std::string> files_;         // in the order taken
  std::unordered_set<std::string> taken_;  // the same paths, for lookups
  std::optional<platform::PrivateFolder> conversion_;
};

}  // namespace zo::daemon
