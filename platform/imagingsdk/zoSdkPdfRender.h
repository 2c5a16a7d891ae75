// zoSdkPdfRender.h: PDF pages rendered to raster images (platform/imagingsdk).
// A PdfRenderer is move-only and not synchronised; distinct renderers may be used on distinct threads.
// Pages are numbered from 1; RenderPage works on the selected page (page 1 after a load).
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

  // Opens the file for rendering. kFileNotFound, kPdfInvalidContent for no readable PDF,
  // kPdfPasswordNeeded for a locked one; the renderer is then empty (0 pages).
  SdkStatus LoadFromFile(std::string_view path);
  // Forgets the document. Never throws.
  void CloseDocument() noexcept;

  // The number of pages (0 when empty).
  [[nodiscard]] int32_t GetPageCount() const noexcept;
  // Selects a page (kInvalidParameter outside 1..GetPageCount()).
  SdkStatus SelectPage(int32_t page);
  // Renders the selected page, annotations and form fields included, at dpi as a 32-bit colour image
  // carrying that resolution, and puts it into target as its only page. kWrongState without a
  // document, kInvalidParameter for a dpi outside 1..2400, kPdfRenderingPageError when rendering fails.
  SdkStatus RenderPage(float dpi, RasterImage& target) const;
  // Renders pages 1 to pageLimit (every page when pageLimit < 1) as RenderPage does into one multipage
  // TIFF at path (LZW, one page held at a time), replacing a file there; selects the last page
  // rendered. kWrongState without pages, kCannotCreateFile when it cannot be written, else as
  // RenderPage; a failure may leave a partial file.
  SdkStatus RenderToTiff(float dpi, int32_t pageLimit, std::string_view path);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
