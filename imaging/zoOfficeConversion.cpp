// zoOfficeConversion.cpp: source formats by extension and the converter's output settings.
#include "imaging/zoOfficeConversion.h"

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoPageInfo.h"
#include "imaging/zoStamp.h"
#include "platform/imagingsdk/zoSdkDocConverter.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

using platform::DocumentFormat;

constexpr int32_t kPdfConformance = 7;
constexpr int32_t kPdfImageQuality = 90;
constexpr int32_t kPdfColorImageCompression = 3;  // JPEG
constexpr std::string_view kAuthor = "Stowgate";

DocumentFormat FormatOf(StringView SourceFile) {
  const std::pair<bool (*)(StringView), DocumentFormat> formats[] = {
      {FileTypes::IsDOCX, DocumentFormat::Docx}, {FileTypes::IsDOC, DocumentFormat::Doc},
      {FileTypes::IsXLSX, DocumentFormat::Xlsx}, {FileTypes::IsXLS, DocumentFormat::Xls},
      {FileTypes::IsPPTX, DocumentFormat::Pptx}, {FileTypes::IsPPT, DocumentFormat::Ppt},
      {FileTypes::IsODT, DocumentFormat::Odt},   {FileTypes::IsRTF, DocumentFormat::Rtf},
      {FileTypes::IsMSG, DocumentFormat::Msg},   {FileTypes::IsEML, DocumentFormat::Eml},
      {FileTypes::IsHTML, DocumentFormat::Html}, {FileTypes::IsText, DocumentFormat::Text}};
  for (const auto& [matches, format] : formats)
    if (matches(SourceFile)) return format;
  throw Exception(std::string(kMsgInvalidSourceFormat));
}

// Puts the converter's output at TargetFile: straight there when no file stands there, else beside it
// and renamed onto it once complete. A failed write leaves nothing behind; its status is not looked at.
void Place(StringView TargetFile, const std::function<platform::SdkStatus(const std::string&)>& save) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::path(StringToUtf8(TargetFile)), error)) {
    (void)save(StringToUtf8(TargetFile));
    return;
  }
  const String beside = Stamping::GetStampTempFileName(TargetFile);
  if (save(StringToUtf8(beside)) == platform::sdk_status::kOk) {
    if (!ImageTargets::ReplaceFile(beside, TargetFile)) ImageTargets::Discard(beside);
  } else {
    ImageTargets::Discard(beside);
  }
}

void SaveTiff(platform::DocumentConverter& converter, StringView TargetFile) {
  Place(TargetFile, [&](const std::string& path) {
    return converter.SaveAsTIFF(path, static_cast<int32_t>(platform::TiffCompression::Auto));
  });
}

}  // namespace

bool OfficeConversion::ConvertOfficeToPDF(StringView SourceFile, StringView TargetFile) {
  if (!FileTypes::IsOffice(SourceFile)) return false;
  platform::DocumentConverter converter;
  (void)converter.LoadFromFile(StringToUtf8(SourceFile), FormatOf(SourceFile));
  converter.SetTitle(StringToUtf8(TzoFiles::ExtractPureFileName(SourceFile)));
  converter.SetAuthor(kAuthor);
  converter.SetSubject("");
  converter.SetKeywords("");
  converter.SetProducer(kImagingPdfProducer);
  (void)converter.SetPdfImageQuality(kPdfImageQuality);
  (void)converter.SetPdfColorImageCompression(kPdfColorImageCompression);
  Place(TargetFile, [&](const std::string& path) { return converter.SaveAsPDF(path, kPdfConformance); });
  return true;
}

bool OfficeConversion::ConvertOfficeToTIFF(StringView SourceFile, StringView TargetFile) {
  if (!FileTypes::IsOffice(SourceFile)) return false;
  platform::DocumentConverter converter;
  (void)converter.LoadFromFile(StringToUtf8(SourceFile), FormatOf(SourceFile));
  SaveTiff(converter, TargetFile);
  return true;
}

bool OfficeConversion::ConvertAnyFileAsTextToTIFF(StringView SourceFile, StringView TargetFile) {
  platform::DocumentConverter converter;
  (void)converter.LoadFromFile(StringToUtf8(SourceFile), DocumentFormat::Text);
  SaveTiff(converter, TargetFile);
  return true;
}

}  // namespace zo
