// zoArchiveStore.h: documents kept as folders of blob files and index values (plugins/folderarchive).
// An ArchiveStore works beneath two folders it holds open: the archive folder (one sub-folder per
// document, laid out as zoDocumentLayout.h says) and the daemon's temp folder (where blobs arrive and
// fetched copies are placed). Names that come from requests never leave their folder: document ids,
// blob names and extensions are checked, files are opened beneath the held folders without following
// links and created exclusively with mode 0600. Not thread-safe: the entry point serialises all calls.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "plugins/folderarchive/zoArchiveFiles.h"
#include "plugins/folderarchive/zoDocumentWriter.h"
#include "plugins/folderarchive/zoStoredDocument.h"

namespace zo::folderarchive {

// One name and value.
using NameValue = std::pair<std::string, std::string>;

// A blob handed in by 400: its extension (lower case, may be empty) and its file in the temp folder.
struct BlobSource {
  std::string Extension;
  std::string Path;
};

class ArchiveStore final {
 public:
  // Opens both folders (the archive folder is created, mode 0700, when missing) and removes the
  // folders of documents whose writer died before placing them. Throws ArchiveError.
  ArchiveStore(const std::string& archivePath, const std::string& tempPath);

  // The temp folder as configured, ending in "/": the folder part of every fetched blob's name.
  [[nodiscard]] const std::string& TempPath() const noexcept { return tempPath_; }

  // A new document, written beside the others until Place puts it in place. Throws ArchiveError.
  [[nodiscard]] std::unique_ptr<DocumentWriter> NewDocument() const;
  // Checks every blob before anything is taken (each path must name a plain file directly in the temp
  // folder; a bare file name counts as one there), then places the document Writer wrote with them
  // (DocumentWriter::Place) and returns its new id. Throws ArchiveError; nothing of it is left in the
  // archive then.
  std::string Place(DocumentWriter& Writer, const std::vector<BlobSource>& Blobs) const;
  // Opens a stored document for reading; throws ArchiveError for an invalid id or a document that does
  // not exist.
  [[nodiscard]] StoredDocument Open(std::string_view docId) const;
  // The same for an id that List gave; nothing when its folder is gone meanwhile or was never a folder.
  [[nodiscard]] std::optional<StoredDocument> OpenListed(std::string_view docId) const;
  // Places a copy of each blob of Doc as a new file (mode 0600) in the temp folder and returns their
  // entries ("OBJ(ext)", "<temp path><name>") in stored order; each blob with a length and checksum is
  // compared with them as it is copied. Copies already made are removed when a later one fails. Throws
  // ArchiveError, "<stored file> of <id> is damaged" for a blob that does not agree with its record.
  [[nodiscard]] std::vector<NameValue> CopyBlobs(const StoredDocument& Doc) const;
  // The ids of all stored documents, sorted.
  [[nodiscard]] std::vector<std::string> List() const;
  // Throws ArchiveError("document.txt of <id> is damaged") unless the names, lengths and structure of
  // Doc, one of this store's, are as they were stored, whether or not a value was read. Only a document
  // of the third layout can need more than its opening for that: its one checksum covers the whole file,
  // which is read unless it was read whole already, or an earlier call found a listing of the same print
  // (StoredDocument::ListingPrint) intact.
  void CheckStructure(const StoredDocument& Doc) const;

 private:
  // A bound on the documents remembered: a few MiB.
  static constexpr size_t kMostCheckedWhole = 65536;

  std::string archivePath_;
  std::string tempPath_;
  std::string tempReal_;  // the temp folder with links resolved, for comparing blob folders
  FileHandle archiveDir_;
  FileHandle tempDir_;
  mutable ReadBuffer buffer_;  // for reading blobs
  // The documents of the third layout read whole and found intact, by id: the print of their listing.
  mutable std::unordered_map<std::string, uint64_t> checkedWhole_;
};

}  // namespace zo::folderarchive
