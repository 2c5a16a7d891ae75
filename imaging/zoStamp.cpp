// zoStamp.cpp: stamping through the imaging stand-in; the result always goes through a file beside the
// source that is renamed over it only once it is complete.
#include "imaging/zoStamp.h"

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingStatus.h"
#include "imaging/zoImagingUnits.h"
#include "platform/imagingsdk/zoSdkPdf.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

// Draws one line of text on every page of a PDF or image file and leaves the result under the
// source's name. Stamp picks StampPDF or StampImage by extension, and both turn the arguments into
// a StampParams before drawing page by page. A PDF is saved to the name GetStampTempFileName frees
// beside the source, which then replaces the source; the copy is discarded when either step fails.
// Image pages go through DrawStampText, which works in the page's pixels and converts twip
// positions through the page resolution. kDefault (-1) in Left, Top or FontSize asks for the
// automatic value.
constexpr int32_t kDefault = -1;
// The automatic size is measured in this family, bold, whatever the stamp's font.
constexpr std::string_view kMeasureFamily = "Arial";

// The caller's arguments, with both texts turned to UTF-8, the form the SDK calls take them in.
struct StampParams {
  std::string text;
  int32_t left;
  int32_t top;
  int32_t angle;
  std::string fontName;
  int32_t fontSize;
  uint8_t red;
  uint8_t green;
  uint8_t blue;
  uint8_t alpha;
};

void Check(platform::SdkStatus status) { ImagingStatus::CheckGdPictureResult(status, true); }

// Rounds to the nearest integer with ties going to even: 2.5 gives 2, 3.5 gives 4.
double RoundHalfEven(double x) { return static_cast<double>(TzoMath::RoundExt(x, rmNearest)); }

// Draws the stamp on the selected page of image.
void DrawStampText(platform::RasterImage& image, const StampParams& p) {
  const double height = image.GetHeight();
  // A twip is 1/1440 inch, so the pixel position is resolution times twips over 1440. At 300 dpi a
  // Top of 720 twips is 150 pixels; the default Top is half the page height.
  const double y = p.top == kDefault ? height / 2 : RoundHalfEven(image.GetVerticalResolution() * p.top / 1440.0);
  const double x = p.left == kDefault ? 0 : RoundHalfEven(image.GetHorizontalResolution() * p.left / 1440.0);
  double size = p.fontSize;
  if (p.fontSize == kDefault) {
    double width = 0;
    // The text is measured at size 100 in bold Arial, and size = y / width x 130 makes its drawn
    // width 1.3 times y. Example: y 500 and width 1000 give size 65, so the text is 650 wide. A
    // failed measurement or a zero width gives size 0.
    const bool measured = image.GetTextWidth(p.text, kMeasureFamily, 100, true, width) == platform::sdk_status::kOk;
    size = measured && width > 0 ? y / width * 130 : 0;
  }
  const platform::ArgbColor colour = platform::ARGBI(p.alpha, p.red, p.green, p.blue);
  // The status is not looked at: a page that cannot be drawn stays as it was.
  (void)image.DrawRotatedText(365.0 - p.angle, p.text, static_cast<int32_t>(RoundHalfEven(x)),
                              static_cast<int32_t>(RoundHalfEven(y)), size, true, colour, p.fontName, true);
}

StampParams MakeParams(StringView Text, int32_t Left, int32_t Top, int32_t Angle, StringView FontName,
                       int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha) {
  return StampParams{StringToUtf8(Text), Left, Top, Angle, StringToUtf8(FontName), FontSize, Red, Green, Blue, Alpha};
}

}  // namespace

// Example: "/docs/Scan.PDF" asks for "/docs/Scan~~~.pdf", and FreeFileName settles the name when
// that one is taken.
String Stamping::GetStampTempFileName(StringView SourceFile) {
  const String wanted = imaging_files::FileFolder(SourceFile) + TzoFiles::ExtractPureFileName(SourceFile) +
                        u"~~~" + FileTypes::GetLowerCaseExtension(SourceFile);
  return imaging_files::FreeFileName(wanted);
}

bool Stamping::Stamp(StringView SourceFile, StringView Text, int32_t Left, int32_t Top, int32_t Angle,
                     StringView FontName, int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue, uint8_t Alpha) {
  // PDF is tested first, so a name both tests accept is stamped as a PDF.
  if (FileTypes::IsPDF(SourceFile)) {
    return StampPDF(SourceFile, Text, Left, Top, Angle, FontName, FontSize, Red, Green, Blue, Alpha);
  }
  if (FileTypes::IsImage(SourceFile)) {
    return StampImage(SourceFile, Text, Left, Top, Angle, FontName, FontSize, Red, Green, Blue, Alpha);
  }
  return false;
}

