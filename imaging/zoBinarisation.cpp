// zoBinarisation.cpp: binarisation methods and orientation through the imaging stand-in.
#include "imaging/zoBinarisation.h"

#include <algorithm>
#include <cmath>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoPageInfo.h"
#include "imaging/zoPageOrientation.h"
#include "imaging/zoPdfPages.h"
#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkPdfImages.h"
#include "platform/imagingsdk/zoSdkRender.h"

namespace zo {
namespace {

constexpr int32_t kBradleyThreshold = 38;
constexpr float kSauvolaFactor = 0.35F;

// Scanned pages are drawn at the resolution of their largest image: 200 DPI below 75, at most 400.
constexpr float kLowResolution = 75;
constexpr float kLowResolutionDpi = 200;
constexpr float kMaxScanDpi = 400;
// Text pages are judged drawn at this resolution, enough for the orientation test.
constexpr float kTextPageDpi = 200;
constexpr double kPointsPerInch = 72;

struct Resolution {
  float horizontal = 0;
  float vertical = 0;
};

// The rounded resolution at which image number of the selected page is drawn, from its pixels and the
// sides of its place; 0 for a side drawn without extent.
Resolution DrawnResolution(const platform::PdfPageImages& source, int32_t number, const platform::RasterImage& image) {
  platform::PageImageCorners c;
  if (source.GetPageImageCoordinates(number, c) != platform::sdk_status::kOk) return {};
  const double width = std::hypot(c.x1 - c.x0, c.y1 - c.y0);
  const double height = std::hypot(c.x3 - c.x0, c.y3 - c.y0);
  auto dpi = [](int32_t pixels, double points) {
    return points > 0 ? static_cast<float>(std::nearbyint(pixels * kPointsPerInch / points)) : 0.0F;
  };
  return {dpi(image.GetWidth(), width), dpi(image.GetHeight(), height)};
}

// The selected scanned page as one image: its only image as stored (at the resolution it is drawn at,
// so the page keeps its size), else the page drawn at the resolution of its largest image by pixel
// area. Sets mixedDepth when an image's bit depth differs from that of the largest one before it.
platform::RasterImage ScanPageImage(const platform::PdfPageImages& source, platform::PdfRenderer& renderer,
                                    int32_t page, bool& mixedDepth) {
  platform::RasterImage image;
  const int32_t count = source.GetPageImageCount();
  if (count == 1) {
    ImageTargets::Check(source.ExtractPageImage(1, image));
    if (const Resolution r = DrawnResolution(source, 1, image); r.horizontal > 0 && r.vertical > 0) {
      (void)platform::SetResolution(image, r.horizontal, r.vertical);
    }
    return image;
  }
  Resolution largest;
  int64_t largestArea = -1;
  int32_t largestDepth = 0;
  for (int32_t number = 1; number <= count; ++number) {
    platform::RasterImage each;
    // An image the stand-in cannot decode tells nothing about the scan.
    if (source.ExtractPageImage(number, each) != platform::sdk_status::kOk) continue;
    if (largestArea >= 0 && each.GetBitDepth() != largestDepth) mixedDepth = true;
    if (const int64_t area = int64_t{each.GetWidth()} * each.GetHeight(); area > largestArea) {
      largestArea = area;
      largestDepth = each.GetBitDepth();
      largest = DrawnResolution(source, number, each);
    }
  }
  const float dpi = largest.horizontal < kLowResolution || largest.vertical < kLowResolution
                        ? kLowResolutionDpi
                        : std::min(std::max(largest.horizontal, largest.vertical), kMaxScanDpi);
  ImageTargets::Check(renderer.SelectPage(page));
  ImageTargets::Check(renderer.RenderPageToImage(dpi, true, image));
  return image;
}

// Writes pdf with the imaging Producer beside FileName and renames it over FileName. A failed write
// removes what it wrote and throws its status message.
bool SaveOver(platform::PdfDocument& pdf, StringView FileName) {
  (void)pdf.SetProducer(kImagingPdfProducer);
  return ImageTargets::WriteTarget(FileName, [&](const std::string& path) {
    const platform::SdkStatus status = pdf.SaveToFile(path);
    pdf.CloseDocument();
    return status;
  });
}

// The level of a new document that takes the place of FileName: the PDF/A level it claims.
platform::PdfConformance SourceLevel(const std::string& file) {
  platform::PdfDocument source;
  ImageTargets::Check(source.LoadFromFile(file));
  return source.GetPDFAConformance();
}

// A scan is rebuilt page by page from its page images, each turned upright (and straightened).
bool RebuildScan(StringView FileName, bool Deskew) {
  const std::string file = StringToUtf8(FileName);
  platform::PdfPageImages source;
  ImageTargets::Check(source.LoadFromFile(file));
  platform::PdfRenderer renderer;
  ImageTargets::Check(renderer.LoadFromFile(file));
  platform::PdfDocument target;
  (void)target.NewPDF(SourceLevel(file));
  PageOrientation orientation;
  bool mixedDepth = false;
  bool changed = false;
  for (int32_t page = 1; page <= source.GetPageCount(); ++page) {
    (void)source.SelectPage(page);  // a damaged page shows the images found before the damage
    platform::RasterImage image = ScanPageImage(source, renderer, page, mixedDepth);
    changed = orientation.TurnUpright(image) > 0 || changed;
    // This status is not tested: a page that cannot be straightened stays as it is.
    if (Deskew) {
      (void)image.AutoDeskew();
      changed = true;
    }
    // The SDK's compact code 2 for pages of mixed depths; its code 1 keeps 1-bit pages bilevel, which
    // the stand-in's own choice does (Group 4 for 1 bit, lossless otherwise).
    ImageTargets::Check(target.AddImageAsPage(
        image, mixedDepth ? platform::PdfImageEncoding::Mrc : platform::PdfImageEncoding::Auto));
  }
  source.CloseDocument();
  renderer.CloseDocument();
  return !changed || SaveOver(target, FileName);
}

// The clockwise turn that sets the page's text upright as the page is shown, judged on the page drawn;
// 0 for a page that cannot be drawn.
int32_t TextRotationGuess(platform::PdfRenderer& renderer, PageOrientation& orientation, int32_t page) {
  platform::RasterImage image;
  if (renderer.SelectPage(page) != platform::sdk_status::kOk ||
      renderer.RenderPageToImage(kTextPageDpi, true, image) != platform::sdk_status::kOk) {
    return 0;
  }
  return (360 - orientation.Of(image)) % 360;
}

// Any other PDF keeps its content: a page whose text stands turned gets the turn added to its /Rotate,
// which shows it as normalising the page and turning it by the guess would.
bool TurnTextPages(StringView FileName) {
  const std::string file = StringToUtf8(FileName);
  platform::PdfDocument pdf;
  ImageTargets::Check(pdf.LoadFromFile(file));
  platform::PdfRenderer renderer;
  ImageTargets::Check(renderer.LoadFromFile(file));
  PageOrientation orientation;
  bool changed = false;
  for (int32_t page = 1; page <= pdf.GetPageCount(); ++page) {
    (void)pdf.SelectPage(page);
    const int32_t guess = TextRotationGuess(renderer, orientation, page);
    if (guess > 0 && pdf.RotatePage(guess) == platform::sdk_status::kOk) changed = true;
  }
  renderer.CloseDocument();
  return !changed || SaveOver(pdf, FileName);
}

}  // namespace

bool Binarisation::BinarizeImage(platform::RasterImage& oGdPImaging, TzoBinarizationMode Mode) {
  platform::SdkStatus status = platform::sdk_status::kOk;
  switch (Mode) {
    case zoBM_Default:
      status = oGdPImaging.ConvertTo1Bpp();
      break;
    case zoBM_Fast:
      status = oGdPImaging.ConvertTo1BppFast();
      break;
    case zoBM_Bradley:
      status = oGdPImaging.ConvertTo1BppBradley(kBradleyThreshold);
      break;
    case zoBM_Sauvola:
      status = oGdPImaging.ConvertTo1BppSauvola(kSauvolaFactor);
      break;
    case zoBM_Otsu:
      status = oGdPImaging.ConvertTo1BppAT();
      break;
    default:
      throw Exception(Utf8ToString(kMsgInvalidBinarizationMode));
  }
  ImageTargets::Check(status);
  return true;
}

int32_t Binarisation::GetImageOrientation(StringView FileName) {
  if (!TzoFiles::FileExists(FileName)) return 0;
  platform::RasterImage image;
  // The load is not tested: an image that cannot be read has no text to judge.
  (void)image.LoadFromFile(StringToUtf8(FileName));
  return PageOrientation().Of(image);
}

bool Binarisation::AutoRotateImage(StringView FileName, bool Deskew) {
  if (!TzoFiles::FileExists(FileName) || !FileTypes::IsImage(FileName)) return false;
  const std::string file = StringToUtf8(FileName);
  platform::RasterImage image;
  PageOrientation orientation;

  if (FileTypes::IsTIFF(FileName)) {
    ImageTargets::Check(image.LoadMultiPageTiff(file));
    const int32_t compression = image.GetTiffCompression();
    const int32_t pages = image.GetPageCount() < 2 ? 1 : image.GetPageCount();
    int32_t turned = 0;
    for (int32_t page = 1; page <= pages; ++page) {
      (void)image.SelectPage(page);
      turned += orientation.TurnUpright(image);
      // This status is not tested: a page that cannot be straightened stays as it is.
      if (Deskew) (void)image.AutoDeskew();
    }
    if (turned == 0) return true;
    return ImageTargets::WriteTarget(FileName, [&](const std::string& path) {
      return image.SaveAsTiff(path, static_cast<platform::TiffCompression>(compression));
    });
  }

  ImageTargets::Check(image.LoadFromFile(file));
  const int32_t degrees = orientation.Of(image);
  if (const int32_t code = ImageTargets::RotateBackCode(degrees); code != 0) ImageTargets::Check(image.Rotate(code));
  if (Deskew) ImageTargets::Check(image.AutoDeskew());
  if (degrees == 0) return true;
  if (!FileTypes::IsJPEG(FileName) && !FileTypes::IsJBIG(FileName) && !FileTypes::IsBMP(FileName)) {
    return true;
  }
  return ImageTargets::WriteTarget(FileName, [&](const std::string& path) {
    return ImageTargets::SaveByExtension(image, FileName, path, ImageSaveOptions{});
  });
}

bool Binarisation::AutoRotatePDF(StringView FileName, bool CheckForImagePDF, bool Deskew) {
  if (!TzoFiles::FileExists(FileName) || !FileTypes::IsPDF(FileName)) return false;
  if (CheckForImagePDF && PdfPages::IsImagePDF(FileName, false)) return RebuildScan(FileName, Deskew);
  return TurnTextPages(FileName);
}

bool Binarisation::AutoRotate(StringView FileName, bool CheckForImagePDF, bool Deskew) {
  if (FileTypes::IsPDF(FileName)) return AutoRotatePDF(FileName, CheckForImagePDF, Deskew);
  return AutoRotateImage(FileName, Deskew);
}

}  // namespace zo
