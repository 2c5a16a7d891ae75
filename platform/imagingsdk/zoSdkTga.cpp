// zoSdkTga.cpp: stb_image decodes, stb_image_write encodes; Leptonica pages on either side. The header
// is checked first so that stb's other readers never see the bytes, and the size is bounded by what the
// bytes can hold before anything is allocated.
#include "platform/imagingsdk/zoSdkTga.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/imagingsdk/zoSdkRasterPages.h"
#include "platform/imagingsdk/zoSdkSupport.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

// Fixed size of the TGA header, ahead of the image id, the colour map and the pixel data.
constexpr size_t kHeaderBytes = 18;
// Checked on the header's width times height before the decoder allocates anything.
constexpr int64_t kMaxPixels = 100'000'000;

using StbPixels = std::unique_ptr<stbi_uc, decltype([](stbi_uc* p) { stbi_image_free(p); })>;

uint32_t Le16(std::string_view bytes, size_t at) { return ReadLe16(bytes, at); }

// Linear scan of the listed values.
bool OneOf(uint32_t value, std::initializer_list<uint32_t> allowed) {
  for (const uint32_t a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// True when the bytes hold every pixel the header announces: the reader fills a short file with black
// and would report a damaged file as a picture. Linear in the bytes.
bool PixelDataComplete(std::string_view bytes) {
  const auto idBytes = static_cast<uint8_t>(bytes[0]);
  // Entry count (offset 5) times the entry size rounded up to whole bytes (bits at offset 7). For
  // example, 256 entries of 15 bits take 512 bytes.
  const uint64_t mapBytes = uint64_t{Le16(bytes, 5)} * ((static_cast<uint8_t>(bytes[7]) + 7) / 8);
  // Bits per pixel rounded up to whole bytes: 15 gives 2, 24 gives 3.
  const uint64_t pixelBytes = (static_cast<uint8_t>(bytes[16]) + 7) / 8;
  // Pixel data starts after the header, the image id (its length is byte 0) and the colour map.
  uint64_t at = kHeaderBytes + idBytes + mapBytes;
  uint64_t pixels = uint64_t{Le16(bytes, 12)} * Le16(bytes, 14);
  // Types below 9 are uncompressed. A 640 by 480 image at 24 bits needs 921600 bytes after the
  // start of the pixel data.
  if (static_cast<uint8_t>(bytes[2]) < 9) return at + pixels * pixelBytes <= bytes.size();
  while (pixels > 0) {  // run-length packets: a count byte, then one value or count values
    if (at >= bytes.size()) return false;
    const auto packet = static_cast<uint8_t>(bytes[at++]);
    // The low seven bits give 1 to 128 pixels. With the high bit set it is a run: one value
    // repeated count times.
    const uint64_t count = (packet & 0x7F) + 1U;
    at += (packet & 0x80) != 0 ? pixelBytes : count * pixelBytes;
    // min keeps the count from wrapping when the last packet covers more pixels than remain.
    pixels -= std::min(count, pixels);
  }
  // The last packet's values must also lie within the bytes.
  return at <= bytes.size();
}

// One channel becomes 8-bit grey. Two channels (grey and alpha), three or four become 32-bit
// 0xRRGGBBAA, with grey copied into r, g and b. Alpha is 255 when the file has none, and spp 4
// marks pages that carry alpha.
PixPtr ToPix(const stbi_uc* pixels, int width, int height, int channels) {
  const bool grey = channels == 1;
  PixPtr pix(pixCreate(width, height, grey ? 8 : 32));
  if (!pix) return pix;
  if (channels == 2 || channels == 4) pixSetSpp(pix.get(), 4);
  const l_int32 wpl = pixGetWpl(pix.get());
  for (int y = 0; y < height; ++y) {
    l_uint32* line = pixGetData(pix.get()) + static_cast<size_t>(y) * wpl;
    // stb rows are packed at width times channels bytes; Leptonica rows are padded to wpl words.
    const stbi_uc* in = pixels + static_cast<size_t>(y) * width * channels;
    for (int x = 0; x < width; ++x, in += channels) {
      if (grey) {
        // SET_DATA_BYTE places the byte where Leptonica's word layout expects it.
        SET_DATA_BYTE(line, x, in[0]);
        continue;
      }
      const bool colour = channels >= 3;
      const uint32_t r = in[0];
      const uint32_t g = colour ? in[1] : in[0];
      const uint32_t b = colour ? in[2] : in[0];
      const uint32_t a = channels == 4 ? in[3] : (channels == 2 ? in[1] : 255);
      line[x] = r << 24 | g << 16 | b << 8 | a;
    }
  }
  return pix;
}

// The page as 8-bit grey or 32-bit colour, the two forms the writer takes.
PixPtr Writable(PIX* page) {
  // Colour-mapped pages are expanded according to their map; other pages are shared through
  // pixClone rather than copied.
  PixPtr plain(pixGetColormap(page) != nullptr ? pixRemoveColormap(page, REMOVE_CMAP_BASED_ON_SRC)
                                               : pixClone(page));
  if (!plain) return plain;
  const l_int32 depth = pixGetDepth(plain.get());
  if (depth == 32 || depth == 8) return plain;
  if (depth == 24) return PixPtr(pixConvertTo32(plain.get()));
  // Depths 1, 2, 4 and 16 become 8-bit grey without a colour map.
  return PixPtr(pixConvertTo8(plain.get(), 0));
}

// Packs the page into rows of width times channels bytes, top row first. For 32-bit pixels it
// takes the bytes from the top down: 0x11223344 with 3 channels gives 0x11, 0x22, 0x33, and with 4
// channels also 0x44.
std::vector<uint8_t> Interleaved(PIX* pix, int channels) {
  const l_int32 w = pixGetWidth(pix);
  const l_int32 h = pixGetHeight(pix);
  const l_int32 wpl = pixGetWpl(pix);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * channels);
  uint8_t* at = out.data();
  for (l_int32 y = 0; y < h; ++y) {
    const l_uint32* line = pixGetData(pix) + static_cast<size_t>(y) * wpl;
    for (l_int32 x = 0; x < w; ++x) {
      if (channels == 1) {
        *at++ = static_cast<uint8_t>(GET_DATA_BYTE(line, x));
        continue;
      }
      for (int c = 0; c < channels; ++c) *at++ = static_cast<uint8_t>(line[x] >> (24 - 8 * c));
    }
  }
  return out;
}

// Callback for the writer: each chunk is appended to the string passed as context, so the whole
// file is built in memory before it is written.
void AppendTo(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

}  // namespace

// Map type must be 0 or 1, and the image types 1 and 9 must carry a map while the others must not.
// For example, type 10 (run-length true colour) with map type 1 is refused. Width and height must
// both be nonzero.
bool LooksLikeTga(std::string_view bytes) noexcept {
  if (bytes.size() < kHeaderBytes) return false;
  const auto mapType = static_cast<uint8_t>(bytes[1]);
  const auto imageType = static_cast<uint8_t>(bytes[2]);
  const auto mapEntryBits = static_cast<uint8_t>(bytes[7]);
  const auto pixelBits = static_cast<uint8_t>(bytes[16]);
  const bool mapped = imageType == 1 || imageType == 9;
  if (mapType > 1 || !OneOf(imageType, {1, 2, 3, 9, 10, 11}) || mapped != (mapType == 1)) return false;
  if (mapped && !OneOf(mapEntryBits, {15, 16, 24, 32})) return false;
  if (!OneOf(pixelBits, {8, 15, 16, 24, 32})) return false;
  return Le16(bytes, 12) > 0 && Le16(bytes, 14) > 0;
}

SdkStatus LoadTgaFromMemory(RasterImage& image, std::string_view bytes) {
  // Cleared first, so every failure below leaves the image empty.
  RasterPages::Clear(image);
  // The decoder takes its length as an int, hence the INT_MAX bound.
  if (!LooksLikeTga(bytes) || bytes.size() > static_cast<size_t>(INT_MAX)) return kUnknownImageFormat;
  if (int64_t{Le16(bytes, 12)} * Le16(bytes, 14) > kMaxPixels || !PixelDataComplete(bytes)) {
    return kUnknownImageFormat;
  }
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for 0 channels keeps the file's own channel count, which ToPix then maps.
  const StbPixels decoded(stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &width, &height, &channels,
                                                0));
  if (!decoded || width < 1 || height < 1 || channels < 1 || channels > 4) return kUnknownImageFormat;
  PixPtr pix = ToPix(decoded.get(), width, height, channels);
  if (!pix) return kOutOfMemory;
  RasterPages::Append(image, std::move(pix));
  return kOk;
}

SdkStatus SaveSelectedPageAsTga(const RasterImage& image, std::string_view path) {
  PIX* page = RasterPages::Current(image);
  if (page == nullptr) return kWrongState;
  const PixPtr writable = Writable(page);
  if (!writable) return kUnsupportedPixelFormat;
  // 8-bit pages are written as 1-channel grey, pages with 4 samples per pixel as RGBA, and all
  // others as RGB.
  const int channels = pixGetDepth(writable.get()) == 8 ? 1 : (pixGetSpp(writable.get()) == 4 ? 4 : 3);
  const std::vector<uint8_t> samples = Interleaved(writable.get(), channels);
  std::string file;
  // The writer returns 0 on failure; the file on disk is touched only after the whole image has
  // been encoded.
  if (stbi_write_tga_to_func(AppendTo, &file, pixGetWidth(writable.get()), pixGetHeight(writable.get()),
                             channels, samples.data()) == 0) {
    return kUnsupportedPixelFormat;
  }
  return WriteFileBytes(file, std::string(path));
}

}  // namespace zo::platform
