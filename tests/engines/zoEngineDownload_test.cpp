// Tests of TzoEngineManager's engine download and registration: engine nodes in a real SQLite
// configuration tree carry the test engine library (Base64 in a BINARY value, its MD5 from md5sum),
// downloads land in a temp plug-in folder and are loaded for real.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoCase.h"
#include "tests/engines/zoEngineTestSupport.h"

namespace zo {
namespace {

// Each test writes an engine node under kConvRoot with PutLibrary and PutValue, calls
// DownloadEngine, and then checks Message, the plug-in folder, the engine record and the codes the
// loaded library received. The fixture points DefEnginePath at a plugins folder inside its temp
// folder; that folder is absent until a download writes to it. A download is refused before
// anything is written when the data does not match the stored hash. Otherwise the library is
// written as its file name stem, an underscore and the engine name plus extension, for example
// zotestengine_Conv.so, and is registered and initialised when asked. ForceUpdate makes the next
// DownloadEngine read an already registered node again instead of returning at once.
constexpr char16_t kConvRoot[] = u"/norvo/Engines/Conversion/";

using test::Base64Of;
using test::Md5Of;

class TzoEngineManagerDownload : public test::EngineFixture {
 protected:
  // The folder path ends with a separator so file names can be appended directly.
  TzoEngineManagerDownload() { plugins_ = dir_.Folder() + "plugins/"; }

  std::unique_ptr<TzoEngineManager> OpenWithFolder() {
    auto m = Open();
    // Every download in these tests lands here unless DownloadEngine is given a folder.
    m->DefEnginePath = Utf8ToString(plugins_);
    return m;
  }

  // Writes the library values of engine node name: LibraryName, LibraryHash and LibraryData with
  // suffix, the hash of hashFile (default: the library itself).
  void PutLibrary(TzoEngineManager& m, const String& name, const std::string& library,
                  const String& suffix = u" Win64", const String& hash = {}) {
    // The key ends with a slash, as the engine's ConfigKey does, for example
    // /norvo/Engines/Conversion/Conv/.
    const String key = kConvRoot + name + u"/";
    TzoConfigManager& cm = *m.ConfigManager;
    const std::string fileName = std::filesystem::path(library).filename().string();
    // A failing ASSERT_TRUE in this void helper ends only the helper, not the calling test.
    ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryName" + suffix, Variant::Text(Utf8ToString(fileName))));
    // A non-empty hash replaces the computed MD5, which is how tests store the hash of a different
    // library.
    ASSERT_TRUE(
        cm.SetConfigValue(key, u"LibraryHash" + suffix, Variant::Text(hash.empty() ? Md5Of(library) : hash)));
    ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryData" + suffix, Variant::Text(Base64Of(library)), u"BINARY"));
  }
  void PutValue(TzoEngineManager& m, const String& name, const String& value, const Variant& v) {
    ASSERT_TRUE(m.ConfigManager->SetConfigValue(kConvRoot + name + u"/", value, v));
  }

  // The names in the plug-in folder, sorted.
  std::vector<std::string> PluginFiles() const {
    std::vector<std::string> names;
    // A missing folder means no download wrote to it, and it counts as empty.
    if (!std::filesystem::exists(plugins_)) return names;
    for (const auto& entry : std::filesystem::directory_iterator(plugins_)) names.push_back(entry.path().filename());
    // Sorted so the list can be compared with a literal vector whatever order the directory
    // returns.
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string plugins_;
};

TEST_F(TzoEngineManagerDownload, DownloadsRegistersAndInitializes) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngine);
  PutValue(*m, u"Conv", u"LibraryConfig", Variant::Text(u"Answer130=cfg"));
  PutValue(*m, u"Conv", u"Description", Variant::Text(u"a test engine"));
  // UnicodeSupport false in the node makes the registered engine an 8-bit one.
  PutValue(*m, u"Conv", u"UnicodeSupport", Variant::Bool(false));

