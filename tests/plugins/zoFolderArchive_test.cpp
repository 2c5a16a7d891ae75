// Tests of the folder archive library through its entry point ArchiveRequest, loaded from the build
// tree: create, fetch and query round trips (python3's hashlib is the oracle for blob bytes), request
// texts that try to leave their folders, and the buffer sizes the library must keep to.
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "daemon/zoLibraryBuffer.h"
#include "platform/dynlib/zoDynamicLibrary.h"
#include "platform/posix/zoCrc32c.h"
#include "platform/posix/zoFileMarks.h"
#include "platform/posix/zoUniqueFd.h"
#include "plugins/folderarchive/zoStoredDocument.h"
#include "tests/support/zoOddFiles.h"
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
    EXPECT_EQ(StartQuery(assq, maxHits, fullText), 0) << msg_.Text();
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
  void ExpectRefused(const std::string& docId, const std::string& other,
                     const std::vector<std::pair<std::string, std::string>>& damages,
                     const std::string& condition);
  // The message of a query that fails at 510, or "" when it runs.
  std::string QueryError(const std::string& assq, const std::string& maxHits = "",
                         const std::string& fullText = "") {
    return StartQuery(assq, maxHits, fullText) != 0 ? msg_.Text() : "";
  }
  // 150, the four 200 of a query and 510; returns what 510 did.
  int32_t StartQuery(const std::string& assq, const std::string& maxHits, const std::string& fullText) {
    Call(150, "");
    Call(200, "VIEWALIAS=");
    Call(200, "MAXHITS=" + maxHits);
    Call(200, "FULLTEXT=" + fullText);
    Call(200, "ASSQ=" + assq);
    return Call(510, "ASSQ=" + assq);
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
  // Each blob's length and checksum were taken as it came, however it came: the fetch compares them.
  EXPECT_EQ(Fetch(docId).size(), 5U);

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
  const size_t fetched = Fetch(copied).size();
  fs::remove_all(other);
  ASSERT_FALSE(copied.empty()) << msg_.Text();
  EXPECT_TRUE(tempEmpty);
  EXPECT_EQ(fetched, 2U);
  const std::string stored = StoredBlob(Archive(), copied);
  EXPECT_EQ(LinksAndMode(stored), (std::pair<nlink_t, mode_t>{1, 0600}));
  EXPECT_TRUE(test::ReadFileBytes(stored) == bytes);
}

