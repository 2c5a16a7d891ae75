// Tests of TzoEngineManager's creation, lookups and value texts on a real SQLite configuration in a
// temp folder; the sqlite3 client reads the rows back as the oracle.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo {
namespace {

using test::FastSettings;

// Each test gets its own temp folder, with XDG_DATA_HOME pointed below it, so the manager's
// plug-in work folder and the database both live under that folder and vanish with it.
class EngineManagerTest : public testing::Test {
 protected:
  // The initialiser reads dir_.Folder(), which works only because dir_ is declared before env_ and
  // so is built first; swapping the two fields would read a TempDir not yet constructed.
  EngineManagerTest() : env_("XDG_DATA_HOME", dir_.Folder() + "xdg") {}

  std::string Db() const { return dir_.Folder() + "zocfg.db"; }
  String Conn() const { return Utf8ToString("Provider=SQLite;Data Source=" + Db()); }
  // Every call opens the same database file, so a manager opened later in a test sees the rows
  // written by earlier managers or configuration managers.
  std::unique_ptr<TzoEngineManager> Open() { return std::make_unique<TzoEngineManager>(Conn(), FastSettings()); }

  // Runs the sqlite3 client as the oracle; -bail stops at the first failing statement, and
  // trailing newlines are cut so several rows compare as '\n'-joined text with no final newline.
  std::string Sql(const std::string& sql) {
    test::ProgramResult r = test::RunProgram({"sqlite3", "-bail", Db(), sql});
    EXPECT_EQ(r.exitCode, 0) << sql;
    while (!r.out.empty() && r.out.back() == '\n') r.out.pop_back();
    return r.out;
  }
  // "KEYNAME=KEYVALUE" lines of the value rows of the Common node, by name.
  std::string CommonValues() {
    // Value rows are the children of the Common node whose parent is Basics; TREE rows are nodes,
    // not values, and are left out. ORDER BY keeps the result stable, so the expected text is in
    // alphabetical key order.
    return Sql(
        "SELECT v.KEYNAME || '=' || v.KEYVALUE FROM zo_configuration v JOIN zo_configuration n ON v.PARENTID = n.ID "
        "JOIN zo_configuration b ON n.PARENTID = b.ID WHERE n.KEYNAME = 'Common' AND b.KEYNAME = 'Basics' "
        "AND v.DATATYPE <> 'TREE' AND v.KEYNAME IN ('EngineLeaseTime', 'MaxSingleBlobNameLength', "
        "'MaxOutputBlobNameLength', 'DefaultBlobNameTemplate', 'DefaultBlobViewNameTemplate') ORDER BY v.KEYNAME");
  }

