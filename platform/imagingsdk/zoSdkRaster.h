// zoSdkRaster.h: raster images of one or more pages in memory (platform/imagingsdk).
// A RasterImage is move-only and not synchronised; it owns its pages and frees them when destroyed.
// Pages are numbered from 1; page-wise calls work on the selected page (page 1 after a load).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

// The SDK's TIFF compression codes that the stand-in writes.
enum class TiffCompression : int32_t {
  CcittGroup4 = 4,
  Lzw = 5,
  Auto = 0x10000,  // the page's own choice: Group 4 for 1 bit, LZW otherwise
};

// Pixel format codes of GetPixelFormat.
inline constexpr int32_t kPixelFormat1bppIndexed = 0x30101;
inline constexpr int32_t kPixelFormat4bppIndexed = 0x30402;
inline constexpr int32_t kPixelFormat8bppIndexed = 0x30803;
inline constexpr int32_t kPixelFormat16bppGrayScale = 0x101004;
inline constexpr int32_t kPixelFormat24bppRGB = 0x21808;
inline constexpr int32_t kPixelFormat32bppARGB = 0x26200A;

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

  // Loads the first image of the file (JPEG, JPEG 2000, TIFF, BMP, PNG, GIF, PNM, WebP, and JBIG2 and
  // TGA as LoadCodecImage chooses them, zoSdkCodecs.h). kFileNotFound, kUnknownImageFormat for content
  // no reader knows; the image is empty on failure.
  SdkStatus LoadFromFile(std::string_view path);
  // Loads every page of a TIFF file as one multipage image, or none: kUnsupportedImageFormat when a
  // page cannot be decoded (zoSdkTiffReader.h).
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
  // Every page goes to the TIFF; Group 4 and Auto apply Group 4 to 1-bit pages, deeper pages are
  // written with LZW.
  SdkStatus SaveAsTiff(std::string_view path, TiffCompression compression) const;
  // The selected page in one format each; quality 1..100, rate 1 = lossless.
  SdkStatus SaveAsJPEG(std::string_view path, int32_t quality = 75) const;
  SdkStatus SaveAsJP2(std::string_view path, int32_t rate) const;
  SdkStatus SaveAsPNG(std::string_view path) const;
  SdkStatus SaveAsBMP(std::string_view path) const;
  SdkStatus SaveAsGIF(std::string_view path) const;
  // Run-length coded TGA (zoSdkTga.h); a one-page JBIG2 file of the page at one bit (zoSdkJbig2.h).
  SdkStatus SaveAsTGA(std::string_view path) const;
  SdkStatus SaveAsJBIG2(std::string_view path) const;

  // ---- Pixel operations, filters, size, depth and orientation (zoSdkRasterOps.cpp) ----
  // They work on the selected page and answer kWrongState when the image is empty. A resize keeps the
  // page's resolution; a quarter turn swaps it.

  // The page's pixel format code (kPixelFormat...); 0 when the image is empty.
  [[nodiscard]] int32_t GetPixelFormat() const noexcept;
  // The TIFF compression code the page was read with (as SaveAsTiffCompressed takes them); 0 when it
  // came from no TIFF.
  [[nodiscard]] int32_t GetTiffCompression() const noexcept;
  SdkStatus SetHorizontalResolution(float dpi);
  SdkStatus SetVerticalResolution(float dpi);

  // Turns every pixel whose red, green and blue each lie within threshold (0..255 units) of from into
  // to; alpha is not compared. Pages with a colour table change their table entries.
  SdkStatus SwapColor(ArgbColor from, ArgbColor to, float threshold);

  // To 1 bit: luminance below 128 is black.
  SdkStatus ConvertTo1Bpp();
  // To 1 bit from the green channel alone, below 128 black.
  SdkStatus ConvertTo1BppFast();
  // Bradley's adaptive threshold: black where a pixel is more than threshold percent darker than the
  // mean of the window around it (an eighth of the page's width).
  SdkStatus ConvertTo1BppBradley(int32_t threshold);
  // Sauvola's local threshold with the factor k.
  SdkStatus ConvertTo1BppSauvola(float factor);
  // One threshold for the whole page, chosen by Otsu's method.
  SdkStatus ConvertTo1BppAT();

  // Turns the page clockwise by 90, 180 or 270 degrees for code 1, 2 or 3 (kInvalidParameter else).
  SdkStatus Rotate(int32_t code);
  // Straightens a page whose lines run up to a few degrees off the horizontal; a straight page stays.
  SdkStatus AutoDeskew();

  // Scale to a width or height, the other side in proportion (at least 1 pixel), or to both. The
  // interpolation code 5 samples the nearest pixel; the others interpolate. Sizes below 1 are refused.
  SdkStatus ResizeWidthRatio(int32_t width, int32_t interpolation);
  SdkStatus ResizeHeightRatio(int32_t height, int32_t interpolation);
  SdkStatus Resize(int32_t width, int32_t height, int32_t interpolation);

  // Filters. EdgeEnhance, Smooth and Sharpen leave a 1-bit page as it is; Soften (0..100) turns a
  // 1-bit page into 8-bit grey with softened edges; Grayscale makes colour pages 8-bit grey.
  SdkStatus FxEdgeEnhance();
  SdkStatus FxSoften(int32_t value);
  SdkStatus FxGrayscale();
  SdkStatus FxSmooth();
  SdkStatus FxSharpen();

  // Depth reductions. 8: a colour table of at most 256 colours (grey stays grey); 16: 5 bits per colour
  // channel, kept in 24-bit pixels (no format here stores 16-bit colour); 24: colour without alpha;
  // 32: nothing to do, no page is deeper.
  SdkStatus ConvertTo8BppQ();
  SdkStatus ConvertTo16BppRGB555();
  SdkStatus ConvertTo24BppRGB();
  SdkStatus ConvertTo32BppRGB();

  // A new one-page image of the area of the selected page (clipped to the page); empty (page count 0)
  // when nothing of it lies on the page.
  [[nodiscard]] RasterImage CreateClonedArea(int32_t left, int32_t top, int32_t width, int32_t height) const;

  // The selected page as a one-page TIFF with a TIFF compression code: 1 none, 2 CCITT RLE, 3 CCITT
  // Group 3, 4 CCITT Group 4, 5 LZW, 7 JPEG, 8 Deflate, 32773 PackBits (kInvalidParameter else). The
  // CCITT codes apply to 1-bit pages; deeper pages get LZW with them.
  SdkStatus SaveAsTiffCompressed(std::string_view path, int32_t code) const;
  SdkStatus SaveAsJPEG(std::string_view path, int32_t quality, bool progressive) const;
  // PNG with a zlib level 0..9 (kInvalidParameter else).
  SdkStatus SaveAsPNG(std::string_view path, int32_t level) const;

 private:
  // The stand-in's own units reach the pages through RasterPages (zoSdkRasterPages.h).
  friend class RasterPages;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
