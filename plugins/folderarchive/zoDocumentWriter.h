// zoDocumentWriter.h: one new document of the folder archive, written as its values come
// (plugins/folderarchive).
// A DocumentWriter makes the document's folder beside the others under a hidden name (locked while the
// writer lives, so a scan for folders of dead writers leaves it alone) and writes each index value to
// the folder's document.txt as it is handed over: the archive holds no index value in memory, however
// many or large they are, only a write buffer. Place takes the blob files, reading each once for its
// record's length and checksum, ends the file with its end line (zoDocumentLayout.h), syncs everything and
// renames the folder into place; a writer that goes without placing its document removes
// the folder.
// Not thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/folderarchive/zoArchiveFiles.h"

namespace zo::folderarchive {

// A blob to take into a document: its extension (lower case, may be empty) and its file's name
// directly in the temp folder.
struct BlobFile {
  std::string Extension;
  std::string Name;
};

class DocumentWriter final {
 public:
  // Makes the hidden folder of a new document with a fresh id beneath ArchiveDir (the folder ArchivePath
  // names, for messages), which must outlive the writer. Throws ArchiveError.
  DocumentWriter(int ArchiveDir, const std::string& ArchivePath);
  // Removes the folder of a document that was not placed, moved blobs put back first.
  ~DocumentWriter();
  DocumentWriter(const DocumentWriter&) = delete;
  DocumentWriter& operator=(const DocumentWriter&) = delete;

  // Writes one index value (Name as the client sent it, IDX prefix included) to the document. Small
  // values gather in a buffer first, large ones go to the file at once. A failure is kept for Place to
  // report, since the caller of this one does not look at its result.
  void AddIndexValue(std::string_view Name, std::string_view Value) noexcept;

  // Takes each blob file from the folder TempDir (moved where that is the file's only name and the
  // archive lies on the same file system, else copied, the temp file removed once the document is
  // stored; a file named twice is copied from the first), lists the blobs with their lengths and
  // checksums, read through Buffer, syncs the files and the folder, renames the folder into place under
  // the document's id and syncs the archive folder. Returns the id. Throws ArchiveError, a failure of
  // AddIndexValue among them; nothing is left in the archive then and moved blobs are back under their
  // temp names. Requires: called once.
  std::string Place(int TempDir, const std::string& ArchiveName, const std::vector<BlobFile>& Blobs,
                    ReadBuffer& Buffer);

  // A blob as it came into the document folder (zoDocumentWriter.cpp).
  struct TakenBlob;

 private:
  // A file of the document written through a buffer of its own, with the checksum of what was written
  // but the values.
  class Output final {
   public:
    explicit Output(const char* Name) noexcept : name_(Name) {}
    // Creates the file in Folder; Seed starts the checksum. Throws ArchiveError.
    void Create(int Folder, std::string_view Seed);
    void Write(std::string_view Bytes);
    // Writes a value's bytes, which have a checksum of their own.
    void WriteValue(std::string_view Bytes);
    // Writes the end line of Records records, which the checksum leaves out.
    void End(uint64_t Records);
    void Flush();
    [[nodiscard]] int Fd() const noexcept { return file_.get(); }
    [[nodiscard]] const char* Name() const noexcept { return name_; }

   private:
    void Put(std::string_view Bytes);

    FileHandle file_;
    const char* name_;
    std::string buffer_;
    uint32_t checksum_ = 0;
  };
  void TakeBlobs(int TempDir, const std::vector<BlobFile>& Blobs, ReadBuffer& Buffer);
  void PutBack() noexcept;
  void Fail(const char* Text) noexcept;

  const int archiveDir_;
  std::string docId_;
  std::string folderName_;  // the hidden name while it is written
  FileHandle folder_;
  Output document_;
  std::string failure_;
  bool failed_ = false;
  uint64_t records_ = 0;  // index values and blob lines written
  std::vector<TakenBlob> taken_;
  int tempDir_ = -1;
  bool done_ = false;  // placed, or its failure cleaned up
};

}  // namespace zo::folderarchive
