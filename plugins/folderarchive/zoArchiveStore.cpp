// zoArchiveStore.cpp: documents kept as folders of blob files and index values (plugins/folderarchive).
#include "plugins/folderarchive/zoArchiveStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "platform/posix/zoFileIo.h"

namespace zo::folderarchive {
namespace {

constexpr char kIndexFile[] = "document.txt";
constexpr char kNewPrefix[] = ".new-";
constexpr int kCreateTries = 16;

std::string ErrnoText(const std::string& what, int error) { return what + " (" + std::strerror(error) + ")"; }

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// 16 random bytes as 32 lower-case hexadecimal digits.
std::string RandomHex(size_t bytes) {
  std::string raw(bytes, '\0');
  size_t got = 0;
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
  for (const char c : raw) {
    const auto b = static_cast<unsigned char>(c);
    hex += kDigits[b >> 4];
    hex += kDigits[b & 15];
  }
  return hex;
}

FileHandle OpenFolder(int at, const std::string& path) {
  FileHandle fd(openat(at, path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  return fd;
}

// Creates every missing folder of path with mode 0700.
void CreateFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos != path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
      throw ArchiveError(ErrnoText("cannot create archive folder " + path, errno));
    }
  }
}

void WriteAll(int fd, const char* data, size_t size, const std::string& name) {
  if (!platform::WriteAll(fd, data, size)) throw ArchiveError(ErrnoText("cannot write " + name, errno));
}

// The lines of document.txt written through a buffer of its own to the open file.
class ListingWriter {
 public:
  explicit ListingWriter(int fd) : fd_(fd) { buffer_.reserve(kBufferBytes); }

  void Write(std::string_view text) {
    for (const char c : text) Put(c);
  }
  // Text with "\", CR and LF escaped as "\\", "\r" and "\n".
  void WriteEscaped(std::string_view text) {
    for (const char c : text) {
      switch (c) {
        case '\\': Write("\\\\"); break;
        case '\r': Write("\\r"); break;
        case '\n': Write("\\n"); break;
        default: Put(c);
      }
    }
  }
  void Flush() {
    WriteAll(fd_, buffer_.data(), buffer_.size(), kIndexFile);
    buffer_.clear();
  }

 private:
  static constexpr size_t kBufferBytes = 64 * 1024;

  void Put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() == kBufferBytes) Flush();
  }

  int fd_;
  std::string buffer_;
};

// Copies the open file `from` into the new file `to`: by the kernel where it can (no pass through
// the process's memory), else by reading and writing.
void CopyContent(int from, int to, const std::string& name) {
  switch (platform::CopyData(from, to)) {
    case platform::CopyOutcome::kDone:
      return;
    case platform::CopyOutcome::kWriteFailed:
      throw ArchiveError(ErrnoText("cannot write " + name, errno));
    default:
      throw ArchiveError(ErrnoText("cannot read " + name, errno));
  }
}

// True when the entry name in dir is the file open as fd (not a link to it, nor another file).
bool IsSameFile(int dir, const std::string& name, int fd) {
  struct stat entry {};
  struct stat open {};
  return fstatat(dir, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &open) == 0 &&
         entry.st_dev == open.st_dev && entry.st_ino == open.st_ino;
}

// Moves the temp file `from` (open as fd, its only name) to `to` in docDir, so the archive takes the
// blob's bytes where they lie. False, with nothing done, where that cannot be (another file system);
// throws when what arrived is not the file that was opened (the name was replaced meanwhile), after
// putting it back.
bool MoveInto(int tempDir, const std::string& from, int fd, int docDir, const std::string& to) {
  if (renameat2(tempDir, from.c_str(), docDir, to.c_str(), RENAME_NOREPLACE) != 0) return false;
  if (!IsSameFile(docDir, to, fd)) {
    renameat2(docDir, to.c_str(), tempDir, from.c_str(), RENAME_NOREPLACE);
    throw ArchiveError(from + " changed while it was taken");
  }
  return true;
}

