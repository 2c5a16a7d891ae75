// zoSdkRaster.h: raster images of one or more pages in memory (platform/imagingsdk).
// A RasterImage is move-only and not synchronised; it owns its pages and frees them when destroyed.
// Pages are numbered from 1; page-wise calls work on the selected page (page 1 after a load).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

// ---- Page pixels (for the stand-in's own operation units) ----
struct Pix;  // Leptonica's image

namespace zo::platform {

// ---- Page pixels (for the stand-in's own operation units) ----
// Frees a Leptonica image; PixOwner holds one page's pixels alone.
struct PixRelease {
  void operator()(::Pix* pix) const noexcept;
};
using PixOwner = std::unique_ptr<::Pix, PixRelease>;

// The SDK's TIFF compression codes that the stand-in writes.
enum class TiffCompression : int32_t { CcittGroup4 = 4, Lzw = 5 };

// The unit of font sizes: pixels, or points at the page's vertical resolution.
enum class FontUnit : int32_t { Pixel = 2, Point = 3 };

class RasterImage final {
 public:
  RasterImage();
  ~RasterImage();
  RasterImage(RasterImage&&) noexcept;
  RasterImage& operator=(RasterImage&&) noexcept;
  RasterImage(const RasterImage&) = delete;
  RasterImage& operator=(const RasterImage&) = delete;

  // Loads the first image of the file (JPEG, JPEG 2000, TIFF, BMP, PNG, GIF, PNM, WebP). kFileNotFound,
  // kUnknownImageFormat for content no reader knows; the image is empty on failure.
  SdkStatus LoadFromFile(std::string_view path);
  // Loads every page of a TIFF file as one multipage image.
  SdkStatus LoadMultiPageTiff(std::string_view path);
  // Makes a single-page image from a BMP file image in memory (kUnknownImageFormat when it is none).
  SdkStatus LoadBmpFromMemory(std::string_view bytes);

  // The number of pages (0 when empty).
  [[nodiscard]] int32_t GetPageCount() const noexcept;
  // Selects a page (kInvalidParameter outside 1..GetPageCount()).
  SdkStatus SelectPage(int32_t page);
  // Facts of the selected page; 0 when the image is empty. A resolution the file does not give is 96.
  [[nodiscard]] int32_t GetBitDepth() const noexcept;
  [[nodiscard]] int32_t GetWidth() const noexcept;
  [[nodiscard]] int32_t GetHeight() const noexcept;
  [[nodiscard]] float GetHorizontalResolution() const noexcept;
  [[nodiscard]] float GetVerticalResolution() const noexcept;

  // The unit of the font sizes passed below (Pixel until set).
  void SetFontUnit(FontUnit unit) noexcept;
  // Width in pixels of textUtf8 drawn in the family at size (font unit), on the selected page.
  SdkStatus GetTextWidth(std::string_view textUtf8, std::string_view familyUtf8, double size, bool bold,
                         double& width) const;
  // Draws one line of text on the selected page: its baseline starts at (x, y) pixels from the top left
  // and turns by angle degrees clockwise around that point. The page keeps its bit depth where it is 1
  // (text thresholded) or 8-bit grey; other pages become 32-bit colour.
  SdkStatus DrawRotatedText(double angle, std::string_view textUtf8, int32_t x, int32_t y, double size,
                            bool bold, ArgbColor color, std::string_view familyUtf8, bool antialias);

  // Write the image to path (replacing a file there); kCannotCreateFile when it cannot be written.
  // Every page goes to the TIFF; Group 4 applies to 1-bit pages, deeper pages are written with LZW.
  SdkStatus SaveAsTiff(std::string_view path, TiffCompression compression) const;
  // The selected page in one format each; quality 1..100, rate 1 = lossless.
  SdkStatus SaveAsJPEG(std::string_view path, int32_t quality = 75) const;
  SdkStatus SaveAsJP2(std::string_view path, int32_t rate) const;
  SdkStatus SaveAsPNG(std::string_view path) const;
  SdkStatus SaveAsBMP(std::string_view path) const;
  SdkStatus SaveAsGIF(std::string_view path) const;
  // No writer on this platform: kUnsupportedImageFormat.
  SdkStatus SaveAsTGA(std::string_view path) const;
  SdkStatus SaveAsJBIG2(std::string_view path) const;

  // ---- Page pixels (for the stand-in's own operation units) ----
  // The selected page as a Leptonica image, borrowed: nullptr when the image is empty; valid until the
  // page is replaced or the image loaded again, moved or destroyed.
  [[nodiscard]] ::Pix* PagePixels() const noexcept;
  // Puts pix in place of the selected page (an empty image gets it as its one page).
  // Requires: pix holds an image.
  void SetPagePixels(PixOwner pix);
  // Adds pix as the last page; the selection stays (page 1 for a first page). Requires: pix holds one.
  void AppendPage(PixOwner pix);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
