// zoOfficeLaunch.cpp: the preloaded library found, and its record of failed starts read back as converter
// output is.
#include "platform/office/zoOfficeLaunch.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

#include "foundation/text/zoLogText.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/posix/zoFileIo.h"
#include "platform/process/zoProcessTable.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;

// A record names a few programs; anything larger is not the library's.
constexpr uint64_t kMostReportBytes = 4096;

bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> OfficeLaunchLibrary() {
  const std::string program = ExecutablePath();
  if (!program.empty()) {
    const std::string beside = (fs::path(program).parent_path() / kOfficeLaunchLibrary).string();
    if (IsFile(beside)) return beside;
  }
  if (IsFile(ZO_OFFICE_LAUNCH_BUILT)) return std::string(ZO_OFFICE_LAUNCH_BUILT);
  return std::nullopt;
}

std::optional<std::string> FailedLaunches(int jobFolder) {
  const std::optional<ConverterOutput> report =
      TakeOutput(jobFolder, kLaunchReportName, kMostReportBytes, "LibreOffice");
  if (!report) return std::nullopt;
  std::string lines(report->size, '\0');
  lines.resize(ReadUpTo(report->file.Get(), lines.data(), lines.size()));
  std::string names;
  for (size_t start = 0; start < lines.size();) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    if (end > start) names.append(names.empty() ? "" : ", ").append(lines, start, end - start);
    start = end + 1;
  }
  return LogSafeUtf8(names, kLoggableTextCap);
}

}  // namespace zo::platform
