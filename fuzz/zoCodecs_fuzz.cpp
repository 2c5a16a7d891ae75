// zoCodecs_fuzz.cpp: libFuzzer target for the JBIG2 and TGA readers of the imaging stand-in.
//
// The first byte chooses the reader: a JBIG2 file or embedded stream, an embedded stream after global
// segments (the second byte gives their length), a TGA file, or the memory loader that chooses by
// content. A load must succeed with pages or fail with none. A decoded JBIG2 page of modest size must
// survive our encoder and the decoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/imagingsdk/zoSdkImages.h"
#include "platform/imagingsdk/zoSdkJbig2.h"
#include "platform/imagingsdk/zoSdkRaster.h"
#include "platform/imagingsdk/zoSdkTga.h"

namespace {

using zo::platform::RasterImage;
using zo::platform::SdkStatus;
namespace sdk_status = zo::platform::sdk_status;

constexpr int64_t kRoundTripPixels = 1 << 20;

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<uint8_t> Pixels(const RasterImage& image) {
  std::vector<uint8_t> rgb;
  Check(zo::platform::GetPixelArray(image, 0, 0, image.GetWidth(), image.GetHeight(), rgb) == sdk_status::kOk);
  return rgb;
}

void RoundTrip(const RasterImage& decoded) {
  if (int64_t{decoded.GetWidth()} * decoded.GetHeight() > kRoundTripPixels) return;
  std::string stream;
  Check(zo::platform::EncodeSelectedPageAsEmbeddedJbig2(decoded, stream) == sdk_status::kOk);
  RasterImage again;
  Check(zo::platform::LoadJbig2FromMemory(again, stream) == sdk_status::kOk);
  Check(again.GetWidth() == decoded.GetWidth() && again.GetHeight() == decoded.GetHeight());
  Check(Pixels(again) == Pixels(decoded));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  RasterImage image;
  SdkStatus status = sdk_status::kOk;
  bool jbig2 = false;
  switch (data[0] % 4) {
    case 0:
      status = zo::platform::LoadJbig2FromMemory(image, input);
      jbig2 = true;
      break;
    case 1: {
      const size_t split = std::min<size_t>(static_cast<uint8_t>(input[0]), input.size() - 1);
      status = zo::platform::LoadJbig2FromMemory(image, input.substr(1 + split), input.substr(1, split));
      jbig2 = true;
      break;
    }
    case 2:
      status = zo::platform::LoadTgaFromMemory(image, input);
      break;
    default:
      status = zo::platform::LoadImageFromMemory(image, input);
      break;
  }
  Check((status == sdk_status::kOk) == (image.GetPageCount() > 0));
  if (status != sdk_status::kOk) return 0;
  Check(image.GetWidth() > 0 && image.GetHeight() > 0);
  if (jbig2) {
    Check(image.GetBitDepth() == 1);
    RoundTrip(image);
  }
  return 0;
}
