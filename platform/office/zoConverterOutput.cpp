// zoConverterOutput.cpp: openat2 beneath the job folder, fstat of the descriptor, and a bounded copy into
// a temp file that is renamed onto the target.
#include "platform/office/zoConverterOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterBounds.h"
#include "platform/office/zoConverterJob.h"
#include "platform/posix/zoFileIo.h"

namespace zo::platform {
namespace {

using DirHandle = std::unique_ptr<DIR, decltype([](DIR* p) { closedir(p); })>;

// Turns an errno value into the system's portable message, the text after the colon of each
// "cannot ..." failure below.
std::string SystemText(int error) { return std::generic_category().message(error); }

// Names what is refused, for example "LibreOffice" gives "LibreOffice's output", so every refusal
// reads "LibreOffice's output is empty" and the like.
std::string Owned(std::string_view tool) { return std::string(tool) + "'s output"; }

[[noreturn]] void Refuse(std::string_view tool, const std::string& what) {
  throw Exception(Owned(tool) + " " + what);
}

// The refusal of an entry that could not be opened: its kind when it is no regular file, else the
// system's reason.
[[noreturn]] void RefuseEntry(int dir, const std::string& name, int error, std::string_view tool) {
  // AT_SYMLINK_NOFOLLOW makes a link report itself rather than its target, so it is refused as a
  // link; when fstatat fails or finds a regular file, the open's own error is reported instead.
  struct stat info {};
  if (fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
    Refuse(tool, std::string("is ") + FileKindText(info.st_mode) + ", not a file");
  throw Exception("cannot read " + Owned(tool) + ": " + SystemText(error));
}

}  // namespace

// Walks name one component at a time, each opened with OpenBeneath relative to the folder reached
// before it: "out/a.pdf" opens "out" under jobFolder, then "a.pdf" under that.
std::optional<ConverterOutput> TakeOutput(int jobFolder, std::string_view name, uint64_t maxBytes,
                                          std::string_view tool) {
  UniqueFd folder;  // the folder reached so far; jobFolder itself at first
  int dir = jobFolder;
  std::string_view rest = name;
  for (size_t slash = rest.find('/'); slash != std::string_view::npos; slash = rest.find('/')) {
    const std::string component(rest.substr(0, slash));
    rest.remove_prefix(slash + 1);
    UniqueFd next(OpenBeneath(dir, component.c_str(), O_RDONLY | O_DIRECTORY));
    if (!next) {
      // A folder missing on the way means no output, the same as a missing file.
      if (errno == ENOENT) return std::nullopt;
      // ENOTDIR or ELOOP: the component exists but could not be opened as a folder, so it is not
      // followed.
      if (errno == ENOTDIR || errno == ELOOP) Refuse(tool, "folder " + component + " is not a folder");
      RefuseEntry(dir, component, errno, tool);
    }
    // Replacing folder closes the previous intermediate descriptor; jobFolder itself is never
    // owned here and stays open.
    folder = std::move(next);
    dir = folder.Get();
  }
  const std::string file(rest);
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer, and O_NOCTTY keeps a terminal
  // device from becoming this process's controlling terminal.
  ConverterOutput output{UniqueFd(OpenBeneath(dir, file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY)), 0};
  if (!output.file && errno == ENOENT) return std::nullopt;
  if (!output.file) RefuseEntry(dir, file, errno, tool);
  // The kind, links and size are read from the descriptor, so they describe the very entry that
  // was opened.
  struct stat info {};
  if (fstat(output.file.Get(), &info) != 0)
    throw Exception("cannot read " + Owned(tool) + ": " + SystemText(errno));
  if (!S_ISREG(info.st_mode)) Refuse(tool, std::string("is ") + FileKindText(info.st_mode) + ", not a file");
  // A count of 0 (removed after the open) is refused as well as 2 or more.
  if (info.st_nlink != 1)
    Refuse(tool, "has " + std::to_string(info.st_nlink) + " names (hard links), not one");
  // The size at this moment; PlaceOutput copies no more than it.
  output.size = static_cast<uint64_t>(info.st_size);
  if (output.size == 0) Refuse(tool, "is empty");
  // The message rounds down: with maxBytes of 3 MiB plus one byte, a 4 MiB file is refused as
  // "larger than 3 MB".
  if (output.size > maxBytes) Refuse(tool, "is larger than " + std::to_string(maxBytes / kMiB) + " MB");
  return output;
}

// Returns the first match in readdir order, which is unspecified, so with several matches any one
// may come back; an entry named exactly extension (".pdf" alone) does not match.
std::optional<std::string> OutputNamed(int jobFolder, std::string_view folder, std::string_view extension) {
  const std::string name(folder);
  UniqueFd fd(OpenBeneath(jobFolder, name.c_str(), O_RDONLY | O_DIRECTORY));
  if (!fd) return std::nullopt;
  const DirHandle entries(fdopendir(fd.Get()));
  if (!entries) return std::nullopt;
  (void)fd.Release();  // the listing owns it now
  while (const dirent* entry = readdir(entries.get())) {
    const std::string_view found(entry->d_name);
    if (found.size() > extension.size() && found.ends_with(extension)) return std::string(found);
  }
  return std::nullopt;
}

void PlaceOutput(const ConverterOutput& output, const std::string& target, mode_t mode,
                 uint64_t minFreeBytes) {
  // "out.pdf" gives folder "." and name "out.pdf", "/x" gives "/" and "x", and "a/b/c.pdf" gives
  // "a/b" and "c.pdf".
  const size_t slash = target.rfind('/');
  const std::string folderPath = slash == std::string::npos ? "."
                                 : slash == 0               ? "/"
                                                            : target.substr(0, slash);
  const std::string targetName = slash == std::string::npos ? target : target.substr(slash + 1);
  const UniqueFd folder(open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throw Exception("cannot write " + target + ": " + SystemText(errno));
  const std::optional<uint64_t> free = FreeBytes(folder.Get());
  // Skipped when the free space cannot be told or minFreeBytes is 0. Example: a 5 MiB output with
  // 100 MiB kept free and 104 MiB free is refused.
  if (minFreeBytes > 0 && free && *free < output.size + minFreeBytes)
    throw Exception("cannot write " + target + ": fewer than " + std::to_string(minFreeBytes / kMiB) +
                    " MB would stay free");
  std::string temp;
  // The temp file is made in target's own folder, so the rename below stays on one file system and
  // replaces target in one step.
  const UniqueFd copy = CreateTempFile(folder.Get(), O_WRONLY, mode, temp);
  if (!copy) throw Exception("cannot write " + target + ": " + SystemText(errno));
  // Removes the temp file before throwing, so a failure leaves nothing beside target; the copy's
  // descriptor closes as the exception unwinds.
  const auto fail = [&](int error) {
    unlinkat(folder.Get(), temp.c_str(), 0);
    throw Exception("cannot write " + target + ": " + SystemText(error));
  };
  // fchmod sets mode exactly, whatever the creation applied; the rewind makes the copy start at
  // byte 0 even if output.file was read before.
  if (fchmod(copy.Get(), mode) != 0 || lseek(output.file.Get(), 0, SEEK_SET) != 0) fail(errno);
  const CopyOutcome copied = CopyData(output.file.Get(), copy.Get(), output.size);
  // The file now holds more than output.size bytes.
  if (copied == CopyOutcome::kLimitPassed) fail(EFBIG);  // it grew after it was taken
  // The data reach the disk before the rename, so target is never replaced by a file whose data
  // may not have been written.
  if (copied != CopyOutcome::kDone || fsync(copy.Get()) != 0) fail(errno);
  if (renameat(folder.Get(), temp.c_str(), folder.Get(), targetName.c_str()) != 0) fail(errno);
}

}  // namespace zo::platform
