// zoSdkIcon.cpp: icon files read and written by hand (every length checked against the bytes present),
// PNG images inside them through Leptonica, file-type icons drawn with Cairo.
#include "platform/imagingsdk/zoSdkIcon.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>

#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkFonts.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using Surface = std::unique_ptr<cairo_surface_t, decltype([](cairo_surface_t* s) { cairo_surface_destroy(s); })>;
using Context = std::unique_ptr<cairo_t, decltype([](cairo_t* c) { cairo_destroy(c); })>;

// Byte sizes of the icon directory header, of one directory entry and of the bitmap info header
// that starts a BMP image.
constexpr size_t kDirSize = 6;
constexpr size_t kEntrySize = 16;
constexpr size_t kInfoHeaderSize = 40;
// Icon images are at most 256 pixels square; a little room for odd files, but no huge allocations.
constexpr int32_t kMaxIconSide = 1024;
// The eight-byte PNG signature. An icon image that begins with it is a whole PNG file, not a
// headed bitmap.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1A\n";
// The face the extension is written in.
constexpr std::string_view kLabelFamily = "DejaVu Sans";

// Packs into the order Icon stores: alpha in the top byte, then blue, green, and red lowest. For
// example, Argb(255, 1, 2, 3) gives 0xFF030201.
uint32_t Argb(uint8_t alpha, uint8_t red, uint8_t green, uint8_t blue) {
  return uint32_t{alpha} << 24 | uint32_t{blue} << 16 | uint32_t{green} << 8 | red;
}

// The band colours of file types; the extension picks one, always the same.
constexpr std::array<uint32_t, 6> kBandColours = {0x3050C0, 0x2E8B57, 0xC0392B, 0x8E44AD, 0xD35400, 0x16808C};

// FNV-1a over the label's bytes, reduced modulo the six colours. The caller passes the upper-cased
// label, so "pdf" and "PDF" share a band.
uint32_t BandColour(std::string_view ext) {
  uint32_t hash = 2166136261U;
  for (const char c : ext) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
  return kBandColours[hash % kBandColours.size()];
}

