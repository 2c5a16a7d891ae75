// zoSdkRaster.cpp: raster pages held as Leptonica images; text drawn with Cairo on a 32-bit copy.
#include "platform/imagingsdk/zoSdkRaster.h"

#include <cairo.h>
#include <leptonica/allheaders.h>
#include <sys/stat.h>

#include <cmath>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkCodecs.h"
#include "platform/imagingsdk/zoSdkFonts.h"
#include "platform/imagingsdk/zoSdkJbig2.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"
#include "platform/imagingsdk/zoSdkTga.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using Pix = PixPtr;
using Pixa = std::unique_ptr<PIXA, decltype([](PIXA* p) { pixaDestroy(&p); })>;
using Surface = std::unique_ptr<cairo_surface_t, decltype([](cairo_surface_t* s) { cairo_surface_destroy(s); })>;
using Context = std::unique_ptr<cairo_t, decltype([](cairo_t* c) { cairo_destroy(c); })>;
using FontOptions = std::unique_ptr<cairo_font_options_t, decltype([](cairo_font_options_t* o) { cairo_font_options_destroy(o); })>;

// Reported by Resolution when the page carries no resolution (0 or less).
constexpr float kDefaultResolution = 96.0F;
// Cap of 1 GiB on the file bytes read into memory for the formats Leptonica cannot identify.
constexpr size_t kMaxCodecFileBytes = size_t{1} << 30;