// A moved blob takes the length and checksum its writer marked it with instead of being read again, and keeps
// no mark in the archive; a mark of another length is no mark, and a wrong checksum marked is the writer's
// word, which the fetch then refuses.
TEST_F(FolderArchive, AMovedBlobTakesTheChecksumItsWriterMarked) {
  const std::string bytes = test::RandomBytes(3'000'000, 12);
  const uint32_t crc = platform::Crc32c(0, bytes);
  const struct {
    const char* note;
    uint64_t length;
    uint32_t checksum;
    bool read;     // the library reads the blob for its checksum
    bool fetched;  // the fetch gives it back
  } cases[] = {{"marked by its writer", bytes.size(), crc, false, true},
               {"marked for another length", bytes.size() - 1, crc, true, true},
               {"marked with a wrong checksum", bytes.size(), crc ^ 1, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    test::WriteFileBytes(Temp() + "in.bin", bytes);
    {
      const platform::UniqueFd file(::open((Temp() + "in.bin").c_str(), O_RDONLY | O_CLOEXEC));
      ASSERT_TRUE(platform::MarkChecksum(file.Get(), platform::NewRun(1), c.length, c.checksum));
    }
    const uint64_t before = ThreadBytesRead();
    const std::string docId = Create({"IDXA=1", "OBJ(bin)=in.bin"});
    ASSERT_FALSE(docId.empty()) << msg_.Text();
    EXPECT_EQ(ThreadBytesRead() - before >= bytes.size(), c.read);
    const std::string stored = Archive() + docId + "/blob-1.bin";
    EXPECT_EQ(::listxattr(stored.c_str(), nullptr, 0), 0);
    std::string error;
    const std::vector<std::string> entries = TryFetch(docId, error);
    if (c.fetched) {
      ASSERT_EQ(entries.size(), 2U) << error;
      EXPECT_EQ(Sha256({entries[0].substr(9)}), Sha256({stored}));
      fs::remove(entries[0].substr(9));
    } else {
      EXPECT_EQ(error, "blob-1.bin of " + docId + " is damaged");
    }
  }
}

// Makes every pread of the calling thread fail with EIO, as a disk fails the bytes it cannot read: a
// seccomp filter, which holds for this thread alone and ends with it. False when the system refuses it.
bool FailReadsOnThisThread() {
  sock_filter filter[] = {BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                          BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_pread64, 0, 1),
                          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
                          BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW)};
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// A blob whose bytes cannot be read once it is taken fails its document and stays the client's: a moved
// one is put back under its temp name, a copied one was never moved. Nothing is left in the archive.
TEST_F(FolderArchive, ABlobThatCannotBeReadIsPutBack) {
  const std::string bytes = test::RandomBytes(100'000, 4);
  test::WriteFileBytes(Temp() + "moved.pdf", bytes);
  test::WriteFileBytes(Temp() + "linked.pdf", bytes);
  fs::create_hard_link(Temp() + "linked.pdf", Temp() + "other-name.pdf");
  const std::pair<const char*, const char*> cases[] = {{"moved.pdf", "cannot read blob-1.pdf"},
                                                       {"linked.pdf", "cannot read linked.pdf"}};
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    int refused = -1;
    std::string docId;
    std::string error;
    std::thread([&] {
      refused = FailReadsOnThisThread() ? 0 : errno;
      if (refused == 0) docId = Create({"IDXA=1", std::string("OBJ(pdf)=") + name}, &error);
    }).join();
    ASSERT_EQ(refused, 0) << std::strerror(refused);
    EXPECT_EQ(docId, "");
    EXPECT_EQ(error, std::string(message) + " (Input/output error)");
    EXPECT_TRUE(test::ReadFileBytes(Temp() + name) == bytes);
    EXPECT_TRUE(fs::is_empty(Archive()));
  }
  EXPECT_EQ(test::FileNamesIn(Temp()),
            (std::vector<std::string>{"linked.pdf", "moved.pdf", "other-name.pdf"}));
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
      {"OBJ(pdf)=" + Temp() + "../outside/secret.pdf",
       "blob file " + Temp() + "../outside/secret.pdf is not in the temp folder"},
      {"OBJ(pdf)=" + Temp() + "..", "invalid blob file name " + Temp() + ".."},
      {"OBJ(pdf)=" + Temp(), "invalid blob file name " + Temp()},
      {"OBJ(pdf)=link.pdf", "link.pdf is not a plain file (a symbolic link)"},
      {"OBJ(pdf)=missing.pdf", "missing.pdf is missing"},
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

// A hit's values are checked as far as its row shows them in the data buffer: a value of which the cut row
// shows a byte is checked before the hit counts, one of which it shows only the tab before it is not.
TEST_F(FolderArchive, AHitIsCheckedAsFarAsItsRowShows) {
  constexpr size_t kRoom = 9'999'999;  // the data buffer less the terminator
  for (const bool shown : {false, true}) {
    SCOPED_TRACE(shown);
    const size_t size = kRoom - 34 - (shown ? 1 : 0);  // the id's 32 bytes and two tabs beside
    const std::string docId = Create({"IDXA=" + std::string(size, 'a'), "IDXB=bb"});
    ASSERT_FALSE(docId.empty()) << msg_.Text();
    const std::string path = Archive() + docId + "/document.txt";
    std::string whole = test::ReadFileBytes(path);
    whole[whole.rfind("IDXB=") + 5] ^= 0x01;
    test::WriteFileBytes(path, whole);
    if (shown) {
      EXPECT_EQ(QueryError("DOCID=" + docId), "document.txt of " + docId + " is damaged");
    } else {
      const Hits hits = Query("DOCID=" + docId);
      ASSERT_EQ(hits.rows.size(), 1U);
      EXPECT_TRUE(hits.rows[0] == docId + "\t" + std::string(size, 'a') + "\t");
    }
    fs::remove_all(Archive() + docId);
  }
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
// with a 48 MB value costs it no more than a small one, unless it is a hit, whose row's values are read
// whole once to check them and then up to the buffer the row goes in. A record whose length runs past its
// file fails queries and fetches by name.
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
  EXPECT_LT(ThreadBytesRead() - before, 59'000'000U);

  const std::string damagedId = "00000000000000000000000000000000";
  fs::create_directories(Archive() + damagedId);
  test::WriteFileBytes(Archive() + damagedId + "/document.txt", "#999\nIDXCustomer=1010\n");
  EXPECT_EQ(QueryError("customer=1010"), "document.txt of " + damagedId + " is damaged");
  Call(150, "");
  Call(200, "DOCID=" + damagedId);
  EXPECT_EQ(Call(300, ""), -1);
  EXPECT_EQ(msg_.Text(), "document.txt of " + damagedId + " is damaged");
}

using Damage = std::pair<std::string, std::string>;  // what was done, and the file's bytes after it

// The ways a document.txt may be damaged: emptied, cut after each of its line ends (also those inside a
// value), a byte changed at each of Places, a line or record added before its end line or after it.
std::vector<Damage> Damages(const std::string& whole, const std::vector<size_t>& places) {
  std::vector<Damage> damages = {{"emptied", ""}};
  for (size_t end = 1; end < whole.size(); ++end) {
    if (whole[end - 1] == '\n')
      damages.emplace_back("cut after byte " + std::to_string(end), whole.substr(0, end));
  }
  for (const size_t at : places) {
    std::string changed = whole;
    changed[at] ^= 0x01;
    damages.emplace_back("byte " + std::to_string(at) + " changed", changed);
  }
  const size_t endLine = whole.rfind("%end");
  char checksum[9];
  std::snprintf(checksum, sizeof checksum, "%08x", platform::Crc32c(0, "zz"));
  damages.emplace_back("a line added at the end", whole + "IDXZ=zz\n");
  damages.emplace_back("a line added before the end line",
                       whole.substr(0, endLine) + "IDXZ=zz\n" + whole.substr(endLine));
  damages.emplace_back("a line added after the first", whole.substr(0, 10) + "IDXZ=zz\n" + whole.substr(10));
  for (const std::string& head : {std::string("#2\n"), "#2 " + std::string(checksum) + "\n"}) {
    damages.emplace_back("the record " + head + " added before the end line",
                         whole.substr(0, endLine) + head + "IDXZ=zz\n" + whole.substr(endLine));
  }
  return damages;
}

// Whole with the record whose name and value are First and the record after it, Second, exchanged.
Damage Swapped(const std::string& whole, const std::string& first, const std::string& second) {
  const size_t start = whole.rfind('#', whole.find(first));
  const size_t middle = whole.find(first) + first.size();
  const size_t end = whole.find(second, middle) + second.size();
  return {"two records swapped", whole.substr(0, start) + whole.substr(middle, end - middle) +
                                     whole.substr(start, middle - start) + whole.substr(end)};
}

// Each damage of the document DocId refuses a fetch and every form of query that reads it, by name; a query
// of Other, an intact document, still answers. Condition is an index condition the document meets, and its
// value "Note" holds "lines". The file is whole again afterwards.
void FolderArchive::ExpectRefused(const std::string& docId, const std::string& other,
                                  const std::vector<Damage>& damages, const std::string& condition) {
  const std::string path = Archive() + docId + "/document.txt";
  const std::string whole = test::ReadFileBytes(path);
  const std::string damaged = "document.txt of " + docId + " is damaged";
  struct Form {
    const char* note;
    std::string assq;
    std::string maxHits;
    std::string fullText;
  } forms[] = {{"its id", "DOCID=" + docId, "", ""},
               {"an index value", condition, "", ""},
               {"its id and an index value", "DOCID=" + docId + " AND " + condition, "", ""},
               {"FULLTEXT", "", "", "LINES"},
               {"MAXHITS", "", "9", ""},
               {"every document", "", "", ""}};
  for (const auto& [note, content] : damages) {
    SCOPED_TRACE(note);
    test::WriteFileBytes(path, content);
    std::string error;
    for (const std::string& entry : TryFetch(docId, error)) {
      if (entry.starts_with("OBJ(")) fs::remove(entry.substr(entry.find('=') + 1));
    }
    EXPECT_EQ(error, damaged);
    for (const Form& form : forms) {
      SCOPED_TRACE(form.note);
      EXPECT_EQ(QueryError(form.assq, form.maxHits, form.fullText), damaged);
    }
    EXPECT_EQ(Query("DOCID=" + other).rows.size(), 1U);
  }
  test::WriteFileBytes(path, whole);
}

// A document's file emptied, cut at any of its line ends or inside a value, with a byte of a value, a name,
// a record's head, a blob's record or its first or end line changed, with a line or record added, two
// records swapped or the file of another document with the same records in its place is refused by name,
// by a fetch and by every query that reads it: found as it is opened where its listing shows the damage or
// the listing read the file whole, else as the value is read. An intact document is fetched as stored.
TEST_F(FolderArchive, ADamagedDocumentIsRefusedByEveryFetchAndQuery) {
  test::WriteFileBytes(Temp() + "other.pdf", "%PDF-1.4 other");
  const std::string other = Create({"IDXB=2", "OBJ(pdf)=other.pdf"});
  ASSERT_FALSE(other.empty()) << msg_.Text();
  for (const size_t bigSize : {size_t{1}, size_t{300'000}}) {
    SCOPED_TRACE(bigSize);
    const std::vector<std::string> params = {"IDXA=1", "IDXNote=two\nlines\n",
                                             "IDXBig=" + std::string(bigSize, 'v'), "OBJ(pdf)=in.pdf"};
    test::WriteFileBytes(Temp() + "in.pdf", "%PDF-1.4");
    const std::string docId = Create(params);
    test::WriteFileBytes(Temp() + "in.pdf", "%PDF-1.4");
    const std::string twin = Create(params);
    ASSERT_FALSE(docId.empty() || twin.empty()) << msg_.Text();
    const std::string whole = test::ReadFileBytes(Archive() + docId + "/document.txt");
    ASSERT_TRUE(whole.starts_with("%layout 4\n"));
    const std::vector<std::string> stored = Fetch(docId);
    ASSERT_EQ(stored.size(), 4U);

    const size_t big = whole.find("IDXBig=") + 7;
    std::vector<Damage> damages =
        Damages(whole, {whole.find("IDXA=1") + 5, whole.find("two"), big + bigSize / 2, whole.find("Note"),
                        whole.find("#1 ") + 4, whole.find('*') + 1, whole.find("blob-1"),
                        whole.rfind("%end") + 5, whole.size() - 2, size_t{2}});
    damages.push_back(Swapped(whole, "IDXA=1\n", "IDXNote=two\nlines\n\n"));
    damages.emplace_back("cut inside a value", whole.substr(0, big + bigSize / 2));
    std::string shorter = whole;
    shorter.replace(whole.find("#10 "), 3, "#9");
    damages.emplace_back("a length lowered by one", shorter);
    damages.emplace_back("the file of another document",
                         test::ReadFileBytes(Archive() + twin + "/document.txt"));
    ExpectRefused(docId, other, damages, "IDXA=1");

    const std::vector<std::string> again = Fetch(docId);
    ASSERT_EQ(again.size(), 4U);
    EXPECT_EQ(std::vector<std::string>(again.begin() + 1, again.end()),
              std::vector<std::string>(stored.begin() + 1, stored.end()));
    const Hits hits = Query("DOCID=" + docId);
    ASSERT_EQ(hits.rows.size(), 1U);
    EXPECT_TRUE(hits.rows[0] == docId + "\t1\ttwo lines \t" + std::string(bigSize, 'v'));
  }
}

// document.txt of a small and of a larger document (past the first 4 KiB a listing reads) as the library
// wrote them before each record carried its checksum: one checksum for the whole file, its end line taken
// from that library's output.
std::string ThirdLayoutSmall() {
  return "%layout 3\n#4\nIDXCustomer=4711\n#10\nIDXNote=two\nlines\n\n#6\nIDXName=M\xFCller\n"
         "OBJ(pdf)=blob-1.pdf\n%end 4 c345c44b\n";
}
std::string PrintableRuns() {
  std::string runs;
  for (int i = 0; i < 60; ++i) {
    for (char c = ' '; c <= '~'; ++c) runs += c;
  }
  return runs;
}
std::string ThirdLayoutLarge() {
  return "%layout 3\n#4\nIDXCustomer=4711\n#10\nIDXNote=two\nlines\n\n#5700\nIDXBig=" + PrintableRuns() +
         "\n#6\nIDXName=M\xFCller\nOBJ(pdf)=blob-1.pdf\n%end 5 282b7bd4\n";
}

// Documents stored with one checksum for the whole file read as before: fetched and found as stored, their
// blobs copied as they are; damaged, they are refused by a fetch and by every query that reads them, which
// reads such a document whole.
TEST_F(FolderArchive, DocumentsOfTheThirdLayoutReadAsBeforeAndAreChecked) {
  test::WriteFileBytes(Temp() + "other.pdf", "%PDF-1.4 other");
  const std::string other = Create({"IDXB=2", "OBJ(pdf)=other.pdf"});
  ASSERT_FALSE(other.empty()) << msg_.Text();
  const std::string small = "0123456789abcdef0123456789abcde1";
  const std::string large = "0123456789abcdef0123456789abcde2";
  for (const auto& [docId, whole] :
       {std::pair{small, ThirdLayoutSmall()}, std::pair{large, ThirdLayoutLarge()}}) {
    SCOPED_TRACE(docId);
    const bool isLarge = docId == large;
    fs::create_directories(Archive() + docId);
    test::WriteFileBytes(Archive() + docId + "/document.txt", whole);
    test::WriteFileBytes(Archive() + docId + "/blob-1.pdf", "%PDF-1.4 kept");
    std::vector<std::string> values = {"IDXCustomer=4711", "IDXNote=two\nlines\n", "IDXName=M\xFCller"};
    if (isLarge) values.insert(values.begin() + 2, "IDXBig=" + PrintableRuns());
    const std::vector<std::string> entries = Fetch(docId);
    ASSERT_EQ(entries.size(), values.size() + 1);
    EXPECT_EQ(test::ReadFileBytes(entries[0].substr(9)), "%PDF-1.4 kept");
    fs::remove(entries[0].substr(9));
    EXPECT_TRUE(std::vector<std::string>(entries.begin() + 1, entries.end()) == values);
    const Hits hits = Query("DOCID=" + docId + " AND customer=4711", "", "LINES");
    ASSERT_EQ(hits.rows.size(), 1U);
    EXPECT_TRUE(hits.rows[0] ==
                docId + "\t4711\ttwo lines " + (isLarge ? "\t" + PrintableRuns() : "") + "\tM\xFCller");

    std::vector<size_t> places = {
        whole.find("4711"),      whole.find("two"), whole.find("Name"), whole.find("blob-1"),
        whole.rfind("%end") + 5, whole.size() - 2,  size_t{2}};
    if (isLarge) places.push_back(whole.find("IDXBig=") + 3000);
    std::vector<Damage> damages = Damages(whole, places);
    damages.push_back(Swapped(whole, "IDXCustomer=4711\n", "IDXNote=two\nlines\n\n"));
    ExpectRefused(docId, other, damages, "IDXCustomer=4711");
  }

  // Documents of the second layout, without first and end line, still read.
  const std::string secondId = "0123456789abcdef0123456789abcdee";
  fs::create_directories(Archive() + secondId);
  test::WriteFileBytes(Archive() + secondId + "/document.txt", "#1\nIDXA=1\n#4\nIDXB=x\ny\n\n");
  EXPECT_EQ(Fetch(secondId), (std::vector<std::string>{"IDXA=1", "IDXB=x\ny\n"}));
}

// A large document of the third layout whose names, lengths or structure changed fails every query that
// reaches it by name, also where no value meets a condition and none is read; intact, a query reads it
// whole once and then, while its listing is the one found intact, its listing only.
TEST_F(FolderArchive, DocumentsOfTheThirdLayoutAreCheckedWhereNoValueIsRead) {
  test::WriteFileBytes(Temp() + "other.pdf", "%PDF-1.4 other");
  const std::string other = Create({"IDXB=2", "OBJ(pdf)=other.pdf"});
  ASSERT_FALSE(other.empty()) << msg_.Text();
  const std::string docId = "0123456789abcdef0123456789abcde3";
  const std::string whole = ThirdLayoutLarge();
  const std::string path = Archive() + docId + "/document.txt";
  fs::create_directories(Archive() + docId);
  test::WriteFileBytes(path, whole);
  test::WriteFileBytes(Archive() + docId + "/blob-1.pdf", "%PDF-1.4 kept");

  const std::string absent = "d=delta AND customer=4711";
  EXPECT_TRUE(Query(absent).rows.empty());
  uint64_t before = ThreadBytesRead();
  EXPECT_TRUE(Query(absent).rows.empty());
  EXPECT_LT(ThreadBytesRead() - before, whole.size());
  test::WriteFileBytes(path, whole);  // the same bytes written again: the listing checked before
  before = ThreadBytesRead();
  EXPECT_TRUE(Query(absent).rows.empty());
  EXPECT_LT(ThreadBytesRead() - before, whole.size());

  std::string renamed = whole;
  renamed.replace(renamed.find("IDXName="), 8, "IDXNamf=");
  std::string longer = whole;
  longer.replace(longer.find("#6\n"), 2, "#7");
  longer.replace(longer.find("M\xFCller"), 6, "M\xFCllerr");
  std::vector<Damage> damages = {{"a name changed", renamed},
                                 {"a length and its value changed", longer},
                                 Swapped(whole, "IDXCustomer=4711\n", "IDXNote=two\nlines\n\n")};
  for (Damage& damage : Damages(whole, {whole.find("Note"), whole.find("Name"), whole.find("#5700") + 2}))
    damages.push_back(std::move(damage));
  ExpectRefused(docId, other, damages, absent);
  EXPECT_EQ(QueryError("name=M\xFCller"), "");  // whole again
}

// What stands where a document's file belongs and is no plain file, or is missing, fails every read that
// reaches it at once, naming the document and the file: a FIFO never makes a read wait for a writer.
TEST_F(FolderArchive, ANonPlainFileWhereAFileBelongsIsRefusedAtOnceByName) {
  test::WriteFileBytes(Temp() + "first.txt", "first blob");
  test::WriteFileBytes(Temp() + "in.pdf", "%PDF-1.4 blob");
  const std::string docId = Create({"IDXA=1", "IDXNote=two lines", "OBJ(txt)=first.txt", "OBJ(pdf)=in.pdf"});
  ASSERT_FALSE(docId.empty()) << msg_.Text();
  const std::string folder = Archive() + docId + "/";
  struct Kind {
    const char* what;  // how the message names it; nullptr: missing
    std::function<bool(const std::string&)> make;
  } kinds[] = {
      {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0600) == 0; }},
      {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0700) == 0; }},
      {"a symbolic link",
       [&folder](const std::string& p) { return symlink((folder + "keep").c_str(), p.c_str()) == 0; }},
      {"a socket", [](const std::string& p) { return test::BindUnixSocket(p); }},
      {"a device", [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }},
      {nullptr, [](const std::string&) { return true; }},
  };
  for (const std::string file : {"blob-2.pdf", "document.txt"}) {
    const std::string path = folder + file;
    fs::copy_file(path, folder + "keep");
    for (const Kind& kind : kinds) {
      const std::string named = file + " of " + docId;
      SCOPED_TRACE(named + " " + (kind.what != nullptr ? kind.what : "missing"));
      fs::remove(path);
      if (!kind.make(path)) {
        ASSERT_EQ(std::string(kind.what), "a device") << std::strerror(errno);
        continue;  // no device nodes without root
      }
      const test::FifoReaderWatch watch(path);
      const std::string expected =
          named +
          (kind.what != nullptr ? std::string(" is not a plain file (") + kind.what + ")" : " is missing");
      std::string error;
      EXPECT_TRUE(TryFetch(docId, error).empty());
      EXPECT_EQ(error, expected);
      EXPECT_TRUE(test::FileNamesIn(Temp()).empty());
      const bool queried = file == "document.txt";
      for (const auto& [assq, fullText] : {std::pair<std::string, std::string>{"DOCID=" + docId, ""},
                                           {"A=1", ""},
                                           {"", "LINES"},
                                           {"", ""}}) {
        EXPECT_EQ(QueryError(assq, "", fullText), queried ? expected : "") << assq << fullText;
      }
      EXPECT_FALSE(watch.ReaderWaited());
      fs::remove_all(path);
    }
    fs::rename(folder + "keep", path);
  }
  EXPECT_EQ(Fetch(docId).size(), 4U);
}

