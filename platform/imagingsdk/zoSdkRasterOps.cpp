// zoSdkRasterOps.cpp: pixel operations, filters, resizing and depth changes of RasterImage pages on
// Leptonica. Every operation builds the new page beside the old one and swaps it in only when
// it is complete, so a failure leaves the page as it was.
#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// The one interpolation code that InterpolatedScale treats apart: it selects sampling, and every
// other code uses pixScale.
constexpr int32_t kNearestNeighbour = 5;
// Grey threshold for pixThresholdToBinary: grey values below 128 become black (bit set), 128 and
// above white.
constexpr l_int32 kBlackBelow = 128;

// The new page takes the old page's resolution and file format, then replaces it.
SdkStatus Install(RasterImage& image, PIX* old, PixPtr result) {
  // A null result from a failed Leptonica call becomes kUnsupportedPixelFormat and the current
  // page stays. Copying the input format keeps GetTiffCompression reporting the original
  // compression after an edit. old is read before ReplaceCurrent, so it must still be the current
  // page.
  if (!result) return kUnsupportedPixelFormat;
  pixCopyResolution(result.get(), old);
  pixCopyInputFormat(result.get(), old);
  RasterPages::ReplaceCurrent(image, std::move(result));
  return kOk;
}

// An 8-bit grey page without colour table (a 1-bit page gives 0 and 255).
PixPtr Gray8(PIX* page) { return PixPtr(pixConvertTo8(page, 0)); }

// An 8-bit grey or 32-bit colour page without colour table, for the filters.
PixPtr GrayOrColour(PIX* page) { return PixPtr(pixConvertTo8Or32(page, L_COPY, 0)); }

// Bradley and Roth's threshold over a summed-area table of the grey page.
PixPtr Bradley(PIX* gray, int32_t percent) {
  const l_int32 w = pixGetWidth(gray);
  const l_int32 h = pixGetHeight(gray);
  const l_int32 wpl = pixGetWpl(gray);
  const l_uint32* data = pixGetData(gray);
  // The table has one extra zero row and column, so sums[at(x, y)] is the total of all pixels left
  // of column x and above row y. 64-bit entries are needed because a 65535 x 65535 page of 255s
  // exceeds 32 bits.
  std::vector<uint64_t> sums(static_cast<size_t>(w + 1) * static_cast<size_t>(h + 1), 0);
  const auto at = [w](l_int32 x, l_int32 y) {
    return static_cast<size_t>(y) * static_cast<size_t>(w + 1) + static_cast<size_t>(x);
  };
  for (l_int32 y = 0; y < h; ++y) {
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    // row is the running total of this row, and each entry adds it to the entry directly above.
    uint64_t row = 0;
    for (l_int32 x = 0; x < w; ++x) {
      row += GET_DATA_BYTE(line, x);
      sums[at(x + 1, y + 1)] = sums[at(x + 1, y)] + row;
    }
  }
  PixPtr out(pixCreate(w, h, 1));
  if (!out) return out;
  // The window reaches half pixels each way, at least 1; a 320-wide page gives half = 20, a window
  // of up to 41 x 41, cut at the edges.
  const l_int32 half = std::max(w / 16, 1);
  const l_int32 owpl = pixGetWpl(out.get());
  l_uint32* odata = pixGetData(out.get());
  for (l_int32 y = 0; y < h; ++y) {
    const l_int32 y0 = std::max(y - half, 0);
    const l_int32 y1 = std::min(y + half + 1, h);
    const l_uint32* line = data + static_cast<size_t>(y) * wpl;
    l_uint32* oline = odata + static_cast<size_t>(y) * owpl;
    for (l_int32 x = 0; x < w; ++x) {
      const l_int32 x0 = std::max(x - half, 0);
      const l_int32 x1 = std::min(x + half + 1, w);
      // count is the number of pixels in the clipped window, so edge pixels are judged against a
      // smaller mean.
      const uint64_t count = static_cast<uint64_t>(x1 - x0) * static_cast<uint64_t>(y1 - y0);
      // Window total by inclusion and exclusion of the four table corners.
      const uint64_t sum = sums[at(x1, y1)] - sums[at(x0, y1)] - sums[at(x1, y0)] + sums[at(x0, y0)];
      const uint64_t value = GET_DATA_BYTE(line, x);
      // Black when the pixel is at most (100 - percent) percent of the window mean, kept in
      // integers: with percent 15, count 9 and sum 1800 (mean 200), value * 900 <= 153000 holds
      // for values up to 170. With percent 0 every pixel at or below the mean is black.
      if (value * count * 100 <= sum * static_cast<uint64_t>(100 - percent)) SET_DATA_BIT(oline, x);
    }
  }
  return out;
}

