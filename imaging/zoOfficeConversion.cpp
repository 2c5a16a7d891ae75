// zoOfficeConversion.cpp: source formats by extension and the converter's output settings.
#include "imaging/zoOfficeConversion.h"

#include <filesystem>
#include <functional>
#include <string>

#include "config/zoNorvo.h"
#include "foundation/system/zoFiles.h"
#include "foundation/system/zoToolsEvo2.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingLog.h"
#include "imaging/zoPageInfo.h"
#include "imaging/zoStamp.h"
#include "platform/imagingsdk/zoSdkDocConverter.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

using platform::DocumentFormat;
using platform::SdkStatus;
namespace sdk = platform::sdk_status;

constexpr int32_t kPdfConformance = 7;
constexpr int32_t kPdfImageQuality = 90;
constexpr int32_t kPdfColorImageCompression = 3;  // JPEG
// Written as the author into the metadata of every PDF that ConvertOfficeToPDF makes.
constexpr std::string_view kAuthor = "Stowgate";

DocumentFormat FormatOf(StringView SourceFile) {
  // The first predicate that matches decides the format, so the order of this table is also its
  // priority.
  const std::pair<bool (*)(StringView), DocumentFormat> formats[] = {
      {FileTypes::IsDOCX, DocumentFormat::Docx}, {FileTypes::IsDOC, DocumentFormat::Doc},
      {FileTypes::IsXLSX, DocumentFormat::Xlsx}, {FileTypes::IsXLS, DocumentFormat::Xls},
      {FileTypes::IsPPTX, DocumentFormat::Pptx}, {FileTypes::IsPPT, DocumentFormat::Ppt},
      {FileTypes::IsODT, DocumentFormat::Odt},   {FileTypes::IsRTF, DocumentFormat::Rtf},
      {FileTypes::IsMSG, DocumentFormat::Msg},   {FileTypes::IsEML, DocumentFormat::Eml},
      {FileTypes::IsHTML, DocumentFormat::Html}, {FileTypes::IsText, DocumentFormat::Text}};
  for (const auto& [matches, format] : formats)
    if (matches(SourceFile)) return format;
  // Reached when no entry matches. Unlike a load failure, which is only logged, this throws out of
  // the public call.
  throw Exception(std::string(kMsgInvalidSourceFormat));
}

// The result stays true whatever the converter answers; the log says why no target was written.
void NoteFailure(StringView SourceFile, const platform::DocumentConverter& converter, SdkStatus status) {
  if (status == sdk::kOk) return;
  // The converter's own message is preferred; an empty one gives "status <code>", so the note
  // always gives a reason.
  const std::string& reason = converter.GetLastError();
  ImagingLog::Note("office conversion", StringToUtf8(SourceFile) + " gave no target: " +
                                            (reason.empty() ? "status " + std::to_string(status) : reason));
}

// Puts the converter's output at TargetFile: straight there when no file stands there, else beside it
// and renamed onto it once complete. A failed write leaves nothing behind; its status is answered.
SdkStatus Place(StringView TargetFile, const std::function<SdkStatus(const std::string&)>& save) {
  std::error_code error;
  // An existence check that fails with an error counts as no file, so the save goes straight to
  // TargetFile.
  if (!std::filesystem::exists(std::filesystem::path(StringToUtf8(TargetFile)), error))
    return save(StringToUtf8(TargetFile));
  const String beside = Stamping::GetStampTempFileName(TargetFile);
  const SdkStatus status = save(StringToUtf8(beside));
  // Unlike ImageTargets::WriteTarget, this never throws. The answer is the save's status alone; a
  // rename that fails removes the new file and leaves the old target as it was.
  if (status != sdk::kOk || !ImageTargets::ReplaceFile(beside, TargetFile)) ImageTargets::Discard(beside);
  return status;
}

// Loads SourceFile into converter; false (noted) when it cannot be read.
bool Load(platform::DocumentConverter& converter, StringView SourceFile, DocumentFormat format) {
  const SdkStatus status = converter.LoadFromFile(StringToUtf8(SourceFile), format);
  // The note is written here, so callers only test the boolean.
  NoteFailure(SourceFile, converter, status);
  return status == sdk::kOk;
}

void SaveTiff(platform::DocumentConverter& converter, StringView SourceFile, StringView TargetFile) {
  const SdkStatus status = Place(TargetFile, [&](const std::string& path) {
    // TiffCompression::Auto leaves the choice of compression to the converter.
    return converter.SaveAsTIFF(path, static_cast<int32_t>(platform::TiffCompression::Auto));
  });
  NoteFailure(SourceFile, converter, status);
}

}  // namespace

bool OfficeConversion::ConvertOfficeToPDF(StringView SourceFile, StringView TargetFile) {
  // False only for a source that is not an office file; from here on the answer is true even when
  // nothing is written.
  if (!FileTypes::IsOffice(SourceFile)) return false;
  platform::DocumentConverter converter;
  // A source that cannot be loaded still answers true, and Load has already logged why.
  if (!Load(converter, SourceFile, FormatOf(SourceFile))) return true;
  // The metadata is set before the save so that it is written into the PDF.
  converter.SetTitle(StringToUtf8(TzoFiles::ExtractPureFileName(SourceFile)));
  converter.SetAuthor(kAuthor);
  converter.SetSubject("");
  converter.SetKeywords("");
  converter.SetProducer(kImagingPdfProducer);
  (void)converter.SetPdfImageQuality(kPdfImageQuality);
  (void)converter.SetPdfColorImageCompression(kPdfColorImageCompression);
  const SdkStatus status =
      Place(TargetFile, [&](const std::string& path) { return converter.SaveAsPDF(path, kPdfConformance); });
  NoteFailure(SourceFile, converter, status);
  return true;
}

bool OfficeConversion::ConvertOfficeToTIFF(StringView SourceFile, StringView TargetFile) {
  if (!FileTypes::IsOffice(SourceFile)) return false;
  platform::DocumentConverter converter;
  if (Load(converter, SourceFile, FormatOf(SourceFile))) SaveTiff(converter, SourceFile, TargetFile);
  return true;
}

bool OfficeConversion::ConvertAnyFileAsTextToTIFF(StringView SourceFile, StringView TargetFile) {
  platform::DocumentConverter converter;
  // There is no IsOffice test here: any file is loaded as plain text, so this answers true for
  // every source.
  if (Load(converter, SourceFile, DocumentFormat::Text)) SaveTiff(converter, SourceFile, TargetFile);
  return true;
}

String office_conversion::TempRenderingName(StringView extension) {
  // Unlike imaging_files::TempFileName, this name is not checked against existing files; its only
  // distinction is the new id.
  return TzoNorvo::GetTempPath(true, false) + AnsiToString(TzoTools::CreateId()) + u"~~~" + String(extension);
}

}  // namespace zo
