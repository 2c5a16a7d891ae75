// Tests of TzoEngineManager's conversion runs: the test engine library, loaded for real, records every
// request it gets and writes real result files into a temp output folder.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "host/zoConsoleTools.h"
#include "tests/engines/zoEngineTestSupport.h"

namespace zo {
namespace {

namespace fs = std::filesystem;
using test::Base64Of;
using test::Md5Of;

bool IsReadOnly(const String& path) {
  struct stat info {};
  return stat(StringToUtf8(path).c_str(), &info) == 0 && (info.st_mode & 0222) == 0;
}
bool Exists(const String& path) { return fs::exists(StringToUtf8(path)); }

class TzoEngineManagerConversion : public test::EngineFixture {
 protected:
  // Creates the in, out, tmp and plugins folders before opening the manager. TMPDIR points at tmp,
  // so a run given no output folder writes there; the by-name test checks this through tmp/n.pdf.
  // DefEnginePath is set once the manager exists, so engine libraries go to plugins/.
  TzoEngineManagerConversion() {
    for (const char* sub : {"in", "out", "tmp", "plugins"}) fs::create_directories(dir_.Folder() + sub);
    env_.Set("TMPDIR", (dir_.Folder() + "tmp").c_str());  // the system temp folder of runs without one
    m_ = Open();
    m_->DefEnginePath = Utf8ToString(dir_.Folder() + "plugins/");
  }

  // In and Out build paths under the fixture folder. Out() with no name is the output folder
  // itself, with its trailing slash, which the engine receives as the argument of code 130.
  String In(const std::string& name) const { return Utf8ToString(dir_.Folder() + "in/" + name); }
  String Out(const std::string& name = "") const { return Utf8ToString(dir_.Folder() + "out/" + name); }

  // Writes an input file and adds its blob.
  String Input(const std::string& name, TzoDataOrigin origin, const String& view = u"") {
    // Each input holds "content of <name>", so a later check can tell a moved or copied input by
    // its bytes. The blob gets doc type DT. A failed AddBlob is only recorded, and the path is
    // still returned.
    const String path = In(name);
    test::WriteFileBytes(StringToUtf8(path), "content of " + name);
    EXPECT_TRUE(TzoEngineManager::AddBlob(blobs_, path, view, u"DT", AnsiString(), origin));
    return path;
  }

  // Registers and initialises a private copy of the test engine; init holds its switches.
  int32_t Engine(const String& name, const std::string& init = "", TEngineType type = zoET_ConversionEngine) {
    // Each engine is a separate registration under its own name. TakeRecords drops what
    // initialisation recorded, so a test sees only the requests of its runs.
    const int32_t id = Register(*m_, test::kTestEngine, name, type);
    EXPECT_TRUE(m_->InitializeEngine(id, Utf8ToString(init))) << StringToUtf8(m_->Message);
    TakeRecords();
    return id;
  }

  // The flags go to ExecuteConversion in this order: retain, stack start, stack end, allow no
  // blobs. Every run shares the fixture's fields, table and blob list.
  bool Run(int32_t id, bool retain = false, bool stackStart = false, bool stackEnd = false, bool allow = false) {
    return m_->ExecuteConversion(id, Out(), u"zosg-", fields_, table_, blobs_, retain, stackStart, stackEnd, allow);
  }

  // Lists the FileName of every blob in list order, inactive ones included.
  std::vector<String> Files() const {
    std::vector<String> files;
    for (const TzoDocumentBlob& b : blobs_) files.push_back(b.FileName);
    return files;
  }

