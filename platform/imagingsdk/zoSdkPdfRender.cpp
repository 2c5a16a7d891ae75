// zoSdkPdfRender.cpp: page rendering through poppler-cpp's Splash renderer.
#include "platform/imagingsdk/zoSdkPdfRender.h"

#include <leptonica/allheaders.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Poppler reports through stderr; the stand-in reports through its statuses instead.
void QuietPoppler() {
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Poppler's ARGB32 words are 0xAARRGGBB in host order, Leptonica's 0xRRGGBBAA; the paper is opaque.
PixPtr ToPix(const poppler::image& rendered) {
  const int w = rendered.width();
  const int h = rendered.height();
  PixPtr pix(pixCreate(w, h, 32));
  if (!pix) return pix;
  const l_int32 wpl = pixGetWpl(pix.get());
  const char* data = rendered.const_data();
  for (int y = 0; y < h; ++y) {
    const char* row = data + static_cast<size_t>(y) * static_cast<size_t>(rendered.bytes_per_row());
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(y) * wpl;
    for (int x = 0; x < w; ++x) {
      uint32_t word = 0;
      std::memcpy(&word, row + static_cast<size_t>(x) * 4, sizeof word);
      line[x] = (word & 0x00FFFFFFU) << 8 | 0xFFU;
    }
  }
  pixSetSpp(pix.get(), 3);
  return pix;
}

}  // namespace

struct PdfRenderer::Impl {
  std::unique_ptr<poppler::document> document;
  int32_t selected = 1;
};

PdfRenderer::PdfRenderer() : impl_(std::make_unique<Impl>()) { QuietPoppler(); }
PdfRenderer::~PdfRenderer() = default;
PdfRenderer::PdfRenderer(PdfRenderer&&) noexcept = default;
PdfRenderer& PdfRenderer::operator=(PdfRenderer&&) noexcept = default;

SdkStatus PdfRenderer::LoadFromFile(std::string_view path) {
  CloseDocument();
  const std::string file(path);
  if (!IsRegularFile(file)) return kFileNotFound;
  std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file));
  if (!document) return kPdfCannotOpenFile;
  if (document->is_locked()) return kPdfPasswordNeeded;
  impl_->document = std::move(document);
  impl_->selected = 1;
  return kOk;
}

int32_t PdfRenderer::GetPageCount() const noexcept {
  return impl_->document ? static_cast<int32_t>(impl_->document->pages()) : 0;
}

SdkStatus PdfRenderer::SelectPage(int32_t page) {
  if (page < 1 || page > GetPageCount()) return kInvalidParameter;
  impl_->selected = page;
  return kOk;
}

SdkStatus PdfRenderer::RenderPageToImage(float dpi, RasterImage& image) const {
  if (!impl_->document) return kWrongState;
  if (!std::isfinite(dpi) || dpi < 1) return kInvalidParameter;
  const std::unique_ptr<poppler::page> page(impl_->document->create_page(impl_->selected - 1));
  if (!page) return kPdfRenderingPageError;
  poppler::page_renderer renderer;
  renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
  renderer.set_image_format(poppler::image::format_argb32);
  const poppler::image rendered = renderer.render_page(page.get(), dpi, dpi);
  if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32)
    return kPdfRenderingPageError;
  PixPtr pix = ToPix(rendered);
  if (!pix) return kOutOfMemory;
  const auto resolution = static_cast<l_int32>(std::lround(dpi));
  pixSetResolution(pix.get(), resolution, resolution);
  RasterPages::Assign(image, std::move(pix));
  return kOk;
}

void PdfRenderer::CloseDocument() noexcept {
  impl_->document.reset();
  impl_->selected = 1;
}

}  // namespace zo::platform
