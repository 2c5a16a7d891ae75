// Tests of recognition execution: the request sequences sent to the test engine library (loaded for
// real), the engine and field scripts run on the script engine, zone answers and the failure texts.
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "tests/engines/zoEngineTestSupport.h"

namespace zo {
namespace {

// Each engine's node key is this root plus the engine name and "/".
constexpr char16_t kRecoRoot[] = u"/norvo/Engines/Recognition/";

// Registers private copies of the test engine library as recognition engines, then checks each
// request sequence and the result text.
class TzoEngineManagerRecognition : public test::EngineFixture {
 protected:
  // The manager is opened once per test.
  TzoEngineManagerRecognition() : m_(Open()) {}

  // Registers and initialises a private copy of the test engine as a recognition engine with the
  // configuration (the engine's switches, sent with 110) and the script given.
  int32_t Engine(const String& name, const String& config, const String& script, bool unicode = true) {
    // Each engine gets its own copy of the library, named after the engine.
    const std::string lib = CopyLibrary(test::kTestEngine, StringToUtf8(name) + ".so");
    EXPECT_TRUE(m_->RegisterEngine(name, "ID" + StringToUtf8(name), u"", Utf8ToString(lib), config, script,
                                   1.0, 2.0, "HASH", kRecoRoot + name + u"/", zoET_RecognitionEngine,
                                   unicode));
    const int32_t id = m_->GetEngineIntId(zoET_RecognitionEngine, name);
    // Initialisation sends its own requests; their records are then taken, so that later
    // TakeRecords or TakeCodes calls see only the recognition calls.
    EXPECT_TRUE(m_->InitializeEngine(id, u"")) << StringToUtf8(m_->Message);
    (void)TakeRecords();
    return id;
  }

  // The image path contains a blank, and the rectangle has a negative third value, which is passed
  // on unchanged in the 120 request.
  bool Field(int32_t id, String& result, AnsiStringView fieldScript = "") {
    return m_->ExecuteRecognition(id, u"/scans/page 1.tif", TRect{10, 20, -30, 40}, zoLU_mm, fieldScript,
                                  result);
  }

  // A success message names a duration, so only its start and its closing "ms)" are fixed.
  void ExpectSuccess() const {
    EXPECT_TRUE(m_->Message.starts_with(u"successfully recognized (")) << StringToUtf8(m_->Message);
    EXPECT_EQ(m_->Message.substr(m_->Message.size() - 3), u"ms)");
  }