  // fields_, table_ and blobs_ live for the whole test and carry over between runs, which is why
  // the loops clear blobs_ before each case.
  std::unique_ptr<TzoEngineManager> m_;
  TzoDocumentFields fields_;
  TzoMetaTableData table_;
  TzoDocumentBlobs blobs_;
};

// ---- one engine run ----

TEST_F(TzoEngineManagerConversion, SendsTheRequestSequenceAndPlacesTheResult) {
  const int32_t id = Engine(u"Conv");
  // Config is set on the engine record after initialisation, yet it is the first thing sent, as
  // the argument of code 110.
  m_->Engines[static_cast<size_t>(id)].Config = u"Message110=cfg";
  // A temp-data input is one the manager may delete once the conversion succeeds, as the last
  // check shows.
  const String scan = Input("scan.tif", zoDO_TempData, u"Scan View");

  ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
  // Message looks like "successfully converted (<n> ms)"; the test checks only its start and the
  // last three characters.
  EXPECT_TRUE(m_->Message.starts_with(u"successfully converted (")) << StringToUtf8(m_->Message);
  EXPECT_EQ(m_->Message.substr(m_->Message.size() - 3), u"ms)");

  const std::string out = dir_.Folder() + "out/";
  // The expected order is: configuration (110 and three 115s), then 550, the output folder (130),
  // one 500 per input, then 600, 200 and the 300 queries. The name template "scan" is the input's
  // file name without its extension.
  const std::vector<std::string> expected = {
      "zoWideConvert 110 Message110=cfg",
      "zoWideConvert 115 MaxSingleBlobNameLength=20",
      "zoWideConvert 115 MaxOutputBlobNameLength=60",
      "zoWideConvert 115 DefaultBlobNameTemplate=scan",
      "zoWideConvert 550 ",
      "zoWideConvert 130 " + out,
      "zoWideConvert 500 " + StringToUtf8(scan),
      "zoWideConvert 600 ",
      "zoWideConvert 200 ",
      "zoWideConvert 300 0",  // is the input one of the results?
      "zoWideConvert 300 0",  // the results themselves
  };
  // TakeRecords returns the records and clears them. Each line is "<function> <code> <argument>".
  EXPECT_EQ(TakeRecords(), expected);

  // The engine wrote out/scan.pdf: already in the output folder, so it stays where it is.
  ASSERT_EQ(blobs_.size(), 1u);
  // Taken by reference, so it is only valid while blobs_ is not changed.
  const TzoDocumentBlob& b = blobs_[0];
  EXPECT_TRUE(b.Active);
  EXPECT_EQ(b.FileName, Out("scan.pdf"));
  EXPECT_EQ(b.Name, u"scan");
  // The extension is kept upper-case with its dot. The doc type is not carried over from the
  // input's DT.
  EXPECT_EQ(b.Extension, u".PDF");
  EXPECT_EQ(b.Origin, zoDO_Conversion);
  EXPECT_EQ(b.DocType, u"");
  // The engine writes a real PDF header, so the result is a file the engine produced and not a
  // renamed input.
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(b.FileName)).substr(0, 8), "%PDF-1.4");
  EXPECT_EQ(b.Size, fs::file_size(StringToUtf8(b.FileName)));
  EXPECT_FALSE(Exists(scan));  // a temp input the engine consumed
}

// Interface versions 0, 1 and 5 send neither fields nor table, 2 sends only fields (code 400), and
// 3 and 4 send both (400 and 450).
TEST_F(TzoEngineManagerConversion, InterfaceVersionSelectsFieldAndTableCodes) {
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Amount", Variant::Int32(42), kVarInt, 1));
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"", Variant::Int32(1), kVarInt, 1));  // unnamed: never sent
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields_, u"Customer", Variant::Text(u"ACME"), kVarUCS4Str, 1));
  // The 450 lines carry each column's second header entry (Quantity, Item). The note column has an
  // empty one and is never sent.
  table_.Header = {{u"qty", u"Quantity", kVarInt}, {u"note", u"", kVarUCS4Str}, {u"item", u"Item", kVarUCS4Str}};
  // Builds a row whose columns each hold one value, with 0 and an empty value beside it.
  auto row = [](std::vector<Variant> values) {
    TzoMetaTableDataRow r;
    for (Variant& v : values) r.Columns.push_back({std::move(v), 0, {}});
    return r;
  };
  // The rows are numbered 0 and 2 in the 450 lines: the short row (two columns under three
  // headers) is skipped, but it still takes up index 1.
  table_.Rows = {row({Variant::Int32(3), Variant::Text(u"n"), Variant::Text(u"bolt")}),
                 row({Variant::Int32(9), Variant::Text(u"short row")}),  // skipped whole
                 row({Variant::Int32(5), Variant::Text(u"n"), Variant::Text(u"nut")})};
  // Each line has the form "<code> <name>[<type>]=<value>", with the type spelled as in the log,
  // for example INT or UCS4STR.
  const std::vector<std::string> fieldData = {"400 Amount[INT]=42", "400 Customer[UCS4STR]=ACME"};
  const std::vector<std::string> tableData = {"450 Quantity[INT],0=3", "450 Item[UCS4STR],0=bolt",
                                              "450 Quantity[INT],2=5", "450 Item[UCS4STR],2=nut"};
  struct Case {
    int version;
    bool fields;
    bool table;
  };
  const Case cases[] = {{0, false, false}, {1, false, false}, {2, true, false},
                        {3, true, true},   {4, true, true},   {5, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Every case starts from a new blob list and uses a new engine. Version 0 passes an empty
    // InterfaceVersion value, and the record still ends up at 0.
    blobs_.clear();
    Input("v.tif", zoDO_FileSystem);
    const int32_t id = Engine(u"V" + Utf8ToString(std::to_string(c.version)),
                              "InterfaceVersion=" + (c.version == 0 ? std::string() : std::to_string(c.version)));
    ASSERT_EQ(m_->Engines[static_cast<size_t>(id)].InterfaceVersion, c.version);
    ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
    std::vector<std::string> sent;
    // Drops the function name before the first space and keeps only the 400 and 450 lines, in the
    // order they were sent.
    for (const std::string& line : TakeRecords()) {
      const std::string rest = line.substr(line.find(' ') + 1);
      if (rest.rfind("400 ", 0) == 0 || rest.rfind("450 ", 0) == 0) sent.push_back(rest);
    }
    std::vector<std::string> expected;
    if (c.fields) expected.insert(expected.end(), fieldData.begin(), fieldData.end());
    if (c.table) expected.insert(expected.end(), tableData.begin(), tableData.end());
    EXPECT_EQ(sent, expected);
  }
}

