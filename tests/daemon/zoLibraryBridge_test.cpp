// Tests of TLibraryBridge with the real plug-ins of the build tree: the folder archive library and
// copies of the recording test library (each copy is a separate instance with its own "<copy>.conf").
// Library paths come from a SQLite configuration; log lines are read from the console tools' ring.
#include "daemon/zoLibraryBridge.h"

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "config/zoConfigManager.h"
#include "daemon/zoDaemonState.h"
#include "foundation/text/zoException.h"
#include "host/zoConsoleTools.h"
#include "tests/daemon/zoDaemonFixture.h"
#include "tests/support/zoTestSupport.h"

namespace zo::daemon {
namespace {

namespace fs = std::filesystem;

// Passed to the console tools as the instance token. Each library then receives it in request 200
// as "TOKEN=tok-4711", so the expected records build that text from this constant.
constexpr char kLibraryToken[] = "tok-4711";

// Defaulted equality lets EXPECT_EQ compare whole vectors of entries, and operator<< lets gtest
// print them when they differ.
struct LogEntry {
  std::string type;
  std::string text;
  bool operator==(const LogEntry&) const = default;
};

std::ostream& operator<<(std::ostream& os, const LogEntry& e) { return os << e.type << ": " << e.text; }

// Splits on '\n' without a trailing empty element, because the loop stops once pos reaches the
// end. For example, "a\nb\n" gives {"a","b"}, "a\n\nb" gives {"a","","b"}, and "" gives {}. A last
// line with no newline is taken whole, since find returns npos.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

// Sets up one temp directory, console tools carrying the token, a SQLite configuration in that
// directory, and a DaemonState that points at both, so the bridge finds library paths and logs the
// way the daemon does.
class TLibraryBridgeTest : public testing::Test {
 protected:
  TLibraryBridgeTest() {
    // The tmp subfolder must exist before it is handed to the state and the folder archive as
    // TempPath.
    fs::create_directories(dir_.Path() / "tmp");
    tools_ = test::MakeConsoleTools(dir_);
    tools_->LogLevel = kDefaultLogLevel;
    tools_->SetInstanceToken(AnsiString(kLibraryToken));
    ConfigManagerSettings cs;
    cs.connectTimeoutSeconds = 5;
    cs.checkIntervalTicks = 1000000;
    cs.openRetryPause = std::chrono::milliseconds(10);
    config_ = std::make_unique<TzoConfigManager>(
        false, Utf8ToString("Provider=SQLite;Data Source=" + dir_.Folder() + "cfg.db"), u"zo_configuration",
        std::move(cs));
    config_->RaiseExceptions = true;
    state_.ConsoleTools = tools_.get();
    state_.ConfigManager = config_.get();
    // Temp() ends in a slash, so the libraries can append file names to TempPath directly.
    state_.TempPath = Utf8ToString(Temp());
  }
  // Runs even after a failed assertion or an aborted load, so every test ends with its libraries
  // finalised. FinalizeLibraries comes first because request 900 still uses the data buffer, which
  // FreeBuffers releases.
  ~TLibraryBridgeTest() override {
    bridge_.FinalizeLibraries(state_);
    TLibraryBridge::FreeBuffers(state_);
  }

