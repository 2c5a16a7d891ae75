// Tests of the daemon's own files in its temp folder: their names, the sweep, the free-space floor,
// and what CREATEDOCEXT and GETDOCEXT leave behind over a real connection, with a played archive
// library.
#include "daemon/zoTempFolder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "daemon/zoDaemonState.h"
#include "foundation/system/zoBase64.h"
#include "host/zoComTools.h"
#include "platform/posix/zoCrc32c.h"
#include "platform/posix/zoFileIo.h"
#include "platform/posix/zoFileMarks.h"
#include "platform/posix/zoUniqueFd.h"
#include "tests/daemon/zoDaemonFixture.h"
#include "tests/daemon/zoPlayedArchive.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kOwn[] = "0123456789ABCDEF-0000001-0123456789ABCDEF0123456789ABCDEF.pdf";

bool Exists(const fs::path& path) {
  std::error_code error;
  return fs::exists(fs::symlink_status(path, error));
}

TEST(TempFileNames, OnlyTheDaemonsOwnFormsAreRecognised) {
  const struct {
    std::string name;
    bool file;
    bool folder;
    bool stampFolder = false;
    bool converterFolder = false;
  } cases[] = {
      {kOwn, true, false},
      {"0123456789ABCDEF-0000001-0123456789ABCDEF0123456789ABCDEF.", true, false},
      {"0123456789ABCDEF-12345678-0123456789ABCDEF0123456789ABCDEF.tif", true, false},
      {"0123456789ABCDEF-000001-0123456789ABCDEF0123456789ABCDEF.pdf", false, false},
      {"0123456789abcdef-0000001-0123456789ABCDEF0123456789ABCDEF.pdf", false, false},
      {"0123456789ABCDEF-0000001-0123456789ABCDEF0123456789ABCDEF.PDF", false, false},
      {"0123456789ABCDEF-0000001-0123456789ABCDEF0123456789ABCDEF", false, false},
      {"0123456789ABCDEF-0000001-0123456789ABCDEF0123456789ABCDEF.pdf.bak", false, false},
      {"0123456789ABCDEF-000000x-0123456789ABCDEF0123456789ABCDEF.pdf", false, false},
      {"0123456789ABCDEF-conversion-a1B2c3", false, true},
      {"0123456789ABCDEF-conversion-a1B2c", false, false},
      {"0123456789ABCDEF-conversion-a1B2c3/", false, false},
      {"zostamp-abc12Z", false, false, true},
      {"zostamp-abc12", false, false},
      {"zostamp-abc12Z3", false, false},
      {"zostamp-abc-12", false, false},
      {"zo-office-abc12Z", false, false, false, true},
      {"zo-msg-abc12Z", false, false, false, true},
      {"zo-msg-abc12", false, false},
      {"zo-other-abc12Z", false, false},
      {"notes.txt", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(IsTempFileName(c.name), c.file);
    EXPECT_EQ(IsConversionFolderName(c.name), c.folder);
    EXPECT_EQ(IsStampJobFolderName(c.name), c.stampFolder);
    EXPECT_EQ(IsConverterJobFolderName(c.name), c.converterFolder);
  }
  // The instance part is the digest of the token, never the token itself.
  const std::string md5 = zo::test::Python(
      "import hashlib,sys; print(hashlib.md5(sys.stdin.buffer.read()).hexdigest().upper())", "secret-token");
  EXPECT_EQ(TempFileInstance("secret-token"), md5.substr(0, 16));
  const AnsiString name = NewTempFileName(TempFileInstance("secret-token"), 42, " P.D/F\xC4 ");
  EXPECT_TRUE(IsTempFileName(name)) << name;
  EXPECT_EQ(name.substr(16, 9), "-0000042-");
  EXPECT_TRUE(name.ends_with(".pdf")) << name;
}

// Only the daemon's own old files go for their age; its conversion and stamp job folders, the converters'
// private folders and files being written go whatever their age once no process holds them (a crash left
// them), never while one does. A link is never followed nor removed, and nothing else in the folder is
// touched.
TEST(SweepTempFolder, RemovesOwnOldFilesAndWhatEndedProcessesLeft) {
  zo::test::TempDir dir;
  const fs::path temp = dir.Path() / "temp";
  fs::create_directories(temp);
  zo::test::WriteFileBytes(dir.Path() / "outside.pdf", "outside");
  const std::string own = kOwn;
  const std::string ownYoung = "0123456789ABCDEF-0000002-0123456789ABCDEF0123456789ABCDEF.pdf";
  const std::string ownLink = "0123456789ABCDEF-0000003-0123456789ABCDEF0123456789ABCDEF.pdf";
  const std::string ownFolderLikeFile = "0123456789ABCDEF-0000004-0123456789ABCDEF0123456789ABCDEF.d";
  const std::string ownFifo = "0123456789ABCDEF-0000005-0123456789ABCDEF0123456789ABCDEF.p";
  const std::string conversion = "0123456789ABCDEF-conversion-Ab12Cd";
  const std::string stampJob = "zostamp-Xy34Zw";
  const std::string officeJob = "zo-office-Qr78Op";
  const std::string writing = ".~zo0123456789abcdef.tmp";
  const std::string linkedJob = "zo-msg-Mn90Kl";
  // In use: held as a running process holds them, one of them old.
  const std::string stampInUse = "zostamp-Uv56St";
  const std::string officeInUse = "zo-office-Gh12Ij";
  const std::string writingInUse = ".~zofedcba9876543210.tmp";
  zo::test::WriteFileBytes(temp / own, "old");
  zo::test::WriteFileBytes(temp / ownYoung, "young");
  zo::test::WriteFileBytes(temp / "foreign.pdf", "foreign");
  fs::create_symlink(dir.Path() / "outside.pdf", temp / ownLink);
  fs::create_directory(temp / ownFolderLikeFile);
  ASSERT_EQ(::mkfifo((temp / ownFifo).c_str(), 0600), 0);
  fs::create_directory(temp / conversion);
  zo::test::WriteFileBytes(temp / conversion / "result.pdf", "result");
  fs::create_symlink(dir.Path() / "outside.pdf", temp / conversion / "link.pdf");
  for (const std::string& job : {stampJob, officeJob, stampInUse, officeInUse}) {
    fs::create_directory(temp / job);
    zo::test::WriteFileBytes(temp / job / "document.pdf", "copy");
  }
  zo::test::WriteFileBytes(temp / writing, "half");
  zo::test::WriteFileBytes(temp / writingInUse, "half");
  fs::create_directory_symlink(dir.Path(), temp / linkedJob);
  std::vector<platform::UniqueFd> held;
  for (const std::string& name : {stampInUse, officeInUse, writingInUse}) {
    held.emplace_back(::open((temp / name).c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(platform::LockWhole(held.back().Get()));
  }
  // A helper may have left a folder nested deeper than a walk could hold descriptors for.
  fs::path deep = temp / stampJob;
  for (int level = 0; level < 200; ++level) fs::create_directory(deep /= "d");
  for (const std::string& name :
       {own, std::string("foreign.pdf"), ownLink, ownFolderLikeFile, ownFifo, conversion, stampInUse}) {
    test::SetModifiedAgo(temp / name, 2h);
  }
  test::SetModifiedAgo(dir.Path() / "outside.pdf", 2h);

  const TempSweep sweep = SweepTempFolder(temp.string() + "/", std::chrono::system_clock::now() - 1h);
  EXPECT_EQ(sweep.Removed, 1U);
  EXPECT_EQ(sweep.Abandoned, 4U);
  EXPECT_EQ(sweep.Failed, 0U);
  EXPECT_EQ(zo::test::FileNamesIn(temp),
            (std::vector<std::string>{writingInUse, ownYoung, ownLink, ownFolderLikeFile, ownFifo,
                                      "foreign.pdf", linkedJob, officeInUse, stampInUse}));
  EXPECT_EQ(zo::test::ReadFileBytes(dir.Path() / "outside.pdf"), "outside");
  EXPECT_EQ(SweepTempFolder((dir.Path() / "missing").string(), std::chrono::system_clock::now()).Removed, 0U);
  // Once they are given up, they go as well.
  held.clear();
  EXPECT_EQ(SweepTempFolder(temp.string() + "/", std::chrono::system_clock::time_point::min()).Abandoned, 3U);
}

// The files a request of an ended run of the instance held, marked so, go at the next sweep whatever their
// age and name (the archive library names its copies); what no mark holds (a copy announced to a client),
// what the live run holds, what another instance holds and what another user owns stay.
TEST(SweepTempFolder, RemovesTheFilesOfRequestsAnEndedRunNeverAnswered) {
  zo::test::TempDir dir;
  const std::string temp = dir.Folder();
  const platform::RunMark own = platform::NewRun(7);
  const platform::RunMark ended{7, own.Run + 1};
  const platform::RunMark other{8, own.Run + 1};
  const std::string announced = kOwn;
  const std::string endedFiles[] = {"0123456789ABCDEF-0000002-0123456789ABCDEF0123456789ABCDEF.pdf",
                                    "doc-copy-1.pdf"};
  const std::string live = "0123456789ABCDEF-0000003-0123456789ABCDEF0123456789ABCDEF.pdf";
  const std::string otherInstance = "0123456789ABCDEF-0000004-0123456789ABCDEF0123456789ABCDEF.pdf";
  const std::string link = "0123456789ABCDEF-0000005-0123456789ABCDEF0123456789ABCDEF.pdf";
  for (const std::string& name : {announced, endedFiles[0], endedFiles[1], live, otherInstance})
    zo::test::WriteFileBytes(temp + name, name);
  for (const std::string& name : endedFiles) ASSERT_TRUE(platform::MarkRequestFile(temp + name, ended));
  ASSERT_TRUE(platform::MarkRequestFile(temp + live, own));
  ASSERT_TRUE(platform::MarkRequestFile(temp + otherInstance, other));
  fs::create_symlink(temp + endedFiles[0], temp + link);

  TempSweep sweep = SweepTempFolder(temp, std::chrono::system_clock::time_point::min(),
                                    platform::RemovalClock::now() + kSweepTime, &own);
  EXPECT_EQ(sweep.Unanswered, 2U);
  EXPECT_EQ(sweep.Removed, 0U);
  EXPECT_EQ(zo::test::FileNamesIn(temp), (std::vector<std::string>{announced, live, otherInstance, link}));
  // Without a run to compare with, marks count for nothing.
  ASSERT_TRUE(platform::MarkRequestFile(temp + announced, ended));
  EXPECT_EQ(SweepTempFolder(temp, std::chrono::system_clock::time_point::min()).Unanswered, 0U);
  // The answered file loses its mark and stays.
  platform::UnmarkRequestFile(temp + announced);
  EXPECT_EQ(SweepTempFolder(temp, std::chrono::system_clock::time_point::min(),
                            platform::RemovalClock::now() + kSweepTime, &own)
                .Unanswered,
            0U);

  if (geteuid() != 0) return;
  // Another user's file is never one of this daemon's, whatever marks it.
  ASSERT_TRUE(platform::MarkRequestFile(temp + announced, ended));
  ASSERT_EQ(::chown((temp + announced).c_str(), 65534, 65534), 0);
  sweep = SweepTempFolder(temp, std::chrono::system_clock::time_point::min(),
                          platform::RemovalClock::now() + kSweepTime, &own);
  EXPECT_EQ(sweep.Unanswered, 0U);
  EXPECT_TRUE(Exists(temp + announced));
}

// What a sweep cannot remove is told by name and reason once, however often the sweep meets it again.
TEST(SweepTempFolder, AnEntryThatStaysIsToldOnce) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: needs root to mount a file system";
  zo::test::TempDir dir;
  const fs::path job = dir.Path() / "zostamp-Xy34Zw";
  fs::create_directories(job / "held");
  ASSERT_EQ(::mount("zo-test", (job / "held").c_str(), "tmpfs", 0, "size=64k"), 0);
  test::SetModifiedAgo(job, 2h);
  SweepFailureLog log;
  const auto sweep = [&dir] { return SweepTempFolder(dir.Folder(), std::chrono::system_clock::now() - 1h); };
  const TempSweep first = sweep();
  EXPECT_EQ(first.Failed, 1U);
  EXPECT_EQ(log.Untold(first), std::vector<String>{u"old temp file zostamp-Xy34Zw/held could not be removed "
                                                   u"(Device or resource busy)"});
  EXPECT_TRUE(log.Untold(sweep()).empty());
  ::umount2((job / "held").c_str(), MNT_DETACH);
  const TempSweep cleared = sweep();
  EXPECT_EQ(cleared.Abandoned, 1U);
  EXPECT_TRUE(log.Untold(cleared).empty());
  EXPECT_FALSE(Exists(job));
}

// Measured on a file system of the test's own, which no other program writes to meanwhile.
TEST(TempSpaceShortage, TellsFreeNeededAndKeptSpace) {
  if (geteuid() != 0) GTEST_SKIP() << "SKIPPED LOUDLY: needs root to mount a file system of its own";
  zo::test::TempDir dir;
  const zo::test::SmallFileSystem small(dir.Folder() + "small", uint64_t{16} << 20);
  ASSERT_TRUE(small.Mounted());
  // A folder not made yet is measured on the file system it will be made on.
  const std::string folder = dir.Folder() + "small/not/yet/made/";
  const std::optional<uint64_t> available = AvailableBytes(folder);
  ASSERT_TRUE(available.has_value());
  const std::string python = zo::test::Python(
      "import os,sys; s=os.statvfs(sys.stdin.read()); print(s.f_bavail*s.f_frsize)", dir.Folder() + "small");
  EXPECT_EQ(*available, std::stoull(python));

  const String free = u"too little free space in the temp folder (" +
                      zo::test::U(std::to_string(*available >> 20)) + u" MB free, ";
  const uint64_t floor = uint64_t{1} << 20;
  const struct {
    uint64_t needed;
    int32_t floorMB;
    String refusal;
  } cases[] = {
      {*available, 0, u""},  // no floor
      {*available - floor, 1, u""},
      {*available - floor + 1, 1, free + u"16 MB needed, 1 MB kept free by MinFreeTempMB)"},
      {(uint64_t{3} << 20) + 1, INT32_MAX, free + u"4 MB needed, 2147483647 MB kept free by MinFreeTempMB)"},
      {0, INT32_MAX, free + u"2147483647 MB kept free by MinFreeTempMB)"},
      // More needed than there is: refused whatever the floor.
      {*available + 1, 1, free + u"17 MB needed, 1 MB kept free by MinFreeTempMB)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.needed);
    EXPECT_EQ(TempSpaceShortage(folder, c.needed, c.floorMB), c.refusal);
  }
}

class RequestTempFilesTest : public testing::Test {
 protected:
  RequestTempFilesTest() {
    fs::create_directories(Temp());
    state_.TempPath = Utf8ToString(Temp().string()) + u"/";
  }
  fs::path Temp() const { return dir_.Path() / "temp"; }
  static TzoDocumentBlob Blob(const fs::path& file) {
    TzoDocumentBlob blob;
    blob.Active = true;
    blob.FileName = Utf8ToString(file.string());
    blob.Extension = u".PDF";
    return blob;
  }

  zo::test::TempDir dir_;
  DaemonState state_;
};

// Files delivered into the temp folder or the conversion folder get the daemon's names, a fresh age
// and private modes; one file named by two paths gets one name; a file elsewhere is left alone.
TEST_F(RequestTempFilesTest, AdoptRenamesOnlyFilesInTheTempAndConversionFolders) {
  zo::test::WriteFileBytes(Temp() / "delivered.pdf", "delivered");
  fs::permissions(Temp() / "delivered.pdf", fs::perms(0644));
  test::SetModifiedAgo(Temp() / "delivered.pdf", 48h);
  zo::test::WriteFileBytes(dir_.Path() / "elsewhere.pdf", "elsewhere");
  fs::create_directory_symlink(Temp(), dir_.Path() / "alias");
  std::string conversionFolder;
  {
    RequestTempFiles files(state_);
    EXPECT_NE(state_.TempFilesInUseSince.load(), 0);
    conversionFolder = StringToUtf8(files.ConversionFolder());
    EXPECT_TRUE(IsConversionFolderName(fs::path(conversionFolder).parent_path().filename().string()));
    zo::test::WriteFileBytes(conversionFolder + "result.pdf", "result");
    zo::test::WriteFileBytes(conversionFolder + "leftover.tmp", "leftover");
    TzoDocumentBlobs blobs = {Blob(Temp() / "delivered.pdf"), Blob(dir_.Path() / "alias" / "delivered.pdf"),
                              Blob(dir_.Path() / "elsewhere.pdf"),
                              Blob(fs::path(conversionFolder) / "result.pdf")};
    files.Adopt(blobs);
    const std::string first = StringToUtf8(blobs[0].FileName);
    EXPECT_EQ(fs::path(first).parent_path(), Temp());
    EXPECT_TRUE(IsTempFileName(fs::path(first).filename().string())) << first;
    EXPECT_EQ(blobs[1].FileName, blobs[0].FileName);
    EXPECT_EQ(StringToUtf8(blobs[2].FileName), (dir_.Path() / "elsewhere.pdf").string());
    EXPECT_EQ(fs::path(StringToUtf8(blobs[3].FileName)).parent_path(), Temp());
    EXPECT_EQ(zo::test::ReadFileBytes(StringToUtf8(blobs[3].FileName)), "result");
    struct stat info {};
    ASSERT_EQ(::stat(first.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600U);
    EXPECT_LT(std::chrono::system_clock::now().time_since_epoch() - std::chrono::seconds(info.st_mtim.tv_sec),
              1h);
    // Settling a request whose reply names only the first blob removes the other file it took.
    blobs[3].Active = false;
    files.Settle(blobs);
    EXPECT_EQ(zo::test::FileNamesIn(Temp()).size(), 2U);  // the adopted file and the conversion folder
    EXPECT_TRUE(Exists(first));
  }
  EXPECT_EQ(state_.TempFilesInUseSince.load(), 0);
  EXPECT_FALSE(Exists(conversionFolder));
  EXPECT_EQ(zo::test::ReadFileBytes(dir_.Path() / "elsewhere.pdf"), "elsewhere");
}

TEST_F(RequestTempFilesTest, DiscardRemovesEveryFileOfTheRequest) {
  zo::test::WriteFileBytes(Temp() / "foreign.pdf", "foreign");
  RequestTempFiles files(state_);
  const std::string written = files.NextPath("pdf");
  zo::test::WriteFileBytes(written, "written");
  files.Add(written);
  zo::test::WriteFileBytes(Temp() / "delivered.pdf", "delivered");
  TzoDocumentBlobs blobs = {Blob(Temp() / "delivered.pdf")};
  files.Adopt(blobs);
  EXPECT_EQ(fs::path(files.NextPath("pdf")).filename().string().substr(16, 9), "-0000003-");
  files.Discard();
  EXPECT_EQ(zo::test::FileNamesIn(Temp()), std::vector<std::string>{"foreign.pdf"});
}

// ---- over a real connection ----

class DocumentTempFilesTest : public test::DocumentRequestTest {
 protected:
  test::PlayedArchive& played_ = test::Played();

  DocumentTempFilesTest() {
    fs::create_directories(Stored());
    played_.Reset(Stored().string());
  }
  fs::path Stored() const { return dir_.Path() / "stored"; }
  void Settings(int32_t floorMB) {
    auto settings = std::make_shared<TBaseSettings>();
    settings->MinFreeTempMB = floorMB;
    state_.SetSettings(settings);
  }
  std::vector<std::string> Deliver(int blobs) {
    const std::scoped_lock lock(played_.mutex);
    std::vector<std::string> names;
    for (int i = 0; i < blobs; ++i) {
      const std::string name = "doc-copy-" + std::to_string(i) + ".pdf";
      zo::test::WriteFileBytes(TempFolder() / name, "blob " + std::to_string(i));
      played_.entries.push_back("OBJ(pdf)=" + (TempFolder() / name).string());
      names.push_back(name);
    }
    played_.entries.push_back("IDXTITLE=t");
    return names;
  }
};

constexpr char kCreate[] = "<CREATEDOCEXT><IDXA=1><OBJ(pdf)=first><OBJ(txt)=second></CREATEDOCEXT>";
constexpr char kGet[] = "<GETDOCEXT><DOCID=1></GETDOCEXT>";

// A request that fails leaves none of the files it wrote or took over: not the blob files CREATEDOCEXT
// wrote, not the copies the archive library delivered to GETDOCEXT, wherever it failed.
TEST_F(DocumentTempFilesTest, AFailedRequestLeavesNoFiles) {
  Settings(0);
  zo::test::WriteFileBytes(TempFolder() / "foreign.pdf", "foreign");
  const std::vector<std::string> kept = {"foreign.pdf"};
  {
    const std::scoped_lock lock(played_.mutex);
    played_.failCreate = true;
  }
  EXPECT_EQ(Ask(kCreate), (std::vector<std::string>{"Result=ERROR", "Message=archive full"}));
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), kept);
  // The conversion fails after the blob files are written (there is no engine manager).
  EXPECT_EQ(Ask("<CREATEDOCEXT><OBJ(pdf)=first><CREATEPDF=true><CONVERSIONSCHEME=ToPdf></CREATEDOCEXT>")[0],
            "Result=ERROR");
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), kept);

  Deliver(3);
  {
    const std::scoped_lock lock(played_.mutex);
    played_.failValueAt = 2;  // after two copies were announced
  }
  EXPECT_EQ(Ask(kGet),
            (std::vector<std::string>{"Result=ERROR", "Message=unable to get index value for id 2"}));
  // The third copy was never announced: the daemon cannot know it, the sweep cannot take it.
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), (std::vector<std::string>{"doc-copy-2.pdf", "foreign.pdf"}));
  fs::remove(TempFolder() / "doc-copy-2.pdf");

  {
    const std::scoped_lock lock(played_.mutex);
    played_.entries.clear();
    played_.failValueAt = -1;
  }
  Deliver(2);
  EXPECT_EQ(Ask("<GETDOCEXT><DOCID=1><CREATEPDF=true><CONVERSIONSCHEME=ToPdf></GETDOCEXT>")[0],
            "Result=ERROR");
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), kept);
  EXPECT_EQ(zo::test::ReadFileBytes(TempFolder() / "foreign.pdf"), "foreign");
}