TEST_F(TzoEngineManagerConversion, StackCodesFrameTheConversion) {
  // One engine serves all three cases. Stack start puts 700 after the inputs and before 600; stack
  // end puts 710 after 600.
  const int32_t id = Engine(u"Stack", "InterfaceVersion=1");
  struct Case {
    bool start;
    bool end;
    const char* codes;
  };
  // A file-system input is never deleted, so code 300 is asked for the results only.
  const Case cases[] = {{true, false, "110 115 115 115 550 130 500 700 600 200 300"},
                        {false, true, "110 115 115 115 550 130 500 600 710 200 300"},
                        {true, true, "110 115 115 115 550 130 500 700 600 710 200 300"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codes);
    blobs_.clear();
    Input("s.tif", zoDO_FileSystem);
    ASSERT_TRUE(Run(id, false, c.start, c.end)) << StringToUtf8(m_->Message);
    // TakeCodes joins the codes of the recorded requests with single spaces.
    EXPECT_EQ(TakeCodes(), c.codes);
  }
}

TEST_F(TzoEngineManagerConversion, NoResultsLeaveTheInputsInPlaceAndReadOnly) {
  // A count of zero, a negative number, text or nothing at all each count as no results.
  for (const char* count : {"0", "-2", "none", ""}) {
    SCOPED_TRACE(count);
    blobs_.clear();
    const String input = Input("keep.tif", zoDO_TempData);
    // Engine is registered inside the loop because every case needs its own ResultCount switch.
    const int32_t id = Engine(u"Count" + Utf8ToString(count), std::string("ResultCount=") + count);
    EXPECT_FALSE(Run(id));
    EXPECT_EQ(m_->Message, u"engine returned no conversion results");
    EXPECT_TRUE(Exists(input));
    // The failed run leaves the input read-only, so owner write is added back before the file is
    // removed. The next case then writes a new keep.tif.
    EXPECT_TRUE(IsReadOnly(input));
    // The list still holds only the original blob, so nothing was replaced.
    EXPECT_EQ(Files(), std::vector<String>{input});
    fs::permissions(StringToUtf8(input), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(StringToUtf8(input));
  }
}

// The results take the inputs' places in input order, a.pdf through d.pdf. Temp and database
// inputs are deleted; file-system and unknown ones are not.
TEST_F(TzoEngineManagerConversion, ConsumedInputsAreDeletedByOrigin) {
  const String temp = Input("a.tif", zoDO_TempData);
  const String database = Input("b.tif", zoDO_Database);
  const String fileSystem = Input("c.tif", zoDO_FileSystem);
  const String unknown = Input("d.tif", zoDO_Unknown);
  const int32_t id = Engine(u"Conv");

  ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
  EXPECT_EQ(Files(), (std::vector<String>{Out("a.pdf"), Out("b.pdf"), Out("c.pdf"), Out("d.pdf")}));
  EXPECT_FALSE(Exists(temp));
  EXPECT_FALSE(Exists(database));
  // Inputs from the file system or of unknown origin stay, writable again.
  for (const String& kept : {fileSystem, unknown}) {
    SCOPED_TRACE(StringToUtf8(kept));
    EXPECT_TRUE(Exists(kept));
    EXPECT_FALSE(IsReadOnly(kept));
  }
}

TEST_F(TzoEngineManagerConversion, InputsStayWhenPlacingTheResultsFails) {
  const String temp = Input("a.tif", zoDO_TempData);
  const String missing = In("gone.pdf");
  // Answer300 makes the engine report a path that does not exist as its result. Placing it then
  // fails, with the folder-prefixed name as the target.
  const int32_t id = Engine(u"Conv", "Answer300=" + StringToUtf8(missing));

  EXPECT_FALSE(Run(id));
  // The target of the failed move is the output folder plus the reported file's name.
  EXPECT_EQ(m_->Message, u"error moving file from " + missing + u" to " + Out("gone.pdf"));
  EXPECT_TRUE(Exists(temp));  // nothing is deleted before every result is safely placed
}

TEST_F(TzoEngineManagerConversion, AnInputListedAsResultIsKeptUnderItsViewName) {
  const String input = Input("same.pdf", zoDO_TempData, u"Original");
  // TargetExtension .x keeps the engine's own result from being named same.pdf. Answer300 then
  // names the input itself as the result, so the manager moves it instead of deleting it.
  const int32_t id = Engine(u"Conv", "TargetExtension=.x;Answer300=" + StringToUtf8(input));
  // With %firstviewname the result takes the view name of the first input, so the name is
  // "Original" and not the file's base name.
  m_->DefaultBlobViewNameTemplate = u"%firstviewname";

  ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
  // Not deleted: moved into the output folder as the result it is.
  ASSERT_EQ(blobs_.size(), 1u);
  EXPECT_EQ(blobs_[0].FileName, Out("same.pdf"));
  EXPECT_EQ(blobs_[0].Name, u"Original");
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(Out("same.pdf"))), "content of same.pdf");
  EXPECT_EQ(blobs_[0].Origin, zoDO_Conversion);
}

