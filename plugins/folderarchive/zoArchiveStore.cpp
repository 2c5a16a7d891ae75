// zoArchiveStore.cpp: documents kept as folders of blob files and index values (plugins/folderarchive).
#include "plugins/folderarchive/zoArchiveStore.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/posix/zoFileIo.h"
#include "plugins/folderarchive/zoDocumentLayout.h"

namespace zo::folderarchive {
namespace {

constexpr int kCreateTries = 16;

std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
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

// Gives the finished copy Writing in TempDir the name it is answered under, <id>-<8 hexadecimal
// digits>-<number>[.<ext>], and returns that name.
std::string NameCopy(int tempDir, const std::string& writing, const std::string& docId, size_t number,
                     const std::string& extension) {
  for (int attempt = 0;; ++attempt) {
    std::string name = docId + "-" + RandomHex(4) + "-" + std::to_string(number) +
                       (extension.empty() ? "" : "." + extension);
    if (renameat2(tempDir, writing.c_str(), tempDir, name.c_str(), RENAME_NOREPLACE) == 0) return name;
    if (errno != EEXIST || attempt == kCreateTries)
      throw ArchiveError(ErrnoText("cannot create " + name, errno));
  }
}

}  // namespace

ArchiveStore::ArchiveStore(const std::string& archivePath, const std::string& tempPath)
    : archivePath_(WithSlash(archivePath)), tempPath_(WithSlash(tempPath)) {
  if (archivePath_.empty()) throw ArchiveError("ArchivePath is not set");
  if (tempPath_.empty()) throw ArchiveError("TempPath is not set");
  CreateFolders(archivePath_);
  archiveDir_ = OpenFolder(AT_FDCWD, archivePath_);
  if (!archiveDir_.valid())
    throw ArchiveError(ErrnoText("cannot open archive folder " + archivePath_, errno));
  tempDir_ = OpenFolder(AT_FDCWD, tempPath_);
  if (!tempDir_.valid()) throw ArchiveError(ErrnoText("cannot open temp folder " + tempPath_, errno));
  char real[PATH_MAX];
  if (realpath(tempPath_.c_str(), real) == nullptr) {
    throw ArchiveError(ErrnoText("cannot resolve temp folder " + tempPath_, errno));
  }
  tempReal_ = real;
  RemoveStaleNewFolders(archivePath_);
}

std::unique_ptr<DocumentWriter> ArchiveStore::NewDocument() const {
  return std::make_unique<DocumentWriter>(archiveDir_.get(), archivePath_);
}

std::string ArchiveStore::Place(DocumentWriter& Writer, const std::vector<BlobSource>& Blobs) const {
  std::vector<BlobFile> files;
  files.reserve(Blobs.size());
  for (const BlobSource& blob : Blobs) {
    if (!IsExtension(blob.Extension)) throw ArchiveError("invalid blob extension " + blob.Extension);
    const size_t slash = blob.Path.rfind('/');
    std::string name = slash == std::string::npos ? blob.Path : blob.Path.substr(slash + 1);
    if (!IsPlainName(name)) throw ArchiveError("invalid blob file name " + blob.Path);
    if (slash != std::string::npos) {
      const std::string folder = blob.Path.substr(0, slash + 1);
      char real[PATH_MAX];
      if (realpath(folder.c_str(), real) == nullptr || tempReal_ != real) {
        throw ArchiveError("blob file " + blob.Path + " is not in the temp folder");
      }
    }
    files.push_back({blob.Extension, std::move(name)});
  }
  return Writer.Place(tempDir_.get(), archivePath_, files, buffer_);
}

StoredDocument ArchiveStore::Open(std::string_view docId) const {
  return StoredDocument::Open(archiveDir_.get(), docId);
}

std::optional<StoredDocument> ArchiveStore::OpenListed(std::string_view docId) const {
  return StoredDocument::OpenPresent(archiveDir_.get(), docId);
}

std::vector<NameValue> ArchiveStore::CopyBlobs(const StoredDocument& Doc) const {
  std::vector<NameValue> entries;
  std::vector<std::string> made;
  try {
    for (size_t i = 0; i < Doc.Blobs().size(); ++i) {
      const StoredBlob& blob = Doc.Blobs()[i];
      const std::string label = FileOfDocument(blob.Stored, Doc.DocId());
      const FileHandle from = OpenPlainFile(Doc.Folder(), blob.Stored, label).File;
      // Written under a name that tells a sweep whether its writer lives, so a copy a killed process
      // left half-made is removed; it takes its own name once it is whole.
      std::string writing;
      const FileHandle to(platform::CreateTempFile(tempDir_.get(), O_WRONLY, 0600, writing).Release());
      if (!to.valid()) throw ArchiveError(ErrnoText("cannot create a copy of " + label, errno));
      made.push_back(writing);
      if (!blob.Checksum) {
        CopyContent(from.get(), to.get(), label);  // a blob of a document stored before
      } else if (CopySummed(from.get(), to.get(), blob.Length + 1, buffer_, label) !=
                 FileSum{blob.Length, *blob.Checksum}) {
        // Read one byte past its length, so a file extended is told without copying what was added.
        throw ArchiveError(label + " is damaged");
      }
      made.back() = NameCopy(tempDir_.get(), writing, Doc.DocId(), i + 1, blob.Extension);
      entries.emplace_back(ObjName(blob.Extension), tempPath_ + made.back());
    }
  } catch (...) {
    for (const std::string& name : made) unlinkat(tempDir_.get(), name.c_str(), 0);
    throw;
  }
  return entries;
}

void ArchiveStore::CheckStructure(const StoredDocument& Doc) const {
  if (Doc.Checksums() != DocumentChecksums::kWholeFile) return;  // the current layout: checked as opened
  // A listing the same as one read whole and found intact is that listing.
  const uint64_t print = Doc.ListingPrint();
  const auto known = checkedWhole_.find(Doc.DocId());
  if (known != checkedWhole_.end() && known->second == print) return;
  Doc.Verify();
  if (known != checkedWhole_.end()) {
    known->second = print;
    return;
  }
  if (checkedWhole_.size() >= kMostCheckedWhole) checkedWhole_.clear();
  checkedWhole_.emplace(Doc.DocId(), print);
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
