// zoSdkBitmap.h: a 24-bit bitmap in memory with the canvas calls the graphics helpers draw with
// (platform/imagingsdk).
// A Bitmap is a value (copyable and movable) and not synchronised. Colours are 0x00BBGGRR values; every
// rectangle is (left, top, right, bottom) with the right and bottom edges outside it, and drawing is
// clipped to the bitmap.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

class RasterImage;

// The largest side a bitmap may have; larger sizes are the caller's error (see Bitmap::ValidSize).
inline constexpr int32_t kMaxBitmapSide = 32767;

class Bitmap final {
 public:
  // An empty bitmap (0 x 0).
  Bitmap() = default;
  // A width x height bitmap filled with colour, white as new bitmaps of the class library are
  // (negative sizes count as 0).
  Bitmap(int32_t width, int32_t height, uint32_t colour = 0xFFFFFF);

  // Resizes to width x height; the kept area keeps its pixels, new pixels are white.
  void SetSize(int32_t width, int32_t height);
  [[nodiscard]] int32_t Width() const noexcept { return width_; }
  [[nodiscard]] int32_t Height() const noexcept { return height_; }
  [[nodiscard]] bool Empty() const noexcept { return width_ == 0 || height_ == 0; }
  // True for sizes of 1 to kMaxBitmapSide on each side; callers test untrusted sizes with it.
  [[nodiscard]] static bool ValidSize(int32_t width, int32_t height) noexcept {
    return width >= 1 && height >= 1 && width <= kMaxBitmapSide && height <= kMaxBitmapSide;
  }

  // The pen draws lines and outlines, the brush fills; a clear brush fills nothing.
  void SetPenColor(uint32_t colour) noexcept { pen_ = colour & 0xFFFFFF; }
  void SetBrushColor(uint32_t colour) noexcept { brush_ = colour & 0xFFFFFF; brushClear_ = false; }
  void SetBrushClear() noexcept { brushClear_ = true; }
  [[nodiscard]] uint32_t PenColor() const noexcept { return pen_; }
  [[nodiscard]] uint32_t BrushColor() const noexcept { return brush_; }

  // The pixel at (x, y); 0xFFFFFFFF outside the bitmap.
  [[nodiscard]] uint32_t GetPixel(int32_t x, int32_t y) const noexcept;
  // Sets one pixel; outside the bitmap nothing happens.
  void SetPixel(int32_t x, int32_t y, uint32_t colour) noexcept;

  // A line in the pen colour from the current position to (x, y), the end point left out; (x, y)
  // becomes the current position.
  void MoveTo(int32_t x, int32_t y) noexcept;
  void LineTo(int32_t x, int32_t y) noexcept;
  // Fills the rectangle with the brush.
  void FillRect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept;
  // A one-pixel outline in the pen colour with the inside filled with the brush.
  void Rectangle(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept;
  // Copies source with its top left corner at (x, y).
  void Draw(int32_t x, int32_t y, const Bitmap& source) noexcept;
  // Copies source scaled (nearest pixel) into the rectangle.
  void StretchDraw(int32_t left, int32_t top, int32_t right, int32_t bottom, const Bitmap& source) noexcept;
  // Lays colour over the pixel at (x, y) with alpha 0 (nothing) to 255 (replaces it).
  void BlendPixel(int32_t x, int32_t y, uint32_t colour, uint8_t alpha) noexcept;

  // The selected page of image as a bitmap (deeper or shallower pages converted to 24 bits);
  // kWrongState for an empty image.
  static SdkStatus FromRaster(const RasterImage& image, Bitmap& bitmap);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> pixels_;
  uint32_t pen_ = 0;
  uint32_t brush_ = 0xFFFFFF;
  bool brushClear_ = false;
  int32_t penX_ = 0;
  int32_t penY_ = 0;
};

}  // namespace zo::platform