TEST_F(TzoEngineManagerConversion, RetainOriginalAddsCopiesOfTheInputs) {
  const String input = Input("page.tif", zoDO_TempData, u"Page");
  const int32_t id = Engine(u"Conv");

  ASSERT_TRUE(Run(id, true)) << StringToUtf8(m_->Message);
  // Retaining adds no request: the two 300 queries are the same ones a temp input gets without it.
  EXPECT_EQ(TakeCodes(), "110 115 115 115 550 130 500 600 200 300 300");
  // The copy of the input is added after the result, in the output folder.
  EXPECT_EQ(Files(), (std::vector<String>{Out("page.pdf"), Out("page.tif")}));
  EXPECT_EQ(blobs_[1].DocType, u"");
  EXPECT_EQ(blobs_[1].Origin, zoDO_Conversion);
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(Out("page.tif"))), "content of page.tif");
  EXPECT_TRUE(Exists(input));
  // The retained original stays in the input folder, left read-only.
  EXPECT_TRUE(IsReadOnly(input));
}

TEST_F(TzoEngineManagerConversion, Guards) {
  // conv stays valid for the checks after the loop. The other three ids each fail a guard:
  // exporter is the wrong engine type, unregistered has been removed, and uninitialised was never
  // initialised.
  const int32_t conv = Engine(u"Conv");
  const int32_t exporter = Engine(u"Exp", "", zoET_ExportService);
  const int32_t unregistered = Engine(u"Gone");
  ASSERT_TRUE(m_->UnRegisterEngine(unregistered));
  const int32_t uninitialised = Register(*m_, test::kTestEngine, u"Cold", zoET_ConversionEngine);
  // Clears the records from registering Cold, which went through Register directly instead of
  // Engine.
  TakeRecords();

  // GuardCases pairs each refused id with the message its run must leave.
  for (const GuardCase& c : GuardCases(*m_, exporter, unregistered, uninitialised)) {
    SCOPED_TRACE(c.id);
    blobs_.clear();
    Input("g.tif", zoDO_TempData);
    EXPECT_FALSE(Run(c.id));
    EXPECT_EQ(m_->Message, c.message);
  }

  // An empty list is done at once; Message is not touched.
  blobs_.clear();
  // The known value shows that Message is not reset when the list is empty.
  m_->Message = u"before";
  EXPECT_TRUE(Run(conv));
  EXPECT_EQ(m_->Message, u"before");
  EXPECT_TRUE(blobs_.empty());

  // Inactive entries make the list count as not empty, but leave nothing to convert.
  Input("x.tif", zoDO_TempData);
  // RemoveBlob leaves an inactive entry behind, which is what this case needs.
  ASSERT_TRUE(TzoEngineManager::RemoveBlob(blobs_, 0));
  EXPECT_FALSE(Run(conv));
  EXPECT_EQ(m_->Message, u"no blobs to convert found");
  EXPECT_TRUE(blobs_.empty());  // condensed
  // The engine gets no request at all when every entry is inactive.
  EXPECT_EQ(TakeCodes(), "");

  // With AllowNoBlobs the engine runs without inputs and makes one result under the base name "file".
  ASSERT_TRUE(Run(conv, false, false, false, true)) << StringToUtf8(m_->Message);
  // The run has no code 500 and only one 300 query, because there is no input that could be
  // deleted.
  EXPECT_EQ(TakeCodes(), "110 115 115 115 550 130 600 200 300");
  EXPECT_EQ(Files(), std::vector<String>{Out("file.pdf")});
}