// Leptonica reports through stderr; the stand-in reports through its statuses instead.
void QuietLibraries() {
  // The once_flag makes the severity switch happen once per process, even when images are
  // constructed on several threads at once.
  static std::once_flag once;
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

// Sets the font of cr: face at pixelSize, with or without antialiasing.
void ApplyFont(cairo_t* cr, cairo_font_face_t* face, double pixelSize, bool antialias) {
  cairo_set_font_face(cr, face);
  cairo_set_font_size(cr, pixelSize);
  FontOptions options(cairo_font_options_create());
  cairo_font_options_set_antialias(options.get(), antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  // Hinting and hinted metrics are off, so glyph advances grow in proportion to the size and are
  // not snapped to whole pixels; GetTextWidth and DrawRotatedText both set fonts here and so
  // measure and draw alike.
  cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options.get());
}

// Leptonica keeps 32-bit pixels as 0xRRGGBBAA words, Cairo as 0xAARRGGBB.
void CopyPixToSurface(PIX* pix, cairo_surface_t* surface) {
  // The flush comes before writing the pixel memory directly and mark_dirty after it, so Cairo
  // neither overwrites nor ignores the copied pixels.
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const l_int32 w = pixGetWidth(pix);
  const l_int32 h = pixGetHeight(pix);
  const l_int32 wpl = pixGetWpl(pix);
  const l_uint32* src = pixGetData(pix);
  for (l_int32 y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    const l_uint32* line = src + static_cast<size_t>(y) * wpl;
    // The shift drops Leptonica's low alpha byte and the top byte is set opaque, e.g. 0x11223300
    // becomes 0xFF112233; with alpha at 0xFF Cairo's premultiplied form equals the plain colour.
    for (l_int32 x = 0; x < w; ++x) row[x] = 0xFF000000U | (line[x] >> 8);
  }
  cairo_surface_mark_dirty(surface);
}

void CopySurfaceToPix(cairo_surface_t* surface, PIX* pix) {
  cairo_surface_flush(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const l_int32 w = pixGetWidth(pix);
  const l_int32 h = pixGetHeight(pix);
  const l_int32 wpl = pixGetWpl(pix);
  l_uint32* dst = pixGetData(pix);
  for (l_int32 y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    l_uint32* line = dst + static_cast<size_t>(y) * wpl;
    // The reverse move: Cairo's alpha is dropped and RGB shifted up, e.g. 0xFF112233 becomes
    // 0x11223300; drawing over an opaque surface keeps it opaque, so no unpremultiplying is
    // needed.
    for (l_int32 x = 0; x < w; ++x) line[x] = (row[x] & 0x00FFFFFFU) << 8;
  }
}

// The drawn 32-bit page brought back to the depth of the original where that keeps its kind.
Pix RestoreDepth(PIX* original, PIX* drawn) {
  // A 1-bit original is thresholded at 128 and an 8-bit original without a colour table becomes
  // luminance; every other original (2, 4 or 16 bits, colour-mapped 8 bits, 32 bits) keeps the
  // drawn 32-bit copy.
  const l_int32 depth = pixGetDepth(original);
  Pix result;
  if (depth == 1) {
    result.reset(pixConvertTo1(drawn, 128));
  } else if (depth == 8 && pixGetColormap(original) == nullptr) {
    result.reset(pixConvertRGBToLuminance(drawn));
  } else {
    result.reset(pixCopy(nullptr, drawn));
  }
  if (result) {
    // Resolution and input format are copied from the original, so resolution queries and later
    // saves see the same values as before drawing.
    pixCopyResolution(result.get(), original);
    pixCopyInputFormat(result.get(), original);
  }
  return result;
}

// Leptonica's l_ok is 0 on success; any other value means the file could not be written.
SdkStatus WriteResult(l_ok rc) { return rc == 0 ? kOk : kCannotCreateFile; }

}  // namespace

// Pages are owned here; selected is an index from 0 that stays below pages.size() whenever pages
// is not empty, because each loader, Assign and Clear reset it to 0 and SelectPage range-checks
// it.
struct RasterImage::Impl {
  std::vector<Pix> pages;
  size_t selected = 0;
  FontUnit fontUnit = FontUnit::Pixel;

  // Null only for an empty image; every page-wise call tests this to answer kWrongState or 0.
  PIX* Current() const { return pages.empty() ? nullptr : pages[selected].get(); }
  float Resolution(bool vertical) const {
    PIX* pix = Current();
    if (pix == nullptr) return 0.0F;
    const l_int32 res = vertical ? pixGetYRes(pix) : pixGetXRes(pix);
    return res > 0 ? static_cast<float>(res) : kDefaultResolution;
  }
  double PixelSize(double size) const {
    // Point sizes become pixels at the page's vertical resolution: 12 pt at 300 dpi gives 12 * 300
    // / 72 = 50 px; a page without a resolution uses 96 dpi, so 12 pt becomes 16 px.
    return fontUnit == FontUnit::Point ? size * Resolution(true) / 72.0 : size;
  }
};

RasterImage::RasterImage() : impl_(std::make_unique<Impl>()) { QuietLibraries(); }
RasterImage::~RasterImage() = default;
RasterImage::RasterImage(RasterImage&&) noexcept = default;
RasterImage& RasterImage::operator=(RasterImage&&) noexcept = default;

// The old pages go first, so every failure below leaves the image empty.
SdkStatus RasterImage::LoadFromFile(std::string_view path) {
  impl_->pages.clear();
  impl_->selected = 0;
  const std::string file(path);
  if (!IsRegularFile(file)) return kFileNotFound;
  l_int32 format = IFF_UNKNOWN;
  // An unidentified file is read whole, up to the cap, and handed to LoadCodecImage; an oversized
  // or unreadable one is reported as an unknown format.
  if (findFileFormat(file.c_str(), &format) != 0 || format == IFF_UNKNOWN) {
    // JBIG2 and TGA, which Leptonica does not read.
    std::string bytes;
    if (!ReadFileBytes(file, bytes, kMaxCodecFileBytes)) return kUnknownImageFormat;
    return LoadCodecImage(*this, bytes, file);
  }
  // pixRead yields one image, so a multipage file loads only its first page here.
  Pix pix(pixRead(file.c_str()));
  if (!pix) return kUnknownImageFormat;
  impl_->pages.push_back(std::move(pix));
  return kOk;
}

SdkStatus RasterImage::LoadMultiPageTiff(std::string_view path) {
  impl_->pages.clear();
  impl_->selected = 0;
  const std::string file(path);
  if (!IsRegularFile(file)) return kFileNotFound;
  l_int32 format = IFF_UNKNOWN;
  if (findFileFormat(file.c_str(), &format) != 0 || !IsTiffFormat(format)) return kUnknownImageFormat;
  // All or nothing: a read failure, an empty result or one page that cannot be taken leaves the
  // image empty.
  Pixa pixa(pixaReadMultipageTiff(file.c_str()));
  if (!pixa || pixaGetCount(pixa.get()) == 0) return kUnknownImageFormat;
  const l_int32 count = pixaGetCount(pixa.get());
  impl_->pages.reserve(static_cast<size_t>(count));
  for (l_int32 i = 0; i < count; ++i) {
    // L_CLONE takes a counted reference, so the pages stay alive after pixa drops its own
    // references at return.
    Pix pix(pixaGetPix(pixa.get(), i, L_CLONE));
    if (!pix) {
      impl_->pages.clear();
      return kUnknownImageFormat;
    }
    impl_->pages.push_back(std::move(pix));
  }
  return kOk;
}

SdkStatus RasterImage::LoadBmpFromMemory(std::string_view bytes) {
  impl_->pages.clear();
  impl_->selected = 0;
  Pix pix(pixReadMemBmp(reinterpret_cast<const l_uint8*>(bytes.data()), bytes.size()));
  if (!pix) return kUnknownImageFormat;
  impl_->pages.push_back(std::move(pix));
  return kOk;
}

int32_t RasterImage::GetPageCount() const noexcept { return static_cast<int32_t>(impl_->pages.size()); }

SdkStatus RasterImage::SelectPage(int32_t page) {
  // Public page numbers run from 1; the stored index is one less.
  if (page < 1 || page > GetPageCount()) return kInvalidParameter;
  impl_->selected = static_cast<size_t>(page - 1);
  return kOk;
}

int32_t RasterImage::GetBitDepth() const noexcept {
  PIX* pix = impl_->Current();
  return pix == nullptr ? 0 : pixGetDepth(pix);
}
int32_t RasterImage::GetWidth() const noexcept {
  PIX* pix = impl_->Current();
  return pix == nullptr ? 0 : pixGetWidth(pix);
}
int32_t RasterImage::GetHeight() const noexcept {
  PIX* pix = impl_->Current();
  return pix == nullptr ? 0 : pixGetHeight(pix);
}
float RasterImage::GetHorizontalResolution() const noexcept { return impl_->Resolution(false); }
float RasterImage::GetVerticalResolution() const noexcept { return impl_->Resolution(true); }

void RasterImage::SetFontUnit(FontUnit unit) noexcept { impl_->fontUnit = unit; }

SdkStatus RasterImage::GetTextWidth(std::string_view textUtf8, std::string_view familyUtf8, double size,
                                    bool bold, double& width) const {
  // A page is required because point sizes depend on its resolution.
  if (impl_->Current() == nullptr) return kWrongState;
  CairoFontFace face;
  if (const SdkStatus status = MakeCairoFontFace(familyUtf8, bold, face); status != kOk) return status;
  // The 1x1 A8 surface only hosts a context for measuring; nothing is drawn on it.
  Surface scratch(cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1));
  Context cr(cairo_create(scratch.get()));
  ApplyFont(cr.get(), face.get(), impl_->PixelSize(size), true);
  const std::string text(textUtf8);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr.get(), text.c_str(), &extents);
  // A context error, such as text that is not valid UTF-8, becomes kInvalidParameter and leaves
  // width unchanged.
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return kInvalidParameter;
  // x_advance is the distance the pen moves, which includes side bearings and may differ from the
  // inked width.
  width = extents.x_advance;
  return kOk;
}

