#include "host/zoStartParams.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

#include "foundation/text/zoCase.h"
#include "platform/ini/zoIniFile.h"

namespace zo {
namespace {

using Tokens = std::shared_ptr<const std::vector<String>>;

constexpr size_t kMaxModuleName = 4096;

// ---- Stand-ins for the shared text conversions ---------------------------------------------------
// Local forms of the trimming, truth-word, integer, real and variant conversions of the text
// foundation, restricted to what the lookups need.

StringView TrimBlanks(StringView s) noexcept {
  size_t begin = 0;
  size_t end = s.size();
  while (begin < end && s[begin] <= 32) ++begin;
  while (end > begin && s[end - 1] <= 32) --end;
  return s.substr(begin, end - begin);
}

bool StrToBool(StringView text) {
  String upper(TrimBlanks(text));
  for (char16_t& c : upper) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
  static constexpr const char16_t* kTruthWords[] = {
      u"JA",  u"YES",     u"OK",  u"1",  u"X",  u"TRUE", u"WAHR", u"RICHTIG", u"KORREKT", u"RIGHT", u"YAP",
      u"OUI", u"CORRECT", u"JAU", u"YO", u"JO", u"YEP",  u"YEPP", u"YAPP",    u"YUP",     u"Y"};
  for (const char16_t* word : kTruthWords) {
    if (upper == word) return true;
  }
  return false;
}

int DigitValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return 99;
}

// Leading blanks, optional sign, decimal digits (signed 64-bit range) or up to 16 hexadecimal digits
// after "$", "x", "X", "0x" or "0X" (two's complement), nothing after.
std::optional<int64_t> ReadInteger(StringView s) noexcept {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  bool negative = false;
  if (!s.empty() && (s.front() == u'+' || s.front() == u'-')) {
    negative = s.front() == u'-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (s.starts_with(u"0x") || s.starts_with(u"0X")) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s.front() == u'$' || s.front() == u'x' || s.front() == u'X')) {
    base = 16;
    s.remove_prefix(1);
  }
  if (s.empty() || (base == 16 && s.size() > 16)) return std::nullopt;
  uint64_t value = 0;
  for (const char16_t c : s) {
    const int digit = DigitValue(c);
    if (digit >= base) return std::nullopt;
    if (base == 10 && value > (uint64_t{1} << 63) / 10) return std::nullopt;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  if (base == 10 && value > (uint64_t{1} << 63) - (negative ? 0 : 1)) return std::nullopt;
  if (negative) value = 0 - value;
  return static_cast<int64_t>(value);
}

// Optional blanks and sign, digits, optional "." and digits, optional exponent with at least one
// digit, nothing after; a mantissa without digits reads as 0.
std::optional<double> ReadReal(StringView s) {
  while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  bool negative = false;
  size_t i = 0;
  if (s[i] == u'+' || s[i] == u'-') negative = s[i++] == u'-';
  std::string number;
  auto digits = [&] {
    const size_t start = i;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') number += static_cast<char>(s[i++]);
    return i - start;
  };
  const size_t intDigits = digits();
  size_t fracDigits = 0;
  if (i < s.size() && s[i] == u'.') {
    number += '.';
    ++i;
    fracDigits = digits();
  }
  const bool hasMantissa = intDigits + fracDigits > 0;
  if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
    number += 'e';
    if (++i < s.size() && (s[i] == u'+' || s[i] == u'-')) number += static_cast<char>(s[i++]);
    if (digits() == 0) return std::nullopt;
  } else if (!hasMantissa && number.empty()) {
    return std::nullopt;  // a lone sign
  }
  if (i != s.size()) return std::nullopt;
  if (!hasMantissa) return 0.0;
  double value = 0;
  const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return negative ? -value : value;
}

// The decimal separator is the one of "," and "." that comes last and occurs once; the other is a
// thousands separator.
double StrToReal(StringView text, double dflt) {
  String s(text);
  const size_t dots = static_cast<size_t>(std::count(s.begin(), s.end(), u'.'));
  const size_t commas = static_cast<size_t>(std::count(s.begin(), s.end(), u','));
  auto dropAll = [&s](char16_t c) { s.erase(std::remove(s.begin(), s.end(), c), s.end()); };
  if (dots > 0 && commas > 0) {
    const size_t lastDot = s.rfind(u'.');
    const size_t lastComma = s.rfind(u',');
    if (lastDot < lastComma && commas == 1) {
      dropAll(u'.');
      std::replace(s.begin(), s.end(), u',', u'.');
    } else if (lastComma < lastDot && dots == 1) {
      dropAll(u',');
    }
  } else if (commas > 0) {
    std::replace(s.begin(), s.end(), u',', u'.');
  }
  if (s.empty()) return dflt;
  return ReadReal(s).value_or(dflt);
}

int64_t StrToInt(StringView text, int64_t errorVal) {
  if (text.find(u'.') == StringView::npos) return text.empty() ? 0 : ReadInteger(text).value_or(errorVal);
  const double value = StrToReal(text, 0);
  if (value != std::trunc(value) || !(std::fabs(value) < 9.2e18)) return errorVal;
  return static_cast<int64_t>(value);
}

// "yyyy-mm-dd" or "dd.mm.yyyy", optionally followed by a blank and "hh:nn:ss"; day 0 otherwise.
double StrToDateTime(StringView text) {
  auto number = [](StringView s, size_t pos, size_t len) -> int {
    int v = 0;
    for (size_t i = pos; i < pos + len; ++i) {
      if (s[i] < u'0' || s[i] > u'9') return -1;
      v = v * 10 + (s[i] - u'0');
    }
    return v;
  };
  text = TrimBlanks(text);
  const StringView date = text.substr(0, std::min<size_t>(text.size(), 10));
  if (date.size() != 10) return 0;
  const bool iso = date[4] == u'-' && date[7] == u'-';
  if (!iso && !(date[2] == u'.' && date[5] == u'.')) return 0;
  const int y = iso ? number(date, 0, 4) : number(date, 6, 4);
  const int m = iso ? number(date, 5, 2) : number(date, 3, 2);
  const int d = iso ? number(date, 8, 2) : number(date, 0, 2);
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(m)),
                                        std::chrono::day(static_cast<unsigned>(d))};
  if (y < 0 || m < 0 || d < 0 || !ymd.ok()) return 0;
  double days = static_cast<double>(std::chrono::sys_days(ymd).time_since_epoch().count()) + 25569.0;
  const StringView rest = text.substr(10);
  if (rest.size() == 9 && rest[0] == u' ' && rest[3] == u':' && rest[6] == u':') {
    const int h = number(rest, 1, 2), n = number(rest, 4, 2), sec = number(rest, 7, 2);
    if (h < 0 || h > 23 || n < 0 || n > 59 || sec < 0 || sec > 59) return 0;
    days += (h * 3600 + n * 60 + sec) / 86400.0;
  } else if (!rest.empty()) {
    return 0;
  }
  return days;
}

Variant StrToVarExt(StringView value, TVarType code) {
  switch (code) {
    case kVarEmpty:
    case kVarNull:
      return value.empty() ? Variant::Null() : Variant::Text(value);
    case kVarSmallInt:
    case kVarInt:
    case kVarShortInt:
    case kVarByte:
    case kVarWord:
    case kVarLongWord:
    case kVarInt64:
    case kVarUInt64:
      return Variant::Int64(StrToInt(value, -1));
    case kVarSingle:
    case kVarDouble:
    case kVarCurrency:
      return Variant::Double(StrToReal(value, 0));
    case kVarDate:
      return Variant::Date(StrToDateTime(value));
    case kVarBoolean:
      return Variant::Bool(StrToBool(value));
    default:
      return Variant::Text(value);
  }
}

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
    result = StrToVarExt(value, type);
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
  return String(TrimBlanks(result));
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
      result = StrToVarExt(value, Default.VarType());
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
