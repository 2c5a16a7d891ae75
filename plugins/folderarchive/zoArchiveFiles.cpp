// zoArchiveFiles.cpp: the file handles, errors and file operations the folder archive's units share
// (plugins/folderarchive).
#include "plugins/folderarchive/zoArchiveFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/zoCrc32c.h"
#include "platform/posix/zoFileIo.h"

namespace zo::folderarchive {

using platform::Crc32c;

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

// The self-check keeps a self-move from closing the descriptor it keeps. Otherwise the held
// descriptor is closed first, and release() leaves other at -1, so its destructor closes nothing.
FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

std::string ErrnoText(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
  // getrandom may fill fewer bytes than asked, so the loop asks again for the rest at raw + got.
  // EINTR is retried, and any other failure throws.
  while (got < bytes) {
    const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ArchiveError(ErrnoText("no random bytes", errno));
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes * 2);
  // Each byte gives two digits, high half first: byte 0xA7 gives "a7", so RandomHex(4) returns 8
  // characters.
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

FileHandle OpenFolder(int at, const std::string& path) {
  return FileHandle(openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

void CreateFolders(const std::string& path) {
  // Each prefix ending before a '/', and then the whole path, is made shallowest first: "a/b/c"
  // makes "a", "a/b", "a/b/c". Starting at 1 skips the empty prefix of a leading '/'. EEXIST is
  // accepted, so folders that already exist pass.
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw ArchiveError(ErrnoText("cannot create archive folder " + path, errno));
    }
  }
}

FileHandle CreateExclusive(int dir, const std::string& name) {
  // With O_CREAT, O_EXCL fails on any existing entry of that name, a link included, so the
  // returned descriptor is always a file this call made.
  return FileHandle(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

std::string FileOfDocument(std::string_view File, std::string_view DocId) {
  return std::string(File) + " of " + std::string(DocId);
}

PlainFile OpenPlainFile(int dir, const std::string& name, const std::string& label) {
  const auto refuse = [&label](mode_t mode) {
    throw ArchiveError(label + " is not a plain file (" + platform::FileKindText(mode) + ")");
  };
  PlainFile plain{
      FileHandle(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY))};
  if (!plain.File.valid()) {
    // errno is saved before fstatat can overwrite it, so the last message names why the open
    // failed.
    const int error = errno;
    if (error == ENOENT) throw ArchiveError(label + " is missing");
    // What cannot be opened at all (a link, a socket) is named by its kind where it has one.
    if (fstatat(dir, name.c_str(), &plain.Info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(plain.Info.st_mode))
      refuse(plain.Info.st_mode);
    throw ArchiveError(ErrnoText("cannot open " + label, error));
  }
  // The kind is checked on the open descriptor, not the name, so it describes exactly the file
  // that will be read.
  if (fstat(plain.File.get(), &plain.Info) != 0) throw ArchiveError(ErrnoText("cannot open " + label, errno));
  if (!S_ISREG(plain.Info.st_mode)) refuse(plain.Info.st_mode);
  return plain;
}

void WriteAll(int fd, const char* data, size_t size, const std::string& name) {
  if (!platform::WriteAll(fd, data, size)) throw ArchiveError(ErrnoText("cannot write " + name, errno));
}

void ReadAllAt(int fd, uint64_t offset, char* out, size_t size, const std::string& name) {
  size_t done = 0;
  while (done < size) {
    // pread may return fewer bytes than asked, so each round continues at offset + done. A return
    // of 0 means the file ended first.
    const ssize_t n = pread(fd, out + done, size - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ArchiveError(ErrnoText("cannot read " + name, errno));
    if (n == 0) throw ArchiveError(name + " ends early");
    done += static_cast<size_t>(n);
  }
}

void CopyContent(int from, int to, const std::string& name) {
  switch (platform::CopyData(from, to)) {
    case platform::CopyOutcome::kDone:
      return;
    case platform::CopyOutcome::kWriteFailed:
      throw ArchiveError(ErrnoText("cannot write " + name, errno));
    // Any outcome other than kDone or kWriteFailed is reported as a read failure.
    default:
      throw ArchiveError(ErrnoText("cannot read " + name, errno));
  }
}

std::span<char> ReadBuffer::Get() {
  // The memory is made on the first Get and kept. It is left uninitialised, since every byte used
  // is first filled by pread.
  if (!bytes_) bytes_ = std::make_unique_for_overwrite<char[]>(kBytes);
  return {bytes_.get(), kBytes};
}

FileSum CopySummed(int From, int To, uint64_t Limit, ReadBuffer& Buffer, const std::string& Name) {
  const std::span<char> buffer = Buffer.Get();
  posix_fadvise(From, 0, 0, POSIX_FADV_SEQUENTIAL);
  FileSum sum;
  // The loop stops at Limit or at the file's end: with Limit 3 MiB on a 2.5 MiB file, it reads 1
  // MiB, 1 MiB, 0.5 MiB, then pread returns 0 and Length is 2621440. Reading at sum.Length leaves
  // From's file position unused.
  while (sum.Length < Limit) {
    const auto want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), Limit - sum.Length));
    const ssize_t n = pread(From, buffer.data(), want, static_cast<off_t>(sum.Length));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ArchiveError(ErrnoText("cannot read " + Name, errno));
    if (n == 0) break;
    const std::string_view piece(buffer.data(), static_cast<size_t>(n));
    sum.Checksum = Crc32c(sum.Checksum, piece);
    if (To >= 0) WriteAll(To, piece.data(), piece.size(), Name);
    sum.Length += piece.size();
  }
  return sum;
}

bool IsSameFile(int dir, const std::string& name, int fd) {
  struct stat entry {};
  struct stat open {};
  // A failed stat gives false. AT_SYMLINK_NOFOLLOW makes a link stat as itself, so its inode
  // differs from the file's.
  return fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

void Sync(int fd, const std::string& name) {
  if (fsync(fd) != 0) throw ArchiveError(ErrnoText("cannot sync " + name, errno));
}

bool Lock(int fd, int operation) noexcept {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

ScopedLock::~ScopedLock() {
  // fd_ is -1 when the constructor's Lock failed, so only a held lock is dropped.
  if (fd_ >= 0) Lock(fd_, LOCK_UN);
}

void RemoveFolder(int dir, const std::string& name) noexcept {
  const FileHandle sub = OpenFolder(dir, name);
  if (sub.valid()) {
    // fdopendir takes the descriptor it is given, and closedir closes it. So a duplicate is walked
    // and sub stays open for unlinkat; when fdopendir fails, the duplicate is closed here.
    const int walkFd = dup(sub.get());
    if (DIR* d = walkFd >= 0 ? fdopendir(walkFd) : nullptr) {
      while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          unlinkat(sub.get(), e->d_name, 0);
      }
      closedir(d);
    } else if (walkFd >= 0) {
      close(walkFd);
    }
  }
  unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

}  // namespace zo::folderarchive
