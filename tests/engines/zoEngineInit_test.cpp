// Tests of TzoEngineManager's engine initialisation, finalisation and re-initialisation with the real
// test engine libraries; the library's record file shows which codes it received.
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "tests/engines/zoEngineTestSupport.h"

namespace zo {
namespace {

// Tests use the fixture's Open for a manager and Register for an engine record. InitializeEngine
// then loads the library and picks the entry point by engine kind, flavour and calling convention.
// It sends 100 with the init string, then 101 and 105, then 110 with the config. FinalizeEngine
// leaves unregistered engines alone; for the others it sends 900 only when the engine is
// initialised, then unloads. ReInitializeEngine runs finalisation and then the full initialisation
// on a freshly loaded module. The manager's destructor finalises whatever is still loaded, and the
// tests read the library's record file through TakeRecords or TakeCodes, which return and clear
// what was recorded.
class TzoEngineManagerInit : public test::EngineFixture {};

TEST_F(TzoEngineManagerInit, InitializesBothFlavours) {
  struct Case {
    bool unicode;
    const char* entry;
    String message;
  };
  const Case cases[] = {
      {true, "zoWideConvert", u"unicode engine successfully initialized - version 1.0.0.0"},
      {false, "zoConvert", u"non unicode engine Conv successfully initialized (version 1.0.0.0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    (void)TakeRecords();
    const auto m = Open();
    // Answer130=x is the engine's config, which the library receives with code 110.
    const int32_t id = Register(*m, test::kTestEngine, u"Conv", zoET_ConversionEngine, c.unicode, u"Answer130=x");
    ASSERT_TRUE(m->InitializeEngine(id, u"init data")) << StringToUtf8(m->Message);
    // The two flavours word the success message differently; only the 8-bit one names the engine.
    EXPECT_EQ(m->Message, c.message);
    const TEngine& e = m->Engines[id];
    EXPECT_TRUE(e.Initialized);
    EXPECT_TRUE(e.Loaded);
    EXPECT_EQ(e.InitString, u"init data");
    EXPECT_EQ(e.InterfaceVersion, 3);
    EXPECT_EQ(e.Version, u"1.0.0.0");
    EXPECT_EQ(e.DllInterfaceType, zoEIT_PASCAL);
    EXPECT_EQ(e.WLibFunction != nullptr, c.unicode);
    EXPECT_EQ(e.ALibFunction != nullptr, !c.unicode);
    EXPECT_EQ(e.WSTDCALLLibFunction, nullptr);
    // Dll and DllFunc report the library path and the entry name of the last load.
    EXPECT_EQ(String(m->Dll()), e.LibraryPath);
    EXPECT_EQ(String(m->DllFunc()), Utf8ToString(c.entry));
    const std::string entry = c.entry;
    EXPECT_EQ(TakeRecords(), (std::vector<std::string>{entry + " 100 init data", entry + " 101 ", entry + " 105 ",
                                                        entry + " 110 Answer130=x"}));
  }
}

TEST_F(TzoEngineManagerInit, EntryPointFollowsKindAndStdCallMarker) {
  struct Case {
    TEngineType type;
    const std::string& variant;
    const char* entry;
    TEngineDllInterfaceType convention;
  };
  const Case cases[] = {
      {zoET_ExportService, test::kTestEngine, "zoWideExport", zoEIT_PASCAL},
      {zoET_UserExit, test::kTestEngine, "zoWideUserexit", zoEIT_PASCAL},
      {zoET_RecognitionEngine, test::kTestEngine, "zoWideRecoEngine", zoEIT_PASCAL},
      {zoET_ConversionEngine, test::kTestEngineStdCall, "zoWideConvert", zoEIT_STDCALL},
  };
  const auto m = Open();
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    // The names E0 to E3 keep the four engines apart in one manager.
    const int32_t id = Register(*m, c.variant, u"E" + Utf8ToString(std::to_string(n++)), c.type);
    ASSERT_TRUE(m->InitializeEngine(id, u"")) << StringToUtf8(m->Message);
    const TEngine& e = m->Engines[id];
    EXPECT_EQ(e.DllInterfaceType, c.convention);
    // A stdcall build fills WSTDCALLLibFunction and leaves WLibFunction empty; a PASCAL build does
    // the reverse.
    EXPECT_EQ(e.WSTDCALLLibFunction != nullptr, c.convention == zoEIT_STDCALL);
    EXPECT_EQ(e.WLibFunction != nullptr, c.convention == zoEIT_PASCAL);
    // Only the first record, code 100, is checked; it shows which entry the library was called
    // through.
    EXPECT_EQ(TakeRecords().front(), std::string(c.entry) + " 100 ");
  }
}

TEST_F(TzoEngineManagerInit, ReadsInterfaceVersionAndVersionAnswers) {
  struct Case {
    const char* switches;
    int32_t interfaceVersion;
    String version;
  };
  // Empty answers give 0 and the text none. An interface version that is not a number, or is too
  // large for int32_t, gives 1, and without a Version switch the version is 1.0.0.0.
  const Case cases[] = {
      {"InterfaceVersion=2;Version=7.1", 2, u"7.1"},
      {"InterfaceVersion=;Version=", 0, u"none"},
      {"InterfaceVersion=two", 1, u"1.0.0.0"},
      {"InterfaceVersion=99999999999", 1, u"1.0.0.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.switches);
    SetSwitches(c.switches);
    const auto m = Open();
    const int32_t id = Register(*m, test::kTestEngine, u"Conv");
    ASSERT_TRUE(m->InitializeEngine(id, u""));
    EXPECT_EQ(m->Engines[id].InterfaceVersion, c.interfaceVersion);
    EXPECT_EQ(m->Engines[id].Version, c.version);
  }
}

TEST_F(TzoEngineManagerInit, AlreadyInitializedOnlyStoresInitString) {
  const auto m = Open();
  const int32_t id = Register(*m, test::kTestEngine, u"Conv");
  ASSERT_TRUE(m->InitializeEngine(id, u"first"));
  (void)TakeRecords();
  // The second call sends nothing but replaces the stored init string.
  EXPECT_TRUE(m->InitializeEngine(id, u"second"));
  EXPECT_EQ(m->Message, u"engine already initialized");
  EXPECT_EQ(m->Engines[id].InitString, u"second");
  EXPECT_TRUE(TakeRecords().empty());
}

TEST_F(TzoEngineManagerInit, FailuresLeaveTheEngineNotInitialized) {
  struct Case {
    const char* note;
    const std::string& variant;
    TEngineType type;
    bool unicode;
    const char* switches;
    String message;
    bool loaded;
  };
  // The library's own error text, which each refusal message nests.
  const String refused = u"Exception - engine library returned an error (";
  // In every case the library was loaded before the step that failed, so it stays loaded.
  const Case cases[] = {
      {"8-bit engine on a library with UTF-16 entries only", test::kTestEngineWide, zoET_ConversionEngine, false, "",
       u"engine initialization exception (cannot load library function)", true},
      {"import engines have no entry point", test::kTestEngine, zoET_ImportEngine, true, "",
       u"engine initialization exception (unknown enginetype)", true},
      {"worker engines have no entry point", test::kTestEngine, zoET_WorkerEngine, true, "",
       u"engine initialization exception (unknown enginetype)", true},
      {"code 100 refused", test::kTestEngine, zoET_ConversionEngine, true, "FailCode=100;FailMessage=no",
       u"engine initialization exception (engine library returned an error during initialize (100 - " + refused +
           u"100 - no)))",
       true},
      {"code 101 refused", test::kTestEngine, zoET_ConversionEngine, true, "FailCode=101;FailMessage=no",
       u"engine initialization exception (engine library returned an error during get interface version (101 - " +
           refused + u"101 - no)))",
       true},
      {"code 110 refused", test::kTestEngine, zoET_ConversionEngine, false, "FailCode=110;FailMessage=no",
       u"engine initialization exception (engine library returned an error during set config (110 - " + refused +
           u"110 - no)))",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    SetSwitches(c.switches);
    const auto m = Open();
    const int32_t id = Register(*m, c.variant, u"Eng", c.type, c.unicode);
    EXPECT_FALSE(m->InitializeEngine(id, u""));
    EXPECT_EQ(m->Message, c.message);
    EXPECT_FALSE(m->Engines[id].Initialized);
    EXPECT_EQ(m->Engines[id].Loaded, c.loaded);
    // The next finalisation unloads what the failure left loaded, without code 900.
    (void)TakeRecords();
    EXPECT_TRUE(m->FinalizeEngine(id, false));
    EXPECT_FALSE(m->Engines[id].Loaded);
    // The handle is closed as well, not only the flag cleared.
    EXPECT_FALSE(m->Engines[id].LibHandle.IsOpen());
    EXPECT_EQ(TakeCodes(), "");
  }
}

TEST_F(TzoEngineManagerInit, RefusesMissingLibraryUnregisteredEngineAndBadIds) {
  const auto m = Open();
  // Registration accepts a path to a file that does not exist; only the later load fails.
  ASSERT_TRUE(m->RegisterEngine(u"Gone", "ID1", u"", Utf8ToString(dir_.Folder() + "missing.so"), u"", u"", 0, 0, "",
                                u"/k/", zoET_ConversionEngine, true));
  EXPECT_FALSE(m->InitializeEngine(0, u"kept"));
  EXPECT_EQ(m->Message, u"engine initialization exception (load library exception - libhandle is null)");
  EXPECT_FALSE(m->Engines[0].Loaded);

  // Clearing Registered by hand makes the record unavailable.
  m->Engines[0].Registered = false;
  EXPECT_FALSE(m->InitializeEngine(0, u"again"));
  EXPECT_EQ(m->Message, u"engine initialization exception (engine is unregistered and not available)");
  // The init string is stored even though the initialisation is refused.
  EXPECT_EQ(m->Engines[0].InitString, u"again");

  // Id 1 is past the single record.
  EXPECT_FALSE(m->InitializeEngine(1, u""));
  EXPECT_EQ(m->Message, u"engine initialization exception (bad engineid selected)");
  EXPECT_FALSE(m->FinalizeEngine(-1, true));
  EXPECT_EQ(m->Message, u"error during engine finalize operation (bad engineid selected)");
  // ReInitializeEngine reports a bad id with the finalisation message, because it begins by
  // finalising.
  EXPECT_FALSE(m->ReInitializeEngine(7));
  EXPECT_EQ(m->Message, u"error during engine finalize operation (bad engineid selected)");
}

TEST_F(TzoEngineManagerInit, FinalizeSendsCode900AndUnloads) {
  const auto m = Open();
  const int32_t id = Register(*m, test::kTestEngine, u"Conv");
  ASSERT_TRUE(m->InitializeEngine(id, u""));
  (void)TakeRecords();
  EXPECT_TRUE(m->FinalizeEngine(id, false));
  EXPECT_EQ(m->Message, u"");
  // Exactly one 900, and nothing else reaches the library.
  EXPECT_EQ(TakeRecords(), std::vector<std::string>{"zoWideConvert 900 "});
  const TEngine& e = m->Engines[id];
  EXPECT_FALSE(e.Initialized);
  EXPECT_FALSE(e.Loaded);
  // The record stays registered, since finalisation only unloads.
  EXPECT_TRUE(e.Registered);
  EXPECT_EQ(e.WLibFunction, nullptr);
  // A second finalisation has nothing to do.
  EXPECT_TRUE(m->FinalizeEngine(id, true));
  EXPECT_EQ(TakeCodes(), "");
}

TEST_F(TzoEngineManagerInit, FinalizeLeavesAnUnregisteredEngineAsItIs) {
  const auto m = Open();
  const int32_t id = Register(*m, test::kTestEngine, u"Conv");
  ASSERT_TRUE(m->InitializeEngine(id, u""));
  (void)TakeRecords();
  // With Registered cleared by hand, FinalizeEngine returns true without touching the module.
  m->Engines[id].Registered = false;
  EXPECT_TRUE(m->FinalizeEngine(id, false));
  EXPECT_TRUE(m->Engines[id].Loaded);
  EXPECT_TRUE(m->Engines[id].Initialized);
  EXPECT_EQ(TakeCodes(), "");
}

TEST_F(TzoEngineManagerInit, FinalizeEnginesAndDestructionFinalizeEveryLoadedEngine) {
  {
    const auto m = Open();
    const int32_t a = Register(*m, test::kTestEngine, u"A");
    const int32_t b = Register(*m, test::kTestEngine, u"B", zoET_ConversionEngine, false);
    (void)Register(*m, test::kTestEngine, u"NeverLoaded");
    ASSERT_TRUE(m->InitializeEngine(a, u""));
    ASSERT_TRUE(m->InitializeEngine(b, u""));
    (void)TakeRecords();
    // Message is set to stale to show that FinalizeEngines clears it.
    m->Message = u"stale";
    EXPECT_TRUE(m->FinalizeEngines(false));
    EXPECT_EQ(m->Message, u"");
    // A and B each get 900, in that order; NeverLoaded receives nothing.
    EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"zoWideConvert 900 ", "zoConvert 900 "}));
    // A is initialised again so the destructor at the end of the block has one engine to finalise.
    ASSERT_TRUE(m->InitializeEngine(a, u""));
    (void)TakeRecords();
  }
  // The destructor finalises with ShutDown.
  EXPECT_EQ(TakeRecords(), std::vector<std::string>{"zoWideConvert 900 "});
}

TEST_F(TzoEngineManagerInit, ReInitializeRunsTheFullCycleOnAFreshModule) {
  const auto m = Open();
  const int32_t id = Register(*m, test::kTestEngine, u"Conv", zoET_ConversionEngine, true, u"cfg");
  ASSERT_TRUE(m->InitializeEngine(id, u"init"));
  // Give the module state: an output folder. A reload must forget it.
  String answer;
  // Code 130 gives the module an output folder, state held only inside the loaded module.
  ASSERT_TRUE(m->ExecEngineFunc(id, 130, Utf8ToString(dir_.Folder()), answer));
  (void)TakeRecords();
  ASSERT_TRUE(m->ReInitializeEngine(id)) << StringToUtf8(m->Message);
  EXPECT_EQ(m->Message, u"unicode engine successfully initialized - version 1.0.0.0");
  // The reload sends the stored init string and config again.
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"zoWideConvert 900 ", "zoWideConvert 100 init",
                                                      "zoWideConvert 101 ", "zoWideConvert 105 ",
                                                      "zoWideConvert 110 cfg"}));
  // Without an output folder the result lands relative to the working folder: the reloaded module kept
  // no state (the answer of 300 is a bare file name).
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The working folder is switched to the temp folder so a relative result lands there. Using
  // EXPECT rather than ASSERT between the two current_path calls means the folder is always
  // restored.
  std::filesystem::current_path(dir_.Path());
  EXPECT_TRUE(m->ExecEngineFunc(id, 600, u"", answer));
  EXPECT_TRUE(m->ExecEngineFunc(id, 300, u"0", answer));
  std::filesystem::current_path(cwd);
  // A bare file name shows the reloaded module no longer has the output folder set by 130.
  EXPECT_EQ(answer, u"file.pdf");
}

TEST_F(TzoEngineManagerInit, UnRegisterFinalizesAndKeepsTheRecord) {
  const auto m = Open();
  const int32_t id = Register(*m, test::kTestEngine, u"Conv");
  ASSERT_TRUE(m->InitializeEngine(id, u""));
  (void)TakeRecords();
  // UnRegisterEngine finalises first, so the initialised module gets 900.
  EXPECT_TRUE(m->UnRegisterEngine(id));
  EXPECT_EQ(TakeCodes(), "900");
  EXPECT_FALSE(m->Engines[id].Registered);
  EXPECT_FALSE(m->Engines[id].Loaded);
  // The record stays in Engines, so the indexes of any other records do not shift.
  EXPECT_EQ(m->Engines.size(), 1u);
  // Id 3 does not exist.
  EXPECT_FALSE(m->UnRegisterEngine(3));
}

}  // namespace
}  // namespace zo
