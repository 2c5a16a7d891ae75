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

#include "plugins/folderarchive/zoDocumentLayout.h"

namespace zo::folderarchive {
namespace {

// The longest blob file name a line can hold (IsPlainName).
constexpr size_t kLongestStoredName = 255;
// The digits of a record's length.
constexpr size_t kLongestLength = 20;
// The first window read of a document, and the first after a step over a value.
constexpr size_t kFirstWindowBytes = 4096;

// Reads the records and lines of a document.txt a window at a time, stepping over each value whose
// length its record announces, and lists the index values (their names and where they lie) and the
// blobs. Throws ArchiveError for a file that cannot be read or a record that does not hold together.
class DocumentScanner final {
 public:
  DocumentScanner(int fd, std::string_view docId)
      : fd_(fd),
        docId_(docId),
        window_(std::make_unique_for_overwrite<char[]>(StoredDocument::kPieceBytes)) {}

  // Lists the index values and blobs; Head gets the file's first window.
  void Scan(std::vector<IndexEntry>& index, std::vector<StoredBlob>& blobs, std::string& head) {
    head_ = &head;
    for (int c = Peek(); c >= 0; c = Peek()) {
      if (c == '#') {
        index.push_back(ReadRecord());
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
        pos_ += at + 1;
        return static_cast<unsigned char>(rest[at]);
      }
      pos_ += rest.size();
    }
  }

  [[noreturn]] void Damaged() const {
    throw ArchiveError(std::string(kDocumentFile) + " of " + std::string(docId_) + " is damaged");
  }

  // "#<length>" LF <name> "=" <value> LF: the value is stepped over.
  IndexEntry ReadRecord() {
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
    if (length > UINT64_MAX - pos_) Damaged();
    pos_ += length;
    if (Peek() != '\n') Damaged();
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
  DocumentScanner(doc.file_.get(), doc.docId_).Scan(doc.index_, doc.blobs_, doc.head_);
  return doc;
}

void StoredDocument::ReadValue(const IndexEntry& Entry, char* Out) const {
  if (!Entry.Value.Escaped) {
    ReadAllAt(file_.get(), Entry.Value.Offset, Out, static_cast<size_t>(Entry.Value.Size), kDocumentFile);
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
