// zoMsgConvert.cpp: msgconvert on a copy of the message, --outfile into the same private folder, then the
// file moved into place.
#include "platform/office/zoMsgConvert.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/text/zoException.h"
#include "platform/office/zoConverterSandbox.h"
#include "platform/office/zoPrivateFolder.h"

namespace zo::platform {

ConverterSettings MsgConverterDefaults() {
  return {"msgconvert", kMsgConvertTimeLimit, {}, DefaultSandboxProgram()};
}

ConversionOutcome ConvertMsgToEml(const std::string& source, const std::string& emlPath,
                                  const ConverterSettings& settings) {
  std::optional<PrivateFolder> folder;
  std::string message;  // the copy msgconvert reads; its absolute path never reads as an option
  try {
    folder.emplace(settings.tempParent, "zo-msg-");
    message = CopyIntoJob(source, folder->Path());
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  std::error_code error;
  const std::string mail = folder->Path() + "/message.eml";
  const ConversionOutcome run = RunConverter({settings.program, "--outfile", mail, message}, folder->Path(),
                                             {}, settings, "msgconvert");
  if (!run.done) return run;
  if (!std::filesystem::is_regular_file(mail, error))
    return {false, "msgconvert wrote no mail" + (run.reason.empty() ? "" : ": " + run.reason)};
  return PlaceOutput(mail, emlPath);
}

}  // namespace zo::platform
