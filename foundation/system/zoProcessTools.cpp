/*
 * Maps ProcessTools calls onto the platform process layer. Each starter builds an argument vector
 * (the program first, then Params split by the command-line tokenizer) and options that set the
 * work folder and discard output, then either runs and waits or only starts. Name lookups read the
 * process list afresh on every call and compare upper-cased executable names. Id calls refuse 0
 * and ids above INT32_MAX before converting to int. Window states, priorities and show codes are
 * accepted and ignored, and platform exceptions become false or 0; ShellExecute's invalid-URL
 * exception is the one raised to callers.
 */
#include "foundation/system/zoProcessTools.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "platform/process/zoProcess.h"
#include "platform/process/zoProcessTable.h"

namespace zo {
namespace {

platform::ProcessOptions Options(StringView workDirectory) {
  platform::ProcessOptions options;
  options.workingFolder = StringToUtf8(workDirectory);
  // Discarding output keeps a started program from writing into this process's standard streams.
  options.output = platform::OutputMode::kDiscard;
  return options;
}

std::vector<std::string> ArgumentVector(StringView program, StringView params) {
  // The program stays one unsplit argument, so a path with blanks is kept whole; only params are
  // tokenized, e.g. "/bin/ls" with `-l "my dir"` gives {"/bin/ls", "-l", "my dir"}.
  std::vector<std::string> argv{StringToUtf8(program)};
  for (const String& token : CommandLine::TokenizeCommandLine(params)) argv.push_back(StringToUtf8(token));
  return argv;
}

bool Start(StringView program, StringView params, StringView workDirectory) {
  // An empty program answers false without reaching the platform layer.
  if (program.empty()) return false;
  try {
    (void)platform::StartProcess(ArgumentVector(program, params), Options(workDirectory));
    return true;
  } catch (...) {  // a program that cannot start is the false result
    return false;
  }
}

// The file-name part of a path; a Windows-style "\\" separates too, as callers may pass such names.
StringView FileNamePart(StringView path) {
  // Both separators count, e.g. "C:\\tools\\app.exe" gives "app.exe"; a path ending in a separator
  // gives the empty name.
  const size_t slash = path.find_last_of(u"/\\");
  return slash == StringView::npos ? path : path.substr(slash + 1);
}

// One process's executable against the upper-cased searched name, by the given upper-casing rule.
bool Matches(const platform::ProcessEntry& entry, const String& wanted, String (*upper)(StringView)) {
  const String executable = Utf8ToString(entry.executable);
  // The entry is upper-cased by the same rule as wanted, so the comparison ignores case as far as
  // that rule folds it.
  return upper(FileNamePart(executable)) == wanted || upper(executable) == wanted;
}

}  // namespace

bool ProcessTools::ExecAndWait(StringView Filename, StringView Params, uint16_t /*WindowState*/,
                               uint32_t& ExitCode, StringView WorkDirectory) {
  // Reset before any early return, so every false result leaves ExitCode at 0.
  ExitCode = 0;
  if (Filename.empty()) return false;
  try {
    const platform::ProcessResult result =
        platform::RunProcess(ArgumentVector(Filename, Params), Options(WorkDirectory));
    // A program that did not start answers false with ExitCode still 0.
    if (!result.started) return false;
    ExitCode = static_cast<uint32_t>(result.exitCode);
    return true;
  } catch (...) {  // allocation failures: the contract never throws
    return false;
  }
}

bool ProcessTools::ExecAndWait(StringView Filename, StringView Params, uint16_t WindowState,
                               StringView WorkDirectory) {
  uint32_t exitCode = 0;
  // The exit code lands in a local and is dropped; only the started flag reaches the caller.
  return ExecAndWait(Filename, Params, WindowState, exitCode, WorkDirectory);
}

bool ProcessTools::ExecProcess(StringView Filename, StringView Params, uint16_t /*WindowState*/,
                               StringView WorkDirectory) {
  return Start(Filename, Params, WorkDirectory);
}

bool ProcessTools::ExecProcess(StringView Filename, StringView Params, uint32_t /*Priority*/,
                               uint16_t /*WindowState*/, uint32_t& ProcessHandle, StringView WorkDirectory) {
  // Cleared first, so every false result leaves the handle at 0.
  ProcessHandle = 0;
  if (Filename.empty()) return false;
  try {
    const platform::ChildProcess child =
        platform::StartProcess(ArgumentVector(Filename, Params), Options(WorkDirectory));
    // The pid is stored as uint32_t; KillProcess and ProcessExists accept it back only in the
    // range 1..INT32_MAX.
    ProcessHandle = static_cast<uint32_t>(child.Pid());
    return true;
  } catch (...) {  // a program that cannot start is the false result
    return false;
  }
}

bool ProcessTools::ExecProcess(StringView CmdLine, uint16_t /*WindowState*/) {
  try {
    const std::vector<String> tokens = CommandLine::TokenizeCommandLine(CmdLine);
    // A blank command line or an empty first token answers false before anything starts.
    if (tokens.empty() || tokens.front().empty()) return false;
    std::vector<std::string> argv;
    argv.reserve(tokens.size());
    for (const String& token : tokens) argv.push_back(StringToUtf8(token));
    (void)platform::StartProcess(argv, Options({}));
    return true;
  } catch (...) {  // a program that cannot start is the false result
    return false;
  }
}

bool ProcessTools::ShowFileInExplorer(StringView /*FileName*/) { return false; }

bool ProcessTools::InstallINF(StringView /*PathName*/, uintptr_t /*hParent*/) { return false; }

bool ProcessTools::KillProcess(StringView ExeFileName) {
  try {
    // ASCII upper-casing here, unlike UpperCaseText in ProcessExists, so letters outside ASCII
    // must match exactly.
    const String wanted = AsciiUpperCaseText(FileNamePart(ExeFileName));
    // This process's own id is skipped, so searching for the caller's own executable name never
    // ends the caller.
    const int self = platform::CurrentProcessId();
    bool result = false;
    for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
      // Each match overwrites result, so only the last ending counts: two matches where the first
      // fails and the second succeeds give true.
      if (entry.pid != self && Matches(entry, wanted, AsciiUpperCaseText))
        result = platform::TerminateProcess(entry.pid);
    }
    return result;
  } catch (...) {  // any failure reads as "not ended"
    return false;
  }
}