TEST_F(TzoEngineManagerConversion, EngineFailuresCarryTheCallLayersText) {
  const int32_t id = Engine(u"Conv");
  struct Case {
    std::string switches;
    const char16_t* message;
  };
  // The outer text is "convert engine library returned an error (<code>)" for codes 110 and 300,
  // and "library returned an error (<code>)" for the stack codes 700 and 710. Both are followed by
  // " - Exception - " and the engine's own text.
  const Case cases[] = {
      {"FailCode=110",
       u"convert engine library returned an error (110) - Exception - engine library returned an error (110 - test "
       u"failure)"},
      // The engine's line break stays: the log writes it out (\x0D\x0A).
      {"FailCode=300;FailMessage=bad\\r\\nindex",
       u"convert engine library returned an error (300) - Exception - "
       u"engine library returned an error (300 - bad\r\nindex)"},
      {"FailCode=700", u"library returned an error (700) - Exception - engine library returned an error (700 - test failure)"},
      {"FailCode=710",
       u"library returned an error (710) - Exception - engine library returned an error (710 - test failure)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    blobs_.clear();
    const String input = Input("f.tif", zoDO_TempData);
    // SetSwitches changes the switches of the engine that is already initialised, so one engine
    // serves every case.
    SetSwitches(c.switches);
    // Both stack flags are set so that the 700 and 710 requests are actually sent.
    EXPECT_FALSE(Run(id, false, true, true));
    EXPECT_EQ(m_->Message, c.message);
    // After every failure the temp input is still there; it is made writable again before it is
    // removed.
    EXPECT_TRUE(Exists(input));
    fs::permissions(StringToUtf8(input), fs::perms::owner_write, fs::perm_options::add);
    fs::remove(StringToUtf8(input));
  }
}

// An engine's message reaches the log written out: it can neither start a line nor pass for an escape.
TEST_F(TzoEngineManagerConversion, TheEnginesMessageIsLoggedEscaped) {
  TzoConsoleToolsSettings settings;
  settings.LogPath = Utf8ToString(dir_.Folder() + "log/");
  settings.MutexFolder = Utf8ToString(dir_.Folder() + "locks");
  // The log and lock folders sit under the fixture folder, so the test reads only its own log.
  TzoConsoleTools tools(false, settings);
  m_->ConsoleTools = &tools;
  const int32_t id = Engine(u"Conv");
  // The engine's message holds a real carriage return and the text of a forged escape. In the log
  // the return becomes \x0D and the forged escape's backslash becomes \x5C.
  SetSwitches("Message600=done\\rforged \\\\x0D");
  Input("m.tif", zoDO_TempData);
  ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
  // The manager's pointer is cleared before the local tools are read, so it is not left pointing
  // at an object on the stack.
  m_->ConsoleTools = nullptr;
  const std::vector<String> lines = tools.IntLog();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const String& line) {
    return line.ends_with(u"engine message: done\\x0Dforged \\x5Cx0D");
  })) << StringToUtf8(lines.empty() ? String() : lines.back());
}

