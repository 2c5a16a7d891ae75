// zoImageConversion.cpp: the page pipeline (size, resolution, 1 bit, edges, softening, depth) and the
// save rule shared by the conversions.
#include "imaging/zoImageConversion.h"

#include <limits>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStrings.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingUnits.h"
#include "platform/imagingsdk/zoSdkRender.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

// FitSide picks one of these two by direction: kShrink when the side gets smaller, kEnlarge when
// it grows.
constexpr int32_t kShrink = 6;   // high-quality bilinear
constexpr int32_t kEnlarge = 7;  // high-quality bicubic
// Strength handed to FxSoften for pages that are 1 bit deep (depth below 2) when Smooth1BPPImages
// is set.
constexpr int32_t kSoftenValue = 95;
// A tiffCompression of this value makes SavePage take the compression from the processed page's
// bit depth; Convert and the other callers pass the caller's TIFFCompression through, so -1 from a
// caller selects it.
constexpr int32_t kByBitDepth = -1;

// Switches for ProcessPage. A maxWidth, maxHeight, bitDepth or dpi of 0 or below skips its step:
// FitSide keeps the side, and ReduceDepth returns at once.
struct PageSteps {
  bool convertTo1Bpp = false;
  bool edgeEnhance = false;
  int32_t maxWidth = 0;
  int32_t maxHeight = 0;
  bool smooth1Bpp = false;
  int32_t bitDepth = 0;
  int32_t dpi = 0;
  TzoBinarizationMode mode = zoBM_Default;
};

struct SaveSettings {
  int32_t tiffCompression = kByBitDepth;
  int32_t jpegQuality = 75;
  int32_t pngCompression = 6;
};

void Check(platform::SdkStatus status) { ImageTargets::Check(status); }

