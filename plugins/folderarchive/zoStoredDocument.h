// zoStoredDocument.h: a stored document of the folder archive, read (plugins/folderarchive).
// A StoredDocument holds the names of a document's index values and where each value lies in its
// document.txt, and of the values only what the first window of the file read with the names holds (a
// few KiB: all of a small document): the others are read from the file when they are asked for, whole
// into the caller's memory or a piece at a time. The file is scanned a window at a time, stepping over each
// value that its record's length announces; lines of the first layout (zoDocumentLayout.h) are read to their
// ends and their values unescaped as they are read.
// A document of the current layout is checked as it is opened, all but its values: its records must be
// followed by an end line that counts them and holds their checksum. Each value is compared with its own
// checksum when it is read whole, a small document's as the document is opened. A document of the third
// layout has one checksum for its whole file, taken as the values are read whole, in order, and compared
// once they are all read (Verify), a small document's as it is opened. Earlier documents have none.
// Belongs to one thread at a time.
#pragma once

#include <cassert>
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
  uint64_t Offset = 0;    // where its bytes start
  uint64_t Stored = 0;    // the bytes it takes there
  uint64_t Size = 0;      // the bytes it stands for: fewer than Stored where it is escaped
  bool Escaped = false;   // a value of the first layout, escaped within its line
  uint32_t Checksum = 0;  // of its bytes, in a document of the current layout
};

// One index value: its name as the client sent it (IDX prefix included) and where its bytes lie.
struct IndexEntry {
  std::string Name;
  ValueSpot Value;
};

// What the end line of a document of the third layout holds and what the scan of its file found: the
// checksums of the bytes between the values, joined with the values' own as those are read.
struct DocumentSeal {
  uint32_t Expected = 0;          // the end line's checksum
  std::vector<uint32_t> Between;  // per value: the checksum of the bytes after the value before it up to it
  uint32_t Tail = 0;              // of the bytes after the last value up to the end line
  uint64_t End = 0;               // where the end line starts
};

// One blob: its extension (may be empty) and its file in the document folder; in a document of the current
// layout the length and checksum of that file's bytes.
struct StoredBlob {
  std::string Extension;
  std::string Stored;
  uint64_t Length = 0;
  std::optional<uint32_t> Checksum{};
};

// The checksums a document carries.
enum class DocumentChecksums { kNone, kWholeFile, kPerRecord };

class StoredDocument final {
 public:
  // Bytes of a value read at a time: enough for the system's calls to cost little beside the bytes, few
  // enough to stay in the processor's cache while they are checked and searched.
  static constexpr size_t kPieceBytes = 256 * 1024;

  // Reads the names and blobs of the document DocId beneath ArchiveDir. Throws ArchiveError: "invalid
  // document id", "document <id> not found", "document.txt of <id> is damaged", or what reading its
  // file failed with.
  [[nodiscard]] static StoredDocument Open(int ArchiveDir, std::string_view DocId);
  // The same, but nothing where no folder (nor a link) of that name is there.
  [[nodiscard]] static std::optional<StoredDocument> OpenPresent(int ArchiveDir, std::string_view DocId);

  [[nodiscard]] const std::string& DocId() const noexcept { return docId_; }
  // The index values in the order they were stored.
  [[nodiscard]] const std::vector<IndexEntry>& Index() const noexcept { return index_; }
  [[nodiscard]] const std::vector<StoredBlob>& Blobs() const noexcept { return blobs_; }
  // The document folder, held open.
  [[nodiscard]] int Folder() const noexcept { return folder_.get(); }
  [[nodiscard]] DocumentChecksums Checksums() const noexcept { return checksums_; }
  // Of a document of the third layout, a print of all of its file but the values as the listing read it
  // (its names, the lengths and the rest of its records, its end line): two listings with the same print
  // read the same bytes, as far as a CRC-32C tells. Zero for the other layouts.
  [[nodiscard]] uint64_t ListingPrint() const noexcept;

  // Writes the value of Entry, one of Index(), to Out, which has room for Entry.Value.Size bytes, and
  // compares it with its checksum; in a document of the third layout the value read next after the last
  // one read so counts toward the file's checksum. Throws ArchiveError("document.txt of <id> is damaged")
  // when the value does not agree with its checksum, or what reading it failed with.
  void ReadValue(const IndexEntry& Entry, char* Out) const;
  // Throws ArchiveError("document.txt of <id> is damaged") unless every value agrees with its checksum, or
  // the file before its end line with the checksum that line holds; reads what was not compared yet. Does
  // nothing for a document of the earlier layouts, which has no checksum.
  void Verify() const;
  // Throws as Verify unless the value of Entry, one of Index(), agrees with the checksum that covers it: its
  // own (read whole unless that was done), or in a document of the third layout the whole file's (Verify).
  void CheckValue(const IndexEntry& Entry) const;
  // Calls Take with the first Limit bytes of the value of Entry, one of Index(), a piece of at most
  // kPieceBytes new bytes (or Overlap, where that is more) at a time, until they are done or Take returns
  // false; each piece but the first begins with the last Overlap bytes of the one before. A value read whole
  // is compared with its checksum once all of it was handed over. Throws as ReadValue.
  void ReadPieces(const IndexEntry& Entry, uint64_t Limit, const std::function<bool(std::string_view)>& Take,
                  size_t Overlap = 0) const;
  // True when the value of Entry, one of Index(), is exactly Text; it is read, and checked (CheckValue), only
  // when the sizes agree. Throws as CheckValue.
  [[nodiscard]] bool ValueIs(const IndexEntry& Entry, std::string_view Text) const;

 private:
  StoredDocument() = default;

  // The checksum so far joined with the bytes between value I and the one before it.
  [[nodiscard]] uint32_t JoinBetween(size_t I) const;
  // Reads the stored bytes of value I, not escaped, into Out.
  void ReadStored(size_t I, char* Out) const;
  // The same, joining them with Crc; returns the checksum.
  uint32_t ReadSummed(size_t I, char* Out, uint32_t Crc) const;
  // True when the value at Spot lies whole in the first window, read with the listing.
  [[nodiscard]] bool InHead(const ValueSpot& Spot) const noexcept {
    return Spot.Offset + Spot.Stored <= head_.size();
  }
  // Counts value I as compared when Crc is its checksum; throws that the document is damaged otherwise.
  void Compare(size_t I, uint32_t Crc) const;
  // The place of Entry in index_. Requires: Entry is one of Index().
  [[nodiscard]] size_t IndexOf(const IndexEntry& Entry) const noexcept {
    assert(std::less_equal<>()(index_.data(), &Entry) &&
           std::less<>()(&Entry, index_.data() + index_.size()));
    return static_cast<size_t>(&Entry - index_.data());
  }
  [[noreturn]] void Damaged() const;

  std::string docId_;
  std::string label_;  // how errors name document.txt: "document.txt of <id>"
  FileHandle folder_;
  FileHandle file_;   // document.txt
  std::string head_;  // its first bytes, as the listing was read: all of a small document
  std::vector<IndexEntry> index_;
  std::vector<StoredBlob> blobs_;
  DocumentChecksums checksums_ = DocumentChecksums::kNone;
  // The current layout: the values compared with their checksums.
  mutable std::vector<bool> compared_;
  // The third layout.
  std::optional<DocumentSeal> seal_;
  mutable uint32_t checksum_ = 0;  // of the file up to the end of value joined_ - 1
  mutable size_t joined_ = 0;      // the values counted in checksum_
  mutable bool checkedWhole_ = false;  // the whole file of the third layout agreed with its end line
};

}  // namespace zo::folderarchive
