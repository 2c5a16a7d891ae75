// Tests of the folder archive library through its entry point ArchiveRequest, loaded from the build
// tree: create, fetch and query round trips (python3's hashlib is the oracle for blob bytes), request
// texts that try to leave their folders, and the buffer sizes the library must keep to.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "daemon/zoLibraryBuffer.h"
#include "platform/dynlib/zoDynamicLibrary.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using Entry = int32_t(int32_t, char*, int32_t, char*);

// The SHA-256 of each file's bytes, computed by python3's hashlib (one start for all: python is slow
// to start).
std::vector<std::string> Sha256(const std::vector<std::string>& files) {
  std::string list;
  for (const std::string& f : files) list += f + "\n";
  const std::string out = test::Python(
      "import hashlib,sys\n"
      "for p in sys.stdin.read().splitlines(): print(hashlib.sha256(open(p,'rb').read()).hexdigest())",
      list);
  std::vector<std::string> hashes;
  for (size_t pos = 0, end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1) {
    hashes.push_back(out.substr(pos, end - pos));
  }
  return hashes;
}

class FolderArchive : public testing::Test {
 protected:
  void SetUp() override {
    module_ = platform::DynamicLibrary::Open(ZO_FOLDERARCHIVE_PATH);
    entry_ = module_.Function<Entry>("ArchiveRequest");
    ASSERT_NE(entry_, nullptr);
    fs::create_directories(dir_.Path() / "tmp");
    Call(900, "");
    ASSERT_EQ(Call(50, "ArchivePath=" + Archive()), 0) << msg_.Text();
    ASSERT_EQ(Call(50, "TempPath=" + Temp()), 0) << msg_.Text();
    ASSERT_EQ(Call(100, ""), 0) << msg_.Text();
  }
  void TearDown() override { Call(900, ""); }

  std::string Archive() const { return dir_.Folder() + "archive/"; }
  std::string Temp() const { return dir_.Folder() + "tmp/"; }

  int32_t Call(int32_t code, const std::string& text) {
    data_.Write(text);
    return entry_(code, data_.Data(), 0, msg_.Data());
  }
  // 150, one 200 per parameter, then 400; returns the new id, or "" with the message in error.
  std::string Create(const std::vector<std::string>& params, std::string* error = nullptr) {
    Call(150, "");
    for (const std::string& p : params) {
      // Index values travel in buffers of just their size, as the daemon sends them.
      std::vector<char> exact(p.begin(), p.end());
      exact.push_back('\0');
      EXPECT_EQ(entry_(200, exact.data(), 0, msg_.Data()), 0);
    }
    if (Call(400, "") != 0) {
      if (error != nullptr) *error = msg_.Text();
      return {};
    }
    return msg_.Text();
  }
  // 150, DOCID, 300, 310 and per entry 305 and 320 into a buffer of exactly the announced size + 1
  // followed by guard bytes that must stay untouched.
  std::vector<std::string> Fetch(const std::string& docId) {
    std::string error;
    std::vector<std::string> entries = TryFetch(docId, error);
    EXPECT_EQ(error, "");
    return entries;
  }
  // The same; a 300 or 320 that fails ends it with its message in Error.
  std::vector<std::string> TryFetch(const std::string& docId, std::string& error) {
    Call(150, "");
    Call(200, "DOCID=" + docId);
    Call(200, "SAPCONTREP=");
    Call(200, "TECHNAMES=");
    std::vector<std::string> entries;
    if (Call(300, "TECHNAMES=") != 0) {
      error = msg_.Text();
      return entries;
    }
    Call(310, "TECHNAMES=");
    const int count = std::stoi(data_.Text());
    for (int i = 0; i < count; ++i) {
      EXPECT_EQ(Call(305, std::to_string(i)), 0);
      const size_t size = std::stoul(data_.Text());
      std::vector<char> buffer(size + 1 + 64, '\xAB');
      const std::string index = std::to_string(i);
      std::memcpy(buffer.data(), index.c_str(), index.size() + 1);
      if (entry_(320, buffer.data(), 0, msg_.Data()) != 0) {
        error = msg_.Text();
        return entries;
      }
      EXPECT_EQ(buffer[size], '\0');
      EXPECT_EQ(std::string(buffer.begin() + size + 1, buffer.end()), std::string(64, '\xAB'));
      entries.emplace_back(buffer.data(), size);
    }
    return entries;
  }
  struct Hits {
    std::string header;
    std::vector<std::string> rows;
  };
  Hits Query(const std::string& assq, const std::string& maxHits = "", const std::string& fullText = "") {
    Call(150, "");
    Call(200, "VIEWALIAS=");
    Call(200, "MAXHITS=" + maxHits);
    Call(200, "FULLTEXT=" + fullText);
    Call(200, "ASSQ=" + assq);
    EXPECT_EQ(Call(510, "ASSQ=" + assq), 0) << msg_.Text();
    Call(530, "");
    const int count = std::stoi(data_.Text());
    Hits hits;
    Call(520, "");
    hits.header = data_.Text();
    for (int i = 0; i < count; ++i) {
      Call(540, std::to_string(i));
      hits.rows.push_back(data_.Text());
    }
    return hits;
  }