  test::TempDir dir_;
  test::ScopedEnv env_;
};

// On an empty database the manager starts from its defaults and writes them back as Common values.
TEST_F(EngineManagerTest, CreationWritesCommonDefaults) {
  const auto m = Open();
  EXPECT_EQ(m->Version, "8.6.1");
  EXPECT_EQ(m->EngineLeaseTime, 60000u);
  EXPECT_EQ(m->MaxSingleBlobNameLen, 20);
  EXPECT_EQ(m->MaxOutputBlobNameLen, 60);
  EXPECT_EQ(m->DefaultBlobNameTemplate, u"%firstfilename");
  EXPECT_EQ(m->DefaultBlobViewNameTemplate, u"");
  EXPECT_FALSE(m->UseUniqueLibraryFileIds);
  EXPECT_EQ(m->ConsoleTools, nullptr);
  EXPECT_TRUE(m->Engines.empty());
  EXPECT_TRUE(m->ConfigManager->RaiseExceptions);
  EXPECT_TRUE(m->ConfigManager->CacheEnabled);
  EXPECT_EQ(m->ConfigManager->CfgTabName(), u"zo_configuration");
  // The plug-in work folder lies below the user's data folder and exists.
  const std::string plugins = StringToUtf8(m->DefEnginePath);
  // rfind(prefix, 0) == 0 is a starts-with test: the path must begin with the xdg folder that env_
  // set, followed by norvo/plugins/work/.
  EXPECT_EQ(plugins.rfind(dir_.Folder() + "xdg/norvo/plugins/work/", 0), 0u) << plugins;
  EXPECT_EQ(plugins.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(plugins));

  // An empty template is stored as an empty value, so its line ends right after '='.
  EXPECT_EQ(CommonValues(),
            "DefaultBlobNameTemplate=%firstfilename\nDefaultBlobViewNameTemplate=\nEngineLeaseTime=60000\n"
            "MaxOutputBlobNameLength=60\nMaxSingleBlobNameLength=20");

  // Buffers are zero-filled to their last unit.
  EXPECT_EQ(m->Dll()[0], 0);
  // The wide buffers hold two bytes per unit, so their last index is bytes / 2 - 1; the 8-bit
  // Afunc buffers use bytes - 1.
  EXPECT_EQ(m->Dll()[kDllBufferBytes / 2 - 1], 0);
  EXPECT_EQ(m->DllFunc()[kDllFuncBufferBytes / 2 - 1], 0);
  EXPECT_EQ(m->WfuncMsg()[kFuncMsgBufferBytes / 2 - 1], 0);
  EXPECT_EQ(m->WfuncData()[kFuncDataBufferBytes / 2 - 1], 0);
  EXPECT_EQ(m->AfuncMsg()[kFuncMsgBufferBytes - 1], 0);
  EXPECT_EQ(m->AfuncData()[kFuncDataBufferBytes - 1], 0);
}

// Only three values are written beforehand; the rest must still come out as defaults, and those
// defaults must also be written next to the configured ones.
TEST_F(EngineManagerTest, CreationReadsConfiguredCommonValues) {
  {
    // This inner scope closes the separate configuration manager before Open() reads the same
    // file.
    TzoConfigManager cm(false, Conn(), u"zo_configuration", FastSettings());
    ASSERT_TRUE(cm.IsConnected()) << StringToUtf8(cm.Message());
    ASSERT_TRUE(cm.SetConfigValue(kCommonConfigNode, u"EngineLeaseTime", Variant::Int32(1234)));
    ASSERT_TRUE(cm.SetConfigValue(kCommonConfigNode, u"MaxSingleBlobNameLength", Variant::Int32(7)));
    ASSERT_TRUE(cm.SetConfigValue(kCommonConfigNode, u"DefaultBlobViewNameTemplate", Variant::Text(u"%name_%no")));
  }
  const auto m = Open();
  EXPECT_EQ(m->EngineLeaseTime, 1234u);
  EXPECT_EQ(m->MaxSingleBlobNameLen, 7);
  EXPECT_EQ(m->MaxOutputBlobNameLen, 60);
  EXPECT_EQ(m->DefaultBlobViewNameTemplate, u"%name_%no");
  EXPECT_EQ(CommonValues(),
            "DefaultBlobNameTemplate=%firstfilename\nDefaultBlobViewNameTemplate=%name_%no\nEngineLeaseTime=1234\n"
            "MaxOutputBlobNameLength=60\nMaxSingleBlobNameLength=7");
}

// The database path lies in a folder that does not exist, so SQLite can neither open nor create
// the file.
TEST_F(EngineManagerTest, CreationFailsOnUnreachableDatabase) {
  ConfigManagerSettings s = FastSettings();
  // Each tick read moves two seconds on, so the opening budget is used up after the first attempt.
  auto ticks = std::make_shared<uint32_t>(0);
  // The counter lives in a shared_ptr, so every copy of the lambda made along with the settings
  // advances the same clock.
  s.tickCount = [ticks] { return *ticks += 2000; };
  s.connectTimeoutSeconds = 1;
  const String conn = Utf8ToString("Provider=SQLite;Data Source=" + dir_.Folder() + "missing/folder/zocfg.db");
  // The exact text shows how the manager wraps the configuration manager's message: its own
  // prefix, then the inner text in parentheses.
  try {
    TzoEngineManager m(conn, s);
    FAIL() << "created without a database";
  } catch (const Exception& e) {
    // The configuration manager's own text after its connection check, in the manager's frame.
    EXPECT_STREQ(e.what(),
                 "error loading configmanager engine version 5.4.0(database connection to SQLite is offline "
                 "(state = 0))");
  }
}

// Lookups trim the query and upper-case it, then compare it with the stored SearchName, which is
// only upper-cased.
TEST_F(EngineManagerTest, LookupsTrimAndUpperCaseTheName) {
  const auto m = Open();
  // Unlike the fixture's AddEngine, these records leave Registered unset; the expected ids show
  // that the lookup still returns them.
  auto addEngine = [&](TEngineType type, const String& name) {
    TEngine e;
    e.EngineType = type;
    e.Name = name;
    e.SearchName = UpperCaseText(name);
    m->Engines.push_back(std::move(e));
  };
  addEngine(zoET_ConversionEngine, u"PdfMaker");
  addEngine(zoET_ExportService, u"PdfMaker");
  addEngine(zoET_ConversionEngine, u"  Padded ");
  addEngine(zoET_ConversionEngine, u"pdfmaker");  // a later duplicate is never returned
  addEngine(zoET_UserExit, u"Straße");

  struct Case {
    TEngineType type;
    String name;
    int32_t expected;
    const char* note;
  };
  // Trace for the second case: " \tpdfMAKER  " is trimmed to "pdfMAKER" and upper-cased to
  // "PDFMAKER". That equals the SearchName of ids 0 and 3, and the lower id is returned. "  Padded
  // " is stored as "  PADDED ", which no trimmed query can equal.
  const Case cases[] = {
      {zoET_ConversionEngine, u"PdfMaker", 0, "exact"},
      {zoET_ConversionEngine, u" \tpdfMAKER  ", 0, "trimmed and upper-cased; first match wins"},
      {zoET_ExportService, u"pdfmaker", 1, "type selects the record"},
      {zoET_RecognitionEngine, u"PdfMaker", -1, "no engine of that type"},
      {zoET_ConversionEngine, u"  Padded ", -1, "stored untrimmed, never found"},
      {zoET_ConversionEngine, u"Padded", -1, "stored untrimmed, never found trimmed"},
      {zoET_UserExit, u"STRAßE", 4, "wide upper-casing"},
      {zoET_ConversionEngine, u"", -1, "empty name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // The type must match as well as the name, so the same name yields id 0 or id 1 depending on
    // the type asked for.
    EXPECT_EQ(m->GetEngineIntId(c.type, c.name), c.expected);
  }

  // Schemes are stored as requested: SORTL is the name upper-cased, untrimmed.
  auto addScheme = [](auto& schemes, const String& name) {
    schemes.emplace_back();
    schemes.back().Name = name;
    schemes.back().SORTL = UpperCaseText(name);
  };
  addScheme(m->ConversionSchemes, u"Default");
  addScheme(m->ConversionSchemes, u" Blank ");
  addScheme(m->ExportSchemes, u"Archive");
  addScheme(m->MappingSchemes, u"Other");
  addScheme(m->MappingSchemes, u"Fields");
  // "  default " becomes "DEFAULT" and matches id 0. Each lookup searches only its own list, so
  // "Archive" is not found among the conversion schemes.
  EXPECT_EQ(m->GetConversionSchemeIntId(u"  default "), 0);
  EXPECT_EQ(m->GetConversionSchemeIntId(u" Blank "), -1);
  EXPECT_EQ(m->GetConversionSchemeIntId(u"Archive"), -1);
  EXPECT_EQ(m->GetExportSchemeIntId(u"archive"), 0);
  EXPECT_EQ(m->GetExportSchemeIntId(u"Default"), -1);
  // Trimming also removes the newline. "Field" is not found, so the match is on the whole name,
  // not on a prefix.
  EXPECT_EQ(m->GetMappingSchemeIntId(u"Fields\n"), 1);
  EXPECT_EQ(m->GetMappingSchemeIntId(u"Field"), -1);
}

// A plain TEST, because the path is computed from the type alone with no manager. An out-of-range
// value such as 200 falls back to the Unknown root.
TEST(TzoEngineManager, EngineConfigPathFromType) {
  const struct {
    TEngineType type;
    const char16_t* root;
  } cases[] = {
      {zoET_ExportService, u"/norvo/Engines/Export/"},
      {zoET_ConversionEngine, u"/norvo/Engines/Conversion/"},
      {zoET_UserExit, u"/norvo/Engines/Userexits/"},
      {zoET_RecognitionEngine, u"/norvo/Engines/Recognition/"},
      {zoET_ImportEngine, u"/norvo/Engines/Import/"},
      {zoET_WorkerEngine, u"/norvo/Engines/Worker/"},
      {zoET_Unknown, u"/norvo/Engines/Unknown/"},
      {static_cast<TEngineType>(200), u"/norvo/Engines/Unknown/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(TzoEngineManager::GetEngineConfigPathFromType(c.type), c.root);
  }
}

TEST_F(EngineManagerTest, EngineListWalksTheKindsSubtree) {
  const auto m = Open();
  TzoConfigManager& cm = *m->ConfigManager;
  // One node under Export is set up alongside the Conversion ones, to show that each list reads
  // only its own kind's subtree.
  for (const char16_t* key : {u"/norvo/Engines/Conversion/Tiff", u"/norvo/Engines/Conversion/Office/Word",
                              u"/norvo/Engines/Conversion/Office/Excel", u"/norvo/Engines/Export/Mail"}) {
    ASSERT_TRUE(cm.NodeExists(key, true));
  }
  // The list starts with a stale entry, so the expected result shows that GetEngineList replaces
  // the contents instead of appending.
  std::vector<String> list{u"stale"};
  ASSERT_TRUE(m->GetEngineList(zoET_ConversionEngine, list));
  // Names are given relative to the kind's root and sorted. The intermediate node /Office is
  // listed along with its children.
  EXPECT_EQ(list, (std::vector<String>{u"/Office", u"/Office/Excel", u"/Office/Word", u"/Tiff"}));

  ASSERT_TRUE(m->GetEngineList(zoET_ExportService, list));
  EXPECT_EQ(list, std::vector<String>{u"/Mail"});

  // A kind without engines gives an empty list; its root is created on the way.
  ASSERT_TRUE(m->GetEngineList(zoET_WorkerEngine, list));
  EXPECT_TRUE(list.empty());
}

// resize() adds default records; after ForceUpdate every record in all four lists has Update set.
TEST_F(EngineManagerTest, ForceUpdateMarksEverything) {
  const auto m = Open();
  m->Engines.resize(2);
  m->ConversionSchemes.resize(2);
  m->ExportSchemes.resize(1);
  m->MappingSchemes.resize(3);
  m->ForceUpdate();
  for (const TEngine& e : m->Engines) EXPECT_TRUE(e.Update);
  for (const TConversionScheme& s : m->ConversionSchemes) EXPECT_TRUE(s.Update);
  for (const TExportScheme& s : m->ExportSchemes) EXPECT_TRUE(s.Update);
  for (const TMappingScheme& s : m->MappingSchemes) EXPECT_TRUE(s.Update);
}

TEST_F(EngineManagerTest, ClearPluginPathDeletesTheFolderFilesOnly) {
  const auto m = Open();
  const std::filesystem::path folder = StringToUtf8(m->DefEnginePath);
  // Files with and without a library extension are all expected to go, so the clearing does not
  // filter by extension.
  for (const char* name : {"conv.so", "libexport.dll", "noextension"}) {
    test::WriteFileBytes(folder / name, "x");
  }
  std::filesystem::create_directory(folder / "sub");
  test::WriteFileBytes(folder / "sub" / "keep.so", "x");
  // A library file one level up, beside the plug-in folder, must survive.
  const std::filesystem::path outside = dir_.Path() / "outside.so";
  test::WriteFileBytes(outside, "x");

  // Without the trailing separator the folder is still the one cleared.
  m->DefEnginePath.pop_back();
  EXPECT_TRUE(m->ClearPluginPath());

  std::vector<std::string> left;
  // A recursive walk would also list sub/keep.so, so its presence in the result proves subfolders
  // are left intact.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    left.push_back(std::filesystem::relative(entry.path(), folder).string());
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"sub", "sub/keep.so"}));
  EXPECT_TRUE(std::filesystem::exists(outside));
}

