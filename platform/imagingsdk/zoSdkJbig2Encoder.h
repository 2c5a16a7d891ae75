// zoSdkJbig2Encoder.h: a small JBIG2 encoder: generic regions coded with the MQ arithmetic coder and
// template 0, and the segments that carry them (platform/imagingsdk).
// Stateless functions and an MqEncoder object, which is move-only and belongs to one thread. No
// leptonica types: pages come in as packed rows, so tests can build streams of their own with it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zo::platform {

// A one-bit page: rows of stride bytes, the leftmost pixel in the highest bit, 1 for black.
struct BilevelPage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t stride = 0;  // at least (width + 7) / 8
  std::vector<uint8_t> bits;

  // 1 for a black pixel, 0 outside the page.
  [[nodiscard]] int Pixel(int64_t x, int64_t y) const noexcept {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0;
    return (bits[static_cast<size_t>(y) * stride + static_cast<size_t>(x >> 3)] >> (7 - (x & 7))) & 1;
  }
};

// The adaptive state of one coding context.
struct MqContext {
  uint8_t index = 0;
  uint8_t mps = 0;
};

// The MQ arithmetic coder. Encode bits in any contexts, then Finish once.
class MqEncoder final {
 public:
  MqEncoder();
  MqEncoder(MqEncoder&&) noexcept = default;
  MqEncoder& operator=(MqEncoder&&) noexcept = default;
  MqEncoder(const MqEncoder&) = delete;
  MqEncoder& operator=(const MqEncoder&) = delete;

  void Encode(MqContext& context, int bit);
  // Flushes the coder and answers the coded bytes, ended by the marker 0xFF 0xAC. The encoder is
  // empty afterwards.
  [[nodiscard]] std::string Finish();

 private:
  void Renormalise();
  void ByteOut();

  uint32_t a_ = 0x8000;
  uint32_t c_ = 0;
  int ct_ = 12;
  std::string out_;  // out_[0] stands before the first coded byte and is dropped by Finish
};

// The AT pixels of template 0 as its defaults place them: (3,-1), (-3,-1), (2,-2), (-2,-2).
inline constexpr int8_t kGenericTemplate0At[8] = {3, -1, -3, -1, 2, -2, -2, -2};

// Codes page with template 0 and the default AT pixels into encoder, using contexts (65536 of them;
// callers that code several bitmaps in one stream share them). With typicalPrediction, rows equal to
// the row above cost one decision each.
void EncodeGenericRegion(const BilevelPage& page, bool typicalPrediction, std::span<MqContext> contexts,
                         MqEncoder& encoder);

// ---- Segments (all numbers big-endian) ----

// The segment types this encoder writes.
enum class Jbig2SegmentType : uint8_t {
  SymbolDictionary = 0,
  ImmediateLosslessTextRegion = 7,
  ImmediateLosslessGenericRegion = 39,
  PageInformation = 48,
  EndOfPage = 49,
  EndOfFile = 51,
};

// A segment: its header (number, type, the segments it refers to, page association; 0 for a global
// segment) and data.
[[nodiscard]] std::string Jbig2Segment(uint32_t number, Jbig2SegmentType type,
                                       std::span<const uint32_t> referred, uint32_t page,
                                       std::string_view data);
// The data of a page information segment; resolutions in pixels per metre (0 = unknown).
[[nodiscard]] std::string Jbig2PageInformation(uint32_t width, uint32_t height, uint32_t xPerMetre,
                                               uint32_t yPerMetre);
// The 17-byte region segment information of a region at (0, 0), combined with OR.
[[nodiscard]] std::string Jbig2RegionInformation(uint32_t width, uint32_t height);
// The data of an immediate lossless generic region segment covering page, coded as above.
[[nodiscard]] std::string Jbig2GenericRegionData(const BilevelPage& page);
// The file header of the sequential organisation with a known number of pages.
[[nodiscard]] std::string Jbig2FileHeader(uint32_t pages);

// The segments of one page as a PDF JBIG2Decode stream holds them (page information and generic
// region, page 1, no file header).
[[nodiscard]] std::string EncodeJbig2EmbeddedPage(const BilevelPage& page, uint32_t xPerMetre,
                                                  uint32_t yPerMetre);

// Dots per inch as pixels per metre (0 for anything not positive).
[[nodiscard]] uint32_t PixelsPerMetre(double dotsPerInch) noexcept;

}  // namespace zo::platform