// Starts writing a file's data to the disk without waiting, so that the syncs that follow find it
// on its way and one journal commit takes every file of the document. Only a hint: errors surface
// in the sync.
void StartWriteback(int fd) { sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

// Flushes a file or folder to the disk, so a crash after it cannot lose what was written.
void Sync(int fd, const std::string& name) {
  if (fsync(fd) != 0) throw ArchiveError(ErrnoText("cannot sync " + name, errno));
}

// Takes or drops a flock(2) lock, waiting only when asked to.
bool Lock(int fd, int operation) {
  int rc;
  do {
    rc = flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc == 0;
}

// Holds a lock for a scope.
class ScopedLock final {
 public:
  ScopedLock(int fd, int operation) : fd_(Lock(fd, operation) ? fd : -1) {}
  ~ScopedLock() {
    if (fd_ >= 0) Lock(fd_, LOCK_UN);
  }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  int fd_;
};

FileHandle CreateExclusive(int dir, const std::string& name) {
  return FileHandle(openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
}

// Opens a plain file beneath dir for reading, without following a link.
FileHandle OpenPlainFile(int dir, const std::string& name) {
  FileHandle fd(openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) throw ArchiveError(ErrnoText("cannot open " + name, errno));
  struct stat st {};
  if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) throw ArchiveError(name + " is not a plain file");
  return fd;
}

// A blob as it came into a document folder: its new file there, and its temp file.
struct TakenBlob {
  FileHandle file;         // the stored file, open
  std::string stored;      // its name in the document folder
  std::string source;      // its name in the temp folder
  dev_t sourceDevice = 0;  // the temp file's identity, for removing a copied one
  ino_t sourceInode = 0;
  bool moved = false;     // moved: the temp name is gone; else copied: the temp file stays until the end
  bool repeated = false;  // the same temp file as an earlier blob, copied from that blob's stored file
};

// Takes the temp file `source` into docDir as `stored`: moved when it is the file's only name and the
// archive lies on the same file system, copied otherwise, so a stored blob never shares its data
// with a name in the temp folder.
TakenBlob TakeBlob(int tempDir, const std::string& source, int docDir, std::string stored) {
  TakenBlob blob{OpenPlainFile(tempDir, source), std::move(stored), source};
  struct stat st {};
  if (fstat(blob.file.get(), &st) != 0) throw ArchiveError(ErrnoText("cannot read " + source, errno));
  blob.sourceDevice = st.st_dev;
  blob.sourceInode = st.st_ino;
  if (st.st_nlink == 1 && MoveInto(tempDir, source, blob.file.get(), docDir, blob.stored)) {
    blob.moved = true;
    fchmod(blob.file.get(), 0600);  // the archive's own mode, whoever wrote the temp file
    return blob;
  }
  FileHandle to = CreateExclusive(docDir, blob.stored);
  if (!to.valid()) throw ArchiveError(ErrnoText("cannot create " + blob.stored, errno));
  CopyContent(blob.file.get(), to.get(), source);
  blob.file = std::move(to);
  return blob;
}

// A second blob of the same temp file: a copy of the first one's stored file.
TakenBlob RepeatBlob(int docDir, const TakenBlob& first, std::string stored) {
  const FileHandle from = OpenPlainFile(docDir, first.stored);
  TakenBlob blob{CreateExclusive(docDir, stored), std::move(stored), first.source};
  if (!blob.file.valid()) throw ArchiveError(ErrnoText("cannot create " + blob.stored, errno));
  CopyContent(from.get(), blob.file.get(), first.stored);
  blob.repeated = true;
  return blob;
}

// Puts moved blobs back under their temp names, so a document that failed leaves the temp folder as
// it found it. Best effort: a name taken meanwhile keeps the blob in the folder that is removed.
void PutBack(int docDir, int tempDir, const std::vector<TakenBlob>& taken) {
  for (const TakenBlob& blob : taken) {
    if (blob.moved) renameat2(docDir, blob.stored.c_str(), tempDir, blob.source.c_str(), RENAME_NOREPLACE);
  }
}

// Removes the temp files of copied blobs once the document is stored, when the name still holds the
// file that was copied.
void RemoveCopiedSources(int tempDir, const std::vector<TakenBlob>& taken) {
  for (const TakenBlob& blob : taken) {
    if (blob.moved || blob.repeated) continue;
    struct stat st {};
    if (fstatat(tempDir, blob.source.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_dev == blob.sourceDevice && st.st_ino == blob.sourceInode) {
      unlinkat(tempDir, blob.source.c_str(), 0);
    }
  }
}

// Removes a folder beneath dir with the plain files in it; errors are ignored.
void RemoveFolder(int dir, const std::string& name) {
  const FileHandle sub = OpenFolder(dir, name);
  if (sub.valid()) {
    const int walkFd = dup(sub.get());
    if (DIR* d = walkFd >= 0 ? fdopendir(walkFd) : nullptr) {
      while (const dirent* e = readdir(d)) {
        const std::string entry = e->d_name;
        if (entry != "." && entry != "..") unlinkat(sub.get(), entry.c_str(), 0);
      }
      closedir(d);
    } else if (walkFd >= 0) {
      close(walkFd);
    }
  }
  unlinkat(dir, name.c_str(), AT_REMOVEDIR);
}

// Removes the folders of documents whose writer died before renaming them into place. A folder being
// written is locked by its writer from the moment it appears (writers create it under a shared lock
// of the archive folder, which this scan holds exclusively), and the kernel drops that lock when the
// writer's process ends; so a folder whose lock can be taken is stale, also when other processes
// write into the same archive.
void RemoveStaleNewFolders(const std::string& archivePath) {
  const FileHandle archive = OpenFolder(AT_FDCWD, archivePath);
  if (!archive.valid()) return;
  const ScopedLock scan(archive.get(), LOCK_EX);
  const int walkFd = dup(archive.get());
  DIR* d = walkFd >= 0 ? fdopendir(walkFd) : nullptr;
  if (d == nullptr) {
    if (walkFd >= 0) close(walkFd);
    return;
  }
  std::vector<std::string> stale;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind(kNewPrefix, 0) != 0) continue;
    const FileHandle folder = OpenFolder(archive.get(), name);
    if (folder.valid() && Lock(folder.get(), LOCK_EX | LOCK_NB)) stale.push_back(name);
  }
  closedir(d);
  for (const std::string& name : stale) RemoveFolder(archive.get(), name);
}

std::string ReadWhole(int fd, const std::string& name) {
  std::string text;
  char buffer[1 << 14];
  for (;;) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw ArchiveError(ErrnoText("cannot read " + name, errno));
    }
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

std::string StoredBlobName(size_t number, const std::string& ext) {
  std::string name = "blob-" + std::to_string(number);
  if (!ext.empty()) name += "." + ext;
  return name;
}

// "OBJ(ext)" of an extension.
std::string ObjName(const std::string& ext) { return "OBJ(" + ext + ")"; }

// The extension of an "OBJ(ext)" name, or false.
bool ParseObjName(std::string_view name, std::string& ext) {
  if (name.size() < 5 || name.substr(0, 4) != "OBJ(" || name.back() != ')') return false;
  ext = std::string(name.substr(4, name.size() - 5));
  return IsExtension(ext);
}

}  // namespace