TEST_F(EngineManagerTest, FormatFieldValue) {
  const auto m = Open();
  TFormatSettings fs = DefaultFormatSettings();
  fs.DecimalSeparator = u",";
  fs.ThousandSeparator = u".";
  fs.DateSeparator = u"-";
  fs.ShortDateFormat = u"yyyy/mm/dd";
  // The format settings use a comma as the decimal separator and a dot for thousands.
  // ShortDateFormat is written with '/', yet the dates come out with '-', so DateSeparator
  // replaces the '/' in the format.
  m->n4FormatSettings = fs;

  struct Case {
    Variant value;
    uint16_t varType;
    int32_t mode;
    String expected;
    const char* note;
  };
  // The varType codes match the case notes: 3 other, 4 single, 5 double, 6 currency, 7 date, 8
  // text, 11 boolean. Currency raw values are scaled by 10000: 12345675000 is 1234567.5 and prints
  // as "1.234.567,50". 9999999950 is 999999.995, which rounds up to "1.000.000,00". Date 45292.75
  // is 2024-01-01 at 18:00.
  const Case cases[] = {
      // Mode 1: the display form with the manager's format settings.
      {Variant::Double(1234.5), 5, 1, u"1234,5", "double with the decimal separator"},
      {Variant::Double(0.1), 5, 1, u"0,1", "double, 15 digits"},
      {Variant::Single(0.1f), 4, 1, u"0,1", "single keeps its own digits"},
      {Variant::Double(1.5e20), 5, 1, u"1,5E20", "exponent form"},
      {Variant::Text(u"2.25"), 5, 1, u"2,25", "text read as a number"},
      {Variant::Int32(7), 4, 1, u"7", "integer as float"},
      {Variant::FromCurrencyRaw(12345675000), 6, 1, u"1.234.567,50", "currency grouped"},
      {Variant::FromCurrencyRaw(-12345), 6, 1, u"-1,23", "negative currency rounds half away from zero"},
      {Variant::FromCurrencyRaw(-49), 6, 1, u"0,00", "rounds to zero without a sign"},
      {Variant::FromCurrencyRaw(50), 6, 1, u"0,01", "half a cent rounds up"},
      {Variant::FromCurrencyRaw(9999999950), 6, 1, u"1.000.000,00", "rounding carries into a new group"},
      {Variant::Double(-1234.5), 6, 1, u"-1.234,50", "double as currency"},
      {Variant::Int32(0), 6, 1, u"0,00", "zero"},
      {Variant::Date(45292.75), 7, 1, u"2024-01-01", "date part only"},
      {Variant::Date(45292.0), 7, 1, u"2024-01-01", "plain date"},
      {Variant::Text(u"2024-02-29 23:59:59"), 7, 1, u"2024-02-29", "date from text"},
      {Variant::Bool(true), 11, 1, u"True", "boolean"},
      {Variant::Int32(0), 11, 1, u"False", "integer as boolean"},
      {Variant::Text(u"false"), 11, 1, u"False", "truth word"},
      {Variant::Text(u"Straße"), 8, 1, u"Straße", "text as it is"},
      {Variant::Double(2.5), 3, 1, u"2.5", "other types: plain text"},
      // Values that do not convert to the stated type give no text.
      {Variant::Text(u"abc"), 5, 1, u"", "text that is no number"},
      {Variant::Text(u""), 6, 1, u"", "empty text as currency"},
      {Variant::Text(u"not a date"), 7, 1, u"", "text that is no date"},
      {Variant::Text(u"maybe"), 11, 1, u"", "text that is no truth value"},
      {Variant::Null(), 7, 1, u"", "null as date"},
      {Variant::Date(-700000.0), 7, 1, u"", "date before year 1"},
      // Any other mode: the canonical text.
      {Variant::Double(1234.5), 5, 2, u"1234.50", "canonical double"},
      {Variant::Date(45292.75), 7, 2, u"2024-01-01 18:00:00", "canonical date keeps its time"},
      {Variant::Bool(false), 11, 3, u"False", "canonical boolean"},
      {Variant::Text(u"abc"), 5, 0, u"abc", "canonical text ignores the stated type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    // In mode 1, a value that fails to convert gives an empty string rather than an error, so
    // every case can be checked with a plain compare.
    EXPECT_EQ(m->FormatFieldValue(c.value, c.varType, c.mode), c.expected);
  }
}

}  // namespace
}  // namespace zo