SdkStatus RasterImage::DrawRotatedText(double angle, std::string_view textUtf8, int32_t x, int32_t y,
                                       double size, bool bold, ArgbColor color, std::string_view familyUtf8,
                                       bool antialias) {
  PIX* page = impl_->Current();
  if (page == nullptr) return kWrongState;
  // NaN, infinite or non-positive sizes and non-finite angles are refused before any work.
  if (!std::isfinite(size) || size <= 0 || !std::isfinite(angle)) return kInvalidParameter;
  CairoFontFace face;
  if (const SdkStatus status = MakeCairoFontFace(familyUtf8, bold, face); status != kOk) return status;

  // Drawing happens on a 32-bit copy; the page itself is replaced only at the very end, so every
  // early return leaves it as it was.
  Pix rgb(pixConvertTo32(page));
  if (!rgb) return kUnsupportedPixelFormat;
  const l_int32 w = pixGetWidth(rgb.get());
  const l_int32 h = pixGetHeight(rgb.get());
  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  // Cairo answers failure with an error surface rather than null, so its status is checked.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return kOutOfMemory;
  CopyPixToSurface(rgb.get(), surface.get());

  Context cr(cairo_create(surface.get()));
  ApplyFont(cr.get(), face.get(), impl_->PixelSize(size), antialias);
  cairo_set_antialias(cr.get(), antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr.get(), color.red / 255.0, color.green / 255.0, color.blue / 255.0, color.alpha / 255.0);
  // Translating before rotating turns the text around (x, y); with the y axis pointing down, a
  // positive angle turns clockwise, e.g. 90 makes the text run downward from (x, y).
  cairo_translate(cr.get(), x, y);
  cairo_rotate(cr.get(), angle * std::numbers::pi / 180.0);
  cairo_move_to(cr.get(), 0, 0);
  const std::string text(textUtf8);
  cairo_show_text(cr.get(), text.c_str());
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS) return kInvalidParameter;
  cr.reset();

  CopySurfaceToPix(surface.get(), rgb.get());
  Pix result = RestoreDepth(page, rgb.get());
  if (!result) return kUnsupportedPixelFormat;
  // Moving the new page into the slot frees the old one.
  impl_->pages[impl_->selected] = std::move(result);
  return kOk;
}