// Inclusive distance test, so a threshold of 0 matches only the exact value.
bool Near(l_int32 value, uint8_t wanted, float threshold) {
  return static_cast<float>(std::abs(value - static_cast<l_int32>(wanted))) <= threshold;
}

// Returns 0 on success and 1 when Leptonica gives null; out then holds the scaled page. The
// factors are target over source size, so the result can miss the asked size, which Resize
// corrects.
l_int32 InterpolatedScale(PIX* page, l_int32 width, l_int32 height, int32_t interpolation, PixPtr& out) {
  const l_int32 w = pixGetWidth(page);
  const l_int32 h = pixGetHeight(page);
  const auto sx = static_cast<l_float32>(width) / static_cast<l_float32>(w);
  const auto sy = static_cast<l_float32>(height) / static_cast<l_float32>(h);
  out.reset(interpolation == kNearestNeighbour ? pixScaleBySampling(page, sx, sy) : pixScale(page, sx, sy));
  return out ? 0 : 1;
}

// Maps a compression code to a Leptonica TIFF format for a page of the given depth. Codes 2, 3 and
// 4 are kept only for 1-bit pages and fall back to LZW otherwise; 7 is kept only for 8 and 32-bit
// pages. Unknown codes clear valid. GetTiffCompression maps the same formats back to the same
// codes.
l_int32 TiffFormatOf(int32_t code, l_int32 depth, bool& valid) {
  valid = true;
  const bool bilevel = depth == 1;
  switch (code) {
    case 1:
      return IFF_TIFF;
    case 2:
      return bilevel ? IFF_TIFF_RLE : IFF_TIFF_LZW;
    case 3:
      return bilevel ? IFF_TIFF_G3 : IFF_TIFF_LZW;
    case 4:
      return bilevel ? IFF_TIFF_G4 : IFF_TIFF_LZW;
    case 5:
      return IFF_TIFF_LZW;
    case 7:
      return depth == 8 || depth == 32 ? IFF_TIFF_JPEG : IFF_TIFF_LZW;
    case 8:
      return IFF_TIFF_ZIP;
    case 32773:
      return IFF_TIFF_PACKBITS;
    default:
      valid = false;
      return IFF_TIFF;
  }
}

// Leptonica writers return 0 on success; anything else becomes kCannotCreateFile.
SdkStatus Written(l_ok rc) { return rc == 0 ? kOk : kCannotCreateFile; }

}  // namespace

// Depth decides the format: 2 and 4-bit pages both report 4bppIndexed. Deeper pages fall to the
// default, where four samples per pixel mean ARGB and anything else 24bppRGB, so a 32-bit page
// with three samples reports 24bppRGB. An empty image gives 0.
int32_t RasterImage::GetPixelFormat() const noexcept {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return 0;
  switch (pixGetDepth(page)) {
    case 1:
      return kPixelFormat1bppIndexed;
    case 2:
    case 4:
      return kPixelFormat4bppIndexed;
    case 8:
      return kPixelFormat8bppIndexed;
    case 16:
      return kPixelFormat16bppGrayScale;
    default:
      return pixGetSpp(page) == 4 ? kPixelFormat32bppARGB : kPixelFormat24bppRGB;
  }
}

// Reads the input format recorded on the page, which Install and the other edits carry over; 0 for
// an empty image or a page not read from TIFF.
int32_t RasterImage::GetTiffCompression() const noexcept {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return 0;
  switch (pixGetInputFormat(page)) {
    case IFF_TIFF:
      return 1;
    case IFF_TIFF_RLE:
      return 2;
    case IFF_TIFF_G3:
      return 3;
    case IFF_TIFF_G4:
      return 4;
    case IFF_TIFF_LZW:
      return 5;
    case IFF_TIFF_JPEG:
      return 7;
    case IFF_TIFF_ZIP:
      return 8;
    case IFF_TIFF_PACKBITS:
      return 32773;
    default:
      return 0;
  }
}

