// zoScriptFunctionsSystem.cpp: the script functions that start programs, pause, show message boxes and
// read the environment, the computer and user names and ini files (engines). Programs start with an
// argument vector, never through a shell. A message box has no one to answer it here: it is written to
// the log (standard error) and answered at once with its default button.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <thread>

#include "engines/zoScriptFunctions.h"
#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoConversion.h"
#include "foundation/text/zoTypes.h"
#include "platform/ini/zoIniFile.h"

namespace zo {

namespace {

using platform::ScriptMachine;
using K = platform::ScriptTypeKind;

constexpr int32_t kSwShow = 5;

// Text of an optional argument, or empty when the script left it out.
String OptionalText(const ScriptMachine& m, int32_t index) {
  return m.InputArgCount() > index ? m.GetInputArgAsWideString(index) : String();
}

// Boxes appear only outside service mode: without the start parameter "--svcmode", or with a value
// that reads as false.
bool ServiceMode() {
  const Variant param = CommandLine::GetStartParam(u"svcmode", Variant(false), "--");
  if (param.VarType() == kVarBoolean) return param.AsBool();
  return TzoConversion::StrToBool(TzoTypes::VarToStr(param));
}

// The id of the button a box with these flags answers when it is confirmed at once: its default
// button (MB_DEFBUTTON2 to 4) or its first one.
int32_t DefaultButton(int32_t flags) {
  // Button ids of each button set (OK, OK/Cancel, Abort/Retry/Ignore, Yes/No/Cancel, Yes/No,
  // Retry/Cancel, Cancel/Try again/Continue).
  static constexpr int32_t kButtons[][3] = {{1, 1, 1}, {1, 2, 2}, {3, 4, 5},  {6, 7, 2},
                                            {6, 7, 7}, {4, 2, 2}, {2, 10, 11}};
  const int32_t set = flags & 0x0F;
  if (set >= static_cast<int32_t>(std::size(kButtons))) return 1;
  const int32_t which = std::min((flags >> 8) & 0x0F, 2);
  return kButtons[set][which];
}

void ShowBox(StringView caption, StringView text) {
  TzoTools::ShowMessage(Variant(String(caption) + u": " + String(text)));
}

void DefineProcessFunctions(platform::Scripter& s) {
  s.DefineMethod(u"Execute", 4, K::tkEnumeration, [](ScriptMachine& m) {
     const String file = m.GetInputArgAsWideString(0);
     const int32_t state = m.InputArgCount() > 2 ? m.GetInputArgAsInteger(2) : kSwShow;
     if (!TzoFiles::FileExists(file)) return m.ReturnOutputArg(Variant(false));
     m.ReturnOutputArg(Variant(
         TzoTools::ExecAndWait(file, OptionalText(m, 1), static_cast<uint16_t>(state), OptionalText(m, 3))));
   }).SetDefaultArgs(3);
  s.DefineMethod(u"ExecuteExt", 5, K::tkEnumeration, [](ScriptMachine& m) {
     const String file = m.GetInputArgAsWideString(0);
     if (!TzoFiles::FileExists(file)) return m.ReturnOutputArg(Variant(false));
     uint32_t exitCode = 0;
     const bool started = TzoTools::ExecAndWait(file, m.GetInputArgAsWideString(1),
                                                static_cast<uint16_t>(m.GetInputArgAsInteger(2)), exitCode,
                                                m.GetInputArgAsWideString(3));
     m.ReturnOutputArg(Variant(started));
     m.SetInputArg(4, Variant::UInt32(exitCode));
   }).SetVarArgs(4);
  s.DefineMethod(u"ShellExecute", 1, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant(TzoTools::ShellExecute(m.GetInputArgAsWideString(0), kSwShow, false, true)));
  });
  s.DefineMethod(u"ShellExecuteExt", 3, K::tkEnumeration, [](ScriptMachine& m) {
    m.ReturnOutputArg(
        Variant(TzoTools::ExecProcess(m.GetInputArgAsWideString(0), m.GetInputArgAsWideString(1),
                                      static_cast<uint16_t>(m.GetInputArgAsInteger(2)), u"")));
  });
}

