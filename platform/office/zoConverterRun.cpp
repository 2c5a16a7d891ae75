// zoConverterRun.cpp: RunProcess with group clean-up, and the program's complaint taken from its output.
#include "platform/office/zoConverterRun.h"

#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/process/zoProcess.h"

namespace zo::platform {
namespace {

constexpr size_t kOutputCap = 64 * 1024;
constexpr size_t kDiagnosticCap = 400;

std::string Seconds(std::chrono::milliseconds limit) {
  const auto tenths = (limit.count() + 50) / 100;
  std::string text = std::to_string(tenths / 10);
  if (tenths % 10 != 0) text += "." + std::to_string(tenths % 10);
  return text + " s";
}

// What the program said on its error output, or else on its standard output.
std::string Said(const ProcessResult& result) {
  std::string said = ConverterDiagnostic(result.err);
  return said.empty() ? ConverterDiagnostic(result.out) : said;
}

std::string WithDiagnostic(std::string reason, const ProcessResult& result) {
  const std::string said = Said(result);
  return said.empty() ? reason : reason + ": " + said;
}

// Runs argv confined to its working folder by sandbox, with only the environment of options inside.
// Throws zo::Exception when it cannot run there.
ProcessResult RunConfined(const std::vector<std::string>& argv, ProcessOptions options,
                          const std::string& sandbox) {
  const std::vector<std::string> confined =
      ConfinedArgv({sandbox, options.workingFolder, {}, std::move(options.environment)}, argv);
  options.environment.clear();
  ProcessResult result = RunProcess(confined, options);
  if (const std::optional<std::string> failure = SandboxFailure(result)) throw Exception(*failure);
  return ConfinedEnd(std::move(result));
}

}  // namespace

std::string ConverterDiagnostic(const std::string& output) {
  std::string joined;
  std::string_view rest(output);
  while (!rest.empty() && joined.size() < kDiagnosticCap) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    // Converters chatter about optional parts (LibreOffice's missing Java) on every run.
    if (line.empty() || line.starts_with("Warning:")) continue;
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  if (joined.size() > kDiagnosticCap) joined.resize(kDiagnosticCap);
  return joined;
}

ConversionOutcome RunConverter(const std::vector<std::string>& argv, const std::string& workFolder,
                               std::vector<std::pair<std::string, std::string>> environment,
                               const ConverterSettings& settings, const std::string& tool) {
  ProcessOptions options;
  options.workingFolder = workFolder;
  options.environment = std::move(environment);
  options.outputCap = kOutputCap;
  if (settings.timeLimit.count() > 0) options.timeout = settings.timeLimit;
  options.killOnTimeout = true;
  options.killGroupAtEnd = true;
  ProcessResult result;
  try {
    result =
        settings.sandbox.empty() ? RunProcess(argv, options) : RunConfined(argv, options, settings.sandbox);
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  if (!result.started) return {false, result.error};
  if (result.timedOut)
    return {false, tool + " did not finish within " + Seconds(settings.timeLimit) + " and was stopped"};
  if (!result.exited)
    return {false, WithDiagnostic(tool + " ended by signal " + std::to_string(result.signal), result)};
  if (result.exitCode != 0)
    return {false,
            WithDiagnostic(tool + " failed with exit code " + std::to_string(result.exitCode), result)};
  return {true, Said(result)};
}

std::string CopyIntoJob(const std::string& source, const std::string& jobFolder) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::path(jobFolder) / "in" / fs::path(source).filename();
  std::error_code error;
  fs::create_directory(copy.parent_path(), error);
  if (!error) fs::copy_file(source, copy, error);
  if (error) throw Exception("cannot copy " + source + ": " + error.message());
  return copy.string();
}

ConversionOutcome PlaceOutput(const std::string& output, const std::string& target) {
  namespace fs = std::filesystem;
  std::error_code error;
  fs::rename(output, target, error);
  if (error == std::errc::cross_device_link) {
    error.clear();
    fs::copy_file(output, target, fs::copy_options::overwrite_existing, error);
    std::error_code ignored;  // a part copied is removed; the copy's error is the one to tell
    if (error) fs::remove(target, ignored);
  }
  if (error) return {false, "cannot write " + target + ": " + error.message()};
  return {true, {}};
}

}  // namespace zo::platform
