// Tests of TzoEngineManager's calls through the engine entry point with the real test engine
// libraries: buffers, answers and messages, library errors, crashes caught inside the call and the
// recovery that follows them.
#include <filesystem>
#include <string>

#include "engines/zoEngineManagerEvo2.h"
#include "tests/engines/zoEngineTestSupport.h"

namespace zo {
namespace {

// Each test opens a manager through the shared fixture, sets the test library's behaviour with
// SetSwitches, and then checks several things: the call's return value, the result and message
// strings, the manager's Message, and the codes the library recorded. Ready registers and
// initialises one engine and then discards the records of that initialisation, so later TakeCodes
// and TakeRecords calls see only the calls the test itself makes. The recovery tests read the code
// sequence after a failure. There, 100 101 105 110 is the full initialisation of a freshly loaded
// module. The 900 before it is absent after a real crash and for an engine that was never
// initialised.
class TzoEngineManagerCalls : public test::EngineFixture {
 protected:
  // A manager with one initialised engine (a private copy of the both-flavour library).
  int32_t Ready(TzoEngineManager& m, bool unicode, const String& name = u"Conv") {
    // With the default name the crash messages further down name the module 'Conv.so'.
    const int32_t id = Register(m, test::kTestEngine, name, zoET_ConversionEngine, unicode);
    EXPECT_TRUE(m.InitializeEngine(id, u"")) << StringToUtf8(m.Message);
    (void)TakeRecords();
    return id;
  }
};

TEST(TzoEngineManager, CallBufferSize) {
  struct Case {
    size_t length;
    int64_t wide;
    int64_t ansi;
  };
  // The expected sizes fit a floor of 100000 and, above it, twice the length plus 2 for UTF-16 or
  // plus 1 for 8-bit. So 50000 gives 100002 and 100001, and 80000 gives 160002 and 160001. For
  // 49999, 99998 plus either terminator stays at or under the floor, so both flavours get 100000.
  const Case cases[] = {{0, 100000, 100000}, {49999, 100000, 100000}, {50000, 100002, 100001}, {80000, 160002, 160001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const String value(c.length, u'a');
    EXPECT_EQ(TzoEngineManager::CallBufferSize(value, true), c.wide);
    EXPECT_EQ(TzoEngineManager::CallBufferSize(value, false), c.ansi);
  }
}

TEST(TzoEngineManager, ExportNamesAreReadWithoutLoading) {
  const test::TempDir dir;
  test::WriteFileBytes(dir.Path() / "text.so", "not a library");
  // A file that starts like the real library but is cut off after 200 bytes.
  test::WriteFileBytes(dir.Path() / "damaged.so", test::ReadFileBytes(test::kTestEngine).substr(0, 200));
  struct Case {
    std::string file;
    bool stdCall;
    bool hasNames;
  };
  const Case cases[] = {
      {test::kTestEngine, false, true},
      {test::kTestEngineStdCall, true, true},
      {dir.Folder() + "text.so", false, false},
      {dir.Folder() + "damaged.so", false, false},
      {dir.Folder() + "missing.so", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Only the stdcall build answers true; text, truncated and missing files all answer false
    // without being loaded.
    EXPECT_EQ(TzoEngineManager::SupportsStdCall(Utf8ToString(c.file)), c.stdCall);
    // The list is seeded with a stale entry, so an empty list afterwards shows that a failed read
    // clears it.
    std::vector<String> names{u"stale"};
    TzoEngineManager::GetDllExportNames(Utf8ToString(c.file), names);
    EXPECT_EQ(!names.empty(), c.hasNames);
    if (c.hasNames) {
      // Both builds export all eight entry names, the UTF-16 and the 8-bit entry for each of the
      // four engine kinds.
      for (const char16_t* entry : {u"zoWideConvert", u"zoConvert", u"zoWideExport", u"zoExport", u"zoWideUserexit",
                                    u"zoUserexit", u"zoWideRecoEngine", u"zoRecoEngine"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), String(entry)), names.end()) << StringToUtf8(entry);
      }
    }
  }
}

TEST_F(TzoEngineManagerCalls, AnswerAndMessage) {
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    // The switch text carries escaped control characters that the library turns into a tab and
    // line breaks. The returned message is trimmed at both ends, and Message then shows each line
    // break as one space.
    SetSwitches("Answer120=the answer;Message120= \\t two\\r\\nlines\\nthree \\r\\n");
    const auto m = Open();
    const int32_t id = Ready(*m, unicode);
    String result = u"stale";
    String msg = u"stale";
    // A return of 0 here is the library's success result; result and msg replace the stale values.
    EXPECT_EQ(m->ExecEngineFuncEx2(id, 120, u"in", result, msg), 0);
    EXPECT_EQ(result, u"the answer");
    EXPECT_EQ(msg, u"two\r\nlines\nthree");
    EXPECT_EQ(m->Message, u"two lines three");

    // No message at all: all empty.
    EXPECT_TRUE(m->ExecEngineFuncEx(id, 121, u"", result, msg));
    EXPECT_EQ(result, u"");
    EXPECT_EQ(msg, u"");
    EXPECT_EQ(m->Message, u"");
  }
}

TEST_F(TzoEngineManagerCalls, EightBitEnginesGetWindows1252) {
  const auto m = Open();
  const int32_t wide = Ready(*m, true, u"W");
  const int32_t ansi = Ready(*m, false, u"A");
  String answer;
  ASSERT_TRUE(m->ExecEngineFunc(wide, 120, u"Gr\u00FC\u00DFe \u20AC", answer));
  ASSERT_TRUE(m->ExecEngineFunc(ansi, 120, u"Gr\u00FC\u00DFe \u20AC", answer));
  // The wide entry's record shows the text as UTF-8, while the 8-bit entry gets one byte per
  // character, the euro sign included. The literals are split after \xDF so that the hex escape
  // does not swallow the following e.
  EXPECT_EQ(TakeRecords(), (std::vector<std::string>{"zoWideConvert 120 Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC",
                                                      "zoConvert 120 Gr\xFC\xDF" "e \x80"}));
}

TEST_F(TzoEngineManagerCalls, BufferSizesReachTheEngine) {
  // SizeCode makes the library answer code 120 with the buffer size it received, a colon and the
  // input length.
  SetSwitches("SizeCode=120");
  struct Case {
    bool unicode;
    size_t length;
    String answer;
  };
  // At 50000 characters the buffer passes the 100000 floor by one terminator, 2 bytes for UTF-16
  // and 1 byte for 8-bit, matching CallBufferSize.
  const Case cases[] = {
      {true, 49999, u"100000:49999"},
      {true, 50000, u"100002:50000"},
      {false, 49999, u"100000:49999"},
      {false, 50000, u"100001:50000"},
  };
  const auto m = Open();
  const int32_t wide = Ready(*m, true, u"W");
  const int32_t ansi = Ready(*m, false, u"A");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    String answer;
    ASSERT_TRUE(m->ExecEngineFunc(c.unicode ? wide : ansi, 120, String(c.length, u'v'), answer));
    EXPECT_EQ(answer, c.answer);
  }
}

