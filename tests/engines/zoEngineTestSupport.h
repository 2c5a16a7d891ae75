// zoEngineTestSupport.h: a manager on a temp SQLite configuration and the test engine library variants
// (tests/engines).
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoCase.h"
#include "tests/support/zoConfigTestSupport.h"
#include "tests/support/zoTestSupport.h"

namespace zo::test {

// The built variants of plugins/testengine.
inline const std::string kTestEngine = ZO_TESTENGINE;                      // both flavours
inline const std::string kTestEngineStdCall = ZO_TESTENGINE_STDCALL;       // both, with zoSTDCALLSupport
inline const std::string kTestEngineWide = ZO_TESTENGINE_WIDE;             // UTF-16 entries only
inline const std::string kTestEngineNoVersion = ZO_TESTENGINE_NOVERSION;  // both, no .zoversion

// The tools' forms of a library file for an engine node: its MD5 in upper case and its Base64 text.
inline String Md5Of(const std::string& file) {
  return UpperCaseText(Utf8ToString(RunProgram({"md5sum", file}).out.substr(0, 32)));
}
inline String Base64Of(const std::string& file) {
  std::string text = RunProgram({"base64", "-w0", file}).out;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return Utf8ToString(text);
}

// A manager per test on its own database, its plug-in folder below the temp folder, and the test
// engine's switches in ZO_TESTENGINE_CONFIG (the record file always among them).
class EngineFixture : public testing::Test {
 protected:
  EngineFixture() : env_("XDG_DATA_HOME", dir_.Folder() + "xdg") { SetSwitches(""); }

  std::string Db() const { return dir_.Folder() + "zocfg.db"; }
  String Conn() const { return Utf8ToString("Provider=SQLite;Data Source=" + Db()); }
  std::unique_ptr<TzoEngineManager> Open() {
    return std::make_unique<TzoEngineManager>(Conn(), FastSettings());
  }
  std::string RecordFile() const { return dir_.Folder() + "record.txt"; }

  // Replaces the environment's switches; the record file is always kept.
  void SetSwitches(const std::string& switches) {
    const std::string all = "RecordFile=" + RecordFile() + (switches.empty() ? "" : ";" + switches);
    env_.Set("ZO_TESTENGINE_CONFIG", all.c_str());
  }

  // A private copy of a library variant: each copy is loaded as its own module with its own state.
  std::string CopyLibrary(const std::string& variant, const std::string& name) {
    const std::string copy = dir_.Folder() + name;
    std::filesystem::copy_file(variant, copy, std::filesystem::copy_options::overwrite_existing);
    return copy;
  }

  // Registers a copy of variant as engine name; returns its id.
  int32_t Register(TzoEngineManager& m, const std::string& variant, const String& name,
                   TEngineType type = zoET_ConversionEngine, bool unicode = true, const String& config = u"") {
    const std::string lib = CopyLibrary(variant, StringToUtf8(name) + ".so");
    EXPECT_TRUE(m.RegisterEngine(name, "ID" + StringToUtf8(name), u"desc", Utf8ToString(lib), config, u"", 1.0, 2.0,
                                 "HASH", u"/norvo/Engines/Conversion/" + name + u"/", type, unicode));
    return m.GetEngineIntId(type, name);
  }

  // An engine id an operation must refuse, and the Message it leaves.
  struct GuardCase {
    int32_t id;
    const char16_t* message;
  };
  // The engine-id guards every engine operation checks first: ids outside the list, an engine of
  // another type, one unregistered, one never initialised.
  static std::vector<GuardCase> GuardCases(const TzoEngineManager& m, int32_t wrongType, int32_t unregistered,
                                           int32_t uninitialised) {
    return {{-1, u"bad engineid selected"},
            {static_cast<int32_t>(m.Engines.size()), u"bad engineid selected"},
            {wrongType, u"wrong engine type selected"},
            {unregistered, u"engine is not registered"},
            {uninitialised, u"engine is not initialized"}};
  }

  // The record file's lines ("<entry> <code> <data>"), then forgets them.
  std::vector<std::string> TakeRecords() {
    std::vector<std::string> lines;
    std::istringstream in(std::filesystem::exists(RecordFile()) ? ReadFileBytes(RecordFile()) : std::string());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::filesystem::remove(RecordFile());
    return lines;
  }
  // Only the codes of the recorded calls, blank-separated.
  std::string TakeCodes() {
    std::string codes;
    for (const std::string& line : TakeRecords()) {
      std::istringstream fields(line);
      std::string entry;
      std::string code;
      fields >> entry >> code;
      codes += (codes.empty() ? "" : " ") + code;
    }
    return codes;
  }

  TempDir dir_;
  ScopedEnv env_;
};

}  // namespace zo::test