FileHandle::~FileHandle() {
  if (fd_ >= 0) close(fd_);
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

bool IsPlainName(std::string_view name) noexcept {
  if (name.empty() || name.size() > 255 || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '/' || c == '\\' || u < 32 || u == 127;
  });
}

bool IsDocumentId(std::string_view id) noexcept {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
  });
}

bool IsExtension(std::string_view ext) noexcept {
  if (ext.size() > 32) return false;
  return std::all_of(ext.begin(), ext.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-'; });
}

std::string UnescapeLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char next = text[++i];
    out += next == 'r' ? '\r' : next == 'n' ? '\n' : next;
  }
  return out;
}

ArchiveStore::ArchiveStore(const std::string& archivePath, const std::string& tempPath)
    : archivePath_(WithSlash(archivePath)), tempPath_(WithSlash(tempPath)) {
  if (archivePath_.empty()) throw ArchiveError("ArchivePath is not set");
  if (tempPath_.empty()) throw ArchiveError("TempPath is not set");
  CreateFolders(archivePath_);
  archiveDir_ = OpenFolder(AT_FDCWD, archivePath_);
  if (!archiveDir_.valid()) throw ArchiveError(ErrnoText("cannot open archive folder " + archivePath_, errno));
  tempDir_ = OpenFolder(AT_FDCWD, tempPath_);
  if (!tempDir_.valid()) throw ArchiveError(ErrnoText("cannot open temp folder " + tempPath_, errno));
  char real[PATH_MAX];
  if (realpath(tempPath_.c_str(), real) == nullptr) {
    throw ArchiveError(ErrnoText("cannot resolve temp folder " + tempPath_, errno));
  }
  tempReal_ = real;
  RemoveStaleNewFolders(archivePath_);
}