// A blob decoded into a file of its own (the enc=mime form, too large for memory) becomes the blob's file
// as a blob written by the daemon does: the archive gets exactly its bytes, marked with their length and
// checksum, and a failed create leaves nothing of it; the other forms and sizes alike.
TEST_F(DocumentTempFilesTest, BlobsOfEveryFormReachTheArchiveExactAndMarked) {
  Settings(0);
  const std::string large = zo::test::RandomBytes(700'000, 3);
  const std::string small = zo::test::RandomBytes(9'000, 4);
  TComRes parts = {"IDXA=1", "OBJ(bin)=" + large, "OBJ(txt)=" + small};
  struct Case {
    const char* note;
    std::string request;
  };
  const Case cases[] = {
      {"mime, a file of its own", TzoComTools::BuiltComString("CREATEDOCEXT", true, false, parts)},
      {"hash", "<CREATEDOCEXT><IDXA=1><OBJ(bin)#=" + TzoBase64::StrToBase64(large) +
                   "><OBJ(txt)#=" + TzoBase64::StrToBase64(small) + "></CREATEDOCEXT>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    {
      const std::scoped_lock lock(played_.mutex);
      played_.failCreate = true;
    }
    EXPECT_EQ(Ask(c.request), (std::vector<std::string>{"Result=ERROR", "Message=archive full"}));
    EXPECT_TRUE(zo::test::FileNamesIn(TempFolder()).empty());
    {
      const std::scoped_lock lock(played_.mutex);
      played_.failCreate = false;
    }
    EXPECT_EQ(Ask(c.request), (std::vector<std::string>{"Result=OK", "DocId=DOC1"}));
    EXPECT_TRUE(zo::test::FileNamesIn(TempFolder()).empty());
    const std::vector<std::string> stored = zo::test::FileNamesIn(Stored());
    ASSERT_EQ(stored.size(), 2U);
    for (const std::string& name : stored) {
      const std::string& blob = name.ends_with(".bin") ? large : small;
      const fs::path path = Stored() / name;
      EXPECT_TRUE(zo::test::ReadFileBytes(path) == blob) << name;
      const platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
      EXPECT_EQ(platform::TakeChecksum(fd.Get(), blob.size()), platform::Crc32c(0, blob)) << name;
      fs::remove(path);
    }
  }
}

// A request that succeeds: CREATEDOCEXT's blob files are the archive's once taken; GETDOCEXT announces
// its copies under the daemon's names, which GETBLOB serves.
TEST_F(DocumentTempFilesTest, ASucceededRequestLeavesOnlyWhatItAnnounces) {
  Settings(0);
  EXPECT_EQ(Ask(kCreate), (std::vector<std::string>{"Result=OK", "DocId=DOC1"}));
  EXPECT_TRUE(zo::test::FileNamesIn(TempFolder()).empty());
  EXPECT_EQ(zo::test::FileNamesIn(Stored()).size(), 2U);

  Deliver(2);
  const std::vector<std::string> reply = Ask(kGet);
  ASSERT_EQ(reply.size(), 4U);
  std::vector<std::string> announced;
  for (size_t i = 1; i <= 2; ++i) {
    ASSERT_TRUE(reply[i].starts_with("OBJ(PDF)=")) << reply[i];
    announced.push_back(reply[i].substr(9));
    EXPECT_TRUE(IsTempFileName(announced.back())) << announced.back();
  }
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), announced);
  EXPECT_EQ(Exchange("<GETBLOB><" + announced[1] + "></GETBLOB>"), "blob 1");
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), std::vector<std::string>{announced[0]});
}

