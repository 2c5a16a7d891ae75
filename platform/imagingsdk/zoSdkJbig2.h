// zoSdkJbig2.h: JBIG2 images read through jbig2dec and written by our own encoder (platform/imagingsdk).
// Stateless functions over RasterImage, and a Jbig2Writer that is move-only and belongs to one thread.
// Pages are one bit deep; deeper pages are written as their luminance below 128 (black) or not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

// True when bytes start with the JBIG2 file header's identification string.
[[nodiscard]] bool IsJbig2File(std::string_view bytes) noexcept;

// Replaces the pages of image with the decoded pages of bytes: a JBIG2 file (with its header), or
// without the header the segments of an embedded stream as PDFs hold them, globals' segments (may be
// empty) read first. At most maxPages pages are kept (0 = all); page 1 is selected and the resolution
// comes from each page's information. kUnknownImageFormat for data the decoder refuses (decoding
// that needs more than 96 MiB included), that holds no page, is cut short inside a segment, refers to
// a segment neither it nor the globals hold, or has a page or region above 2^28 pixels; kOutOfMemory
// when the pages kept pass 256 MiB. The image is then empty.
SdkStatus LoadJbig2FromMemory(RasterImage& image, std::string_view bytes, std::string_view globals = {},
                              int32_t maxPages = 0);

// The selected page as the segments of an embedded stream (for a PDF's JBIG2Decode filter).
// kWrongState for an empty image.
SdkStatus EncodeSelectedPageAsEmbeddedJbig2(const RasterImage& image, std::string& stream);

// A JBIG2 file of one page per image, in the sequential organisation, built in memory and written by
// Close: a writer that is never closed, or whose write fails, leaves no file behind.
class Jbig2Writer final {
 public:
  Jbig2Writer();
  ~Jbig2Writer();
  Jbig2Writer(Jbig2Writer&&) noexcept;
  Jbig2Writer& operator=(Jbig2Writer&&) noexcept;
  Jbig2Writer(const Jbig2Writer&) = delete;
  Jbig2Writer& operator=(const Jbig2Writer&) = delete;

  // Begins the file for path with the selected page of image as page 1. kWrongState when already
  // started or the image is empty.
  SdkStatus Start(std::string_view path, const RasterImage& image);
  // Adds the selected page of image as the next page (kWrongState before Start or for an empty image).
  SdkStatus Add(const RasterImage& image);
  // Writes the file (replacing one at path). kWrongState when nothing was started, kCannotCreateFile
  // when it cannot be written (no file is left then).
  SdkStatus Close();
  [[nodiscard]] int32_t GetPageCount() const noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
