// zoProcessTools.h: starting programs, shell commands and the last system error text (foundation/system).
// ProcessTools is stateless and reentrant; reach it through TzoTools (zoToolsEvo2.h). Programs start
// with an argument vector, never through a shell: Params is split into arguments as a command line is
// (blanks separate outside double quotes, which are dropped). A started program gets no terminal of
// ours: its standard streams are discarded. Window states and show codes have no meaning here.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoText.h"

namespace zo {

inline constexpr std::string_view kMsgInvalidUrl = "invalid url";

class ProcessTools {
 public:
  // Sets ExitCode to 0, starts Filename with the arguments of Params in WorkDirectory (the caller's
  // folder when empty) and waits for its end; ExitCode then holds its exit code (128 + signal for a
  // program ended by a signal). True when the program started. Never throws.
  static bool ExecAndWait(StringView Filename, StringView Params, uint16_t WindowState, uint32_t& ExitCode,
                          StringView WorkDirectory);
  static bool ExecAndWait(StringView Filename, StringView Params, uint16_t WindowState, StringView WorkDirectory);
  // Starts the program as ExecAndWait does without waiting; the program is reaped in the background.
  // True when it started. Never throws.
  static bool ExecProcess(StringView Filename, StringView Params, uint16_t WindowState, StringView WorkDirectory);

  // False for a blank command. The trimmed command is the program, or with Check the text before its
  // first blank, the rest being its arguments. With IsUrl the lower-cased program must contain
  // "http://" or "https://", else throws kMsgInvalidUrl; the arguments are then dropped. There is no
  // shell to open documents or addresses with on this system: the command is started as a program
  // (found by its path or in PATH) without waiting, and the result is whether it started, so documents
  // and addresses give false.
  static bool ShellExecute(StringView ShellCommand, uint16_t ShowCmd, bool IsUrl, bool Check);

  // The system's text for the calling thread's last error code (errno), trimmed.
  [[nodiscard]] static String GetLastErrorMessage();
};

}  // namespace zo
