// zoSdkImages.h: pixel access, memory loads, page-wise TIFF writing, resizing and the encoded form of
// a page for PDFs (platform/imagingsdk).
// Free functions over RasterImage; a MultiPageTiffWriter is move-only and belongs to one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// The selected page's pixels in the zone as 3 bytes (red, green, blue) per pixel, column by column:
// the pixel in column i and row j at (i x height + j) x 3. kInvalidParameter for an empty zone or one
// reaching outside the page, kWrongState for an empty image.
SdkStatus GetPixelArray(const RasterImage& image, int32_t left, int32_t top, int32_t width, int32_t height,
                        std::vector<uint8_t>& bytes);

// Makes a single-page image from an image file held in memory (any format LoadFromFile reads).
SdkStatus LoadImageFromMemory(RasterImage& image, std::string_view bytes);

// Writes the selected page alone as a TIFF file (replacing a file there). Group 4 and automatic apply
// Group 4 to a 1-bit page and LZW to deeper ones.
SdkStatus SaveSelectedPageAsTiff(const RasterImage& image, std::string_view path, TiffCompression compression);

// Scales the selected page to height pixels, the width in proportion (at least 1 pixel each).
SdkStatus ResizeHeight(RasterImage& image, int32_t height);
// Sets the selected page's resolution in pixels per inch (rounded; at least 1).
SdkStatus SetResolution(RasterImage& image, float horizontal, float vertical);

// A multipage TIFF written a page at a time: Start writes the first page, Add appends one, Close ends
// the file. Pages go straight to the file; a writer left open is simply dropped (the pages written
// stay).
class MultiPageTiffWriter final {
 public:
  MultiPageTiffWriter() = default;
  ~MultiPageTiffWriter() = default;
  MultiPageTiffWriter(MultiPageTiffWriter&&) noexcept = default;
  MultiPageTiffWriter& operator=(MultiPageTiffWriter&&) noexcept = default;
  MultiPageTiffWriter(const MultiPageTiffWriter&) = delete;
  MultiPageTiffWriter& operator=(const MultiPageTiffWriter&) = delete;

  // Creates path (replacing a file there) with image's selected page as page 1.
  SdkStatus Start(std::string_view path, const RasterImage& image, TiffCompression compression);
  // Appends image's selected page (kWrongState before Start or after Close).
  SdkStatus Add(const RasterImage& image);
  SdkStatus Close();
  [[nodiscard]] bool IsOpen() const noexcept { return !path_.empty(); }

 private:
  std::string path_;
  TiffCompression compression_ = TiffCompression::Lzw;
};

// How a page image is compressed inside a PDF.
enum class PdfImageEncoding : int32_t {
  Auto = 0,  // the stand-in's own choice: JPEG files kept as they are, 1 bit as Group 4, others lossless
  Mrc = 2,   // compact: 1 bit as Group 4, everything else as JPEG at the document's JPEG quality
};

// A page image in the form a PDF image object holds it.
struct EncodedImage {
  enum class Filter { Dct, Jpx, CcittG4, Flate };
  Filter filter = Filter::Flate;
  std::string data;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerComponent = 8;
  int32_t components = 1;  // 1 grey, 3 RGB, 4 CMYK
  int32_t pngPredictorColumns = 0;  // > 0 when Flate data carries PNG predictors
};

// Encodes the selected page. sourceFile, when not empty, names the unchanged file the page came from:
// a JPEG or JPEG 2000 file is then taken over without decoding. jpegQuality 1..100.
SdkStatus EncodeSelectedPage(const RasterImage& image, PdfImageEncoding encoding, int32_t jpegQuality,
                             std::string_view sourceFile, EncodedImage& encoded);

}  // namespace zo::platform