void SetRgb(cairo_t* cr, uint32_t rgb) {
  // Takes 0xRRGGBB. rgb >> 16 needs no mask because every colour passed has a zero top byte.
  cairo_set_source_rgb(cr, (rgb >> 16) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Writes label (at most four characters) centred in the band; nothing when the face is missing.
void DrawLabel(cairo_t* cr, const std::string& label, double centreX, double baseline, double maxWidth) {
  CairoFontFace face;
  // An empty label, or a face that cannot be made, leaves the band without text. The face is made
  // anew on each call and freed on return.
  if (label.empty() || MakeCairoFontFace(kLabelFamily, true, face) != kOk) return;
  cairo_set_font_face(cr, face.get());
  cairo_set_font_size(cr, 8.5);
  cairo_text_extents_t extents{};
  cairo_text_extents(cr, label.c_str(), &extents);
  if (extents.x_advance > maxWidth) {
    // Text wider than the band is shrunk in proportion. An advance of 34 against maxWidth 17 gives
    // 4.25 points, and the text is measured again for centring.
    cairo_set_font_size(cr, 8.5 * maxWidth / extents.x_advance);
    cairo_text_extents(cr, label.c_str(), &extents);
  }
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_move_to(cr, centreX - extents.x_advance / 2, baseline);
  cairo_show_text(cr, label.c_str());
}

}  // namespace

uint32_t Icon::GetPixel(int32_t x, int32_t y) const noexcept {
  // Coordinates outside the image give 0, transparent black, so loops over the image need no
  // checks of their own.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

std::string Icon::SaveToIcoBytes() const {
  if (Empty()) return {};
  // AND mask rows hold 1 bit per pixel, padded to 4 bytes. A width of 48 needs 2 words, so 8
  // bytes.
  const uint32_t maskStride = ((static_cast<uint32_t>(width_) + 31) / 32) * 4;
  const uint32_t pixelBytes = static_cast<uint32_t>(width_) * height_ * 4;
  const uint32_t imageBytes = static_cast<uint32_t>(kInfoHeaderSize) + pixelBytes + maskStride * height_;
  std::string out;
  out.reserve(kDirSize + kEntrySize + imageBytes);
  // Reserved 0, type 1 (icon), and one image.
  PutLe16(out, 0);
  PutLe16(out, 1);
  PutLe16(out, 1);
  // A side of 256 or more is written as 0, which is the directory's way of writing 256.
  out.push_back(static_cast<char>(width_ >= 256 ? 0 : width_));
  out.push_back(static_cast<char>(height_ >= 256 ? 0 : height_));
  out.push_back(0);
  out.push_back(0);
  // Planes 1 and 32 bits per pixel in the directory entry.
  PutLe16(out, 1);
  PutLe16(out, 32);
  PutLe32(out, imageBytes);
  // The image starts right after the header and its one entry, at byte 22.
  PutLe32(out, kDirSize + kEntrySize);
  PutLe32(out, kInfoHeaderSize);
  PutLe32(out, static_cast<uint32_t>(width_));
  // The bitmap header's height counts the colour image and the mask together, hence twice the
  // height.
  PutLe32(out, static_cast<uint32_t>(height_) * 2);
  PutLe16(out, 1);
  PutLe16(out, 32);
  // Compression 0 (uncompressed), then the byte count of pixels and mask.
  PutLe32(out, 0);
  PutLe32(out, pixelBytes + maskStride * height_);
  // Resolution and palette counts are all zero.
  for (int i = 0; i < 4; ++i) PutLe32(out, 0);
  // Rows go bottom-up, each pixel written as blue, green, red, alpha. 32-bit rows need no padding.
  for (int32_t y = height_ - 1; y >= 0; --y) {
    for (int32_t x = 0; x < width_; ++x) {
      const uint32_t p = GetPixel(x, y);
      out.push_back(static_cast<char>((p >> 16) & 0xFF));
      out.push_back(static_cast<char>((p >> 8) & 0xFF));
      out.push_back(static_cast<char>(p & 0xFF));
      out.push_back(static_cast<char>(p >> 24));
    }
  }
  for (int32_t y = height_ - 1; y >= 0; --y) {
    std::string row(maskStride, '\0');
    for (int32_t x = 0; x < width_; ++x) {
      // A mask bit is set (transparent) where alpha is below 128. Bits run from the top of each
      // byte, so x = 9 sets 0x40 in byte 1.
      if ((GetPixel(x, y) >> 24) < 128) row[x / 8] = static_cast<char>(row[x / 8] | (0x80 >> (x % 8)));
    }
    out += row;
  }
  return out;
}

int32_t Icon::CountIcoImages(std::string_view bytes) noexcept {
  // Reserved 0 and type 1 are required, so cursor files (type 2) count as no icon.
  if (bytes.size() < kDirSize || ReadLe16(bytes, 0) != 0 || ReadLe16(bytes, 2) != 1) return 0;
  const uint32_t count = ReadLe16(bytes, 4);
  // Every claimed entry must be present: 3 entries need 6 + 48 = 54 bytes. A result of 0 means
  // "not an icon file".
  if (count == 0 || kDirSize + count * kEntrySize > bytes.size()) return 0;
  return static_cast<int32_t>(count);
}

SdkStatus Icon::LoadFromIcoBytes(std::string_view bytes, int32_t index) {
  *this = Icon();
  const int32_t count = CountIcoImages(bytes);
  if (count == 0) return kUnknownImageFormat;
  if (index < 0 || index >= count) return kInvalidParameter;
  const size_t entry = kDirSize + static_cast<size_t>(index) * kEntrySize;
  // Size and offset are widened to 64 bits so their sum cannot wrap. Any image shorter than a
  // bitmap header is refused, even a PNG.
  const uint64_t size = ReadLe32(bytes, entry + 8);
  const uint64_t offset = ReadLe32(bytes, entry + 12);
  if (offset + size > bytes.size() || size < kInfoHeaderSize) return kUnknownImageFormat;
  const std::string_view image = bytes.substr(offset, size);

  if (image.starts_with(kPngSignature)) {
    RasterPages::QuietLibraries();
    const PixPtr png(pixReadMem(reinterpret_cast<const l_uint8*>(image.data()), image.size()));
    if (!png || pixGetWidth(png.get()) > kMaxIconSide || pixGetHeight(png.get()) > kMaxIconSide) {
      return kUnknownImageFormat;
    }
    // Alpha comes from the PNG only when it has four samples per pixel. Otherwise every pixel is
    // opaque.
    const bool hasAlpha = pixGetSpp(png.get()) == 4;
    const PixPtr rgba(pixConvertTo32(png.get()));
    if (!rgba) return kUnknownImageFormat;
    width_ = pixGetWidth(rgba.get());
    height_ = pixGetHeight(rgba.get());
    pixels_.resize(static_cast<size_t>(width_) * height_);
    for (int32_t y = 0; y < height_; ++y) {
      for (int32_t x = 0; x < width_; ++x) {
        l_uint32 w = 0;
        pixGetPixel(rgba.get(), x, y, &w);
        const auto alpha = static_cast<uint8_t>(hasAlpha ? w & 0xFF : 255);
        // Leptonica's 32-bit word holds red, green, blue and alpha from the top byte down. The
        // bytes are repacked into Icon's order.
        pixels_[static_cast<size_t>(y) * width_ + x] = Argb(alpha, w >> 24, (w >> 16) & 0xFF, (w >> 8) & 0xFF);
      }
    }
    return kOk;
  }

  const auto width = static_cast<int32_t>(ReadLe32(image, 4));
  // The header's height covers image and mask, so half of it is the image's height.
  const auto height = static_cast<int32_t>(ReadLe32(image, 8)) / 2;
  const uint32_t bits = ReadLe16(image, 14);
  const uint32_t headerSize = ReadLe32(image, 0);
  // Only uncompressed bitmaps (field 16 is 0) are read, with 1, 4, 8, 24 or 32 bits and sides from
  // 1 to kMaxIconSide.
  if (headerSize < kInfoHeaderSize || ReadLe32(image, 16) != 0 || width <= 0 || height <= 0 || width > kMaxIconSide ||
      height > kMaxIconSide || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)) {
    return kUnknownImageFormat;
  }
  uint64_t colours = ReadLe32(image, 32);
  // A colour count of 0 means 2^bits entries, for example 256 at 8 bits. Deeper images have no
  // palette, so their pixels follow the header directly.
  if (colours == 0 && bits <= 8) colours = uint64_t{1} << bits;
  if (bits > 8) colours = 0;
  const uint64_t paletteAt = headerSize;
  const uint64_t pixelsAt = paletteAt + colours * 4;
  // Rows are padded to 4 bytes. A width of 20 at 4 bits is 80 bits, which needs 3 words, so 12
  // bytes.
  const uint64_t stride = ((uint64_t{static_cast<uint32_t>(width)} * bits + 31) / 32) * 4;
  const uint64_t maskStride = ((uint64_t{static_cast<uint32_t>(width)} + 31) / 32) * 4;
  const uint64_t maskAt = pixelsAt + stride * height;
  // All bytes up to the mask must be present, and more than 256 palette entries are refused. Every
  // pixel and palette read below then stays in range.
  if (maskAt > image.size() || (colours > 256)) return kUnknownImageFormat;
  // The mask is optional. When the bytes end before it, pixels keep their own alpha or stay
  // opaque.
  const bool hasMask = maskAt + maskStride * height <= image.size();

  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  bool anyAlpha = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint64_t row = pixelsAt + stride * (height - 1 - y);
    for (int32_t x = 0; x < width; ++x) {
      uint8_t red = 0;
      uint8_t green = 0;
      uint8_t blue = 0;
      uint8_t alpha = 255;
      // 24- and 32-bit pixels are stored blue, green, red, then alpha.
      if (bits >= 24) {
        const uint64_t at = row + uint64_t{static_cast<uint32_t>(x)} * (bits / 8);
        blue = static_cast<uint8_t>(image[at]);
        green = static_cast<uint8_t>(image[at + 1]);
        red = static_cast<uint8_t>(image[at + 2]);
        if (bits == 32) {
          alpha = static_cast<uint8_t>(image[at + 3]);
          // If every pixel of a 32-bit image has alpha 0, the image is treated as having no alpha,
          // and the mask decides transparency below.
          anyAlpha = anyAlpha || alpha != 0;
        }
      } else {
        const uint64_t bit = uint64_t{static_cast<uint32_t>(x)} * bits;
        const auto byte = static_cast<uint8_t>(image[row + bit / 8]);
        // Indices are packed from the top bit. At 4 bits, x = 3 is bit 12, which lies in byte 1
        // with a shift of 8-4-4 = 0, so it is the low nibble.
        const uint32_t entry = (byte >> (8 - bits - bit % 8)) & ((1U << bits) - 1);
        // An index past the palette leaves the pixel opaque black.
        if (entry < colours) {
          const uint64_t at = paletteAt + entry * 4;
          blue = static_cast<uint8_t>(image[at]);
          green = static_cast<uint8_t>(image[at + 1]);
          red = static_cast<uint8_t>(image[at + 2]);
        }
      }
      pixels[static_cast<size_t>(y) * width + x] = Argb(alpha, red, green, blue);
    }
  }
  // Images without alpha of their own take the mask: a set bit is transparent.
  if (!anyAlpha && hasMask) {
    for (int32_t y = 0; y < height; ++y) {
      const uint64_t row = maskAt + maskStride * (height - 1 - y);
      for (int32_t x = 0; x < width; ++x) {
        const bool clear = ((static_cast<uint8_t>(image[row + x / 8]) >> (7 - x % 8)) & 1) != 0;
        uint32_t& p = pixels[static_cast<size_t>(y) * width + x];
        // The mask replaces alpha outright and keeps the colour: clear pixels get 0 and the others
        // 255.
        p = (p & 0xFFFFFF) | (clear ? 0U : 0xFF000000U);
      }
    }
  }
  // The members are set only after every check has passed.
  width_ = width;
  height_ = height;
  pixels_ = std::move(pixels);
  return kOk;
}