  std::unique_ptr<TzoEngineManager> m_;
};

TEST_F(TzoEngineManagerRecognition, FieldRecognitionSendsItsSequenceInBothFlavours) {
  for (const bool unicode : {true, false}) {
    SCOPED_TRACE(unicode ? "UTF-16" : "8-bit");
    const String name = unicode ? u"Wide" : u"Ansi";
    // The 200 request is answered with the Answer200 text.
    const int32_t id = Engine(name, u"Answer200=Müller 42", u"", unicode);
    // "stale" shows that the result is overwritten.
    String result = u"stale";
    ASSERT_TRUE(Field(id, result)) << StringToUtf8(m_->Message);
    ExpectSuccess();
    EXPECT_EQ(result, u"Müller 42");
    const std::string entry = unicode ? "zoWideRecoEngine" : "zoRecoEngine";
    // The 8-bit flavour receives Windows-1252 bytes.
    const std::string config = unicode ? "Answer200=Müller 42" : "Answer200=M\xFCller 42";
    // The order is the configuration (110), the length unit (112), the rectangle (120), and then
    // the image path (200), whose answer is the result.
    const std::vector<std::string> expected = {entry + " 110 " + config, entry + " 112 zoLU_mm",
                                               entry + " 120 10,20,-30,40", entry + " 200 /scans/page 1.tif"};
    EXPECT_EQ(TakeRecords(), expected);
  }
}

TEST_F(TzoEngineManagerRecognition, EngineScriptThenFieldScriptPostProcessTheResult) {
  // The engine script reads this variable through GetEnvironmentVar.
  test::ScopedEnv env("ZO_RECO_SUFFIX", "env");
  // LastRecoResult is empty, so the branch runs: "abc" becomes "ABC", then CRLF, then "env". The
  // assignments to LastRecoResult and StopMsg do not change the result, because StopReco is never
  // set.
  const int32_t id =
      Engine(u"Reco", u"Answer200=abc",
             u"if LastRecoResult = '' then\n"
             u"  RecoResult := UpperCase(RecoResult) + CRLF + GetEnvironmentVar('ZO_RECO_SUFFIX');\n"
             u"LastRecoResult := 'ignored'; StopMsg := 'not used';");
  String result;
  // The field script runs after the engine script and appends to its result.
  ASSERT_TRUE(Field(id, result, "RecoResult := RecoResult + ' field ' + Copy('\xE4x', 1, 1);"))
      << StringToUtf8(m_->Message);
  ExpectSuccess();
  // The trace is "abc", then "ABC\r\nenv" after the engine script, then " field " and one
  // character added by the field script.
  EXPECT_EQ(result, u"ABC\r\nenv field ä");

  // The field script has no library: the common constants and functions are unknown there.
  EXPECT_FALSE(Field(id, result, "RecoResult := RecoResult + CRLF;"));
  // Column 28 is where CRLF starts in the field script.
  EXPECT_EQ(m_->Message, u"line 1, column 28: Undeclared identifier: 'CRLF'");
  // The failed field script left the engine script's result in place.
  EXPECT_EQ(result, u"ABC\r\nenv");
}

// An engine script of the kind users write, cleaning up a recognised invoice head with the common
// library's pattern, distance, digest and rounding functions; python3 computes the same from the text.
TEST_F(TzoEngineManagerRecognition, EngineScriptWithTheLibraryMatchesPython) {
  // OCR text with two invoice numbers, a vendor line, a three-decimal sum and a negative discount.
  const std::string ocr =
      "RECHNUNG Nr. RE-2024-00017 vom 03.02.2024\nLieferant: Muller GmbH\nSumme 1.234,565 EUR\n"
      "Skonto -0,125 EUR\nsiehe auch RE-2024-00018";
  std::string switchText;  // the engine's switches escape line breaks
  // Each newline becomes the two characters backslash and n, so the whole text fits into one
  // switch value.
  for (const char c : ocr) switchText += c == '\n' ? std::string("\\n") : std::string(1, c);
  // The script's Amount turns '-0,125' into -125 / 10^3 = -0.125, and after *100 that gives -12.5.
  // RoundExt modes 0 to 3 line up with Python's round, floor, ceil and trunc.
  const int32_t id = Engine(
      u"Reco", u"Answer200=" + Utf8ToString(switchText),
      u"const\n"
      u"  Vendors: array[0..3] of string = ('Mueller GmbH', 'Meyer AG', 'Schmidt KG', 'Muller GmbH & Co');\n"
      u"var\n"
      u"  Numbers, Vendor, Key, Line: string;\n"
      u"  I, Best, Mode: Integer;\n"
      u"  D, BestD: Double;\n"
      u"  Lines: TStringList;\n"
      u"\n"
      u"{ '1.234,565' -> 1234.565: the thousands points go, the comma is the decimal point. }\n"
      u"function Amount(const S: string): Double;\n"
      u"var Digits: string; Decimals: Integer;\n"
      u"begin\n"
      u"  Digits := StringReplace(S, '.', '', [rfReplaceAll]);\n"
      u"  Decimals := 0;\n"
      u"  if Pos(',', Digits) > 0 then Decimals := Length(Digits) - Pos(',', Digits);\n"
      u"  Result := StrToInt(StringReplace(Digits, ',', '', [])) / IntPower(10, Decimals);\n"
      u"end;\n"
      u"\n"
      u"begin\n"
      u"  Lines := TStringList.Create;\n"
      u"  try\n"
      u"    Numbers := GetFromRegularExpression('RE-\\d{4}-\\d{5}', RecoResult, ';');\n"
      u"    Lines.Add(Numbers);\n"
      u"    Vendor := Trim(Copy(GetFromRegularExpression('Lieferant:[^\\n]*', RecoResult, ''), 11, 100));\n"
      u"    Best := -1;\n"
      u"    BestD := 1E9;\n"
      u"    for I := Low(Vendors) to High(Vendors) do begin\n"
      u"      D := GetDamerauLevenshteinDistance(Vendor, Vendors[I]);\n"
      u"      if D < BestD then begin BestD := D; Best := I; end;\n"
      u"    end;\n"
      u"    Lines.Add(Vendors[Best] + ' ' + IntToStr(Round(BestD)) + ' '\n"
      u"      + IntToStr(Round(GetDamerauLevenshteinAccuracy(Vendor, Vendors[Best]) * 100)));\n"
      u"    Key := UpperCase(Copy(Numbers, 1, Pos(';', Numbers) - 1) + '|' + Vendors[Best]);\n"
      u"    Lines.Add(LowerCase(GetMD5FromString(Key)) + ' ' + EncodeBase64(Key));\n"
      u"    for Line in [GetFromRegularExpression('Summe [0-9.,]+', RecoResult, ''),\n"
      u"                 GetFromRegularExpression('Skonto -[0-9.,]+', RecoResult, '')] do begin\n"
      u"      D := Amount(Copy(Line, Pos(' ', Line) + 1, MaxInt)) * 100;\n"
      u"      Key := '';\n"
      u"      for Mode := 0 to 3 do Key := Key + IntToStr(RoundExt(D, Mode)) + ' ';\n"
      u"      Lines.Add(Trim(Key));\n"
      u"    end;\n"
      u"    RecoResult := Lines.CommaText;\n"
      u"  finally\n"
      u"    Lines.Free;\n"
      u"  end;\n"
      u"end.");
  // Runs the engine's 200 answer through the engine script.
  String result;
  ASSERT_TRUE(Field(id, result)) << StringToUtf8(m_->Message);

  // Python mirrors each step: Copy(…, 11, 100) matches [10:], the ';' separator follows every
  // match, and only the part before the first ';' enters the key. The quote lambda mirrors
  // CommaText, which quotes items that contain whitespace, a comma or a quote, doubling any quote
  // inside.
  const std::string expected = test::Python(R"(
import base64, hashlib, math, re, sys
ocr = sys.stdin.read()
vendors = ['Mueller GmbH', 'Meyer AG', 'Schmidt KG', 'Muller GmbH & Co']
def distance(a, b):
    row = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, cb in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (ca != cb))
    return row[-1]
def amount(s):
    digits = s.replace('.', '')
    decimals = len(digits) - digits.index(',') - 1 if ',' in digits else 0
    return int(digits.replace(',', '')) / 10 ** decimals
numbers = re.findall(r'RE-\d{4}-\d{5}', ocr)
lines = [''.join(n + ';' for n in numbers)]
vendor = re.search(r'Lieferant:[^\n]*', ocr).group(0)[10:].strip()
best = min(range(len(vendors)), key=lambda i: (distance(vendor, vendors[i]), i))
d = distance(vendor, vendors[best])
accuracy = max(0.0, 100 - d / min(len(vendor), len(vendors[best])) * 100)
lines.append('%s %d %d' % (vendors[best], d, round(accuracy * 100)))
key = (numbers[0] + '|' + vendors[best]).upper()
lines.append(hashlib.md5(key.encode()).hexdigest() + ' ' + base64.b64encode(key.encode()).decode())
for pattern in (r'Summe [0-9.,]+', r'Skonto -[0-9.,]+'):
    line = re.search(pattern, ocr).group(0)
    x = amount(line[line.index(' ') + 1:]) * 100
    lines.append(' '.join(str(v) for v in (round(x), math.floor(x), math.ceil(x), math.trunc(x))))
quote = lambda s: '"' + s.replace('"', '""') + '"' if re.search(r'[\s,"]', s) else s
print(','.join(quote(l) for l in lines), end='')
)",
                                              ocr);
  // Compared as UTF-8, since Python prints UTF-8.
  EXPECT_EQ(StringToUtf8(result), expected);
}

