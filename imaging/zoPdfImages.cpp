// zoPdfImages.cpp: page images through the imaging stand-in's PDF page images and raster edits.
#include "imaging/zoPdfImages.h"

#include <cmath>
#include <string>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStrings.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingLog.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImagingUnits.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkPdfImages.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkRasterEdit.h"
#include "platform/imagingsdk/zoSdkTiff.h"
#include "platform/print/zoPrinter.h"

namespace zo {
namespace {

namespace sdk = platform::sdk_status;

void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

int32_t RoundToInt(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// Loads SourceFile, a PDF by extension; throws message + "(<SourceFile>)" otherwise.
void LoadPdf(platform::PdfPageImages& pdf, StringView SourceFile, StringView message) {
  // The extension is tested before loading. Example: "a.txt" with message "invalid file type"
  // throws "invalid file type (a.txt)".
  if (!FileTypes::IsPDF(SourceFile)) throw Exception(String(message) + u" (" + String(SourceFile) + u")");
  Check(pdf.LoadFromFile(StringToUtf8(SourceFile)));
}

// The selected page as a white RenderDPI bitmap carrying the page's images; ImageCount counts them.
platform::RasterImage RenderImagesOnly(const platform::PdfPageImages& pdf, int32_t dpi, int32_t& ImageCount) {
  // Points are rounded to whole points before being converted to pixels at dpi.
  auto px = [dpi](double points) { return ImagingUnits::PointsToPixel(dpi, RoundToInt(points)); };
  // The height is kept to flip y: image corners are measured from the page's bottom, the bitmap's
  // rows from its top.
  const int32_t height = px(pdf.GetPageHeight());
  platform::RasterImage page;
  // An opaque white canvas of the page's size in pixels. Anything not covered by an image stays
  // white.
  Check(platform::CreateNewImage(px(pdf.GetPageWidth()), height, platform::ARGBI(255, 255, 255, 255), page));
  Check(platform::SetResolution(page, static_cast<float>(dpi), static_cast<float>(dpi)));
  for (int32_t number = 1; number <= pdf.GetPageImageCount(); ++number) {
    // ImageCount only grows here; RenderPDFImageOnly resets it once, so it totals images over all
    // rendered pages.
    ++ImageCount;
    platform::RasterImage image;
    platform::PageImageCorners c;
    // An image that cannot be decoded fails the page: a white place would pass for the image.
    Check(pdf.ExtractPageImage(number, image));
    Check(pdf.GetPageImageCoordinates(number, c));
    (void)platform::DrawImage(page, image, px(c.x0), height - px(c.y0), px(std::abs(c.x1 - c.x0)) + 1,
                              px(std::abs(c.y0 - c.y2)) + 1);
  }
  // The page rotation is applied after drawing, so images are placed in the unrotated page's
  // coordinates.
  if (const int32_t code = ImageTargets::RotateBackCode(pdf.GetPageRotation()); code != 0) {
    Check(platform::Rotate(page, code));
  }
  return page;
}

}  // namespace

bool PdfImages::PrintPDF(StringView SourceFile, StringView PrinterName, bool SelectPrinter) {
  // A missing file answers false without throwing; an existing non-PDF throws from LoadPdf.
  if (!TzoFiles::FileExists(SourceFile)) return false;
  platform::PdfPageImages pdf;
  LoadPdf(pdf, SourceFile, u"invalid source file type");
  // The document is loaded only to validate it and is closed before printing.
  pdf.CloseDocument();
  // A daemon shows no print dialog, so nobody chooses a printer: the dialog counts as not confirmed.
  if (SelectPrinter) {
    ImagingLog::Note("PrintPDF",
                     StringToUtf8(SourceFile) + " not printed: " + std::string(kMsgNoPrintDialog));
    return false;
  }
  platform::PrintJobSettings settings;
  // The job is named after the file without its folder: everything past the folder's length.
  settings.documentName = StringToUtf8(SourceFile.substr(imaging_files::FileFolder(SourceFile).size()));
  const platform::PrintOutcome outcome =
      platform::PrintPdfFile(StringToUtf8(PrinterName), StringToUtf8(SourceFile), settings);
  // A job id of 0 or less counts as not printed, and the printer's reason is logged.
  if (outcome.jobId <= 0)
    ImagingLog::Note("PrintPDF", StringToUtf8(SourceFile) + " not printed: " + outcome.reason);
  return outcome.jobId > 0;
}

bool PdfImages::ExtractPDFImages(StringView SourceFile, StringView TargetPath, TStringList* TargetFiles) {
  const String folder = imaging_files::FileFolder(TargetPath);
  // Checked before CreatePath, so a missing source creates no target folder.
  if (!TzoFiles::FileExists(SourceFile)) return false;
  TzoFiles::CreatePath(folder, true);
  // Cleared before loading. On a throw the list holds the files saved so far.
  if (TargetFiles != nullptr) TargetFiles->Clear();
  platform::PdfPageImages pdf;
  LoadPdf(pdf, SourceFile, u"invalid file type");

  const String stem = folder + TzoFiles::ExtractPureFileName(SourceFile) + u"_";
  const int32_t pages = pdf.GetPageCount();
  for (int32_t page = 1; page <= pages; ++page) {
    (void)pdf.SelectPage(page);  // a damaged page gives the images found before the damage
    const int32_t images = pdf.GetPageImageCount();
    for (int32_t number = 1; number <= images; ++number) {
      platform::RasterImage image;
      // An image that cannot be decoded or saved fails the extraction rather than go missing.
      Check(pdf.ExtractPageImage(number, image));
      const bool oneBit = image.GetBitDepth() == 1;
      // The page number and image number are each formatted with FillIntNullW to the GetNumLength
      // of their counts. 1-bit images become Group 4 TIFFs; all others become JPEGs.
      const String wanted = stem + TzoStrings::FillIntNullW(page, TzoMath::GetNumLength(pages)) + u"_" +
                            TzoStrings::FillIntNullW(number, TzoMath::GetNumLength(images)) + (oneBit ? u".tif" : u".jpg");
      const String name = imaging_files::FreeFileName(wanted);
      const platform::SdkStatus saved = oneBit ? image.SaveAsTiff(StringToUtf8(name), platform::TiffCompression::CcittGroup4)
                                               : image.SaveAsJPEG(StringToUtf8(name));
      // A failed save removes any partial file before Check throws.
      if (saved != sdk::kOk) ImageTargets::Discard(name);
      Check(saved);
      // A name is listed only after its save succeeded.
      if (TargetFiles != nullptr) TargetFiles->Add(name);
    }
  }
  pdf.CloseDocument();
  return true;
}

bool PdfImages::RenderPDFImageOnly(StringView SourceFile, StringView TargetFile, int32_t& ImageCount, int32_t PageLimit,
                                   int32_t RenderDPI) {
  // Reset before any early return, so a false result reports 0 images.
  ImageCount = 0;
  if (!TzoFiles::FileExists(SourceFile)) return false;
  platform::PdfPageImages pdf;
  LoadPdf(pdf, SourceFile, u"invalid file type");
  // A PageLimit of 0 or less means every page. Example: 10 pages with PageLimit 3 renders 3; with
  // 0 it renders 10.
  const int32_t pages = PageLimit > 0 ? std::min(pdf.GetPageCount(), PageLimit) : pdf.GetPageCount();
  // A document without pages writes no TIFF and answers false.
  if (pages < 1) return false;

  const std::string target = StringToUtf8(TargetFile);
  platform::MultiPageTiffWriter tiff;
  for (int32_t page = 1; page <= pages; ++page) {
    // Unlike ExtractPDFImages, a page that cannot be selected fails the render.
    Check(pdf.SelectPage(page));
    const platform::RasterImage bitmap = RenderImagesOnly(pdf, RenderDPI, ImageCount);
    // The first page's bitmap starts the multipage writer, and later pages are appended. The file
    // is complete only after Close succeeds.
    if (page == 1) {
      Check(tiff.Start(target, bitmap, platform::TiffCompression::Auto));
    } else {
      Check(tiff.Add(bitmap));
    }
  }
  Check(tiff.Close());
  pdf.CloseDocument();
  return true;
}

}  // namespace zo
