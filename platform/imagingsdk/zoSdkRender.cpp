// zoSdkRender.cpp: Poppler's C++ interface behind the PDF renderer.
#include "platform/imagingsdk/zoSdkRender.h"

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>

#include <cmath>
#include <mutex>
#include <string>

#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Upper bound on the dpi that RenderPageToImage accepts; it is checked before the page size is
// even considered.
constexpr float kMaxDpi = 2400.0F;
constexpr double kMaxPixels = 400e6;

// Maps Poppler's orientation to degrees. Portrait, and any value not listed, gives 0.
int32_t Degrees(poppler::page::orientation_enum orientation) {
  switch (orientation) {
    case poppler::page::landscape:
      return 90;
    case poppler::page::upside_down:
      return 180;
    case poppler::page::seascape:
      return 270;
    default:
      return 0;
  }
}

}  // namespace

// The page is created from doc, so it must be released first. CloseDocument and LoadFromFile keep
// that order. pageCount stays 0 whenever no document is open.
struct PdfRenderer::Impl {
  std::unique_ptr<poppler::document> doc;
  std::unique_ptr<poppler::page> page;  // the selected page
  int32_t pageCount = 0;
};

// Both calls install their report hooks once per process, however many renderers are built.
PdfRenderer::PdfRenderer() : impl_(std::make_unique<Impl>()) {
  QuietPoppler();
  RasterPages::QuietLibraries();
}
PdfRenderer::~PdfRenderer() = default;
PdfRenderer::PdfRenderer(PdfRenderer&&) noexcept = default;
PdfRenderer& PdfRenderer::operator=(PdfRenderer&&) noexcept = default;

// The open document is dropped first, so any failure below leaves no document and page-wise calls
// answer kWrongState. The regular-file test comes before Poppler, so a directory or a missing path
// gives kPdfCannotOpenFile rather than kPdfInvalidContent.
SdkStatus PdfRenderer::LoadFromFile(std::string_view path) {
  CloseDocument();
  const std::string file(path);
  if (!IsRegularFile(file)) return kPdfCannotOpenFile;
  std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(file));
  if (!doc) return kPdfInvalidContent;
  if (doc->is_locked()) return kPdfPasswordNeeded;
  // A negative count from Poppler is taken as 0.
  impl_->pageCount = std::max(doc->pages(), 0);
  impl_->doc = std::move(doc);
  // Page 1 (Poppler index 0) is selected eagerly. A document with no pages keeps a null page, and
  // rendering it then answers kWrongState.
  if (impl_->pageCount > 0) impl_->page.reset(impl_->doc->create_page(0));
  return kOk;
}

// The page is reset before the document it was created from.
SdkStatus PdfRenderer::CloseDocument() noexcept {
  impl_->page.reset();
  impl_->doc.reset();
  impl_->pageCount = 0;
  return kOk;
}

int32_t PdfRenderer::GetPageCount() const noexcept { return impl_->pageCount; }

SdkStatus PdfRenderer::SelectPage(int32_t page) {
  if (!impl_->doc) return kWrongState;
  if (page < 1 || page > impl_->pageCount) return kInvalidParameter;
  // Page numbers here start at 1 and Poppler's at 0. If Poppler returns no page, the selection
  // becomes empty, and later page-wise calls behave as with no page.
  impl_->page.reset(impl_->doc->create_page(page - 1));
  return impl_->page ? kOk : kPdfRenderingPageError;
}

float PdfRenderer::GetPageWidth() const {
  if (!impl_->page) return 0.0F;
  const poppler::rectf box = impl_->page->page_rect(poppler::crop_box);
  // At 90 or 270 degrees the box's sides swap. A 612 by 792 crop box on a landscape page reports
  // width 792 and height 612.
  const bool turned = GetPageRotation() % 180 != 0;
  return static_cast<float>(turned ? box.height() : box.width());
}

float PdfRenderer::GetPageHeight() const {
  if (!impl_->page) return 0.0F;
  const poppler::rectf box = impl_->page->page_rect(poppler::crop_box);
  const bool turned = GetPageRotation() % 180 != 0;
  return static_cast<float>(turned ? box.width() : box.height());
}

int32_t PdfRenderer::GetPageRotation() const { return impl_->page ? Degrees(impl_->page->orientation()) : 0; }

SdkStatus PdfRenderer::RenderPageToImage(float dpi, bool /*renderFormFields*/, RasterImage& image) const {
  if (!impl_->page) return kWrongState;
  if (!std::isfinite(dpi) || dpi < 1.0F || dpi > kMaxDpi) return kInvalidParameter;
  // The size in pixels is each side in points times dpi/72, computed in double so that it cannot
  // overflow. It is checked before Poppler allocates the bitmap.
  const double pixels = GetPageWidth() * static_cast<double>(dpi) / 72.0 * GetPageHeight() * dpi / 72.0;
  if (pixels > kMaxPixels) return kOutOfMemory;

  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image rendered = renderer.render_page(impl_->page.get(), dpi, dpi);
  if (!rendered.is_valid() || rendered.width() <= 0 || rendered.height() <= 0) return kPdfRenderingPageError;

  // Rows are copied one by one using each side's own stride: bytes_per_row for Poppler, wpl words
  // for Leptonica. The row padding of the two may differ.
  PixPtr pix(pixCreate(rendered.width(), rendered.height(), 32));
  if (!pix) return kOutOfMemory;
  const l_int32 wpl = pixGetWpl(pix.get());
  l_uint32* data = pixGetData(pix.get());
  for (int y = 0; y < rendered.height(); ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(rendered.const_data() + static_cast<size_t>(y) * rendered.bytes_per_row());
    for (int x = 0; x < rendered.width(); ++x) {
      // Poppler's 0xAARRGGBB (opaque on its white paper) to Leptonica's 0xRRGGBB00.
      data[static_cast<size_t>(y) * wpl + x] = (row[x] & 0x00FFFFFFU) << 8;
    }
  }
  // lround rounds half away from zero: 150.4 gives 150 and 150.5 gives 151.
  const auto resolution = static_cast<l_int32>(std::lround(dpi));
  pixSetResolution(pix.get(), resolution, resolution);
  // The image is replaced only after a complete render, so on any failure above it is left as it
  // was.
  RasterPages::Assign(image, std::move(pix));
  return kOk;
}

}  // namespace zo::platform
