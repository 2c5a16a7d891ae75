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
  static bool ExecAndWait(StringView Filename, StringView Params, uint16_t WindowState,
                          StringView WorkDirectory);
  // Starts the program as ExecAndWait does without waiting; the program is reaped in the background.
  // True when it started. Never throws.
  static bool ExecProcess(StringView Filename, StringView Params, uint16_t WindowState,
                          StringView WorkDirectory);
  // As above; ProcessHandle receives the program's process id (0 when it did not start). Creation flags
  // (Priority) have no meaning here. The id stays the caller's to use with KillProcess and
  // ProcessExists; there is nothing to close, and the program is reaped in the background once it ends.
  static bool ExecProcess(StringView Filename, StringView Params, uint32_t Priority, uint16_t WindowState,
                          uint32_t& ProcessHandle, StringView WorkDirectory);
  // Starts the command line as given: its first token (split as Params is) is the program, the rest its
  // arguments; no shell, no work directory, no wait. True when it started. Never throws.
  static bool ExecProcess(StringView CmdLine, uint16_t WindowState);

  // False for a blank command. The trimmed command is the program, or with Check the text before its
  // first blank, the rest being its arguments. With IsUrl the lower-cased program must contain
  // "http://" or "https://", else throws kMsgInvalidUrl; the arguments are then dropped. There is no
  // shell to open documents or addresses with on this system: the command is started as a program
  // (found by its path or in PATH) without waiting, and the result is whether it started, so documents
  // and addresses give false.
  static bool ShellExecute(StringView ShellCommand, uint16_t ShowCmd, bool IsUrl, bool Check);

  // There is no file manager or setup-information installer to hand files to here: always false.
  static bool ShowFileInExplorer(StringView FileName);
  static bool InstallINF(StringView PathName, uintptr_t hParent);

  // ---- Processes by name or id (read afresh from /proc) ----
  // A process matches ExeFileName when the file-name part of its executable, or its whole executable
  // text, equals the file-name part of ExeFileName, both upper-cased (KillProcess: ASCII rule;
  // ProcessExists: UpperCaseText). Neither ever touches this process itself.

  // Ends (SIGKILL) every matching process; the outcome of the last ending, false when none matched.
  // Never throws.
  static bool KillProcess(StringView ExeFileName);
  // Ends the process with this id; false for 0, for this process and when it cannot be ended.
  static bool KillProcess(uint32_t ProcessHandle);
  // True when a matching process runs. Never throws.
  [[nodiscard]] static bool ProcessExists(StringView ExeFileName);
  // True when a process with this id runs (0 gives false). Never throws.
  [[nodiscard]] static bool ProcessExists(uint32_t PID);
  // True when the process with this id runs and matches ExeFileName. Never throws.
  [[nodiscard]] static bool ProcessExists(uint32_t PID, StringView ExeFileName);
  // There are no top-level windows to post to here: always false.
  static bool RemoteCloseApplication(StringView WindowCaption);
  // Resident memory of the process in bytes (low 32 bits); 0 when it cannot be read.
  [[nodiscard]] static uint32_t GetProcessMemoryUsage(uint32_t ProcessId);
  // Resident memory of this process in bytes (low 32 bits); 0 when it cannot be read.
  [[nodiscard]] static uint32_t GetMemoryUsage();

  // The system's text for the calling thread's last error code (errno), trimmed.
  [[nodiscard]] static String GetLastErrorMessage();
};

}  // namespace zo