TEST_F(TzoEngineManagerCalls, AnswerWithoutTerminatorStopsAtTheBufferEnd) {
  // FillCode makes the library fill the whole answer buffer without a terminator.
  SetSwitches("FillCode=120");
  const auto m = Open();
  const int32_t wide = Ready(*m, true, u"W");
  const int32_t ansi = Ready(*m, false, u"A");
  String answer;
  ASSERT_TRUE(m->ExecEngineFunc(wide, 120, u"", answer));
  // The same 100000-unit buffer holds 50000 UTF-16 characters but 100000 8-bit ones, and the
  // answer stops at its end.
  EXPECT_EQ(answer, String(50000, u'x'));
  ASSERT_TRUE(m->ExecEngineFunc(ansi, 120, u"", answer));
  EXPECT_EQ(answer, String(100000, u'x'));
}

TEST_F(TzoEngineManagerCalls, LibraryErrorKeepsItsCodeAndItsLineBreaks) {
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode);
    // FailResult sets the result the call returns; the message carries CRLF, LF and CR breaks plus
    // a trailing space.
    SetSwitches("FailCode=500;FailResult=7;FailMessage=first\\r\\nsecond\\nthird\\rend ");
    const auto m = Open();
    const int32_t id = Ready(*m, unicode);
    String result = u"stale";
    String msg = u"stale";
    // The library's result 7 passes straight through as the return value, while result and msg are
    // cleared.
    EXPECT_EQ(m->ExecEngineFuncEx2(id, 500, u"x", result, msg), 7);
    EXPECT_EQ(result, u"");
    EXPECT_EQ(msg, u"");
    // Unlike an answer message, the error text in Message keeps every line break and its trailing
    // space.
    EXPECT_EQ(m->Message,
              u"Exception - engine library returned an error (500 - first\r\nsecond\nthird\rend )");
    EXPECT_FALSE(m->ExecEngineFunc(id, 500, u"x", result));
    // A plain library error is not recovered: no further code reached the library.
    EXPECT_EQ(TakeCodes(), "500 500");
    EXPECT_TRUE(m->Engines[id].Initialized);
  }
}

