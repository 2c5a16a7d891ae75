// zoPosixFile.h: the POSIX file primitives behind the file units (foundation/system).
// Descriptor ownership, open-mode words, errno texts, directory searches with file attributes, writes
// that replace a file only once they are complete, and the local-time forms of file times. Every
// function is stateless and may run on any thread; failures set errno and are reported by the result.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoUniqueFd.h"

namespace zo::posix {

// ---- Descriptors ----

// The one descriptor owner, under the name the file units use.
using UniqueFd = platform::UniqueFd;

// ---- Open-mode words ----
// Access in the low bits (0 read, 1 write, 2 read and write), sharing in bits 4 to 7 (16 nobody else,
// 32 others may read, 48 others may write, 64 others may read and write; 0 counts as 16), 65280 creates.

inline constexpr uint16_t kOpenRead = 0;
inline constexpr uint16_t kOpenWrite = 1;
inline constexpr uint16_t kOpenReadWrite = 2;
inline constexpr uint16_t kShareExclusive = 16;
inline constexpr uint16_t kShareDenyWrite = 32;
inline constexpr uint16_t kShareDenyRead = 48;
inline constexpr uint16_t kShareDenyNone = 64;
inline constexpr uint16_t kOpenCreate = 0xFF00;

// The open(2) flags of a mode word, O_CLOEXEC included. The create word opens read-write and creates,
// but never truncates: a file that someone is reading keeps its bytes (replace through
// ReplacementFile instead).
[[nodiscard]] int OpenFlags(uint16_t mode) noexcept;

// Opens path with open(2) flags (O_CLOEXEC added); a folder is refused with EISDIR and a FIFO never
// blocks the open. Invalid with errno set on failure.
[[nodiscard]] UniqueFd OpenPath(const std::string& path, int flags, mode_t createMode = 0666);

// Opens path with a mode word and emulates its sharing with advisory flock(2) locks that other opens
// through this function honour: "others may read and write" takes no lock, reading while others may
// read takes a shared lock, everything else an exclusive one. A lock held elsewhere fails the open at
// once with EWOULDBLOCK.
[[nodiscard]] UniqueFd OpenWithMode(const std::string& path, uint16_t mode);

// ---- Errors ----

// The system's text for errno value error; lock conflicts read as a file in use.
[[nodiscard]] std::string ErrorText(int error);

// ---- Whole reads and writes (EINTR and partial transfers handled) ----

// The write loop and the copy of platform/posix (zoFileIo.h), under the names the file units use.
using platform::CopyData;
using platform::CopyOutcome;
using platform::ReadUpTo;
using platform::WriteAll;

// ---- Files served from a folder ----

// True for a name that can only mean an entry directly in its folder: not empty, not "." or "..", no
// "..", "/", "\\" or ":" and no control character.
[[nodiscard]] bool IsPlainFileName(std::string_view name) noexcept;

// A file opened beneath its folder: the folder, the file and the file's size.
// Why OpenFileBeneath refused a name or a file it found.
enum class BeneathRefusal : uint8_t {
  kNone,          // not refused (opened, or missing, or another failure)
  kName,          // not one plain file name: empty, ".", "..", a separator or a control character
  kLink,          // a symbolic link, on the way or at the name
  kNotPlainFile,  // not a regular file, or one with more than one name
};

struct FileBeneath {
  UniqueFd folder;
  UniqueFd file;
  int64_t size = 0;
  BeneathRefusal refusal = BeneathRefusal::kNone;
};

// Opens name for reading directly in folder without following a link on the way (openat2 with
// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS and O_NOFOLLOW) and keeps it only when it is a regular file
// with exactly one link, so neither a symbolic nor a hard link can serve a file from elsewhere. A
// refused name or file leaves result.file invalid with errno ENOENT, as a missing file does, and says
// why in result.refusal; another failure leaves the errno of the call that failed. Never blocks on a
// FIFO.
[[nodiscard]] FileBeneath OpenFileBeneath(const std::string& folder, std::string_view name);

// ---- Attributes and directory searches ----

inline constexpr uint32_t kAttrReadOnly = 1;    // nobody may write (no write permission bit)
inline constexpr uint32_t kAttrHidden = 2;      // the name begins with "."
inline constexpr uint32_t kAttrSystem = 4;      // neither a plain file nor a folder (device, FIFO, socket)
inline constexpr uint32_t kAttrDirectory = 16;  // a folder, or a link to one
inline constexpr uint32_t kAttrArchive = 32;    // a plain file
inline constexpr uint32_t kAttrAny = 0xFF;      // every entry

// The attributes of an entry named name with the (link-followed) status info.
[[nodiscard]] uint32_t AttributesOf(const struct stat& info, std::string_view name) noexcept;

// Sets the one attribute that has a POSIX form, read-only: with it every write bit is cleared,
// without it the owner may write again. The other bits are ignored. False with errno on failure.
bool SetReadOnly(const std::string& path, bool readOnly) noexcept;

// One entry of a directory search.
struct FoundEntry {
  std::string name;  // without folder
  uint32_t attributes = 0;
  int64_t size = 0;  // 0 for folders
  struct timespec lastWrite {};
  dev_t device = 0;  // identity of what the entry names (after links)
  ino_t inode = 0;
  bool link = false;  // the entry itself is a symbolic link (its attributes are its target's)
};

// True when name matches mask: "*" any run, "?" one character, case-sensitive; "*.*" matches every
// name.
[[nodiscard]] bool MatchesMask(std::string_view name, std::string_view mask) noexcept;

// The entries of folder that match mask (a name, or one with "*" and "?"), sorted by name. An entry
// with the hidden, system or directory attribute is passed over unless that attribute is wanted; links
// are followed (and marked) and dangling ones skipped. "." and ".." are entries like others. An empty mask finds
// nothing.
[[nodiscard]] std::vector<FoundEntry> FindEntries(const std::string& folder, std::string_view mask,
                                                  uint32_t wanted);

// ---- Complete replacement ----

// A temp file beside a target, published by rename once complete; the destructor removes it when it
// was never published, so a failed write leaves the target as it was.
class ReplacementFile {
 public:
  // Creates the empty temp file in the target's folder (the folder of the file a link at target points
  // to). Invalid with errno set on failure.
  explicit ReplacementFile(const std::string& target);
  ~ReplacementFile();
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;

