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

#include "plugins/folderarchive/zoChecksum.h"
#include "plugins/folderarchive/zoDocumentLayout.h"

namespace zo::folderarchive {
namespace {

// Bytes of a value read and counted in its checksum at a time, while they are in the processor's cache.
constexpr size_t kSummedPieceBytes = 256 * 1024;
// The longest blob file name a line can hold (IsPlainName).
constexpr size_t kLongestStoredName = 255;
// The digits of a record's length.
constexpr size_t kLongestLength = 20;
// The first window read of a document, and the first after a step over a value.
constexpr size_t kFirstWindowBytes = 4096;
// The longest end line: "%end ", 20 digits, a blank and 8 hexadecimal digits.
constexpr size_t kLongestEndLine = 34;

std::string DamagedText(std::string_view docId) {
  return std::string(kDocumentFile) + " of " + std::string(docId) + " is damaged";
}

// Reads the records and lines of a document.txt a window at a time, stepping over each value whose
// length its record announces, and lists the index values (their names and where they lie) and the
// blobs. Throws ArchiveError for a file that cannot be read or a record that does not hold together.
class DocumentScanner final {
 public:
  DocumentScanner(int fd, std::string_view docId)
      : fd_(fd),
        docId_(docId),
        window_(std::make_unique_for_overwrite<char[]>(StoredDocument::kPieceBytes)) {}

  // Lists the index values and blobs; Head gets the file's first window, Seal what a document with an end
  // line says of itself. No document was ever written empty.
  void Scan(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs, std::string& head,
            std::optional<DocumentSeal>& seal) {
    head_ = &head;
    if (Peek() < 0) Damaged();
    if (std::string_view(window_.get(), filled_).starts_with(kLayoutLine)) {
      ScanSealed(index, blobs, seal.emplace());
      return;
    }
    for (int c = Peek(); c >= 0; c = Peek()) {
      if (c == '#') {
        index.push_back(ReadRecord());
      } else if (c == kMarkLead) {
        Damaged();  // the earlier layouts have no such line: what is left of a first or end line
      } else {
        ReadLine(index, blobs);
      }
    }
  }

 private:
  // The byte at the position, or -1 at the end of the file.
  int Peek() {
    if (!Covers(pos_) && !Fill()) return -1;
    return static_cast<unsigned char>(window_[static_cast<size_t>(pos_ - start_)]);
  }

  [[nodiscard]] bool Covers(uint64_t at) const noexcept { return at >= start_ && at < start_ + filled_; }

