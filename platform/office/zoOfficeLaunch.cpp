// zoOfficeLaunch.cpp: the preloaded library found, and its record read back as converter output is.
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
constexpr uint64_t kMostRecordBytes = 4096;

// The error_code overload makes a missing or unreadable path read as no file instead of throwing.
bool IsFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<std::string> OfficeLaunchLibrary() {
  // When this comes back empty, only the build's location is tried.
  const std::string program = ExecutablePath();
  if (!program.empty()) {
    const std::string beside = (fs::path(program).parent_path() / kOfficeLaunchLibrary).string();
    if (IsFile(beside)) return beside;
  }
  if (IsFile(ZO_OFFICE_LAUNCH_BUILT)) return std::string(ZO_OFFICE_LAUNCH_BUILT);
  return std::nullopt;
}

LaunchRecord ReadLaunchRecord(int jobFolder) {
  const std::optional<ConverterOutput> record =
      TakeOutput(jobFolder, kLaunchRecordName, kMostRecordBytes, "LibreOffice");
  // No record at all: loaded stays false and failed stays empty.
  if (!record) return {};
  std::string lines(record->size, '\0');
  // Trimmed to what was actually read, should the file hold fewer bytes than its size said.
  lines.resize(ReadUpTo(record->file.Get(), lines.data(), lines.size()));
  std::string names;
  // Splits on newlines, skipping empty lines and a first line equal to kLaunchRecordLoaded:
  // "loaded\ngs\nconvert\n" gives "gs, convert"; a final newline leaves start at the size, ending
  // the loop.
  for (size_t start = 0; start < lines.size();) {
    const size_t end = std::min(lines.find('\n', start), lines.size());
    const std::string_view line = std::string_view(lines).substr(start, end - start);
    if (!line.empty() && !(start == 0 && line == kLaunchRecordLoaded))
      names.append(names.empty() ? "" : ", ").append(line);
    start = end + 1;
  }
  // The library loaded and recorded no program it failed to start.
  if (names.empty()) return {true, std::nullopt};
  return {true, LogSafeUtf8(names, kLoggableTextCap)};
}

}  // namespace zo::platform
