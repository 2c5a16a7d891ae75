// zoStoredDocument.h: a stored document of the folder archive, read (plugins/folderarchive).
// A StoredDocument holds the names of a document's index values and where each value lies in its
// document.txt, and of the values only what the first window of the file read with the names holds (a
// few KiB: all of a small document): the others are read from the file when they are asked for, whole
// into the caller's memory or a piece at a time. The file is scanned a window at a time, stepping over each
// value that its record's length announces; lines of the first layout (zoDocumentLayout.h) are read to their
// ends and their values unescaped as they are read. A document with an end line is held together: its
// first line, records and blob lines must be followed by an end line that counts them and ends the file;
// its checksum is taken as the values are read whole, in order, and compared once they are all read
// (Verify); a small document is compared as it is opened. Belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugins/folderarchive/zoArchiveFiles.h"

namespace zo::folderarchive {

// Where an index value lies in its file.
struct ValueSpot {
  uint64_t Offset = 0;   // where its bytes start
  uint64_t Stored = 0;   // the bytes it takes there
  uint64_t Size = 0;     // the bytes it stands for: fewer than Stored where it is escaped
  bool Escaped = false;  // a value of the first layout, escaped within its line
};

// One index value: its name as the client sent it (IDX prefix included) and where its bytes lie.
struct IndexEntry {
  std::string Name;
  ValueSpot Value;
};

// What the end line of a document holds and what the scan of its file found: the checksums of the bytes
// between the values, joined with the values' own as those are read.
struct DocumentSeal {
  uint32_t Expected = 0;          // the end line's checksum
  std::vector<uint32_t> Between;  // per value: the checksum of the bytes after the value before it up to it
  uint32_t Tail = 0;              // of the bytes after the last value up to the end line
  uint64_t End = 0;               // where the end line starts
};

// One blob: its extension (may be empty) and its file in the document folder.
struct StoredBlob {
  std::string Extension;
  std::string Stored;
};

class StoredDocument final {
 public:
  // Bytes of a value read at a time.
  static constexpr size_t kPieceBytes = 64 * 1024;

  // Reads the names and blobs of the document DocId beneath ArchiveDir. Throws ArchiveError: "invalid
  // document id", "document <id> not found", "document.txt of <id> is damaged", or what reading its
  // file failed with.
  [[nodiscard]] static StoredDocument Open(int ArchiveDir, std::string_view DocId);

  [[nodiscard]] const std::string& DocId() const noexcept { return docId_; }
  // The index values in the order they were stored.
  [[nodiscard]] const std::vector<IndexEntry>& Index() const noexcept { return index_; }
  [[nodiscard]] const std::vector<StoredBlob>& Blobs() const noexcept { return blobs_; }
  // The document folder, held open.
  [[nodiscard]] int Folder() const noexcept { return folder_.get(); }

  // Writes the value of Entry, one of Index(), to Out, which has room for Entry.Value.Size bytes; the
  // value read next after the last one read so counts toward the document's checksum. Throws
  // ArchiveError when its file cannot be read or ends before the value does.
  void ReadValue(const IndexEntry& Entry, char* Out) const;
  // Throws ArchiveError("document.txt of <id> is damaged") unless the checksum of the file before its end
  // line is the one that line holds; reads what ReadValue has not counted yet. Does nothing for a
  // document of the earlier layouts, which has no checksum.
  void Verify() const;
  // Calls Take with the first Limit bytes of the value of Entry, a piece of at most kPieceBytes at a
  // time, until they are done or Take returns false. Throws as ReadValue.
  void ReadPieces(const IndexEntry& Entry, uint64_t Limit,
                  const std::function<bool(std::string_view)>& Take) const;
  // True when the value of Entry is exactly Text; it is read only when the sizes agree.
  [[nodiscard]] bool ValueIs(const IndexEntry& Entry, std::string_view Text) const;

 private:
  StoredDocument() = default;

  std::string docId_;
  FileHandle folder_;
  FileHandle file_;   // document.txt
  std::string head_;  // its first bytes, as the listing was read: all of a small document
  // The checksum so far joined with the bytes between value I and the one before it.
  [[nodiscard]] uint32_t JoinBetween(size_t I) const;
  // The checksum so far joined with the bytes of value I, read from the file's first bytes or the file.
  [[nodiscard]] uint32_t JoinValue(size_t I, uint32_t Crc) const;
  [[noreturn]] void Damaged() const;

  std::vector<IndexEntry> index_;
  std::vector<StoredBlob> blobs_;
  std::optional<DocumentSeal> seal_;  // for a document with an end line
  mutable uint32_t checksum_ = 0;     // of the file up to the end of value joined_ - 1
  mutable size_t joined_ = 0;         // the values counted in checksum_
};

}  // namespace zo::folderarchive
