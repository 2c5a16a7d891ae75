// zoCommandLine.h: the process's command line and the start-parameter lookup over it (foundation/system).
// One process-wide command line, safe to read and replace from any thread. The host's StartParams
// and every lower unit that needs a start parameter read it through CommandLine.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

class CommandLine final {
 public:
  CommandLine() = delete;

  // An immutable snapshot of the tokens: token 0 is the program as written, then the arguments.
  using Tokens = std::shared_ptr<const std::vector<String>>;

  // Until one of the setters runs, the command line is the process's own argument vector
  // (/proc/self/cmdline), each element one token as the kernel delivered it (no second splitting).

  // Sets the command line from main's argument vector (UTF-8), one token per element.
  static void SetCommandLine(int argc, const char* const* argv);
  // Sets the command line from one text, split by TokenizeCommandLine.
  static void SetCommandLineText(StringView line);
  // Installs next and returns the previous tokens (null when none were read yet).
  static Tokens ExchangeTokens(Tokens next);
  // The current tokens; never null.
  [[nodiscard]] static Tokens CurrentTokens();

  // Splits a command-line text: characters with a code of 32 or less separate tokens outside double
  // quotes; each double quote switches quoting on or off and is dropped, so "" is an empty token.
  // Linear in the length of the text.
  [[nodiscard]] static std::vector<String> TokenizeCommandLine(StringView line);

  // The number of arguments after the program token.
  [[nodiscard]] static int32_t ParamCount();
  // Index 0: the full file name of the running program (/proc/self/exe, at most 4096 characters;
  // empty when the system cannot tell). Otherwise token Index, where a negative Index is raised by
  // one (-1 gives token 0); empty past the last token.
  [[nodiscard]] static String ParamStrW(int32_t Index);

  // Where the value begins in Arg when Arg's part before the first Separator, upper-cased, equals
  // Prefix followed by the upper-cased Name (the value is everything after that Separator); none when
  // it does not match or Separator is empty.
  [[nodiscard]] static std::optional<size_t> StartParamValueAt(StringView Arg, StringView Name, AnsiStringView Prefix,
                                                               AnsiStringView Separator);

  // Calls onMatch(value) for each argument whose part before the first Separator, upper-cased,
  // equals Prefix followed by the upper-cased Name, in command-line order, while onMatch returns
  // true. The value is everything after that Separator. An empty Separator matches nothing.
  static void ForEachStartParam(StringView Name, AnsiStringView Prefix, AnsiStringView Separator,
                                const std::function<bool(StringView)>& onMatch);

  // The value of the first argument matching with "=", as a text variant; Default unchanged (with
  // its own type) when none matches. Never throws except for allocation.
  [[nodiscard]] static Variant GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix);
};

// Replaces the process's command line with the tokens of `line` for the guard's lifetime and then
// restores the previous one; for tests. Guards must end in reverse order of their start.
class ScopedCommandLine {
 public:
  explicit ScopedCommandLine(StringView line);
  ~ScopedCommandLine();
  ScopedCommandLine(const ScopedCommandLine&) = delete;
  ScopedCommandLine& operator=(const ScopedCommandLine&) = delete;

 private:
  CommandLine::Tokens previous_;
};

}  // namespace zo
