// zoArchiveFiles.h: the file handles, errors and file operations the folder archive's units share
// (plugins/folderarchive).
// Stateless helpers over POSIX calls; every one may run on any thread. Names handed to them are single
// path components opened beneath a folder held open, without following links.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace zo::folderarchive {

// A file descriptor with one owner.
class FileHandle final {
 public:
  FileHandle() noexcept = default;
  explicit FileHandle(int fd) noexcept : fd_(fd) {}
  ~FileHandle();
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  [[nodiscard]] int get() const noexcept { return fd_; }
  [[nodiscard]] bool valid() const noexcept { return fd_ >= 0; }
  int release() noexcept {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// The failure of an archive operation; the text goes to the daemon in the message buffer.
class ArchiveError final : public std::exception {
 public:
  explicit ArchiveError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// what + " (" + the system's text for error + ")".
[[nodiscard]] std::string ErrnoText(const std::string& what, int error);
// bytes random bytes as lower-case hexadecimal digits. Throws ArchiveError when the system has none.
[[nodiscard]] std::string RandomHex(size_t bytes);

// The folder path beneath at (AT_FDCWD: a path of its own), opened without following a last link;
// invalid with errno set when it cannot be opened.
[[nodiscard]] FileHandle OpenFolder(int at, const std::string& path);
// Creates every missing folder of path with mode 0700. Throws ArchiveError.
void CreateFolders(const std::string& path);
// A new file name in dir, created exclusively with mode 0600 for writing; invalid with errno set when
// the name is taken or cannot be made.
[[nodiscard]] FileHandle CreateExclusive(int dir, const std::string& name);
// How errors name the file File of the stored document DocId: "<file> of <id>".
[[nodiscard]] std::string FileOfDocument(std::string_view File, std::string_view DocId);
// A plain file opened for reading, and what fstat told of it then.
struct PlainFile {
  FileHandle File;
  struct stat Info {};
};
// Opens the plain file name beneath dir for reading, without following a link and without waiting (a
// FIFO opened so has no writer to wait for), and checks with fstat that it is a plain file before
// anything reads it: a FIFO, socket, device, folder or link is refused at once. Label names the file in
// errors. Throws ArchiveError: "<label> is missing", "<label> is not a plain file (a FIFO)", "cannot open
// <label> (...)".
[[nodiscard]] PlainFile OpenPlainFile(int dir, const std::string& name, const std::string& label);
// Writes all size bytes to fd. Throws ArchiveError("cannot write " + name ...).
void WriteAll(int fd, const char* data, size_t size, const std::string& name);
// Reads size bytes at offset of fd into out. Throws ArchiveError("cannot read " + name ...) on an error
// or when the file ends before them.
void ReadAllAt(int fd, uint64_t offset, char* out, size_t size, const std::string& name);
// Copies the open file from into the new file to: by the kernel where it can, else by reading and
// writing. Throws ArchiveError naming name.
void CopyContent(int from, int to, const std::string& name);
// The length and CRC-32C of bytes read.
struct FileSum {
  uint64_t Length = 0;
  uint32_t Checksum = 0;
  friend bool operator==(const FileSum&, const FileSum&) = default;
};

// A buffer for reading files a piece at a time, made once and reused: fresh memory costs more to touch than
// the file cache costs to read. Belongs to one caller at a time.
class ReadBuffer final {
 public:
  // The bytes of a piece: enough for the system's calls to cost little beside the bytes, few enough to stay
  // in the processor's cache while the piece is checked and written.
  static constexpr size_t kBytes = 1024 * 1024;
  [[nodiscard]] std::span<char> Get();

 private:
  std::unique_ptr<char[]> bytes_;
};

// Reads the file From from its start up to Limit bytes, a piece of Buffer at a time, writes each piece to
// To unless To is -1, and returns the length and checksum of what was read: the copy and its check in one
// pass over the bytes. Throws ArchiveError naming Name.
FileSum CopySummed(int From, int To, uint64_t Limit, ReadBuffer& Buffer, const std::string& Name);

// True when the entry name in dir is the file open as fd (not a link to it, nor another file).
[[nodiscard]] bool IsSameFile(int dir, const std::string& name, int fd);
// Flushes a file or folder to the disk. Throws ArchiveError("cannot sync " + name ...).
void Sync(int fd, const std::string& name);
// Takes or drops a flock(2) lock, waiting only when the operation asks to; false when it failed.
bool Lock(int fd, int operation) noexcept;
// Removes a folder beneath dir with the plain files in it; errors are ignored.
void RemoveFolder(int dir, const std::string& name) noexcept;

// Holds a flock(2) lock for a scope.
class ScopedLock final {
 public:
  ScopedLock(int fd, int operation) noexcept : fd_(Lock(fd, operation) ? fd : -1) {}
  ~ScopedLock();
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  int fd_;
};

}  // namespace zo::folderarchive