  // An empty folder means DefEnginePath, and true asks for registration and initialisation with
  // the init string init.
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine, u"", true, u"init")) << StringToUtf8(m->Message);
  EXPECT_EQ(m->Message, u"engine \"/norvo/Engines/Conversion/Conv/\" version 1.0.0.0 successfully downloaded and initialized");
  // Only the library, under its final name: no temp file is left behind.
  EXPECT_EQ(PluginFiles(), std::vector<std::string>{"zotestengine_Conv.so"});
  const std::string local = plugins_ + "zotestengine_Conv.so";
  EXPECT_TRUE(test::ReadFileBytes(local) == test::ReadFileBytes(test::kTestEngine));
  struct stat info {};
  ASSERT_EQ(stat(local.c_str(), &info), 0);
  // The written library is readable, writable and executable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The lookup ignores case: conv finds the engine registered as Conv.
  const int32_t id = m->GetEngineIntId(zoET_ConversionEngine, u"conv");
  ASSERT_EQ(id, 0);
  const TEngine& e = m->Engines[id];
  EXPECT_TRUE(e.Registered);
  EXPECT_TRUE(e.Initialized);
  EXPECT_FALSE(e.UnicodeSupport);
  EXPECT_EQ(e.LibraryPath, Utf8ToString(local));
  EXPECT_EQ(e.EngineDll, u"zotestengine_Conv.so");
  EXPECT_EQ(e.ConfigKey, u"/norvo/Engines/Conversion/Conv/");
  EXPECT_EQ(e.Hash, StringToUtf8(Md5Of(test::kTestEngine)));
  EXPECT_EQ(e.Config, u"Answer130=cfg");
  EXPECT_EQ(e.Description, u"a test engine");
  EXPECT_EQ(e.InitString, u"init");
  // Id is a 32-character string made at registration.
  EXPECT_EQ(e.Id.size(), 32u);
  EXPECT_TRUE(e.FileInfoAvail);
  // OriginalFilename comes from the library's version data, so it keeps the build's own name
  // rather than the written one.
  EXPECT_EQ(e.FileInfo.OriginalFilename, u"zotestengine.so");
  EXPECT_EQ(TakeCodes(), "100 101 105 110");

  // Registered and not marked for update: nothing is read again.
  EXPECT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  EXPECT_EQ(m->Message, u"");
  EXPECT_EQ(TakeCodes(), "");
}

TEST_F(TzoEngineManagerDownload, WrongHashIsNeverWrittenNorLoaded) {
  const auto m = OpenWithFolder();
  // The stored hash belongs to another build, so the data fails the check.
  PutLibrary(*m, u"Conv", test::kTestEngine, u" Win64", Md5Of(test::kTestEngineWide));
  EXPECT_FALSE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  EXPECT_EQ(m->Message,
            u"error downloading engine from database (library data of engine \"/norvo/Engines/Conversion/Conv/\" does not "
            u"match its hash)");
  // Nothing is written and no engine is registered.
  EXPECT_EQ(PluginFiles(), std::vector<std::string>{});
  EXPECT_EQ(m->GetEngineIntId(zoET_ConversionEngine, u"Conv"), -1);
  EXPECT_EQ(TakeCodes(), "");
}

TEST_F(TzoEngineManagerDownload, RefreshWithAWrongHashUnregistersAndKeepsTheOldFile) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngine);
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  (void)TakeRecords();
  // The new data is another build, stored with a hash that matches neither library.
  PutLibrary(*m, u"Conv", test::kTestEngineStdCall, u" Win64", Md5Of(test::kTestEngineWide));
  m->ForceUpdate();
  EXPECT_FALSE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  EXPECT_TRUE(m->Message.starts_with(u"error downloading engine from database (library data of engine "));
  EXPECT_FALSE(m->Engines[0].Registered);
  EXPECT_FALSE(m->Engines[0].Initialized);
  // The loaded module still gets its 900, and the engine ends unregistered; the file from the
  // first download stays byte for byte.
  EXPECT_EQ(TakeCodes(), "900");
  EXPECT_TRUE(test::ReadFileBytes(plugins_ + "zotestengine_Conv.so") == test::ReadFileBytes(test::kTestEngine));
}

TEST_F(TzoEngineManagerDownload, IdenticalFileIsNeitherRewrittenNorReinitialized) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngine);
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  (void)TakeRecords();
  const std::string local = plugins_ + "zotestengine_Conv.so";
  // The write time shows whether the file is rewritten.
  const auto written = std::filesystem::last_write_time(local);
  // Between the two downloads only a configuration value changes.
  PutValue(*m, u"Conv", u"LibraryConfig", Variant::Text(u"new config"));
  m->ForceUpdate();
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  EXPECT_EQ(m->Message, u"existing engine \"/norvo/Engines/Conversion/Conv/\" (" + Utf8ToString(local) + u") is identical");
  EXPECT_EQ(std::filesystem::last_write_time(local), written);
  EXPECT_EQ(TakeCodes(), "");
  // The new LibraryConfig is taken over although the library is neither rewritten nor
  // reinitialised, and the Update mark is cleared.
  EXPECT_EQ(m->Engines[0].Config, u"new config");
  EXPECT_FALSE(m->Engines[0].Update);
  EXPECT_TRUE(m->Engines[0].Initialized);
}

