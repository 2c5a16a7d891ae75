// zoSdkJpeg.h: a JPEG image held as its encoded bytes (platform/imagingsdk).
// A JpegImage is a value and not synchronised.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/imagingsdk/zoImagingSdk.h"

namespace zo::platform {

class Bitmap;

inline constexpr int32_t kDefaultJpegQuality = 90;

class JpegImage final {
 public:
  [[nodiscard]] bool Empty() const noexcept { return bytes_.empty(); }
  [[nodiscard]] int32_t Width() const noexcept { return width_; }
  [[nodiscard]] int32_t Height() const noexcept { return height_; }
  // The encoded bytes ("" when empty).
  [[nodiscard]] const std::string& Bytes() const noexcept { return bytes_; }

  // The quality of the next Assign, 1..100 (values outside are limited to it).
  void SetCompressionQuality(int32_t quality) noexcept;
  // Encodes bitmap as a 24-bit colour JPEG; kInvalidParameter for an empty bitmap.
  SdkStatus Assign(const Bitmap& bitmap);
  // Takes JPEG bytes; kUnknownImageFormat (and the image unchanged) when they are no JPEG.
  SdkStatus LoadFromBytes(std::string_view bytes);
  // kFileNotFound, kUnknownImageFormat.
  SdkStatus LoadFromFile(std::string_view path);
  // Writes the bytes (replacing a file there); kWrongState when empty, kCannotCreateFile.
  SdkStatus SaveToFile(std::string_view path) const;
  // Decodes the image and writes it as a BMP file: 24-bit, or with eightBit 8 bits per pixel with a
  // palette of the image's colours (reduced to 256 where it has more).
  SdkStatus SaveAsBmp(std::string_view path, bool eightBit) const;

 private:
  std::string bytes_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t quality_ = kDefaultJpegQuality;
};

}  // namespace zo::platform
