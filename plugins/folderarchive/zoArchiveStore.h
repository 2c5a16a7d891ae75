// zoArchiveStore.h: documents kept as folders of blob files and index values (plugins/folderarchive).
// An ArchiveStore works beneath two folders it holds open: the archive folder (one sub-folder per
// document) and the daemon's temp folder (where blobs arrive and fetched copies are placed). Names
// that come from requests never leave their folder: document ids, blob names and extensions are
// checked, files are opened beneath the held folders without following links and created exclusively
// with mode 0600. Not thread-safe: the entry point serialises all calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The failure of a store operation; the text goes to the daemon in the message buffer.
class ArchiveError final : public std::exception {
 public:
  explicit ArchiveError(std::string text) : text_(std::move(text)) {}
  [[nodiscard]] const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// One name and value (index values keep the name as the client sent it, "IDX..." included).
using NameValue = std::pair<std::string, std::string>;

// A blob handed in by 400: its extension (lower case, may be empty) and its file in the temp folder.
struct BlobSource {
  std::string Extension;
  std::string Path;
};

// A stored document: its index values in the order given, and its blobs (extension, stored name).
struct StoredDocument {
  std::string DocId;
  std::vector<NameValue> Index;
  std::vector<std::pair<std::string, std::string>> Blobs;
};

// True for a name that stays in its folder: 1 to 255 bytes, not "." or "..", no "/" or "\",
// no control character.
[[nodiscard]] bool IsPlainName(std::string_view name) noexcept;
// True for a document id of this store: 1 to 64 characters of [0-9A-Za-z_-].
[[nodiscard]] bool IsDocumentId(std::string_view id) noexcept;
// True for a blob extension: up to 32 characters of [0-9a-z_-] (lower case; may be empty).
[[nodiscard]] bool IsExtension(std::string_view ext) noexcept;

class ArchiveStore final {
 public:
  // Opens both folders (the archive folder is created, mode 0700, when missing). Throws ArchiveError.
  ArchiveStore(const std::string& archivePath, const std::string& tempPath);

  // The temp folder as configured, ending in "/": the folder part of every fetched blob's name.
  [[nodiscard]] const std::string& TempPath() const noexcept { return tempPath_; }

  // Stores a new document and returns its new id. Each blob's path must name a plain file directly
  // in the temp folder (a bare file name counts as one there). The document takes each blob file:
  // moved where that is the file's only name and the archive lies on the same file system, else
  // copied, and the temp file removed once the document is stored; so a stored blob never shares its
  // data with a name in the temp folder. On failure nothing is left in the archive and moved blobs
  // are back under their temp names. Throws ArchiveError.
  std::string Create(const std::vector<NameValue>& index, const std::vector<BlobSource>& blobs);
  // Reads the document; throws ArchiveError for an invalid id or a document that does not exist.
  [[nodiscard]] StoredDocument Load(std::string_view docId) const;
  // Places a copy of each blob as a new file (mode 0600) in the temp folder and returns the entries
  // ("OBJ(ext)", "<temp path><name>") followed by the index entries ("IDX...", value), the document's
  // own moved in rather than copied. Copies already made are removed when a later one fails. Throws
  // ArchiveError.
  [[nodiscard]] std::vector<NameValue> Fetch(StoredDocument doc) const;
  // The ids of all stored documents, sorted.
  [[nodiscard]] std::vector<std::string> List() const;

 private:
  std::string archivePath_;
  std::string tempPath_;
  std::string tempReal_;  // the temp folder with links resolved, for comparing blob folders
  FileHandle archiveDir_;
  FileHandle tempDir_;
};

// A value of a line of document.txt, where "\", CR and LF stand escaped as "\\", "\r", "\n" so that
// a value fits one line.
[[nodiscard]] std::string UnescapeLine(std::string_view text);

}  // namespace zo::folderarchive
