// zoSdkRasterPages.h: page access of RasterImage for the stand-in's own files (platform/imagingsdk).
// Internal to platform/imagingsdk: the operations split from zoSdkRaster.cpp reach the Leptonica pages
// through it. Not synchronised, like the image itself.
#pragma once

#include <leptonica/allheaders.h>

#include <cstddef>
#include <memory>

#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

struct PixDeleter {
  void operator()(PIX* pix) const noexcept { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;
struct BoxDeleter {
  void operator()(BOX* box) const noexcept { boxDestroy(&box); }
};
using BoxPtr = std::unique_ptr<BOX, BoxDeleter>;

// True for the file formats Leptonica reads as TIFF.
// (Leptonica numbers them apart: PNM, GIF, JPEG 2000 and others lie between its TIFF codes.)
[[nodiscard]] inline bool IsTiffFormat(l_int32 format) noexcept {
  return format == IFF_TIFF || format == IFF_TIFF_PACKBITS || format == IFF_TIFF_RLE || format == IFF_TIFF_G3 ||
         format == IFF_TIFF_G4 || format == IFF_TIFF_LZW || format == IFF_TIFF_ZIP || format == IFF_TIFF_JPEG;
}
// The TIFF format a page is written in: Group 4 for a 1-bit page unless LZW is asked for, else LZW.
[[nodiscard]] inline l_int32 TiffFormatFor(PIX* pix, TiffCompression compression) noexcept {
  return pixGetDepth(pix) == 1 && compression != TiffCompression::Lzw ? IFF_TIFF_G4 : IFF_TIFF_LZW;
}

class RasterPages final {
 public:
  RasterPages() = delete;
  // The selected page, or nullptr when the image is empty; owned by the image.
  [[nodiscard]] static PIX* Current(const RasterImage& image) noexcept;
  // The page at index (0-based), or nullptr outside the pages; owned by the image.
  [[nodiscard]] static PIX* Page(const RasterImage& image, size_t index) noexcept;
  // Puts pix in place of the selected page, or makes it the only page of an empty image; a null pix
  // changes nothing.
  static void ReplaceCurrent(RasterImage& image, PixPtr pix);
  // Makes pix the one page of the image, dropping what it held; a null pix leaves the image empty.
  static void Assign(RasterImage& image, PixPtr pix);
  // Takes pix over as a new last page; a null pix changes nothing.
  static void Append(RasterImage& image, PixPtr pix);
  // Drops every page.
  static void Clear(RasterImage& image) noexcept;
  // Keeps Leptonica from reporting on stderr (the stand-in reports through its statuses); once per
  // process, safe from any thread.
  static void QuietLibraries() noexcept;
};

}  // namespace zo::platform