  [[nodiscard]] bool Valid() const noexcept { return static_cast<bool>(fd_); }
  [[nodiscard]] int Fd() const noexcept { return fd_.Get(); }
  // The path that Publish replaces or creates (the link's target when target was a link).
  [[nodiscard]] const std::string& Target() const noexcept { return target_; }

  // Gives the temp file the permission bits and owner of an existing target file.
  void AdoptTargetOwnership() noexcept;

  // Moves the temp file to the target: with replace over an existing file (synced first, so a crash
  // keeps one of the two contents), without it only when the target does not exist (EEXIST otherwise).
  // False with errno on failure; the temp file is then removed by the destructor.
  bool Publish(bool replace);

 private:
  std::string target_;
  std::string temp_;
  UniqueFd fd_;
};

// Renames from to to unless to exists (EEXIST then), atomically where the file system allows it.
bool RenameNoReplace(const std::string& from, const std::string& to) noexcept;

// Copies the regular file source to target through a ReplacementFile, with the source's permission
// bits and last-write time; replace says whether an existing target may be replaced. The target is
// unchanged unless the result is true.
bool CopyRegularFile(const std::string& source, const std::string& target, bool replace);

// ---- Local time ----

// The local time of a file time in the packed form (2-second resolution, years 1980 to 2107) as a
// date-time value; none outside that range.
[[nodiscard]] std::optional<double> PackedLocalDateTime(const struct timespec& at);

}  // namespace zo::posix
