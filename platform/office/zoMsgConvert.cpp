// zoMsgConvert.cpp: msgconvert on a copy of the message, --outfile into the same private folder, then the
// mail taken back through the job folder's descriptor.
#include "platform/office/zoMsgConvert.h"

#include <optional>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterOutput.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoPrivateFolder.h"

namespace zo::platform {
namespace {

constexpr const char* kTool = "msgconvert";
constexpr const char* kMailName = "message.eml";
constexpr mode_t kMailMode = 0600;

// The mail msgconvert wrote, put at emlPath.
ConversionOutcome TakeMail(const PrivateFolder& job, const std::string& emlPath,
                           const ConverterSettings& settings, const std::string& said) {
  try {
    const std::optional<ConverterOutput> mail =
        TakeOutput(job.Descriptor(), kMailName, settings.bounds.outputBytes, kTool);
    if (!mail) return {false, std::string(kTool) + " wrote no mail" + (said.empty() ? "" : ": " + said)};
    PlaceOutput(*mail, emlPath, kMailMode, settings.bounds.minFreeBytes);
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  return {true, {}};
}

}  // namespace

ConverterSettings MsgConverterDefaults() {
  return {"msgconvert", kMsgConvertTimeLimit, {}, DefaultSandboxProgram(), CurrentConverterBounds()};
}

ConversionOutcome ConvertMsgToEml(const std::string& source, const std::string& emlPath,
                                  const ConverterSettings& settings) {
  const ConversionClock::time_point deadline = ConversionDeadline(settings);
  std::optional<PrivateFolder> folder;
  std::string message;  // the copy msgconvert reads; its absolute path never reads as an option
  try {
    folder.emplace(settings.tempParent, kMsgJobFolderPrefix);
    message = CopyIntoJob(source, *folder);
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  const std::string view = JobView(folder->Path(), settings.sandbox);
  const ConversionOutcome run =
      RunConverter({settings.program, "--outfile", view + "/" + kMailName, view + "/" + message}, *folder, {},
                   settings, kTool, deadline);
  const ConversionOutcome outcome = run.done ? TakeMail(*folder, emlPath, settings, run.reason) : run;
  (void)folder->RemoveBy(deadline);  // within the time limit; the rest goes on in the background
  return outcome;
}

}  // namespace zo::platform
