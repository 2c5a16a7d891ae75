// zoSdkIcon.h: icons with alpha, their icon-file form, and the file-type icons of this platform
// (platform/imagingsdk).
// An Icon is a value and not synchronised. There is no shell icon store on this platform: the icon of
// a file type is drawn here, a white page with a folded corner and a band in a colour of the extension
// that carries the extension's text on the large icon.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

class Bitmap;

inline constexpr int32_t kSmallIconSize = 16;
inline constexpr int32_t kLargeIconSize = 32;

class Icon final {
 public:
  // An empty icon (no image).
  Icon() = default;

  [[nodiscard]] bool Empty() const noexcept { return width_ == 0 || height_ == 0; }
  [[nodiscard]] int32_t Width() const noexcept { return width_; }
  [[nodiscard]] int32_t Height() const noexcept { return height_; }
  // The pixel at (x, y) as 0xAABBGGRR (alpha in the top byte); 0 outside the icon.
  [[nodiscard]] uint32_t GetPixel(int32_t x, int32_t y) const noexcept;

  // The icon in icon-file form: one 32-bit image with its mask; "" for an empty icon.
  [[nodiscard]] std::string SaveToIcoBytes() const;
  // Loads image number index (from 0) of an icon file in memory: uncompressed 1, 4, 8, 24 and 32-bit
  // images and PNG images. kInvalidParameter for a number the file does not hold, kUnknownImageFormat
  // for bytes that are no icon file (the icon is then empty). Reads only the bytes present.
  SdkStatus LoadFromIcoBytes(std::string_view bytes, int32_t index = 0);
  // The number of images an icon file in memory holds; 0 when the bytes are no icon file.
  [[nodiscard]] static int32_t CountIcoImages(std::string_view bytes) noexcept;

  // Draws the icon at its own size with its top left corner at (x, y), blended by its alpha.
  void DrawOn(Bitmap& target, int32_t x, int32_t y) const noexcept;

  // The icon of the file type with extensionUtf8 (the dot optional, "" for none), 16 x 16 when small
  // else 32 x 32. Never empty.
  [[nodiscard]] static Icon FileTypeIcon(std::string_view extensionUtf8, bool small);

 private:
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> pixels_;  // 0xAABBGGRR, rows from the top
};

}  // namespace zo::platform
