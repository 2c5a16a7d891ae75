// zoImageCleanup.cpp: page clean-up through the imaging stand-in. A result that replaces its source is
// written beside it first and renamed over it only once it is complete.
#include "imaging/zoImageCleanup.h"

#include <optional>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoPageOrientation.h"
#include "imaging/zoStamp.h"
#include "platform/imagingsdk/zoSdkCleanup.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkTiff.h"

namespace zo {
namespace {

constexpr uint32_t kMaxFreeNameTries = 99999999;
// A zone or page at most this high (twips, pixels) is too small to deskew or to hold lines worth removing.
constexpr int32_t kLargeAbove = 400;
constexpr int32_t kDespeckleStrength = 5;
constexpr int32_t kOcrMinDpi = 300;
constexpr int32_t kConvertJpegQuality = 90;
constexpr int32_t kSoften1Bpp = 95;

struct CleanSwitches {
  TRect zone;
  bool edgeEnhance;
  bool autoDeskew;
  bool removeLines;
  bool removeHolePunches;
  bool cropBlackBorders;
  bool despeckle;
  bool correctNegative;
  bool convertTo1Bpp;
  bool dilate;
  bool autoRotate;
  TzoBinarizationMode mode;
  int32_t minDpi;
};

void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

int32_t RoundToInt(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// The deskew, line and despeckle steps on the selected page, as OptimizeImage describes them.
void CleanPage(platform::RasterImage& image, const CleanSwitches& s, PageOrientation& orientation,
               int32_t& saveDepth) {
  int32_t depth = image.GetBitDepth();
  saveDepth = depth;
  int32_t hr = RoundToInt(image.GetHorizontalResolution());
  int32_t vr = RoundToInt(image.GetVerticalResolution());
  const int32_t zoneWidth = s.zone.Right - s.zone.Left;
  const int32_t zoneHeight = s.zone.Bottom - s.zone.Top;
  const bool large = zoneHeight > kLargeAbove && image.GetHeight() > kLargeAbove;
  const bool noZone = zoneHeight == 0;
  bool enhanced = false;

  if (depth == 1 && s.despeckle) Check(platform::FxBitonalDespeckleAdvanced(image, 0, kDespeckleStrength));
  if (s.minDpi > 0 && vr > 0 && hr > 0 && (vr < s.minDpi || hr < s.minDpi)) {
    (void)platform::ResizeHeightRatio(image,
                                      RoundToInt(static_cast<double>(image.GetHeight()) / vr * s.minDpi),
                                      platform::Interpolation::HighQualityBicubic);
    (void)platform::SetResolution(image, static_cast<float>(s.minDpi), static_cast<float>(s.minDpi));
    hr = vr = s.minDpi;
  }
  if (s.convertTo1Bpp) saveDepth = 1;
  if (zoneWidth > 0 && zoneHeight > 0) {
    Check(platform::Crop(
        image, ImagingUnits::TwipsToPixel(hr, s.zone.Left), ImagingUnits::TwipsToPixel(vr, s.zone.Top),
        ImagingUnits::TwipsToPixel(hr, zoneWidth), ImagingUnits::TwipsToPixel(vr, zoneHeight)));
  }
  if (depth >= 8 && s.edgeEnhance) {
    Check(platform::FxEdgeEnhance(image));
    enhanced = true;
  }
  if (depth > 1 && s.convertTo1Bpp) {
    Binarisation::BinarizeImage(image, s.mode);
    depth = 1;
    if (s.despeckle) Check(platform::FxBitonalDespeckleAdvanced(image, 0, kDespeckleStrength));
  }
  if (depth == 1 && s.correctNegative && platform::IsNegative(image)) Check(platform::FxNegative(image));
  if (s.autoDeskew && (large || noZone)) Check(platform::AutoDeskew(image));
  if (depth == 1 && s.dilate && !enhanced) Check(platform::FxBitonalDilate4(image));
  if (depth == 1 && s.removeLines && (large || noZone)) {
    Check(platform::RemoveLines(image, platform::LineOrientation::Horizontal));
    Check(platform::RemoveLines(image, platform::LineOrientation::Vertical));
  }
  if (s.autoRotate) (void)orientation.TurnUpright(image);
  if (depth == 1 && s.removeHolePunches) Check(platform::RemoveHolePunch(image));
  if (depth == 1 && s.cropBlackBorders) Check(platform::CropBlackBordersEx(image));
}

platform::TiffCompression CompressionFor(int32_t bitDepth) {
  return static_cast<platform::TiffCompression>(ImagingUnits::GetTiffCompressionFromBitDepth(bitDepth));
}

// Saves the selected page by target's extension; raises for one without a writer.
// Without jpegQuality a JPEG gets the SDK's default quality.
void SaveByExtension(const platform::RasterImage& image, StringView target, int32_t bitDepth,
                     std::optional<int32_t> jpegQuality) {
  ImageSaveOptions options;
  options.tiffCompression = ImagingUnits::GetTiffCompressionFromBitDepth(bitDepth);
  if (jpegQuality) options.jpegQuality = *jpegQuality;
  Check(ImageTargets::SaveByExtension(image, target, StringToUtf8(target), options));
}

void CleanTiff(StringView source, StringView target, const CleanSwitches& s, int32_t pageLimit) {
  platform::RasterImage image;
  Check(image.LoadMultiPageTiff(StringToUtf8(source)));
  const int32_t pages = image.GetPageCount() < 2 ? 1 : image.GetPageCount();
  PageOrientation orientation;
  int32_t saveDepth = 1;
  for (int32_t page = 1; page <= pages; ++page) {
    Check(image.SelectPage(page));
    CleanPage(image, s, orientation, saveDepth);
    if (pageLimit > 0 && page == pageLimit) break;
  }
  Check(image.SaveAsTiff(StringToUtf8(target), CompressionFor(saveDepth)));
}

void CleanSingleImage(StringView source, StringView target, const CleanSwitches& s) {
  platform::RasterImage image;
  Check(image.LoadFromFile(StringToUtf8(source)));
  PageOrientation orientation;
  int32_t saveDepth = 1;
  CleanPage(image, s, orientation, saveDepth);
  SaveByExtension(image, target, saveDepth, std::nullopt);
}

// The conversion of a page file without clean-up: 1-bit pages softened, written by the target's type.
bool ConvertPageFile(StringView source, StringView target) {
  if (!TzoFiles::FileExists(source)) return false;
  platform::RasterImage image;
  Check(image.LoadFromFile(StringToUtf8(source)));
  if (image.GetBitDepth() < 2) Check(platform::FxSoften(image, kSoften1Bpp));
  TzoFiles::CreatePath(target, true);
  SaveByExtension(image, target, image.GetBitDepth(), kConvertJpegQuality);
  return true;
}

// A free TIFF name beside the PDF for its rendered pages, never the target's: the rendered file is
// removed at the end and must not take the result with it.
String RenderedTiffName(StringView pdf, StringView target) {
  const String wanted = imaging_files::FileFolder(pdf) + TzoFiles::ExtractPureFileName(pdf) + u".tif";
  const String name = imaging_files::FreeFileName(wanted);
  if (!ImageTargets::SameFile(name, target)) return name;
  return TzoFiles::GetFreeFileName(wanted, kMaxFreeNameTries, u"-", true, false);
}

// Renders pages 1 to pageLimit (every page when pageLimit < 1) into one LZW multipage TIFF.
void RenderPdfToTiff(StringView pdf, StringView tiff, int32_t dpi, int32_t pageLimit) {
  platform::MultiPageTiffWriter writer;
  ImageTargets::ForEachPdfPage(
      pdf, static_cast<float>(dpi), pageLimit, [&](platform::RasterImage& page, int32_t number, int32_t) {
        Check(number == 1 ? writer.Start(StringToUtf8(tiff), page, platform::TiffCompression::Lzw)
                          : writer.Add(page));
      });
  if (!writer.IsOpen()) Check(platform::sdk_status::kWrongState);
  Check(writer.Close());
}

}  // namespace

bool ImageCleanup::OptimizeImage(StringView SourceFile, StringView TargetFile, const TRect& CropZone,
                                 bool DeleteSource, bool EdgeEnhance, bool AutoDeskew, bool RemoveLines,
                                 bool RemoveHolePunches, bool CropBlackBorders, bool Despeckle,
                                 bool CorrectNegative, bool ConvertTo1BPP, bool Dilate, bool AutoRotate,
                                 int32_t PageLimit, TzoBinarizationMode BinarizationMode, int32_t MinDPI) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  // The same file under another spelling is cleaned in place as well: written straight onto it, a
  // failure would leave it damaged, and DeleteSource would delete the result.
  const bool inPlace = SourceFile == TargetFile || ImageTargets::SameFile(SourceFile, TargetFile);
  if (!FileTypes::IsImage(SourceFile)) return false;
  const String working = inPlace ? Stamping::GetStampTempFileName(TargetFile) : String(TargetFile);
  ScratchFile scratch(inPlace ? working : String());