// The value is rounded to a whole dpi, 299.6 giving 300; NaN, infinities and values below 1 are
// refused.
SdkStatus RasterImage::SetHorizontalResolution(float dpi) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (!std::isfinite(dpi) || dpi < 1) return kInvalidParameter;
  pixSetXRes(page, static_cast<l_int32>(std::lround(dpi)));
  return kOk;
}

SdkStatus RasterImage::SetVerticalResolution(float dpi) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (!std::isfinite(dpi) || dpi < 1) return kInvalidParameter;
  pixSetYRes(page, static_cast<l_int32>(std::lround(dpi)));
  return kOk;
}

// Channels within threshold of from, in all of red, green and blue, become to; alpha in both
// colours is ignored. A palette page changes only its palette entries, so every pixel using a
// matching entry changes. An 8-bit grey page with a grey target is edited in place. Any other page
// becomes 32-bit colour first.
SdkStatus RasterImage::SwapColor(ArgbColor from, ArgbColor to, float threshold) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (!std::isfinite(threshold) || threshold < 0) return kInvalidParameter;
  const auto near = [&](l_int32 r, l_int32 g, l_int32 b) {
    return Near(r, from.red, threshold) && Near(g, from.green, threshold) && Near(b, from.blue, threshold);
  };
  if (pixGetColormap(page) != nullptr) {
    PixPtr copy(pixCopy(nullptr, page));
    if (!copy) return kOutOfMemory;
    PIXCMAP* cmap = pixGetColormap(copy.get());
    for (l_int32 i = 0; i < pixcmapGetCount(cmap); ++i) {
      l_int32 r = 0, g = 0, b = 0;
      pixcmapGetColor(cmap, i, &r, &g, &b);
      if (near(r, g, b)) pixcmapResetColor(cmap, i, to.red, to.green, to.blue);
    }
    return Install(*this, page, std::move(copy));
  }
  const bool grayTarget = to.red == to.green && to.green == to.blue;
  if (pixGetDepth(page) == 8 && grayTarget) {
    PixPtr copy(pixCopy(nullptr, page));
    if (!copy) return kOutOfMemory;
    const l_int32 h = pixGetHeight(copy.get());
    const l_int32 w = pixGetWidth(copy.get());
    const l_int32 wpl = pixGetWpl(copy.get());
    for (l_int32 y = 0; y < h; ++y) {
      l_uint32* line = pixGetData(copy.get()) + static_cast<size_t>(y) * wpl;
      for (l_int32 x = 0; x < w; ++x) {
        const l_int32 v = GET_DATA_BYTE(line, x);
        // A grey value is tested as if all three channels held it, and to.red serves as the grey
        // because the target is grey.
        if (near(v, v, v)) SET_DATA_BYTE(line, x, to.red);
      }
    }
    return Install(*this, page, std::move(copy));
  }
  PixPtr rgb(pixGetDepth(page) == 32 ? pixCopy(nullptr, page) : pixConvertTo32(page));
  if (!rgb) return kUnsupportedPixelFormat;
  const l_int32 h = pixGetHeight(rgb.get());
  const l_int32 w = pixGetWidth(rgb.get());
  const l_int32 wpl = pixGetWpl(rgb.get());
  l_uint32 replacement = 0;
  composeRGBPixel(to.red, to.green, to.blue, &replacement);
  for (l_int32 y = 0; y < h; ++y) {
    l_uint32* line = pixGetData(rgb.get()) + static_cast<size_t>(y) * wpl;
    for (l_int32 x = 0; x < w; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      extractRGBValues(line[x], &r, &g, &b);
      // composeRGBPixel leaves the low byte zero, so OR-ing in the old low byte keeps each pixel's
      // alpha.
      if (near(r, g, b)) line[x] = replacement | (line[x] & 0xFFU);
    }
  }
  return Install(*this, page, std::move(rgb));
}

// A plain 1-bit page is kept as is; a 1-bit page with a palette goes through grey so its palette
// is applied. Others are cut at the fixed threshold of 128.
SdkStatus RasterImage::ConvertTo1Bpp() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) == 1 && pixGetColormap(page) == nullptr) return kOk;
  const PixPtr gray = Gray8(page);
  if (!gray) return kUnsupportedPixelFormat;
  return Install(*this, page, PixPtr(pixThresholdToBinary(gray.get(), kBlackBelow)));
}