bool Stamping::StampPDF(StringView SourceFile, StringView Text, int32_t Left, int32_t Top, int32_t Angle,
                        StringView FontName, int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue,
                        uint8_t Alpha) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  const StampParams p = MakeParams(Text, Left, Top, Angle, FontName, FontSize, Red, Green, Blue, Alpha);
  platform::PdfDocument pdf;
  // A direct call with an existing file of another extension throws here instead of returning
  // false.
  if (!FileTypes::IsPDF(SourceFile)) throw Exception(u"invalid file type (" + String(SourceFile) + u")");
  Check(pdf.LoadFromFile(StringToUtf8(SourceFile)));

  // The font's status is not looked at: without it every page's drawing fails and the pages stay as
  // they were.
  const std::string font = pdf.AddTrueTypeFont(p.fontName, true, false, true);
  // Pages are numbered from 1, and the font added once above serves every page.
  const int32_t pages = pdf.GetPageCount();
  for (int32_t page = 1; page <= pages; ++page) {
    // The per-page statuses are not looked at either: a page that fails stays unchanged.
    (void)pdf.SelectPage(page);
    (void)pdf.SetTextMode(platform::PdfTextMode::Fill);
    (void)pdf.SetFillAlpha(p.alpha);
    (void)pdf.SetFillColor(p.red, p.green, p.blue);
    (void)pdf.SetOrigin(platform::PdfOrigin::TopLeft);
    (void)pdf.SetMeasurementUnit(platform::PdfMeasurementUnit::Millimetre);
    // Origin and unit are set before the height is read, so height, x and y are all millimetres
    // from the top-left corner.
    const double height = pdf.GetPageHeight();
    // Positions other than -1 are twip counts read as unsigned, as the conversion takes them.
    const double y = p.top == kDefault ? height / 2 : TzoMath::TwipsToMm(static_cast<uint32_t>(p.top));
    // The default x is 5 % of the page width, e.g. 10.5 mm on a page 210 mm wide.
    const double x = p.left == kDefault ? pdf.GetPageWidth() * 0.05 : TzoMath::TwipsToMm(static_cast<uint32_t>(p.left));
    double size = p.fontSize;
    if (p.fontSize == kDefault) {
      // As for images, the width at size 100 gives a size that makes the text 1.3 times as wide as
      // y, here measured with the added font; a zero width leaves size 0.
      const double width = pdf.GetTextWidth(font, p.text, 100);
      size = width > 0 ? y / width * 130 : 0;
    }
    (void)pdf.SetTextSize(static_cast<float>(RoundHalfEven(size)));
    (void)pdf.DrawRotatedText(font, static_cast<float>(x), static_cast<float>(y), p.text, static_cast<float>(p.angle));
  }
  (void)pdf.SetProducer(kStampProducer);

  // The stamped document goes to a free name beside the source, so the source stays whole until
  // ReplaceFile puts the copy over it.
  const String temp = GetStampTempFileName(SourceFile);
  const bool saved = pdf.SaveToFileInc(StringToUtf8(temp)) == platform::sdk_status::kOk;
  pdf.CloseDocument();
  // A failed save and a failed rename both discard the copy and throw; true comes only after the
  // replace.
  if (!saved || !ImageTargets::ReplaceFile(temp, SourceFile)) {
    ImageTargets::Discard(temp);
    throw Exception(u"stamping pdf file " + String(SourceFile) + u" exception!");
  }
  return true;
}

bool Stamping::StampImage(StringView SourceFile, StringView Text, int32_t Left, int32_t Top, int32_t Angle,
                          StringView FontName, int32_t FontSize, uint8_t Red, uint8_t Green, uint8_t Blue,
                          uint8_t Alpha) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  platform::RasterImage image;
  // Set before any drawing, so the FontSize passed to DrawRotatedText counts in points.
  image.SetFontUnit(platform::FontUnit::Point);
  // Checked after FileExists, so a missing file gives false whatever its extension.
  if (!FileTypes::IsImage(SourceFile)) return false;
  const StampParams p = MakeParams(Text, Left, Top, Angle, FontName, FontSize, Red, Green, Blue, Alpha);

  if (FileTypes::IsTIFF(SourceFile)) {
    Check(image.LoadMultiPageTiff(StringToUtf8(SourceFile)));
    // Read before any page is selected, so the compression chosen below follows the bit depth of
    // the page the load left selected.
    const int32_t depth = image.GetBitDepth();
    // A count under 2, 0 included, still stamps page 1.
    const int32_t pages = image.GetPageCount() < 2 ? 1 : image.GetPageCount();
    for (int32_t page = 1; page <= pages; ++page) {
      Check(image.SelectPage(page));
      DrawStampText(image, p);
    }
    const auto compression =
        static_cast<platform::TiffCompression>(ImagingUnits::GetTiffCompressionFromBitDepth(depth));
    // WriteTarget hands the lambda the path to write to, and the lambda saves every page with the
    // compression chosen from the depth.
    return ImageTargets::WriteTarget(
        SourceFile, [&](const std::string& path) { return image.SaveAsTiff(path, compression); });
  }
  // Other images are single pages, saved by the writer the source's extension selects.
  Check(image.LoadFromFile(StringToUtf8(SourceFile)));
  DrawStampText(image, p);
  return ImageTargets::WriteTarget(SourceFile, [&](const std::string& path) {
    return ImageTargets::SaveByExtension(image, SourceFile, path, ImageSaveOptions{});
  });
}

}  // namespace zo