TEST_F(TzoEngineManagerRecognition, BlankScriptsAreNotRun) {
  // A script of only whitespace counts as no script at all.
  const int32_t id = Engine(u"Reco", u"Answer200=as answered", u"  \r\n\t ");
  String result;
  // The blank field script is skipped as well, so the answer comes back untouched.
  ASSERT_TRUE(Field(id, result, "   ")) << StringToUtf8(m_->Message);
  EXPECT_EQ(result, u"as answered");
}

TEST_F(TzoEngineManagerRecognition, StopRecoAndScriptErrorsEndFieldRecognition) {
  // Each case gives the engine script, the expected Message and the result that is left behind.
  const struct {
    const char16_t* script;
    const char16_t* message;
    const char16_t* result;
  } cases[] = {
      {u"RecoResult := 'changed'; StopReco := True; StopMsg := 'why';",
       u"processing stopped by engine script!", u"changed"},
      {u"RecoResult := RecoResult + '1';\n  raise Exception.Create('own failure');", u"line 2, column 3: own failure",
       u"answer1"},
      {u"RecoResult := 'x'; RegistryKeyExists(3, 'SOFTWARE');", u"line 1, column 20: invalid internal HKEY id", u"x"},
      {u"RecoResult := ;", u"line 1, column 15: Expression expected but ';' found", u"answer"},
  };
  // n gives each case an engine of its own, Reco0 to Reco3.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.script));
    const int32_t id = Engine(u"Reco" + AnsiToString(std::to_string(n++)), u"Answer200=answer", c.script);
    String result;
    // The field script would append; it never runs after a failure.
    EXPECT_FALSE(Field(id, result, "RecoResult := RecoResult + ' field';"));
    EXPECT_EQ(m_->Message, c.message);
    EXPECT_EQ(result, c.result);
  }
}