void Icon::DrawOn(Bitmap& target, int32_t x, int32_t y) const noexcept {
  for (int32_t iy = 0; iy < height_; ++iy) {
    for (int32_t ix = 0; ix < width_; ++ix) {
      const uint32_t p = GetPixel(ix, iy);
      // Colour and alpha go to BlendPixel separately, offset by (x, y). Off-bitmap positions are
      // left to BlendPixel.
      target.BlendPixel(x + ix, y + iy, p & 0xFFFFFF, static_cast<uint8_t>(p >> 24));
    }
  }
}

Icon Icon::FileTypeIcon(std::string_view extensionUtf8, bool small) {
  // A leading dot is dropped, and at most four bytes are kept, upper-cased: ".docx" gives "DOCX".
  if (extensionUtf8.starts_with('.')) extensionUtf8.remove_prefix(1);
  std::string label;
  for (const char c : extensionUtf8.substr(0, 4)) label.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  const int32_t side = small ? kSmallIconSize : kLargeIconSize;
  // Shapes are laid out on a 32-unit grid scaled by s, so s is 1 for a 32-pixel side.
  const double s = side / 32.0;

  Surface surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side));
  Context cr(cairo_create(surface.get()));
  // The page: a folded top right corner, a grey outline.
  cairo_move_to(cr.get(), 6 * s, 1.5 * s);
  cairo_line_to(cr.get(), 20 * s, 1.5 * s);
  cairo_line_to(cr.get(), 26.5 * s, 8 * s);
  cairo_line_to(cr.get(), 26.5 * s, 30.5 * s);
  cairo_line_to(cr.get(), 6 * s, 30.5 * s);
  cairo_close_path(cr.get());
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  // fill_preserve keeps the path so the same outline can be stroked.
  cairo_fill_preserve(cr.get());
  cairo_set_line_width(cr.get(), small ? 1.0 : 1.2);
  SetRgb(cr.get(), 0x707070);
  cairo_stroke(cr.get());
  // The fold line of the top right corner.
  cairo_move_to(cr.get(), 20 * s, 1.5 * s);
  cairo_line_to(cr.get(), 20 * s, 8 * s);
  cairo_line_to(cr.get(), 26.5 * s, 8 * s);
  cairo_stroke(cr.get());
  // The band in the type's colour, with the extension on the large icon.
  const uint32_t band = label.empty() ? 0x909090 : BandColour(label);
  cairo_rectangle(cr.get(), 2 * s, 17 * s, 22 * s, 10 * s);
  SetRgb(cr.get(), band);
  cairo_fill(cr.get());
  // Only the large icon gets text. The band spans x from 2 to 24, so the text is centred at 13
  // with 20 units of room.
  if (!small) DrawLabel(cr.get(), label, 13 * s, 25.2 * s, 20 * s);
  // The context is destroyed and the surface flushed before its memory is read, so all drawing is
  // in the pixels.
  cr.reset();
  cairo_surface_flush(surface.get());

  Icon icon;
  icon.width_ = side;
  icon.height_ = side;
  icon.pixels_.resize(static_cast<size_t>(side) * side);
  const unsigned char* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int32_t y = 0; y < side; ++y) {
    // Rows are stepped by Cairo's stride, which may exceed side * 4.
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int32_t x = 0; x < side; ++x) {
      // Cairo keeps premultiplied 0xAARRGGBB.
      const uint32_t p = row[x];
      const uint32_t alpha = p >> 24;
      auto channel = [&](int shift) {
        const uint32_t c = (p >> shift) & 0xFF;
        // Undoes premultiplication with rounding: a channel of 64 at alpha 128 becomes
        // (64*255+64)/128 = 128. Alpha 0 gives black.
        return static_cast<uint8_t>(alpha == 0 ? 0 : std::min<uint32_t>(255, (c * 255 + alpha / 2) / alpha));
      };
      icon.pixels_[static_cast<size_t>(y) * side + x] =
          Argb(static_cast<uint8_t>(alpha), channel(16), channel(8), channel(0));
    }
  }
  return icon;
}

}  // namespace zo::platform