TEST_F(TzoEngineManagerConversion, CrashIsReportedAndTheEngineRecovers) {
  const int32_t id = Engine(u"Conv");
  // CrashOnceFile marks that the crash has happened, so the reloaded engine does not crash again
  // at code 600.
  SetSwitches("CrashCode=600;CrashOnceFile=" + dir_.Folder() + "crashed");
  const String input = Input("c.tif", zoDO_TempData);

  EXPECT_FALSE(Run(id));
  const String prefix =
      u"convert engine library returned an error (600) - critical exception trapped and engine successfully "
      u"reinitialized (EAccessViolation - Access violation at address ";
  EXPECT_TRUE(m_->Message.starts_with(prefix)) << StringToUtf8(m_->Message);
  // The crash address varies, so only the prefix and the closing ")!" are fixed.
  EXPECT_EQ(m_->Message.substr(m_->Message.size() - 2), u")!");
  EXPECT_TRUE(Exists(input));
  // Recovery reinitialises the engine in place: the same id is still initialised.
  EXPECT_TRUE(m_->Engines[static_cast<size_t>(id)].Initialized);

  // The reloaded engine converts again.
  ASSERT_TRUE(Run(id)) << StringToUtf8(m_->Message);
  EXPECT_EQ(Files(), std::vector<String>{Out("c.pdf")});
}

TEST_F(TzoEngineManagerConversion, ByEngineNameDownloadsAndUsesTheTempFolder) {
  TzoDocumentBlobs blobs;
  try {
    // This overload takes an engine name and no output folder. An unknown name throws, and the
    // exception's text is the same as Message.
    m_->ExecuteConversion(u"Nowhere", fields_, table_, blobs, false, false, false, false);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_FALSE(m_->Message.empty());
    EXPECT_EQ(e.Message(), m_->Message);  // the download's
  }

  // A library node with plain value names.
  const String key = u"/norvo/Engines/Conversion/Named/";
  TzoConfigManager& cm = *m_->ConfigManager;
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryName", Variant::Text(u"zotestengine.so")));
  // The hash is the MD5 and the data the Base64 of the same library bytes. The data value is
  // stored with the type BINARY.
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryHash", Variant::Text(Md5Of(test::kTestEngine))));
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryData", Variant::Text(Base64Of(test::kTestEngine)), u"BINARY"));

  const String input = Input("n.tif", zoDO_FileSystem);
  ASSERT_TRUE(m_->ExecuteConversion(u"Named", fields_, table_, blobs_, false, false, false, false))
      << StringToUtf8(m_->Message);
  // With no output folder the result goes to the TMPDIR set in the fixture. The file-system input
  // is kept.
  EXPECT_EQ(Files(), std::vector<String>{Utf8ToString(dir_.Folder() + "tmp/n.pdf")});
  EXPECT_TRUE(Exists(input));
}

// ---- schemes ----

class TzoEngineManagerConversionScheme : public TzoEngineManagerConversion {
 protected:
  // Scheme records sit under this root, one node per scheme. Each step has its own subnode named
  // in the scheme's Steps value.
  static constexpr char16_t kSchemeRoot[] = u"/norvo/Schemes/Conversion/";
  static constexpr char16_t kEngineRoot[] = u"/norvo/Engines/Conversion/";

