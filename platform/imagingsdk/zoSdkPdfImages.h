// zoSdkPdfImages.h: the images PDF pages draw, their places and their pixels (platform/imagingsdk).
// A PdfPageImages is move-only and not synchronised. Pages are numbered from 1, images on a page from 1
// in drawing order; page-wise calls work on the selected page (page 1 after a load). An image counts
// each time a page (or a form it draws) paints an image object; inline images are not counted.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

class RasterImage;

// The corners of a drawn image in points from the bottom left of the page's visible box, before the
// page's rotation: 0 top left, 1 top right, 2 bottom right, 3 bottom left of the image as drawn.
struct PageImageCorners {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

class PdfPageImages final {
 public:
  PdfPageImages();
  ~PdfPageImages();
  PdfPageImages(PdfPageImages&&) noexcept;
  PdfPageImages& operator=(PdfPageImages&&) noexcept;
  PdfPageImages(const PdfPageImages&) = delete;
  PdfPageImages& operator=(const PdfPageImages&) = delete;

  // kPdfCannotOpenFile for a missing or unreadable file (or one above 1 GiB), kPdfInvalidContent for one
  // that is no readable PDF, kPdfPasswordNeeded / kPdfMustBeUnencrypted for encrypted files.
  SdkStatus LoadFromFile(std::string_view path);
  SdkStatus CloseDocument() noexcept;

  [[nodiscard]] int32_t GetPageCount() const noexcept;
  // kInvalidParameter outside 1..GetPageCount(); kPdfInvalidContent when the page's content cannot be
  // read (the page then shows no images).
  SdkStatus SelectPage(int32_t page);
  // The selected page's visible box in points, unrotated; its rotation in degrees clockwise (0, 90,
  // 180, 270).
  [[nodiscard]] double GetPageWidth() const noexcept;
  [[nodiscard]] double GetPageHeight() const noexcept;
  [[nodiscard]] int32_t GetPageRotation() const noexcept;

  [[nodiscard]] int32_t GetPageImageCount() const noexcept;
  // image = the pixels of image number (from 1) of the selected page: 1-bit for one-bit grey images and
  // masks, 8-bit grey, or 32-bit colour. JPEG and JPEG 2000 data is decoded as it stands, fax data
  // through a TIFF wrapper, JBIG2 data through jbig2dec, other data through the stream's filters. kInvalidParameter for a number the
  // page does not hold; kUnsupportedImageFormat for data the stand-in cannot decode (unusual colour
  // spaces); kPdfInvalidContent for damaged data.
  SdkStatus ExtractPageImage(int32_t number, RasterImage& image) const;
  SdkStatus GetPageImageCoordinates(int32_t number, PageImageCorners& corners) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
