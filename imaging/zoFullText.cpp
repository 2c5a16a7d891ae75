// zoFullText.cpp: recognition of image pages, PDF page text with the images drawn on the pages, and
// office documents through a temporary PDF.
#include "imaging/zoFullText.h"

#include <string>

#include "config/zoNorvo.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoOfficeConversion.h"
#include "platform/imagingsdk/zoSdkOcr.h"
#include "platform/imagingsdk/zoSdkPdfImages.h"
#include "platform/imagingsdk/zoSdkPdfText.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

constexpr int32_t kOcrMode = 0;

// Recognises every page of image (one page unless it is a multipage TIFF), each text followed by a blank.
void AppendRecognised(platform::RasterImage& image, String& FullText) {
  platform::OcrEngine ocr;
  ocr.SetResourceFolder(StringToUtf8(TzoNorvo::GetOCRDataPath(zoOCR_Tesseract)));
  (void)ocr.SetOCRMode(kOcrMode);
  const int32_t pages = image.GetPageCount();
  for (int32_t page = 1; page <= pages; ++page) {
    (void)image.SelectPage(page);
    (void)ocr.SetImage(image);
    std::string id;
    ImageTargets::Check(ocr.RunOCR("eng", id));
    FullText += Utf8ToString(ocr.GetOCRResultText(id)) + u" ";
    ocr.ReleaseOCRResults();
  }
}

void AppendImageText(StringView SourceFile, String& FullText) {
  platform::RasterImage image;
  const std::string file = StringToUtf8(SourceFile);
  (void)(FileTypes::IsTIFF(SourceFile) ? image.LoadMultiPageTiff(file) : image.LoadFromFile(file));
  AppendRecognised(image, FullText);
}

// Writes image number imageNo of the selected page to a temporary file and appends its recognised text.
void AppendEmbeddedImage(const platform::PdfPageImages& images, int32_t page, int32_t imageNo,
                         String& FullText) {
  platform::RasterImage image;
  // An image that cannot be read fails the call: its text would be missing without a word.
  ImageTargets::Check(images.ExtractPageImage(imageNo, image));
  const bool bilevel = image.GetBitDepth() == 1;
  const ScratchFile file(imaging_files::TempFileName(u"_" + Utf8ToString(std::to_string(page)) + u"_" +
                                                    Utf8ToString(std::to_string(imageNo)) + u"~~~" +
                                                    (bilevel ? u".tif" : u".jpg")));
  const std::string path = StringToUtf8(file.Name());
  const platform::SdkStatus saved =
      bilevel ? image.SaveAsTiffCompressed(path, ImagingUnits::GetTiffCompressionFromBitDepth(1))
              : image.SaveAsJPEG(path);
  if (saved == platform::sdk_status::kOk) FullText::GetFullText(file.Name(), FullText);
}

// The text of every page, each followed by a blank and the recognised text of the images it draws.
void AppendPdfText(StringView SourceFile, String& FullText) {
  const std::string file = StringToUtf8(SourceFile);
  platform::PdfTextReader pdf;
  (void)pdf.LoadFromFile(file);
  platform::PdfPageImages images;
  (void)images.LoadFromFile(file);
  const int32_t pages = pdf.GetPageCount();
  for (int32_t page = 1; page <= pages; ++page) {
    (void)pdf.SelectPage(page);
    String text = Utf8ToString(pdf.GetPageText());
    for (char16_t& c : text)
      if (c == u'\xFFFF') c = u' ';
    FullText += text + u" ";
    (void)images.SelectPage(page);
    const int32_t count = images.GetPageImageCount();
    for (int32_t imageNo = 1; imageNo <= count; ++imageNo)
      AppendEmbeddedImage(images, page, imageNo, FullText);
  }
  (void)images.CloseDocument();
}

void AppendOfficeText(StringView SourceFile, String& FullText) {
  const ScratchFile pdf(imaging_files::TempFileName(u"~~~.pdf"));
  if (OfficeConversion::ConvertOfficeToPDF(SourceFile, pdf.Name()))
    FullText::GetFullText(pdf.Name(), FullText);
}

bool IsTrimmed(char16_t c) { return c <= 32; }

}  // namespace

bool FullText::GetFullText(StringView SourceFile, String& FullText) {
  if (FileTypes::IsImage(SourceFile)) {
    AppendImageText(SourceFile, FullText);
    return true;
  }
  if (FileTypes::IsPDF(SourceFile)) {
    AppendPdfText(SourceFile, FullText);
    return true;
  }
  if (FileTypes::IsOffice(SourceFile)) {
    AppendOfficeText(SourceFile, FullText);
    return true;
  }
  return false;
}

bool FullText::GetFullText(StringView SourceFile, TStringList& FullText) {
  String text;
  const bool result = GetFullText(SourceFile, text);
  // Line ends (CR LF, and the lone LF or CR of this platform's texts) separate words like blanks.
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u' ' && text[i] != u'\r' && text[i] != u'\n') continue;
    size_t begin = start;
    size_t end = i;
    while (begin < end && IsTrimmed(text[begin])) ++begin;
    while (end > begin && IsTrimmed(text[end - 1])) --end;
    if (end > begin) FullText.Add(text.substr(begin, end - begin));
    start = i + 1;
  }
  return result;
}

}  // namespace zo
