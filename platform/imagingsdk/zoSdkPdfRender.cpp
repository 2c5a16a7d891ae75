// zoSdkPdfRender.cpp: PDF pages rendered with poppler-cpp and handed over as Leptonica images.
#include "platform/imagingsdk/zoSdkPdfRender.h"

#include <leptonica/allheaders.h>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>
#include <sys/stat.h>

#include <cmath>
#include <mutex>
#include <string>

namespace zo::platform {
namespace {

using namespace sdk_status;

// Bounds the render size. An 8.5 × 11 inch page at 2400 dpi is 20400 × 26400 pixels, about 2.2 GB
// at four bytes per pixel.
constexpr float kMaxDpi = 2400.0F;

// Poppler reports through stderr; the stand-in reports through its statuses instead.
void QuietPoppler() {
  static std::once_flag once;
  // call_once installs the silent handler a single time, however many renderers are built and on
  // however many threads.
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// Only an existing regular file passes. Missing paths and directories therefore give kFileNotFound
// instead of a poppler load failure.
bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Poppler's ARGB32 words are premultiplied 0xAARRGGBB on a white page, so alpha is always full;
// Leptonica keeps 0xRRGGBB00.
PixOwner ToPix(const poppler::image& rendered, int32_t resolution) {
  const int w = rendered.width();
  const int h = rendered.height();
  PixOwner pix(pixCreate(w, h, 32));
  if (!pix) return pix;
  const char* data = rendered.const_data();
  // Poppler's rows are addressed by their byte stride, which may exceed four bytes per pixel.
  const int stride = rendered.bytes_per_row();
  const l_int32 wpl = pixGetWpl(pix.get());
  l_uint32* dst = pixGetData(pix.get());
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    l_uint32* line = dst + static_cast<size_t>(y) * wpl;
    // Alpha is dropped and the colour bytes move up one place: 0xFF336699 becomes 0x33669900.
    for (int x = 0; x < w; ++x) line[x] = (row[x] & 0x00FFFFFFU) << 8;
  }
  pixSetResolution(pix.get(), resolution, resolution);
  return pix;
}

}  // namespace

struct PdfRenderer::Impl {
  std::unique_ptr<poppler::document> document;
  // A 1-based page number, set back to 1 on close.
  int32_t selected = 1;
};

PdfRenderer::PdfRenderer() : impl_(std::make_unique<Impl>()) { QuietPoppler(); }
PdfRenderer::~PdfRenderer() = default;
PdfRenderer::PdfRenderer(PdfRenderer&&) noexcept = default;
PdfRenderer& PdfRenderer::operator=(PdfRenderer&&) noexcept = default;

SdkStatus PdfRenderer::LoadFromFile(std::string_view path) {
  // The previous document is dropped first, so any failure below leaves the renderer without a
  // document.
  CloseDocument();
  const std::string file(path);
  if (!IsRegularFile(file)) return kFileNotFound;
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file));
  if (!document) return kPdfInvalidContent;
  // A locked document is discarded and reported as kPdfPasswordNeeded.
  if (document->is_locked()) return kPdfPasswordNeeded;
  impl_->document = std::move(document);
  return kOk;
}

void PdfRenderer::CloseDocument() noexcept {
  impl_->document.reset();
  impl_->selected = 1;
}

int32_t PdfRenderer::GetPageCount() const noexcept { return impl_->document ? impl_->document->pages() : 0; }

SdkStatus PdfRenderer::SelectPage(int32_t page) {
  // With no document the count is 0, so every page number is refused.
  if (page < 1 || page > GetPageCount()) return kInvalidParameter;
  impl_->selected = page;
  return kOk;
}

SdkStatus PdfRenderer::RenderPage(float dpi, RasterImage& target) const {
  if (!impl_->document || GetPageCount() < 1) return kWrongState;
  if (!std::isfinite(dpi) || dpi < 1.0F || dpi > kMaxDpi) return kInvalidParameter;
  // Poppler counts pages from 0.
  const std::unique_ptr<poppler::page> page(impl_->document->create_page(impl_->selected - 1));
  if (!page || !poppler::page_renderer::can_render()) return kPdfRenderingPageError;
  poppler::page_renderer renderer;
  renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
  renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image rendered = renderer.render_page(page.get(), dpi, dpi);
  if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32)
    return kPdfRenderingPageError;
  // The dpi is rounded for the recorded resolution: 150.4 records 150.
  PixOwner pix = ToPix(rendered, static_cast<int32_t>(std::lround(dpi)));
  if (!pix) return kOutOfMemory;
  RasterImage fresh;
  fresh.AppendPage(std::move(pix));
  // target is replaced only after the whole render has succeeded.
  target = std::move(fresh);
  return kOk;
}

SdkStatus PdfRenderer::RenderToTiff(float dpi, int32_t pageLimit, std::string_view path) {
  const int32_t count = GetPageCount();
  if (count < 1) return kWrongState;
  // A limit of 0 or less, or one at least the page count, renders every page. With 10 pages and a
  // limit of 3, pages 1 to 3 are rendered.
  const int32_t last = pageLimit > 0 && pageLimit < count ? pageLimit : count;
  const std::string file(path);
  for (int32_t page = 1; page <= last; ++page) {
    // The selection moves page by page and stays on the last rendered page afterwards.
    impl_->selected = page;
    RasterImage rendered;
    if (const SdkStatus status = RenderPage(dpi, rendered); status != kOk) return status;
    // The first page creates or truncates the file, and later pages are appended as further TIFF
    // pages. A failing page stops the loop with the earlier pages already written.
    if (pixWriteTiff(file.c_str(), rendered.PagePixels(), IFF_TIFF_LZW, page == 1 ? "w" : "a") != 0) {
      return kCannotCreateFile;
    }
  }
  return kOk;
}

}  // namespace zo::platform