// A blob file emptied, cut, extended, with a byte changed or replaced by another of its length fails the
// fetch by its name, and no copy of the document's blobs is left in the temp folder; whole again, it is
// fetched as stored.
TEST_F(FolderArchive, ADamagedBlobIsRefusedByName) {
  const std::string bytes = test::RandomBytes(300'000, 5);
  test::WriteFileBytes(Temp() + "first.txt", "first blob");
  test::WriteFileBytes(Temp() + "in.pdf", bytes);
  const std::string docId = Create({"IDXA=1", "OBJ(txt)=first.txt", "OBJ(pdf)=in.pdf"});
  ASSERT_FALSE(docId.empty()) << msg_.Text();
  const std::string blob = Archive() + docId + "/blob-2.pdf";
  std::string changed = bytes;
  changed[150'000] ^= 0x01;
  const std::vector<Damage> damages = {{"emptied", ""},
                                       {"cut by a byte", bytes.substr(0, bytes.size() - 1)},
                                       {"cut in half", bytes.substr(0, bytes.size() / 2)},
                                       {"extended by a byte", bytes + "x"},
                                       {"a byte changed", changed},
                                       {"another file of its length", test::RandomBytes(bytes.size(), 6)}};
  for (const auto& [note, content] : damages) {
    SCOPED_TRACE(note);
    test::WriteFileBytes(blob, content);
    std::string error;
    EXPECT_TRUE(TryFetch(docId, error).empty());
    EXPECT_EQ(error, "blob-2.pdf of " + docId + " is damaged");
    EXPECT_TRUE(test::FileNamesIn(Temp()).empty());
  }
  test::WriteFileBytes(blob, bytes);
  const std::vector<std::string> entries = Fetch(docId);
  ASSERT_EQ(entries.size(), 3U);
  EXPECT_EQ(test::ReadFileBytes(entries[0].substr(9)), "first blob");
  EXPECT_TRUE(test::ReadFileBytes(entries[1].substr(9)) == bytes);
}

// FULLTEXT finds what python's bytes.upper() finds (ASCII letters upper-cased, every other byte as it is),
// also where a match spans two of the pieces a large value is read in: texts taken from around each piece
// boundary of the values, in another case, and random texts of the values' alphabet (letters of both cases,
// the bytes that differ from them by 0x20 only, bytes above 0x7F).
TEST_F(FolderArchive, FullTextFindsWhatAnUpperCasedSearchFinds) {
  constexpr size_t kPiece = folderarchive::StoredDocument::kPieceBytes;
  std::mt19937 random(6);
  const std::string alphabet = "aAbB@`[{\xC1\xE1";
  const auto pick = [&](size_t size) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = alphabet[random() % alphabet.size()];
    return bytes;
  };
  std::vector<std::string> ids;
  std::vector<std::string> texts;
  std::string files;
  for (int d = 0; d < 4; ++d) {
    std::vector<std::string> params;
    for (int v = 0; v < 2; ++v) {
      const std::string value = pick(2 * kPiece + 1'000 + random() % 60'000);
      params.push_back("IDXV" + std::to_string(v) + "=" + value);
      const std::string file = dir_.Folder() + "value-" + std::to_string(d) + "-" + std::to_string(v);
      test::WriteFileBytes(file, value);
      files += file + (v == 0 ? "\t" : "\n");
      for (const size_t boundary : {kPiece, 2 * kPiece}) {
        for (const size_t back : {7, 3, 1, 0}) {
          std::string text = value.substr(boundary - back, 8);
          for (char& c : text) {
            if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z' && random() % 2 == 0) c ^= 0x20;
          }
          texts.push_back(text);
        }
      }
    }
    ids.push_back(Create(params));
    ASSERT_FALSE(ids.back().empty()) << msg_.Text();
  }
  for (int i = 0; i < 40; ++i) texts.push_back(pick(4 + random() % 4));
  std::string input = files + "\n";
  for (const std::string& text : texts) {
    for (const char c : text)
      input += "0123456789abcdef"[static_cast<unsigned char>(c) >> 4], input += "0123456789abcdef"[c & 15];
    input += "\n";
  }
  const std::string expected = test::Python(
      "import sys\n"
      "files, texts = sys.stdin.read().split('\\n\\n')\n"
      "docs = [[open(p, 'rb').read().upper() for p in line.split('\\t')] for line in files.splitlines()]\n"
      "for t in texts.split():\n"
      "  text = bytes.fromhex(t).upper()\n"
      "  print(' '.join(str(d) for d, values in enumerate(docs) if any(text in v for v in values)))\n",
      input);
  std::string found;
  int hits = 0;
  for (const std::string& text : texts) {
    std::vector<size_t> docs;
    for (const std::string& row : Query("", "", text).rows)
      docs.push_back(std::find(ids.begin(), ids.end(), row.substr(0, row.find('\t'))) - ids.begin());
    std::sort(docs.begin(), docs.end());
    for (size_t i = 0; i < docs.size(); ++i) found += (i == 0 ? "" : " ") + std::to_string(docs[i]);
    found += "\n";
    hits += static_cast<int>(docs.size());
  }
  EXPECT_EQ(found, expected);
  EXPECT_GE(hits, 64);  // every text taken from a value finds at least it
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
