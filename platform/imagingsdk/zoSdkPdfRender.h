// zoSdkPdfRender.h: PDF pages rendered to raster images (platform/imagingsdk).
// A PdfRenderer is move-only and not synchronised; it reads the file through Poppler and keeps it open
// until CloseDocument or its end. Pages are numbered from 1; page 1 is selected after a load.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"
#include "platform/imagingsdk/zoSdkRaster.h"

namespace zo::platform {

class PdfRenderer final {
 public:
  PdfRenderer();
  ~PdfRenderer();
  PdfRenderer(PdfRenderer&&) noexcept;
  PdfRenderer& operator=(PdfRenderer&&) noexcept;
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // Opens the PDF for rendering. kFileNotFound, kPdfPasswordNeeded for a document locked by a user
  // password, kPdfCannotOpenFile when the file is no readable PDF.
  SdkStatus LoadFromFile(std::string_view path);
  // The number of pages (0 when nothing is loaded).
  [[nodiscard]] int32_t GetPageCount() const noexcept;
  // Selects a page (kInvalidParameter outside 1..GetPageCount()).
  SdkStatus SelectPage(int32_t page);
  // Renders the selected page at dpi on white paper, annotations and form fields included, into image
  // as its one 32-bit page with that resolution. kWrongState without a document, kInvalidParameter for
  // dpi below 1, kPdfRenderingPageError when the page cannot be drawn (image then left as it was).
  SdkStatus RenderPageToImage(float dpi, RasterImage& image) const;
  // Lets the file go; the renderer is empty again. Never throws.
  void CloseDocument() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