SdkStatus RasterImage::SaveAsTiff(std::string_view path, TiffCompression compression) const {
  if (impl_->pages.empty()) return kWrongState;
  const std::string file(path);
  const char* mode = "w";
  for (const Pix& pix : impl_->pages) {
    // The first page is written with "w", creating or truncating the file, and each later page
    // with "a", appending it; a failure part-way leaves the pages written so far in the file.
    if (pixWriteTiff(file.c_str(), pix.get(), TiffFormatFor(pix.get(), compression), mode) != 0) {
      return kCannotCreateFile;
    }
    mode = "a";
  }
  return kOk;
}

SdkStatus RasterImage::SaveAsJPEG(std::string_view path, int32_t quality) const {
  return SaveAsJPEG(path, quality, false);
}

SdkStatus RasterImage::SaveAsJP2(std::string_view path, int32_t rate) const {
  PIX* pix = impl_->Current();
  if (pix == nullptr) return kWrongState;
  // Rates outside 1..512 are refused before any conversion.
  if (rate < 1 || rate > 512) return kInvalidParameter;
  // The JPEG 2000 writer takes 8-bit grey or 32-bit colour; quality 0 is lossless, else a target
  // signal-to-noise ratio falling from 45 dB to 27 dB as the rate rises.
  Pix converted(pixGetColormap(pix) != nullptr || pixGetDepth(pix) == 32 ? pixConvertTo32(pix) : pixConvertTo8(pix, 0));
  if (!converted) return kUnsupportedPixelFormat;
  // Integer arithmetic: rate 1 gives 0 (lossless), rate 2 gives 45 - 18/511 = 45, rate 256 gives
  // 45 - 4590/511 = 45 - 8 = 37, and rate 512 gives 27; the 5 passed next is the number of
  // resolution levels.
  const l_int32 quality = rate == 1 ? 0 : 45 - (rate - 1) * 18 / 511;
  return WriteResult(pixWriteJp2k(std::string(path).c_str(), converted.get(), quality, 5, L_JP2_CODEC, 0));
}