  std::string Temp() const { return dir_.Folder() + "tmp/"; }
  // ASSERT_TRUE inside a void helper only leaves the helper, not the test.
  void SetBasics(const std::string& name, const std::string& value) {
    ASSERT_TRUE(config_->SetConfigValue(kBasicsKey, Utf8ToString(name), Variant(Utf8ToString(value))));
  }
  // A copy of the recording library named `name` in the temp folder, configured with `conf` lines and
  // recording to "<name>.rec".
  std::string RecordingCopy(const std::string& name, const std::string& conf) {
    // std::filesystem::copy_file throws if the target exists. That is why tests that load several
    // copies give each one a distinct name.
    const std::string path = dir_.Folder() + name;
    fs::copy_file(ZO_TESTBUSLOGIC_PATH, path);
    // The RecordFile line comes first, so every copy records to "<path>.rec" whatever else `conf`
    // sets.
    zo::test::WriteFileBytes(path + ".conf", "RecordFile=" + path + ".rec\n" + conf);
    return path;
  }
  std::vector<std::string> Record(const std::string& copy) const {
    // A missing record file means the library never received a request, and it reads as an empty
    // record.
    return fs::exists(copy + ".rec") ? Lines(zo::test::ReadFileBytes(copy + ".rec")) : std::vector<std::string>{};
  }
  // Replaces the archive configuration wholesale. The pairs keep their order, and the archive
  // receives one request 50 per pair in that order.
  void SetArcLibConfig(std::vector<std::pair<String, String>> items) {
    state_.ArcLibConfig.clear();
    for (auto& [name, value] : items) state_.ArcLibConfig.push_back({name, value});
  }
  void UseFolderArchive() {
    SetBasics("ArchiveLibrary", ZO_FOLDERARCHIVE_PATH);
    // The folder archive's store lies under the test directory, and its TempPath is the same tmp
    // folder as the daemon's.
    SetArcLibConfig({{u"ArchivePath", Utf8ToString(dir_.Folder() + "archive")}, {u"TempPath", Utf8ToString(Temp())}});
  }
  // The type word (dots dropped) and text of each logged line.
  std::vector<LogEntry> Log() const {
    std::vector<LogEntry> entries;
    for (const String& line : tools_->IntLog()) {
      const std::string text = StringToUtf8(line);
      // Each line has a fixed ten-character type field ending just before ": ". Taking those ten
      // characters and dropping the dots leaves the bare type word, such as "startup" or "error".
      const size_t sep = text.find(": ");
      std::string type = text.substr(sep - 10, 10);
      std::erase(type, '.');
      entries.push_back({type, text.substr(sep + 2)});
    }
    return entries;
  }
  // Builds "<ProductVersion> (build <FileVersion>)", the form the bridge writes in its "loading
  // ... version" line.
  static std::string Version(const std::string& file) {
    return zo::test::ReadelfVersionValue(file, "ProductVersion") + " (build " +
           zo::test::ReadelfVersionValue(file, "FileVersion") + ")";
  }

