// zoSdkTiff.cpp: Leptonica behind TIFF page writing, TIFF merging and 1-bit conversion.
#include "platform/imagingsdk/zoSdkTiff.h"

#include <leptonica/allheaders.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

#include "platform/imagingsdk/zoSdkRasterPages.h"

namespace zo::platform {
namespace {

using namespace sdk_status;

using Pix = std::unique_ptr<PIX, decltype([](PIX* p) { pixDestroy(&p); })>;

// Grey values at or above it are white.
constexpr l_int32 kMiddleGrey = 128;
// Otsu's threshold is chosen over tiles at least this large.
constexpr l_int32 kMinOtsuTile = 16;

l_int32 TiffType(PIX* pix, TiffCompression compression) {
  return pixGetDepth(pix) == 1 && compression != TiffCompression::Lzw ? IFF_TIFF_G4 : IFF_TIFF_LZW;
}

SdkStatus WriteTiffPage(const std::string& path, PIX* pix, TiffCompression compression, const char* mode) {
  return pixWriteTiff(path.c_str(), pix, TiffType(pix, compression), mode) == 0 ? kOk : kCannotCreateFile;
}

// Bradley's threshold: black where the grey value is below (100 - percent) % of the mean of a window
// an eighth of the page wide.
Pix Bradley(PIX* grey, double percent) {
  const l_int32 w = pixGetWidth(grey);
  const l_int32 h = pixGetHeight(grey);
  const l_int32 half = std::max(1, std::min(w, h) / 16);
  Pix mean(pixBlockconv(grey, std::min(half, (w - 1) / 2), std::min(half, (h - 1) / 2)));
  Pix out(pixCreate(w, h, 1));
  if (!mean || !out) return nullptr;
  const double factor = (100.0 - percent) / 100.0;
  const l_int32 wplg = pixGetWpl(grey);
  const l_int32 wplm = pixGetWpl(mean.get());
  const l_int32 wplo = pixGetWpl(out.get());
  for (l_int32 y = 0; y < h; ++y) {
    const l_uint32* lg = pixGetData(grey) + static_cast<size_t>(y) * wplg;
    const l_uint32* lm = pixGetData(mean.get()) + static_cast<size_t>(y) * wplm;
    l_uint32* lo = pixGetData(out.get()) + static_cast<size_t>(y) * wplo;
    for (l_int32 x = 0; x < w; ++x) {
      if (GET_DATA_BYTE(lg, x) < GET_DATA_BYTE(lm, x) * factor) SET_DATA_BIT(lo, x);
    }
  }
  return out;
}

Pix Sauvola(PIX* grey, double factor) {
  const l_int32 side = std::min(pixGetWidth(grey), pixGetHeight(grey));
  const l_int32 whsize = std::min(15, (side - 3) / 2);
  if (whsize < 2) return Pix(pixThresholdToBinary(grey, kMiddleGrey));
  PIX* out = nullptr;
  if (pixSauvolaBinarize(grey, whsize, static_cast<l_float32>(factor), 1, nullptr, nullptr, nullptr, &out) != 0) {
    return nullptr;
  }
  return Pix(out);
}

Pix Otsu(PIX* grey) {
  const l_int32 w = pixGetWidth(grey);
  const l_int32 h = pixGetHeight(grey);
  if (w < kMinOtsuTile || h < kMinOtsuTile) return Pix(pixThresholdToBinary(grey, kMiddleGrey));
  PIX* out = nullptr;
  if (pixOtsuAdaptiveThreshold(grey, w, h, 0, 0, 0.1F, nullptr, &out) != 0) return nullptr;
  return Pix(out);
}

}  // namespace

SdkStatus SaveSelectedPageAsTiff(const RasterImage& image, std::string_view path, TiffCompression compression) {
  PIX* page = RasterPages::Selected(image);
  if (page == nullptr) return kWrongState;
  return WriteTiffPage(std::string(path), page, compression, "w");
}

SdkStatus TiffMergeFiles(const std::vector<std::string>& files, std::string_view path, TiffCompression compression) {
  if (files.empty()) return kInvalidParameter;
  const std::string target(path);
  SdkStatus status = kOk;
  const char* mode = "w";
  for (const std::string& file : files) {
    RasterImage image;
    l_int32 format = IFF_UNKNOWN;
    const bool tiff = findFileFormat(file.c_str(), &format) == 0 && format >= IFF_TIFF && format <= IFF_TIFF_JPEG;
    status = tiff ? image.LoadMultiPageTiff(file) : image.LoadFromFile(file);
    for (int32_t page = 1; status == kOk && page <= image.GetPageCount(); ++page) {
      (void)image.SelectPage(page);
      status = WriteTiffPage(target, RasterPages::Selected(image), compression, mode);
      mode = "a";
    }
    if (status != kOk) break;
  }
  if (status != kOk) ::unlink(target.c_str());
  return status;
}

SdkStatus MultiPageTiffWriter::Start(std::string_view path, const RasterImage& image, TiffCompression compression) {
  PIX* page = RasterPages::Selected(image);
  if (page == nullptr) return kWrongState;
  std::string file(path);
  if (const SdkStatus status = WriteTiffPage(file, page, compression, "w"); status != kOk) return status;
  path_ = std::move(file);
  compression_ = compression;
  return kOk;
}

SdkStatus MultiPageTiffWriter::Add(const RasterImage& image) {
  PIX* page = RasterPages::Selected(image);
  if (path_.empty() || page == nullptr) return kWrongState;
  return WriteTiffPage(path_, page, compression_, "a");
}

SdkStatus MultiPageTiffWriter::Close() {
  if (path_.empty()) return kWrongState;
  path_.clear();
  return kOk;
}

SdkStatus BinarizeSelectedPage(RasterImage& image, BinarizeMethod method, double parameter) {
  PIX* page = RasterPages::Selected(image);
  if (page == nullptr) return kWrongState;
  Pix grey(pixConvertTo8(page, 0));
  if (!grey) return kUnsupportedPixelFormat;
  Pix result;
  switch (method) {
    case BinarizeMethod::Threshold: result.reset(pixThresholdToBinary(grey.get(), kMiddleGrey)); break;
    case BinarizeMethod::Bradley: result = Bradley(grey.get(), parameter); break;
    case BinarizeMethod::Sauvola: result = Sauvola(grey.get(), parameter); break;
    case BinarizeMethod::Otsu: result = Otsu(grey.get()); break;
    default: return kInvalidParameter;
  }
  if (!result) return kGenericError;
  pixCopyResolution(result.get(), page);
  RasterPages::ReplaceSelected(image, result.release());
  return kOk;
}

}  // namespace zo::platform