int32_t Round(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// The first page: an image as loaded, a PDF's first page rendered at dpi.
platform::RasterImage LoadFirstPage(StringView SourceFile, int32_t dpi) {
  platform::RasterImage image;
  if (FileTypes::IsPDF(SourceFile)) {
    platform::PdfRenderer renderer;
    Check(renderer.LoadFromFile(StringToUtf8(SourceFile)));
    Check(renderer.RenderPageToImage(static_cast<float>(dpi), true, image));
  } else {
    Check(image.LoadFromFile(StringToUtf8(SourceFile)));
  }
  return image;
}

// Scales one side to the target resolution or down to its limit (never up to it); the resolution
// becomes dpi only when the page was scaled for it.
void FitSide(platform::RasterImage& image, bool height, int32_t limit, int32_t dpi) {
  // Example: a side of 1000 px at 200 dpi with dpi 300 gives wanted 1500, cut to 1200 by a limit
  // of 1200, so the page is enlarged. With dpi 0 and limit 800 it shrinks to 800; with limit 1200
  // it stays 1000. The horizontal resolution is used for both sides.
  const int32_t size = height ? image.GetHeight() : image.GetWidth();
  const int32_t resolution = Round(image.GetHorizontalResolution());
  const bool rescale = dpi > 0 && dpi != resolution;
  int32_t wanted = 0;
  if (rescale) {
    wanted = Round(static_cast<double>(size) * dpi / resolution);
    if (limit > 0 && limit < wanted) wanted = limit;
  } else {
    wanted = limit < 1 || limit > size ? size : limit;
  }
  // Nothing to do when the side already has the wanted size or the computation gave no positive
  // size.
  if (wanted <= 0 || wanted == size) return;
  const int32_t interpolation = wanted < size ? kShrink : kEnlarge;
  Check(height ? image.ResizeHeightRatio(wanted, interpolation)
               : image.ResizeWidthRatio(wanted, interpolation));
  // The resolution is written only when a target dpi drove the resize; a resize down to a limit
  // alone leaves it as loaded.
  if (rescale) {
    Check(image.SetHorizontalResolution(static_cast<float>(dpi)));
    Check(image.SetVerticalResolution(static_cast<float>(dpi)));
  }
}

// Only ever lowers the depth. A 24-bit page with bitDepth 8 goes through ConvertTo8BppQ; an 8-bit
// page with bitDepth 24 is left alone. Depths other than 8, 16, 24 and 32 do nothing, so 1-bit
// output comes from binarisation, not from here.
void ReduceDepth(platform::RasterImage& image, int32_t bitDepth) {
  if (bitDepth <= 0 || image.GetBitDepth() <= bitDepth) return;
  switch (bitDepth) {
    case 8:
      Check(image.ConvertTo8BppQ());
      break;
    case 16:
      Check(image.ConvertTo16BppRGB555());
      break;
    case 24:
      Check(image.ConvertTo24BppRGB());
      break;
    case 32:
      Check(image.ConvertTo32BppRGB());
      break;
    default:
      break;
  }
}

// The steps run in a fixed order: width, height, binarisation, edges, softening, depth. The pixel
// format is read again after binarisation, so edge enhancement runs only on a page that is still
// not 1-bit indexed. Softening then turns such a 1-bit page into grey before the depth is reduced.
void ProcessPage(platform::RasterImage& image, const PageSteps& steps, bool fitHeight) {
  FitSide(image, false, steps.maxWidth, steps.dpi);
  if (fitHeight) FitSide(image, true, steps.maxHeight, steps.dpi);
  if (image.GetPixelFormat() != platform::kPixelFormat1bppIndexed && steps.convertTo1Bpp) {
    Binarisation::BinarizeImage(image, steps.mode);
  }
  if (image.GetPixelFormat() != platform::kPixelFormat1bppIndexed && steps.edgeEnhance)
    Check(image.FxEdgeEnhance());
  if (steps.smooth1Bpp && image.GetBitDepth() < 2) Check(image.FxSoften(kSoftenValue));
  ReduceDepth(image, steps.bitDepth);
}

// The TIFF compression is resolved from the page after ProcessPage, so a page binarised there is
// compressed as 1 bit. The result is WriteTarget's; the lambda saves by target's extension onto
// the path WriteTarget hands it.
bool SavePage(const platform::RasterImage& image, StringView target, const SaveSettings& settings) {
  ImageSaveOptions options;
  options.tiffCompression = settings.tiffCompression == kByBitDepth
                                ? ImagingUnits::GetTiffCompressionFromBitDepth(image.GetBitDepth())
                                : settings.tiffCompression;
  options.jpegQuality = settings.jpegQuality;
  options.pngCompression = settings.pngCompression;
  return ImageTargets::WriteTarget(target, [&](const std::string& path) {
    return ImageTargets::SaveByExtension(image, target, path, options);
  });
}

// When target and source name the same file, the source is the result and is kept.
void DeleteSourceOf(StringView SourceFile, StringView TargetFile) {
  if (!ImageTargets::SameFile(SourceFile, TargetFile)) TzoFiles::ForceDeleteFile(SourceFile);
}

// The free name of a page file: TargetFile's folder and name, "-", the page in five digits, its extension.
String PageFileName(StringView TargetFile, int32_t page) {
  // Example: TargetFile "scan" with its extension and page 3 gives "scan-00003" plus that
  // extension in the target's folder. FreeFileName then picks a free variant when that name is
  // taken.
  const String wanted = imaging_files::FileFolder(TargetFile) + TzoFiles::ExtractPureFileName(TargetFile) +
                        u"-" + TzoStrings::FillIntNullW(page, 5) + imaging_files::FileExtension(TargetFile);
  return imaging_files::FreeFileName(wanted);
}

}  // namespace

// Only the first page is converted (a PDF's rendered at PDFDpiRendering). fitHeight is false, so
// only MaxImageWidth limits the size. The target folder is created before saving, and the source
// is deleted only once the result was placed.
bool ImageConversion::Convert(StringView SourceFile, StringView TargetFile, bool DeleteSource,
                              int32_t TIFFCompression, int32_t JPEGQuality, int32_t PDFDpiRendering,
                              bool ConvertTo1BPP, bool EdgeEnhance, int32_t MaxImageWidth,
                              bool Smooth1BPPImages, int32_t PNGCompression, int32_t BitDepth, int32_t DPI,
                              TzoBinarizationMode BinarizationMode) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  const PageSteps steps{ConvertTo1BPP,    EdgeEnhance, MaxImageWidth, 0,
                        Smooth1BPPImages, BitDepth,    DPI,           BinarizationMode};
  platform::RasterImage image = LoadFirstPage(SourceFile, PDFDpiRendering);
  ProcessPage(image, steps, false);
  TzoFiles::CreatePath(TargetFile, true);
  const bool placed = SavePage(image, TargetFile, SaveSettings{TIFFCompression, JPEGQuality, PNGCompression});
  if (placed && DeleteSource) DeleteSourceOf(SourceFile, TargetFile);
  return placed;
}

