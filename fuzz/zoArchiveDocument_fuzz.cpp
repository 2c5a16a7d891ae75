// zoArchiveDocument_fuzz.cpp: the folder archive's reading of a document.txt (its records and end line,
// and the lines of the earlier layouts), and its records written and read back whole and damaged.
// Each input is first read as a document.txt: whatever it holds, reading it either fails with an
// ArchiveError or lists values that lie within the file and read the same whole, in pieces and by
// comparison. Then the input, cut at 0x01 into names and values, is written as a document of the current
// layout, as the archive writes one, and of the third (one checksum for the whole file), and must read back
// as the same names and values; cut before its end, or with one byte changed (at a place the input's bytes
// choose), it must be refused.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/zoFuzzSupport.h"
#include "platform/posix/zoCrc32c.h"
#include "plugins/folderarchive/zoDocumentLayout.h"
#include "plugins/folderarchive/zoStoredDocument.h"

namespace {

namespace fa = zo::folderarchive;
using zo::fuzz::Check;

constexpr char kDocId[] = "0123456789abcdef";

// An archive folder with one document folder, in the temp folder (memory where TMPDIR is a tmpfs),
// whose document.txt is rewritten for each input.
class Archive {
 public:
  Archive() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zo-fuzz-archive-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    root_ = pattern;
    std::filesystem::create_directory(root_ / kDocId);
    archive_ = fa::OpenFolder(AT_FDCWD, root_.string());
    file_ = fa::FileHandle(
        open((root_ / kDocId / fa::kDocumentFile).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    Check(archive_.valid() && file_.valid());
  }
  ~Archive() { std::filesystem::remove_all(root_); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Replaces document.txt and reads the document; false when reading it failed.
  bool Read(std::string_view bytes, fa::StoredDocument*& doc) {
    Check(ftruncate(file_.get(), 0) == 0);
    Check(pwrite(file_.get(), bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()));
    try {
      doc_.clear();
      doc_.push_back(fa::StoredDocument::Open(archive_.get(), kDocId));
    } catch (const fa::ArchiveError&) {
      return false;
    }
    doc = &doc_.back();
    return true;
  }

  // Replaces document.txt and reads every value as a fetch does, in order, then compares the checksum;
  // false when reading or comparing failed.
  bool Fetch(std::string_view bytes) {
    fa::StoredDocument* doc = nullptr;
    if (!Read(bytes, doc)) return false;
    try {
      for (const fa::IndexEntry& entry : doc->Index()) {
        std::string value(entry.Value.Size, '\0');
        doc->ReadValue(entry, value.data());
      }
      doc->Verify();
    } catch (const fa::ArchiveError&) {
      return false;
    }
    return true;
  }

 private:
  std::filesystem::path root_;
  fa::FileHandle archive_;
  fa::FileHandle file_;
  std::vector<fa::StoredDocument> doc_;
};

// The value of an entry, read whole; and checked against its reading in pieces and by comparison.
std::string ValueOf(const fa::StoredDocument& doc, const fa::IndexEntry& entry, uint64_t fileSize) {
  Check(entry.Value.Offset + entry.Value.Stored <= fileSize && entry.Value.Size <= entry.Value.Stored);
  std::string whole(entry.Value.Size, '\0');
  doc.ReadValue(entry, whole.data());
  std::string pieces;
  doc.ReadPieces(entry, UINT64_MAX, [&pieces](std::string_view piece) {
    pieces.append(piece);
    return true;
  });
  Check(pieces == whole);
  Check(doc.ValueIs(entry, whole));
  if (!whole.empty()) Check(!doc.ValueIs(entry, whole.substr(1) + static_cast<char>(whole[0] ^ 1)));
  return whole;
}

// The input's pieces as a document's index values and one blob, written in the current layout (Current) or
// in the third.
std::string Written(const std::vector<std::pair<std::string, std::string>>& values, bool current) {
  std::string written(current ? fa::kLayoutLine : fa::kWholeChecksumLayoutLine);
  uint32_t checksum = zo::platform::Crc32c(current ? zo::platform::Crc32c(0, kDocId) : 0, written);
  const auto add = [&](std::string_view bytes, bool value) {
    if (!current || !value) checksum = zo::platform::Crc32c(checksum, bytes);
    written += bytes;
  };
  for (const auto& [name, value] : values) {
    if (current) {
      add(fa::ValueHead(value.size(), zo::platform::Crc32c(0, value), name), false);
    } else {
      std::string head = "#" + std::to_string(value.size()) + "\n";
      fa::AppendEscaped(head, name);
      add(head + "=", false);
    }
    add(value, true);
    add("\n", false);
  }
  add(current ? fa::BlobRecord(8, zo::platform::Crc32c(0, "%PDF-1.4"), "pdf", "blob-1.pdf")
              : fa::BlobLine("pdf", "blob-1.pdf"),
      false);
  return written + fa::EndLine(values.size() + 1, checksum);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Archive archive;
  const std::string_view input = zo::fuzz::Bytes(data, size);
  fa::StoredDocument* doc = nullptr;
  if (archive.Read(input, doc)) {
    try {
      for (const fa::IndexEntry& entry : doc->Index()) (void)ValueOf(*doc, entry, size);
      doc->Verify();
    } catch (const fa::ArchiveError&) {  // NOLINT(bugprone-empty-catch): a damaged file may be refused here
    }
  }

  // Records of the input's pieces: names without "=" (which ends a name), values as they are.
  std::vector<std::pair<std::string, std::string>> values;
  const std::vector<std::string_view> pieces = zo::fuzz::Split(input, '\x01', 64);
  for (size_t i = 0; i + 1 < pieces.size(); i += 2) {
    std::string name = "IDX" + std::string(pieces[i]);
    std::erase(name, '=');
    values.emplace_back(name, pieces[i + 1]);
  }
  for (const bool current : {true, false}) {
    const std::string written = Written(values, current);
    Check(archive.Read(written, doc));
    Check(doc->Index().size() == values.size() && doc->Blobs().size() == 1);
    for (size_t i = 0; i < values.size(); ++i) {
      Check(doc->Index()[i].Name == values[i].first);
      Check(ValueOf(*doc, doc->Index()[i], written.size()) == values[i].second);
    }
    doc->Verify();
    Check(archive.Fetch(written));

    // Damaged at a place the input chooses: cut there, or that byte changed.
    const size_t at = std::hash<std::string_view>{}(input) % written.size();
    Check(!archive.Fetch(std::string_view(written).substr(0, at)));
    std::string changed = written;
    changed[at] = static_cast<char>(changed[at] ^ (1 + input.size() % 255));
    Check(!archive.Fetch(changed));
  }
  return 0;
}