// Delay and Sleep are one function. A negative time returns at once instead of waiting for ever.
void Delay(ScriptMachine& m) {
  const int32_t milliseconds = m.GetInputArgAsInteger(0);
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  m.ReturnOutputArg(Variant(true));
}

void DefineEnvironmentFunctions(platform::Scripter& s) {
  s.DefineMethod(u"GetEnvironmentVar", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant(TzoTools::GetEnvironmentString(m.GetInputArgAsWideString(0))));
  });
  s.DefineMethod(u"Delay", 1, K::tkEnumeration, Delay);
  s.DefineMethod(u"Sleep", 1, K::tkEnumeration, Delay);
  s.DefineMethod(u"GetComputerName", 0, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant(TzoTools::GetComputerName())); });
  s.DefineMethod(u"GetComputerNameEx", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant(TzoTools::GetComputerNameEx(static_cast<uint32_t>(m.GetInputArgAsInteger(0)))));
  });
  s.DefineMethod(u"GetUserName", 0, K::tkString,
                 [](ScriptMachine& m) { m.ReturnOutputArg(Variant(TzoTools::GetUserName())); });
  s.DefineMethod(u"GetUserNameEx", 1, K::tkString, [](ScriptMachine& m) {
    m.ReturnOutputArg(Variant(TzoTools::GetUserNameEx(static_cast<uint32_t>(m.GetInputArgAsInteger(0)))));
  });
}

// A missing ini file reads as empty, as the profile functions read it.
platform::IniFile OpenIni(const std::filesystem::path& file) {
  std::error_code ec;
  return std::filesystem::exists(file, ec) ? platform::IniFile::Load(file) : platform::IniFile();
}

void DefineIniFunctions(platform::Scripter& s) {
  s.DefineMethod(u"ReadIni", 4, K::tkString, [](ScriptMachine& m) {
    const platform::IniFile ini = OpenIni(StringToUtf8(m.GetInputArgAsWideString(0)));
    m.ReturnOutputArg(Variant(ini.ReadString(m.GetInputArgAsWideString(1), m.GetInputArgAsWideString(2),
                                             m.GetInputArgAsWideString(3))));
  });
  s.DefineMethod(u"WriteIni", 4, K::tkEnumeration, [](ScriptMachine& m) {
    bool written = false;
    try {
      const std::filesystem::path file = StringToUtf8(m.GetInputArgAsWideString(0));
      platform::IniFile ini = OpenIni(file);
      ini.WriteString(m.GetInputArgAsWideString(1), m.GetInputArgAsWideString(2),
                      m.GetInputArgAsWideString(3));
      ini.Save(file);
      written = true;
    } catch (const std::exception&) {  // the script learns of a failed write from the result
    }
    m.ReturnOutputArg(Variant(written));
  });
}

void DefineMessageFunctions(platform::Scripter& s) {
  s.DefineMethod(u"ShowMessage", 1, K::tkVariant, [](ScriptMachine& m) {
    const String text = m.GetInputArgAsWideString(0);
    if (!ServiceMode()) ShowBox(u"Information", text);
  });
  s.DefineMethod(u"ShowMessageExt", 3, K::tkVariant, [](ScriptMachine& m) {
    const String text = m.GetInputArgAsWideString(0);
    const String caption = m.GetInputArgAsWideString(1);
    const int32_t flags = m.GetInputArgAsInteger(2);
    if (ServiceMode()) return;
    ShowBox(caption, text);
    m.ReturnOutputArg(Variant(DefaultButton(flags)));
  });
}

}  // namespace

void DefineSystemScriptFunctions(platform::Scripter& Target) {
  DefineProcessFunctions(Target);
  DefineEnvironmentFunctions(Target);
  DefineIniFunctions(Target);
  DefineMessageFunctions(Target);
}

}  // namespace zo
