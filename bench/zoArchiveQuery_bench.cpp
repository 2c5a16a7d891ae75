// zoArchiveQuery_bench.cpp: the folder archive's QUERYEXT calls (150, the four 200, 510, 530, 520 and
// one 540 per hit) over archives side by side, each served by its own copy of the library:
//   1. 200 small documents and one with a 100 MB index value, against the same 200 without it: what a
//      value the query does not compare costs (a ratio near 1; the claim is at most 3 times the cost);
//   2. 400 small documents against 200: the cost grows with the documents (a ratio near 0.5).
// The query matches four small documents; every answer is checked. Then against ceilings of plain code:
//   3. QUERYEXT FULLTEXT of a text found nowhere beside a 100 MB value of random letters and blanks (MB of
//      the value per second), against a search of the same bytes read from the same file by pread and
//      memmem, a piece at a time;
//   4. the fetch of a document with a 100 MB blob (300, 310, 305 and 320, the blob's copy removed as GETBLOB
//      removes it), against a copy of the same file by copy_file_range into the same temp folder.
// LIBRARY, when given, is the library file to copy instead of the one built beside the benchmark. BEFORE,
// when given, is another build of the library (the code before a change): the same archives served by it
// are the ceilings of
//   5. the query over 200 small documents, and two over 200 documents of the third layout (one checksum for
//      the whole file), past the first window a listing reads: a condition whose name none of them has,
//      and one that compares a value of each;
//   6. fetches (300, 310, and 305 and 320 per entry, into a buffer kept from call to call) of a document
//      with a 100 MB value, of one with 10,000 values of 100 bytes, of one with two small values and of one
//      with a 100 MB blob;
//   7. the create of a document with a 100 MB blob, its temp file written anew each time and the document
//      removed once it is made.
//   zo_archive_query_bench [ROUNDS] [CALLS] [LIBRARY] [BEFORE]
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/zoRatio.h"
#include "platform/dynlib/zoDynamicLibrary.h"
#include "platform/posix/zoCrc32c.h"

namespace {

namespace fs = std::filesystem;
using Entry = int32_t(int32_t, char*, int32_t, char*);

// One copy of the library (its own state) serving one archive folder.
class Archive {
 public:
  Archive(const fs::path& dir, const std::string& name, const fs::path& library) : folder_(dir / name) {
    fs::create_directories(folder_ / "tmp");
    const fs::path copy = folder_ / "zofolderarchive.so";
    fs::copy_file(library, copy);
    module_ = zo::platform::DynamicLibrary::Open(copy.string());
    entry_ = module_.Function<Entry>("ArchiveRequest");
    if (entry_ == nullptr) throw std::runtime_error("no ArchiveRequest");
    Expect(Call(50, "ArchivePath=" + (folder_ / "archive").string()), "ArchivePath");
    Expect(Call(50, "TempPath=" + (folder_ / "tmp").string()), "TempPath");
    Expect(Call(100, ""), "initialize");
  }
  ~Archive() { Call(900, ""); }
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  // Stores a document of these "name=value" index values, each in a buffer of just its size.
  void Create(const std::vector<std::string>& values) {
    Call(150, "");
    for (const std::string& value : values) {
      std::vector<char> exact(value.begin(), value.end());
      exact.push_back('\0');
      entry_(200, exact.data(), 0, message_.data());
    }
    Expect(Call(400, ""), "create");
  }

  // Fetches the document as GETDOCEXT does and returns the bytes of its entries.
  uint64_t Fetch(const std::string& docId) {
    Call(150, "");
    Call(200, "DOCID=" + docId);
    Expect(Call(300, ""), "fetch");
    Call(310, "");
    const int count = std::atoi(data_.data());
    uint64_t bytes = 0;
    for (int i = 0; i < count; ++i) {
      Call(305, std::to_string(i));
      const size_t size = std::strtoull(data_.data(), nullptr, 10);
      if (entryBuffer_.size() < size + 1) entryBuffer_.resize(size + 1);
      const std::string index = std::to_string(i);
      std::memcpy(entryBuffer_.data(), index.c_str(), index.size() + 1);
      Expect(entry_(320, entryBuffer_.data(), 0, message_.data()), "entry");
      bytes += size;
      // A blob's copy goes as GETBLOB takes it.
      if (std::strncmp(entryBuffer_.data(), "OBJ(", 4) == 0)
        fs::remove(std::strchr(entryBuffer_.data(), '=') + 1);
    }
    return bytes;
  }