  void Set(const String& key, const String& name, const String& value) {
    ASSERT_TRUE(m_->ConfigManager->SetConfigValue(key, name, Variant::Text(value))) << StringToUtf8(key);
  }
  // An engine node carrying the test engine library, with its switches as LibraryConfig.
  void EngineNode(const String& name, const std::string& config) {
    // Engine nodes use the same three library values as the by-name test. The switches go in as
    // LibraryConfig.
    const String key = kEngineRoot + name + u"/";
    Set(key, u"LibraryName", u"zotestengine.so");
    Set(key, u"LibraryHash", Md5Of(test::kTestEngine));
    ASSERT_TRUE(m_->ConfigManager->SetConfigValue(key, u"LibraryData", Variant::Text(Base64Of(test::kTestEngine)), u"BINARY"));
    Set(key, u"LibraryConfig", Utf8ToString(config));
  }
  // A step node names the extension it takes and the engine node that converts it.
  void Step(const String& scheme, const String& step, const String& ext, const String& engine) {
    Set(kSchemeRoot + scheme + u"/" + step, u"SourceExtension", ext);
    Set(kSchemeRoot + scheme + u"/" + step, u"ConversionEngine", engine);
  }
  bool RunScheme(StringView scheme, bool allow = false) {
    return m_->ExecuteConversionScheme(scheme, Out(), u"zosg-", fields_, table_, blobs_, false, false, allow);
  }
  // A loaded scheme record over registered engines, for the matching rules.
  TConversionScheme& Scheme(const String& name, std::vector<TConversionMapping> steps) {
    TConversionScheme s;
    s.Initialized = true;
    s.Name = name;
    // SORTL holds the upper-case name.
    s.SORTL = UpperCaseText(name);
    s.Mappings = std::move(steps);
    m_->ConversionSchemes.push_back(std::move(s));
    return m_->ConversionSchemes.back();
  }
};

TEST_F(TzoEngineManagerConversionScheme, StepsChainOverDownloadedEngines) {
  const std::string records = dir_.Folder();
  // Each engine records to its own file, so the requests of the two steps can be read apart.
  EngineNode(u"Tif2Pdf", "RecordFile=" + records + "tif.txt");
  EngineNode(u"PdfText", "RecordFile=" + records + "pdf.txt;Conversion=COPY;TargetExtension=.txt");
  // Steps gives the order in which the steps run: tif first, then pdf.
  Set(String(kSchemeRoot) + u"Archive", u"Steps", u"tif,pdf");
  Step(u"Archive", u"tif", u".tif", u"Tif2Pdf");
  // ".PDF" in capitals still matches scan.pdf and keep.pdf.
  Step(u"Archive", u"pdf", u".PDF", u"PdfText");
  // The blob priority ".txt()" moves the .txt results ahead of the other blobs.
  Set(String(kSchemeRoot) + u"Archive", u"BlobPriority", u".txt()");

  const String scan = Input("scan.tif", zoDO_TempData);
  const String note = Input("note.doc", zoDO_FileSystem, u"Note");
  const String keep = Input("keep.pdf", zoDO_FileSystem);

  ASSERT_TRUE(RunScheme(u"Archive")) << StringToUtf8(m_->Message);
  EXPECT_TRUE(m_->Message.starts_with(u"successfully converted (")) << StringToUtf8(m_->Message);
  // The PDF step took the first step's result as well as the PDF that came in; their results fill the
  // freed slots (scan.txt, note.doc, keep.txt) and the priority moves both text results in front.
  EXPECT_EQ(Files(), (std::vector<String>{Out("scan.txt"), Out("keep.txt"), note}));
  EXPECT_FALSE(Exists(scan));
  EXPECT_FALSE(Exists(Out("scan.pdf")));  // an intermediate result, consumed by the second step
  EXPECT_TRUE(Exists(keep));
  // Conversion=COPY copies the PDF under the .txt extension, so the PDF header is still there.
  EXPECT_EQ(test::ReadFileBytes(StringToUtf8(Out("scan.txt"))).substr(0, 8), "%PDF-1.4");

  const int32_t id = m_->GetConversionSchemeIntId(u"Archive");
  ASSERT_GE(id, 0);
  // Each step of the scheme took at least one blob, so each is marked Used.
  for (const TConversionMapping& step : m_->ConversionSchemes[static_cast<size_t>(id)].Mappings) EXPECT_TRUE(step.Used);

  // Collects the argument of every code 500 request that the named engine recorded, in order.
  auto inputsOf = [&](const std::string& file) {
    std::vector<std::string> inputs;
    std::istringstream in(test::ReadFileBytes(records + file));
    for (std::string line; std::getline(in, line);) {
      if (line.find(" 500 ") != std::string::npos) inputs.push_back(line.substr(line.find(" 500 ") + 5));
    }
    return inputs;
  };
  EXPECT_EQ(inputsOf("tif.txt"), std::vector<std::string>{StringToUtf8(scan)});
  EXPECT_EQ(inputsOf("pdf.txt"), (std::vector<std::string>{StringToUtf8(Out("scan.pdf")), StringToUtf8(keep)}));
}