SdkStatus RasterImage::ConvertTo1BppFast() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) == 1 && pixGetColormap(page) == nullptr) return kOk;
  // 32-bit pages use only the green channel as their grey, skipping a full grey conversion; other
  // depths go through pixConvertTo8.
  const PixPtr gray(pixGetDepth(page) == 32 ? pixGetRGBComponent(page, COLOR_GREEN) : pixConvertTo8(page, 0));
  if (!gray) return kUnsupportedPixelFormat;
  return Install(*this, page, PixPtr(pixThresholdToBinary(gray.get(), kBlackBelow)));
}

// threshold is the percent below the local mean at which a pixel turns black, 0 to 100. There is
// no shortcut for 1-bit pages: they become 0 and 255 grey and are judged again.
SdkStatus RasterImage::ConvertTo1BppBradley(int32_t threshold) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (threshold < 0 || threshold > 100) return kInvalidParameter;
  const PixPtr gray = Gray8(page);
  if (!gray) return kUnsupportedPixelFormat;
  return Install(*this, page, Bradley(gray.get(), threshold));
}

SdkStatus RasterImage::ConvertTo1BppSauvola(float factor) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (!std::isfinite(factor) || factor < 0) return kInvalidParameter;
  const PixPtr gray = Gray8(page);
  if (!gray) return kUnsupportedPixelFormat;
  // The window is at most 31 pixels wide and must fit the mirrored border of a small page.
  const l_int32 side = std::min(pixGetWidth(gray.get()), pixGetHeight(gray.get()));
  // A page whose shorter side is at least 31 uses a half window of 15; a 5 x 100 page uses (5 - 1)
  // / 2 = 2, and sides below 5 give less than 2 and fall back to the fixed threshold.
  const l_int32 halfWindow = std::min<l_int32>(15, (side - 1) / 2);
  if (halfWindow < 2) return Install(*this, page, PixPtr(pixThresholdToBinary(gray.get(), kBlackBelow)));
  PIX* binary = nullptr;
  // If pixSauvolaBinarize fails, kGenericError is returned and the page is left unchanged.
  if (pixSauvolaBinarize(gray.get(), halfWindow, factor, 1, nullptr, nullptr, nullptr, &binary) != 0) {
    return kGenericError;
  }
  return Install(*this, page, PixPtr(binary));
}

SdkStatus RasterImage::ConvertTo1BppAT() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  const PixPtr gray = Gray8(page);
  if (!gray) return kUnsupportedPixelFormat;
  // One tile covering the whole page gives Otsu's global threshold.
  const l_int32 sx = std::max<l_int32>(16, pixGetWidth(gray.get()));
  const l_int32 sy = std::max<l_int32>(16, pixGetHeight(gray.get()));
  PIX* binary = nullptr;
  // Failure gives kGenericError and leaves the page unchanged.
  if (pixOtsuAdaptiveThreshold(gray.get(), sx, sy, 0, 0, 0.0F, nullptr, &binary) != 0) return kGenericError;
  return Install(*this, page, PixPtr(binary));
}

// Codes 1 to 3 are quarter turns. Odd quarter turns swap the axes, so the x and y resolutions are
// swapped; a half turn keeps them.
SdkStatus RasterImage::Rotate(int32_t code) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (code < 1 || code > 3) return kInvalidParameter;
  PixPtr turned(pixRotateOrth(page, code));
  if (!turned) return kUnsupportedPixelFormat;
  pixCopyInputFormat(turned.get(), page);
  if (code == 2) {
    pixCopyResolution(turned.get(), page);
  } else {
    pixSetResolution(turned.get(), pixGetYRes(page), pixGetXRes(page));
  }
  RasterPages::ReplaceCurrent(*this, std::move(turned));
  return kOk;
}

SdkStatus RasterImage::AutoDeskew() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  // A null result from pixDeskew reaches Install and is reported as kUnsupportedPixelFormat.
  return Install(*this, page, PixPtr(pixDeskew(page, 0)));
}

SdkStatus RasterImage::ResizeWidthRatio(int32_t width, int32_t interpolation) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (width < 1) return kInvalidParameter;
  // Height follows the aspect ratio, rounded to nearest: 1200 x 800 to width 300 gives 200. A 1000
  // x 1 page to width 10 gives 0, raised to 1 below.
  const double height = std::nearbyint(static_cast<double>(pixGetHeight(page)) * width / pixGetWidth(page));
  return Resize(width, std::max(1, static_cast<int32_t>(height)), interpolation);
}