  // A file in the temp folder, for a blob.
  [[nodiscard]] fs::path Temp(const std::string& name) const { return folder_ / "tmp" / name; }
  // The folder of the document DocId.
  [[nodiscard]] fs::path Document(const std::string& docId) const { return folder_ / "archive" / docId; }

  // Stores a document and returns its id.
  std::string CreateReturningId(const std::vector<std::string>& values) {
    Create(values);
    return message_.data();
  }

  // Runs the query as QUERYEXT does and returns the number of rows it read.
  int Query(const std::string& assq, const std::string& fullText = "") {
    Call(150, "");
    Call(200, "VIEWALIAS=");
    Call(200, "MAXHITS=");
    Call(200, "FULLTEXT=" + fullText);
    Call(200, "ASSQ=" + assq);
    Expect(Call(510, "ASSQ=" + assq), "query");
    Call(530, "");
    const int hits = std::atoi(data_.data());
    Call(520, "");
    for (int i = 0; i < hits; ++i) Call(540, std::to_string(i));
    return hits;
  }

 private:
  int32_t Call(int32_t code, const std::string& text) {
    std::memcpy(data_.data(), text.c_str(), text.size() + 1);
    return entry_(code, data_.data(), 0, message_.data());
  }
  void Expect(int32_t result, const char* what) const {
    if (result != 0) throw std::runtime_error(std::string(what) + ": " + message_.data());
  }

