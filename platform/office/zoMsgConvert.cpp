// zoMsgConvert.cpp: msgconvert --outfile into a private folder, then the file moved into place.
#include "platform/office/zoMsgConvert.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "foundation/text/zoException.h"
#include "platform/office/zoPrivateFolder.h"

namespace zo::platform {

ConverterSettings MsgConverterDefaults() { return {"msgconvert", kMsgConvertTimeLimit, {}}; }

ConversionOutcome ConvertMsgToEml(const std::string& source, const std::string& emlPath,
                                  const ConverterSettings& settings) {
  std::optional<PrivateFolder> folder;
  try {
    folder.emplace(settings.tempParent, "zo-msg-");
  } catch (const Exception& e) {
    return {false, e.what()};
  }
  std::error_code error;
  const std::string mail = folder->Path() + "/message.eml";
  // An absolute path never reads as an option.
  const std::string message = std::filesystem::absolute(source, error).string();
  const ConversionOutcome run = RunConverter({settings.program, "--outfile", mail, message}, folder->Path(),
                                             {}, settings, "msgconvert");
  if (!run.done) return run;
  if (!std::filesystem::is_regular_file(mail, error))
    return {false, "msgconvert wrote no mail" + (run.reason.empty() ? "" : ": " + run.reason)};
  return PlaceOutput(mail, emlPath);
}

}  // namespace zo::platform