  // Moves the window to the position; false at the end of the file. A window that goes on from the last
  // one is twice as large, up to kPieceBytes; one after a step over a value starts small again, so a
  // large value costs little more than its record's head.
  bool Fill() {
    const bool goesOn = pos_ == start_ + filled_;
    wanted_ = goesOn && filled_ > 0 ? std::min(2 * wanted_, StoredDocument::kPieceBytes) : kFirstWindowBytes;
    start_ = pos_;
    filled_ = 0;
    for (;;) {
      const ssize_t n = pread(fd_, window_.get(), wanted_, static_cast<off_t>(start_));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw ArchiveError(ErrnoText(std::string("cannot read ") + kDocumentFile, errno));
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

  // Counts bytes read in the checksum of the bytes since the last value, while one is taken.
  void Sum(std::string_view bytes) noexcept {
    if (summing_) checksum_ = Crc32c(checksum_, bytes);
  }
  // The checksum of the bytes since the last value; the next bytes count from 0.
  uint32_t TakeSum() noexcept { return std::exchange(checksum_, 0); }

  // A document with an end line: its first line, then records and blob lines only, then the end line,
  // which counts them and ends the file.
  void ScanSealed(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs, DocumentSeal& seal) {
    summing_ = true;
    Sum(kLayoutLine);
    pos_ = kLayoutLine.size();
    for (;;) {
      const int c = Peek();
      if (c < 0) Damaged();  // cut before its end line
      if (c == '#') {
        index.push_back(ReadRecord(&seal));
      } else if (c == kMarkLead) {
        break;
      } else {
        ReadSealedBlob(blobs);
      }
    }
    seal.Tail = TakeSum();
    seal.End = pos_;
    summing_ = false;
    std::string line;
    const int end = TakeUntil("\n", [&line](std::string_view bytes) {
      line.append(bytes.substr(0, kLongestEndLine + 1 - std::min(line.size(), kLongestEndLine + 1)));
    });
    uint64_t records = 0;
    if (end != '\n' || Peek() >= 0 || !ParseEndLine(line, records, seal.Expected) ||
        records != index.size() + blobs.size()) {
      Damaged();
    }
  }

  // A blob line of a document with an end line: "OBJ(<ext>)=<stored file>" LF, nothing else.
  void ReadSealedBlob(std::vector<StoredBlob>& blobs) {
    std::string name;
    const auto keep = [](std::string& text) {
      return [&text](std::string_view bytes) {
        text.append(bytes.substr(0, kLongestStoredName + 1 - std::min(text.size(), kLongestStoredName + 1)));
      };
    };
    if (TakeUntil("=\n", keep(name)) != '=') Damaged();
    std::string stored;
    if (TakeUntil("\n", keep(stored)) != '\n') Damaged();
    std::string ext;
    std::string file;
    if (!ParseBlobLine(name + "=" + stored, ext, file) || file.empty()) Damaged();
    blobs.push_back({std::move(ext), std::move(file)});
  }

  [[noreturn]] void Damaged() const { throw ArchiveError(DamagedText(docId_)); }

  // "#<length>" LF <name> "=" <value> LF: the value is stepped over; with Seal, the checksum of the bytes
  // before it is kept there.
  IndexEntry ReadRecord(DocumentSeal* seal = nullptr) {
    Sum("#");
    ++pos_;
    std::string digits;
    const int end = TakeUntil("\n", [&digits](std::string_view bytes) {
      digits.append(bytes.substr(0, kLongestLength + 1 - std::min(digits.size(), kLongestLength + 1)));
    });
    uint64_t length = 0;
    const auto [at, error] = std::from_chars(digits.data(), digits.data() + digits.size(), length);
    if (end != '\n' || error != std::errc() || at != digits.data() + digits.size() || digits.empty())
      Damaged();
    std::string name;
    if (TakeUntil("=\n", [&name](std::string_view bytes) { name.append(bytes); }) != '=') Damaged();
    IndexEntry entry{UnescapeLine(name), ValueSpot{pos_, length, length, false}};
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
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(StoredDocument::kPieceBytes);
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
  if (!IsDocumentId(DocId)) throw ArchiveError("invalid document id");
  StoredDocument doc;
  doc.docId_ = std::string(DocId);
  doc.folder_ = OpenFolder(ArchiveDir, doc.docId_);
  if (!doc.folder_.valid()) throw ArchiveError("document " + doc.docId_ + " not found");
  doc.file_ = OpenPlainFile(doc.folder_.get(), kDocumentFile);
  DocumentScanner(doc.file_.get(), doc.docId_).Scan(doc.index_, doc.blobs_, doc.head_, doc.seal_);
  // A document read whole with its listing costs its comparison nothing more.
  if (doc.seal_ && doc.seal_->End <= doc.head_.size()) doc.Verify();
  return doc;
}

void StoredDocument::Damaged() const { throw ArchiveError(DamagedText(docId_)); }

uint32_t StoredDocument::JoinBetween(size_t I) const {
  const uint64_t previousEnd = I == 0 ? 0 : index_[I - 1].Value.Offset + index_[I - 1].Value.Stored;
  return Crc32cJoin(checksum_, seal_->Between[I], index_[I].Value.Offset - previousEnd);
}

uint32_t StoredDocument::JoinValue(size_t I, uint32_t Crc) const {
  ReadPieces(index_[I], UINT64_MAX, [&Crc](std::string_view piece) {
    Crc = Crc32c(Crc, piece);
    return true;
  });
  return Crc;
}

void StoredDocument::Verify() const {
  if (!seal_) return;
  for (; joined_ < index_.size(); ++joined_) checksum_ = JoinValue(joined_, JoinBetween(joined_));
  const uint64_t lastEnd = index_.empty() ? 0 : index_.back().Value.Offset + index_.back().Value.Stored;
  if (Crc32cJoin(checksum_, seal_->Tail, seal_->End - lastEnd) != seal_->Expected) Damaged();
}

void StoredDocument::ReadValue(const IndexEntry& Entry, char* Out) const {
  const auto size = static_cast<size_t>(Entry.Value.Size);
  if (seal_ && joined_ < index_.size() && &Entry == &index_[joined_]) {
    // The value next in the file: counted as it is read, a piece at a time while the piece is at hand.
    uint32_t crc = JoinBetween(joined_);
    for (size_t done = 0; done < size;) {
      const size_t n = std::min(size - done, kSummedPieceBytes);
      ReadAllAt(file_.get(), Entry.Value.Offset + done, Out + done, n, kDocumentFile);
      crc = Crc32c(crc, std::string_view(Out + done, n));
      done += n;
    }
    checksum_ = crc;
    ++joined_;
    return;
  }
  if (!Entry.Value.Escaped) {
    ReadAllAt(file_.get(), Entry.Value.Offset, Out, size, kDocumentFile);
    return;
  }
  char* out = Out;
  ReadPieces(Entry, Entry.Value.Size, [&out](std::string_view piece) {
    std::memcpy(out, piece.data(), piece.size());
    out += piece.size();
    return true;
  });
}

void StoredDocument::ReadPieces(const IndexEntry& Entry, uint64_t Limit,
                                const std::function<bool(std::string_view)>& Take) const {
  const ValueSpot& spot = Entry.Value;
  const uint64_t wanted = std::min(Limit, spot.Size);
  if (!spot.Escaped && spot.Offset + spot.Stored <= head_.size()) {
    // A small document's values were read with its listing.
    if (wanted > 0)
      Take(std::string_view(head_).substr(static_cast<size_t>(spot.Offset), static_cast<size_t>(wanted)));
    return;
  }
  // A small value takes a buffer of its size. An escaped piece unescapes to at most its own bytes, and
  // the end to one more.
  const auto bufferBytes =
      static_cast<size_t>(std::min<uint64_t>(kPieceBytes, std::max<uint64_t>(spot.Stored, 1)));
  const auto in = std::make_unique_for_overwrite<char[]>(bufferBytes);
  const auto out = spot.Escaped ? std::make_unique_for_overwrite<char[]>(bufferBytes + 1) : nullptr;
  Unescaper unescaper;
  uint64_t given = 0;
  for (uint64_t read = 0; given < wanted;) {
    std::string_view piece;
    if (read < spot.Stored) {
      const auto n = static_cast<size_t>(std::min<uint64_t>(bufferBytes, spot.Stored - read));
      ReadAllAt(file_.get(), spot.Offset + read, in.get(), n, kDocumentFile);
      read += n;
      piece = spot.Escaped ? std::string_view(out.get(), unescaper.Feed({in.get(), n}, out.get()))
                           : std::string_view(in.get(), n);
    } else {
      // The stored bytes are done: only a "\" that ends an escaped value is left to give.
      const size_t made = spot.Escaped ? unescaper.Finish(out.get()) : 0;
      if (made == 0) throw ArchiveError(std::string(kDocumentFile) + " changed while it was read");
      piece = std::string_view(out.get(), made);
    }
    piece = piece.substr(0, static_cast<size_t>(std::min<uint64_t>(piece.size(), wanted - given)));
    given += piece.size();
    if (!piece.empty() && !Take(piece)) return;
  }
}

bool StoredDocument::ValueIs(const IndexEntry& Entry, std::string_view Text) const {
  if (Entry.Value.Size != Text.size()) return false;
  bool same = true;
  ReadPieces(Entry, Text.size(), [&Text, &same](std::string_view piece) {
    same = Text.starts_with(piece);
    Text.remove_prefix(piece.size());
    return same;
  });
  return same;
}

}  // namespace zo::folderarchive