TEST_F(TzoEngineManagerDownload, ChangedLibraryReplacesTheFileAndReinitializes) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngine);
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine, u"", true, u"kept init"));
  EXPECT_EQ(m->Engines[0].DllInterfaceType, zoEIT_PASCAL);
  (void)TakeRecords();
  // The new build under the same library name.
  std::filesystem::create_directory(dir_.Path() / "v2");
  const std::string newBuild = dir_.Folder() + "v2/zotestengine.so";
  std::filesystem::copy_file(test::kTestEngineStdCall, newBuild);
  PutLibrary(*m, u"Conv", newBuild);
  m->ForceUpdate();
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine)) << StringToUtf8(m->Message);
  EXPECT_EQ(m->Message, u"engine \"/norvo/Engines/Conversion/Conv/\" version 1.0.0.0 successfully downloaded and initialized");
  EXPECT_TRUE(test::ReadFileBytes(plugins_ + "zotestengine_Conv.so") == test::ReadFileBytes(test::kTestEngineStdCall));
  EXPECT_EQ(m->Engines[0].DllInterfaceType, zoEIT_STDCALL);
  // The old module gets 900, and the new one gets the full initialisation with the init string
  // kept from the first download.
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"zoWideConvert 900 ", "zoWideConvert 100 kept init",
                                                      "zoWideConvert 101 ", "zoWideConvert 105 ", "zoWideConvert 110 "}));
  // The new bytes replace the old file in place, so there is still only one file.
  EXPECT_EQ(PluginFiles(), std::vector<std::string>{"zotestengine_Conv.so"});
}

TEST_F(TzoEngineManagerDownload, LowerCaseHashIsAcceptedButWrittenEveryTime) {
  const auto m = OpenWithFolder();
  // A lower-case MD5 still passes the hash check.
  PutLibrary(*m, u"Conv", test::kTestEngine, u" Win64", LowerCaseText(Md5Of(test::kTestEngine)));
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine)) << StringToUtf8(m->Message);
  (void)TakeRecords();
  m->ForceUpdate();
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine)) << StringToUtf8(m->Message);
  EXPECT_TRUE(m->Message.ends_with(u"successfully downloaded and initialized"));
  // Unlike IdenticalFileIsNeitherRewrittenNorReinitialized, the second download does not treat the
  // file as identical and runs the whole 900 100 101 105 110 reload.
  EXPECT_EQ(TakeCodes(), "900 100 101 105 110");
}

TEST_F(TzoEngineManagerDownload, LibraryWithoutVersionResourceIsRefused) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngineNoVersion);
  EXPECT_FALSE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  // The message names the path the library was written to, yet no file remains afterwards.
  EXPECT_EQ(m->Message, u"error downloading engine from database (cannot load file information from " +
                            Utf8ToString(plugins_) + u"zotestengine_noversion_Conv.so)");
  EXPECT_EQ(PluginFiles(), std::vector<std::string>{});
  EXPECT_EQ(TakeCodes(), "");
}

TEST_F(TzoEngineManagerDownload, OldExportLibraryIsIncompatible) {
  struct Case {
    const char* productVersion;
    bool refused;
  };
  // The cut-off lies between these two values: 5.3.9 is refused and 5.4 is accepted.
  const Case cases[] = {{"5.3.9", true}, {"5.4", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.productVersion);
    const test::TempDir work;
    const std::string section = work.Folder() + "section";
    // The section holds the version data the manager reads (original file name, file version and
    // product version) as key=value lines closed by a NUL byte.
    test::WriteFileBytes(section, std::string("OriginalFilename=zoMervilExport.DLL\nFileVersion=1.0.0.0\nProductVersion=") +
                                      c.productVersion + "\n" + std::string(1, '\0'));
    const std::string library = work.Folder() + "zomervilexport.so";
    // objcopy replaces the .zoversion section in a copy of the test library; the copy's name makes
    // the written file zomervilexport_Old.so.
    ASSERT_EQ(test::RunProgram({"objcopy", "--update-section", ".zoversion=" + section, test::kTestEngine, library}).exitCode, 0);
    const auto m = OpenWithFolder();
    PutLibrary(*m, u"Old", library);
    // With false the download only writes the file, so a refusal here comes from the version
    // check.
    const bool ok = m->DownloadEngine(u"Old", zoET_ConversionEngine, u"", false, u"");
    EXPECT_EQ(ok, !c.refused) << StringToUtf8(m->Message);
    if (c.refused) {
      EXPECT_EQ(m->Message, u"error downloading engine from database (incompatible engine version)");
      EXPECT_EQ(PluginFiles(), std::vector<std::string>{});
    } else {
      EXPECT_EQ(PluginFiles(), std::vector<std::string>{"zomervilexport_Old.so"});
    }
    // Each case starts again with no plug-in folder.
    std::filesystem::remove_all(plugins_);
  }
}