  // Members are destroyed in reverse order after the destructor body, so the bridge and state go
  // first and the temp directory with its files goes last.
  zo::test::TempDir dir_;
  std::unique_ptr<TzoConsoleTools> tools_;
  std::unique_ptr<TzoConfigManager> config_;
  DaemonState state_;
  TLibraryBridge bridge_;
};

TEST_F(TLibraryBridgeTest, LoadsArchiveAndBusinessLibrariesAndFinalisesThemInOrder) {
  UseFolderArchive();
  // The leading and trailing blanks around "myLib" show that the name is trimmed. It is uppercased
  // in the list and lowercased in the log. Version=2.5 replaces the answer to 250, while bl1 keeps
  // its file version.
  const std::string bl0 = RecordingCopy("bl0.so", "Name= myLib \nVersion=2.5\n");
  const std::string bl1 = RecordingCopy("bl1.so", "Name=\tOther Lib\n");
  SetBasics("BusLogLibrary0", bl0);
  SetBasics("BusLogLibrary1", bl1);

  // The archive is loaded before the business libraries, and the expected log follows that order.
  bridge_.LoadArchiveLibrary(state_);
  bridge_.LoadBusinessLogicLibraries(state_);

  const std::string archiveVersion = Version(ZO_FOLDERARCHIVE_PATH);
  const std::vector<LogEntry> expected = {
      {"startup", "loading archive library zofolderarchive.so version " + archiveVersion},
      {"startup", "initializing archive library"},
      {"startup", "archive library successfully loaded"},
      {"startup", "archive library returned version " + zo::test::ReadelfVersionValue(ZO_FOLDERARCHIVE_PATH, "FileVersion")},
      {"startup", "loading business logic library bl0.so version " + Version(bl0)},
      {"startup", "initializing business logic library"},
      {"startup", "business logic library successfully loaded"},
      {"startup", "busloglib returned (test business logic ready)"},
      {"startup", "business logic library returned version 2.5"},
      {"startup", "business logic name is mylib"},
      {"startup", "loading business logic library bl1.so version " + Version(bl1)},
      {"startup", "initializing business logic library"},
      {"startup", "business logic library successfully loaded"},
      {"startup", "busloglib returned (test business logic ready)"},
      {"startup", "business logic library returned version " + zo::test::ReadelfVersionValue(bl1, "FileVersion")},
      {"startup", "business logic name is other lib"},
  };
  EXPECT_EQ(Log(), expected);
  ASSERT_NE(state_.ArchiveRequestFunc, nullptr);
  ASSERT_TRUE(state_.RequestBuffer && state_.MessageBuffer);
  // Request buffer is 10,000,000 bytes and message buffer 100,000 bytes after loading.
  EXPECT_EQ(state_.RequestBuffer->Size(), 10'000'000u);
  EXPECT_EQ(state_.MessageBuffer->Size(), 100'000u);
  ASSERT_EQ(state_.BusLogicLibraryList.size(), 2u);
  EXPECT_EQ(state_.BusLogicLibraryList[0].Path, Utf8ToString(bl0));
  EXPECT_EQ(state_.BusLogicLibraryList[0].Name, u"MYLIB");
  EXPECT_EQ(state_.BusLogicLibraryList[1].Name, u"OTHER LIB");
  // A business library starts with empty text, then gets the token and the two questions.
  const std::string token = kLibraryToken;
  EXPECT_EQ(Record(bl0), (std::vector<std::string>{"BusLogRequest 100 ", "BusLogRequest 200 TOKEN=" + token,
                                                   "BusLogRequest 250 VERSION", "BusLogRequest 250 NAME"}));
  // The archive library is in service.
  LibraryBuffer& data = *state_.RequestBuffer;
  LibraryBuffer& msg = *state_.MessageBuffer;
  // A fresh folder archive with no documents answers a reset query with hit count 0, which the
  // number reader returns from the data buffer.
  EXPECT_EQ(CallLibrary(state_.ArchiveRequestFunc, zoRQ_Reset, "", data, msg), 0);
  EXPECT_EQ(CallLibrary(state_.ArchiveRequestFunc, zoRQ_ExecuteQuery, data, msg), 0);
  EXPECT_EQ(CallLibrary(state_.ArchiveRequestFunc, zoRQ_GetHitCount, data, msg), 0);
  EXPECT_EQ(ReadLibraryNumber(data), 0);

  // Finalising clears the archive entry and the business list but keeps both buffers until
  // FreeBuffers.
  bridge_.FinalizeLibraries(state_);
  EXPECT_EQ(state_.ArchiveRequestFunc, nullptr);
  EXPECT_TRUE(state_.BusLogicLibraryList.empty());
  // 900 sees the data buffer as the last call (530) left it.
  EXPECT_EQ(Record(bl0).back(), "BusLogRequest 900 0");
  EXPECT_EQ(Record(bl1).back(), "BusLogRequest 900 0");
  TLibraryBridge::FreeBuffers(state_);
  EXPECT_FALSE(state_.RequestBuffer || state_.MessageBuffer);
}

TEST_F(TLibraryBridgeTest, ArchiveGetsConfigPairsThenInitialiseAsLeft) {
  const std::string token = kLibraryToken;
  struct Case {
    const char* note;
    std::vector<std::pair<String, String>> config;
    std::vector<std::string> record;
  } cases[] = {
      {"two pairs in order; 100 sees the last pair",
       {{u"ArchivePath", u"/srv/a"}, {u"Mode", u"x = y"}},
       {"ArchiveRequest 50 ArchivePath=/srv/a", "ArchiveRequest 50 Mode=x = y", "ArchiveRequest 100 Mode=x = y",
        "ArchiveRequest 200 TOKEN=" + token, "ArchiveRequest 250 VERSION"}},
      {"empty node: no 50, 100 with empty text",
       {},
       {"ArchiveRequest 100 ", "ArchiveRequest 200 TOKEN=" + token, "ArchiveRequest 250 VERSION"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Each case needs its own copy because copy_file refuses an existing target.
    const std::string arc = RecordingCopy("arc" + std::to_string(n++) + ".so", "");
    SetBasics("ArchiveLibrary", arc);
    SetArcLibConfig(c.config);
    bridge_.LoadArchiveLibrary(state_);
    // A value containing '=' and spaces is passed unchanged after the first '='. Request 100 sees
    // the data buffer as the last request 50 left it.
    EXPECT_EQ(Record(arc), c.record);
    bridge_.FinalizeLibraries(state_);
    // As with the business libraries, 900 sees the buffer the last request left, here the 250
    // answer, which is the copy's file version.
    EXPECT_EQ(Record(arc).back(), "ArchiveRequest 900 " + zo::test::ReadelfVersionValue(arc, "FileVersion"));
  }
}

TEST_F(TLibraryBridgeTest, MissingFilesGoToTheGeneralHandler) {
  // An empty path is read with creation, so the key then exists (empty).
  EXPECT_FALSE(config_->ConfigValueExists(kBasicsKey, u"ArchiveLibrary"));
  // LibraryStartupAbort is caught first so that it is told apart from the general Exception a
  // missing file must raise.
  try {
    bridge_.LoadArchiveLibrary(state_);
    FAIL() << "no exception";
  } catch (const LibraryStartupAbort&) {
    FAIL() << "a missing file is no library failure";
  } catch (const Exception& e) {
    // The empty path sits between the words, hence the double space.
    EXPECT_EQ(std::string(e.what()), "archive library  not found!");
  }
  EXPECT_TRUE(config_->ConfigValueExists(kBasicsKey, u"ArchiveLibrary"));
  // The general error keeps its text; the line before it says which value to set.
  EXPECT_EQ(Log(), (std::vector<LogEntry>{
                       {"startup", "loading archive library  version Unknown"},
                       {"error",
                        "the ArchiveLibrary value of /norvo/Software/norvo Stowgate/Basics is empty: it "
                        "must name the archive library's file"}}));
  // No buffers are allocated when the file is not found.
  EXPECT_FALSE(state_.RequestBuffer);

  const std::string missing = dir_.Folder() + "none.so";
  SetBasics("ArchiveLibrary", missing);
  // The inner try checks the text and rethrows, so EXPECT_THROW still sees the exception's type.
  EXPECT_THROW(
      {
        try {
          bridge_.LoadArchiveLibrary(state_);
        } catch (const Exception& e) {
          EXPECT_EQ(std::string(e.what()), "archive library " + missing + " not found!");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(Log().back(), (LogEntry{"error",
                                    "the ArchiveLibrary value of /norvo/Software/norvo Stowgate/Basics "
                                    "does not name an existing file: " +
                                        missing}));

  // A missing business library also raises the general Exception, and its log line names the
  // BusLogLibrary0 key.
  UseFolderArchive();
  bridge_.LoadArchiveLibrary(state_);
  SetBasics("BusLogLibrary0", missing);
  EXPECT_THROW(
      {
        try {
          bridge_.LoadBusinessLogicLibraries(state_);
        } catch (const Exception& e) {
          EXPECT_EQ(std::string(e.what()), "business logic library " + missing + " not found!");
          throw;
        }
      },
      Exception);
  EXPECT_EQ(Log().back(), (LogEntry{"error",
                                    "the BusLogLibrary0 value of /norvo/Software/norvo Stowgate/Basics "
                                    "does not name an existing file: " +
                                        missing}));
}

TEST_F(TLibraryBridgeTest, BusinessListStopsAtTheFirstEmptyKey) {
  UseFolderArchive();
  // Only index 1 is set and index 0 is absent, so loading must stop before reaching bl1.
  SetBasics("BusLogLibrary1", RecordingCopy("bl1.so", ""));
  bridge_.LoadArchiveLibrary(state_);
  const size_t archiveLines = Log().size();
  bridge_.LoadBusinessLogicLibraries(state_);
  EXPECT_TRUE(state_.BusLogicLibraryList.empty());
  // No log line is added and bl1 writes no record, because it is never opened.
  EXPECT_EQ(Log().size(), archiveLines);
  EXPECT_TRUE(Record(dir_.Folder() + "bl1.so").empty());
  // Read without creation: the missing key stays missing.
  EXPECT_FALSE(config_->ConfigValueExists(kBasicsKey, u"BusLogLibrary0"));
}

// Each failure after the file was found: the two error lines, 900 only when the entry was resolved,
// buffers freed, LibraryStartupAbort.
TEST_F(TLibraryBridgeTest, FailedArchiveLoadLogsFinalisesAndAborts) {
  const std::string notElf = dir_.Folder() + "text.so";
  // A text file with a .so name, which the dynamic loader rejects as too short.
  zo::test::WriteFileBytes(notElf, "not a library\n");
  // A plain file named "file", so creating "file/sub" as a folder fails with "Not a directory".
  zo::test::WriteFileBytes(dir_.Folder() + "file", "");
  struct Case {
    const char* note;
    std::string library;  // "" = a recording copy with conf
    std::string conf;
    std::vector<std::pair<String, String>> config;
    std::string message;
  } cases[] = {
      {"100 refused", "", "FailCode=100\nFailMessage=no disk\n", {}, "no disk"},
      {"50 refused", "", "FailCode=50\nFailMessage=bad pair\n", {{u"A", u"1"}, {u"B", u"2"}}, "bad pair"},
      {"100 refused by the folder archive",
       ZO_FOLDERARCHIVE_PATH,
       "",
       {{u"ArchivePath", Utf8ToString(dir_.Folder() + "file/sub")}, {u"TempPath", Utf8ToString(Temp())}},
       "cannot create archive folder " + dir_.Folder() + "file/sub/ (Not a directory)"},
      {"50 refused by the folder archive",
       ZO_FOLDERARCHIVE_PATH,
       "",
       {{u"Colour", u"red"}},
       "unknown setting Colour"},
      // The loader's reason, which names the file.
      {"not loadable", notElf, "", {}, "load archive library failed: " + notElf + ": file too short"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // Clearing the log per case makes the last two lines belong to this case.
    tools_->ClearIntLog();
    const std::string lib = c.library.empty() ? RecordingCopy("arc" + std::to_string(n++) + ".so", c.conf) : c.library;
    SetBasics("ArchiveLibrary", lib);
    SetArcLibConfig(c.config);
    // Failures after the file was found raise LibraryStartupAbort, unlike the missing-file cases
    // of the previous test.
    EXPECT_THROW(bridge_.LoadArchiveLibrary(state_), LibraryStartupAbort);
    const std::vector<LogEntry> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], (LogEntry{"error", "error loading archive library (" + c.message + ")"}));
    EXPECT_EQ(log.back(), (LogEntry{"error", "try to free archive library"}));
    EXPECT_EQ(state_.ArchiveRequestFunc, nullptr);
    EXPECT_FALSE(state_.RequestBuffer || state_.MessageBuffer);
    // Only recording copies write a record. The folder archive and the unloadable file leave
    // nothing to check for 900.
    if (c.library.empty()) {
      EXPECT_EQ(Record(lib).back().rfind("ArchiveRequest 900 ", 0), 0u) << Record(lib).back();
    }
  }
}

TEST_F(TLibraryBridgeTest, FailedBusinessLoadFinalisesOnlyThatLibrary) {
  struct Case {
    const char* note;
    std::string conf;  // of bl1
    bool useFolderArchive;
    std::string message;
  } cases[] = {
      {"100 refused", "FailCode=100\nFailMessage=no licence\n", false, "no licence"},
      {"empty name", "Name= \t\n", false, "bad business logic name name returned"},
      {"export missing", "", true,
       std::string("load business logic library function failed: ") + ZO_FOLDERARCHIVE_PATH +
           " exports no function BusLogRequest"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    const std::string prefix = "c" + std::to_string(n++) + "-";
    const std::string arc = RecordingCopy(prefix + "arc.so", "");
    const std::string bl0 = RecordingCopy(prefix + "bl0.so", "");
    // The folder archive used as a business library lacks the BusLogRequest export, which gives
    // the "export missing" case.
    const std::string bl1 = c.useFolderArchive ? ZO_FOLDERARCHIVE_PATH : RecordingCopy(prefix + "bl1.so", c.conf);
    SetBasics("ArchiveLibrary", arc);
    SetBasics("BusLogLibrary0", bl0);
    SetBasics("BusLogLibrary1", bl1);
    // An empty archive configuration means the recording archive receives no request 50.
    SetArcLibConfig({});
    bridge_.LoadArchiveLibrary(state_);
    // The log is cleared after the archive load, so the last two lines come from the failing
    // business library.
    tools_->ClearIntLog();
    EXPECT_THROW(bridge_.LoadBusinessLogicLibraries(state_), LibraryStartupAbort);
    const std::vector<LogEntry> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], (LogEntry{"error", "error loading business logic library (" + c.message + ")"}));
    EXPECT_EQ(log.back(), (LogEntry{"error", "try to free business logic library"}));
    // Buffers are freed even though the archive stays loaded until the FinalizeLibraries call
    // below.
    EXPECT_FALSE(state_.RequestBuffer || state_.MessageBuffer);
    // The archive library and the business library loaded before get nothing more.
    EXPECT_EQ(Record(arc).back(), "ArchiveRequest 250 VERSION");
    EXPECT_EQ(Record(bl0).back(), "BusLogRequest 250 NAME");
    if (!c.useFolderArchive) {
      // Only the failing business library receives 900. Its prefix check ignores whatever buffer
      // text follows.
      EXPECT_EQ(Record(bl1).back().rfind("BusLogRequest 900 ", 0), 0u);
    }
    // Start over for the next case.
    bridge_.FinalizeLibraries(state_);
  }
}

TEST_F(TLibraryBridgeTest, IndexEntriesOfAFetchedDocument) {
  UseFolderArchive();
  bridge_.LoadArchiveLibrary(state_);
  const TBusLogicLibrary archive = state_.ArchiveRequestFunc;
  // Separate buffers, so the state's buffers play no part in this exchange.
  LibraryBuffer data(100'000);
  LibraryBuffer msg(100'000);
  // The bytes come from seed 7, so calling RandomBytes again with the same arguments reproduces
  // the expected content.
  zo::test::WriteFileBytes(Temp() + "in.pdf", zo::test::RandomBytes(5000, 7));
  CallLibrary(archive, zoRQ_Reset, "", data, msg);
  // The 0xFC byte is passed through unchanged and comes back byte for byte from index entry 1.
  CallLibrary(archive, zoRQ_SetParam, "IDXName=M\xFCller", data, msg);
  CallLibrary(archive, zoRQ_SetParam, "OBJ(pdf)=" + Temp() + "in.pdf", data, msg);
  ASSERT_EQ(CallLibrary(archive, zoRQ_CreateDocument, "", data, msg), 0) << msg.Text();
  // On success, CreateDocument leaves the new document id in the message buffer.
  const std::string docId = msg.Text();

  CallLibrary(archive, zoRQ_Reset, "", data, msg);
  CallLibrary(archive, zoRQ_SetParam, "DOCID=" + docId, data, msg);
  ASSERT_EQ(CallLibrary(archive, zoRQ_GetDocument, data, msg), 0) << msg.Text();
  CallLibrary(archive, zoRQ_GetIndexCount, data, msg);
  // The fetched document has two index entries: the object first, then the name.
  ASSERT_EQ(ReadLibraryNumber(data), 2);
  const std::string blob = GetIndexEntry(archive, 0, data, msg).Text();
  // Fetching writes the object to the temp folder as "<docId>-..." and reports that path in entry
  // 0.
  EXPECT_EQ(blob.rfind("OBJ(pdf)=" + Temp() + docId + "-", 0), 0u) << blob;
  // substr(9) drops the nine characters of "OBJ(pdf)=" and leaves the file path.
  EXPECT_EQ(zo::test::ReadFileBytes(blob.substr(9)), zo::test::RandomBytes(5000, 7));
  EXPECT_EQ(GetIndexEntry(archive, 1, data, msg).Text(), "IDXName=M\xFCller");
  // An index the library refuses (-1 from 305).
  EXPECT_THROW(
      {
        try {
          (void)GetIndexEntry(archive, 2, data, msg);
        } catch (const Exception& e) {
          EXPECT_STREQ(e.what(), "unable to get index size for id 2");
          throw;
        }
      },
      Exception);
}

// The daemon's side of 305 and 320 against size answers it cannot honour and the results that count.
TEST(TLibraryBridge, IndexEntryGuardsAndResults) {
  zo::test::TempDir dir;
  const std::string lib = dir.Folder() + "arc.so";
  fs::copy_file(ZO_TESTBUSLOGIC_PATH, lib);
  // Opens a copy directly and calls its ArchiveRequest entry without a bridge or fixture.
  platform::DynamicLibrary module = platform::DynamicLibrary::Open(lib);
  const auto entry = module.Function<int32_t(int32_t, char*, int32_t, char*)>("ArchiveRequest");
  ASSERT_NE(entry, nullptr);
  struct Case {
    const char* conf;
    const char* error;  // nullptr: success with the index text left in the buffer
  } cases[] = {
      {"Answer305=5\n", nullptr},
      {"Answer305=0\n", nullptr},  // the buffer still holds the index text
      {"Answer305=5\nFailCode=305\nFailResult=1\n", nullptr},
      {"Answer305=5\nFailCode=320\nFailResult=1\n", nullptr},
      {"Answer305=-5\n", "unable to get index size for id 12"},
      {"Answer305=five\n", "unable to get index size for id 12"},
      {"Answer305=999999999999\n", "unable to get index size for id 12"},
      {"FailCode=305\nFailResult=-1\n", "unable to get index size for id 12"},
      {"Answer305=5\nFailCode=320\nFailResult=-1\n", "unable to get index value for id 12 (test failure)"},
  };
  LibraryBuffer data(100'000);
  LibraryBuffer msg(100'000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf);
    // The conf is rewritten before each case while the module stays open. The same buffers are
    // reused, which the "0" case relies on.
    zo::test::WriteFileBytes(lib + ".conf", c.conf);
    if (c.error == nullptr) {
      // A size of 0 or a positive failure result from 305 or 320 still succeeds. The text left in
      // the buffer is "12".
      EXPECT_EQ(GetIndexEntry(entry, 12, data, msg).Text(), "12");
    } else {
      try {
        (void)GetIndexEntry(entry, 12, data, msg);
        ADD_FAILURE() << "no exception";
      } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), c.error);
      }
    }
  }
}

TEST(TLibraryBridge, TextsThatDoNotFitAreNotPassed) {
  zo::test::TempDir dir;
  const std::string lib = dir.Folder() + "arc.so";
  fs::copy_file(ZO_TESTBUSLOGIC_PATH, lib);
  zo::test::WriteFileBytes(lib + ".conf", "RecordFile=" + lib + ".rec\n");
  platform::DynamicLibrary module = platform::DynamicLibrary::Open(lib);
  const auto entry = module.Function<int32_t(int32_t, char*, int32_t, char*)>("ArchiveRequest");
  // An 8-byte data buffer. "A=12345" is seven characters and fits with its terminator, while
  // "A=123456" at eight characters does not.
  LibraryBuffer data(8);
  LibraryBuffer msg(100);
  EXPECT_EQ(CallLibrary(entry, zoRQ_SetParam, "A=12345", data, msg), 0);
  try {
    CallLibrary(entry, zoRQ_SetParam, "A=123456", data, msg);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.what(), kMsgTextTooLong);
  }
  // The oversized text never reaches the library, so the record holds only the first request,
  // which is logged under code 200.
  EXPECT_EQ(Lines(zo::test::ReadFileBytes(lib + ".rec")), std::vector<std::string>{"ArchiveRequest 200 A=12345"});

  struct NumberCase {
    const char* text;
    int64_t value;
  } numbers[] = {{"", 0}, {"42", 42}, {" 7", 7}, {"4x", -1}, {"-3", -3}};
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.text);
    // Each Write replaces the buffer's text before the number is read.
    data.Write(c.text);
    EXPECT_EQ(ReadLibraryNumber(data), c.value);
  }
}

}  // namespace
}  // namespace zo::daemon