TEST_F(TzoEngineManagerCalls, ErrorNamingACrashKindReinitializes) {
  // The library only returns an error, but one whose text names EAccessViolation.
  SetSwitches("FailCode=500;FailMessage=EAccessViolation in the engine");
  const auto m = Open();
  const int32_t id = Ready(*m, true);
  String result;
  String msg;
  // The call returns 1, not the -1 of a trapped crash, and Message wraps the library error in the
  // recovery notice.
  EXPECT_EQ(m->ExecEngineFuncEx2(id, 500, u"", result, msg), 1);
  EXPECT_EQ(m->Message,
            u"critical exception trapped and engine successfully reinitialized (Exception - engine library returned an "
            u"error (500 - EAccessViolation in the engine))!");
  // Nothing crashed, so the engine still gets code 900 before its reload.
  EXPECT_EQ(TakeCodes(), "500 900 100 101 105 110");
  EXPECT_TRUE(m->Engines[id].Initialized);
}

TEST_F(TzoEngineManagerCalls, CrashIsCaughtAndTheEngineReloaded) {
  struct Case {
    const char* kind;
    String prefix;
    String detail;
  };
  const Case cases[] = {
      {"write", u"EAccessViolation - Access violation at address ", u"'. Write of address 0000000000000000)!"},
      {"divide", u"EExternalException - External exception SIGFPE (integer divide by zero) at address ", u"')!"},
      {"illegal", u"EExternalException - External exception SIGILL (illegal instruction) at address ", u"')!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each crash kind gets its own marker file in the fixture folder.
    const std::string once = dir_.Folder() + "crashed-" + c.kind;
    // Answer501 gives the reloaded engine a code it can answer to show that it works.
    SetSwitches("CrashCode=500;CrashKind=" + std::string(c.kind) + ";CrashOnceFile=" + once + ";Answer501=alive");
    for (const bool unicode : {true, false}) {
      SCOPED_TRACE(unicode);
      // The marker is removed before each flavour so both start from the same state.
      std::filesystem::remove(once);
      const auto m = Open();
      const int32_t id = Ready(*m, unicode);
      String result = u"stale";
      String msg = u"stale";
      // -1 marks a trapped crash; result and msg are still cleared.
      EXPECT_EQ(m->ExecEngineFuncEx2(id, 500, u"in.tif", result, msg), -1);
      EXPECT_EQ(result, u"");
      EXPECT_EQ(msg, u"");
      const String start = u"critical exception trapped and engine successfully reinitialized (" + c.prefix;
      EXPECT_EQ(m->Message.substr(0, start.size()), start) << StringToUtf8(m->Message);
      // The faulting address varies, so only the start, the module name and the ending of Message
      // are compared.
      EXPECT_NE(m->Message.find(u" in module 'Conv.so"), String::npos) << StringToUtf8(m->Message);
      EXPECT_TRUE(m->Message.ends_with(c.detail)) << StringToUtf8(m->Message);
      // The crashed module got no code 900; a fresh one was loaded and initialised.
      EXPECT_EQ(TakeCodes(), "500 100 101 105 110");
      EXPECT_TRUE(m->Engines[id].Initialized);
      // A successful reload clears Faulted as well as restoring Initialized.
      EXPECT_FALSE(m->Engines[id].Faulted);
      ASSERT_TRUE(m->ExecEngineFunc(id, 501, u"", result));
      EXPECT_EQ(result, u"alive");
    }
  }
}

TEST_F(TzoEngineManagerCalls, RecoveryDoesNotRecurseOnALibraryThatAlwaysCrashes) {
  const auto m = Open();
  const int32_t id = Ready(*m, true);
  // From now on the library crashes at 500 and at every initialisation.
  SetSwitches("CrashCode=500,100");
  String result;
  String msg;
  EXPECT_EQ(m->ExecEngineFuncEx2(id, 500, u"", result, msg), -1);
  EXPECT_TRUE(m->Message.starts_with(u"critical exception trapped and reinitialization failed (EAccessViolation - "))
      << StringToUtf8(m->Message);
  // Recovery tries one reload, which crashes at 100, and stops there instead of recovering from
  // that crash in turn.
  EXPECT_EQ(TakeCodes(), "500 100");
  const TEngine& e = m->Engines[id];
  EXPECT_FALSE(e.Initialized);
  EXPECT_TRUE(e.Loaded);
  EXPECT_TRUE(e.Faulted);
  // The crashed module stays loaded but without an entry point, so nothing calls into it.
  EXPECT_EQ(e.WLibFunction, nullptr);

  // The crashed module is never entered again: the next call reports an access violation at once and
  // the one re-initialisation it triggers crashes at 100 again.
  EXPECT_EQ(m->ExecEngineFuncEx2(id, 120, u"", result, msg), -1);
  EXPECT_EQ(m->Message,
            u"critical exception trapped and reinitialization failed (EAccessViolation - Access violation at address "
            u"0000000000000000. Read of address 0000000000000000)");
  // Only the re-initialisation's 100 reaches the library; code 120 never does, and the missing
  // entry point yields the fixed message with address 0.
  EXPECT_EQ(TakeCodes(), "100");

  // Finalisation sends no 900 to it and unloads it.
  EXPECT_TRUE(m->FinalizeEngine(id, false));
  EXPECT_EQ(TakeCodes(), "");
  EXPECT_FALSE(m->Engines[id].Loaded);

  // A crash during initialisation is that initialisation's failure, not a recovery.
  EXPECT_FALSE(m->InitializeEngine(id, u""));
  // The crash inside code 100 is reported as that initialisation's own error.
  EXPECT_TRUE(m->Message.starts_with(u"engine initialization exception (engine library returned an error during "
                                     u"initialize (100 - EAccessViolation - Access violation at address "))
      << StringToUtf8(m->Message);
  EXPECT_EQ(TakeCodes(), "100");
}

TEST_F(TzoEngineManagerCalls, CrashDuringFinalizeStillUnloads) {
  SetSwitches("CrashCode=900");
  const auto m = Open();
  const int32_t id = Ready(*m, false);
  // The library crashes at 900, yet finalisation returns true with an empty Message and still
  // unloads the module.
  EXPECT_TRUE(m->FinalizeEngine(id, false));
  EXPECT_EQ(m->Message, u"");
  EXPECT_EQ(TakeCodes(), "900");
  EXPECT_FALSE(m->Engines[id].Loaded);
  EXPECT_FALSE(m->Engines[id].Initialized);
}

TEST_F(TzoEngineManagerCalls, CallWithoutEntryPointCountsAsAccessViolation) {
  const auto m = Open();
  // The engine is registered but never initialised, so it has no entry point yet.
  const int32_t id = Register(*m, test::kTestEngine, u"Conv");
  String result;
  String msg;
  EXPECT_EQ(m->ExecEngineFuncEx2(id, 120, u"", result, msg), -1);
  EXPECT_EQ(m->Message,
            u"critical exception trapped and engine successfully reinitialized (EAccessViolation - Access violation at "
            u"address 0000000000000000. Read of address 0000000000000000)!");
  // The recovery initialised the engine (no 900: it was never initialised).
  EXPECT_EQ(TakeCodes(), "100 101 105 110");
  EXPECT_TRUE(m->Engines[id].Initialized);
}

TEST_F(TzoEngineManagerCalls, BadEngineId) {
  const auto m = Open();
  String result = u"stale";
  String msg = u"stale";
  // Id 0 is out of range because no engine is registered; both outputs are still cleared.
  EXPECT_EQ(m->ExecEngineFuncEx2(0, 100, u"", result, msg), -1);
  EXPECT_EQ(m->Message, u"bad engineid selected");
  EXPECT_EQ(result, u"");
  EXPECT_EQ(msg, u"");
}

TEST_F(TzoEngineManagerCalls, ConversionCodesProduceAPdf) {
  const auto m = Open();
  const int32_t id = Ready(*m, true);
  const std::string out = dir_.Folder() + "out/";
  std::filesystem::create_directory(out);
  const std::string input = dir_.Folder() + "scan.tif";
  test::WriteFileBytes(input, "II*\0");
  String answer;
  String msg;
  ASSERT_TRUE(m->ExecEngineFunc(id, 110, u"", answer));
  ASSERT_TRUE(m->ExecEngineFunc(id, 115, u"DefaultBlobNameTemplate=scan", answer));
  ASSERT_TRUE(m->ExecEngineFunc(id, 550, u"", answer));
  // From here on the codes run a conversion: 130 sets the output folder, 500 adds the input file,
  // 600 converts, 200 counts the results and 300 returns the result at an index.
  ASSERT_TRUE(m->ExecEngineFunc(id, 130, Utf8ToString(out), answer));
  ASSERT_TRUE(m->ExecEngineFunc(id, 500, Utf8ToString(input), answer));
  ASSERT_TRUE(m->ExecEngineFuncEx(id, 600, u"", answer, msg));
  EXPECT_EQ(msg, u"converted 1 file(s)");
  ASSERT_TRUE(m->ExecEngineFunc(id, 200, u"", answer));
  EXPECT_EQ(answer, u"1");
  ASSERT_TRUE(m->ExecEngineFunc(id, 300, u"0", answer));
  EXPECT_EQ(answer, Utf8ToString(out + "scan.pdf"));
  // qpdf must accept the output, so the engine has to write a valid PDF and not just a file with
  // that name.
  EXPECT_EQ(test::RunProgram({"qpdf", "--check", out + "scan.pdf"}).exitCode, 0);
  // Index 1 is past the single result, so code 300 fails.
  EXPECT_FALSE(m->ExecEngineFunc(id, 300, u"1", answer));
}

}  // namespace
}  // namespace zo