TEST_F(TzoEngineManagerDownload, PlatformSuffixOfTheLibraryValues) {
  struct Case {
    String suffix;
    bool found;
  };
  // Values with no suffix or with " Win64" are found; values with " Win32" are not.
  const Case cases[] = {{u"", true}, {u" Win64", true}, {u" Win32", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.suffix));
    const auto m = OpenWithFolder();
    // Each case gets its own node: SPLAIN, SWIN64 and SWIN32.
    const String name = u"S" + UpperCaseText(c.suffix.empty() ? String(u"plain") : c.suffix.substr(1));
    PutLibrary(*m, name, test::kTestEngine, c.suffix);
    EXPECT_EQ(m->DownloadEngine(name, zoET_ConversionEngine), c.found) << StringToUtf8(m->Message);
    if (!c.found) {
      // The message names Win64 as the platform that was looked for.
      EXPECT_EQ(m->Message, u"error downloading engine from database (engine \"/norvo/Engines/Conversion/" + name +
                                u"/\" not found (Win64))");
    }
  }
}

TEST_F(TzoEngineManagerDownload, WithoutAutoRegisterOnlyWritesTheFile) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngine);
  // A nested folder that does not exist yet, given without a trailing separator.
  const std::string folder = dir_.Folder() + "elsewhere/deeper";
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine, Utf8ToString(folder), false, u""));
  EXPECT_EQ(m->Message, u"engine \"/norvo/Engines/Conversion/Conv/\" successfully downloaded");
  // The missing folders are created and the file is joined to the folder with a separator.
  EXPECT_TRUE(std::filesystem::exists(folder + "/zotestengine_Conv.so"));
  EXPECT_EQ(m->GetEngineIntId(zoET_ConversionEngine, u"Conv"), -1);
  // Without registration the manager holds no engine record at all.
  EXPECT_TRUE(m->Engines.empty());
}

TEST_F(TzoEngineManagerDownload, UniqueFileIdsNameTheFileByTheEngineId) {
  const auto m = OpenWithFolder();
  // Set before the download so the file name uses the engine id instead of the engine name.
  m->UseUniqueLibraryFileIds = true;
  PutLibrary(*m, u"Conv", test::kTestEngine);
  ASSERT_TRUE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  EXPECT_EQ(PluginFiles(), std::vector<std::string>{"zotestengine_" + m->Engines[0].Id + ".so"});
}

TEST_F(TzoEngineManagerDownload, FailedInitializationKeepsTheEngineRegistered) {
  const auto m = OpenWithFolder();
  PutLibrary(*m, u"Conv", test::kTestEngine);
  // LibraryConfig reaches the library at code 110, and FailCode=110 makes it fail there.
  PutValue(*m, u"Conv", u"LibraryConfig", Variant::Text(u"FailCode=110"));
  EXPECT_FALSE(m->DownloadEngine(u"Conv", zoET_ConversionEngine));
  EXPECT_EQ(m->Message,
            u"error during initialize engine \"/norvo/Engines/Conversion/Conv/\" (engine initialization exception (engine "
            u"library returned an error during set config (110 - Exception - engine library returned an error (110 - test "
            u"failure))))");
  ASSERT_EQ(m->Engines.size(), 1u);
  // The engine stays registered even though its initialisation failed.
  EXPECT_TRUE(m->Engines[0].Registered);
  EXPECT_FALSE(m->Engines[0].Initialized);
}

TEST_F(TzoEngineManagerDownload, RegisteringANameTwiceKeepsBothRecords) {
  const auto m = Open();
  // The same name is registered twice, with different hashes.
  for (const char* hash : {"A", "B"}) {
    EXPECT_TRUE(m->RegisterEngine(u"Twice", "ID", u"", Utf8ToString(test::kTestEngine), u"", u"", 0, 0, hash, u"/k/",
                                  zoET_ExportService, true));
  }
  ASSERT_EQ(m->Engines.size(), 2u);
  // Lookup by the upper-case name finds the first record, id 0.
  EXPECT_EQ(m->GetEngineIntId(zoET_ExportService, u"TWICE"), 0);
  const TEngine& e = m->Engines[0];
  // SearchName is stored in upper case.
  EXPECT_EQ(e.SearchName, u"TWICE");
  EXPECT_EQ(e.EngineDll, u"zotestengine.so");
  // FileInfoAvail is true although nothing is loaded, so the file information comes from the file
  // itself.
  EXPECT_TRUE(e.FileInfoAvail);
  EXPECT_TRUE(e.Registered);
  // RegisterEngine only records the engine: nothing is loaded, and InterfaceVersion and Version
  // stay 1 and empty until an initialisation asks the library.
  EXPECT_FALSE(e.Loaded);
  EXPECT_EQ(e.InterfaceVersion, 1);
  EXPECT_EQ(e.Version, u"");
}

}  // namespace
}  // namespace zo
