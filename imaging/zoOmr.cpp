// zoOmr.cpp: mark reading through the imaging stand-in. Page loads, selections, renders and
// straightening are not checked: a page that cannot be had is read as it stands.
#include "imaging/zoOmr.h"

#include <optional>

#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoBinarisation.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoOfficeConversion.h"
#include "platform/imagingsdk/zoSdkCleanup.h"
#include "platform/imagingsdk/zoSdkOmr.h"
#include "platform/imagingsdk/zoSdkRender.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

// ReadPdf renders each PDF page at this resolution. ReadZone then converts the zone's twips with
// the resolution the rendered image reports.
constexpr float kPdfRenderDpi = 300.0F;
// PrepareMarker rescales to this resolution and then dilates the 1-bit page this many times, one
// pixel each time.
constexpr int32_t kMarkerDpi = 200;
constexpr int32_t kMarkerDilations = 3;

// Rounds through TzoMath in its rmNearest mode. Twips conversions and the marker rescale use the
// result as whole dpi.
int32_t RoundToInt(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// The answer for a zone whose page does not exist: the zone's Default as Value, with confidence
// 100.
TzoOMRResult DefaultAnswer(const TzoOMRZone& zone) {
  return TzoOMRResult{zone.Id, zone.Zone, zone.Page, zone.Default, 100};
}

// Reads one zone on the selected page of image.
TzoOMRResult ReadZone(const platform::RasterImage& image, const TzoOMRZone& zone) {
  // Starts unmarked with confidence 0. That answer stands when detection fails, finds no mark, or
  // the OMRType is neither rectangle nor oval.
  TzoOMRResult answer{zone.Id, zone.Zone, zone.Page, false, 0};
  const int32_t hr = RoundToInt(image.GetHorizontalResolution());
  const int32_t vr = RoundToInt(image.GetVerticalResolution());
  const TRect& z = zone.Zone;
  // A single area (left, top, width, height in pixels). Width and height come from the zone's
  // extents, so one area yields at most the one mark read below.
  const std::vector<platform::OmrArea> areas{
      {ImagingUnits::TwipsToPixel(hr, z.Left), ImagingUnits::TwipsToPixel(vr, z.Top),
       ImagingUnits::TwipsToPixel(hr, z.Right - z.Left), ImagingUnits::TwipsToPixel(vr, z.Bottom - z.Top)}};
  std::vector<platform::OmrMark> marks;
  // Starts as a failure status, so an OMRType outside the two branches never counts as detected.
  platform::SdkStatus status = platform::sdk_status::kInvalidParameter;
  if (zone.OMRType == zoOMR_Rectangle) {
    status = platform::OMRDetectMarks(image, areas, zone.Sensitivity, marks, false);
  } else if (zone.OMRType == zoOMR_Oval) {
    status = platform::OMRDetectOvalMarks(image, areas, zone.Sensitivity, marks, false);
  }
  // Only the first mark is taken: one area was passed in.
  if (status == platform::sdk_status::kOk && !marks.empty()) {
    answer.Value = marks.front().marked;
    answer.Confidence = marks.front().confidence;
  }
  return answer;
}

// True for the first zone and for each zone whose page differs from the one before. Pages 1,1,2,1
// select at indexes 0, 2 and 3, so page 1 is selected and straightened twice.
bool StartsNewPage(const TzoOMRZones& zones, size_t i) {
  return i == 0 || zones[i - 1].Page != zones[i].Page;
}

// The load status is ignored; the page count is whatever the image reports afterwards.
void ReadTiff(StringView file, const TzoOMRZones& zones, TzoOMRResults& results) {
  platform::RasterImage image;
  (void)image.LoadMultiPageTiff(StringToUtf8(file));
  const int32_t pages = image.GetPageCount();
  for (size_t i = 0; i < zones.size(); ++i) {
    // A zone past the last page gets its Default without selecting anything. The next zone on an
    // existing page still starts a new page, because the check compares page numbers only.
    if (zones[i].Page > pages) {
      results[i] = DefaultAnswer(zones[i]);
      continue;
    }
    // Straightening runs once per run of zones on a page, so later zones on that page read the
    // already straightened image.
    if (StartsNewPage(zones, i)) {
      (void)image.SelectPage(zones[i].Page);
      (void)platform::AutoDeskew(image);
    }
    results[i] = ReadZone(image, zones[i]);
  }
}

// A single image has no pages: the zones' Page is ignored, no zone gets its Default, and every
// zone is read on the one straightened image.
void ReadSingleImage(StringView file, const TzoOMRZones& zones, TzoOMRResults& results) {
  platform::RasterImage image;
  (void)image.LoadFromFile(StringToUtf8(file));
  (void)platform::AutoDeskew(image);
  for (size_t i = 0; i < zones.size(); ++i) results[i] = ReadZone(image, zones[i]);
}

// Like ReadTiff, but each new page is rendered into a bitmap. Load, select and render statuses are
// ignored.
void ReadPdf(StringView file, const TzoOMRZones& zones, TzoOMRResults& results) {
  platform::PdfRenderer pdf;
  (void)pdf.LoadFromFile(StringToUtf8(file));
  const int32_t pages = pdf.GetPageCount();
  platform::RasterImage page;
  for (size_t i = 0; i < zones.size(); ++i) {
    if (zones[i].Page > pages) {
      results[i] = DefaultAnswer(zones[i]);
      continue;
    }
    if (StartsNewPage(zones, i)) {
      (void)pdf.SelectPage(zones[i].Page);
      // A fresh image before each render, so the previous page's pixels are not carried into the
      // new render.
      page = platform::RasterImage();
      (void)pdf.RenderPageToImage(kPdfRenderDpi, true, page);
      (void)platform::AutoDeskew(page);
    }
    results[i] = ReadZone(page, zones[i]);
  }
  pdf.CloseDocument();
}

}  // namespace