TEST_F(TzoEngineManagerConversionScheme, MatchingTakesExtensionsMimeTypesAndWildcards) {
  // The engine copies every input to one result, so the list keeps three blobs whatever a step
  // takes.
  const int32_t conv = Engine(u"Conv", "Conversion=COPY");
  struct Case {
    const char16_t* extension;
    const char16_t* mime;
    std::vector<std::string> taken;  // inputs the step took, by name
  };
  // The mime pattern APPLICATION/PDF takes only b.pdf. "*" as extension and "*.*" as mime take
  // every input, noext included.
  const std::vector<Case> cases = {
      {u".TIF", u"", {"a.tif"}},
      {u"", u"APPLICATION/PDF", {"b.pdf"}},
      {u"*", u"", {"a.tif", "b.pdf", "noext"}},
      {u"", u"*.*", {"a.tif", "b.pdf", "noext"}},
      {u"", u"", {}},  // an empty extension never matches a blob without one
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    blobs_.clear();
    for (const char* name : {"a.tif", "b.pdf", "noext"}) Input(name, zoDO_FileSystem);
    // A new scheme name for each case keeps the records of earlier cases apart.
    const String name = u"M" + Utf8ToString(std::to_string(i));
    Scheme(name, {{conv, c.extension, c.mime, false, false}});
    TakeRecords();
    ASSERT_TRUE(RunScheme(name)) << StringToUtf8(m_->Message);
    std::vector<std::string> taken;
    for (const std::string& line : TakeRecords()) {
      const size_t at = line.find(" 500 ");
      if (at != std::string::npos) taken.push_back(fs::path(line.substr(at + 5)).filename());
    }
    EXPECT_EQ(taken, c.taken);
    // A step is marked Used only when it took at least one input.
    EXPECT_EQ(m_->ConversionSchemes.back().Mappings[0].Used, !c.taken.empty());
    EXPECT_EQ(blobs_.size(), 3u);
  }
}

TEST_F(TzoEngineManagerConversionScheme, FailuresAndEmptyLists) {
  // Not configured: the load's message.
  EXPECT_FALSE(RunScheme(u"Missing"));
  EXPECT_EQ(m_->Message, u"error loading conversion scheme definition Missing (conversion scheme Missing not found!)");

  // A name with outer blanks loads under its untrimmed name, which the lookup never finds.
  Set(String(kSchemeRoot) + u"Blank", u"Steps", u"");
  // Two runs show that the failed lookup does not keep adding records.
  for (int run = 0; run < 2; ++run) {
    EXPECT_FALSE(RunScheme(u" Blank "));
    EXPECT_EQ(m_->Message, u"conversion scheme  Blank  is not initialized");
  }
  EXPECT_EQ(m_->ConversionSchemes.size(), 1u);  // the second run appended no record

  // An empty list runs no engine and still reports success.
  const int32_t conv = Engine(u"Conv");
  // blobs_ is still empty at this point, so the step has nothing to take.
  Scheme(u"Empty", {{conv, u"*", u"", false, true}});
  EXPECT_TRUE(RunScheme(u"Empty"));
  EXPECT_TRUE(m_->Message.starts_with(u"successfully converted (")) << StringToUtf8(m_->Message);
  EXPECT_FALSE(m_->ConversionSchemes.back().Mappings[0].Used);
  EXPECT_EQ(TakeCodes(), "");

  // A failing step: its blobs are out of the list, earlier ones stay.
  const int32_t broken = Engine(u"Broken", "ResultCount=0");
  // Two steps: conv turns t.tif into t.pdf, and then Broken gets both PDFs.
  Scheme(u"Fails", {{conv, u".TIF", u"", false, false}, {broken, u".PDF", u"", false, false}});
  const String tif = Input("t.tif", zoDO_FileSystem);
  const String pdf = Input("p.pdf", zoDO_FileSystem);
  EXPECT_FALSE(RunScheme(u"Fails"));
  EXPECT_EQ(m_->Message, u"engine returned no conversion results");
  std::vector<String> active;
  for (const TzoDocumentBlob& b : blobs_) {
    if (b.Active) active.push_back(b.FileName);
  }
  EXPECT_EQ(active, std::vector<String>{});  // t.pdf and p.pdf both went to the failing step
  // Both file-system inputs are still on disk after the failed scheme.
  EXPECT_TRUE(Exists(tif));
  EXPECT_TRUE(Exists(pdf));
}

}  // namespace
}  // namespace zo