  const CleanSwitches switches{CropZone,  EdgeEnhance,      AutoDeskew,       RemoveLines, RemoveHolePunches,
                               CropBlackBorders, Despeckle, CorrectNegative, ConvertTo1BPP, Dilate,
                               AutoRotate, BinarizationMode, MinDPI};
  if (FileTypes::IsTIFF(SourceFile)) {
    CleanTiff(SourceFile, working, switches, PageLimit);
  } else {
    CleanSingleImage(SourceFile, working, switches);
  }
  if (inPlace) {
    // A failed rename leaves the cleaned file under its temporary name.
    scratch.Keep();
    return ImageTargets::ReplaceFile(working, SourceFile);
  }
  if (DeleteSource) TzoFiles::ForceDeleteFile(SourceFile);
  return true;
}

bool ImageCleanup::OptimizeImage(StringView SourceFile, StringView TargetFile, bool DeleteSource,
                                 bool EdgeEnhance, bool AutoDeskew, bool RemoveLines, bool RemoveHolePunches,
                                 bool CropBlackBorders, bool Despeckle, bool CorrectNegative,
                                 bool ConvertTo1BPP, bool Dilate, bool AutoRotate, int32_t PageLimit,
                                 TzoBinarizationMode BinarizationMode) {
  return OptimizeImage(SourceFile, TargetFile, TRect{}, DeleteSource, EdgeEnhance, AutoDeskew, RemoveLines,
                       RemoveHolePunches, CropBlackBorders, Despeckle, CorrectNegative, ConvertTo1BPP, Dilate,
                       AutoRotate, PageLimit, BinarizationMode, 0);
}

bool ImageCleanup::PrepareForOCR(StringView SourceFile, StringView TargetFile, const TRect& CropZone,
                                 int32_t PageLimit, int32_t PDFRenderDPI, bool Optimize, bool AutoRotate,
                                 bool AutoDeskew) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  String pageFile(SourceFile);
  // The rendered pages of a PDF are removed afterwards, also when a step fails.
  std::optional<ScratchFile> renderedTiff;
  if (FileTypes::IsPDF(SourceFile)) {
    pageFile = RenderedTiffName(SourceFile, TargetFile);
    renderedTiff.emplace(pageFile);
    RenderPdfToTiff(SourceFile, pageFile, PDFRenderDPI, PageLimit);
  }
  if (Optimize) {
    return OptimizeImage(pageFile, TargetFile, CropZone, false, true, AutoDeskew, true, false, false, true,
                         true, true, false, AutoRotate, PageLimit, zoBM_Default, kOcrMinDpi);
  }
  if (FileTypes::IsTIFF(pageFile)) return TzoFiles::CopyFile32(pageFile, TargetFile);
  return ConvertPageFile(pageFile, TargetFile);
}

}  // namespace zo