TEST_F(TzoEngineManagerRecognition, GuardsAndRefusedRequests) {
  // The engine fails when it receives request 120.
  const int32_t id = Engine(u"Reco", u"FailCode=120", u"");
  // Conv is registered with Register's default type, not as a recognition engine.
  const int32_t conv = Register(*m_, test::kTestEngine, u"Conv");
  String result = u"stale";
  // Both -1 and Engines.size() are one step outside the valid index range.
  for (const int32_t bad : {-1, static_cast<int32_t>(m_->Engines.size())}) {
    EXPECT_FALSE(m_->ExecuteRecognition(bad, u"x.tif", TRect{}, zoLU_Pixel, "", result));
    EXPECT_EQ(m_->Message, u"bad engineid selected");
    // Even a rejected id clears the result.
    EXPECT_EQ(result, u"");
  }
  EXPECT_FALSE(m_->ExecuteRecognition(conv, u"x.tif", TRect{}, zoLU_Pixel, "", result));
  EXPECT_EQ(m_->Message, u"wrong engine type selected");
  TzoSCOZones zones;
  // Zone recognition checks the engine type too.
  EXPECT_FALSE(m_->ExecuteSCORecognition(conv, u"x.tif", zones));
  EXPECT_EQ(m_->Message, u"wrong engine type selected");

  EXPECT_FALSE(Field(id, result));
  EXPECT_EQ(m_->Message,
            u"recognition engine library returned an error (120) - Exception - engine library returned "
            u"an error (120 - test failure)");
  // The failure at 120 ends the sequence, so 200 is never sent.
  EXPECT_EQ(TakeCodes(), "110 112 120");
}

TEST_F(TzoEngineManagerRecognition, ZoneAnswersGiveRectanglesAndTexts) {
  // Zone0 holds four numbers and text that contains commas; Zone1 holds text only; Zone2 holds one
  // number; Zone3 holds values that cannot be read as numbers.
  const int32_t id = Engine(u"Zones",
                            u"Zone0=10,20,110,40,a text, with a comma;Zone1=no comma at all;Zone2=5,6;"
                            u"Zone3=x,-7, 8,99999999999,tail",
                            u"");
  // The vector starts with two entries and is resized to the four zones the engine reports.
  TzoSCOZones zones(2);
  ASSERT_TRUE(m_->ExecuteSCORecognition(id, u"/scans/zones.tif", zones)) << StringToUtf8(m_->Message);
  ExpectSuccess();
  ASSERT_EQ(zones.size(), 4u);
  // The text is everything after the fourth comma, commas included.
  EXPECT_EQ(zones[0].Rect, (TRect{10, 20, 110, 40}));
  EXPECT_EQ(zones[0].Text, u"a text, with a comma");
  // With no comma at all, the rectangle is zeros and the whole value is the text.
  EXPECT_EQ(zones[1].Rect, (TRect{0, 0, 0, 0}));
  EXPECT_EQ(zones[1].Text, u"no comma at all");
  // For "5,6" the last item is the text, and the missing numbers become 0.
  EXPECT_EQ(zones[2].Rect, (TRect{5, 0, 0, 0}));
  EXPECT_EQ(zones[2].Text, u"6");
  // "x" and the overflowing 99999999999 each become -1, and " 8" is read as 8.
  EXPECT_EQ(zones[3].Rect, (TRect{-1, -7, 8, -1}));
  EXPECT_EQ(zones[3].Text, u"tail");
  for (const TzoSCOZone& z : zones) EXPECT_EQ(z.Page, 0);
  // The codes are 110, then 250, then 300 for the zone count, then one 310 request per zone, four
  // here.
  EXPECT_EQ(TakeCodes(), "110 250 300 310 310 310 310");
}