  test::TempDir dir_;
  platform::DynamicLibrary module_;
  Entry* entry_ = nullptr;
  daemon::LibraryBuffer data_{10'000'000};
  daemon::LibraryBuffer msg_{100'000};
};

TEST_F(FolderArchive, CreateThenFetchGivesTheSameBlobsAndIndexValues) {
  // The temp files are taken into the document: the originals are kept aside for comparing.
  const std::vector<std::string> originals = {dir_.Folder() + "orig-1", dir_.Folder() + "orig-2",
                                              dir_.Folder() + "orig-3"};
  const std::vector<std::string> contents = {test::RandomBytes(300'000, 1), test::AllBytes(), ""};
  const std::vector<std::string> inputs = {"in-1.pdf", "in-2.tif", "in-3"};
  for (size_t i = 0; i < 3; ++i) {
    test::WriteFileBytes(originals[i], contents[i]);
    test::WriteFileBytes(Temp() + inputs[i], contents[i]);
  }
  const std::string docId = Create({"ARCHIVE=A1", "TITLE=t", "IDXCustomer=4711", "IDXNote=line1\r\nline2 \\n =x",
                                    "IDXName=M\xFCller", "OBJ(pdf)=" + Temp() + "in-1.pdf",
                                    "OBJ( TIF )=" + Temp() + "in-2.tif", "OBJ()=in-3"});
  ASSERT_EQ(docId.size(), 32u) << msg_.Text();
  EXPECT_TRUE(test::FileNamesIn(Temp()).empty());

  const std::vector<std::string> entries = Fetch(docId);
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[3], "IDXCustomer=4711");
  EXPECT_EQ(entries[4], "IDXNote=line1\r\nline2 \\n =x");
  EXPECT_EQ(entries[5], "IDXName=M\xFCller");
  // A second fetch places new copies beside the first ones.
  const std::vector<std::string> again = Fetch(docId);
  ASSERT_EQ(again.size(), 6u);
  EXPECT_NE(again[0], entries[0]);

  const std::vector<std::string> objNames = {"OBJ(pdf)=", "OBJ(tif)=", "OBJ()="};
  std::vector<std::string> files = originals;
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(entries[i]);
    ASSERT_EQ(entries[i].rfind(objNames[i] + Temp(), 0), 0u);
    const std::string copy = entries[i].substr(objNames[i].size());
    EXPECT_EQ(fs::path(copy).parent_path(), fs::path(Temp()).parent_path());
    struct stat st {};
    ASSERT_EQ(stat(copy.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_nlink, 1u);
    files.push_back(copy);
  }
  files.push_back(again[0].substr(9));
  const std::vector<std::string> hashes = Sha256(files);
  ASSERT_EQ(hashes.size(), 7u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(hashes[3 + i], hashes[i]) << files[3 + i];
  EXPECT_EQ(hashes[6], hashes[0]);
  EXPECT_NE(hashes[0], hashes[1]);
}

// The stored blob of a document, by its document folder.
std::string StoredBlob(const std::string& archive, const std::string& docId) {
  for (const std::string& name : test::FileNamesIn(archive + docId)) {
    if (name != "document.txt") return archive + docId + "/" + name;
  }
  return {};
}

// The link count and mode of a stored blob, or {0, 0} when it is missing.
std::pair<nlink_t, mode_t> LinksAndMode(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {0, 0};
  return {st.st_nlink, st.st_mode & 0777};
}

// A blob file is taken into the document: moved where that is its only name on the archive's file
// system, copied where it has a second name, is named twice, or lies on another file system (tmpfs).
// Either way the temp name is gone, and the stored blob is a file of its own holding the blob's bytes.
TEST_F(FolderArchive, TakesABlobByMovingOrByACopy) {
  const std::string bytes = test::RandomBytes(200'000, 9);
  test::WriteFileBytes(Temp() + "moved.pdf", bytes);
  fs::permissions(Temp() + "moved.pdf", fs::perms(0644));
  test::WriteFileBytes(Temp() + "linked.pdf", bytes);
  fs::create_hard_link(Temp() + "linked.pdf", Temp() + "other-name.pdf");
  test::WriteFileBytes(Temp() + "twice.pdf", bytes);
  const std::string docId = Create(
      {"IDXA=1", "OBJ(pdf)=moved.pdf", "OBJ(pdf)=linked.pdf", "OBJ(pdf)=twice.pdf", "OBJ(pdf)=twice.pdf"});
  ASSERT_FALSE(docId.empty()) << msg_.Text();
  EXPECT_EQ(test::FileNamesIn(Temp()), std::vector<std::string>{"other-name.pdf"});
  EXPECT_EQ(LinksAndMode(Temp() + "other-name.pdf").first, 1U);
  for (int i = 1; i <= 4; ++i) {
    const std::string stored = Archive() + docId + "/blob-" + std::to_string(i) + ".pdf";
    SCOPED_TRACE(stored);
    EXPECT_EQ(LinksAndMode(stored), (std::pair<nlink_t, mode_t>{1, 0600}));
    EXPECT_TRUE(test::ReadFileBytes(stored) == bytes);
  }

  struct stat archive {};
  struct stat shm {};
  if (stat(Archive().c_str(), &archive) != 0 || stat("/dev/shm", &shm) != 0 || archive.st_dev == shm.st_dev) {
    GTEST_SKIP() << "no second file system for the temp folder";
  }
  char other[] = "/dev/shm/zo-archive-temp-XXXXXX";
  ASSERT_NE(mkdtemp(other), nullptr);
  const std::string otherTemp = std::string(other) + "/";
  test::WriteFileBytes(otherTemp + "other.pdf", bytes);
  Call(900, "");
  ASSERT_EQ(Call(50, "ArchivePath=" + Archive()), 0);
  ASSERT_EQ(Call(50, "TempPath=" + otherTemp), 0);
  ASSERT_EQ(Call(100, ""), 0) << msg_.Text();
  const std::string copied = Create({"IDXA=2", "OBJ(pdf)=other.pdf"});
  const bool tempEmpty = test::FileNamesIn(otherTemp).empty();
  fs::remove_all(other);
  ASSERT_FALSE(copied.empty()) << msg_.Text();
  EXPECT_TRUE(tempEmpty);
  const std::string stored = StoredBlob(Archive(), copied);
  EXPECT_EQ(LinksAndMode(stored), (std::pair<nlink_t, mode_t>{1, 0600}));
  EXPECT_TRUE(test::ReadFileBytes(stored) == bytes);
}

TEST_F(FolderArchive, QueriesSelectByIndexValues) {
  const std::string a = Create({"IDXCustomer=4711", "IDXYear=2024"});
  const std::string b = Create({"IDXCUSTOMER=4711", "IDXYear=2023", "IDXTopic=tax\treturn"});
  const std::string c = Create({"IDXCustomer=0815"});
  ASSERT_FALSE(a.empty() || b.empty() || c.empty());
  std::vector<std::string> sorted = {a, b, c};
  std::sort(sorted.begin(), sorted.end());
  auto ids = [](const std::vector<std::string>& rows) {
    std::vector<std::string> out;
    for (const std::string& row : rows) out.push_back(row.substr(0, row.find('\t')));
    return out;
  };
  struct Case {
    const char* note;
    std::string assq;
    std::string maxHits;
    std::string fullText;
    std::vector<std::string> ids;
  } cases[] = {
      {"empty query: all, in id order", "", "", "", sorted},
      {"name case ignored, IDX prefix optional", "customer=4711", "", "", {std::min(a, b), std::max(a, b)}},
      {"AND", " IDXCustomer = 4711  and Year=2023 ", "", "", {b}},
      {"no match", "IDXCustomer=4712", "", "", {}},
      {"blanks around a value dropped", "IDXCustomer=4711 ", "", "", {std::min(a, b), std::max(a, b)}},
      {"values compare exactly", "IDXCustomer=471", "", "", {}},
      {"DOCID", "DOCID=" + c, "", "", {c}},
      {"MAXHITS", "", "2", "", {sorted[0], sorted[1]}},
      {"MAXHITS not a number", "", "x", "", sorted},
      {"FULLTEXT", "", "", "TAX", {b}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.note);
    EXPECT_EQ(ids(Query(k.assq, k.maxHits, k.fullText).rows), k.ids);
  }
  const Hits hits = Query("DOCID=" + b);
  EXPECT_EQ(hits.header, "DOCID\tIDXCUSTOMER\tIDXYEAR\tIDXTOPIC");
  EXPECT_EQ(hits.rows, std::vector<std::string>{b + "\t4711\t2023\ttax return"});
  const Hits two = Query("IDXYear=2024 AND IDXCustomer=4711");
  EXPECT_EQ(two.header, "DOCID\tIDXCUSTOMER\tIDXYEAR");

  Call(150, "");
  Call(200, "ASSQ=IDXCustomer");
  EXPECT_EQ(Call(510, "ASSQ=IDXCustomer"), 1);
  EXPECT_EQ(msg_.Text(), "invalid query condition IDXCustomer");
}

// A document with many index values, queried with as many conditions: its columns and cells are found
// by name rather than searched for each (which took minutes at this size); a repeated name's first
// value fills its column.
TEST_F(FolderArchive, ManyIndexValuesAndConditions) {
  constexpr int kValues = 40'000;
  std::vector<std::string> params;
  std::string assq;
  std::string header = "DOCID";
  std::string row;
  for (int i = 0; i < kValues; ++i) {
    const std::string n = std::to_string(i);
    params.push_back((i % 2 == 0 ? "IDXN" : "IDXn") + n + "=v" + n);
    assq += (i == 0 ? "N" : " AND n") + n + "=v" + n;
    header += "\tIDXN" + n;
    row += "\tv" + n;
  }
  params.push_back("IDXN0=second");
  const std::string id = Create(params);
  ASSERT_FALSE(id.empty()) << msg_.Text();
  const Hits hits = Query(assq + " AND N0=second");
  EXPECT_EQ(hits.header, header);
  EXPECT_EQ(hits.rows, std::vector<std::string>{id + row});
  EXPECT_TRUE(Query(assq + " AND N1=other").rows.empty());
}

// Request texts never reach beyond the temp and archive folders; a refused create leaves nothing.
TEST_F(FolderArchive, RequestTextsDoNotLeaveTheirFolders) {
  fs::create_directories(dir_.Path() / "outside");
  test::WriteFileBytes(dir_.Path() / "outside" / "secret.pdf", "secret");
  fs::create_symlink(dir_.Path() / "outside" / "secret.pdf", dir_.Path() / "tmp" / "link.pdf");
  test::WriteFileBytes(Temp() + "ok.pdf", "ok");
  struct Case {
    std::string param;
    std::string message;
  } cases[] = {
      {"OBJ(pdf)=" + dir_.Folder() + "outside/secret.pdf",
       "blob file " + dir_.Folder() + "outside/secret.pdf is not in the temp folder"},
      {"OBJ(pdf)=" + Temp() + "../outside/secret.pdf", "blob file " + Temp() + "../outside/secret.pdf is not in the temp folder"},
      {"OBJ(pdf)=" + Temp() + "..", "invalid blob file name " + Temp() + ".."},
      {"OBJ(pdf)=" + Temp(), "invalid blob file name " + Temp()},
      {"OBJ(pdf)=link.pdf", "cannot open link.pdf (Too many levels of symbolic links)"},
      {"OBJ(pdf)=missing.pdf", "cannot open missing.pdf (No such file or directory)"},
      {"OBJ(../x)=ok.pdf", "invalid blob extension ../x"},
      {"OBJ(pdf=ok.pdf", "invalid blob parameter OBJ(pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.param);
    std::string error;
    EXPECT_EQ(Create({"IDXA=1", "OBJ(pdf)=ok.pdf", c.param}, &error), "");
    EXPECT_EQ(error, c.message);
  }
  // Nothing half-made is left in the archive, no query sees anything, and the blob taken before the
  // failing one is back in the temp folder.
  EXPECT_TRUE(fs::is_empty(Archive()));
  EXPECT_EQ(test::ReadFileBytes(Temp() + "ok.pdf"), "ok");
  EXPECT_TRUE(Query("").rows.empty());

  for (const std::string id : {"../outside", "..", "a/b", "", "x\ny"}) {
    SCOPED_TRACE(id);
    Call(150, "");
    Call(200, "DOCID=" + id);
    EXPECT_EQ(Call(300, ""), -1);
    EXPECT_EQ(msg_.Text(), "invalid document id");
  }
  Call(150, "");
  Call(200, "DOCID=0123abc");
  EXPECT_EQ(Call(300, ""), -1);
  EXPECT_EQ(msg_.Text(), "document 0123abc not found");
  Call(310, "");
  EXPECT_EQ(data_.Text(), "0");
}

// A document folder that a dead writer left under its hidden name is removed when the library starts;
// one that a live writer still holds locked, and every placed document, stays.
TEST_F(FolderArchive, StartRemovesFoldersOfDeadWritersOnly) {
  test::WriteFileBytes(Temp() + "a.pdf", "kept");
  const std::string docId = Create({"IDXA=1", "OBJ(pdf)=a.pdf"});
  ASSERT_FALSE(docId.empty());
  fs::create_directory(Archive() + ".new-dead");
  test::WriteFileBytes(Archive() + ".new-dead/blob-1.pdf", "half");
  fs::create_directory(Archive() + ".new-live");
  const int live = ::open((Archive() + ".new-live").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX), 0);

  Call(900, "");
  ASSERT_EQ(Call(50, "ArchivePath=" + Archive()), 0);
  ASSERT_EQ(Call(50, "TempPath=" + Temp()), 0);
  ASSERT_EQ(Call(100, ""), 0) << msg_.Text();
  ::close(live);

  EXPECT_EQ(test::FileNamesIn(Archive()), (std::vector<std::string>{".new-live", docId}));
  EXPECT_EQ(Query("").rows.size(), 1U);
}

TEST_F(FolderArchive, AnswersKeepToTheirBuffers) {
  // An index value longer than the data buffer: 305/320 carry it whole, a query row is cut.
  const std::string big(10'000'050, 'v');
  const std::string docId = Create({"IDXBig=" + big});
  ASSERT_FALSE(docId.empty());
  const std::vector<std::string> entries = Fetch(docId);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0] == "IDXBig=" + big) << entries[0].size();  // too long to print

  Call(150, "");
  Call(200, "ASSQ=");
  ASSERT_EQ(Call(510, ""), 0);
  std::vector<char> row(10'000'000 + 64, '\xAB');
  std::memcpy(row.data(), "0", 2);
  EXPECT_EQ(entry_(540, row.data(), 0, msg_.Data()), 0);
  EXPECT_EQ(row[9'999'999], '\0');
  EXPECT_EQ(std::string(row.begin() + 10'000'000, row.end()), std::string(64, '\xAB'));
  EXPECT_EQ(std::strlen(row.data()), 9'999'999u);

  // 320 without a size answered for that entry writes nothing.
  Call(150, "");
  Call(200, "DOCID=" + docId);
  ASSERT_EQ(Call(300, ""), 0);
  std::vector<char> small(4, '\xAB');
  std::memcpy(small.data(), "0", 2);
  EXPECT_EQ(entry_(320, small.data(), 0, msg_.Data()), -1);
  EXPECT_EQ(std::string(small.data(), 4), std::string("0\0\xAB\xAB", 4));

  // A message longer than the message buffer is cut to it.
  std::vector<char> message(100'000 + 64, '\xAB');
  data_.Write("Colour" + std::string(200'000, 'x') + "=red");
  EXPECT_EQ(entry_(50, data_.Data(), 0, message.data()), 1);
  EXPECT_EQ(message[99'999], '\0');
  EXPECT_EQ(std::string(message.begin() + 100'000, message.end()), std::string(64, '\xAB'));
}

// The bytes this thread has read from files so far, as the kernel counts them.
uint64_t ThreadBytesRead() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  ADD_FAILURE() << "no rchar in /proc/thread-self/io";
  return 0;
}

// The folders of documents being written.
std::vector<std::string> NewFolders(const std::string& archive) {
  std::vector<std::string> names;
  for (const std::string& name : test::FileNamesIn(archive)) {
    if (name.rfind(".new-", 0) == 0) names.push_back(name);
  }
  return names;
}

// Each index value reaches the document's file when it is handed over, not when the document is made:
// the library keeps none of them. A request that does not make its document leaves nothing behind.
TEST_F(FolderArchive, IndexValuesGoToTheDocumentAsTheyCome) {
  const std::string big = test::RandomBytes(3'000'000, 21);
  Call(150, "");
  std::vector<char> exact(big.size() + 8);
  std::memcpy(exact.data(), "IDXBig=", 7);
  std::memcpy(exact.data() + 7, big.data(), big.size());
  exact.back() = '\0';
  std::replace(exact.begin(), exact.end() - 1, '\0', '0');
  ASSERT_EQ(entry_(200, exact.data(), 0, msg_.Data()), 0);
  const std::vector<std::string> writing = NewFolders(Archive());
  ASSERT_EQ(writing.size(), 1U);
  EXPECT_GE(fs::file_size(Archive() + writing[0] + "/document.txt"), big.size());
  Call(150, "");
  EXPECT_TRUE(fs::is_empty(Archive()));

  const std::string docId = Create({"IDXA=1", std::string(exact.data(), exact.size() - 1), "IDXB=\r\n\\"});
  ASSERT_FALSE(docId.empty()) << msg_.Text();
  EXPECT_TRUE(NewFolders(Archive()).empty());
  const std::vector<std::string> entries = Fetch(docId);
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(entries[0], "IDXA=1");
  EXPECT_TRUE(entries[1] == std::string(exact.data(), exact.size() - 1));
  EXPECT_EQ(entries[2], "IDXB=\r\n\\");
}

// A document written before each value carried its length (one escaped line per value) reads as it
// did: fetched whole, found by its values, its blobs listed.
TEST_F(FolderArchive, DocumentsOfTheFirstLayoutReadAsBefore) {
  const std::string docId = "0123456789abcdef0123456789abcdef";
  fs::create_directories(Archive() + docId);
  const std::string long_(200'000, 'l');
  test::WriteFileBytes(Archive() + docId + "/document.txt",
                       "IDXCustomer=4711\n"
                       "no equals sign\n"
                       "IDXNote=line1\\r\\nline2 \\\\n =x\n"
                       "IDXLong=" +
                           long_ +
                           "\n"
                           "IDXEnd=ends in a backslash\\\n"
                           "OBJ(pdf)=blob-1.pdf\n"
                           "IDXLast=without a line break");
  test::WriteFileBytes(Archive() + docId + "/blob-1.pdf", "%PDF-1.4 kept");
  const std::vector<std::string> entries = Fetch(docId);
  ASSERT_EQ(entries.size(), 6U);
  ASSERT_EQ(entries[0].rfind("OBJ(pdf)=" + Temp(), 0), 0U);
  EXPECT_EQ(test::ReadFileBytes(entries[0].substr(9)), "%PDF-1.4 kept");
  EXPECT_EQ(entries[1], "IDXCustomer=4711");
  EXPECT_EQ(entries[2], "IDXNote=line1\r\nline2 \\n =x");
  EXPECT_TRUE(entries[3] == "IDXLong=" + long_);
  EXPECT_EQ(entries[4], "IDXEnd=ends in a backslash\\");
  EXPECT_EQ(entries[5], "IDXLast=without a line break");

  EXPECT_EQ(Query("IDXNote=line1\r\nline2 \\n =x").rows.size(), 1U);
  EXPECT_EQ(Query("IDXEnd=ends in a backslash\\").rows.size(), 1U);
  EXPECT_EQ(Query("", "", "LINE2 \\N").rows.size(), 1U);
  const Hits hits = Query("customer=4711 AND Last=without a line break");
  EXPECT_EQ(hits.header, "DOCID\tIDXCUSTOMER\tIDXNOTE\tIDXLONG\tIDXEND\tIDXLAST");
  ASSERT_EQ(hits.rows.size(), 1U);
  EXPECT_TRUE(hits.rows[0] == docId + "\t4711\tline1  line2 \\n =x\t" + long_ +
                                  "\tends in a backslash\\\twithout a line break");
}

// A query reads of a document its names and the values that could satisfy a condition: a document
// with a 48 MB value costs it no more than a small one, unless it is a hit, whose row is read up to
// the buffer it goes in. A record whose length runs past its file makes no hit and no fetch.
TEST_F(FolderArchive, AQueryReadsOnlyWhatItCompares) {
  const std::string big = "IDXBig=" + std::string(48'000'000, 'b');
  const std::string bigId = Create({"IDXCustomer=1", big});
  ASSERT_FALSE(bigId.empty()) << msg_.Text();
  for (int i = 0; i < 50; ++i)
    ASSERT_FALSE(Create({"IDXCustomer=" + std::to_string(1000 + i), "IDXBig=small"}).empty());
  for (const std::string& assq : {std::string("customer=1010"), std::string("customer=1 AND big=small"),
                                  "big=" + std::string(5'000'000, 'b')}) {
    SCOPED_TRACE(assq.substr(0, 30));
    const uint64_t before = ThreadBytesRead();
    const Hits hits = Query(assq);
    EXPECT_LE(hits.rows.size(), 1U);
    EXPECT_LT(ThreadBytesRead() - before, 1'000'000U);
  }
  const uint64_t before = ThreadBytesRead();
  const Hits hit = Query("customer=1");
  ASSERT_EQ(hit.rows.size(), 1U);
  EXPECT_EQ(hit.rows[0].size(), 9'999'999U);
  EXPECT_LT(ThreadBytesRead() - before, 11'000'000U);

  const std::string damagedId = "00000000000000000000000000000000";
  fs::create_directories(Archive() + damagedId);
  test::WriteFileBytes(Archive() + damagedId + "/document.txt", "#999\nIDXCustomer=1010\n");
  EXPECT_EQ(Query("customer=1010").rows.size(), 1U);
  Call(150, "");
  Call(200, "DOCID=" + damagedId);
  EXPECT_EQ(Call(300, ""), -1);
  EXPECT_EQ(msg_.Text(), "document.txt of " + damagedId + " is damaged");
}

// A document's file cut at any of its line ends (also those inside a value), emptied, with a byte of a
// value or of its records changed, with a line added anywhere or with a value's length lowered where the
// value ends in a line break is refused with an error that names it: found as it is opened where the
// listing read the file whole, else once its values were read, at the last entry of a fetch. A small
// damaged document is no hit of a query. Documents of the second layout, without an end line, still read.
TEST_F(FolderArchive, ADamagedDocumentIsRefusedWhateverWasDone) {
  for (const size_t bigSize : {size_t{1}, size_t{300'000}}) {
    SCOPED_TRACE(bigSize);
    test::WriteFileBytes(Temp() + "in.pdf", "%PDF-1.4");
    const std::string docId = Create({"IDXA=1", "IDXNote=two\nlines\n", "IDXBig=" + std::string(bigSize, 'v'),
                                      "OBJ(pdf)=" + Temp() + "in.pdf"});
    ASSERT_FALSE(docId.empty()) << msg_.Text();
    const std::string path = Archive() + docId + "/document.txt";
    const std::string whole = test::ReadFileBytes(path);
    const std::vector<std::string> stored = Fetch(docId);
    ASSERT_EQ(stored.size(), 4U);
    const auto valueAt = [&whole](std::string_view value) { return whole.find(value); };

    std::vector<std::pair<std::string, std::string>> damages = {{"emptied", ""}};
    for (size_t end = 1; end < whole.size(); ++end) {
      if (whole[end - 1] == '\n')
        damages.emplace_back("cut after byte " + std::to_string(end), whole.substr(0, end));
    }
    for (const size_t at : {valueAt("=1") + 1, valueAt("two"), valueAt("IDXBig=") + 7 + bigSize / 2,
                            whole.find("blob-1"), whole.find("%end") + 6, size_t{2}}) {
      std::string changed = whole;
      changed[at] ^= 0x01;
      damages.emplace_back("byte " + std::to_string(at) + " changed", changed);
    }
    const size_t endLine = whole.find("%end");
    damages.emplace_back("a line added at the end", whole + "IDXZ=zz\n");
    damages.emplace_back("a line added before the end line",
                         whole.substr(0, endLine) + "IDXZ=zz\n" + whole.substr(endLine));
    damages.emplace_back("a line added after the first", "%layout 3\nIDXZ=zz\n" + whole.substr(10));
    damages.emplace_back("a record added before the end line",
                         whole.substr(0, endLine) + "#2\nIDXZ=zz\n" + whole.substr(endLine));
    std::string shorter = whole;
    shorter.replace(whole.find("#10\nIDXNote"), 3, "#9");
    damages.emplace_back("a length lowered by one", shorter);

    for (const auto& [note, content] : damages) {
      SCOPED_TRACE(note);
      test::WriteFileBytes(path, content);
      std::string error;
      const std::vector<std::string> entries = TryFetch(docId, error);
      EXPECT_EQ(error, "document.txt of " + docId + " is damaged");
      if (bigSize == 1) {
        EXPECT_TRUE(Query("IDXA=1").rows.empty());
      }
      for (const std::string& entry : entries) {
        if (entry.starts_with("OBJ(pdf)=")) fs::remove(entry.substr(9));
      }
    }
    test::WriteFileBytes(path, whole);
    const std::vector<std::string> again = Fetch(docId);
    ASSERT_EQ(again.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(again.begin() + 1, again.end()),
              std::vector<std::string>(stored.begin() + 1, stored.end()));
  }

  const std::string secondId = "0123456789abcdef0123456789abcdee";
  fs::create_directories(Archive() + secondId);
  test::WriteFileBytes(Archive() + secondId + "/document.txt", "#1\nIDXA=1\n#4\nIDXB=x\ny\n\n");
  EXPECT_EQ(Fetch(secondId), (std::vector<std::string>{"IDXA=1", "IDXB=x\ny\n"}));
}

// A value that cannot be written (the archive's file system is full) fails the document as a whole
// at 400, though 200 cannot report it, and leaves nothing in the archive.
TEST_F(FolderArchive, AValueThatCannotBeWrittenFailsItsDocument) {
  const test::SmallFileSystem small(dir_.Folder() + "small", uint64_t{4} << 20);
  if (!small.Mounted()) GTEST_SKIP() << "a small file system needs root";
  const std::string archive = dir_.Folder() + "small/archive/";
  Call(900, "");
  ASSERT_EQ(Call(50, "ArchivePath=" + archive), 0);
  ASSERT_EQ(Call(50, "TempPath=" + Temp()), 0);
  ASSERT_EQ(Call(100, ""), 0) << msg_.Text();
  std::string error;
  EXPECT_EQ(Create({"IDXA=1", "IDXBig=" + std::string(8 << 20, 'x'), "IDXC=3"}, &error), "");
  EXPECT_EQ(error, "cannot write document.txt (No space left on device)");
  EXPECT_TRUE(fs::is_empty(archive));
  EXPECT_FALSE(Create({"IDXA=1"}).empty()) << msg_.Text();
  Call(900, "");
}

TEST_F(FolderArchive, ResultsAndVersion) {
  EXPECT_EQ(Call(250, "VERSION"), 0);
  EXPECT_EQ(data_.Text(), test::ReadelfVersionValue(ZO_FOLDERARCHIVE_PATH, "FileVersion"));
  struct Case {
    int32_t code;
    std::string text;
    int32_t result;
    std::string message;
  } cases[] = {
      {50, "NoEquals", 1, "invalid setting NoEquals"},
      {305, "0", -1, "invalid index 0"},
      {320, "0", -1, "index value 0 requested without its size"},
      {540, "0", 1, "invalid row 0"},
      {777, "", 1, "unsupported request code 777"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Call(c.code, c.text), c.result);
    EXPECT_EQ(msg_.Text(), c.message);
  }
  // After 900 the library serves nothing until it is configured and initialised again.
  Call(900, "");
  std::string error;
  EXPECT_EQ(Create({"IDXA=1"}, &error), "");
  EXPECT_EQ(error, "folder archive is not initialized");
  EXPECT_EQ(Call(100, ""), 1);
  EXPECT_EQ(msg_.Text(), "ArchivePath is not set");
}

}  // namespace
}  // namespace zo
