/*
 * Forwards the command-line operations to CommandLine and adds the start-parameter lookups on top
 * of it. The class-level lookups walk the matching arguments with ForEachStartParam.
 * GetStartParameter falls back to the ini file that GetDefaultStartParamIni names when no argument
 * matches. The object's operations report failures through SetStartParamMessage instead of
 * throwing.
 */
#include "host/zoStartParams.h"

#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"
#include "platform/ini/zoIniFile.h"

namespace zo {
namespace {

// Small and plain integers and every code from kVarByte to kVarInt64 inclusive count as integer
// kinds; the range test depends on those codes standing next to each other.
bool IsIniIntegerType(TVarType code) noexcept {
  return code == kVarSmallInt || code == kVarInt || (code >= kVarByte && code <= kVarInt64);
}

// The ini value, read by the type of Default.
Variant ReadIniValue(const platform::IniFile& ini, StringView Name, const Variant& Default) {
  if (IsIniIntegerType(Default.VarType())) {
    // Integer kinds are read as a 32-bit integer whatever their width, with Default's value as the
    // fallback.
    return Variant::Int32(ini.ReadInteger(kStartParamIniSection, Name, Default.AsInt32()));
  }
  if (Default.VarType() == kVarBoolean) {
    return Variant::Bool(ini.ReadBool(kStartParamIniSection, Name, Default.AsBool()));
  }
  // Every other type, floating ones included, comes back as text; GetStartParameter calls this
  // only after ValueExists, so the empty fallback is not reached from there.
  return Variant::Text(ini.ReadString(kStartParamIniSection, Name, u""));
}

}  // namespace

void StartParams::SetCommandLine(int argc, const char* const* argv) { CommandLine::SetCommandLine(argc, argv); }

void StartParams::SetCommandLineText(StringView line) { CommandLine::SetCommandLineText(line); }

std::vector<String> StartParams::TokenizeCommandLine(StringView line) {
  return CommandLine::TokenizeCommandLine(line);
}

int32_t StartParams::ParamCount() { return CommandLine::ParamCount(); }

String StartParams::ParamStrW(int32_t Index) { return CommandLine::ParamStrW(Index); }

Variant StartParams::GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix) {
  return CommandLine::GetStartParam(Name, Default, Prefix);
}

Variant StartParams::GetStartParamEx(StringView Name, const Variant& Default, AnsiStringView Prefix,
                                     TVarType ResultType) {
  // kVarNull stands for Default's own type.
  const TVarType type = ResultType == kVarNull ? Default.VarType() : ResultType;
  Variant result = Default;
  CommandLine::ForEachStartParam(Name, Prefix, "=", [&result, type](StringView value) {
    result = TzoTypes::StrToVarExt(value, type);
    // Returning false ends the walk at the first match; when nothing matches, result keeps Default
    // with its own type.
    return false;
  });
  return result;
}

bool StartParams::GetStartParams(StringView Name, TStrings& Values, AnsiStringView Prefix) {
  Values.Clear();
  CommandLine::ForEachStartParam(Name, Prefix, "=", [&Values](StringView value) {
    Values.Add(String(value));
    // Returning true keeps the walk going, so every match is collected in command-line order.
    return true;
  });
  return true;
}

String StartParams::BuildParamString(std::span<const String> Params, AnsiStringView Prefix) {
  const String prefix = AnsiToString(Prefix);
  String result;
  for (const String& param : Params) {
    result += u'"';
    result += prefix;
    result += param;
    result += u"\" ";
  }
  // Every element leaves a trailing blank, which the trim removes: {"a", "b"} with Prefix "-"
  // gives "-a" "-b" with no blank at the end, and an empty span gives empty text.
  return String(strings_detail::TrimView(StringView(result)));
}

bool StartParams::GetHelpStartParamState() {
  const CommandLine::Tokens tokens = CommandLine::CurrentTokens();
  // Two tokens means the program and exactly one argument; any further argument turns the help
  // request off.
  if (tokens->size() != 2) return false;
  const String& arg = (*tokens)[1];
  return arg == u"/?" || arg == u"-?" || arg == u"--?";
}

Variant StartParams::GetStartParameter(StringView Name, const Variant& Default, AnsiStringView ParamPrefix,
                                       AnsiStringView ParamValueSeparator) {
  SetStartParamMessage(String());
  Variant result = Default;
  try {
    bool matched = false;
    CommandLine::ForEachStartParam(Name, ParamPrefix, ParamValueSeparator, [&](StringView value) {
      result = TzoTypes::StrToVarExt(value, Default.VarType());
      matched = true;
      return false;
    });
    // The ini file is consulted only when no argument matched, so a command-line value always wins
    // over the file.
    const String iniName = matched ? String() : GetDefaultStartParamIni();
    if (!iniName.empty()) {
      const std::filesystem::path iniPath(StringToUtf8(iniName));
      std::error_code ec;
      // The error_code form does not throw: a missing or unreadable path skips the ini lookup and
      // leaves the result as Default.
      if (std::filesystem::is_regular_file(iniPath, ec)) {
        const platform::IniFile ini = platform::IniFile::Load(iniPath);
        if (ini.ValueExists(kStartParamIniSection, Name)) result = ReadIniValue(ini, Name, Default);
      }
    }
  } catch (const std::exception& e) {
    // A failed conversion or ini load keeps the result set before the failure, and only the
    // message reports it.
    SetStartParamMessage(Utf8ToString(e.what()));
  }
  return result;
}

bool StartParams::GetStartParameters(StringView Name, TStrings& Values, AnsiStringView Prefix) noexcept {
  try {
    GetStartParams(Name, Values, Prefix);
  } catch (...) {  // the caller asked for a quiet lookup: a partial list is all it gets
  }
  return true;
}

}  // namespace zo
