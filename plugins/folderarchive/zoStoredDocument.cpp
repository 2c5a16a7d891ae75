// zoStoredDocument.cpp: a stored document of the folder archive, read (plugins/folderarchive).
#include "plugins/folderarchive/zoStoredDocument.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/posix/zoCrc32c.h"
#include "plugins/folderarchive/zoDocumentLayout.h"

namespace zo::folderarchive {

using platform::Crc32c;
using platform::Crc32cJoin;
namespace {

// The longest blob file name a line can hold (IsPlainName).
constexpr size_t kLongestStoredName = 255;
// The longest head of a record after its lead: 20 digits, a blank and 8 hexadecimal digits.
constexpr size_t kLongestHead = 29;
// The first window read of a document, and the first after a step over a value.
constexpr size_t kFirstWindowBytes = 4096;
// The largest window read of a document's records.
constexpr size_t kLargestWindowBytes = 64 * 1024;
// The longest end line: "%end ", 20 digits, a blank and 8 hexadecimal digits.
constexpr size_t kLongestEndLine = 34;

std::string DamagedText(std::string_view docId) {
  return FileOfDocument(kDocumentFile, docId) + " is damaged";
}

// Reads the records and lines of a document.txt a window at a time, stepping over each value whose
// length its record announces, and lists the index values (their names and where they lie) and the
// blobs. Throws ArchiveError for a file that cannot be read or a record that does not hold together.
class DocumentScanner final {
 public:
  DocumentScanner(int fd, std::string_view docId)
      : fd_(fd), docId_(docId), window_(std::make_unique_for_overwrite<char[]>(kLargestWindowBytes)) {}

  // Lists the index values and blobs and returns the checksums the document carries; Head gets the file's
  // first window, Seal what a document of the third layout says of itself. No document was ever written
  // empty.
  DocumentChecksums Scan(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs, std::string& head,
                         std::optional<DocumentSeal>& seal) {
    head_ = &head;
    if (Peek() < 0) Damaged();
    const std::string_view first(window_.get(), filled_);
    if (first.starts_with(kLayoutLine)) {
      ScanRecords(index, blobs);
      return DocumentChecksums::kPerRecord;
    }
    if (first.starts_with(kWholeChecksumLayoutLine)) {
      ScanSealed(index, blobs, seal.emplace());
      return DocumentChecksums::kWholeFile;
    }
    for (int c = Peek(); c >= 0; c = Peek()) {
      if (c == kValueLead) {
        index.push_back(ReadRecord(false));
      } else if (c == kMarkLead) {
        Damaged();  // the earlier layouts have no such line: what is left of a first or end line
      } else {
        ReadLine(index, blobs);
      }
    }
    return DocumentChecksums::kNone;
  }

 private:
  // The byte at the position, or -1 at the end of the file.
  int Peek() {
    if (!Covers(pos_) && !Fill()) return -1;
    return static_cast<unsigned char>(window_[static_cast<size_t>(pos_ - start_)]);
  }

  [[nodiscard]] bool Covers(uint64_t at) const noexcept { return at >= start_ && at < start_ + filled_; }

