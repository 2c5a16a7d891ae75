#include "foundation/system/zoProcessTools.h"

#include <cerrno>
#include <string>
#include <vector>

#include "foundation/system/zoCommandLine.h"
#include "foundation/system/zoPosixFile.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoStringCore.h"
#include "platform/process/zoProcess.h"

namespace zo {
namespace {

platform::ProcessOptions Options(StringView workDirectory) {
  platform::ProcessOptions options;
  options.workingFolder = StringToUtf8(workDirectory);
  options.output = platform::OutputMode::kDiscard;
  return options;
}

std::vector<std::string> ArgumentVector(StringView program, StringView params) {
  std::vector<std::string> argv{StringToUtf8(program)};
  for (const String& token : CommandLine::TokenizeCommandLine(params)) argv.push_back(StringToUtf8(token));
  return argv;
}

bool Start(StringView program, StringView params, StringView workDirectory) {
  if (program.empty()) return false;
  try {
    (void)platform::StartProcess(ArgumentVector(program, params), Options(workDirectory));
    return true;
  } catch (...) {  // a program that cannot start is the false result
    return false;
  }
}

}  // namespace

bool ProcessTools::ExecAndWait(StringView Filename, StringView Params, uint16_t /*WindowState*/, uint32_t& ExitCode,
                               StringView WorkDirectory) {
  ExitCode = 0;
  if (Filename.empty()) return false;
  try {
    const platform::ProcessResult result =
        platform::RunProcess(ArgumentVector(Filename, Params), Options(WorkDirectory));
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
  return ExecAndWait(Filename, Params, WindowState, exitCode, WorkDirectory);
}

bool ProcessTools::ExecProcess(StringView Filename, StringView Params, uint16_t /*WindowState*/,
                               StringView WorkDirectory) {
  return Start(Filename, Params, WorkDirectory);
}

bool ProcessTools::ShellExecute(StringView ShellCommand, uint16_t /*ShowCmd*/, bool IsUrl, bool Check) {
  const StringView command = strings_detail::TrimView(ShellCommand);
  if (command.empty()) return false;
  StringView program = command;
  StringView params;
  if (Check) {
    const size_t blank = command.find(u' ');
    if (blank != StringView::npos) {
      program = command.substr(0, blank);
      params = command.substr(blank + 1);
    }
  }
  if (IsUrl) {
    const String lower = LowerCaseText(program);
    if (lower.find(u"http://") == String::npos && lower.find(u"https://") == String::npos) {
      throw Exception(std::string(kMsgInvalidUrl));
    }
    params = {};
  }
  return Start(program, params, {});
}

String ProcessTools::GetLastErrorMessage() {
  const int error = errno;
  return String(strings_detail::TrimView(StringView(Utf8ToString(posix::ErrorText(error)))));
}

}  // namespace zo