SdkStatus RasterImage::ResizeHeightRatio(int32_t height, int32_t interpolation) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (height < 1) return kInvalidParameter;
  const double width = std::nearbyint(static_cast<double>(pixGetWidth(page)) * height / pixGetHeight(page));
  return Resize(std::max(1, static_cast<int32_t>(width)), height, interpolation);
}

SdkStatus RasterImage::Resize(int32_t width, int32_t height, int32_t interpolation) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (width < 1 || height < 1) return kInvalidParameter;
  // An unchanged size returns kOk at once whatever interpolation says, so the page is not
  // resampled.
  if (width == pixGetWidth(page) && height == pixGetHeight(page)) return kOk;
  PixPtr scaled;
  if (InterpolatedScale(page, width, height, interpolation, scaled) != 0) return kOutOfMemory;
  // The scale factors are single precision: pin the result to the size asked.
  if (pixGetWidth(scaled.get()) != width || pixGetHeight(scaled.get()) != height) {
    // The new page starts zeroed, so if scaled came out a pixel short, the uncovered row or column
    // stays black or index 0. Palette and samples per pixel are copied so the pixels keep their
    // meaning.
    PixPtr exact(pixCreate(width, height, pixGetDepth(scaled.get())));
    if (!exact) return kOutOfMemory;
    pixCopyColormap(exact.get(), scaled.get());
    pixCopySpp(exact.get(), scaled.get());
    pixRasterop(exact.get(), 0, 0, width, height, PIX_SRC, scaled.get(), 0, 0);
    scaled = std::move(exact);
  }
  return Install(*this, page, std::move(scaled));
}

// 1-bit pages are left alone and still report kOk. Others are unsharp-masked as 8-bit grey or
// 32-bit colour, so a palette page loses its palette. The half width 2 and fraction 0.6 are
// stronger than FxSharpen's 1 and 0.3.
SdkStatus RasterImage::FxEdgeEnhance() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) == 1) return kOk;
  const PixPtr source = GrayOrColour(page);
  if (!source) return kUnsupportedPixelFormat;
  return Install(*this, page, PixPtr(pixUnsharpMasking(source.get(), 2, 0.6F)));
}

// value is 0 to 100. Unlike the other filters, a 1-bit page is not skipped but becomes 8-bit grey.
SdkStatus RasterImage::FxSoften(int32_t value) {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (value < 0 || value > 100) return kInvalidParameter;
  const PixPtr source(pixGetDepth(page) == 1 ? pixConvertTo8(page, 0) : pixConvertTo8Or32(page, L_COPY, 0));
  if (!source) return kUnsupportedPixelFormat;
  const PixPtr blurred(pixBlockconv(source.get(), 1, 1));
  if (!blurred) return kUnsupportedPixelFormat;
  // value percent of the 3x3 mean over the page.
  return Install(*this, page,
                 PixPtr(pixBlend(source.get(), blurred.get(), 0, 0, static_cast<l_float32>(value) / 100.0F)));
}

SdkStatus RasterImage::FxGrayscale() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  // Plain 1-bit and 8-bit pages count as grey and are kept, so a 1-bit page stays 1-bit.
  if ((pixGetDepth(page) == 1 || pixGetDepth(page) == 8) && pixGetColormap(page) == nullptr) return kOk;
  return Install(*this, page, Gray8(page));
}

// Half widths of 1 make a 3 x 3 box mean; 1-bit pages are left alone.
SdkStatus RasterImage::FxSmooth() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) == 1) return kOk;
  const PixPtr source = GrayOrColour(page);
  if (!source) return kUnsupportedPixelFormat;
  return Install(*this, page, PixPtr(pixBlockconv(source.get(), 1, 1)));
}

SdkStatus RasterImage::FxSharpen() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) == 1) return kOk;
  const PixPtr source = GrayOrColour(page);
  if (!source) return kUnsupportedPixelFormat;
  return Install(*this, page, PixPtr(pixUnsharpMasking(source.get(), 1, 0.3F)));
}

// Pages of 8 bits or fewer, palette or not, are kept. 16-bit pages become 8-bit grey. Deeper pages
// are median-cut into an 8-bit palette of at most 256 colours, without dithering.
SdkStatus RasterImage::ConvertTo8BppQ() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (pixGetDepth(page) <= 8) return kOk;
  if (pixGetDepth(page) == 16) return Install(*this, page, Gray8(page));
  return Install(*this, page, PixPtr(pixMedianCutQuantGeneral(page, 0, 8, 256, 0, 0, 0)));
}

