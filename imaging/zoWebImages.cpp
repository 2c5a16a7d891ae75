// zoWebImages.cpp: web page images, resampling and rescaling through the imaging stand-in.
#include "imaging/zoWebImages.h"

#include <optional>

#include "foundation/system/zoFiles.h"
#include "foundation/text/zoCase.h"
#include "foundation/text/zoException.h"
#include "foundation/text/zoMath.h"
#include "foundation/text/zoStrings.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingFiles.h"
#include "imaging/zoImagingUnits.h"
#include "imaging/zoOfficeConversion.h"

namespace zo {
namespace {

// Interpolation modes for ResizeWidthRatio; WriteWebPage picks one by whether the width shrinks.
constexpr int32_t kShrink = 6;   // high-quality bilinear
constexpr int32_t kEnlarge = 7;  // high-quality bicubic
// FxSoften strength for 1-bit web pages.
constexpr int32_t kSoftenValue = 95;
// Interpolation argument of Resize in ResizeImage.
constexpr int32_t kDefaultInterpolation = 0;

// Status checks in this file go through ImageTargets::Check.
void Check(platform::SdkStatus status) { ImageTargets::Check(status); }

// Rounds to nearest before truncating, e.g. 299.6 dpi becomes 300.
int32_t Round(double x) { return static_cast<int32_t>(TzoMath::RoundExt(x, rmNearest)); }

// The extension without its leading dots, lower-cased, is one of the list's entries (dots removed).
bool IsListedTextExtension(StringView SourceFile, StringView TextToJPEGExtList) {
  String list(TextToJPEGExtList);
  // Dots go before splitting, so ".txt, .log" yields txt and log.
  std::erase(list, u'.');
  TStringList entries;
  entries.SetCommaText(list);
  String extension = FileTypes::GetLowerCaseExtension(SourceFile);
  std::erase(extension, u'.');
  // A source with no extension never matches, even when the list holds an empty entry.
  if (extension.empty()) return false;
  for (int32_t i = 0; i < entries.Count(); ++i) {
    // Only the entries need lower-casing; the extension is already lower case.
    if (LowerCaseText(entries.Strings(i)) == extension) return true;
  }
  return false;
}

// TargetPath's folder and the name part of TargetPath, or of SourceFile when TargetPath names a folder.
String WebImageBase(StringView SourceFile, StringView TargetPath) {
  // A trailing '/' means TargetPath names only a folder: with "out/" and source "a/doc.pdf" the
  // base is FileFolder("out/") plus doc, with "out/page.jpg" it ends in page.
  const bool folderOnly = !TargetPath.empty() && TargetPath.back() == u'/';
  const StringView named = folderOnly ? SourceFile : TargetPath;
  return imaging_files::FileFolder(TargetPath) + TzoFiles::ExtractPureFileName(named);
}

void WriteWebPage(platform::RasterImage& image, const String& name, int32_t JPEGQuality, int32_t TargetDPI) {
  const int32_t width = image.GetWidth();
  const int32_t resolution = Round(image.GetHorizontalResolution());
  if (TargetDPI > 0 && TargetDPI != resolution) {
    // 2480 px at 300 dpi with TargetDPI 96 gives 793.6, rounded to 794, which is a shrink.
    const int32_t wanted = Round(static_cast<double>(width) * TargetDPI / resolution);
    // A zero or unchanged width skips both the resize and the resolution change.
    if (wanted > 0 && wanted != width) {
      Check(image.ResizeWidthRatio(wanted, wanted < width ? kShrink : kEnlarge));
      Check(image.SetHorizontalResolution(static_cast<float>(TargetDPI)));
      Check(image.SetVerticalResolution(static_cast<float>(TargetDPI)));
    }
  }
  // Runs after any resize, only on pages under 2 bits.
  if (image.GetBitDepth() < 2) Check(image.FxSoften(kSoftenValue));
  ImageTargets::WriteTarget(
      name, [&](const std::string& path) { return image.SaveAsJPEG(path, JPEGQuality, false); });
}

}  // namespace

bool WebImages::GenerateWebImages(StringView SourceFile, StringView TargetPath, TStringList* TargetFiles,
                                  int32_t JPEGQuality, int32_t TargetDPI, StringView TextToJPEGExtList) {
  if (!TzoFiles::FileExists(SourceFile)) return false;
  TzoFiles::CreatePath(TargetPath, true);
  // Taken from the caller's source before it may be replaced by the rendered TIFF, so names follow
  // the caller's file.
  const String base = WebImageBase(SourceFile, TargetPath);
  // Office and listed text files are rendered to a temporary TIFF first, whose pages are then written.
  std::optional<ScratchFile> rendered;
  const bool office = FileTypes::IsOffice(SourceFile);
  if (office || IsListedTextExtension(SourceFile, TextToJPEGExtList)) {
    // The optional keeps the temporary TIFF alive until return, so it outlasts the page loop
    // below.
    rendered.emplace(office_conversion::TempRenderingName(u".tif"));
    (void)(office ? OfficeConversion::ConvertOfficeToTIFF(SourceFile, rendered->Name())
                  : OfficeConversion::ConvertAnyFileAsTextToTIFF(SourceFile, rendered->Name()));
    // A source the converter could not read has no pages.
    if (!TzoFiles::FileExists(rendered->Name())) return true;
    // The rendered file now takes the TIFF branch below.
    SourceFile = rendered->Name();
  }

  // One counter runs over all pages, padded to five digits: _00000, _00001, ...
  int32_t number = 0;
  const auto emit = [&](platform::RasterImage& image) {
    const String name = base + u"_" + TzoStrings::FillIntNullW(number++, 5) + u".jpg";
    WriteWebPage(image, name, JPEGQuality, TargetDPI);
    // Listed only after WriteWebPage returns, so a page that fails is not added.
    if (TargetFiles != nullptr) TargetFiles->Add(name);
  };
  if (FileTypes::IsPDF(SourceFile)) {
    ImageTargets::ForEachPdfPage(SourceFile, static_cast<float>(TargetDPI), 0,
                                 [&](platform::RasterImage& image, int32_t, int32_t) { emit(image); });
    return true;
  }
  platform::RasterImage image;
  if (FileTypes::IsTIFF(SourceFile)) {
    Check(image.LoadMultiPageTiff(StringToUtf8(SourceFile)));
    // Unlike TiffPages, a TIFF reporting no pages writes nothing.
    for (int32_t page = 1; page <= image.GetPageCount(); ++page) {
      Check(image.SelectPage(page));
      emit(image);
    }
    return true;
  }
  // Checked after the PDF and TIFF branches; a source of another kind returns false without
  // writing.
  if (!FileTypes::IsImage(SourceFile)) return false;
  Check(image.LoadFromFile(StringToUtf8(SourceFile)));
  emit(image);
  return true;
}

bool WebImages::ResampleImage(StringView SourceFile, StringView TargetFile, bool DeleteSource,
                              int32_t MaxWidth, int32_t MinWidth, bool GrayScale, bool Sharpen, bool Smooth,
                              int32_t JPEGQuality, bool JPEGProgressive) {
  if (!TzoFiles::FileExists(SourceFile) || !FileTypes::IsImage(SourceFile)) return false;
  platform::RasterImage image;
  Check(image.LoadFromFile(StringToUtf8(SourceFile)));
  const int32_t width = image.GetWidth();
  // MaxWidth is tested first: with 1600/800, width 3000 becomes 1600, width 500 becomes 800, width
  // 1000 stays.
  const bool shrink = MaxWidth > 0 && width > MaxWidth;
  if (shrink || (MinWidth > 0 && width < MinWidth)) {
    if (image.ResizeWidthRatio(shrink ? MaxWidth : MinWidth, kEnlarge) != platform::sdk_status::kOk) {
      throw Exception(Utf8ToString(kMsgResizeException));
    }
  }
  if (GrayScale) Check(image.FxGrayscale());
  // Smooth wins when both are set.
  if (Smooth) {
    Check(image.FxSmooth());
  } else if (Sharpen) {
    Check(image.FxSharpen());
  }
  ImageSaveOptions options;
  // Chosen from the bit depth after grayscale and filters.
  options.tiffCompression = ImagingUnits::GetTiffCompressionFromBitDepth(image.GetBitDepth());
  options.jpegQuality = JPEGQuality;
  options.jpegProgressive = JPEGProgressive;
  const bool placed = ImageTargets::WriteTarget(TargetFile, [&](const std::string& path) {
    return ImageTargets::SaveByExtension(image, TargetFile, path, options);
  });
  // Deleting only after the target is placed, and never when source and target are one file.
  if (placed && DeleteSource && !ImageTargets::SameFile(SourceFile, TargetFile))
    TzoFiles::ForceDeleteFile(SourceFile);
  return placed;
}

bool WebImages::ResizeImage(platform::RasterImage& ImgId, int32_t Dpi) {
  if (ImgId.GetPageCount() == 0 || Dpi < 1) return false;
  const int32_t horizontal = Round(ImgId.GetHorizontalResolution());
  const int32_t vertical = Round(ImgId.GetVerticalResolution());
  // Each axis is scaled by its own resolution: 2000 px at 200 dpi to Dpi 100 gives 1000.
  const int32_t width = Round(static_cast<double>(ImgId.GetWidth()) * Dpi / horizontal);
  const int32_t height = Round(static_cast<double>(ImgId.GetHeight()) * Dpi / vertical);
  // Not tested: a page that cannot be scaled keeps its size.
  (void)ImgId.Resize(width, height, kDefaultInterpolation);
  (void)ImgId.SetHorizontalResolution(static_cast<float>(Dpi));
  (void)ImgId.SetVerticalResolution(static_cast<float>(Dpi));
  return true;
}

}  // namespace zo