// Results are sized to the zones so that results[i] always answers Zones[i], whichever reader
// fills it.
TzoOMRResults OpticalMarkReading::ReadOMR(StringView SourceFile, const TzoOMRZones& Zones) {
  TzoOMRResults results(Zones.size());
  // An office file is read through its pages rendered to a temporary TIFF.
  std::optional<ScratchFile> rendered;
  if (FileTypes::IsOffice(SourceFile)) {
    // rendered lives until ReadOMR returns, so the temporary TIFF outlasts the reading below.
    rendered.emplace(office_conversion::TempRenderingName(u".tif"));
    if (!OfficeConversion::ConvertOfficeToTIFF(SourceFile, rendered->Name()))
      throw Exception(std::string(kMsgOfficeConversion));
    // From here on the rendered TIFF is the source, so the TIFF branch reads the office pages.
    SourceFile = rendered->Name();
  }
  // TIFF is tested before the general image test, because a TIFF also passes IsImage and would
  // otherwise be read as a single page.
  if (FileTypes::IsTIFF(SourceFile)) {
    ReadTiff(SourceFile, Zones, results);
  } else if (FileTypes::IsImage(SourceFile)) {
    ReadSingleImage(SourceFile, Zones, results);
  } else if (FileTypes::IsPDF(SourceFile)) {
    ReadPdf(SourceFile, Zones, results);
  } else {
    throw Exception(u"invalid file type (" + String(SourceFile) + u")");
  }
  return results;
}

bool OpticalMarkReading::PrepareMarker(StringView SourceFile, StringView TargetFile) {
  platform::RasterImage image;
  (void)image.LoadFromFile(StringToUtf8(SourceFile));
  // Only a page that is not already 1 bit is binarised.
  if (image.GetBitDepth() != 1) Binarisation::BinarizeImage(image, zoBM_Default);
  // Rescaled to the marker resolution by nearest neighbour, so the page stays 1 bit.
  const double hr = RoundToInt(image.GetHorizontalResolution());
  const double vr = RoundToInt(image.GetVerticalResolution());
  (void)platform::Resize(image, RoundToInt(image.GetWidth() * kMarkerDpi / hr),
                         RoundToInt(image.GetHeight() * kMarkerDpi / vr),
                         platform::Interpolation::NearestNeighbor);
  (void)platform::SetResolution(image, kMarkerDpi, kMarkerDpi);
  // Three one-pixel dilations thicken the marks of the 1-bit marker.
  for (int32_t i = 0; i < kMarkerDilations; ++i) (void)platform::FxBitonalDilate(image, 1);
  // Of all the steps, only the save status is checked here.
  ImagingStatus::CheckGdPictureResult(
      image.SaveAsTiff(StringToUtf8(TargetFile), platform::TiffCompression::CcittGroup4), true);
  return true;
}

}  // namespace zo
