// zoBinarizationMode.cpp: the binarisation methods mapped to the imaging stand-in's conversions.
#include "imaging/zoBinarizationMode.h"

#include "foundation/text/zoException.h"
#include "imaging/zoImagingStatus.h"
#include "platform/imagingsdk/zoSdkCleanup.h"

namespace zo {
namespace {

// Fixed Bradley and Sauvola parameters. No caller can choose them.
constexpr int32_t kBradleyThreshold = 38;
constexpr double kSauvolaFactor = 0.35;

// Maps each mode to one SDK conversion and returns its status unchecked. Every listed case
// returns, so the throw is reached only for a Mode outside the enum, such as a cast 7.
platform::SdkStatus Convert(platform::RasterImage& image, TzoBinarizationMode mode) {
  switch (mode) {
    case zoBM_Default:
      return platform::ConvertTo1Bpp(image);
    case zoBM_Fast:
      return platform::ConvertTo1BppFast(image);
    case zoBM_Bradley:
      return platform::ConvertTo1BppBradley(image, kBradleyThreshold);
    case zoBM_Sauvola:
      return platform::ConvertTo1BppSauvola(image, kSauvolaFactor);
    case zoBM_Otsu:
      return platform::ConvertTo1BppAT(image);
  }
  throw Exception(std::string(kMsgInvalidBinarizationMode));
}

}  // namespace

// The status goes to the status check with true, which throws the SDK status message when the
// conversion fails. An invalid mode throws in Convert before any conversion runs.
void BinarizePage(platform::RasterImage& image, TzoBinarizationMode Mode) {
  ImagingStatus::CheckGdPictureResult(Convert(image, Mode), true);
}

}  // namespace zo