TEST_F(TzoEngineManagerRecognition, ZoneScriptRunsPerZoneAndStopReco) {
  const int32_t id =
      Engine(u"Zones", u"Zone0=1,2,3,4,first;Zone1=5,6,7,8,stop;Zone2=9,9,9,9,never",
             u"var n: Integer;\n"
             u"begin\n"
             u"  n := n + 1;  // a fresh run per zone\n"
             u"  if RecoResult = 'stop' then begin StopReco := True; StopMsg := 'enough'; end\n"
             u"  else RecoResult := RecoResult + IntToStr(n);\n"
             u"end.");
  TzoSCOZones zones;
  // StopReco ends zone recognition, and here StopMsg is part of the message.
  EXPECT_FALSE(m_->ExecuteSCORecognition(id, u"z.tif", zones));
  EXPECT_EQ(m_->Message, u"processing stopped by engine script (enough)!");
  // The vector is sized to the zone count before the loop, so zone 2 keeps its default rectangle.
  ASSERT_EQ(zones.size(), 3u);
  EXPECT_EQ(zones[0].Text, u"first1");
  EXPECT_EQ(zones[1].Rect, (TRect{5, 6, 7, 8}));  // stored before the script ran
  // The stopped zone's text is empty, although its rectangle was already stored.
  EXPECT_EQ(zones[1].Text, u"");
  EXPECT_EQ(zones[2].Rect, TRect{});
  // No 310 request was sent for zone 2.
  EXPECT_EQ(TakeRecords().back(), "zoWideRecoEngine 310 1");

  // Without a stop every zone's text is the script's.
  const int32_t other =
      Engine(u"Zones2", u"Zone0=1,2,3,4,a;Zone1=1,2,3,4,b", u"RecoResult := '<' + RecoResult + '>';");
  // The same vector is reused and resized to this engine's two zones.
  ASSERT_TRUE(m_->ExecuteSCORecognition(other, u"z.tif", zones)) << StringToUtf8(m_->Message);
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].Text + zones[1].Text, u"<a><b>");
}

TEST_F(TzoEngineManagerRecognition, ZoneCountsAndRefusals) {
  const struct {
    const char16_t* config;
    bool ok;
    const char16_t* message;
    const char* codes;
  } cases[] = {
      {u"Answer300=0", true, u"", "110 250 300"},
      {u"Answer300=", true, u"", "110 250 300"},
      {u"Answer300=many", false, u"Range check error", "110 250 300"},
      {u"Answer300=-2", false, u"Range check error", "110 250 300"},
      {u"FailCode=250", false,
       u"recognition engine library returned an error (250) - Exception - engine library returned an error "
       u"(250 - "
       u"test failure)",
       "110 250"},
      {u"Answer300=2;Zone0=1,2,3,4,a", false,
       u"recognition engine library returned an error (310) - Exception - engine library returned an error "
       u"(310 - "
       u"no zone 1)",
       "110 250 300 310 310"},
  };
  // n gives each case its own engine, Z0 to Z5.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(StringToUtf8(c.config));
    const int32_t id =
        Engine(u"Z" + AnsiToString(std::to_string(n++)), c.config, u"RecoResult := 'scripted';");
    // Three entries to start with, so that emptying the vector can be seen.
    TzoSCOZones zones(3);
    EXPECT_EQ(m_->ExecuteSCORecognition(id, u"z.tif", zones), c.ok);
    if (c.ok) {
      ExpectSuccess();
      EXPECT_TRUE(zones.empty());
    } else {
      EXPECT_EQ(m_->Message, c.message);
    }
    EXPECT_EQ(TakeCodes(), c.codes);
  }
}

