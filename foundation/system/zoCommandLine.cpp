/*
 * Keeps one process-wide token list behind a mutex as an immutable shared vector, so readers hold
 * a snapshot that a later replacement cannot change. The list is read lazily from
 * /proc/self/cmdline on first use, unless SetCommandLine, SetCommandLineText or ScopedCommandLine
 * installs one first through ExchangeTokens. Start-parameter lookups match each argument's name
 * part, upper-cased, against a prefix plus name, and hand the text after the separator to a
 * callback.
 */
#include "foundation/system/zoCommandLine.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

#include "foundation/text/zoCase.h"

namespace zo {
namespace {

// Upper bound, in characters, on the program name returned by ParamStrW(0).
constexpr size_t kMaxModuleName = 4096;

struct CommandLineStore {
  std::mutex mutex;
  // A reset to null, as ScopedCommandLine may restore, makes the next CurrentTokens read /proc
  // again.
  CommandLine::Tokens tokens;  // null until first read or set
};

CommandLineStore& Store() {
  // A function-local static, so the store is built on first use whatever the order of static
  // initialisation.
  static CommandLineStore store;
  return store;
}

// The kernel's copy of the argument vector: NUL-terminated UTF-8 elements.
CommandLine::Tokens ReadProcessCommandLine() {
  auto tokens = std::make_shared<std::vector<String>>();
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find('\0', start);
    // The last element has no NUL of its own, so the end of the data closes it.
    if (end == std::string::npos) end = bytes.size();
    tokens->push_back(Utf8ToString(std::string_view(bytes).substr(start, end - start)));
    start = end + 1;
  }
  return tokens;
}

// Where the value of arg begins when its part before the first separator, upper-cased, is key.
std::optional<size_t> ValueStart(StringView arg, StringView key, StringView separator) {
  // Upper-casing keeps the length, so only a name part as long as the key can match.
  const size_t at = arg.find(separator);
  // This also rejects a missing separator (npos). For example, "-port=80" against key "-PORT"
  // gives 5 == 5, "-PORT" matches, and the value starts at 6, giving "80".
  if (at != key.size() || UpperCaseText(arg.substr(0, at)) != key) return std::nullopt;
  return at + separator.size();
}

}  // namespace

CommandLine::Tokens CommandLine::CurrentTokens() {
  CommandLineStore& store = Store();
  const std::scoped_lock lock(store.mutex);
  // The lazy read happens under the lock, so concurrent first callers read the file only once.
  if (!store.tokens) store.tokens = ReadProcessCommandLine();
  return store.tokens;
}

CommandLine::Tokens CommandLine::ExchangeTokens(Tokens next) {
  CommandLineStore& store = Store();
  const std::scoped_lock lock(store.mutex);
  store.tokens.swap(next);
  return next;
}

void CommandLine::SetCommandLine(int argc, const char* const* argv) {
  auto tokens = std::make_shared<std::vector<String>>();
  // A null argv element becomes an empty token rather than being skipped, so token indexes keep
  // matching argv.
  for (int i = 0; i < argc; ++i) tokens->push_back(Utf8ToString(argv[i] != nullptr ? argv[i] : ""));
  ExchangeTokens(std::move(tokens));
}

void CommandLine::SetCommandLineText(StringView line) {
  ExchangeTokens(std::make_shared<const std::vector<String>>(TokenizeCommandLine(line)));
}

std::vector<String> CommandLine::TokenizeCommandLine(StringView line) {
  std::vector<String> tokens;
  size_t i = 0;
  while (true) {
    while (i < line.size() && line[i] <= 32) ++i;
    // Only blanks remain, so no empty token is added at the end.
    if (i == line.size()) return tokens;
    String token;
    bool quoted = false;
    // Inside quotes the token runs through blanks. An unclosed quote runs to the end of the text.
    // For example, `x"y z" ""` gives "xy z" and "".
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

int32_t CommandLine::ParamCount() {
  const Tokens tokens = CurrentTokens();
  // An empty token list, from an empty /proc file or an empty text, counts as no arguments.
  return tokens->empty() ? 0 : static_cast<int32_t>(tokens->size() - 1);
}

String CommandLine::ParamStrW(int32_t Index) {
  // Index 0 ignores the tokens and asks the system for the running executable.
  if (Index == 0) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    String name = ec ? String() : Utf8ToString(exe.string());
    if (name.size() > kMaxModuleName) name.resize(kMaxModuleName);
    return name;
  }
  // Index −1 reads token 0. Anything below −1 stays negative and gives an empty text.
  const int64_t token = Index < 0 ? int64_t{Index} + 1 : Index;
  const Tokens tokens = CurrentTokens();
  if (token < 0 || static_cast<uint64_t>(token) >= tokens->size()) return {};
  return (*tokens)[static_cast<size_t>(token)];
}

std::optional<size_t> CommandLine::StartParamValueAt(StringView Arg, StringView Name, AnsiStringView Prefix,
                                                     AnsiStringView Separator) {
  if (Separator.empty()) return std::nullopt;
  return ValueStart(Arg, AnsiToString(Prefix) + UpperCaseText(Name), AnsiToString(Separator));
}

void CommandLine::ForEachStartParam(StringView Name, AnsiStringView Prefix, AnsiStringView Separator,
                                    const std::function<bool(StringView)>& onMatch) {
  if (Separator.empty()) return;
  const String key = AnsiToString(Prefix) + UpperCaseText(Name);
  const String separator = AnsiToString(Separator);
  const Tokens tokens = CurrentTokens();
  // Starts at 1 so that the program token never matches.
  for (size_t i = 1; i < tokens->size(); ++i) {
    const StringView arg = (*tokens)[i];
    const std::optional<size_t> value = ValueStart(arg, key, separator);
    if (value && !onMatch(arg.substr(*value))) return;
  }
}

Variant CommandLine::GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix) {
  Variant result = Default;
  // Returning false stops at the first match, so a later repeat of the name is ignored.
  ForEachStartParam(Name, Prefix, "=", [&result](StringView value) {
    result = Variant::Text(value);
    return false;
  });
  return result;
}

// Installs the new tokens and keeps the previous snapshot, which may be null, for the destructor
// to put back.
ScopedCommandLine::ScopedCommandLine(StringView line)
    : previous_(CommandLine::ExchangeTokens(
          std::make_shared<const std::vector<String>>(CommandLine::TokenizeCommandLine(line)))) {}

ScopedCommandLine::~ScopedCommandLine() { CommandLine::ExchangeTokens(std::move(previous_)); }

}  // namespace zo