  // Moves the window to the position; false at the end of the file. A window that goes on from the last
  // one is twice as large, up to kLargestWindowBytes; one after a step over a value starts small again, so a
  // large value costs little more than its record's head.
  bool Fill() {
    const bool goesOn = pos_ == start_ + filled_;
    wanted_ = goesOn && filled_ > 0 ? std::min(2 * wanted_, kLargestWindowBytes) : kFirstWindowBytes;
    start_ = pos_;
    filled_ = 0;
    for (;;) {
      const ssize_t n = pread(fd_, window_.get(), wanted_, static_cast<off_t>(start_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ArchiveError(ErrnoText("cannot read " + FileOfDocument(kDocumentFile, docId_), errno));
      filled_ = static_cast<size_t>(n);
      if (start_ == 0) head_->assign(window_.get(), filled_);
      return n > 0;
    }
  }

  // Hands the bytes from the position up to the first of Stops to Take, a window at a time, and moves
  // past that byte; returns it, or -1 when the file ended first.
  template <class F>
  int TakeUntil(std::string_view stops, F&& take) {
    for (;;) {
      if (!Covers(pos_) && !Fill()) return -1;
      const std::string_view rest(window_.get() + (pos_ - start_),
                                  filled_ - static_cast<size_t>(pos_ - start_));
      const size_t at = rest.find_first_of(stops);
      take(rest.substr(0, at));
      if (at != std::string_view::npos) {
        Sum(rest.substr(0, at + 1));
        pos_ += at + 1;
        return static_cast<unsigned char>(rest[at]);
      }
      Sum(rest);
      pos_ += rest.size();
    }
  }

  // The same for a line of a bounded kind: Text keeps at most Longest + 1 of the bytes, so one too long
  // fails its parse without being held.
  int TakeBounded(std::string_view stops, size_t longest, std::string& text) {
    return TakeUntil(stops, [&text, longest](std::string_view bytes) {
      text.append(bytes.substr(0, longest + 1 - std::min(text.size(), longest + 1)));
    });
  }

  // Counts bytes read in the checksum of what is not a value, while one is taken.
  void Sum(std::string_view bytes) noexcept {
    if (summing_) checksum_ = Crc32c(checksum_, bytes);
  }
  // The checksum of the bytes since it was last taken; the next bytes count from 0.
  uint32_t TakeSum() noexcept { return std::exchange(checksum_, 0); }

  // A document of the current layout: its first line, then records only, then the end line, which counts
  // them and holds the checksum of the document id and all but the values.
  void ScanRecords(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs) {
    summing_ = true;
    Sum(docId_);
    Sum(kLayoutLine);
    pos_ = kLayoutLine.size();
    for (;;) {
      const int c = Peek();
      if (c == kValueLead) {
        index.push_back(ReadRecord(true));
      } else if (c == kBlobLead) {
        blobs.push_back(ReadBlobRecord());
      } else if (c == kMarkLead) {
        break;
      } else {
        Damaged();  // cut before its end line, or a line of no record
      }
    }
    const uint32_t checksum = TakeSum();
    if (ReadEndLine(index.size() + blobs.size()) != checksum) Damaged();
  }

  // A document of the third layout: its first line, then records and blob lines only, then the end line,
  // which counts them and holds the checksum of the whole file before it.
  void ScanSealed(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs, DocumentSeal& seal) {
    summing_ = true;
    Sum(kWholeChecksumLayoutLine);
    pos_ = kWholeChecksumLayoutLine.size();
    for (;;) {
      const int c = Peek();
      if (c < 0) Damaged();  // cut before its end line
      if (c == kValueLead) {
        index.push_back(ReadRecord(false, &seal));
      } else if (c == kMarkLead) {
        break;
      } else {
        blobs.push_back(ReadBlobLine());
      }
    }
    seal.Tail = TakeSum();
    seal.End = pos_;
    seal.Expected = ReadEndLine(index.size() + blobs.size());
  }

  // The end line, which must count Records records and end the file; returns its checksum.
  uint32_t ReadEndLine(uint64_t records) {
    summing_ = false;
    std::string line;
    const int end = TakeBounded("\n", kLongestEndLine, line);
    uint64_t count = 0;
    uint32_t checksum = 0;
    if (end != '\n' || Peek() >= 0 || !ParseEndLine(line, count, checksum) || count != records) Damaged();
    return checksum;
  }

  // A record's head after its lead: "<length>" LF in the earlier layouts, "<length> <checksum>" LF in the
  // current one.
  void ReadHead(bool withChecksum, uint64_t& length, uint32_t& checksum) {
    ++pos_;
    std::string kept;
    std::string_view head;
    // Most heads lie in the window whole: read there, not gathered.
    const std::string_view rest =
        Covers(pos_)
            ? std::string_view(window_.get() + (pos_ - start_), filled_ - static_cast<size_t>(pos_ - start_))
            : std::string_view();
    if (const size_t end = rest.substr(0, kLongestHead + 1).find('\n'); end != std::string_view::npos) {
      head = rest.substr(0, end);
      Sum(rest.substr(0, end + 1));
      pos_ += end + 1;
    } else if (TakeBounded("\n", kLongestHead, kept) == '\n') {
      head = kept;
    } else {
      Damaged();
    }
    if (withChecksum) {
      if (!ParseRecordHead(head, length, checksum)) Damaged();
      return;
    }
    const auto [at, error] = std::from_chars(head.data(), head.data() + head.size(), length);
    if (error != std::errc() || at != head.data() + head.size() || head.empty()) Damaged();
  }

  // "OBJ(<ext>)=<stored file>" LF, nothing else.
  StoredBlob ReadBlobLine() {
    std::string name;
    if (TakeBounded("=\n", kLongestStoredName, name) != '=') Damaged();
    std::string stored;
    if (TakeBounded("\n", kLongestStoredName, stored) != '\n') Damaged();
    StoredBlob blob;
    if (!ParseBlobLine(name + "=" + stored, blob.Extension, blob.Stored) || blob.Stored.empty()) Damaged();
    return blob;
  }

  // "*<length> <checksum>" LF and the blob's line.
  StoredBlob ReadBlobRecord() {
    Sum(std::string_view(&kBlobLead, 1));
    uint64_t length = 0;
    uint32_t checksum = 0;
    ReadHead(true, length, checksum);
    StoredBlob blob = ReadBlobLine();
    blob.Length = length;
    blob.Checksum = checksum;
    return blob;
  }

  [[noreturn]] void Damaged() const { throw ArchiveError(DamagedText(docId_)); }

  // The head, <name> "=" <value> LF: the value is stepped over. With Seal, the checksum of the bytes
  // before it is kept there.
  IndexEntry ReadRecord(bool withChecksum, DocumentSeal* seal = nullptr) {
    Sum(std::string_view(&kValueLead, 1));
    uint64_t length = 0;
    uint32_t checksum = 0;
    ReadHead(withChecksum, length, checksum);
    std::string name;
    if (TakeUntil("=\n", [&name](std::string_view bytes) { name.append(bytes); }) != '=') Damaged();
    IndexEntry entry{UnescapeLine(name), ValueSpot{pos_, length, length, false, checksum}};
    if (seal != nullptr) seal->Between.push_back(TakeSum());
    if (length > UINT64_MAX - pos_) Damaged();
    pos_ += length;
    if (Peek() != '\n') Damaged();
    Sum("\n");
    ++pos_;
    return entry;
  }

  // A line of the first layout, or a blob's: "<name>=<value>" LF, the value escaped; a line without
  // "=" holds nothing.
  void ReadLine(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs) {
    std::string name;
    if (TakeUntil("=\n", [&name](std::string_view bytes) { name.append(bytes); }) != '=') return;
    const uint64_t start = pos_;
    std::string head;  // the value's first bytes, enough to tell a blob's file name
    uint64_t size = 0;
    Unescaper unescaper;
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(kLargestWindowBytes);
    const int end = TakeUntil("\n", [&](std::string_view bytes) {
      if (head.size() <= kLongestStoredName)
        head.append(bytes.substr(0, kLongestStoredName + 1 - head.size()));
      size += unescaper.Feed(bytes, scratch_.get());
    });
    char last = 0;
    size += unescaper.Finish(&last);
    const uint64_t stop = end < 0 ? pos_ : pos_ - 1;
    std::string ext;
    std::string stored;
    if (ParseBlobLine(name + "=" + (head.size() <= kLongestStoredName ? head : std::string()), ext, stored)) {
      if (!stored.empty()) blobs.push_back({std::move(ext), std::move(stored)});
      return;
    }
    index.push_back({UnescapeLine(name), ValueSpot{start, stop - start, size, true}});
  }

  const int fd_;
  const std::string_view docId_;
  bool summing_ = false;
  uint32_t checksum_ = 0;
  std::unique_ptr<char[]> window_;
  std::unique_ptr<char[]> scratch_;  // where unescaping a line's value is counted
  uint64_t start_ = 0;
  size_t filled_ = 0;
  size_t wanted_ = 0;
  uint64_t pos_ = 0;
  std::string* head_ = nullptr;
};

}  // namespace

StoredDocument StoredDocument::Open(int ArchiveDir, std::string_view DocId) {
  std::optional<StoredDocument> doc = OpenPresent(ArchiveDir, DocId);
  if (!doc) throw ArchiveError("document " + std::string(DocId) + " not found");
  return std::move(*doc);
}

std::optional<StoredDocument> StoredDocument::OpenPresent(int ArchiveDir, std::string_view DocId) {
  if (!IsDocumentId(DocId)) throw ArchiveError("invalid document id");
  StoredDocument doc;
  doc.docId_ = std::string(DocId);
  doc.folder_ = OpenFolder(ArchiveDir, doc.docId_);
  if (!doc.folder_.valid()) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    throw ArchiveError(ErrnoText("cannot open document " + doc.docId_, errno));
  }
  // A document's folder appears with its file: one without it lost it.
  doc.label_ = FileOfDocument(kDocumentFile, doc.docId_);
  doc.file_ = OpenPlainFile(doc.folder_.get(), kDocumentFile, doc.label_).File;
  doc.checksums_ =
      DocumentScanner(doc.file_.get(), doc.docId_).Scan(doc.index_, doc.blobs_, doc.head_, doc.seal_);
  doc.compared_.assign(doc.index_.size(), false);
  // A document read whole with its listing costs its comparison nothing more.
  if (doc.checksums_ == DocumentChecksums::kPerRecord) {
    for (const IndexEntry& entry : doc.index_) {
      if (doc.InHead(entry.Value)) doc.CheckValue(entry);
    }
  } else if (doc.seal_ && doc.seal_->End <= doc.head_.size()) {
    doc.Verify();
  }
  return doc;
}

void StoredDocument::Damaged() const { throw ArchiveError(DamagedText(docId_)); }

uint64_t StoredDocument::ListingPrint() const noexcept {
  if (!seal_) return 0;
  // The checksums of the bytes between the values, with the lengths of the values between them (their
  // places), and the end line's: every byte of the file but the values'.
  uint32_t crc = 0;
  const auto add = [&crc](uint64_t number) {
    crc = Crc32c(crc, std::string_view(reinterpret_cast<const char*>(&number), sizeof number));
  };
  for (size_t i = 0; i < index_.size(); ++i) {
    add(seal_->Between[i]);
    add(index_[i].Value.Offset);
  }
  add(seal_->Tail);
  add(seal_->Expected);
  return (seal_->End << 32) ^ crc;
}

uint32_t StoredDocument::JoinBetween(size_t I) const {
  const uint64_t previousEnd = I == 0 ? 0 : index_[I - 1].Value.Offset + index_[I - 1].Value.Stored;
  return Crc32cJoin(checksum_, seal_->Between[I], index_[I].Value.Offset - previousEnd);
}

void StoredDocument::Compare(size_t I, uint32_t Crc) const {
  if (Crc != index_[I].Value.Checksum) Damaged();
  compared_[I] = true;
}

void StoredDocument::Verify() const {
  if (checksums_ == DocumentChecksums::kPerRecord) {
    for (const IndexEntry& entry : index_) CheckValue(entry);
    return;
  }
  if (!seal_ || checkedWhole_) return;
  for (; joined_ < index_.size(); ++joined_) {
    uint32_t crc = JoinBetween(joined_);
    ReadPieces(index_[joined_], UINT64_MAX, [&crc](std::string_view piece) {
      crc = Crc32c(crc, piece);
      return true;
    });
    checksum_ = crc;
  }
  const uint64_t lastEnd = index_.empty() ? 0 : index_.back().Value.Offset + index_.back().Value.Stored;
  if (Crc32cJoin(checksum_, seal_->Tail, seal_->End - lastEnd) != seal_->Expected) Damaged();
  checkedWhole_ = true;
}

void StoredDocument::CheckValue(const IndexEntry& Entry) const {
  switch (checksums_) {
    case DocumentChecksums::kPerRecord:
      if (!compared_[IndexOf(Entry)]) ReadPieces(Entry, UINT64_MAX, [](std::string_view) { return true; });
      return;
    case DocumentChecksums::kWholeFile:
      Verify();
      return;
    case DocumentChecksums::kNone:
      return;
  }
}

void StoredDocument::ReadStored(size_t I, char* Out) const {
  const ValueSpot& spot = index_[I].Value;
  if (InHead(spot)) {
    std::memcpy(Out, head_.data() + spot.Offset, static_cast<size_t>(spot.Size));
  } else {
    ReadAllAt(file_.get(), spot.Offset, Out, static_cast<size_t>(spot.Size), label_);
  }
}

uint32_t StoredDocument::ReadSummed(size_t I, char* Out, uint32_t Crc) const {
  const ValueSpot& spot = index_[I].Value;
  const auto size = static_cast<size_t>(spot.Size);
  if (InHead(spot)) {
    ReadStored(I, Out);
    return Crc32c(Crc, std::string_view(Out, size));
  }
  // Counted a piece at a time while the piece is at hand.
  for (size_t done = 0; done < size;) {
    const size_t n = std::min(size - done, kPieceBytes);
    ReadAllAt(file_.get(), spot.Offset + done, Out + done, n, label_);
    Crc = Crc32c(Crc, std::string_view(Out + done, n));
    done += n;
  }
  return Crc;
}

void StoredDocument::ReadValue(const IndexEntry& Entry, char* Out) const {
  const size_t i = IndexOf(Entry);
  if (seal_ && i == joined_) {
    checksum_ = ReadSummed(i, Out, JoinBetween(i));  // the value next in the file
    ++joined_;
    return;
  }
  if (Entry.Value.Escaped) {
    char* out = Out;
    ReadPieces(Entry, Entry.Value.Size, [&out](std::string_view piece) {
      std::memcpy(out, piece.data(), piece.size());
      out += piece.size();
      return true;
    });
    return;
  }
  // A value without a checksum of its own, or one of the first window, compared as the document was
  // opened, is only copied; one read again from the file is compared again.
  if (checksums_ != DocumentChecksums::kPerRecord || (compared_[i] && InHead(Entry.Value))) {
    ReadStored(i, Out);
    return;
  }
  Compare(i, ReadSummed(i, Out, 0));
}

void StoredDocument::ReadPieces(const IndexEntry& Entry, uint64_t Limit,
                                const std::function<bool(std::string_view)>& Take, size_t Overlap) const {
  const size_t i = IndexOf(Entry);
  const ValueSpot& spot = Entry.Value;
  const uint64_t wanted = std::min(Limit, spot.Size);
  const bool summed = checksums_ == DocumentChecksums::kPerRecord && wanted == spot.Size;
  if (!spot.Escaped && InHead(spot)) {
    // A small document's values were read with its listing; the current layout's were compared then.
    const std::string_view value =
        std::string_view(head_).substr(static_cast<size_t>(spot.Offset), static_cast<size_t>(wanted));
    if (summed && !compared_[i]) Compare(i, Crc32c(0, value));
    if (wanted > 0) Take(value);
    return;
  }
  // A small value takes a buffer of its size; an overlap longer than a piece makes the pieces as long, so
  // what is kept costs no more than what is read. The buffer holds what is kept, then the new bytes; an
  // escaped piece unescapes to at most its own bytes, and the end to one more.
  const auto pieceBytes = static_cast<size_t>(
      std::min<uint64_t>(std::max(kPieceBytes, Overlap), std::max<uint64_t>(spot.Stored, 1)));
  const auto out = std::make_unique_for_overwrite<char[]>(Overlap + pieceBytes + 1);
  const auto in = spot.Escaped ? std::make_unique_for_overwrite<char[]>(pieceBytes) : nullptr;
  Unescaper unescaper;
  uint32_t crc = 0;
  size_t kept = 0;
  uint64_t given = 0;
  for (uint64_t read = 0; given < wanted;) {
    char* const fresh = out.get() + kept;
    size_t made = 0;
    if (read < spot.Stored) {
      const auto n = static_cast<size_t>(std::min<uint64_t>(pieceBytes, spot.Stored - read));
      ReadAllAt(file_.get(), spot.Offset + read, spot.Escaped ? in.get() : fresh, n, label_);
      read += n;
      made = spot.Escaped ? unescaper.Feed({in.get(), n}, fresh) : n;
    } else {
      // The stored bytes are done: only a "\" that ends an escaped value is left to give.
      made = spot.Escaped ? unescaper.Finish(fresh) : 0;
      if (made == 0) throw ArchiveError(label_ + " changed while it was read");
    }
    made = static_cast<size_t>(std::min<uint64_t>(made, wanted - given));
    given += made;
    if (summed) crc = Crc32c(crc, std::string_view(fresh, made));
    const std::string_view piece(out.get(), kept + made);
    if (made > 0 && !Take(piece)) return;
    kept = std::min(Overlap, piece.size());
    std::memmove(out.get(), piece.data() + piece.size() - kept, kept);
  }
  if (summed) Compare(i, crc);
}

bool StoredDocument::ValueIs(const IndexEntry& Entry, std::string_view Text) const {
  if (Entry.Value.Size != Text.size()) return false;
  bool same = true;
  // Read to its end even past a difference, so the value is compared with its checksum.
  ReadPieces(Entry, Text.size(), [&Text, &same](std::string_view piece) {
    same = same && Text.starts_with(piece);
    Text.remove_prefix(piece.size());
    return true;
  });
  CheckValue(Entry);
  return same;
}

}  // namespace zo::folderarchive
