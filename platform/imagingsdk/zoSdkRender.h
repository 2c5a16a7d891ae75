// zoSdkRender.h: PDF pages rendered to raster images (platform/imagingsdk).
// A PdfRenderer is move-only and not synchronised; distinct renderers may run on distinct threads.
// Pages are numbered from 1; page-wise calls work on the selected page (page 1 after a load).
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

class RasterImage;

class PdfRenderer final {
 public:
  PdfRenderer();
  ~PdfRenderer();
  PdfRenderer(PdfRenderer&&) noexcept;
  PdfRenderer& operator=(PdfRenderer&&) noexcept;
  PdfRenderer(const PdfRenderer&) = delete;
  PdfRenderer& operator=(const PdfRenderer&) = delete;

  // Opens the file where it stands (it is read as pages are rendered, not loaded whole).
  // kPdfCannotOpenFile for a missing file, kPdfInvalidContent for one that is no readable PDF,
  // kPdfPasswordNeeded for a file locked by a password.
  SdkStatus LoadFromFile(std::string_view path);
  // Forgets the document; further calls answer kWrongState. Never fails.
  SdkStatus CloseDocument() noexcept;

  [[nodiscard]] int32_t GetPageCount() const noexcept;
  SdkStatus SelectPage(int32_t page);
  // The selected page's visible box in points as it is shown (its rotation applied), 0 without one.
  [[nodiscard]] float GetPageWidth() const;
  [[nodiscard]] float GetPageHeight() const;
  // The page's own rotation in degrees clockwise: 0, 90, 180 or 270.
  [[nodiscard]] int32_t GetPageRotation() const;

  // Renders the selected page as it is shown (its rotation applied) at dpi into image, which then holds
  // that one 32-bit colour page with resolution dpi. Form fields and other annotations are always drawn
  // as their appearances show: the renderer cannot leave them out, so renderFormFields changes nothing.
  // kWrongState without a document, kInvalidParameter for a dpi outside 1..2400, kOutOfMemory for a
  // bitmap above 400 million pixels, kPdfRenderingPageError when the page cannot be drawn.
  SdkStatus RenderPageToImage(float dpi, bool renderFormFields, RasterImage& image) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