bool ProcessTools::KillProcess(uint32_t ProcessHandle) {
  // Ids above INT_MAX would turn negative and address process groups.
  if (ProcessHandle == 0 || ProcessHandle > static_cast<uint32_t>(INT32_MAX)) return false;
  return platform::TerminateProcess(static_cast<int>(ProcessHandle));
}

bool ProcessTools::ProcessExists(StringView ExeFileName) {
  try {
    const String wanted = UpperCaseText(FileNamePart(ExeFileName));
    for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
      if (Matches(entry, wanted, UpperCaseText)) return true;
    }
  } catch (...) {  // any failure reads as "not found"
  }
  return false;
}

bool ProcessTools::ProcessExists(uint32_t PID) {
  // Same range check as KillProcess: 0 and ids that would turn negative as int answer false.
  if (PID == 0 || PID > static_cast<uint32_t>(INT32_MAX)) return false;
  try {
    return platform::IsProcessRunning(static_cast<int>(PID));
  } catch (...) {  // any failure reads as "not found"
    return false;
  }
}

bool ProcessTools::ProcessExists(uint32_t PID, StringView ExeFileName) {
  if (PID == 0 || PID > static_cast<uint32_t>(INT32_MAX)) return false;
  try {
    const String wanted = UpperCaseText(FileNamePart(ExeFileName));
    for (const platform::ProcessEntry& entry : platform::ListProcesses()) {
      // The first entry with this pid decides; a running process with another name answers false
      // at once.
      if (entry.pid == static_cast<int>(PID)) return Matches(entry, wanted, UpperCaseText);
    }
  } catch (...) {  // any failure reads as "not found"
  }
  return false;
}

bool ProcessTools::RemoteCloseApplication(StringView /*WindowCaption*/) { return false; }

uint32_t ProcessTools::GetProcessMemoryUsage(uint32_t ProcessId) {
  if (ProcessId == 0 || ProcessId > static_cast<uint32_t>(INT32_MAX)) return 0;
  try {
    // An unreadable value becomes 0, and the cast keeps the low 32 bits: 5368709120 bytes (5 GiB)
    // reads as 1073741824.
    return static_cast<uint32_t>(platform::ResidentMemoryBytes(static_cast<int>(ProcessId)).value_or(0));
  } catch (...) {  // unreadable reads as 0
    return 0;
  }
}

uint32_t ProcessTools::GetMemoryUsage() {
  // This process's id goes through the same range check and catch as any other id.
  return GetProcessMemoryUsage(static_cast<uint32_t>(platform::CurrentProcessId()));
}

bool ProcessTools::ShellExecute(StringView ShellCommand, uint16_t /*ShowCmd*/, bool IsUrl, bool Check) {
  // Trimmed first, so leading blanks neither make the command blank-looking nor split it at
  // position 0.
  const StringView command = strings_detail::TrimView(ShellCommand);
  if (command.empty()) return false;
  StringView program = command;
  StringView params;
  if (Check) {
    // With Check, only the first space splits: "prog a b" gives program "prog" and params "a b",
    // which Start tokenizes later. Without Check, the whole trimmed text, blanks included, is the
    // program.
    const size_t blank = command.find(u' ');
    if (blank != StringView::npos) {
      program = command.substr(0, blank);
      params = command.substr(blank + 1);
    }
  }
  if (IsUrl) {
    const String lower = LowerCaseText(program);
    // The scheme is searched anywhere in the lower-cased program text, not only at its start.
    if (lower.find(u"http://") == String::npos && lower.find(u"https://") == String::npos) {
      // Raised outside any try, so this exception reaches the caller.
      throw Exception(std::string(kMsgInvalidUrl));
    }
    params = {};
  }
  return Start(program, params, {});
}

String ProcessTools::GetLastErrorMessage() {
  // errno is copied before any other call can overwrite it.
  const int error = errno;
  return String(strings_detail::TrimView(StringView(Utf8ToString(posix::ErrorText(error)))));
}

}  // namespace zo