  fs::path folder_;
  zo::platform::DynamicLibrary module_;
  Entry* entry_ = nullptr;
  std::vector<char> data_ = std::vector<char>(10'000'000);
  std::vector<char> message_ = std::vector<char>(100'000);
  std::vector<char> entryBuffer_;
};

// Small documents as customers send them; every 50th is customer 4711.
void AddSmallDocuments(Archive& archive, int from, int count) {
  for (int i = from; i < from + count; ++i) {
    archive.Create({"IDXCUSTOMER=" + std::to_string(i % 50 == 0 ? 4711 : 1000 + i),
                    "IDXSUBJECT=letter " + std::to_string(i)});
  }
}

// The documents of the fetch figures, stored in an archive; their ids in the order below.
std::vector<std::string> AddFetchedDocuments(Archive& archive) {
  std::vector<std::string> many;
  for (int i = 0; i < 10'000; ++i)
    many.push_back("IDX" + std::to_string(i) + "=" + std::string(100, 'a' + i % 26));
  return {archive.CreateReturningId({"IDXCUSTOMER=1", "IDXBIG=" + std::string(100'000'000, 'z')}),
          archive.CreateReturningId(many), archive.CreateReturningId({"IDXCUSTOMER=2", "IDXSUBJECT=letter"})};
}

// Writes Bytes to Path.
void WriteFile(const fs::path& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    throw std::runtime_error("cannot write " + path.string());
  ::close(fd);
}

// Documents as the library stored them before each record carried its checksum (one checksum for the
// whole file in its end line), of 6 KiB each, past the first window a listing reads; every 50th is customer
// 4711.
void AddThirdLayoutDocuments(Archive& archive, int count) {
  for (int i = 0; i < count; ++i) {
    char id[33];
    std::snprintf(id, sizeof id, "%032x", i + 1);
    std::string text = "%layout 3\n";
    const auto record = [&text](const std::string& name, const std::string& value) {
      text += "#" + std::to_string(value.size()) + "\n" + name + "=" + value + "\n";
    };
    record("IDXCUSTOMER", std::to_string(i % 50 == 0 ? 4711 : 1000 + i));
    record("IDXSUBJECT", "letter " + std::to_string(i));
    record("IDXNOTE", std::string(6 * 1024, 'n'));
    text += "%end 3 ";
    char checksum[9];
    std::snprintf(checksum, sizeof checksum, "%08x",
                  zo::platform::Crc32c(0, text.substr(0, text.size() - 7)));
    text += std::string(checksum) + "\n";
    fs::create_directories(archive.Document(id));
    WriteFile(archive.Document(id) / "document.txt", text);
  }
}

// A 100 MB blob, and a document of it in Archive; returns its id.
std::string AddBlobDocument(Archive& archive, const std::string& blob) {
  WriteFile(archive.Temp("blob.bin"), blob);
  return archive.CreateReturningId({"IDXCUSTOMER=3", "OBJ(bin)=blob.bin"});
}

constexpr size_t kBig = 100'000'000;

// The fetch of a 100 MB blob, the blob's entry and an index value checked by their size.
std::function<void()> FetchBlob(Archive& archive, const std::string& docId) {
  const uint64_t expected = archive.Temp("").string().size() + 9 + docId.size() + 9 + 16;  // at least
  return [&archive, &docId, expected] {
    if (archive.Fetch(docId) < expected) throw std::runtime_error("wrong entry size");
  };
}

// The full-text search and the fetch of a blob against plain code doing the same with the same bytes.
void CompareWithPlainCode(const fs::path& dir, const fs::path& library, int calls, int rounds) {
  Archive archive(dir, "plain", library);
  AddSmallDocuments(archive, 0, 200);
  // Random lower-case letters and blanks, like text: the search's first and last letter meet often.
  std::string text = zo::bench::RandomBytes(kBig);
  for (char& c : text)
    c = static_cast<unsigned char>(c) % 27 == 26
            ? ' '
            : static_cast<char>('a' + static_cast<unsigned char>(c) % 27);
  const std::string textId = archive.CreateReturningId({"IDXCUSTOMER=2", "IDXTEXT=" + text});
  const std::string blobId = AddBlobDocument(archive, zo::bench::RandomBytes(kBig));
  const fs::path document = archive.Document(textId) / "document.txt";
  const std::string needle = "quixotic";
  if (text.find(needle) != std::string::npos) throw std::runtime_error("the text holds the needle");
  const auto fullText = [&archive] {
    if (archive.Query("", "QUIXOTIC") != 0) throw std::runtime_error("wrong hit count");
  };
  std::vector<char> piece(256 * 1024 + needle.size());
  const auto memmemScan = [&document, &piece, &needle] {
    const int fd = ::open(document.c_str(), O_RDONLY | O_CLOEXEC);
    bool found = false;
    for (off_t at = 0;; at += static_cast<off_t>(piece.size() - needle.size())) {
      const ssize_t n = ::pread(fd, piece.data(), piece.size(), at);
      if (n <= 0) break;
      found =
          found || ::memmem(piece.data(), static_cast<size_t>(n), needle.data(), needle.size()) != nullptr;
    }
    ::close(fd);
    if (found) throw std::runtime_error("found");
  };
  zo::bench::CompareWithCeiling("QUERYEXT FULLTEXT beside a 100 MB value / pread and memmem of its file",
                                fullText, memmemScan, std::max(1, calls / 10), rounds, kBig / 1e6, "MB/s");

  const fs::path stored = archive.Document(blobId) / "blob-1.bin";
  const auto plainCopy = [&archive, &stored] {
    const fs::path copy = archive.Temp("plain-copy.bin");
    const int from = ::open(stored.c_str(), O_RDONLY | O_CLOEXEC);
    const int to = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    while (::copy_file_range(from, nullptr, to, nullptr, 1 << 20, 0) > 0) {
    }
    ::close(from);
    ::close(to);
    fs::remove(copy);
  };
  zo::bench::CompareWithCeiling("fetch of a 100 MB blob / copy_file_range of its file",
                                FetchBlob(archive, blobId), plainCopy, std::max(1, calls / 2), rounds,
                                kBig / 1e6, "MB/s");
}

// This library's archives against the same ones served by the library before a change.
void CompareWithBefore(const fs::path& dir, const fs::path& library, const fs::path& before, int calls,
                       int rounds) {
  Archive now(dir, "now", library);
  Archive then(dir, "before", before);
  AddSmallDocuments(now, 0, 200);
  AddSmallDocuments(then, 0, 200);
  const std::vector<std::string> nowIds = AddFetchedDocuments(now);
  const std::vector<std::string> thenIds = AddFetchedDocuments(then);
  const auto query = [](Archive& archive) {
    return [&archive] {
      if (archive.Query("customer=4711") != 4) throw std::runtime_error("wrong hit count");
    };
  };
  zo::bench::CompareWithCeiling("QUERYEXT over 200 small documents / the library before", query(now),
                                query(then), calls, rounds, 1, "queries/s");
  {
    // Intact documents of the third layout: a condition whose name none of them has reads no value of
    // them, one that compares a value of each reads them whole to check them.
    Archive nowThird(dir, "now-third", library);
    Archive thenThird(dir, "before-third", before);
    AddThirdLayoutDocuments(nowThird, 200);
    AddThirdLayoutDocuments(thenThird, 200);
    for (const auto& [assq, hits] :
         {std::pair<std::string, int>{"d=delta AND customer=4711", 0}, {"customer=4711", 4}}) {
      const auto third = [&assq, hits](Archive& archive) {
        return [&archive, &assq, hits] {
          if (archive.Query(assq) != hits) throw std::runtime_error("wrong hit count");
        };
      };
      zo::bench::CompareWithCeiling(
          "QUERYEXT " + assq + " over 200 documents of the third layout / the library before",
          third(nowThird), third(thenThird), calls, rounds, 1, "queries/s");
    }
  }
  const char* const names[] = {"fetch of a 100 MB value", "fetch of 10,000 values of 100 bytes",
                               "fetch of two small values"};
  const uint64_t expected[] = {100'000'020, 1'078'890, 30};  // the bytes of their entries
  const int fetches[] = {std::max(1, calls / 10), std::max(1, calls / 5), calls * 20};
  for (size_t d = 0; d < 3; ++d) {
    const auto fetch = [d, &expected](Archive& archive, const std::string& id) {
      return [&archive, &id, d, &expected] {
        const uint64_t bytes = archive.Fetch(id);
        if (bytes != expected[d]) throw std::runtime_error("wrong entry size");
      };
    };
    zo::bench::CompareWithCeiling(std::string(names[d]) + " / the library before", fetch(now, nowIds[d]),
                                  fetch(then, thenIds[d]), fetches[d], rounds, 1, "fetches/s");
  }
  const std::string blob = zo::bench::RandomBytes(kBig);
  const std::string nowBlob = AddBlobDocument(now, blob);
  const std::string thenBlob = AddBlobDocument(then, blob);
  zo::bench::CompareWithCeiling("fetch of a 100 MB blob / the library before", FetchBlob(now, nowBlob),
                                FetchBlob(then, thenBlob), std::max(1, calls / 2), rounds, 1, "fetches/s");
  // Each document goes once it is made, by the same call for both libraries: kept, they would take 100 MB
  // a call.
  const auto create = [&blob](Archive& archive) {
    return [&archive, &blob] { fs::remove_all(archive.Document(AddBlobDocument(archive, blob))); };
  };
  zo::bench::CompareWithCeiling("create with a 100 MB blob / the library before", create(now), create(then),
                                std::max(1, calls / 25), rounds, 1, "creates/s");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
  const int calls = argc > 2 ? std::atoi(argv[2]) : 50;
  const fs::path library = argc > 3 ? argv[3] : ZO_FOLDERARCHIVE_PATH;
  const fs::path dir = fs::temp_directory_path() / ("zo_archive_query_" + std::to_string(getpid()));
  int status = 0;
  try {
    Archive small(dir, "small", library);
    Archive withValue(dir, "value", library);
    Archive twice(dir, "twice", library);
    AddSmallDocuments(small, 0, 200);
    AddSmallDocuments(withValue, 0, 200);
    withValue.Create({"IDXCUSTOMER=1", "IDXBIG=" + std::string(100'000'000, 'z')});
    AddSmallDocuments(twice, 0, 400);
    const auto query = [](Archive& archive, int expected) {
      return [&archive, expected] {
        if (archive.Query("customer=4711") != expected) throw std::runtime_error("wrong hit count");
      };
    };
    zo::bench::CompareWithCeiling("QUERYEXT beside a 100 MB value / without it", query(withValue, 4),
                                  query(small, 4), calls, rounds, 1, "queries/s");
    zo::bench::CompareWithCeiling("QUERYEXT over 400 small documents / over 200", query(twice, 8),
                                  query(small, 4), calls, rounds, 1, "queries/s");
    CompareWithPlainCode(dir, library, calls, rounds);
    if (argc > 4) CompareWithBefore(dir, library, argv[4], calls, rounds);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zo_archive_query_bench: %s\n", e.what());
    status = 1;
  }
  fs::remove_all(dir);
  return status;
}