std::string ArchiveStore::Create(const std::vector<NameValue>& index, const std::vector<BlobSource>& blobs) {
  // Every blob is checked before anything is written.
  std::vector<std::string> sourceNames;
  sourceNames.reserve(blobs.size());
  for (const BlobSource& blob : blobs) {
    if (!IsExtension(blob.Extension)) throw ArchiveError("invalid blob extension " + blob.Extension);
    const size_t slash = blob.Path.rfind('/');
    const std::string name = slash == std::string::npos ? blob.Path : blob.Path.substr(slash + 1);
    if (!IsPlainName(name)) throw ArchiveError("invalid blob file name " + blob.Path);
    if (slash != std::string::npos) {
      const std::string folder = blob.Path.substr(0, slash + 1);
      char real[PATH_MAX];
      if (realpath(folder.c_str(), real) == nullptr || tempReal_ != real) {
        throw ArchiveError("blob file " + blob.Path + " is not in the temp folder");
      }
    }
    sourceNames.push_back(name);
  }

  std::string docId;
  std::string newName;
  FileHandle docDir;
  {
    // Between its creation and its lock a new folder would look stale to a scan: the scan waits.
    const ScopedLock creating(archiveDir_.get(), LOCK_SH);
    for (int attempt = 0;; ++attempt) {
      docId = RandomHex(16);
      newName = kNewPrefix + docId;
      if (mkdirat(archiveDir_.get(), newName.c_str(), 0700) == 0) break;
      if (errno != EEXIST || attempt == kCreateTries) {
        throw ArchiveError(ErrnoText("cannot create document in archive folder " + archivePath_, errno));
      }
    }
    docDir = OpenFolder(archiveDir_.get(), newName);
    if (docDir.valid() && !Lock(docDir.get(), LOCK_EX | LOCK_NB)) docDir = FileHandle();
  }
  bool placed = false;
  std::vector<TakenBlob> taken;
  taken.reserve(blobs.size());
  try {
    if (!docDir.valid()) throw ArchiveError(ErrnoText("cannot open document folder", errno));
    // Everything is written before anything is synced: the first sync then commits it all at once and
    // the later ones find little left to do.
    for (size_t i = 0; i < blobs.size(); ++i) {
      std::string stored = StoredBlobName(i + 1, blobs[i].Extension);
      const auto first = std::find_if(taken.begin(), taken.end(), [&](const TakenBlob& t) {
        return t.source == sourceNames[i] && !t.repeated;
      });
      taken.push_back(first != taken.end()
                          ? RepeatBlob(docDir.get(), *first, std::move(stored))
                          : TakeBlob(tempDir_.get(), sourceNames[i], docDir.get(), std::move(stored)));
      StartWriteback(taken.back().file.get());
    }
    FileHandle file = CreateExclusive(docDir.get(), kIndexFile);
    if (!file.valid()) throw ArchiveError(ErrnoText("cannot create document file", errno));
    // Written a piece at a time: an index value of any size costs no copy of itself.
    ListingWriter listing(file.get());
    for (const NameValue& value : index) {
      listing.WriteEscaped(value.first);
      listing.Write("=");
      listing.WriteEscaped(value.second);
      listing.Write("\n");
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
      listing.Write(ObjName(blobs[i].Extension) + "=" + taken[i].stored + "\n");
    }
    listing.Flush();
    StartWriteback(file.get());
    for (const TakenBlob& blob : taken) Sync(blob.file.get(), blob.stored);
    Sync(file.get(), kIndexFile);
    Sync(docDir.get(), newName);
    // The document appears whole or not at all, and once the archive folder is synced it stays.
    if (renameat2(archiveDir_.get(), newName.c_str(), archiveDir_.get(), docId.c_str(), RENAME_NOREPLACE) != 0) {
      throw ArchiveError(ErrnoText("cannot store document", errno));
    }
    placed = true;
    Sync(archiveDir_.get(), archivePath_);
  } catch (...) {
    // A document whose placing could not be made durable is taken back: the caller hears of a failure.
    if (docDir.valid()) PutBack(docDir.get(), tempDir_.get(), taken);
    RemoveFolder(archiveDir_.get(), placed ? docId : newName);
    throw;
  }
  RemoveCopiedSources(tempDir_.get(), taken);
  return docId;
}