TEST_F(TzoEngineManagerRecognition, ByNameDownloadsTheEngineFirst) {
  m_->DefEnginePath = Utf8ToString(dir_.Folder() + "plugins/");
  const String key = String(kRecoRoot) + u"Reco/";
  TzoConfigManager& cm = *m_->ConfigManager;
  // The library's MD5 hex digest, the first 32 characters of md5sum's output, is stored in upper
  // case.
  std::string digest = test::RunProgram({"md5sum", test::kTestEngine}).out.substr(0, 32);
  for (char& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // With -w0 the base64 output is a single line; the trailing newline is stripped below.
  std::string base64 = test::RunProgram({"base64", "-w0", test::kTestEngine}).out;
  while (!base64.empty() && base64.back() == '\n') base64.pop_back();
  // The library values are stored under names ending in " Win64".
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryName Win64", Variant::Text(u"zotestengine.so")));
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryHash Win64", Variant::Text(Utf8ToString(digest))));
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryData Win64", Variant::Text(Utf8ToString(base64)), u"BINARY"));
  ASSERT_TRUE(cm.SetConfigValue(key, u"LibraryConfig", Variant::Text(u"Answer200=by name")));
  ASSERT_TRUE(cm.SetConfigValue(key, u"Script", Variant::Text(u"RecoResult := RecoResult + '!';")));

  String result;
  // The by-name overload takes no field script; it downloads the engine before recognising.
  ASSERT_TRUE(m_->ExecuteRecognition(u"Reco", u"in.tif", TRect{1, 2, 3, 4}, zoLU_Inch, result))
      << StringToUtf8(m_->Message);
  // The downloaded engine runs its Script node, which appends "!".
  EXPECT_EQ(result, u"by name!");
  const std::vector<std::string> records = TakeRecords();
  ASSERT_GE(records.size(), 4u);
  // Records of the download and initialisation come first, so the unit is checked from the end:
  // 112, then 120, then 200.
  EXPECT_EQ(records[records.size() - 3], "zoWideRecoEngine 112 zoLU_Inch");

  // An engine without a node cannot be downloaded: the download's message is raised.
  try {
    (void)m_->ExecuteRecognition(u"Missing", u"in.tif", TRect{}, zoLU_Pixel, result);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_TRUE(e.Message().starts_with(u"error downloading engine from database (")) << e.what();
  }
}

TEST_F(TzoEngineManagerRecognition, ScriptsRunWhileTheRecognitionLockIsHeld) {
  // Marker files: the script creates started, and the test creates go to release it.
  const std::string started = dir_.Folder() + "started";
  const std::string go = dir_.Folder() + "go";
  // The engine script signals that it runs and then waits for the test's go.
  const int32_t id = Engine(u"Reco", u"Answer200=x",
                            u"Execute('/bin/sh', '-c \"touch " + Utf8ToString(started) + u"; while [ ! -e " +
                                Utf8ToString(go) + u" ]; do sleep 0.01; done\"');");
  String result;
  bool ok = false;
  std::atomic<bool> done{false};
  // Recognition runs on a second thread so the test can probe the lock while the script waits.
  std::thread recognition([&] {
    ok = Field(id, result);
    done = true;
  });
  while (!std::filesystem::exists(started) && !done) std::this_thread::yield();
  // The lock is probed from the main thread; if it could be taken, it is released at once.
  const bool free = m_->RecognitionLock.try_lock();
  if (free) m_->RecognitionLock.unlock();
  // Creating go lets the script end, so the thread can be joined.
  test::WriteFileBytes(go, "");
  recognition.join();
  EXPECT_FALSE(free);
  EXPECT_TRUE(ok) << StringToUtf8(m_->Message);
  // Afterwards the lock is free again.
  ASSERT_TRUE(m_->RecognitionLock.try_lock());
  m_->RecognitionLock.unlock();
}

// bracketed wraps the name in [ ], and shortForm drops the "zoLU_" prefix; for example zoLU_cm
// with both set gives "[cm]".
TEST(TzoEngineManagerLengthUnit, NamesWithAndWithoutBracketsAndPrefix) {
  const struct {
    TzoLengthUnit unit;
    bool bracketed;
    bool shortForm;
    const char* text;
  } cases[] = {
      {zoLU_cm, false, false, "zoLU_cm"},       {zoLU_cm, true, true, "[cm]"},
      {zoLU_Pixel, false, true, "Pixel"},       {zoLU_Inch, true, false, "[zoLU_Inch]"},
      {zoLU_Twips, false, false, "zoLU_Twips"}, {zoLU_m, false, true, "m"},
      {zoLU_mm, false, false, "zoLU_mm"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TzoEngineManager::LengthUnitToStr(c.unit, c.bracketed, c.shortForm), c.text) << c.text;
  }
}

}  // namespace
}  // namespace zo