SdkStatus RasterImage::ConvertTo16BppRGB555() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  PixPtr rgb(pixConvertTo32(page));
  if (!rgb) return kUnsupportedPixelFormat;
  const l_int32 h = pixGetHeight(rgb.get());
  const l_int32 w = pixGetWidth(rgb.get());
  const l_int32 wpl = pixGetWpl(rgb.get());
  // Five bits per channel, widened again by repeating the top bits.
  const auto five = [](l_int32 v) { return (v & 0xF8) | (v >> 5); };
  for (l_int32 y = 0; y < h; ++y) {
    l_uint32* line = pixGetData(rgb.get()) + static_cast<size_t>(y) * wpl;
    for (l_int32 x = 0; x < w; ++x) {
      l_int32 r = 0, g = 0, b = 0;
      extractRGBValues(line[x], &r, &g, &b);
      composeRGBPixel(five(r), five(g), five(b), &line[x]);
    }
  }
  // The page stays 32-bit with reduced precision; three samples per pixel make GetPixelFormat
  // report 24bppRGB, and the alpha byte is already cleared by composeRGBPixel.
  pixSetSpp(rgb.get(), 3);
  return Install(*this, page, std::move(rgb));
}

SdkStatus RasterImage::ConvertTo24BppRGB() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  PixPtr rgb(pixGetDepth(page) == 32 ? pixCopy(nullptr, page) : pixConvertTo32(page));
  if (!rgb) return kUnsupportedPixelFormat;
  // The data stays in 32-bit words; only the sample count of three makes the page report 24bppRGB.
  // A 32-bit page is copied so Install still swaps a new page in.
  pixSetSpp(rgb.get(), 3);
  return Install(*this, page, std::move(rgb));
}

SdkStatus RasterImage::ConvertTo32BppRGB() {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  // A 32-bit page is kept as it is, samples per pixel included, so it can still report ARGB.
  if (pixGetDepth(page) == 32) return kOk;
  return Install(*this, page, PixPtr(pixConvertTo32(page)));
}

RasterImage RasterImage::CreateClonedArea(int32_t left, int32_t top, int32_t width, int32_t height) const {
  RasterImage area;
  PIX* page = RasterPages::Current(*this);
  // An empty source, a side below 1 or any failed step returns an empty image rather than a
  // status.
  if (page == nullptr || width < 1 || height < 1) return area;
  const BoxPtr box(boxCreate(left, top, width, height));
  if (!box) return area;
  // pixClipRectangle trims the box to the page, and a box wholly outside the page gives null and
  // so an empty result.
  PixPtr clipped(pixClipRectangle(page, box.get(), nullptr));
  if (!clipped) return area;
  pixCopyResolution(clipped.get(), page);
  pixCopyInputFormat(clipped.get(), page);
  RasterPages::Assign(area, std::move(clipped));
  return area;
}

SdkStatus RasterImage::SaveAsTiffCompressed(std::string_view path, int32_t code) const {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  bool valid = false;
  const l_int32 format = TiffFormatOf(code, pixGetDepth(page), valid);
  if (!valid) return kInvalidParameter;
  // The "w" mode writes a new single-page file rather than appending to one.
  return Written(pixWriteTiff(std::string(path).c_str(), page, format, "w"));
}

SdkStatus RasterImage::SaveAsJPEG(std::string_view path, int32_t quality, bool progressive) const {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  // Quality must be 1 to 100; progressive selects a progressive JPEG.
  if (quality < 1 || quality > 100) return kInvalidParameter;
  return Written(pixWriteJpeg(std::string(path).c_str(), page, quality, progressive ? 1 : 0));
}

SdkStatus RasterImage::SaveAsPNG(std::string_view path, int32_t level) const {
  PIX* page = RasterPages::Current(*this);
  if (page == nullptr) return kWrongState;
  if (level < 0 || level > 9) return kInvalidParameter;
  // The level travels in the page's special field, which clones share: set it on a copy.
  const PixPtr copy(pixCopy(nullptr, page));
  if (!copy) return kOutOfMemory;
  pixSetZlibCompression(copy.get(), level);
  // Only the copy carries the level, so the page's own setting is unchanged after the save.
  return Written(pixWrite(std::string(path).c_str(), copy.get(), IFF_PNG));
}

}  // namespace zo::platform
