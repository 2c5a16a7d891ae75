// zoDocumentWriter.cpp: one new document of the folder archive, written as its values come
// (plugins/folderarchive).
#include "plugins/folderarchive/zoDocumentWriter.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "platform/posix/zoCrc32c.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoFileMarks.h"
#include "plugins/folderarchive/zoDocumentLayout.h"

namespace zo::folderarchive {

using platform::Crc32c;
namespace {

constexpr int kCreateTries = 16;
// Values and lines shorter than this gather in memory; longer ones are written at once.
constexpr size_t kBufferBytes = 64 * 1024;

std::string StoredBlobName(size_t number, const std::string& ext) {
  std::string name = "blob-" + std::to_string(number);
  if (!ext.empty()) name += "." + ext;
  return name;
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

}  // namespace

// A blob as it came into the document folder: its new file there, and its temp file.
struct DocumentWriter::TakenBlob {
  FileHandle file;         // the stored file, open
  std::string stored;      // its name in the document folder
  std::string source;      // its name in the temp folder
  dev_t sourceDevice = 0;  // the temp file's identity, for removing a copied one
  ino_t sourceInode = 0;
  bool moved = false;     // moved: the temp name is gone; else copied: the temp file stays until the end
  bool repeated = false;  // the same temp file as an earlier blob, copied from that blob's stored file
  bool summed = false;    // sum is known
  FileSum sum{};          // of the stored file
};

namespace {

using TakenBlob = DocumentWriter::TakenBlob;

// Takes the temp file `source` into docDir as `stored`: moved when it is the file's only name and the
// archive lies on the same file system, copied otherwise, so a stored blob never shares its data
// with a name in the temp folder. A copy's length and checksum are taken as it is made; a moved blob's
// are those its writer marked it with (platform::TakeChecksum), else left to the caller, who reads it
// once it is listed: a read that fails then puts it back.
TakenBlob TakeBlob(int tempDir, const std::string& source, int docDir, std::string stored,
                   ReadBuffer& buffer) {
  PlainFile plain = OpenPlainFile(tempDir, source, source);
  const struct stat& st = plain.Info;
  TakenBlob blob{std::move(plain.File), std::move(stored), source};
  blob.sourceDevice = st.st_dev;
  blob.sourceInode = st.st_ino;
  if (st.st_nlink == 1 && MoveInto(tempDir, source, blob.file.get(), docDir, blob.stored)) {
    blob.moved = true;
    fchmod(blob.file.get(), 0600);  // the archive's own mode, whoever wrote the temp file
    const auto length = static_cast<uint64_t>(st.st_size);
    if (const std::optional<uint32_t> crc = platform::TakeChecksum(blob.file.get(), length)) {
      blob.sum = {length, *crc};
      blob.summed = true;
    }
    return blob;
  }
  FileHandle to = CreateExclusive(docDir, blob.stored);
  if (!to.valid()) throw ArchiveError(ErrnoText("cannot create " + blob.stored, errno));
  blob.sum = CopySummed(blob.file.get(), to.get(), UINT64_MAX, buffer, source);
  blob.summed = true;
  blob.file = std::move(to);
  return blob;
}

// A second blob of the same temp file: a copy of the first one's stored file, made by the kernel, of the
// bytes first.sum was taken of.
TakenBlob RepeatBlob(int docDir, const TakenBlob& first, std::string stored) {
  const FileHandle from = OpenPlainFile(docDir, first.stored, first.stored).File;
  TakenBlob blob{CreateExclusive(docDir, stored), std::move(stored), first.source};
  if (!blob.file.valid()) throw ArchiveError(ErrnoText("cannot create " + blob.stored, errno));
  CopyContent(from.get(), blob.file.get(), first.stored);
  blob.sum = first.sum;
  blob.summed = true;
  blob.repeated = true;
  return blob;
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

}  // namespace

// ---- Output ----

void DocumentWriter::Output::Create(int Folder, std::string_view Seed) {
  file_ = CreateExclusive(Folder, name_);
  if (!file_.valid()) throw ArchiveError(ErrnoText(std::string("cannot create ") + name_, errno));
  buffer_.reserve(kBufferBytes);
  checksum_ = Crc32c(0, Seed);
}

void DocumentWriter::Output::Write(std::string_view Bytes) {
  checksum_ = Crc32c(checksum_, Bytes);
  Put(Bytes);
}

void DocumentWriter::Output::WriteValue(std::string_view Bytes) { Put(Bytes); }

void DocumentWriter::Output::End(uint64_t Records) { Put(EndLine(Records, checksum_)); }

void DocumentWriter::Output::Put(std::string_view Bytes) {
  if (buffer_.size() + Bytes.size() > kBufferBytes) Flush();
  if (Bytes.size() >= kBufferBytes) {
    WriteAll(file_.get(), Bytes.data(), Bytes.size(), name_);
  } else {
    buffer_.append(Bytes);
  }
}

void DocumentWriter::Output::Flush() {
  WriteAll(file_.get(), buffer_.data(), buffer_.size(), name_);
  buffer_.clear();
}

// ---- DocumentWriter ----

DocumentWriter::DocumentWriter(int ArchiveDir, const std::string& ArchivePath)
    : archiveDir_(ArchiveDir), document_(kDocumentFile) {
  {
    // Between its creation and its lock a new folder would look stale to a scan: the scan waits.
    const ScopedLock creating(archiveDir_, LOCK_SH);
    for (int attempt = 0;; ++attempt) {
      docId_ = RandomHex(16);
      folderName_ = kNewPrefix + docId_;
      if (mkdirat(archiveDir_, folderName_.c_str(), 0700) == 0) break;
      if (errno != EEXIST || attempt == kCreateTries)
        throw ArchiveError(ErrnoText("cannot create document in archive folder " + ArchivePath, errno));
    }
    folder_ = OpenFolder(archiveDir_, folderName_);
    if (folder_.valid() && !Lock(folder_.get(), LOCK_EX | LOCK_NB)) folder_ = FileHandle();
  }
  try {
    if (!folder_.valid()) throw ArchiveError(ErrnoText("cannot open document folder", errno));
    document_.Create(folder_.get(), docId_);
    document_.Write(kLayoutLine);
  } catch (...) {
    RemoveFolder(archiveDir_, folderName_);
    throw;
  }
}

DocumentWriter::~DocumentWriter() {
  if (done_) return;
  PutBack();
  RemoveFolder(archiveDir_, folderName_);
}

void DocumentWriter::AddIndexValue(std::string_view Name, std::string_view Value) noexcept {
  if (failed_) return;
  try {
    document_.Write(ValueHead(Value.size(), Crc32c(0, Value), Name));
    document_.WriteValue(Value);
    document_.Write("\n");
    ++records_;
  } catch (const std::exception& e) {
    Fail(e.what());
  } catch (...) {
    Fail("");
  }
}

void DocumentWriter::Fail(const char* Text) noexcept {
  failed_ = true;
  try {
    failure_ = *Text != '\0' ? Text : "cannot write an index value";
  } catch (...) {  // NOLINT(bugprone-empty-catch): Place reports the failure without its text
  }
}

void DocumentWriter::TakeBlobs(int TempDir, const std::vector<BlobFile>& Blobs, ReadBuffer& Buffer) {
  tempDir_ = TempDir;
  taken_.reserve(Blobs.size());
  for (size_t i = 0; i < Blobs.size(); ++i) {
    std::string stored = StoredBlobName(i + 1, Blobs[i].Extension);
    const auto first = std::find_if(taken_.begin(), taken_.end(), [&](const TakenBlob& t) {
      return t.source == Blobs[i].Name && !t.repeated;
    });
    // Room was reserved: the push cannot throw between a move and the listing that puts it back.
    taken_.push_back(first != taken_.end()
                         ? RepeatBlob(folder_.get(), *first, std::move(stored))
                         : TakeBlob(TempDir, Blobs[i].Name, folder_.get(), std::move(stored), Buffer));
    TakenBlob& taken = taken_.back();
    if (!taken.summed) taken.sum = CopySummed(taken.file.get(), -1, UINT64_MAX, Buffer, taken.stored);
    platform::StartWriteback(taken.file.get());
    document_.Write(BlobRecord(taken.sum.Length, taken.sum.Checksum, Blobs[i].Extension, taken.stored));
    ++records_;
  }
}

void DocumentWriter::PutBack() noexcept {
  // Best effort: a name taken meanwhile keeps the blob in the folder that is removed.
  for (const TakenBlob& blob : taken_) {
    if (blob.moved)
      renameat2(folder_.get(), blob.stored.c_str(), tempDir_, blob.source.c_str(), RENAME_NOREPLACE);
  }
}

std::string DocumentWriter::Place(int TempDir, const std::string& ArchiveName,
                                  const std::vector<BlobFile>& Blobs, ReadBuffer& Buffer) {
  bool placed = false;
  try {
    if (failed_) throw ArchiveError(failure_.empty() ? "cannot write an index value" : failure_);
    // Everything is written before anything is synced: the first sync then commits it all at once and
    // the later ones find little left to do.
    TakeBlobs(TempDir, Blobs, Buffer);
    document_.End(records_);
    document_.Flush();
    platform::StartWriteback(document_.Fd());
    for (const TakenBlob& blob : taken_) Sync(blob.file.get(), blob.stored);
    Sync(document_.Fd(), document_.Name());
    Sync(folder_.get(), folderName_);
    // The document appears whole or not at all, and once the archive folder is synced it stays.
    if (renameat2(archiveDir_, folderName_.c_str(), archiveDir_, docId_.c_str(), RENAME_NOREPLACE) != 0) {
      throw ArchiveError(ErrnoText("cannot store document", errno));
    }
    placed = true;
    Sync(archiveDir_, ArchiveName);
  } catch (...) {
    // A document whose placing could not be made durable is taken back: the caller hears of a failure.
    done_ = true;
    PutBack();
    RemoveFolder(archiveDir_, placed ? docId_ : folderName_);
    throw;
  }
  done_ = true;
  RemoveCopiedSources(TempDir, taken_);
  return docId_;
}

}  // namespace zo::folderarchive
