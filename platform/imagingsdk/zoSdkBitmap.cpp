// zoSdkBitmap.cpp: bitmap pixels kept as 0x00BBGGRR words, row by row from the top.
#include "platform/imagingsdk/zoSdkBitmap.h"

#include <algorithm>
#include <cstdlib>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

// Clamps negative sizes to 0, so the size_t products below never come from a negative number.
int32_t NonNegative(int32_t value) { return std::max(value, 0); }

}  // namespace

// The colour is masked to 24 bits like every stored pixel, and the pixel count is taken in size_t,
// so even kMaxBitmapSide squared (about 1.07 billion) cannot overflow.
Bitmap::Bitmap(int32_t width, int32_t height, uint32_t colour)
    : width_(NonNegative(width)),
      height_(NonNegative(height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), colour & 0xFFFFFF) {}

// Copies the overlap row by row into a new white buffer, indexing the new buffer with the new
// width and the old one with width_. For example, 4x3 to 2x5 keeps columns 0-1 of rows 0-2, and
// rows 3-4 start white.
void Bitmap::SetSize(int32_t width, int32_t height) {
  width = NonNegative(width);
  height = NonNegative(height);
  std::vector<uint32_t> resized(static_cast<size_t>(width) * static_cast<size_t>(height), 0xFFFFFF);
  for (int32_t y = 0; y < std::min(height, height_); ++y) {
    for (int32_t x = 0; x < std::min(width, width_); ++x) {
      resized[static_cast<size_t>(y) * width + x] = pixels_[static_cast<size_t>(y) * width_ + x];
    }
  }
  // width_ and height_ change only after the copy, because the loop reads the old values.
  pixels_ = std::move(resized);
  width_ = width;
  height_ = height;
}

uint32_t Bitmap::GetPixel(int32_t x, int32_t y) const noexcept {
  // Stored pixels never have the top byte set, since SetPixel masks them, so 0xFFFFFFFF cannot be
  // a real pixel and marks a point outside the bitmap.
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Bitmap::SetPixel(int32_t x, int32_t y, uint32_t colour) noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[static_cast<size_t>(y) * width_ + x] = colour & 0xFFFFFF;
}

void Bitmap::BlendPixel(int32_t x, int32_t y, uint32_t colour, uint8_t alpha) noexcept {
  const uint32_t under = GetPixel(x, y);
  if (under == 0xFFFFFFFF) return;
  uint32_t mixed = 0;
  // Mixes the red, green and blue bytes separately; the top byte of colour is dropped. The +127
  // rounds: a=255, b=0, alpha=128 gives (32640+127)/255 = 128.
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t a = (colour >> shift) & 0xFF;
    const uint32_t b = (under >> shift) & 0xFF;
    mixed |= ((a * alpha + b * (255U - alpha) + 127U) / 255U) << shift;
  }
  SetPixel(x, y, mixed);
}

void Bitmap::MoveTo(int32_t x, int32_t y) noexcept {
  penX_ = x;
  penY_ = y;
}

// When the start equals (x, y), nothing is drawn and only the position moves.
void Bitmap::LineTo(int32_t x, int32_t y) noexcept {
  // Bresenham from the current position; the last point is not drawn.
  int32_t cx = penX_;
  int32_t cy = penY_;
  // The differences are taken in 64 bits, so points at opposite ends of the int32 range cannot
  // overflow.
  const int64_t dx = std::abs(int64_t{x} - cx);
  const int64_t dy = -std::abs(int64_t{y} - cy);
  const int32_t sx = cx < x ? 1 : -1;
  const int32_t sy = cy < y ? 1 : -1;
  int64_t err = dx + dy;
  while (cx != x || cy != y) {
    SetPixel(cx, cy, pen_);
    const int64_t e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      cx += sx;
    }
    if (e2 <= dx) {
      err += dx;
      cy += sy;
    }
  }
  MoveTo(x, y);
}

void Bitmap::FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
  if (brushClear_) return;
  // The loop bounds clip to the bitmap; a rectangle with right <= left or bottom <= top fills
  // nothing.
  for (int32_t y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
    for (int32_t x = std::max(left, 0); x < std::min(right, width_); ++x) SetPixel(x, y, brush_);
  }
}

void Bitmap::Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept {
  // The inside is filled first and the outline drawn after it. A 2x2 rectangle has an empty inside
  // and is all outline.
  if (right <= left || bottom <= top) return;
  FillRect(left + 1, top + 1, right - 1, bottom - 1);
  for (int32_t x = left; x < right; ++x) {
    SetPixel(x, top, pen_);
    SetPixel(x, bottom - 1, pen_);
  }
  for (int32_t y = top; y < bottom; ++y) {
    SetPixel(left, y, pen_);
    SetPixel(right - 1, y, pen_);
  }
}

void Bitmap::Draw(int32_t x, int32_t y, const Bitmap& source) noexcept {
  // Every pixel goes through SetPixel, so the parts of source that fall outside this bitmap are
  // dropped.
  for (int32_t sy = 0; sy < source.height_; ++sy) {
    for (int32_t sx = 0; sx < source.width_; ++sx) SetPixel(x + sx, y + sy, source.GetPixel(sx, sy));
  }
}

void Bitmap::StretchDraw(int32_t left, int32_t top, int32_t right, int32_t bottom, const Bitmap& source) noexcept {
  const int64_t w = int64_t{right} - left;
  const int64_t h = int64_t{bottom} - top;
  // Without the Empty test, an empty source would answer 0xFFFFFFFF everywhere, and SetPixel would
  // store that as white.
  if (w <= 0 || h <= 0 || source.Empty()) return;
  for (int32_t y = std::max(top, 0); y < std::min(bottom, height_); ++y) {
    // Nearest-pixel mapping: a 10-pixel-high rectangle over a 5-row source maps y-top = 3 to row
    // 3*5/10 = 1.
    const auto sy = static_cast<int32_t>((y - top) * int64_t{source.height_} / h);
    for (int32_t x = std::max(left, 0); x < std::min(right, width_); ++x) {
      const auto sx = static_cast<int32_t>((x - left) * int64_t{source.width_} / w);
      SetPixel(x, y, source.GetPixel(sx, sy));
    }
  }
}

SdkStatus Bitmap::FromRaster(const RasterImage& image, Bitmap& bitmap) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return sdk_status::kWrongState;
  // The conversion makes a new 32-bit page, so the page held by image is left as it was.
  const PixPtr rgb(pixConvertTo32(page));
  if (!rgb) return sdk_status::kUnsupportedPixelFormat;
  Bitmap result(pixGetWidth(rgb.get()), pixGetHeight(rgb.get()));
  const l_int32 wpl = pixGetWpl(rgb.get());
  const l_uint32* data = pixGetData(rgb.get());
  for (int32_t y = 0; y < result.height_; ++y) {
    for (int32_t x = 0; x < result.width_; ++x) {
      // Leptonica words are 0xRRGGBBAA.
      const l_uint32 word = data[static_cast<size_t>(y) * wpl + x];
      const uint32_t red = word >> 24;
      const uint32_t green = (word >> 16) & 0xFF;
      const uint32_t blue = (word >> 8) & 0xFF;
      result.pixels_[static_cast<size_t>(y) * result.width_ + x] = blue << 16 | green << 8 | red;
    }
  }
  // bitmap is assigned only here, so any failure above leaves the caller's bitmap untouched.
  bitmap = std::move(result);
  return sdk_status::kOk;
}

}  // namespace zo::platform
