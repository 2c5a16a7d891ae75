// zoPageInfo.cpp: facts of files and images through the TIFF header reader and the imaging stand-in.
#include "imaging/zoPageInfo.h"

#include <cmath>
#include <vector>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoTIFF.h"
#include "platform/imagingsdk/zoSdkImages.h"

namespace zo {
namespace {

// Passes a status to ImagingStatus, which raises the SDK status message for a failure.
void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

// Existence is checked before any file type test, so a missing file reports "not found" whatever
// its extension.
void RequireFile(StringView FileName) {
  if (!TzoFiles::FileExists(FileName)) throw Exception(u"file " + String(FileName) + u" not found");
}

int32_t RoundedResolution(float resolution) {
  return static_cast<int32_t>(TzoMath::RoundExt(resolution, rmNearest));
}

// The loaded image of FileName (empty when it cannot be loaded: that status is not looked at).
platform::RasterImage LoadForFacts(StringView FileName) {
  RequireFile(FileName);
  if (!FileTypes::IsImage(FileName)) {
    throw Exception(u"unsupported file type (" + imaging_files::FileExtension(FileName) + u")");
  }
  platform::RasterImage image;
  (void)image.LoadFromFile(StringToUtf8(FileName));
  return image;
}

// Pixel of a twip position, truncated toward zero.
int32_t ZonePixel(double resolution, int32_t twips) {
  // A twip is 1/1440 inch. Example: 1000 twips at 300 dpi gives 208.33, truncated to 208; -1000
  // gives -208.
  return static_cast<int32_t>(std::trunc(resolution * twips / 1440.0));
}

}  // namespace

// TIFF pages come from the header chain without loading an image. A PDF is loaded and its status
// checked. Any other existing file counts 1 page and is not opened.
int32_t PageInfo::GetPageCount(StringView FileName) {
  RequireFile(FileName);
  if (FileTypes::IsTIFF(FileName)) {
    TzoTIFFInfo info;
    if (!TzoTIFF::ReadTIFFInfo(FileName, info)) {
      throw Exception(u"cannot get tiff image information from " + String(FileName));
    }
    return info.Images;
  }
  if (FileTypes::IsPDF(FileName)) {
    platform::PdfDocument pdf;
    Check(pdf.LoadFromFile(StringToUtf8(FileName)));
    return pdf.GetPageCount();
  }
  return 1;
}

bool PageInfo::GetResolution(StringView FileName, int32_t& XRes, int32_t& YRes) {
  const platform::RasterImage image = LoadForFacts(FileName);
  // The image's float resolutions are rounded to whole dpi through TzoMath's rmNearest mode.
  XRes = RoundedResolution(image.GetHorizontalResolution());
  YRes = RoundedResolution(image.GetVerticalResolution());
  return true;
}

bool PageInfo::GetResolution2(StringView FileName, int32_t& XRes, int32_t& YRes, int32_t& Width, int32_t& Height) {
  const platform::RasterImage image = LoadForFacts(FileName);
  XRes = RoundedResolution(image.GetHorizontalResolution());
  YRes = RoundedResolution(image.GetVerticalResolution());
  Width = image.GetWidth();
  Height = image.GetHeight();
  return true;
}

TzoFileMetaData PageInfo::GetFileMetaDataRecord(StringView Title, StringView Author, StringView Subject,
                                                StringView KeyWords, StringView Creator) {
  return TzoFileMetaData{String(Title), String(Author), String(Subject), String(KeyWords), String(Creator)};
}

bool PageInfo::SetPDFMetaData(platform::PdfDocument& GdPDF, const TzoFileMetaData& FileMetaData) {
  (void)GdPDF.SetTitle(StringToUtf8(FileMetaData.Title));
  (void)GdPDF.SetAuthor(StringToUtf8(FileMetaData.Author));
  (void)GdPDF.SetSubject(StringToUtf8(FileMetaData.Subject));
  (void)GdPDF.SetKeywords(StringToUtf8(FileMetaData.KeyWords));
  (void)GdPDF.SetCreator(StringToUtf8(FileMetaData.Creator));
  (void)GdPDF.SetProducer(kImagingPdfProducer);
  return true;
}

// The rectangle's edges are converted separately, so width and height are differences of truncated
// pixels.
double PageInfo::GetRadiographicDensity(const platform::RasterImage& ImgId, const TRect& Rect) {
  const double xRes = ImgId.GetHorizontalResolution();
  const double yRes = ImgId.GetVerticalResolution();
  const int32_t left = ZonePixel(xRes, Rect.Left);
  const int32_t right = ZonePixel(xRes, Rect.Right);
  const int32_t top = ZonePixel(yRes, Rect.Top);
  const int32_t bottom = ZonePixel(yRes, Rect.Bottom);
  const int32_t width = right - left;
  // Width or height is zero when an edge pair truncates to the same pixel, and negative when Right
  // or Bottom lies before Left or Top.
  const int32_t height = bottom - top;
  std::vector<uint8_t> bytes;
  // The pixel read is checked before the zero test below, so a zone the SDK rejects raises its
  // status message first.
  Check(platform::GetPixelArray(ImgId, left, top, width, height, bytes));
  // Computed in 64 bits, so large zones do not overflow. Example: a 10×10 zone gives 76500; a byte
  // sum of 38250 yields 100 - 50 = 50.00, and all zero bytes yield 100.
  const int64_t total = int64_t{width} * height * 765;
  if (total == 0) throw Exception(std::string("no valid zone"));
  int64_t sum = 0;
  for (const uint8_t byte : bytes) sum += byte;
  // The ink share is rounded to two decimals.
  return TzoMath::RoundTo(100.0 - static_cast<double>(sum) * 100.0 / static_cast<double>(total), 2);
}

}  // namespace zo
