// zoSdkImages.h: pixel access, memory loads, resizing and the encoded form of a page for PDFs
// (platform/imagingsdk). Free functions over RasterImage.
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

// Makes a single-page image from an image file held in memory: the formats LoadFromFile reads, JBIG2
// by its file header and TGA by a plausible header (no name to go by).
SdkStatus LoadImageFromMemory(RasterImage& image, std::string_view bytes);

// Scales the selected page to height pixels, the width in proportion (at least 1 pixel each).
SdkStatus ResizeHeight(RasterImage& image, int32_t height);
// Sets the selected page's resolution in pixels per inch (rounded; at least 1).
SdkStatus SetResolution(RasterImage& image, float horizontal, float vertical);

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