// Each page goes through the same steps into its own file named by PageFileName. TargetFiles
// receives only the names whose save placed a file. The result is true once the pages are walked,
// whatever each save returned.
bool ImageConversion::ConvertAllPages(StringView SourceFile, StringView TargetFile, TStringList& TargetFiles,
                                      bool DeleteSource, int32_t TIFFCompression, int32_t JPEGQuality,
                                      int32_t PDFDpiRendering, bool ConvertTo1BPP, bool EdgeEnhance,
                                      int32_t MaxImageWidth, int32_t MaxImageHeight, bool Smooth1BPPImages,
                                      int32_t PNGCompression, int32_t BitDepth, int32_t DPI,
                                      TzoBinarizationMode BinarizationMode) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  const PageSteps steps{ConvertTo1BPP,    EdgeEnhance, MaxImageWidth, MaxImageHeight,
                        Smooth1BPPImages, BitDepth,    DPI,           BinarizationMode};
  const SaveSettings settings{TIFFCompression, JPEGQuality, PNGCompression};
  const auto emit = [&](platform::RasterImage& image, int32_t page) {
    ProcessPage(image, steps, true);
    const String name = PageFileName(TargetFile, page);
    TzoFiles::CreatePath(name, true);
    if (SavePage(image, name, settings)) TargetFiles.Add(name);
  };

  if (FileTypes::IsPDF(SourceFile)) {
    // A page limit of 0 renders every page of the PDF.
    ImageTargets::ForEachPdfPage(
        SourceFile, static_cast<float>(PDFDpiRendering), 0,
        [&](platform::RasterImage& image, int32_t page, int32_t) { emit(image, page); });
  } else if (FileTypes::IsTIFF(SourceFile)) {
    platform::RasterImage image;
    Check(image.LoadMultiPageTiff(StringToUtf8(SourceFile)));
    // A count below 2 is treated as one page, so a file reporting 0 pages still has its current
    // page converted.
    const int32_t pages = image.GetPageCount() < 2 ? 1 : image.GetPageCount();
    for (int32_t page = 1; page <= pages; ++page) {
      (void)image.SelectPage(page);
      emit(image, page);
    }
  } else {
    platform::RasterImage image;
    Check(image.LoadFromFile(StringToUtf8(SourceFile)));
    emit(image, 1);
  }
  if (DeleteSource) TzoFiles::ForceDeleteFile(SourceFile);
  return true;
}

// Zone is handed to CreateClonedArea as it stands. Unlike Convert, no resize, edge or depth step
// runs, and the target folder is not created here.
bool ImageConversion::ConvertAndCrop(StringView SourceFile, StringView TargetFile, const TRect& Zone,
                                     bool DeleteSource, int32_t TIFFCompression, int32_t JPEGQuality,
                                     int32_t PDFDpiRendering, bool ConvertTo1BPP, bool /*EdgeEnhance*/,
                                     int32_t PNGCompression, TzoBinarizationMode BinarizationMode) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  // Width and height are taken in 64 bits: with Right = 2147483647 and Left = -1 the width is
  // 2147483648, which the check below rejects instead of letting it wrap.
  const int64_t width = static_cast<int64_t>(Zone.Right) - Zone.Left;
  const int64_t height = static_cast<int64_t>(Zone.Bottom) - Zone.Top;
  if (width < 1 || height < 1 || width > std::numeric_limits<int32_t>::max() ||
      height > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  const platform::RasterImage image = LoadFirstPage(SourceFile, PDFDpiRendering);
  platform::RasterImage area =
      image.CreateClonedArea(Zone.Left, Zone.Top, static_cast<int32_t>(width), static_cast<int32_t>(height));
  // A clone with no pages means the zone could not be cut from the image.
  if (area.GetPageCount() == 0) return false;
  // The format tested is the whole page's; the clone of a 1-bit page is therefore never binarised.
  if (image.GetPixelFormat() != platform::kPixelFormat1bppIndexed && ConvertTo1BPP) {
    Binarisation::BinarizeImage(area, BinarizationMode);
  }
  const bool placed = SavePage(area, TargetFile, SaveSettings{TIFFCompression, JPEGQuality, PNGCompression});
  if (placed && DeleteSource) DeleteSourceOf(SourceFile, TargetFile);
  return placed;
}

}  // namespace zo
