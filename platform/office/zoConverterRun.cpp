// zoConverterRun.cpp: a converter job with the office converters' bounds, and the program's complaint taken
// from its output.
#include "platform/office/zoConverterRun.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "foundation/text/zoException.h"
#include "foundation/text/zoLogText.h"
#include "platform/office/zoConverterJob.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/office/zoPrivateFolder.h"
#include "platform/process/zoProcess.h"

namespace zo::platform {
namespace {

// Bytes kept of each of the converter's output streams (ConverterJob::outputCap).
constexpr size_t kOutputCap = 64 * 1024;
// Lines stop being added once the joined text reaches this size; LogSafeUtf8 then cuts the last
// line's overshoot.
constexpr size_t kDiagnosticCap = 400;

// What the program said on its error output, or else on its standard output.
std::string Said(const ProcessResult& result) {
  // Standard output is used only when the error output has no line worth logging, for example only
  // warnings or blank lines.
  std::string said = ConverterDiagnostic(result.err);
  return said.empty() ? ConverterDiagnostic(result.out) : said;
}

std::string WithDiagnostic(std::string reason, const ProcessResult& result) {
  const std::string said = Said(result);
  return said.empty() ? reason : reason + ": " + said;
}

}  // namespace

std::string ConverterDiagnostic(const std::string& output) {
  std::string joined;
  std::string_view rest(output);
  while (!rest.empty() && joined.size() < kDiagnosticCap) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // A last line without a newline ends the loop with rest empty.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Converters chatter about optional parts (LibreOffice's missing Java) on every run.
    if (line.empty() || line.starts_with("Warning:")) continue;
    // Example: "Error: a\r\nWarning: b\n\nError: c" gives "Error: a; Error: c".
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return LogSafeUtf8(joined, kDiagnosticCap);
}

std::string TimeLimitPassed(const std::string& tool, const ConverterSettings& settings) {
  // Rounds to tenths of a second: 1249 ms gives (1249+50)/100 = 12, shown "1.2"; 40000 ms gives
  // 400, shown "40" with no ".0".
  const auto tenths = (settings.timeLimit.count() + 50) / 100;
  std::string seconds = std::to_string(tenths / 10);
  if (tenths % 10 != 0) seconds += "." + std::to_string(tenths % 10);
  return tool + " did not finish within " + seconds + " s and was stopped";
}

ConversionClock::time_point ConversionDeadline(const ConverterSettings& settings) {
  // A limit of 0 or less yields the latest time point, so the watch never stops the run for time.
  if (settings.timeLimit.count() <= 0) return ConversionClock::time_point::max();
  return ConversionClock::now() + settings.timeLimit;
}

ConversionOutcome RunConverter(const std::vector<std::string>& argv, PrivateFolder& job,
                               std::vector<std::pair<std::string, std::string>> environment,
                               const ConverterSettings& settings, const std::string& tool,
                               ConversionClock::time_point deadline) {
  // limits, mask, addressSpaceSource and pauseAt keep their defaults.
  ConverterJob run;
  run.tool = tool;
  run.argv = argv;
  run.environment = std::move(environment);
  run.sandbox = settings.sandbox;
  run.outputCap = kOutputCap;
  run.deadline = deadline;
  run.outputBytes = settings.bounds.outputBytes;
  run.minFreeBytes = settings.bounds.minFreeBytes;
  run.memoryBytes = settings.bounds.memoryBytes;
  run.processes = settings.bounds.processes;
  run.descriptors = settings.bounds.descriptors;
  JobEnd end;
  // A failure to start or a full file system arrives here as an exception; its message becomes the
  // reason.
  try {
    end = RunJob(run, job);
  } catch (const std::exception& e) {
    return {false, e.what()};
  }
  // Checked first, so a run stopped for memory is reported by its bound and not by the signal that
  // ended it.
  if (std::optional<std::string> reason = BoundReason(run, end)) return {false, std::move(*reason)};
  const ProcessResult& result = end.result;
  // BoundReason gives nothing for the time limit, so it is worded here.
  if (end.stop == JobStop::kTimeLimit) return {false, TimeLimitPassed(tool, settings)};
  if (!result.started) return {false, result.error};
  if (!result.exited)
    return {false, WithDiagnostic(tool + " ended by signal " + std::to_string(result.signal), result)};
  if (result.exitCode != 0)
    return {false, WithDiagnostic(tool + " failed with exit code " + std::to_string(result.exitCode), result),
            result.exitCode};
  // Success still carries what the program complained of.
  return {true, Said(result), 0};
}

std::string CopyIntoJob(const std::string& source, const PrivateFolder& job, const std::string& folder) {
  namespace fs = std::filesystem;
  // Source "/data/a.docx" with folder "in" gives "in/a.docx".
  const std::string name = folder + "/" + fs::path(source).filename().string();
  std::error_code error;
  // create_directory leaves error clear when the folder already exists; copy_file then fails when
  // a file of that name is already there.
  fs::create_directory(job.Path() + "/" + folder, error);
  if (!error) fs::copy_file(source, job.Path() + "/" + name, error);
  if (error) throw Exception("cannot copy " + source + ": " + error.message());
  return name;
}

}  // namespace zo::platform
