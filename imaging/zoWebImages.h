// zoWebImages.h: pages as JPEGs for web display, resampling of image files and rescaling of a loaded
// image (imaging). WebImages is stateless; each call makes and frees its own imaging objects
// (ResizeImage works on the caller's). Reach it through TzoImaging (zoImaging.h).
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/text/zoAnsiStringList.h"
#include "foundation/text/zoText.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo {

inline constexpr std::string_view kMsgResizeException = "resize exception";

class WebImages {
 public:
  // Writes every page of a PDF (rendered at TargetDPI), TIFF or other image as a JPEG at JPEGQuality:
  // <base>_00000.jpg, <base>_00001.jpg, ... where base is the folder of TargetPath (created) and the
  // name without extension of SourceFile when TargetPath ends in "/", else of TargetPath. A page whose
  // resolution differs from a positive TargetDPI is scaled to it; 1-bit pages are softened. Each name
  // written is appended to TargetFiles when given (not cleared); pages written before a failure stay.
  // False, writing nothing, for a missing source and one of another kind. Office files and sources whose
  // extension is in TextToJPEGExtList (comma or blank separated, dots and case ignored) are rendered to
  // a temporary TIFF first (ConvertOfficeToTIFF, ConvertAnyFileAsTextToTIFF), removed afterwards; one
  // the converter cannot read gives true with nothing written.
  // Throws the SDK status message when the source cannot be read or a page not written.
  static bool GenerateWebImages(StringView SourceFile, StringView TargetPath, TStringList* TargetFiles,
                                int32_t JPEGQuality, int32_t TargetDPI, StringView TextToJPEGExtList);

  // Scales an image file to MaxWidth when wider, else to MinWidth when narrower (<= 0: no limit), the
  // height in proportion; then GrayScale, and Smooth or else Sharpen; writes it to TargetFile by its
  // extension: TIFF (Group 4 for 1 bit, else LZW), JPEG at JPEGQuality (progressive when asked), JPEG
  // 2000, PNG, BMP, GIF. A target that exists (the source included) is replaced through a file beside
  // it. With DeleteSource the source is deleted after success (never when it is the target).
  // False without writing for a missing source and one that is no image by extension; false when the
  // final rename fails. Throws kMsgResizeException when the scaling fails, the SDK status message for
  // an unreadable source or a failed filter or save, "unsupported target file type (<TargetFile>)"
  // for another extension.
  static bool ResampleImage(StringView SourceFile, StringView TargetFile, bool DeleteSource, int32_t MaxWidth,
                            int32_t MinWidth, bool GrayScale, bool Sharpen, bool Smooth, int32_t JPEGQuality,
                            bool JPEGProgressive);

  // Rescales the selected page of the caller's image to Dpi: each side by Dpi / its resolution (both
  // rounded), then both resolutions become Dpi. False for an empty image or Dpi below 1; else true
  // (a page that cannot be scaled keeps its size and takes the new resolution).
  static bool ResizeImage(platform::RasterImage& ImgId, int32_t Dpi);
};

}  // namespace zo
