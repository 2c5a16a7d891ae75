#include "host/zoStartParams.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

#include "foundation/text/zoCase.h"
#include "foundation/text/zoStringCore.h"
#include "foundation/text/zoTypes.h"
#include "platform/ini/zoIniFile.h"

namespace zo {
namespace {

using Tokens = std::shared_ptr<const std::vector<String>>;

constexpr size_t kMaxModuleName = 4096;

// ---- The process-wide command line ---------------------------------------------------------------

struct CommandLineStore {
  std::mutex mutex;
  Tokens tokens;  // null until first read or set
};

CommandLineStore& Store() {
  static CommandLineStore store;
  return store;
}

// The kernel's copy of the argument vector: NUL-terminated UTF-8 elements.
Tokens ReadProcessCommandLine() {
  auto tokens = std::make_shared<std::vector<String>>();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    if (end == std::string::npos) end = bytes.size();
    tokens->push_back(Utf8ToString(std::string_view(bytes).substr(start, end - start)));
    start = end + 1;
  }
  return tokens;
}

Tokens CurrentTokens() {
  CommandLineStore& store = Store();
  const std::scoped_lock lock(store.mutex);
  if (!store.tokens) store.tokens = ReadProcessCommandLine();
  return store.tokens;
}

Tokens ExchangeTokens(Tokens next) {
  CommandLineStore& store = Store();
  const std::scoped_lock lock(store.mutex);
  store.tokens.swap(next);
  return next;
}

// Calls onMatch(value) for every matching argument in order while it returns true.
template <class OnMatch>
void ForEachMatch(StringView Name, AnsiStringView Prefix, AnsiStringView Separator, OnMatch&& onMatch) {
  if (Separator.empty()) return;
  const String key = AnsiToString(Prefix) + UpperCaseText(Name);
  const String separator = AnsiToString(Separator);
  const Tokens tokens = CurrentTokens();
  for (size_t i = 1; i < tokens->size(); ++i) {
    const StringView arg = (*tokens)[i];
    // Upper-casing keeps the length, so only a name part as long as the key can match.
    const size_t at = arg.find(separator);
    if (at != key.size() || UpperCaseText(arg.substr(0, at)) != key) continue;
    if (!onMatch(arg.substr(at + separator.size()))) return;
  }
}

bool IsIniIntegerType(TVarType code) noexcept {
  return code == kVarSmallInt || code == kVarInt || (code >= kVarByte && code <= kVarInt64);
}

// The ini value, read by the type of Default.
Variant ReadIniValue(const platform::IniFile& ini, StringView Name, const Variant& Default) {
  if (IsIniIntegerType(Default.VarType())) {
    return Variant::Int32(ini.ReadInteger(kStartParamIniSection, Name, Default.AsInt32()));
  }
  if (Default.VarType() == kVarBoolean) {
    return Variant::Bool(ini.ReadBool(kStartParamIniSection, Name, Default.AsBool()));
  }
  return Variant::Text(ini.ReadString(kStartParamIniSection, Name, u""));
}

}  // namespace

void StartParams::SetCommandLine(int argc, const char* const* argv) {
  auto tokens = std::make_shared<std::vector<String>>();
  for (int i = 0; i < argc; ++i) tokens->push_back(Utf8ToString(argv[i] != nullptr ? argv[i] : ""));
  ExchangeTokens(std::move(tokens));
}

void StartParams::SetCommandLineText(StringView line) {
  ExchangeTokens(std::make_shared<const std::vector<String>>(TokenizeCommandLine(line)));
}

std::vector<String> StartParams::TokenizeCommandLine(StringView line) {
  std::vector<String> tokens;
  size_t i = 0;
  while (true) {
    while (i < line.size() && line[i] <= 32) ++i;
    if (i == line.size()) return tokens;
    String token;
    bool quoted = false;
    for (; i < line.size() && (quoted || line[i] > 32); ++i) {
      if (line[i] == u'"') {
        quoted = !quoted;
      } else {
        token += line[i];
      }
    }
    tokens.push_back(std::move(token));
  }
}

int32_t StartParams::ParamCount() {
  const Tokens tokens = CurrentTokens();
  return tokens->empty() ? 0 : static_cast<int32_t>(tokens->size() - 1);
}

String StartParams::ParamStrW(int32_t Index) {
  if (Index == 0) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    String name = ec ? String() : Utf8ToString(exe.string());
    if (name.size() > kMaxModuleName) name.resize(kMaxModuleName);
    return name;
  }
  const int64_t token = Index < 0 ? int64_t{Index} + 1 : Index;
  const Tokens tokens = CurrentTokens();
  if (token < 0 || static_cast<uint64_t>(token) >= tokens->size()) return {};
  return (*tokens)[static_cast<size_t>(token)];
}

Variant StartParams::GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix) {
  Variant result = Default;
  ForEachMatch(Name, Prefix, "=", [&result](StringView value) {
    result = Variant::Text(value);
    return false;
  });
  return result;
}

Variant StartParams::GetStartParamEx(StringView Name, const Variant& Default, AnsiStringView Prefix,
                                     TVarType ResultType) {
  const TVarType type = ResultType == kVarNull ? Default.VarType() : ResultType;
  Variant result = Default;
  ForEachMatch(Name, Prefix, "=", [&result, type](StringView value) {
    result = TzoTypes::StrToVarExt(value, type);
    return false;
  });
  return result;
}

bool StartParams::GetStartParams(StringView Name, TStrings& Values, AnsiStringView Prefix) {
  Values.Clear();
  ForEachMatch(Name, Prefix, "=", [&Values](StringView value) {
    Values.Add(String(value));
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
  return String(strings_detail::TrimView(StringView(result)));
}

bool StartParams::GetHelpStartParamState() {
  const Tokens tokens = CurrentTokens();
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
    ForEachMatch(Name, ParamPrefix, ParamValueSeparator, [&](StringView value) {
      result = TzoTypes::StrToVarExt(value, Default.VarType());
      matched = true;
      return false;
    });
    const String iniName = matched ? String() : GetDefaultStartParamIni();
    if (!iniName.empty()) {
      const std::filesystem::path iniPath(StringToUtf8(iniName));
      std::error_code ec;
      if (std::filesystem::is_regular_file(iniPath, ec)) {
        const platform::IniFile ini = platform::IniFile::Load(iniPath);
        if (ini.ValueExists(kStartParamIniSection, Name)) result = ReadIniValue(ini, Name, Default);
      }
    }
  } catch (const std::exception& e) {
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

ScopedCommandLine::ScopedCommandLine(StringView line)
    : previous_(ExchangeTokens(
          std::make_shared<const std::vector<String>>(StartParams::TokenizeCommandLine(line)))) {}

ScopedCommandLine::~ScopedCommandLine() { ExchangeTokens(std::move(previous_)); }

}  // namespace zo