// Below the free-space floor a document request is refused with its command's error reply and one log
// line, before the archive library hears of it and before anything is written.
TEST_F(DocumentTempFilesTest, BelowTheFloorNothingIsWritten) {
  Settings(INT32_MAX);
  Deliver(1);
  const struct {
    std::string request;
    std::string logged;
  } cases[] = {
      {kCreate, "create document failed (too little free space in the temp folder ("},
      {kGet, "error during getdocext (too little free space in the temp folder ("},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::vector<std::string> reply = Ask(c.request);
    ASSERT_EQ(reply.size(), 2U);
    EXPECT_EQ(reply[0], "Result=ERROR");
    EXPECT_TRUE(reply[1].starts_with("Message=too little free space in the temp folder (")) << reply[1];
    EXPECT_TRUE(reply[1].ends_with(" MB kept free by MinFreeTempMB)")) << reply[1];
    size_t lines = 0;
    for (const String& message : Messages(u"error"))
      lines += StringToUtf8(message).starts_with(c.logged) ? 1 : 0;
    EXPECT_EQ(lines, 1U);
  }
  const std::scoped_lock lock(played_.mutex);
  EXPECT_EQ(played_.calls, 0);
  EXPECT_EQ(zo::test::FileNamesIn(TempFolder()), std::vector<std::string>{"doc-copy-0.pdf"});
}

}  // namespace
}  // namespace zo::daemon