StoredDocument ArchiveStore::Load(std::string_view docId) const {
  if (!IsDocumentId(docId)) throw ArchiveError("invalid document id");
  StoredDocument doc;
  doc.DocId = std::string(docId);
  const FileHandle docDir = OpenFolder(archiveDir_.get(), doc.DocId);
  if (!docDir.valid()) throw ArchiveError("document " + doc.DocId + " not found");
  const FileHandle file = OpenPlainFile(docDir.get(), kIndexFile);
  const std::string text = ReadWhole(file.get(), kIndexFile);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + pos, end - pos);
    pos = end + 1;
    // Escaping leaves "=" alone, so the first "=" of the line ends the name.
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string ext;
    if (ParseObjName(line.substr(0, eq), ext)) {
      const std::string stored(line.substr(eq + 1));
      if (IsPlainName(stored)) doc.Blobs.emplace_back(ext, stored);
    } else {
      doc.Index.emplace_back(UnescapeLine(line.substr(0, eq)), UnescapeLine(line.substr(eq + 1)));
    }
  }
  return doc;
}

std::vector<NameValue> ArchiveStore::Fetch(StoredDocument doc) const {
  std::vector<NameValue> entries;
  std::vector<std::string> made;
  try {
    const FileHandle docDir = OpenFolder(archiveDir_.get(), doc.DocId);
    if (!docDir.valid()) throw ArchiveError("document " + doc.DocId + " not found");
    for (size_t i = 0; i < doc.Blobs.size(); ++i) {
      const auto& [ext, stored] = doc.Blobs[i];
      const FileHandle from = OpenPlainFile(docDir.get(), stored);
      FileHandle to;
      std::string name;
      for (int attempt = 0; !to.valid(); ++attempt) {
        name = doc.DocId + "-" + RandomHex(4) + "-" + std::to_string(i + 1) + (ext.empty() ? "" : "." + ext);
        to = CreateExclusive(tempDir_.get(), name);
        if (!to.valid() && (errno != EEXIST || attempt == kCreateTries)) {
          throw ArchiveError(ErrnoText("cannot create " + name, errno));
        }
      }
      made.push_back(name);
      CopyContent(from.get(), to.get(), stored);
      entries.emplace_back(ObjName(ext), tempPath_ + name);
    }
  } catch (...) {
    for (const std::string& name : made) unlinkat(tempDir_.get(), name.c_str(), 0);
    throw;
  }
  std::move(doc.Index.begin(), doc.Index.end(), std::back_inserter(entries));
  return entries;
}

std::vector<std::string> ArchiveStore::List() const {
  std::vector<std::string> ids;
  const int walkFd = dup(archiveDir_.get());
  DIR* d = walkFd >= 0 ? fdopendir(walkFd) : nullptr;
  if (d == nullptr) {
    if (walkFd >= 0) close(walkFd);
    throw ArchiveError(ErrnoText("cannot list archive folder", errno));
  }
  rewinddir(d);
  while (const dirent* e = readdir(d)) {
    if (IsDocumentId(e->d_name)) ids.emplace_back(e->d_name);
  }
  closedir(d);
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace zo::folderarchive
