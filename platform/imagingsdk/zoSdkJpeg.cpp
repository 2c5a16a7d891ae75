// zoSdkJpeg.cpp: JPEG coding and BMP writing through Leptonica.
#include "platform/imagingsdk/zoSdkJpeg.h"

#include <algorithm>
#include <fstream>

#include "platform/imagingsdk/zoSdkBitmap.h"
#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;
using LeptBytes = std::unique_ptr<l_uint8, decltype([](l_uint8* p) { lept_free(p); })>;

// Decoded size of JPEG bytes, or false when they are no JPEG.
bool JpegSize(std::string_view bytes, int32_t& width, int32_t& height) {
  // The size comes from the header alone, without decoding the whole image; inputs shorter than 12
  // bytes are rejected before the format check.
  RasterPages::QuietLibraries();
  l_int32 format = IFF_UNKNOWN;
  const auto* data = reinterpret_cast<const l_uint8*>(bytes.data());
  if (bytes.size() < 12 || findFileFormatBuffer(data, &format) != 0 || format != IFF_JFIF_JPEG) return false;
  l_int32 w = 0;
  l_int32 h = 0;
  if (readHeaderMemJpeg(data, bytes.size(), &w, &h, nullptr, nullptr, nullptr) != 0 || w <= 0 || h <= 0) return false;
  width = w;
  height = h;
  return true;
}

}  // namespace

void JpegImage::SetCompressionQuality(int32_t quality) noexcept { quality_ = std::clamp(quality, 1, 100); }

SdkStatus JpegImage::Assign(const Bitmap& bitmap) {
  if (bitmap.Empty()) return kInvalidParameter;
  RasterPages::QuietLibraries();
  // Each pixel is copied one by one into a 32-bit pix: the lowest byte of the colour is taken as
  // red, the next byte as green and the third as blue.
  const PixPtr pix(pixCreate(bitmap.Width(), bitmap.Height(), 32));
  if (!pix) return kOutOfMemory;
  for (int32_t y = 0; y < bitmap.Height(); ++y) {
    for (int32_t x = 0; x < bitmap.Width(); ++x) {
      const uint32_t c = bitmap.GetPixel(x, y);
      pixSetRGBPixel(pix.get(), x, y, static_cast<l_int32>(c & 0xFF), static_cast<l_int32>((c >> 8) & 0xFF),
                     static_cast<l_int32>((c >> 16) & 0xFF));
    }
  }
  l_uint8* data = nullptr;
  size_t size = 0;
  // The last argument 0 asks for a baseline, non-progressive JPEG. On failure the previous bytes
  // and size stay as they were.
  if (pixWriteMemJpeg(&data, &size, pix.get(), quality_, 0) != 0) return kGenericError;
  // Takes ownership of Leptonica's buffer so that it is freed once the bytes have been copied.
  const LeptBytes owned(data);
  bytes_.assign(reinterpret_cast<const char*>(data), size);
  width_ = bitmap.Width();
  height_ = bitmap.Height();
  return kOk;
}

SdkStatus JpegImage::LoadFromBytes(std::string_view bytes) {
  int32_t w = 0;
  int32_t h = 0;
  if (!JpegSize(bytes, w, h)) return kUnknownImageFormat;
  // The bytes are kept exactly as given; the width and height come from the header only.
  bytes_.assign(bytes);
  width_ = w;
  height_ = h;
  return kOk;
}

SdkStatus JpegImage::LoadFromFile(std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return kFileNotFound;
  // Reads the whole file into memory, then applies the same check as LoadFromBytes.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadFromBytes(bytes);
}

SdkStatus JpegImage::SaveToFile(std::string_view path) const {
  if (Empty()) return kWrongState;
  // The stored bytes are written unchanged, without encoding them again.
  return WriteFileBytes(bytes_, std::string(path));
}

SdkStatus JpegImage::SaveAsBmp(std::string_view path, bool eightBit) const {
  if (Empty()) return kWrongState;
  // Decodes at full size (reduction 1) with no colormap.
  const PixPtr decoded(pixReadMemJpeg(reinterpret_cast<const l_uint8*>(bytes_.data()), bytes_.size(), 0, 1, nullptr, 0));
  if (!decoded) return kUnknownImageFormat;
  PixPtr out;
  if (pixGetDepth(decoded.get()) == 8) {
    // A grey JPEG is already 8 bits; the writer gives it a grey palette.
    out.reset(eightBit ? pixClone(decoded.get()) : pixConvertTo32(decoded.get()));
  } else {
    // A colour image becomes 8 bits only through colour quantisation into a palette; the 24-bit
    // case uses the decoded image as it is.
    out.reset(eightBit ? pixConvertRGBToColormap(decoded.get(), 0) : pixClone(decoded.get()));
  }
  if (!out) return kUnsupportedPixelFormat;
  // pixWrite answers 0 on success; any other answer is reported as kCannotCreateFile.
  return pixWrite(std::string(path).c_str(), out.get(), IFF_BMP) == 0 ? kOk : kCannotCreateFile;
}

}  // namespace zo::platform
