// zoStartParams.h: the process's command line and the start-parameter lookups over it (host).
// StartParams is a base of the console tools object. Its class-level operations read the one
// process-wide command line of CommandLine (foundation/system), safe to read and replace from any
// thread; the two operations on
// the object reach the object's message and ini-file fields through two hooks it implements.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "foundation/system/zoCommandLine.h"
#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "foundation/text/zoVariant.h"

namespace zo {

// The section of the start-parameter ini file that holds the fallback values.
inline constexpr char16_t kStartParamIniSection[] = u"Parameters";

class StartParams {
 public:
  virtual ~StartParams() = default;

  // ---- The command line ------------------------------------------------------------------------
  // Token 0 is the program as written, tokens 1 .. ParamCount() the arguments. Until one of the
  // setters runs, the command line is the process's own argument vector (/proc/self/cmdline), each
  // element one token as the kernel delivered it: the shell or service manager has already applied
  // its quoting, so the elements are not split or unquoted again.

  // Sets the command line from main's argument vector (UTF-8), one token per element.
  static void SetCommandLine(int argc, const char* const* argv);
  // Sets the command line from one text, split by TokenizeCommandLine.
  static void SetCommandLineText(StringView line);

  // Splits a command-line text by the program's rule: characters with a code of 32 or less separate
  // tokens outside double quotes; each double quote switches quoting on or off and is dropped, so
  // "" is an empty token. Linear in the length of the text.
  [[nodiscard]] static std::vector<String> TokenizeCommandLine(StringView line);

  // The number of arguments after the program token.
  [[nodiscard]] static int32_t ParamCount();
  // Index 0: the full file name of the program (at most 4096 characters; empty when the system
  // cannot tell). Otherwise token Index, where a negative Index is raised by one (-1 gives token 0);
  // empty past the last token.
  [[nodiscard]] static String ParamStrW(int32_t Index);

  // ---- Lookups ---------------------------------------------------------------------------------
  // An argument matches when its part before the first separator, upper-cased, equals Prefix
  // followed by the upper-cased Name (the prefix is taken as it stands); its value is everything
  // after that separator. Arguments without the separator never match.

  // The value of the first argument matching with "=", as a text variant; Default unchanged (with its
  // own type) when none matches. Never throws except for allocation.
  [[nodiscard]] static Variant GetStartParam(StringView Name, const Variant& Default, AnsiStringView Prefix);
  // As GetStartParam, but the value is converted to ResultType by the canonical text forms (kVarNull
  // means the type of Default; integer codes give a 64-bit integer, floating codes a double).
  [[nodiscard]] static Variant GetStartParamEx(StringView Name, const Variant& Default, AnsiStringView Prefix,
                                               TVarType ResultType);
  // Empties Values and adds the value of every argument matching with "=", in command-line order.
  // Returns true.
  static bool GetStartParams(StringView Name, TStrings& Values, AnsiStringView Prefix);
  // The elements as one text: each in double quotes after Prefix, separated by one blank. Elements
  // are not escaped.
  [[nodiscard]] static String BuildParamString(std::span<const String> Params, AnsiStringView Prefix);
  // True when the only argument is exactly "/?", "-?" or "--?".
  [[nodiscard]] static bool GetHelpStartParamState();

  // ---- On the object ---------------------------------------------------------------------------

  // Empties the message, then: the first argument matching with ParamValueSeparator, converted to the
  // type of Default by the canonical text forms; else, when the object's start-parameter ini file is
  // set and exists and its section "Parameters" holds a value named Name, that value read by the type
  // of Default (integer kinds 2, 3, 17 to 20 as a 32-bit integer, Boolean as a Boolean, all else as
  // text); else Default. An exception sets the message to its text and the result stays what it was.
  [[nodiscard]] Variant GetStartParameter(StringView Name, const Variant& Default, AnsiStringView ParamPrefix,
                                          AnsiStringView ParamValueSeparator);
  // As GetStartParams, but swallows every exception; always true.
  bool GetStartParameters(StringView Name, TStrings& Values, AnsiStringView Prefix) noexcept;

 protected:
  // The object's last error text (its Message field).
  virtual void SetStartParamMessage(String Text) = 0;
  // The ini file consulted for missing start parameters (its DefaultStartParamIni field).
  [[nodiscard]] virtual String GetDefaultStartParamIni() const = 0;
};

// ScopedCommandLine (the test guard) comes with foundation/system/zoCommandLine.h.

}  // namespace zo
