// zoPdfCreation.cpp: image pages collected into a new PDF document of the imaging stand-in.
#include "imaging/zoPdfCreation.h"

#include <array>
#include <utility>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingStatus.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

using platform::PdfConformance;

void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

// A linear search over the fixed table. Any level missing from it throws before a document is
// made.
PdfConformance ConformanceOf(TzoPDFConformance level) {
  static constexpr std::array<std::pair<TzoPDFConformance, PdfConformance>, 19> kLevels{{
      {zoPDF_Common, PdfConformance::Common}, {zoPDF_A_1a, PdfConformance::PdfA1a},
      {zoPDF_A_1b, PdfConformance::PdfA1b},   {zoPDF_A_2a, PdfConformance::PdfA2a},
      {zoPDF_A_2b, PdfConformance::PdfA2b},   {zoPDF_A_2u, PdfConformance::PdfA2u},
      {zoPDF_A_3a, PdfConformance::PdfA3a},   {zoPDF_A_3b, PdfConformance::PdfA3b},
      {zoPDF_A_3u, PdfConformance::PdfA3u},   {zoPDF_UA_1, PdfConformance::PdfUA1},
      {zoPDF_1_0, PdfConformance::Pdf10},     {zoPDF_1_1, PdfConformance::Pdf11},
      {zoPDF_1_2, PdfConformance::Pdf12},     {zoPDF_1_3, PdfConformance::Pdf13},
      {zoPDF_1_4, PdfConformance::Pdf14},     {zoPDF_1_5, PdfConformance::Pdf15},
      {zoPDF_1_6, PdfConformance::Pdf16},     {zoPDF_1_7, PdfConformance::Pdf17},
      {zoPDF_2_0, PdfConformance::Pdf20},
  }};
  for (const auto& [ours, sdk] : kLevels) {
    if (ours == level) return sdk;
  }
  throw Exception(std::string("unknown PDF conformance type"));
}

// Adds every page of a TIFF. A TIFF that cannot be read whole, or a page that cannot be added, fails
// the document: the result must not pass for one that holds every page.
void AddTiffPages(platform::PdfDocument& pdf, const String& file) {
  platform::RasterImage image;
  // The whole TIFF must load. Then pages 1 through the count are selected and added in order, each
  // status checked.
  Check(image.LoadMultiPageTiff(StringToUtf8(file)));
  for (int32_t page = 1; page <= image.GetPageCount(); ++page) {
    Check(image.SelectPage(page));
    // TIFF pages use Auto encoding without a source path and never MRC, whatever the caller asked
    // for.
    Check(pdf.AddImageAsPage(image, platform::PdfImageEncoding::Auto));
  }
}


}  // namespace

namespace pdf_creation {

void AddImagePage(platform::PdfDocument& pdf, StringView file, bool mrc) {
  // One UTF-8 path serves both the load and, without MRC, the page add.
  const std::string path = StringToUtf8(file);
  platform::RasterImage image;
  // An image that cannot be read or added fails the document rather than go missing from it.
  Check(image.LoadFromFile(path));
  if (mrc) {
    Check(pdf.AddImageAsPage(image, platform::PdfImageEncoding::Mrc));
  } else {
    Check(pdf.AddImageAsPage(image, platform::PdfImageEncoding::Auto, path));
  }
}

}  // namespace pdf_creation

bool PdfCreation::CreatePDF(const TStrings& SourceFiles, StringView TargetFile, const TzoFileMetaData& FileMetaData,
                            TzoPDFConformance PDFConformance, bool MRC, int32_t JPEGQuality, int32_t JP2Quality) {
  // The target's folders are made first; they remain even when a source later throws.
  TzoFiles::CreatePath(TargetFile, true);
  platform::PdfDocument pdf;
  (void)pdf.NewPDF(ConformanceOf(PDFConformance));
  // Document information is set before any page is added. Its result, always true, is not used.
  PageInfo::SetPDFMetaData(pdf, FileMetaData);
  (void)pdf.SetJpegQuality(JPEGQuality);
  (void)pdf.SetJpeg2000Quality(JP2Quality);
  // Sources are added in list order. The first bad source throws and the save below is never
  // reached, so no file is written.
  for (int32_t i = 0; i < SourceFiles.Count(); ++i) {
    const String& file = SourceFiles.Get(i);
    // Every source must be an image by extension. Earlier sources were already added to the
    // unsaved document when this throws.
    if (!FileTypes::IsImage(file)) throw Exception(u"invalid file type (" + file + u")");
    if (FileTypes::IsTIFF(file)) {
      AddTiffPages(pdf, file);
    } else {
      pdf_creation::AddImagePage(pdf, file, MRC);
    }
  }
  // Saving is the last step, so the target is written only once every page was added.
  ImageTargets::SavePdf(pdf, TargetFile);
  return true;
}

bool PdfCreation::CreatePDF(const TStrings& SourceFiles, StringView TargetFile, const TzoFileMetaData& FileMetaData,
                            bool PDFA, bool MRC, int32_t JPEGQuality, int32_t JP2Quality) {
  // PDFA true selects PDF/A-1b; false selects the common level.
  return CreatePDF(SourceFiles, TargetFile, FileMetaData, PDFA ? zoPDF_A_1b : zoPDF_Common, MRC, JPEGQuality,
                   JP2Quality);
}

bool PdfCreation::CreatePDF(StringView SourceFile, StringView TargetFile, const TzoFileMetaData& FileMetaData,
                            bool PDFA, bool MRC, int32_t JPEGQuality, int32_t JP2Quality) {
  TStringList sources;
  // The single source becomes a one-item list, and the list overload does the work.
  sources.Add(String(SourceFile));
  return CreatePDF(sources, TargetFile, FileMetaData, PDFA, MRC, JPEGQuality, JP2Quality);
}

bool PdfCreation::CreatePDF(const TStrings& SourceFiles, StringView TargetFile, StringView Title, StringView Author,
                            StringView Subject, StringView KeyWords, StringView Creator, bool PDFA, bool MRC,
                            int32_t JPEGQuality, int32_t JP2Quality) {
  // The separate strings are packed into a metadata record before delegating.
  return CreatePDF(SourceFiles, TargetFile, PageInfo::GetFileMetaDataRecord(Title, Author, Subject, KeyWords, Creator),
                   PDFA, MRC, JPEGQuality, JP2Quality);
}

}  // namespace zo