SdkStatus RasterImage::SaveAsPNG(std::string_view path) const {
  PIX* pix = impl_->Current();
  if (pix == nullptr) return kWrongState;
  // PNG, BMP and GIF, like JP2, write only the selected page.
  return WriteResult(pixWrite(std::string(path).c_str(), pix, IFF_PNG));
}

SdkStatus RasterImage::SaveAsBMP(std::string_view path) const {
  PIX* pix = impl_->Current();
  if (pix == nullptr) return kWrongState;
  return WriteResult(pixWrite(std::string(path).c_str(), pix, IFF_BMP));
}

SdkStatus RasterImage::SaveAsGIF(std::string_view path) const {
  PIX* pix = impl_->Current();
  if (pix == nullptr) return kWrongState;
  return WriteResult(pixWrite(std::string(path).c_str(), pix, IFF_GIF));
}

SdkStatus RasterImage::SaveAsTGA(std::string_view path) const { return SaveSelectedPageAsTga(*this, path); }

SdkStatus RasterImage::SaveAsJBIG2(std::string_view path) const {
  Jbig2Writer writer;
  // A failed Start is returned as it is and Close is not called; the writer is destroyed on return
  // either way.
  const SdkStatus started = writer.Start(path, *this);
  return started != kOk ? started : writer.Close();
}

bool ImagingSdkAvailable() noexcept {
  QuietLibraries();
  // Availability is probed by creating a 1x1 1-bit image; failure to allocate it counts as
  // unavailable.
  Pix probe(pixCreate(1, 1, 1));
  return probe != nullptr;
}

// There is nothing to collect: pages are freed by their owners when replaced or destroyed.
SdkStatus ImagingSdkCollectGarbage() noexcept { return kOk; }

}  // namespace zo::platform

// ---- Page access for the stand-in's other files (zoSdkRasterPages.h) ----
namespace zo::platform {

// RasterPages is a friend of RasterImage and reaches Impl directly; Current follows the same
// selection as the public calls.
PIX* RasterPages::Current(const RasterImage& image) noexcept { return image.impl_->Current(); }

// An out-of-range index gives null rather than failing.
PIX* RasterPages::Page(const RasterImage& image, size_t index) noexcept {
  return index < image.impl_->pages.size() ? image.impl_->pages[index].get() : nullptr;
}

void RasterPages::ReplaceCurrent(RasterImage& image, PixPtr pix) {
  // A null image is ignored; an empty image takes it as its only page, with selected already 0.
  if (!pix) return;
  if (image.impl_->pages.empty()) {
    image.impl_->pages.push_back(std::move(pix));
  } else {
    image.impl_->pages[image.impl_->selected] = std::move(pix);
  }
}

void RasterPages::Assign(RasterImage& image, PixPtr pix) {
  // All pages are replaced and the selection reset; a null image leaves the image empty.
  image.impl_->pages.clear();
  image.impl_->selected = 0;
  if (pix) image.impl_->pages.push_back(std::move(pix));
}

void RasterPages::Append(RasterImage& image, PixPtr pix) {
  // Appending keeps the selection, and a null image is ignored.
  if (pix) image.impl_->pages.push_back(std::move(pix));
}

void RasterPages::Clear(RasterImage& image) noexcept {
  image.impl_->pages.clear();
  image.impl_->selected = 0;
}

void RasterPages::QuietLibraries() noexcept { ::zo::platform::QuietLibraries(); }

}  // namespace zo::platform
