// zoColourRemoval.cpp: colour swap to white over the pages of an image file.
#include "imaging/zoColourRemoval.h"

#include "foundation/system/zoFiles.h"
#include "imaging/zoFileTypes.h"
#include "imaging/zoImageTargets.h"
#include "imaging/zoImagingUnits.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {
namespace {

// Opaque white, written over every matched pixel.
constexpr platform::ArgbColor kWhite = platform::ARGBI(255, 255, 255, 255);

}  // namespace

bool ColourRemoval::RemoveColor(StringView SourceFile, StringView TargetFile, bool DeleteSource, uint8_t Red,
                                uint8_t Green, uint8_t Blue, double Threshold) {
  // Both tests return false before anything is opened, so a missing source or one that is no image
  // by extension never throws.
  if (!TzoFiles::FileExists(SourceFile)) return false;
  if (!FileTypes::IsImage(SourceFile)) return false;
  const platform::ArgbColor colour = platform::ARGBI(255, Red, Green, Blue);
  const auto threshold = static_cast<float>(Threshold);
  const std::string source = StringToUtf8(SourceFile);
  platform::RasterImage image;

  bool placed = false;
  if (FileTypes::IsTIFF(SourceFile)) {
    ImageTargets::Check(image.LoadMultiPageTiff(source));
    const int32_t depth = image.GetBitDepth();
    // The depth comes from the page selected after loading. A 1-bit page has no colour to swap, so
    // the call returns false without writing a target.
    if (depth == 1) return false;
    // A page count below 2, 0 included, is treated as one page, so SelectPage(1) is always tried.
    const int32_t pages = image.GetPageCount() < 2 ? 1 : image.GetPageCount();
    for (int32_t page = 1; page <= pages; ++page) {
      ImageTargets::Check(image.SelectPage(page));
      ImageTargets::Check(image.SwapColor(colour, kWhite, threshold));
    }
    // The compression is chosen once, from that same first depth, and is not chosen per page.
    const auto compression =
        static_cast<platform::TiffCompression>(ImagingUnits::GetTiffCompressionFromBitDepth(depth));
    placed = ImageTargets::WriteTarget(
        TargetFile, [&](const std::string& path) { return image.SaveAsTiff(path, compression); });
  } else {
    ImageTargets::Check(image.LoadFromFile(source));
    if (image.GetBitDepth() == 1) return false;
    ImageTargets::Check(image.SwapColor(colour, kWhite, threshold));
    placed = ImageTargets::WriteTarget(TargetFile, [&](const std::string& path) {
      return ImageTargets::SaveByExtension(image, TargetFile, path, ImageSaveOptions{});
    });
  }
  // The source is deleted only after the target is placed and only when the two names differ, so
  // an in-place replacement never deletes its own result.
  if (placed && DeleteSource && !ImageTargets::SameFile(SourceFile, TargetFile))
    TzoFiles::ForceDeleteFile(SourceFile);
  return placed;
}

}  // namespace zo
